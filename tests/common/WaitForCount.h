#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace varnel::test
{
    /** Waits until a counter another thread increments has grown by `count` from now, polling;
        false when `timeout` passes first. */
    inline bool waitForMore (const std::atomic<int>& counter, int count, std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        const auto target = counter.load() + count;
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (counter.load() < target)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        return true;
    }
} // namespace varnel::test
