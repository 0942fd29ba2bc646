#include "window/win32/single_window.h"

#include <cwchar>

#include "window/win32/main_window.h"

namespace norvu {

namespace {

// The one instance of the process whose window is subclassed: a property looked up per message
// would cost a trip to the window server each time.
SingleWindow* serving = nullptr;

// The folder's identity as text: the volume's serial number and the folder's file ID. Two names
// of one folder (another case, a link, a mapped drive) open the same directory and give the same
// text. Empty when the folder cannot be opened.
std::wstring folderIdentity() {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory; reading attributes
    // needs no privilege beyond listing it.
    const HANDLE folder = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(folder, &information) != 0;
    CloseHandle(folder);
    if (!read) {
        return {};
    }
    wchar_t text[32]{};
    std::swprintf(text, std::size(text), L"%08lX.%08lX%08lX", information.dwVolumeSerialNumber,
                  information.nFileIndexHigh, information.nFileIndexLow);
    return text;
}

std::wstring markOf(const std::wstring& key) {
    return L"NorvuPanel.Folder." + key;
}

struct Search {
    const wchar_t* mark;
    HWND found;
};

// The top-level window that carries `mark`, or null.
HWND markedWindow(const std::wstring& mark) {
    Search search{mark.c_str(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(parameter);
            if (GetPropW(window, wanted.mark) != nullptr) {
                wanted.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

SingleWindow::SingleWindow()
    : key_(folderIdentity()),
      comeForwardMessage_(RegisterWindowMessageW(L"NorvuPanel.ComeForward")) {
    if (key_.empty()) {
        return;  // no identity, no guard: the panel opens as it always could
    }
    // In the session's namespace: a panel of another session is another operator's.
    const std::wstring name = L"Local\\" + markOf(key_);
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
        handedOver_ = true;
        bringForwardTheFirst();
    }
}

SingleWindow::~SingleWindow() {
    if (handle_ != nullptr && IsWindow(handle_) != 0) {
        RemovePropW(handle_, markOf(key_).c_str());
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(windowDefault_));
    }
    if (serving == this) {
        serving = nullptr;
    }
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
    }
}

void SingleWindow::bringForwardTheFirst() const {
    // Found by its mark, not by its title, which every panel shares. A first panel whose window is
    // not made yet shows it shortly, in front, without being asked.
    const HWND first = markedWindow(markOf(key_));
    if (first == nullptr || comeForwardMessage_ == 0) {
        return;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(first, &process);
    // The foreground is this start's to give, as the operator started it last.
    AllowSetForegroundWindow(process);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(first, comeForwardMessage_, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

void SingleWindow::serve(MainWindow& window) {
    if (mutex_ == nullptr || serving != nullptr) {
        return;
    }
    window_ = &window;
    handle_ = window.handle();
    serving = this;
    SetPropW(handle_, markOf(key_).c_str(), reinterpret_cast<HANDLE>(this));
    windowDefault_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SingleWindow::windowProc)));
}

LRESULT CALLBACK SingleWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SingleWindow& self = *serving;
    if (message == self.comeForwardMessage_) {
        self.window_->comeForward();
        return 0;
    }
    if (message == WM_DESTROY) {
        // The mark goes with the window: its name is a global atom.
        RemovePropW(window, markOf(self.key_).c_str());
    }
    return CallWindowProcW(self.windowDefault_, window, message, wParam, lParam);
}

}  // namespace norvu
