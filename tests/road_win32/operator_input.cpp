#include "tests/road_win32/operator_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "tests/support/wait_until.h"

namespace norvu::road {

namespace {

using norvu::testing::waitUntil;

POINT centreOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool idle(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10'000, &result) != 0;
}

// The absolute coordinates of SendInput run from 0 to 65535 across the primary screen.
LONG normalised(LONG pixel, int extent) {
    return MulDiv(pixel, 65535, extent - 1);
}

}  // namespace

void OperatorInput::moveTo(POINT point) {
    // Wine moves the X pointer (which GetCursorPos reports once the cursor has rested for 100 ms)
    // only for a move that changes the position it keeps itself. That one can already be the
    // target while the X pointer is not: a window that went away from under the pointer tells the
    // window below where the pointer was, late. So the move goes through a point beside the
    // target, and its last step always changes the position.
    INPUT inputs[2]{};
    const POINT beside{point.x > 0 ? point.x - 1 : point.x + 1, point.y};
    for (const auto& [input, at] : {std::pair{&inputs[0], beside}, std::pair{&inputs[1], point}}) {
        input->type = INPUT_MOUSE;
        input->mi.dx = normalised(at.x, GetSystemMetrics(SM_CXSCREEN));
        input->mi.dy = normalised(at.y, GetSystemMetrics(SM_CYSCREEN));
        input->mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    ASSERT_EQ(SendInput(2, inputs, sizeof inputs[0]), 2u) << "SendInput refused the move";
    POINT cursor{};
    const bool arrived = waitUntil([point, &cursor] {
        return GetCursorPos(&cursor) && std::abs(cursor.x - point.x) <= 1 &&
               std::abs(cursor.y - point.y) <= 1;
    });
    ASSERT_TRUE(arrived) << "the cursor did not arrive at " << point.x << "," << point.y
                         << " but stays at " << cursor.x << "," << cursor.y;
}

void OperatorInput::click(POINT point) {
    // The press and the release each carry the point, as a move: Wine places them by the cursor
    // position it keeps, which a window that went away from under the pointer can still set
    // back, late, to where the pointer was.
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = normalised(point.x, GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = normalised(point.y, GetSystemMetrics(SM_CYSCREEN));
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, inputs, sizeof inputs[0]), 2u) << "SendInput refused the click";
}

void OperatorInput::waitReady(POINT point, HWND topLevel) {
    const bool ready = waitUntil([point, topLevel] {
        POINT cursor{};
        return GetCursorPos(&cursor) && std::abs(cursor.x - point.x) <= 1 &&
               std::abs(cursor.y - point.y) <= 1 &&
               GetAncestor(WindowFromPoint(point), GA_ROOT) == topLevel && idle(topLevel);
    });
    wchar_t under[64]{};
    GetClassNameW(GetAncestor(WindowFromPoint(point), GA_ROOT), under, 64);
    POINT cursor{};
    GetCursorPos(&cursor);
    ASSERT_TRUE(ready) << "the pointer (at " << cursor.x << "," << cursor.y << ", wanted at "
                       << point.x << "," << point.y << ") is not over an idle window of the panel"
                       << " but over a window of class \""
                       << std::string(under, under + wcslen(under)) << "\"";
}

void OperatorInput::parkPointer() {
    moveTo({0, 0});
}

void OperatorInput::hover(HWND control) {
    const HWND topLevel = GetAncestor(control, GA_ROOT);
    const POINT centre = centreOf(control);
    // Not covered (a console window of a script may lie over it for a while) before moving in.
    ASSERT_TRUE(waitUntil([centre, topLevel] {
        return GetAncestor(WindowFromPoint(centre), GA_ROOT) == topLevel && idle(topLevel);
    })) << "the control's centre stays covered by another window";
    ASSERT_NO_FATAL_FAILURE(moveTo({centre.x - 2, centre.y}));
    ASSERT_NO_FATAL_FAILURE(moveTo(centre));
    ASSERT_NO_FATAL_FAILURE(waitReady(centre, topLevel));
}

void OperatorInput::press(HWND control) {
    ASSERT_NO_FATAL_FAILURE(hover(control));
    ASSERT_NO_FATAL_FAILURE(click(centreOf(control)));
}

void OperatorInput::pressCloseBox(HWND window) {
    // The close box is wherever the window's own hit test says it is.
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT box{frame.right, frame.bottom, frame.left, frame.top};
    for (LONG y = frame.top; y < frame.top + 40 && y < frame.bottom; ++y) {
        for (LONG x = frame.right - 1; x > frame.right - 80 && x > frame.left; --x) {
            DWORD_PTR hit = 0;
            if (SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG,
                                    10'000, &hit) != 0 &&
                hit == HTCLOSE) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
            }
        }
    }
    ASSERT_LE(box.left, box.right) << "the window's hit test finds no close box";
    const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    ASSERT_NO_FATAL_FAILURE(moveTo(centre));
    ASSERT_NO_FATAL_FAILURE(waitReady(centre, window));
    ASSERT_NO_FATAL_FAILURE(click(centre));
}

}  // namespace norvu::road
