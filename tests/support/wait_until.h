#pragma once

#include <chrono>
#include <thread>

namespace norvu::testing {

/// Long enough for Wine's first start in a prefix on a loaded machine; a test that waits this
/// long has failed, not been slow.
inline constexpr std::chrono::milliseconds generousTimeout{120'000};

/// Waits until `done()` holds, looking every 20 ms; false when `timeout` passed first. For changes
/// made by another process, which nothing here can be notified of.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds timeout = generousTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace norvu::testing
