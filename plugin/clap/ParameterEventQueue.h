#pragma once

#include <clap/events.h>
#include <clap/id.h>

#include <juce_core/juce_core.h>

#include <array>
#include <mutex>

namespace varnel::clap
{

/** One parameter change made on the plug-in's side (the editor), on its way to the host. */
struct ParameterEvent
{
    uint16_t type = CLAP_EVENT_PARAM_VALUE; // PARAM_VALUE, PARAM_GESTURE_BEGIN or PARAM_GESTURE_END
    clap_id paramId = CLAP_INVALID_ID;
    double value = 0.0; // normalised 0 .. 1; only for PARAM_VALUE
};

/** A fixed-size FIFO that carries editor-side parameter events to whichever thread talks to
    the host next: the audio thread in process, or the flush call.

    The reading side is lock-free and never allocates, so it is safe on the audio thread; only
    one thread reads at a time (the host never runs process and flush concurrently). Writers
    are serialised by a mutex that the audio thread never takes, in case a parameter is set
    from more than one non-audio thread.
*/
class ParameterEventQueue final
{
public:
    /** Big enough for a few seconds of frantic knob turning between two host calls. */
    static constexpr int capacity = 2048;

    /** Returns false (and drops the event) when the queue is full. */
    bool push (const ParameterEvent& event)
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 != 1)
            return false;

        events[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)] = event;
        return true;
    }

    /** Hands each waiting event to the consumer in order, for as long as it returns true. An
        event the consumer refuses stays at the front for the next call. */
    template <typename Consumer>
    void drain (Consumer&& consumer) noexcept
    {
        for (;;)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (1, start1, size1, start2, size2);

            if (size1 + size2 != 1)
                return;

            if (! consumer (events[(size_t) (size1 == 1 ? start1 : start2)]))
                return;

            fifo.finishedRead (1);
        }
    }

    bool isEmpty() const noexcept { return fifo.getNumReady() == 0; }

private:
    // AbstractFifo keeps one slot free to tell full from empty.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<ParameterEvent, (size_t) capacity + 1> events {};
    std::mutex writerLock;
};

} // namespace varnel::clap
