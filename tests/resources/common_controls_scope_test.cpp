// The message boxes' activation context, made from the resource the panel executable carries:
// while it is active, a BUTTON is Common Controls 6's; outside it, USER32's.
#include "window/win32/common_controls_scope.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/resources/resources_stub.h"

namespace {

using norvu::CommonControlsScope;

// The class a BUTTON created now would be of: USER32's, or the version the active activation
// context names.
ATOM buttonClass() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return static_cast<ATOM>(GetClassInfoExW(nullptr, L"Button", &info));
}

TEST(CommonControlsScope, GivesWhatItsLifetimeCreatesTheCommonControls6Button) {
    // Mapped as an image, which an activation context can be made from; an executable's entry
    // point does not run when it is loaded as a library.
    HMODULE stub = LoadLibraryW(norvu::testing::resourcesStubPath().c_str());
    ASSERT_NE(stub, nullptr) << "cannot load norvu_resources_stub.exe, error " << GetLastError();
    const ATOM user32Button = buttonClass();
    ASSERT_NE(user32Button, 0);
    {
        const CommonControlsScope themed(stub);
        EXPECT_NE(buttonClass(), user32Button);
        EXPECT_NE(buttonClass(), 0);
        EXPECT_NE(GetModuleHandleW(L"comctl32.dll"), nullptr);
    }
    EXPECT_EQ(buttonClass(), user32Button);
    FreeLibrary(stub);
}

TEST(CommonControlsScope, ChangesNothingForAModuleWithoutTheDialogsManifest) {
    const ATOM user32Button = buttonClass();
    const CommonControlsScope none(GetModuleHandleW(nullptr));  // this test carries no resources
    EXPECT_EQ(buttonClass(), user32Button);
}

}  // namespace
