#pragma once

#include <array>
#include <atomic>
#include <thread>

namespace varnel::clap
{
    /** The threads that are applying values from the host right now: parameter events in process
        or flush, a state load. The parameter notifications those values cause must not be sent
        back to the host, while changes the editor makes on another thread at the same time must.

        Thread identities in atomics rather than a thread-local counter: a thread-local of a module
        opened with dlopen lives in memory the C library allocates on the heap the first time each
        thread touches it, and the audio thread must not allocate. The host runs at most two of
        these at once (the audio thread's events, the main thread's state load or flush), hence two
        places; a thread that finds no free place applies its values as before, only they are then
        echoed to the host.
    */
    class HostValueThreads final
    {
    public:
        /** Marks the calling thread for the scope's lifetime (nested scopes keep the outer mark). */
        class Scope final
        {
        public:
            explicit Scope (HostValueThreads& threadsIn) noexcept
                : threads (threadsIn)
                , slot (threads.claim())
            {
            }

            ~Scope() { threads.release (slot); }

            Scope (const Scope&) = delete;
            Scope& operator= (const Scope&) = delete;

        private:
            HostValueThreads& threads;
            const int slot;
        };

        /** Whether the calling thread is inside a Scope of this object. */
        bool isCallingThreadApplying() const noexcept
        {
            const auto self = std::this_thread::get_id();

            for (const auto& slot : slots)
                if (slot.load (std::memory_order_acquire) == self)
                    return true;

            return false;
        }

    private:
        /** The place taken, or -1 when the thread already holds one or none is free. */
        int claim() noexcept
        {
            if (isCallingThreadApplying())
                return -1;

            const auto self = std::this_thread::get_id();

            for (size_t i = 0; i < slots.size(); ++i)
            {
                auto expected = std::thread::id();

                if (slots[i].compare_exchange_strong (expected, self, std::memory_order_acq_rel))
                    return (int) i;
            }

            return -1;
        }

        void release (int slot) noexcept
        {
            if (slot >= 0)
                slots[(size_t) slot].store (std::thread::id(), std::memory_order_release);
        }

        std::array<std::atomic<std::thread::id>, 2> slots {};
    };

} // namespace varnel::clap
