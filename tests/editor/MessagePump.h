#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's own dispatcher for one message of the Linux run loop (what its modal loops use);
    // modal loops are compiled out of this build, so tests drive the queue with it directly.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace varnel::test
{
    /** Delivers pending messages (async callbacks, clicks, timers, window events) on the
        calling message thread for the given time. */
    inline void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() < end);
    }

    /** Delivers what is pending now and returns once the queue is empty. */
    inline void pumpPendingMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }
} // namespace varnel::test
