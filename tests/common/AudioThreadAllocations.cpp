#include "AudioThreadAllocations.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    #define VARNEL_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
        #define VARNEL_COUNT_ALLOCATIONS 0
    #endif
#endif

#ifndef VARNEL_COUNT_ALLOCATIONS
    #define VARNEL_COUNT_ALLOCATIONS 1
#endif

namespace
{
    // Constant-initialised thread-locals of the executable: reading them needs no allocation
    // and no initialisation guard, so the allocation functions below may use them at any time.
    thread_local int markDepth = 0;
    thread_local int unmarkDepth = 0;

    std::atomic<std::int64_t> counted { 0 };

    /** Not inlined, so that a debugger can stop on every counted call to show its caller. */
    __attribute__ ((noinline)) void countAudioThreadAllocation() noexcept
    {
        counted.fetch_add (1, std::memory_order_relaxed);
        asm volatile ("");
    }

    inline void note() noexcept
    {
        if (markDepth > 0 && unmarkDepth == 0)
            countAudioThreadAllocation();
    }
} // namespace

namespace varnel::test
{
    bool isCountingAllocations() noexcept { return VARNEL_COUNT_ALLOCATIONS != 0; }

    std::int64_t audioThreadAllocations() noexcept { return counted.load(); }

    AudioThreadScope::AudioThreadScope() noexcept { ++markDepth; }
    AudioThreadScope::~AudioThreadScope() { --markDepth; }

    NotAudioThreadScope::NotAudioThreadScope() noexcept { ++unmarkDepth; }
    NotAudioThreadScope::~NotAudioThreadScope() { --unmarkDepth; }
} // namespace varnel::test

#if VARNEL_COUNT_ALLOCATIONS
// glibc's own entry points; the definitions below take the public names, so that every
// library in the process (including modules opened later) binds to them first.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            note();

        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // A power of two and a multiple of the pointer size, as the function requires.
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
            return EINVAL;

        note();
        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}
#endif
