#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "panel/launcher.h"

namespace norvu::testing {

/// A real launcher, counting the asks for the status of an ended run: a window asks once for each
/// run-end event it raises. `onTake`, when set, is told each ask's number.
class CountingLauncher : public Launcher {
public:
    explicit CountingLauncher(Launcher& launcher) : launcher_(launcher) {}

    LaunchResult launch(std::string_view name, std::string_view script) override {
        return launcher_.launch(name, script);
    }
    [[nodiscard]] bool runInProgress() override { return launcher_.runInProgress(); }
    [[nodiscard]] std::optional<RunEnd> takeRunEnd() override {
        const int take = ++takes;
        if (onTake) {
            onTake(take);
        }
        return launcher_.takeRunEnd();
    }
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override {
        return launcher_.runEndWaitable();
    }

    std::atomic<int> takes = 0;
    std::function<void(int take)> onTake;

private:
    Launcher& launcher_;
};

}  // namespace norvu::testing
