// Parameter changes made on the plug-in's side, as the editor makes them (begin, set, end on
// the message thread), travelling to the host as output events. This binary links the
// wrapper's objects with the shared code, so the test can reach the processor's parameters
// behind the CLAP interface; the host side is the same harness as in the module tests.

#include "ClapHost.h"
#include "ClapPluginInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace clap_test;

namespace
{
    class ClapEditorChanges : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (plugin.isValid());
        }

        juce::AudioProcessorParameter& parameter (const char* id) const
        {
            auto* instance = static_cast<varnel::clap::ClapPluginInstance*> (plugin->plugin_data);

            for (auto* p : instance->getProcessor()->getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                    if (withId->paramID == id)
                        return *p;

            throw std::runtime_error (std::string ("no parameter ") + id);
        }

        /** One change as the editor makes it outside its attachments. */
        void editorGesture (const char* id, float value) const
        {
            auto& p = parameter (id);
            p.beginChangeGesture();
            p.setValueNotifyingHost (value);
            p.endChangeGesture();
        }

        std::vector<RecordedEvent> flush (int refuseAfter = -1) const
        {
            OutputEvents out;
            out.refuseAfter = refuseAfter;
            plugin.params()->flush (plugin.get(), InputEvents().get(), out.get());
            return out.events;
        }

        static void expectGesture (const std::vector<RecordedEvent>& events, size_t at, const char* id, double value)
        {
            ASSERT_GE (events.size(), at + 3);
            const auto paramId = idForParameter (id);

            EXPECT_EQ (events[at].type, CLAP_EVENT_PARAM_GESTURE_BEGIN) << id;
            EXPECT_EQ (events[at].paramId, paramId) << id;
            EXPECT_EQ (events[at + 1].type, CLAP_EVENT_PARAM_VALUE) << id;
            EXPECT_EQ (events[at + 1].paramId, paramId) << id;
            EXPECT_NEAR (events[at + 1].value, value, 1.0e-6) << id;
            EXPECT_EQ (events[at + 2].type, CLAP_EVENT_PARAM_GESTURE_END) << id;
            EXPECT_EQ (events[at + 2].paramId, paramId) << id;
        }

        EntryScope entry;
        TestHost host;
        Plugin plugin { entry, host };
    };
} // namespace

TEST_F (ClapEditorChanges, WhileIdleTheHostIsAskedForAFlushThatBringsThemInOrder)
{
    editorGesture ("drive", 0.3f);
    EXPECT_GE (host.flushRequests, 1);

    const auto events = flush();
    ASSERT_EQ (events.size(), 3u);
    expectGesture (events, 0, "drive", 0.3);
    EXPECT_NEAR (plugin.value (idForParameter ("drive")), 0.3, 1.0e-6);

    // Taken once only.
    EXPECT_TRUE (flush().empty());
}

TEST_F (ClapEditorChanges, WhileProcessingTheyTravelWithProcessFromTheAudioThread)
{
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 128));

    std::atomic<bool> started { false }, stop { false };
    std::mutex collectedLock;
    std::vector<RecordedEvent> collected;

    std::thread audio ([&]
    {
        EXPECT_TRUE (plugin->start_processing (plugin.get()));
        started = true;

        AudioBlock block (128, true);

        while (! stop)
        {
            OutputEvents out;
            EXPECT_EQ (block.process (plugin, nullptr, &out), CLAP_PROCESS_CONTINUE);

            const std::lock_guard<std::mutex> lock (collectedLock);
            collected.insert (collected.end(), out.events.begin(), out.events.end());
        }

        plugin->stop_processing (plugin.get());
    });

    while (! started)
        std::this_thread::yield();

    host.flushRequests = 0;
    editorGesture ("cutoff", 0.5f);
    editorGesture ("mode", 1.0f);
    editorGesture ("resonance", 0.25f);

    // Wait until the audio thread has carried all nine events.
    for (int i = 0; i < 2000; ++i)
    {
        {
            const std::lock_guard<std::mutex> lock (collectedLock);

            if (collected.size() >= 9)
                break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop = true;
    audio.join();
    plugin->deactivate (plugin.get());

    ASSERT_EQ (collected.size(), 9u);
    expectGesture (collected, 0, "cutoff", 0.5);
    expectGesture (collected, 3, "mode", 1.0);
    expectGesture (collected, 6, "resonance", 0.25);
    EXPECT_EQ (host.flushRequests, 0) << "a processing plug-in needs no flush";
}

TEST_F (ClapEditorChanges, EventsTheHostCannotTakeWaitForTheNextCall)
{
    editorGesture ("makeupGain", 0.5f);
    editorGesture ("slope", 0.0f);

    // A full host queue takes one event; the rest stays, in order, for the next flush.
    const auto first = flush (1);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);

    auto rest = flush();
    rest.insert (rest.begin(), first.begin(), first.end());
    ASSERT_EQ (rest.size(), 6u);
    expectGesture (rest, 0, "makeupGain", 0.5);
    expectGesture (rest, 3, "slope", 0.0);
}

TEST_F (ClapEditorChanges, ChangesLeftOverWhenProcessingStopsAreFlushedLater)
{
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 128));
    ASSERT_TRUE (plugin->start_processing (plugin.get()));

    host.flushRequests = 0;
    editorGesture ("core", 1.0f);
    EXPECT_EQ (host.flushRequests, 0);

    // The host stops without another process call: the plug-in asks for the main thread and
    // from there for a flush.
    plugin->stop_processing (plugin.get());
    EXPECT_GE (host.callbackRequests, 1);
    host.pump (std::chrono::milliseconds (20));
    EXPECT_GE (host.flushRequests, 1);

    plugin->deactivate (plugin.get());

    const auto events = flush();
    ASSERT_EQ (events.size(), 3u);
    expectGesture (events, 0, "core", 1.0);
}

TEST_F (ClapEditorChanges, ValuesFromTheHostAreNotSentBack)
{
    // Host automation through flush, and through process on the audio thread, and a state
    // the host restores: the plug-in takes them all and reports none back.
    plugin.flushValues ({ { idForParameter ("drive"), 0.9 } });

    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 64));
    ASSERT_TRUE (plugin->start_processing (plugin.get()));

    InputEvents in;
    in.addValue (idForParameter ("cutoff"), 0.1);
    OutputEvents out;
    AudioBlock block (64, true);
    ASSERT_EQ (block.process (plugin, &in, &out), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (out.events.empty());

    plugin->stop_processing (plugin.get());
    plugin->deactivate (plugin.get());

    TestHost otherHost;
    Plugin other (entry, otherHost);
    ReadStream stream (saveState (plugin));
    ASSERT_TRUE (other.state()->load (other.get(), stream.get()));
    EXPECT_NEAR (other.value (idForParameter ("drive")), 0.9, 1.0e-6);

    EXPECT_EQ (host.flushRequests, 0);
    EXPECT_EQ (otherHost.flushRequests, 0);
    EXPECT_TRUE (flush().empty());

    OutputEvents otherOut;
    other.params()->flush (other.get(), InputEvents().get(), otherOut.get());
    EXPECT_TRUE (otherOut.events.empty());
}
