#pragma once

#include <windows.h>

#include <string>

namespace norvu {

class MainWindow;

// One panel window per working folder. The first panel started in a folder holds, for as long as
// it runs, a mutex of the session named after the folder's identity (its volume's serial number
// and its file ID, the same for every spelling of the folder) and marks its window with that name.
// A later start in the folder finds the marked window, asks it to come forward and ends.
class SingleWindow {
public:
    /// Claims the current working folder, or hands over to the panel that holds it already.
    SingleWindow();
    ~SingleWindow();
    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;

    /// True when another panel holds this folder and has been asked to come forward: this start
    /// ends here.
    [[nodiscard]] bool handedOver() const { return handedOver_; }
    /// Makes `window` the folder's window, which a later start finds and brings forward.
    /// `window` must outlive this object's use of it.
    void serve(MainWindow& window);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void bringForwardTheFirst() const;

    std::wstring key_;  // the folder's identity; empty when it could not be read
    HANDLE mutex_ = nullptr;
    bool handedOver_ = false;
    UINT comeForwardMessage_ = 0;
    MainWindow* window_ = nullptr;
    HWND handle_ = nullptr;
    WNDPROC windowDefault_ = nullptr;  // the window's own procedure, which ours hands on to
};

}  // namespace norvu
