#include "platform/claim_holder.h"

#include <utility>

namespace norvu {

bool ClaimHolder::reserve(const RunRecord& record) {
    if (!held_) {
        held_.emplace(record.claim());
    }
    return held_->outcome() != ClaimOutcome::RunGoing;
}

void ClaimHolder::release() {
    held_.reset();
}

std::variant<RunRecord::Claim, LaunchResult> ClaimHolder::take(const RunRecord& record) {
    RunRecord::Claim claim = granted() ? std::move(*held_) : record.claim();
    held_.reset();
    switch (claim.outcome()) {
        case ClaimOutcome::Claimed:
            return claim;
        case ClaimOutcome::RunGoing:
            return LaunchResult{LaunchResult::State::RunGoing, {}};
        case ClaimOutcome::Unusable:
            break;
    }
    return LaunchResult::failed(claim.reason());
}

bool ClaimHolder::granted() const {
    return held_ && held_->outcome() == ClaimOutcome::Claimed;
}

}  // namespace norvu
