#include "EmbeddedEditor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace varnel::clap
{

namespace
{
    /** The pixels a length in the editor's units takes at a scale: the nearest whole number. */
    int64_t pixelsFor (int64_t units, double scale)
    {
        return std::llround ((double) units * scale);
    }

    /** The most units whose pixels are no more than the given pixels. With a scale of at least
        1 every unit more is at least one pixel more, so this undoes pixelsFor exactly. */
    int64_t unitsWithin (uint32_t pixels, double scale)
    {
        auto units = (int64_t) std::floor (((double) pixels + 0.5) / scale);

        while (units > 0 && pixelsFor (units, scale) > (int64_t) pixels)
            --units;

        while (pixelsFor (units + 1, scale) <= (int64_t) pixels)
            ++units;

        return units;
    }

    struct Limits
    {
        int minWidth, minHeight, maxWidth, maxHeight;
        double aspectRatio; // 0: none
    };

    /** The editor's resize limits and fixed aspect ratio; an editor without a constrainer
        keeps the size it has. */
    Limits limitsOf (juce::AudioProcessorEditor& editor)
    {
        if (auto* constrainer = editor.getConstrainer())
        {
            const auto minWidth = juce::jmax (1, constrainer->getMinimumWidth());
            const auto minHeight = juce::jmax (1, constrainer->getMinimumHeight());
            return { minWidth, minHeight, juce::jmax (minWidth, constrainer->getMaximumWidth()),
                     juce::jmax (minHeight, constrainer->getMaximumHeight()), constrainer->getFixedAspectRatio() };
        }

        return { editor.getWidth(), editor.getHeight(), editor.getWidth(), editor.getHeight(), 0.0 };
    }
} // namespace

//==============================================================================
/** The component on the desktop, whose X11 window the host embeds: it has the size the host
    holds, in X11 pixels, and holds the scaled editor at its top left. Where rounding to whole
    pixels leaves a sliver beside the editor, it is black. */
class EmbeddedEditor::Frame final : public juce::Component
{
public:
    Frame() { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

//==============================================================================
EmbeddedEditor::EmbeddedEditor (juce::AudioProcessor& processor, std::function<bool (uint32_t, uint32_t)> requestResizeIn)
    : requestResize (std::move (requestResizeIn))
{
    // An editor needs an X11 display to live on; without one there is nothing to embed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    editor.reset (processor.createEditorIfNeeded());

    if (editor == nullptr)
        return;

    frame = std::make_unique<Frame>();
    frame->addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, 0);
    take (editorSize());

    editor->addComponentListener (this);
}

EmbeddedEditor::~EmbeddedEditor()
{
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

EmbeddedEditor::Size EmbeddedEditor::editorSize() const
{
    return { editor->getWidth(), editor->getHeight() };
}

EmbeddedEditor::Pixels EmbeddedEditor::toPixels (Size size, double withScale) const
{
    constexpr auto largest = (int64_t) std::numeric_limits<uint32_t>::max();
    return { (uint32_t) juce::jlimit<int64_t> (1, largest, pixelsFor (size.width, withScale)),
             (uint32_t) juce::jlimit<int64_t> (1, largest, pixelsFor (size.height, withScale)) };
}

EmbeddedEditor::Size EmbeddedEditor::closestSize (Pixels pixels) const
{
    const auto limits = limitsOf (*editor);

    // Into the limits first, in 64 bits: every 32-bit size has its place.
    const auto width = (int) juce::jlimit<int64_t> (limits.minWidth, limits.maxWidth, unitsWithin (pixels.width, scale));
    const auto height = (int) juce::jlimit<int64_t> (limits.minHeight, limits.maxHeight, unitsWithin (pixels.height, scale));
    const auto ratio = limits.aspectRatio;

    if (ratio <= 0.0)
        return { width, height };

    // Then the largest size of the fixed ratio inside that. The longer side decides and the
    // other is its rounded quotient, as JUCE's constrainer computes it, so that the sizes the
    // corner resizer makes are among those given here and a size given here is kept as it is.
    if (ratio >= 1.0)
    {
        const auto heightOf = [ratio] (int64_t w) { return (int64_t) juce::roundToInt ((double) w / ratio); };
        auto w = juce::jmin<int64_t> (width, (int64_t) std::floor (((double) height + 0.5) * ratio) + 1);

        while (w > limits.minWidth && heightOf (w) > height)
            --w;

        w = juce::jmax<int64_t> (w, limits.minWidth);
        return { (int) w, (int) juce::jlimit<int64_t> (limits.minHeight, limits.maxHeight, heightOf (w)) };
    }

    const auto widthOf = [ratio] (int64_t h) { return (int64_t) juce::roundToInt ((double) h * ratio); };
    auto h = juce::jmin<int64_t> (height, (int64_t) std::floor (((double) width + 0.5) / ratio) + 1);

    while (h > limits.minHeight && widthOf (h) > width)
        --h;

    h = juce::jmax<int64_t> (h, limits.minHeight);
    return { (int) juce::jlimit<int64_t> (limits.minWidth, limits.maxWidth, widthOf (h)), (int) h };
}

void EmbeddedEditor::take (Size size)
{
    const juce::ScopedValueSetter<bool> forHost (resizingForHost, true);

    editor->setSize (size.width, size.height);
    heldSize = editorSize();

    const auto pixels = toPixels (heldSize, scale);
    frame->setSize ((int) pixels.width, (int) pixels.height);
}

void EmbeddedEditor::applyScale (double newScale)
{
    scale = newScale;

    // JUCE's own way for a host's scale, as its VST3 client applies it: a transform of the
    // whole editor, which keeps its size in its own units.
    editor->setScaleFactor ((float) newScale);

    const auto pixels = toPixels (heldSize, scale);
    frame->setSize ((int) pixels.width, (int) pixels.height);
}

bool EmbeddedEditor::setScale (double newScale)
{
    if (editor == nullptr || ! std::isfinite (newScale) || newScale < minimumScale || newScale > maximumScale)
        return false;

    if (newScale == scale)
        return true;

    const auto previous = scale;
    const auto before = toPixels (heldSize, previous);

    // Applied before the host is asked, so that a host which sets the size from inside its
    // answer sets it at the new scale.
    applyScale (newScale);
    const auto after = toPixels (heldSize, newScale);

    if (! frame->isOnDesktop() || after == before)
        return true;

    if (requestResize != nullptr && requestResize (after.width, after.height))
        return true;

    applyScale (previous);
    return false;
}

bool EmbeddedEditor::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    width = (uint32_t) juce::jmax (1, frame->getWidth());
    height = (uint32_t) juce::jmax (1, frame->getHeight());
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
            // The host wants the ratio as two integers; a scale changes neither side's share.
            // The editor's current size usually is the exact ratio (1080 x 414 reduces to
            // 60 : 23); otherwise four decimals do.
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

bool EmbeddedEditor::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;

    const auto pixels = toPixels (closestSize ({ width, height }), scale);
    width = pixels.width;
    height = pixels.height;
    return true;
}

bool EmbeddedEditor::setSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return false;

    if (editor->isResizable())
        take (closestSize ({ width, height }));

    uint32_t nowWidth = 0, nowHeight = 0;
    return getSize (nowWidth, nowHeight) && nowWidth == width && nowHeight == height;
}

bool EmbeddedEditor::setParent (const clap_window_t& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
        return false;

    if (frame->isOnDesktop())
        frame->removeFromDesktop();

    // The frame's own X11 window becomes a child of the host's window, as JUCE's VST3 client
    // embeds it on Linux.
    frame->addToDesktop (0, reinterpret_cast<void*> ((uintptr_t) window.x11));
    return frame->isOnDesktop();
}

bool EmbeddedEditor::show()
{
    if (editor == nullptr || ! frame->isOnDesktop())
        return false;

    frame->setVisible (true);
    return true;
}

bool EmbeddedEditor::hide()
{
    if (editor == nullptr)
        return false;

    frame->setVisible (false);
    return true;
}

void EmbeddedEditor::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized || resizingForHost || &component != editor.get())
        return;

    // The editor resized itself: the host decides.
    const auto wanted = editorSize();

    if (wanted == heldSize)
        return;

    const auto pixels = toPixels (wanted, scale);
    const auto accepted = requestResize != nullptr && requestResize (pixels.width, pixels.height);

    // A host may set a size of its own from inside its answer; that one stays.
    if (editorSize() != wanted)
        return;

    // A refused size does not take: the editor goes back to the one the host holds.
    take (accepted ? wanted : heldSize);
}

} // namespace varnel::clap
