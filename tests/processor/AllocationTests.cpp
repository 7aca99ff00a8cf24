// processBlock must not allocate once prepareToPlay has run: not for blocks within the
// announced maximum, and not for longer ones either (they are processed in slices). Global
// operator new and delete are replaced in this binary; they count only while armed, and only
// on the thread that armed them, so JUCE's own threads do not disturb the count.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    thread_local bool armed = false;
    thread_local long allocations = 0;
    thread_local long deallocations = 0;

    void* allocate (std::size_t size)
    {
        if (armed)
            ++allocations;

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p != nullptr && armed)
            ++deallocations;

        std::free (p);
    }

    /** Counts allocations and deallocations on this thread for its lifetime. */
    struct AllocationCounter
    {
        AllocationCounter()
        {
            allocations = deallocations = 0;
            armed = true;
        }

        ~AllocationCounter() { armed = false; }

        long count() const { return allocations + deallocations; }
    };
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

using namespace testing_helpers;

TEST (Allocation, TheCounterSeesAnAllocation)
{
    long seen = 0;
    {
        AllocationCounter counter;
        auto* p = new std::vector<double> (100);
        delete p;
        seen = counter.count();
    }
    EXPECT_EQ (seen, 4);
}

TEST (Allocation, ProcessBlockAllocatesNothingAfterPrepare)
{
    constexpr int maxBlock = 256;

    for (float core : { 0.0f, 1.0f })
        for (float colour : { 0.0f, 1.0f })
            for (float oversampling : { 0.0f, 1.0f })
            {
                VarnelFilterOruAudioProcessor p;
                setParam (p, "core", core);
                setParam (p, "varnelColor", colour);
                setParam (p, "oversampling", oversampling);
                setParam (p, "cutoff", 900.0f);
                setParam (p, "resonance", 0.5f);
                p.prepareToPlay (48000.0, maxBlock);

                juce::MidiBuffer midi;

                // Within the maximum, at it, and well beyond it (3.5 x).
                for (int length : { 1, 64, maxBlock - 1, maxBlock, maxBlock + 1, 2 * maxBlock + 16, 7 * maxBlock / 2 })
                {
                    juce::AudioBuffer<float> buffer (2, length);
                    fill (buffer, richSignal (length, 48000.0));

                    long count = 0;
                    {
                        AllocationCounter counter;
                        p.processBlock (buffer, midi);
                        count = counter.count();
                    }

                    EXPECT_EQ (count, 0) << "core " << core << " colour " << colour << " oversampling " << oversampling
                                         << " block " << length;
                }

                // Switching the choices between blocks (resets, clears) allocates nothing either.
                setParam (p, "oversampling", 1.0f - oversampling);
                setParam (p, "core", 1.0f - core);
                setParam (p, "varnelColor", 1.0f - colour);
                juce::AudioBuffer<float> buffer (2, maxBlock);
                fill (buffer, richSignal (maxBlock, 48000.0));

                long count = 0;
                {
                    AllocationCounter counter;
                    p.processBlock (buffer, midi);
                    count = counter.count();
                }
                EXPECT_EQ (count, 0) << "after switching, core " << core;
            }
}

TEST (Allocation, ReleaseResourcesThenProcessAllocatesNothing)
{
    VarnelFilterOruAudioProcessor p;
    p.prepareToPlay (44100.0, 128);
    p.releaseResources();

    juce::AudioBuffer<float> buffer (2, 128);
    fill (buffer, richSignal (128, 44100.0));
    juce::MidiBuffer midi;

    long count = 0;
    {
        AllocationCounter counter;
        p.processBlock (buffer, midi);
        count = counter.count();
    }
    EXPECT_EQ (count, 0);
}
