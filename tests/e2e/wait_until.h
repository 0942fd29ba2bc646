#pragma once

#include <chrono>
#include <thread>

namespace norvu::testing {

/// Waits until `done()` holds, looking every 50 ms; false when `timeout` passed first. For changes
/// made by another process, which nothing here can be notified of.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace norvu::testing
