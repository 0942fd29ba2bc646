#pragma once

#include <optional>
#include <variant>

#include "panel/launcher.h"
#include "platform/run_record.h"

namespace norvu {

// A launcher's claim on the installation's run, taken ahead of its next launch or at it: reserve()
// holds one until the launch takes it or it is released, so that no other actor starts a run in
// between.
class ClaimHolder {
public:
    // Gives up the held claim when it goes: a launch's claim goes with it, whatever it ends in.
    struct Release {
        ClaimHolder& holder;
        ~Release() { holder.release(); }
    };

    /// Claims `record` unless a claim is held already; false, holding nothing of use, while
    /// another run goes on.
    bool reserve(const RunRecord& record);
    /// Gives up a held claim.
    void release();
    /// The held claim where it was granted, else a new claim of `record`, for a launch to store
    /// its run in; where another run goes on, or the record cannot be used, what that launch comes
    /// to instead. Nothing is held after.
    [[nodiscard]] std::variant<RunRecord::Claim, LaunchResult> take(const RunRecord& record);
    /// True while a granted claim is held: no other actor's run can go on.
    [[nodiscard]] bool granted() const;

private:
    std::optional<RunRecord::Claim> held_;
};

}  // namespace norvu
