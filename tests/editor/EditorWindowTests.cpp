// The built VST3 module's editor in a real top-level window, opened by JUCE's VST3 hosting.

#include "HostFixture.h"
#include "MessagePump.h"
#include "XDisplayGuard.h"

#include <gtest/gtest.h>

// Xlib last: its macros (None, Status, ...) clash with names in the headers above.
#include "XPointer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double designAspect = 1080.0 / 414.0;

    juce::File artefact (const juce::String& name) { return juce::File (VARNEL_ARTEFACT_DIR).getChildFile (name); }

    bool sameColour (juce::Colour actual, juce::uint32 expected, int tolerance)
    {
        const juce::Colour e (expected);
        return std::abs (actual.getRed() - e.getRed()) <= tolerance
               && std::abs (actual.getGreen() - e.getGreen()) <= tolerance
               && std::abs (actual.getBlue() - e.getBlue()) <= tolerance;
    }
    /** The hosted editor as a top-level window on the X display. */
    struct HostWindow
    {
        explicit HostWindow (juce::AudioPluginInstance& plugin)
            : editor (plugin.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (20, 20);
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
        }

        ~HostWindow()
        {
            editor.reset();
            varnel::test::pumpMessages (200);
        }

        /** Asks for a size as a host's frame does; the plug-in's constraint answers. */
        void resize (int width, int height)
        {
            editor->setSize (width, height);
            varnel::test::pumpMessages (300);
        }

        /** Grabs the window with its embedded plug-in view from the X server. */
        juce::Image screenshot (const juce::String& fileName) const
        {
            auto* peer = editor->getPeer();
            if (peer == nullptr)
                return {};

            const auto file = artefact (fileName);
            file.deleteFile();

            juce::ChildProcess import;
            const auto windowId = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
            if (! import.start (juce::StringArray { "import", "-window", windowId, file.getFullPathName() }))
                return {};

            import.waitForProcessToFinish (20000);
            return juce::ImageFileFormat::loadFrom (file);
        }

        /** A screenshot taken once the plug-in has drawn its current state: the window has the
            editor's size and shows the given colour at (x, y). Waits up to about 8 s on a slow
            machine and returns the last grab either way. */
        juce::Image screenshotOnceShowing (const juce::String& fileName, int x, int y, juce::uint32 argb)
        {
            juce::Image shot;

            for (int attempt = 0; attempt < 25; ++attempt)
            {
                varnel::test::pumpMessages (300);
                shot = screenshot (fileName);

                if (shot.isValid() && shot.getWidth() == editor->getWidth() && shot.getHeight() == editor->getHeight()
                    && sameColour (shot.getPixelAt (x, y), argb, 1))
                    break;
            }

            return shot;
        }

        /** A left click at (x, y) of the window, delivered to the deepest X window there: the
            plug-in's own, embedded in the host's. */
        void click (int x, int y) const
        {
            auto* display = XOpenDisplay (nullptr);
            if (display == nullptr || editor->getPeer() == nullptr)
                return;

            auto target = (Window) (juce::pointer_sized_int) editor->getPeer()->getNativeHandle();
            int localX = x, localY = y;

            for (;;)
            {
                Window child = 0;
                int childX = 0, childY = 0;
                XTranslateCoordinates (display, target, target, localX, localY, &childX, &childY, &child);
                if (child == 0)
                    break;
                XTranslateCoordinates (display, target, child, localX, localY, &childX, &childY, &child);
                target = child;
                localX = childX;
                localY = childY;
            }

            static Time eventTime = 1000;
            varnel::test::sendClick (display, target, localX, localY, eventTime);
            XCloseDisplay (display);
        }

        /** The deepest X window at (x, y) of the window (the plug-in's own, embedded in the
            host's) and (x, y) in it; 0 while the plug-in has not mapped its window. */
        Window pluginWindowAt (Display* display, int& x, int& y) const
        {
            if (editor->getPeer() == nullptr)
                return 0;

            const auto top = (Window) (juce::pointer_sized_int) editor->getPeer()->getNativeHandle();
            auto target = top;

            for (;;)
            {
                Window child = 0;
                int childX = 0, childY = 0;
                XTranslateCoordinates (display, target, target, x, y, &childX, &childY, &child);
                if (child == 0)
                    break;
                XTranslateCoordinates (display, target, child, x, y, &childX, &childY, &child);
                target = child;
                x = childX;
                y = childY;
            }

            return target != top ? target : 0;
        }

        /** Sends send (display, window, x, y, time) to the plug-in's window at (x, y) of the
            window; false while it has none there. */
        template <typename Send>
        bool toPluginAt (int x, int y, Send&& send) const
        {
            auto* display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return false;

            const auto target = pluginWindowAt (display, x, y);

            // One clock for the events of every window: JUCE takes the times as they come.
            static Time eventTime = 500000;

            if (target != 0)
                send (display, target, x, y, eventTime);

            XCloseDisplay (display);
            return target != 0;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** What the host hears from the plug-in: gestures and values, by parameter index. */
    struct Recorder final : juce::AudioProcessorListener
    {
        struct Event
        {
            char kind; // 'b' begin, 'v' value, 'e' end
            int index;
            float value;
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { events.push_back ({ 'v', index, v }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }

        std::vector<Event> events;
    };
} // namespace

TEST (EditorWindow, OpensResizesClosesAndReopensInAHostWindow)
{
    const varnel::test::XDisplayGuard display;
    ASSERT_TRUE (display.isOpen()) << "no X display (DISPLAY unset?)";
    ASSERT_GE (display.depth(), 24) << "needs a true-colour display, as scripts/test starts Xvfb";

    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        HostWindow window (*plugin);
        ASSERT_NE (window.editor, nullptr);
        ASSERT_TRUE (window.editor->isOnDesktop());

        // The LPF button turns on at the plug-in's first timer tick.
        const auto shot = window.screenshotOnceShowing ("editor-window-" + juce::String (opening) + ".png", 674, 309, 0xff005fcc);
        EXPECT_EQ (window.editor->getWidth(), 1080);
        EXPECT_EQ (window.editor->getHeight(), 414);
        ASSERT_TRUE (shot.isValid()) << "no screenshot (ImageMagick's import)";
        EXPECT_EQ (shot.getWidth(), 1080);
        EXPECT_EQ (shot.getHeight(), 414);

        // The plug-in itself painted the window: left panel fill, and the buttons of the
        // default mode (LPF) and slope (24 dB) turned on by its first timer tick.
        EXPECT_TRUE (sameColour (shot.getPixelAt (24, 250), 0xff050b12, 1)) << shot.getPixelAt (24, 250).toDisplayString (true);
        EXPECT_TRUE (sameColour (shot.getPixelAt (674, 309), 0xff005fcc, 1)) << shot.getPixelAt (674, 309).toDisplayString (true);
        EXPECT_TRUE (sameColour (shot.getPixelAt (822, 351), 0xff005fcc, 1)) << shot.getPixelAt (822, 351).toDisplayString (true);
        EXPECT_TRUE (sameColour (shot.getPixelAt (748, 309), 0xff0b1420, 1)) << shot.getPixelAt (748, 309).toDisplayString (true);

        const std::pair<int, int> requests[] = { { 1350, 518 }, { 3000, 1500 }, { 500, 200 }, { 1300, 414 }, { 1080, 414 } };

        for (const auto& [w, h] : requests)
        {
            SCOPED_TRACE (std::to_string (w) + "x" + std::to_string (h));
            window.resize (w, h);

            const int width = window.editor->getWidth();
            const int height = window.editor->getHeight();
            EXPECT_GE (width, 940);
            EXPECT_LE (width, 1620);
            EXPECT_GE (height, 360);
            EXPECT_LE (height, 621);
            // JUCE's VST3 wrapper rounds both edges of the constrained size on its own, so the
            // ratio holds to a pixel or two rather than exactly.
            EXPECT_NEAR ((double) width / (double) height, designAspect, 0.005 * designAspect) << width << "x" << height;
        }

        if (opening == 1)
        {
            // Kept inside the 1280-pixel-wide screen of a default Xvfb, so it can be grabbed.
            window.resize (1215, 466);
            const auto large = window.screenshotOnceShowing ("editor-window-1215x466.png", 758, 348, 0xff005fcc);
            ASSERT_TRUE (large.isValid());
            EXPECT_EQ (large.getWidth(), window.editor->getWidth());
            EXPECT_EQ (large.getHeight(), window.editor->getHeight());
            // The design scales with the window: the LPF point (674, 309) moves to 1.125 times.
            EXPECT_TRUE (sameColour (large.getPixelAt (758, 348), 0xff005fcc, 1)) << large.getPixelAt (758, 348).toDisplayString (true);
        }
    }
}

TEST (EditorWindow, APresetPickReachesTheHostAsOneGesturePerParameter)
{
    const varnel::test::XDisplayGuard display;
    ASSERT_TRUE (display.isOpen()) << "no X display (DISPLAY unset?)";

    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    HostWindow window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    ASSERT_TRUE (window.screenshotOnceShowing ("editor-window-preset.png", 674, 309, 0xff005fcc).isValid());

    Recorder recorder;
    plugin->addListener (&recorder);

    // ">" (design position 679, 29, 24 x 24) steps from "Init" to "Warm LPF".
    window.click (691, 41);

    for (int i = 0; i < 100 && recorder.events.size() < 27; ++i)
        varnel::test::pumpMessages (50);

    plugin->removeListener (&recorder);
    ASSERT_EQ (recorder.events.size(), 27u) << "a begin, a value and an end for each of the nine parameters";

    // The nine in the order a preset sets them, by their position in the host's list, with
    // Warm LPF's values: resonance 0.28 of 0.75, drive 1.8 of 1 .. 10, make-up 3 of 12 dB,
    // low-pass, 24 dB, oversampling on, ladder core, "Now".
    const int applyOrder[] = { 0, 1, 2, 3, 6, 7, 8, 4, 5 };
    const float expected[] = { -1.0f, 0.28f / 0.75f, 0.8f / 9.0f, 0.25f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f };
    const auto& parameters = plugin->getParameters();

    for (size_t i = 0; i < 9; ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (applyOrder[i]));
        const auto& begin = recorder.events[3 * i];
        const auto& value = recorder.events[3 * i + 1];
        const auto& end = recorder.events[3 * i + 2];
        EXPECT_EQ (begin.kind, 'b');
        EXPECT_EQ (value.kind, 'v');
        EXPECT_EQ (end.kind, 'e');
        EXPECT_EQ (begin.index, applyOrder[i]);
        EXPECT_EQ (value.index, applyOrder[i]);
        EXPECT_EQ (end.index, applyOrder[i]);

        auto* parameter = parameters[applyOrder[i]];
        if (expected[i] >= 0.0f)
            EXPECT_NEAR (value.value, expected[i], 1.0e-6f);
        else
            EXPECT_TRUE (parameter->getText (value.value, 32).startsWith ("1200")) << parameter->getText (value.value, 32);

        EXPECT_NEAR (parameter->getValue(), value.value, 1.0e-6f);
    }
}

TEST (EditorWindow, ClosingInTheMiddleOfAKnobDragEndsTheHostsGesture)
{
    const varnel::test::XDisplayGuard display;
    ASSERT_TRUE (display.isOpen()) << "no X display (DISPLAY unset?)";

    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    // Cutoff (the host's parameter 0) in the middle of its range, so the knob turns down.
    constexpr int cutoff = 0;
    auto* parameter = plugin->getParameters()[cutoff];
    parameter->setValueNotifyingHost (0.5f);

    auto window = std::make_unique<HostWindow> (*plugin);
    ASSERT_NE (window->editor, nullptr);

    // The cutoff knob's centre, above its text box, at the design size.
    constexpr int knobX = 95, knobY = 193;

    auto dragTo = [&] (int dx)
    {
        return window->toPluginAt (knobX + dx, knobY, [] (Display* d, Window w, int x, int y, Time& t) { varnel::test::sendDragMotion (d, w, x, y, t); });
    };

    // Once the plug-in has mapped its window, the user presses on the knob and turns it.
    bool pressed = false;

    for (int i = 0; i < 100 && ! pressed; ++i)
    {
        varnel::test::pumpMessages (50);
        pressed = window->toPluginAt (knobX, knobY, [] (Display* d, Window w, int x, int y, Time& t) { varnel::test::sendButton (d, w, x, y, true, t); });
    }

    ASSERT_TRUE (pressed) << "the plug-in never showed its window";

    Recorder recorder;
    plugin->addListener (&recorder);

    auto valuesHeard = [&]
    {
        return std::count_if (recorder.events.begin(), recorder.events.end(), [] (const Recorder::Event& e) { return e.kind == 'v' && e.index == cutoff; });
    };

    for (const int dx : { -20, -40, -60 })
    {
        const auto before = valuesHeard();
        ASSERT_TRUE (dragTo (dx));

        for (int i = 0; i < 100 && valuesHeard() == before; ++i)
        {
            window->toPluginAt (knobX, knobY, [] (Display* d, Window w, int, int, Time&) { varnel::test::sendWakeUp (d, w); });
            varnel::test::pumpMessages (20);
        }

        ASSERT_GT (valuesHeard(), before) << "the knob did not turn";
    }

    // The host closes the editor while the button is still down.
    window.reset();
    varnel::test::pumpMessages (300);
    const auto atClose = recorder.events;
    varnel::test::pumpMessages (300);
    plugin->removeListener (&recorder);

    int begins = 0, ends = 0;
    size_t lastEnd = 0;

    for (size_t i = 0; i < atClose.size(); ++i)
    {
        const auto& e = atClose[i];
        EXPECT_EQ (e.index, cutoff) << e.kind;
        begins += e.kind == 'b' ? 1 : 0;
        ends += e.kind == 'e' ? 1 : 0;
        lastEnd = e.kind == 'e' ? i : lastEnd;
    }

    EXPECT_GE (begins, 1);
    EXPECT_EQ (ends, begins) << "every beginEdit has its endEdit";
    ASSERT_FALSE (atClose.empty());
    EXPECT_EQ (lastEnd, atClose.size() - 1) << "a value after the last endEdit";
    EXPECT_EQ (recorder.events.size(), atClose.size()) << "nothing after the editor has gone";

    // The host holds what the plug-in was set to last.
    const auto lastValue = std::find_if (atClose.rbegin(), atClose.rend(), [] (const Recorder::Event& e) { return e.kind == 'v'; });
    ASSERT_NE (lastValue, atClose.rend());
    EXPECT_EQ (parameter->getValue(), lastValue->value);

    // The button comes up again, over a new window, for whatever runs next in this process:
    // JUCE keeps the buttons' state across its windows.
    HostWindow next (*plugin);
    bool released = false;

    for (int i = 0; i < 100 && ! released; ++i)
    {
        varnel::test::pumpMessages (50);
        released = next.toPluginAt (2, 2, [] (Display* d, Window w, int x, int y, Time& t) { varnel::test::sendButton (d, w, x, y, false, t); });
    }

    EXPECT_TRUE (released);
}
