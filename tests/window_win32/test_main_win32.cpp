// The window tests' main: per-monitor DPI awareness first, as the panel's manifest declares it, so
// that the window here measures the screen as the panel does.
#include <gtest/gtest.h>
#include <windows.h>

int main(int argc, char** argv) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
