#pragma once

#include <clap/host.h>
#include <clap/version.h>

namespace varnel::fuzz
{
    /** The host the CLAP targets create their instance with: no extensions, requests ignored. */
    inline const clap_host_t bareHost {
        CLAP_VERSION,
        nullptr,
        "Varnel fuzz host",
        "Brenvik",
        "",
        "1.0",
        [] (const clap_host_t*, const char*) -> const void*
        { return nullptr; },
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
    };
} // namespace varnel::fuzz
