#pragma once

#include <clap/events.h>
#include <clap/id.h>

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>

namespace varnel::clap
{

/** One parameter change made on the plug-in's side (the editor), on its way to the host. */
struct ParameterEvent
{
    uint16_t type = CLAP_EVENT_PARAM_VALUE; // PARAM_VALUE, PARAM_GESTURE_BEGIN or PARAM_GESTURE_END
    clap_id paramId = CLAP_INVALID_ID;
    double value = 0.0;          // normalised 0 .. 1; only for PARAM_VALUE
    uint32_t parameterIndex = 0; // the parameter's position in the plug-in's list
};

/** A fixed-size FIFO that carries editor-side parameter events to whichever thread talks to
    the host next: the audio thread in process, or the flush call.

    The reading side is lock-free and never allocates, so it is safe on the audio thread; only
    one thread reads at a time (the host never runs process and flush concurrently). Writers
    are serialised by a mutex that the audio thread never takes, in case a parameter is set
    from more than one non-audio thread.

    Events can be marked stale as a whole (markAllStale), from a writing thread, while the
    reader is busy on another: each event carries the mark count of its push, so the reader
    learns of every event whether it was queued before the latest mark.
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

        // The mark cannot move meanwhile: markAllStale takes the same lock.
        slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)] = { event, marks.load (std::memory_order_relaxed) };
        return true;
    }

    /** From now on, every event queued so far reaches the consumer as stale. */
    void markAllStale()
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        marks.fetch_add (1, std::memory_order_release);
    }

    /** Hands each waiting event to the consumer in order, with whether it was queued before
        the latest markAllStale, for as long as the consumer returns true. An event the
        consumer refuses stays at the front for the next call. */
    template <typename Consumer>
    void drain (Consumer&& consumer) noexcept
    {
        for (;;)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (1, start1, size1, start2, size2);

            if (size1 + size2 != 1)
                return;

            // An event pushed after a mark was written after it (the writers' lock), so the
            // acquire of the FIFO's read position above already shows that mark here.
            const auto& slot = slots[(size_t) (size1 == 1 ? start1 : start2)];
            const bool stale = slot.mark != marks.load (std::memory_order_acquire);

            if (! consumer (slot.event, stale))
                return;

            fifo.finishedRead (1);
        }
    }

    bool isEmpty() const noexcept { return fifo.getNumReady() == 0; }

private:
    struct Slot
    {
        ParameterEvent event;
        uint32_t mark = 0; // the mark count when it was pushed; compared for equality only
    };

    // AbstractFifo keeps one slot free to tell full from empty.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Slot, (size_t) capacity + 1> slots {};
    std::atomic<uint32_t> marks { 0 };
    std::mutex writerLock;
};

/** What the host has heard of one parameter's editor gestures, kept by the side that reads a
    ParameterEventQueue, so that whatever the queue drops, each GESTURE_BEGIN the host receives
    is followed by one GESTURE_END and nested gestures reach it as one.

    Stale events (see ParameterEventQueue::markAllStale) are withheld: their values and
    begins are not sent, but an end is, when the host has heard its begin. A gesture whose
    begin was withheld and that goes on with fresh values is begun for the host before its
    first fresh value; one that ends without any sends nothing.
*/
class HostGesture final
{
public:
    /** Sends what the host should hear of the event through send (returning whether the host
        took it) and returns false, with nothing changed but what was already sent, when the
        host refused. */
    template <typename Send>
    bool deliver (const ParameterEvent& event, bool stale, Send&& send) noexcept
    {
        switch (event.type)
        {
            case CLAP_EVENT_PARAM_GESTURE_BEGIN:
                if (! stale && ! heard && ! beginForHost (event, send))
                    return false;

                ++depth;
                return true;

            case CLAP_EVENT_PARAM_GESTURE_END:
                if (depth > 1)
                {
                    --depth;
                    return true;
                }

                if (heard)
                {
                    if (! send (event))
                        return false;

                    heard = false;
                }

                depth = 0;
                return true;

            default:
                if (stale)
                    return true;

                if (depth > 0 && ! heard && ! beginForHost (event, send))
                    return false;

                return send (event);
        }
    }

private:
    template <typename Send>
    bool beginForHost (const ParameterEvent& event, Send& send) noexcept
    {
        auto begin = event;
        begin.type = CLAP_EVENT_PARAM_GESTURE_BEGIN;
        begin.value = 0.0;

        if (! send (begin))
            return false;

        heard = true;
        return true;
    }

    int depth = 0;      // begins minus ends the reader has taken from the queue
    bool heard = false; // the host has had a begin for the gesture in progress
};

} // namespace varnel::clap
