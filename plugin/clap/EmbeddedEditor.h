#pragma once

#include <clap/ext/gui.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace varnel::clap
{

/** The processor's editor as a CLAP host embeds it: an X11 child window of the host's window.

    Sizes crossing the CLAP boundary are X11 pixels (the "x11" API uses physical sizes): the
    editor's own size times the scale JUCE applies on this display. The host's set_scale is
    declined, since JUCE reads the display scale itself and would otherwise apply it twice.
    Every call comes from the host's main thread, which is JUCE's message thread.
*/
class EmbeddedEditor final : private juce::ComponentListener
{
public:
    /** requestResize is called when the editor changes its own size (its corner resizer),
        with the new size in host pixels; it returns whether the host accepted it. */
    EmbeddedEditor (juce::AudioProcessor& processor, std::function<bool (uint32_t, uint32_t)> requestResize);
    ~EmbeddedEditor() override;

    bool isValid() const noexcept { return editor != nullptr; }

    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    double pixelScale() const;
    juce::Rectangle<int> constrain (juce::Rectangle<int> wanted) const;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<bool (uint32_t, uint32_t)> requestResize;
    bool settingSizeForHost = false;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedEditor)
};

} // namespace varnel::clap
