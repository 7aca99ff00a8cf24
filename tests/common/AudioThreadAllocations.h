#pragma once

// Counts heap calls (malloc, calloc, realloc, free and the aligned forms) made on threads that
// mark themselves as audio threads. The test binary defines the C allocation functions itself
// and forwards them to the C library's own, so every caller in the process is seen: the test's
// host code, the host library and a module loaded with dlopen alike (operator new and delete
// end in malloc and free). Only the marked threads count; the message thread and JUCE's own
// threads do not disturb the figure.
//
// A sanitizer build brings its own allocator and intercepts these functions, so the counter is
// compiled out there and isCountingAllocations() is false.

#include <cstdint>

namespace varnel::test
{
    /** True when heap calls are being counted in this build. */
    bool isCountingAllocations() noexcept;

    /** Heap calls made so far on any thread while it was marked, by any code but the
        dynamic loader's. */
    std::int64_t audioThreadAllocations() noexcept;

    /** Heap calls the dynamic loader made on a marked thread: the C library allocates the
        thread-local variables of a module opened with dlopen on the heap, lazily, when a
        thread first touches one of them. Counted apart, since they come once per thread and
        module, from whatever thread-locals the module's code (or a library in it) keeps. */
    std::int64_t audioThreadLoaderAllocations() noexcept;

    /** Marks the calling thread as an audio thread for its lifetime (nestable). */
    class AudioThreadScope
    {
    public:
        AudioThreadScope() noexcept;
        ~AudioThreadScope();

        AudioThreadScope (const AudioThreadScope&) = delete;
        AudioThreadScope& operator= (const AudioThreadScope&) = delete;
    };

    /** Lifts the mark for its lifetime: for the host's own bookkeeping inside a marked stretch. */
    class NotAudioThreadScope
    {
    public:
        NotAudioThreadScope() noexcept;
        ~NotAudioThreadScope();

        NotAudioThreadScope (const NotAudioThreadScope&) = delete;
        NotAudioThreadScope& operator= (const NotAudioThreadScope&) = delete;
    };
} // namespace varnel::test
