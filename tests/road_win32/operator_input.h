#pragma once

#include <windows.h>

namespace norvu::road {

// What an operator does with the mouse, as real input: SendInput moves the system's cursor and
// presses its button, and the window under the cursor gets the messages the system makes of it.
// Unlike BM_CLICK, a press on a disabled or covered control does not reach it. Every step waits
// until the cursor has arrived and the target window is idle before it goes on.
class OperatorInput {
public:
    /// Moves the pointer to the screen's top-left corner, away from any window of ours.
    static void parkPointer();
    /// Moves the pointer onto `control` (two steps inside it, so that it sees a move), once the
    /// point is not covered by another top-level window and `control`'s window is idle.
    static void hover(HWND control);
    /// Moves onto `control` as `hover` does, then presses and releases the left button there.
    static void press(HWND control);
    /// Presses the close box in the title bar of the top-level `window`.
    static void pressCloseBox(HWND window);

private:
    static void moveTo(POINT point);
    // Presses and releases the left button at `point`.
    static void click(POINT point);
    // Waits until the pointer is at `point`, the top-level window under it is `topLevel` and
    // `topLevel` answers a message; fails the test otherwise.
    static void waitReady(POINT point, HWND topLevel);
};

}  // namespace norvu::road
