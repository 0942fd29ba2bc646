/*
 * Holds one claim from reserve() until take() hands it over or release() drops it.
 */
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

RunRecord::Claim ClaimHolder::take(const RunRecord& record) {
    if (granted()) {
        RunRecord::Claim claim = std::move(*held_);
        // Moving the claim out leaves the optional engaged, so it has to be emptied here.
        held_.reset();
        return claim;
    }
    held_.reset();
    return record.claim();
}

bool ClaimHolder::granted() const {
    return held_ && held_->outcome() == ClaimOutcome::Claimed;
}

}  // namespace norvu
