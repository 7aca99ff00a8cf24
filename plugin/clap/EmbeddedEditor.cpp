#include "EmbeddedEditor.h"

#include <cstring>
#include <numeric>

namespace varnel::clap
{

EmbeddedEditor::EmbeddedEditor (juce::AudioProcessor& processor, std::function<bool (uint32_t, uint32_t)> requestResizeIn)
    : requestResize (std::move (requestResizeIn))
{
    // An editor needs an X11 display to live on; without one there is nothing to embed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    editor.reset (processor.createEditorIfNeeded());

    if (editor != nullptr)
        editor->addComponentListener (this);
}

EmbeddedEditor::~EmbeddedEditor()
{
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

double EmbeddedEditor::pixelScale() const
{
    double platformScale = 1.0;

    if (auto* peer = editor != nullptr ? editor->getPeer() : nullptr)
        platformScale = peer->getPlatformScaleFactor();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        platformScale = display->scale;

    return platformScale * (double) juce::Desktop::getInstance().getGlobalScaleFactor();
}

bool EmbeddedEditor::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    const auto scale = pixelScale();
    width = (uint32_t) juce::jmax (1, juce::roundToInt (editor->getWidth() * scale));
    height = (uint32_t) juce::jmax (1, juce::roundToInt (editor->getHeight() * scale));
    return true;
}

bool EmbeddedEditor::canResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool EmbeddedEditor::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (editor == nullptr)
        return false;

    hints = {};

    if (! editor->isResizable())
        return true;

    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;

    if (auto* constrainer = editor->getConstrainer())
    {
        hints.can_resize_horizontally = constrainer->getMinimumWidth() < constrainer->getMaximumWidth();
        hints.can_resize_vertically = constrainer->getMinimumHeight() < constrainer->getMaximumHeight();

        const auto ratio = constrainer->getFixedAspectRatio();

        if (ratio > 0.0 && hints.can_resize_horizontally && hints.can_resize_vertically)
        {
            // The host wants the ratio as two integers. The editor's current size usually is
            // the exact ratio (1080 x 414 reduces to 60 : 23); otherwise four decimals do.
            auto w = (int64_t) editor->getWidth();
            auto h = (int64_t) editor->getHeight();

            if (h <= 0 || std::abs ((double) w / (double) h - ratio) > 1.0e-6)
            {
                w = (int64_t) std::llround (ratio * 10000.0);
                h = 10000;
            }

            const auto divisor = std::max<int64_t> (1, std::gcd (w, h));
            hints.preserve_aspect_ratio = true;
            hints.aspect_ratio_width = (uint32_t) (w / divisor);
            hints.aspect_ratio_height = (uint32_t) (h / divisor);
        }
    }

    return true;
}

juce::Rectangle<int> EmbeddedEditor::constrain (juce::Rectangle<int> wanted) const
{
    wanted.setSize (juce::jmax (1, wanted.getWidth()), juce::jmax (1, wanted.getHeight()));

    if (auto* constrainer = editor->getConstrainer())
    {
        // As if the host dragged the bottom-right corner: the limits apply first, then the
        // fixed aspect ratio, keeping whichever side moved relatively more.
        constrainer->checkBounds (wanted, editor->getLocalBounds(), {}, false, false, true, true);
    }

    return wanted;
}

bool EmbeddedEditor::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;

    const auto scale = pixelScale();
    const auto wanted = juce::Rectangle<int> (juce::roundToInt ((double) width / scale),
                                              juce::roundToInt ((double) height / scale));
    const auto adjusted = constrain (wanted);

    width = (uint32_t) juce::jmax (1, juce::roundToInt (adjusted.getWidth() * scale));
    height = (uint32_t) juce::jmax (1, juce::roundToInt (adjusted.getHeight() * scale));
    return true;
}

bool EmbeddedEditor::setSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return false;

    const auto scale = pixelScale();
    const auto wanted = juce::Rectangle<int> (juce::roundToInt ((double) width / scale),
                                              juce::roundToInt ((double) height / scale));

    if (! editor->isResizable())
        return wanted.getWidth() == editor->getWidth() && wanted.getHeight() == editor->getHeight();

    const auto adjusted = constrain (wanted);
    const juce::ScopedValueSetter<bool> fromHost (settingSizeForHost, true);
    editor->setSize (adjusted.getWidth(), adjusted.getHeight());
    return true;
}

bool EmbeddedEditor::setParent (const clap_window_t& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
        return false;

    if (editor->isOnDesktop())
        editor->removeFromDesktop();

    // The editor's own X11 window becomes a child of the host's window, as JUCE's VST3 client
    // embeds it on Linux.
    editor->addToDesktop (0, reinterpret_cast<void*> ((uintptr_t) window.x11));
    return editor->isOnDesktop();
}

bool EmbeddedEditor::show()
{
    if (editor == nullptr || ! editor->isOnDesktop())
        return false;

    editor->setVisible (true);
    return true;
}

bool EmbeddedEditor::hide()
{
    if (editor == nullptr)
        return false;

    editor->setVisible (false);
    return true;
}

void EmbeddedEditor::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized || settingSizeForHost || requestResize == nullptr || &component != editor.get())
        return;

    uint32_t width = 0, height = 0;

    if (getSize (width, height))
        requestResize (width, height);
}

} // namespace varnel::clap
