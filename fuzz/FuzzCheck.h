#pragma once

#include <cstdio>
#include <cstdlib>

namespace varnel::fuzz
{
    /** A broken promise of the code under test: report it and stop, so libFuzzer keeps the
        input that did it. */
    inline void check (bool condition, const char* what)
    {
        if (condition)
            return;

        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
} // namespace varnel::fuzz
