#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "panel/service_status.h"

namespace norvu::testing {

// The service manager held in its answer, as a pending state holds it: a query answers "running"
// only once let go, or after half a minute, so that a window that asks on its own thread fails its
// test instead of hanging it. Safe to ask from any thread.
class HeldService : public ServiceStatus {
public:
    [[nodiscard]] ServiceWord query(std::string_view /*name*/) override {
        std::unique_lock<std::mutex> lock(mutex_);
        holding_ = true;
        static_cast<void>(
            letGo_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; }));
        holding_ = false;
        ++answered_;
        return {ServiceState::Running};
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        letGo_.notify_all();
    }
    /// A query is waiting to be let go.
    [[nodiscard]] bool holding() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return holding_;
    }
    [[nodiscard]] int answered() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable letGo_;
    bool holding_ = false;
    bool released_ = false;
    int answered_ = 0;
};

}  // namespace norvu::testing
