// What the host hears from the editor when a state load or the editor's closing comes in the
// middle of the user's work: the built module's editor embedded in a window of the host's, a
// knob held and dragged with the mouse (X events sent to the editor's window), and the events
// the host then collects, by flush while idle or from process while processing.

#include "ClapHost.h"

#include <gtest/gtest.h>

// Xlib, with its macros, after GoogleTest.
#include "HostWindow.h"
#include "XPointer.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>

using namespace clap_test;

namespace
{
    struct Point
    {
        int x, y;
    };

    // Knob centres, above their text boxes, in the editor at its design size (1080 x 414).
    constexpr Point cutoffKnob { 95, 193 };
    constexpr Point resonanceKnob { 220, 193 };
    constexpr Point driveKnob { 332, 193 };

    std::string describe (const RecordedEvent& e)
    {
        const char* kind = e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin" : (e.type == CLAP_EVENT_PARAM_GESTURE_END ? "end" : "value");
        return std::string (kind) + " " + std::to_string (e.paramId) + (e.type == CLAP_EVENT_PARAM_VALUE ? " " + std::to_string (e.value) : "");
    }

    std::string describe (const std::vector<RecordedEvent>& events)
    {
        std::string text;

        for (const auto& e : events)
            text += describe (e) + "; ";

        return text.empty() ? "(nothing)" : text;
    }

    /** Every parameter's events, as the host must see them: BEGIN, VALUEs, END, and nothing
        outside such a gesture; none left open. */
    void expectPairedGestures (const std::vector<RecordedEvent>& events)
    {
        std::map<clap_id, bool> open;

        for (const auto& e : events)
        {
            auto& isOpen = open[e.paramId];

            if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                EXPECT_FALSE (isOpen) << "a second begin: " << describe (events);
            else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
                EXPECT_TRUE (isOpen) << "an end without a begin: " << describe (events);
            else
                EXPECT_TRUE (isOpen) << "a value outside a gesture: " << describe (events);

            if (e.type != CLAP_EVENT_PARAM_VALUE)
                isOpen = e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
        }

        for (const auto& [id, isOpen] : open)
            EXPECT_FALSE (isOpen) << "parameter " << id << " left open: " << describe (events);
    }

    int count (const std::vector<RecordedEvent>& events, clap_id id, uint16_t type)
    {
        return (int) std::count_if (events.begin(), events.end(), [&] (const RecordedEvent& e) { return e.paramId == id && e.type == type; });
    }

    std::vector<double> valuesOf (const std::vector<RecordedEvent>& events, clap_id id)
    {
        std::vector<double> values;

        for (const auto& e : events)
            if (e.paramId == id && e.type == CLAP_EVENT_PARAM_VALUE)
                values.push_back (e.value);

        return values;
    }

    /** One plug-in instance with its editor open in the host's window, and the host's hand
        on the mouse. */
    class EditorSession
    {
    public:
        EditorSession (const EntryScope& entry, HostWindow& hostWindowIn, bool processingIn)
            : hostWindow (hostWindowIn)
            , plugin (entry, host)
            , processing (processingIn)
        {
        }

        ~EditorSession() { plugin.destroy(); }

        /** Opens the editor; with processing, the host starts processing first. */
        bool open()
        {
            if (! plugin.isValid() || (gui = plugin.gui()) == nullptr)
                return false;

            if (processing && ! (plugin->activate (plugin.get(), 48000.0, 1, 64) && plugin->start_processing (plugin.get())))
                return false;

            const auto window = hostWindow.clapWindow();

            if (! (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false) && gui->set_parent (plugin.get(), &window)
                   && gui->show (plugin.get())
                   && host.pumpUntil ([this] { return editorWindow() != 0 && hostWindow.attributes (editorWindow()).map_state == IsViewable; })))
                return false;

            // JUCE keeps the mouse buttons' state across its windows: a button that was down
            // when an earlier editor closed is let go here, on the background, before anything
            // else happens.
            release ({ 2, 2 });
            return true;
        }

        void closeEditor() { gui->destroy (plugin.get()); }

        Window editorWindow() const
        {
            const auto children = hostWindow.children();
            return children.size() == 1 ? children.front() : 0;
        }

        /** What the host collects now: a process call while processing, a flush otherwise. */
        std::vector<RecordedEvent> collect()
        {
            OutputEvents out;

            if (processing)
            {
                AudioBlock block (64, true);
                EXPECT_EQ (block.process (plugin, nullptr, &out), CLAP_PROCESS_CONTINUE);
            }
            else
            {
                plugin.params()->flush (plugin.get(), InputEvents().get(), out.get());
            }

            return out.events;
        }

        /** Collects until an event of the given type for the parameter has come (or 3 s). */
        std::vector<RecordedEvent> collectUntil (clap_id id, uint16_t type)
        {
            std::vector<RecordedEvent> events;
            host.pumpUntil ([&]
                            {
                                const auto got = collect();
                                events.insert (events.end(), got.begin(), got.end());
                                return count (events, id, type) > 0;
                            });
            return events;
        }

        void press (Point p) { varnel::test::sendButton (hostWindow.display, editorWindow(), p.x, p.y, true, eventTime); }
        void release (Point p) { varnel::test::sendButton (hostWindow.display, editorWindow(), p.x, p.y, false, eventTime); }

        /** Drags the held knob to dx pixels right of p (a knob turns up with right and up)
            and returns the parameter's value once the editor has set it. */
        double dragTo (Point p, int dx, const char* parameterId)
        {
            const auto id = idForParameter (parameterId);
            const auto before = plugin.value (id);
            varnel::test::sendDragMotion (hostWindow.display, editorWindow(), p.x + dx, p.y, eventTime);
            EXPECT_TRUE (host.pumpUntil ([&] { return plugin.value (id) != before; })) << "the " << parameterId << " knob did not turn";
            return plugin.value (id);
        }

        /** A wheel step on a knob; returns the parameter's value once the editor has set it. */
        double wheel (Point p, bool up, const char* parameterId)
        {
            const auto id = idForParameter (parameterId);
            const auto before = plugin.value (id);
            varnel::test::sendWheel (hostWindow.display, editorWindow(), p.x, p.y, up, eventTime);
            EXPECT_TRUE (host.pumpUntil ([&] { return plugin.value (id) != before; })) << "the " << parameterId << " knob did not turn";
            return plugin.value (id);
        }

        bool load (const std::vector<unsigned char>& bytes, size_t chunk = SIZE_MAX, int64_t failAfter = -1)
        {
            ReadStream stream (bytes, chunk, failAfter);
            return plugin.state()->load (plugin.get(), stream.get());
        }

        HostWindow& hostWindow;
        TestHost host;
        Plugin plugin;
        const clap_plugin_gui_t* gui = nullptr;
        const bool processing;

    private:
        // One clock for every window of the process: JUCE takes the times as they come.
        static inline Time eventTime = 1;
    };

    class ClapEditorEvents : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the GUI tests need an X display (run under xvfb-run)";
            ASSERT_TRUE (hostWindow.isOpen());
            ASSERT_TRUE (entry.initialised());
        }

        HostWindow hostWindow;
        EntryScope entry;
    };
} // namespace

//==============================================================================
TEST_F (ClapEditorEvents, AStateLoadKeepsTheValuesTheEditorQueuedBeforeItFromTheHost)
{
    struct Case
    {
        bool hostHeardThePress;  // it collected the drag's first events before the rest came
        bool releasedBeforeLoad; // or held across the load
        bool dragsOnAfterLoad;
    };

    const auto drive = idForParameter ("drive");
    const auto resonance = idForParameter ("resonance");

    for (const bool processing : { false, true })
        for (const auto& c : { Case { false, true, false }, Case { true, true, false }, Case { false, false, false },
                               Case { true, false, false }, Case { false, false, true }, Case { true, false, true } })
        {
            SCOPED_TRACE (std::string (processing ? "processing" : "idle") + (c.hostHeardThePress ? ", press heard" : ", press not heard")
                          + (c.releasedBeforeLoad ? ", released before the load" : ", held across the load")
                          + (c.dragsOnAfterLoad ? ", dragged on after it" : ""));

            EditorSession session (entry, hostWindow, processing);
            auto& plugin = session.plugin;

            // The host's project holds drive 0.8 and resonance 0.5.
            plugin.flushValues ({ { drive, 0.8 }, { resonance, 0.5 } });
            const auto saved = saveState (plugin);
            ASSERT_FALSE (saved.empty());
            ASSERT_TRUE (session.open());

            // The user takes the drive knob and turns it down.
            std::vector<RecordedEvent> heard;
            std::set<double> stale;
            session.press (driveKnob);
            const auto first = session.dragTo (driveKnob, -50, "drive");

            if (c.hostHeardThePress)
            {
                heard = session.collect();
                ASSERT_EQ (count (heard, drive, CLAP_EVENT_PARAM_GESTURE_BEGIN), 1) << describe (heard);
            }
            else
            {
                stale.insert (first);
            }

            stale.insert (session.dragTo (driveKnob, -60, "drive"));
            stale.insert (session.dragTo (driveKnob, -70, "drive"));

            // Let go, and a turn of the resonance wheel: once it has moved, the release has
            // been handled too.
            if (c.releasedBeforeLoad)
            {
                session.release (driveKnob);
                stale.insert (session.wheel (resonanceKnob, true, "resonance"));
            }

            // The host loads its project: its rescan reads the loaded values.
            const auto rescansBefore = session.host.rescans().size();
            ASSERT_TRUE (session.load (saved));
            ASSERT_EQ (session.host.rescans().size(), rescansBefore + 1);
            EXPECT_EQ (session.host.rescans().back().values, std::vector<double> (plugin.allValues()));

            std::set<double> fresh;

            if (c.dragsOnAfterLoad)
            {
                fresh.insert (session.dragTo (driveKnob, -80, "drive"));
                fresh.insert (session.dragTo (driveKnob, -90, "drive"));
            }

            if (! c.releasedBeforeLoad)
                session.release (driveKnob);

            // A change after the load reaches the host; everything before it has by then.
            const auto afterLoad = session.wheel (resonanceKnob, false, "resonance");
            const auto rest = session.collectUntil (resonance, CLAP_EVENT_PARAM_GESTURE_END);
            heard.insert (heard.end(), rest.begin(), rest.end());

            expectPairedGestures (heard);

            // No value from before the load: the host was shown the loaded ones.
            for (const auto value : valuesOf (rest, drive))
            {
                EXPECT_EQ (stale.count (value), 0u) << value << " from before the load: " << describe (heard);
                EXPECT_EQ (fresh.count (value), 1u) << value << ": " << describe (heard);
            }

            EXPECT_EQ (valuesOf (heard, resonance), std::vector<double> { afterLoad }) << describe (heard);

            // The drive gesture reaches the host whole when it heard its begin or the drag went
            // on after the load; otherwise not at all.
            const int driveGestures = c.hostHeardThePress || c.dragsOnAfterLoad ? 1 : 0;
            EXPECT_EQ (count (heard, drive, CLAP_EVENT_PARAM_GESTURE_BEGIN), driveGestures) << describe (heard);
            EXPECT_EQ (count (heard, drive, CLAP_EVENT_PARAM_GESTURE_END), driveGestures) << describe (heard);

            // And what the host holds is what the plug-in holds.
            const auto driveValues = valuesOf (rest, drive);
            const auto hostsDrive = driveValues.empty() ? session.host.rescans().back().values[2] : driveValues.back();
            EXPECT_EQ (hostsDrive, plugin.value (drive));

            session.closeEditor();
        }
}

TEST_F (ClapEditorEvents, ARefusedStateLoadKeepsWhatTheEditorQueued)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        int64_t failAfter;
    };

    const auto drive = idForParameter ("drive");

    TestHost otherHost;
    Plugin other (entry, otherHost);
    const auto state = saveState (other);
    ASSERT_FALSE (state.empty());

    for (const bool processing : { false, true })
        for (const auto& c : { Case { "bytes that are no state", { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' }, -1 },
                               Case { "an empty stream", {}, -1 },
                               Case { "a state whose stream fails part way", state, 40 } })
        {
            SCOPED_TRACE (std::string (c.what) + (processing ? ", processing" : ", idle"));

            EditorSession session (entry, hostWindow, processing);
            ASSERT_TRUE (session.open());

            const auto turned = session.wheel (driveKnob, true, "drive");
            ASSERT_FALSE (session.load (c.bytes, SIZE_MAX, c.failAfter));

            const auto events = session.collectUntil (drive, CLAP_EVENT_PARAM_GESTURE_END);
            ASSERT_EQ (events.size(), 3u) << describe (events);
            EXPECT_EQ (events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
            EXPECT_EQ (events[1].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_EQ (events[1].value, turned);
            EXPECT_EQ (events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
            EXPECT_TRUE (session.host.rescans().empty());

            session.closeEditor();
        }
}

TEST_F (ClapEditorEvents, ClosingTheEditorInTheMiddleOfADragEndsItsGesture)
{
    struct Case
    {
        const char* what;
        Point knob;
        const char* parameterId;
        bool processing;
        bool collectedMidDrag; // the host had the begin and a value before the editor closed
        bool wheelWhileHeld;   // JUCE makes a gesture of its own inside the drag's
    };

    const Case cases[] {
        { "cutoff, idle", cutoffKnob, "cutoff", false, true, false },
        { "cutoff, idle, nothing collected before closing", cutoffKnob, "cutoff", false, false, false },
        { "drive, processing", driveKnob, "drive", true, true, false },
        { "resonance, processing, nothing collected before closing", resonanceKnob, "resonance", true, false, false },
        { "cutoff, idle, a wheel step while held", cutoffKnob, "cutoff", false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        EditorSession session (entry, hostWindow, c.processing);
        auto& plugin = session.plugin;
        const auto id = idForParameter (c.parameterId);

        // A value in the middle of the range, so the knob turns either way.
        plugin.flushValues ({ { id, 0.5 } });
        ASSERT_TRUE (session.open());

        std::vector<RecordedEvent> heard;
        session.press (c.knob);
        session.dragTo (c.knob, -20, c.parameterId);

        if (c.collectedMidDrag)
        {
            heard = session.collect();
            ASSERT_EQ (count (heard, id, CLAP_EVENT_PARAM_GESTURE_BEGIN), 1) << describe (heard);
        }

        session.dragTo (c.knob, -40, c.parameterId);

        if (c.wheelWhileHeld)
            session.wheel (c.knob, true, c.parameterId);
        else
            session.dragTo (c.knob, -60, c.parameterId);

        // The host closes the editor while the button is still down.
        session.closeEditor();
        const auto rest = session.collectUntil (id, CLAP_EVENT_PARAM_GESTURE_END);
        heard.insert (heard.end(), rest.begin(), rest.end());

        expectPairedGestures (heard);
        EXPECT_EQ (count (heard, id, CLAP_EVENT_PARAM_GESTURE_BEGIN), 1) << describe (heard);
        EXPECT_EQ (count (heard, id, CLAP_EVENT_PARAM_GESTURE_END), 1) << describe (heard);
        ASSERT_FALSE (heard.empty());
        EXPECT_EQ (heard.back().type, CLAP_EVENT_PARAM_GESTURE_END) << "a value after the end: " << describe (heard);

        const auto values = valuesOf (heard, id);
        ASSERT_FALSE (values.empty());
        EXPECT_EQ (values.back(), plugin.value (id)) << "the host holds what the plug-in holds";

        // Nothing follows, however long the host goes on.
        session.host.pump (std::chrono::milliseconds (100));

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (session.collect().empty());
    }

    // The button comes up again, for whatever runs next in this process.
    EditorSession after (entry, hostWindow, false);
    ASSERT_TRUE (after.open());
    after.wheel (cutoffKnob, false, "cutoff");
    after.closeEditor();
}
