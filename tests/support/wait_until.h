#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace norvu::testing {

/// Long enough for Wine's first start in a prefix on a loaded machine; a test that waits this
/// long has failed, not been slow.
inline constexpr std::chrono::milliseconds generousTimeout{120'000};

/// A test's own bound: every wait of a test ends by this long after the test began, and every
/// wait of a test program by `programBound` after its first test began, however many waits
/// there are. Both lie well under the test runner's time-out, so a test that waits for what never
/// comes fails by its own assertions, and ends what it started, before it is killed.
inline constexpr std::chrono::seconds testBound{180};
inline constexpr std::chrono::seconds programBound{360};

namespace bound {

using Clock = std::chrono::steady_clock;

struct Deadlines {
    Clock::time_point test = Clock::time_point::max();
    Clock::time_point program = Clock::time_point::max();
};

inline Deadlines& deadlines() {
    static Deadlines running;
    return running;
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& /*test*/) override {
        Deadlines& running = deadlines();
        const Clock::time_point now = Clock::now();
        running.test = now + testBound;
        if (running.program == Clock::time_point::max()) {
            running.program = now + programBound;
        }
    }
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
        deadlines().test = Clock::time_point::max();
    }
};

// Installed in every test program that waits; Google Test owns and deletes it.
inline const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    return true;
}();

}  // namespace bound

/// The end of a wait of `timeout` that begins now, or of the test's own bound if that comes first.
inline bound::Clock::time_point deadlineIn(std::chrono::milliseconds timeout) {
    const bound::Deadlines& running = bound::deadlines();
    return std::min({bound::Clock::now() + timeout, running.test, running.program});
}

/// What is left of a wait of `timeout` that begins now: zero once the test's bound has passed.
inline std::chrono::milliseconds timeLeft(std::chrono::milliseconds timeout = generousTimeout) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadlineIn(timeout) -
                                                                          bound::Clock::now()));
}

/// Waits until `done()` holds, looking every 20 ms; false when `timeout`, or the test's own
/// bound, passed first. For changes made by another process, which nothing here can be notified
/// of.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds timeout = generousTimeout) {
    const auto deadline = deadlineIn(timeout);
    while (!done()) {
        if (bound::Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace norvu::testing
