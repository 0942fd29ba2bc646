/*
 * Builds an activation context from the carrier module's manifest resource, keeps it active for
 * the object's lifetime, then deactivates and releases it.
 */
#include "window/win32/common_controls_scope.h"

namespace norvu {

CommonControlsScope::CommonControlsScope(HMODULE carrier) {
    ACTCTXW description{};
    description.cbSize = sizeof description;
    description.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    description.hModule = carrier;
    description.lpResourceName = ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID;
    context_ = CreateActCtxW(&description);
    // Failure to create is INVALID_HANDLE_VALUE, not null; the cookie counts only when activation
    // succeeded, which `active_` records for the destructor.
    active_ = context_ != INVALID_HANDLE_VALUE && ActivateActCtx(context_, &cookie_) != FALSE;
}

CommonControlsScope::~CommonControlsScope() {
    if (active_) {
        DeactivateActCtx(0, cookie_);
    }
    if (context_ != INVALID_HANDLE_VALUE) {
        ReleaseActCtx(context_);
    }
}

}  // namespace norvu
