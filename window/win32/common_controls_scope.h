#pragma once

#include <windows.h>

namespace norvu {

// Common Controls 6 for what is created while it lives, where the module carries the manifest
// that asks for it (resource ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID): the message
// boxes get the system's themed buttons from it. The process's own manifest leaves Common
// Controls 6 out, so that the window's owner-drawn buttons stay USER32's, which cost less.
// Without that resource (the tests' programs) it does nothing.
class CommonControlsScope {
public:
    explicit CommonControlsScope(HMODULE carrier);
    CommonControlsScope(const CommonControlsScope&) = delete;
    CommonControlsScope& operator=(const CommonControlsScope&) = delete;
    ~CommonControlsScope();

private:
    HANDLE context_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

}  // namespace norvu
