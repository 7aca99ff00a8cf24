#include "AudioThreadAllocations.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <link.h>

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
    std::atomic<std::int64_t> countedForTheLoader { 0 };

    /** The dynamic loader's code, to tell its heap calls from everybody else's. */
    struct CodeRange
    {
        std::uintptr_t start = 0, end = 0;

        bool contains (const void* address) const noexcept
        {
            const auto a = (std::uintptr_t) address;
            return a >= start && a < end;
        }
    };

    CodeRange findLoaderCode() noexcept
    {
        CodeRange range;

        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
                         {
            if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, "/ld-linux") == nullptr)
                return 0;

            auto& r = *static_cast<CodeRange*> (data);

            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& segment = info->dlpi_phdr[i];

                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
                {
                    r.start = (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr);
                    r.end = r.start + (std::uintptr_t) segment.p_memsz;
                }
            }

            return 1; },
                         &range);

        return range;
    }

    // Found before main, while the process has one thread.
    const CodeRange loaderCode = findLoaderCode();

    /** Not inlined, so that a debugger can stop on every counted call to show its caller. */
    __attribute__ ((noinline)) void countAudioThreadAllocation (const void* caller) noexcept
    {
        (loaderCode.contains (caller) ? countedForTheLoader : counted).fetch_add (1, std::memory_order_relaxed);
        asm volatile("");
    }

    inline void note (const void* caller) noexcept
    {
        if (markDepth > 0 && unmarkDepth == 0)
            countAudioThreadAllocation (caller);
    }
} // namespace

namespace varnel::test
{
    bool isCountingAllocations() noexcept { return VARNEL_COUNT_ALLOCATIONS != 0; }

    std::int64_t audioThreadAllocations() noexcept { return counted.load(); }

    std::int64_t audioThreadLoaderAllocations() noexcept { return countedForTheLoader.load(); }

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
        note (__builtin_return_address (0));
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note (__builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        note (__builtin_return_address (0));
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            note (__builtin_return_address (0));

        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        note (__builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note (__builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // A power of two and a multiple of the pointer size, as the function requires.
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
            return EINVAL;

        note (__builtin_return_address (0));
        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}
#endif
