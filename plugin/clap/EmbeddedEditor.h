#pragma once

#include <clap/ext/gui.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace varnel::clap
{

/** The processor's editor as a CLAP host embeds it: an X11 child window of the host's window.

    The window belongs to a frame that holds the editor, as JUCE's VST3 client embeds its
    editors. The editor keeps its size in its own units (1080 x 414 when it opens); the host's
    scale (set_scale) enlarges its drawing through JUCE's editor scale factor, and the frame,
    whose X11 window the host sees, measures the editor's size times that scale, rounded to
    whole pixels. Sizes crossing the CLAP boundary are these X11 pixels (the "x11" API uses
    physical sizes). Inside a plug-in on Linux JUCE itself draws one X11 pixel per unit (it
    reads the display's scale only in a stand-alone application), so at the host's scale 1 the
    host's pixels and the editor's units are the same.

    The host holds one size at a time: the one it set, the one the editor asked for and the
    host accepted, or the one it read first. The frame always has that size. When the editor
    resizes itself (its corner resizer) the host is asked; a refusal puts the editor back.

    Every call comes from the host's main thread, which is JUCE's message thread.
*/
class EmbeddedEditor final : private juce::ComponentListener
{
public:
    /** requestResize is called when the editor wants another size (its corner resizer, or a
        new scale once embedded), with the new size in host pixels; it returns whether the
        host accepted it. */
    EmbeddedEditor (juce::AudioProcessor& processor, std::function<bool (uint32_t, uint32_t)> requestResize);
    ~EmbeddedEditor() override;

    bool isValid() const noexcept { return editor != nullptr; }

    /** The host scales the editor takes. Below 1 a pixel would hold more than one of the
        editor's units, and two of its sizes could share one window size; at 8 its smallest
        size is already as wide as the widest screens (7520 pixels). */
    static constexpr double minimumScale = 1.0;
    static constexpr double maximumScale = 8.0;

    /** Draws the editor at the host's scale; its own size stays. Before the editor is
        embedded this only changes the size the host reads next. Once it is embedded the host
        is asked for the new size, and the scale is kept only if the host accepts. False, with
        nothing changed, for a refused request or a scale that is not a number from
        minimumScale to maximumScale. */
    bool setScale (double scale);

    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;

    /** The largest size the editor can take that fits in the given one (each side first
        brought into the editor's limits), so any size below the smallest gives the smallest. */
    bool adjustSize (uint32_t& width, uint32_t& height) const;

    /** Takes the size adjustSize gives for the one asked for; true only when they are the same. */
    bool setSize (uint32_t width, uint32_t height);

    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

private:
    class Frame;

    /** A size in the editor's own units. */
    struct Size
    {
        int width = 0, height = 0;

        bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
        bool operator!= (const Size& other) const noexcept { return ! operator== (other); }
    };

    /** A size in the host's (X11) pixels. */
    struct Pixels
    {
        uint32_t width = 0, height = 0;

        bool operator== (const Pixels& other) const noexcept { return width == other.width && height == other.height; }
        bool operator!= (const Pixels& other) const noexcept { return ! operator== (other); }
    };

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    Size editorSize() const;
    Pixels toPixels (Size size, double withScale) const;
    Size closestSize (Pixels pixels) const;

    /** Gives the editor this size and makes it the size the host holds. */
    void take (Size size);

    /** Applies a scale to the editor and sizes the frame to match. */
    void applyScale (double newScale);

    std::unique_ptr<Frame> frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<bool (uint32_t, uint32_t)> requestResize;
    double scale = 1.0;
    Size heldSize;           // the size the host holds, in the editor's units
    bool resizingForHost = false;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedEditor)
};

} // namespace varnel::clap
