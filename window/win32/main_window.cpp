#include "window/win32/main_window.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "panel/panel_controller.h"
#include "panel/texts.h"
#include "platform/unicode_win32.h"
#include "window/core/resource.h"
#include "window/core/title_step.h"
#include "window/win32/common_controls_scope.h"
#include "window/win32/form_controls.h"

namespace norvu {

namespace {

constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// Posted by the wait on a run when that run has ended.
constexpr UINT runEndedMessage = WM_APP + 1;
// Posted by the check after a run when it has its answer.
constexpr UINT checkAnsweredMessage = WM_APP + 2;
// Looks at the run when the thread pool would not wait for it.
constexpr UINT_PTR runEndPollTimer = 1;
constexpr UINT runEndPollMilliseconds = 250;

// The window's DPI: its monitor's under per-monitor awareness, where the system can say so
// (Windows 10 1607 and later, and Wine); the screen's logical DPI otherwise.
int dotsPerInchOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    HDC screen = GetDC(window);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(window, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The module that made `window`, which carries the executable's resources.
HMODULE moduleOf(HWND window) {
    return reinterpret_cast<HMODULE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

const std::wstring& className() {
    static const std::wstring name = toWide(Form::windowClass);
    return name;
}

void registerClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, className().c_str(), &existing) != 0) {
        return;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    // The icon from the resources; programs without them (the tests) get the system's.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_NORVU));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_NORVU), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = className().c_str();
    RegisterClassExW(&windowClass);
}

constexpr UINT_PTR releaseTimer = 1;

bool isMessageBox(HWND window) {
    wchar_t name[16]{};
    return GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770";
}

bool isButton(HWND window) {
    wchar_t name[16]{};
    return GetClassNameW(window, name, 16) > 0 &&
           CompareStringOrdinal(name, -1, L"Button", -1, TRUE) == CSTR_EQUAL;
}

BOOL CALLBACK enableButton(HWND child, LPARAM enable) {
    if (isButton(child)) {
        EnableWindow(child, enable != 0 ? TRUE : FALSE);
    }
    return TRUE;
}

BOOL CALLBACK findDefaultButton(HWND child, LPARAM found) {
    if (isButton(child) && (GetWindowLongW(child, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

// The box takes input again, and its default button gets the focus it had from the start.
void CALLBACK releaseButtons(HWND box, UINT /*message*/, UINT_PTR timer, DWORD /*time*/) {
    KillTimer(box, timer);
    EnumChildWindows(box, &enableButton, TRUE);
    HWND standard = nullptr;
    EnumChildWindows(box, &findDefaultButton, reinterpret_cast<LPARAM>(&standard));
    if (standard != nullptr) {
        SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(standard), TRUE);
    }
}

// For the one message box opened while it lives, on this thread: the box takes no input for its
// first moments. Its buttons are disabled as it is first activated, before it handles any input,
// and a timer of the box's own enables them. A box opened meanwhile by the run's end, inside the
// first one's loop, has a guard of its own.
class QuickClickGuard {
public:
    QuickClickGuard()
        : outer_(std::exchange(current, this)),
          hook_(SetWindowsHookExW(WH_CBT, &QuickClickGuard::watch, nullptr, GetCurrentThreadId())) {
    }
    QuickClickGuard(const QuickClickGuard&) = delete;
    QuickClickGuard& operator=(const QuickClickGuard&) = delete;
    ~QuickClickGuard() {
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
        }
        current = outer_;
    }

private:
    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the activated window, as the hook gives it
        HWND box = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_ACTIVATE && current != nullptr && current->box_ == nullptr &&
            isMessageBox(box)) {
            current->box_ = box;
            EnumChildWindows(box, &enableButton, FALSE);
            SetTimer(box, releaseTimer, Form::boxButtonsIdleMilliseconds, &releaseButtons);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static thread_local QuickClickGuard* current;
    QuickClickGuard* outer_;
    HHOOK hook_;
    HWND box_ = nullptr;  // the box held back, once it has come
};

thread_local QuickClickGuard* QuickClickGuard::current = nullptr;

}  // namespace

struct MainWindow::RunCheck {
    PanelController::ServiceQuestion question;
    HWND window = nullptr;  // told when the answer is there
    HANDLE thread = nullptr;
    std::optional<ServiceWord> word{};  // the answer, once the thread has ended
};

MainWindow::MainWindow(HINSTANCE instance, WaitRegistration registerWait)
    : registerWait_(registerWait) {
    registerClass(instance, &MainWindow::windowProc);
    const std::wstring title = toWide(texts::titlePrefix);
    window_ = CreateWindowExW(0, className().c_str(), title.c_str(), windowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              instance, this);
    FormControls::create(window_, instance);
    // Exit's own procedure, in front of the button's, sees every pointer move over it.
    HWND exit = button(Button::Exit);
    SetWindowLongPtrW(exit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    exitButtonDefault_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        exit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::exitButtonProc)));
    layOut(dotsPerInchOf(window_));
}

MainWindow::~MainWindow() {
    stopWatchingRunEnd();
    // Its answer, posted meanwhile, goes with the window.
    static_cast<void>(endCheck());
    controller_ = nullptr;
    if (window_ != nullptr && IsWindow(window_) != 0) {
        // Detached first, so that the destruction raises nothing and quits no message loop.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void MainWindow::attach(PanelController& controller) {
    controller_ = &controller;
}

void MainWindow::load(const FileProbe& probe, TextReader& reader) {
    const std::wstring title = toWide(TitleStep::title(probe, reader));
    SetWindowTextW(window_, title.c_str());
    controller_->onLoad();
}

void MainWindow::show() {
    RECT frame{};
    GetWindowRect(window_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    for (const ControlSpec* entry : Form::tabOrder()) {
        HWND candidate = control(*entry);
        if (entry->kind == ControlKind::Button && IsWindowEnabled(candidate) != 0 &&
            IsWindowVisible(candidate) != 0) {
            SetFocus(candidate);
            break;
        }
    }
}

void MainWindow::comeForward() {
    if (IsIconic(window_) != 0) {
        ShowWindow(window_, SW_RESTORE);
    }
    SetForegroundWindow(window_);
}

bool MainWindow::handleDialogKeys(MSG& message) {
    return window_ != nullptr && IsDialogMessageW(window_, &message) != 0;
}

void MainWindow::setCaption(Button which, std::string_view caption) {
    HWND target = button(which);
    const std::wstring text = toWide(caption);
    SetWindowTextW(target, text.c_str());
    RedrawWindow(target, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void MainWindow::setEnabled(Button which, bool enabled) {
    HWND target = button(which);
    if (!enabled) {
        moveFocusOff(target);
    }
    EnableWindow(target, enabled ? TRUE : FALSE);
}

void MainWindow::setVisible(Button which, bool visible) {
    HWND target = button(which);
    if (!visible) {
        moveFocusOff(target);
    }
    ShowWindow(target, visible ? SW_SHOWNA : SW_HIDE);
}

bool MainWindow::isEnabled(Button which) const {
    return IsWindowEnabled(button(which)) != 0;
}

void MainWindow::setStatusText(std::string_view text) {
    HWND label = control(Form::statusLabel());
    const std::wstring wide = toWide(text);
    SetWindowTextW(label, wide.c_str());
    // The label draws no background of its own: the window repaints what lay behind the old text.
    RECT area{};
    GetWindowRect(label, &area);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
    RedrawWindow(window_, &area, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

bool MainWindow::confirm(Question /*question*/, std::string_view prompt, std::string_view title) {
    const std::wstring text = toWide(prompt);
    const std::wstring caption = toWide(title);
    const CommonControlsScope themed(moduleOf(window_));
    const QuickClickGuard guard;
    return MessageBoxW(window_, text.c_str(), caption.c_str(), MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void MainWindow::inform(std::string_view prompt, std::string_view title) {
    const std::wstring text = toWide(prompt);
    const std::wstring caption = toWide(title);
    const CommonControlsScope themed(moduleOf(window_));
    const QuickClickGuard guard;
    MessageBoxW(window_, text.c_str(), caption.c_str(), MB_OK);
}

void MainWindow::watchRunEnd(std::intptr_t waitable) {
    stopWatchingRunEnd();
    // The launcher hands its process handle over as an integer, so that the controller, which
    // passes it on, knows no Win32 type.
    HANDLE process = reinterpret_cast<HANDLE>(waitable);
    if (registerWait_(&runEndWait_, process, &MainWindow::runEnded, this, INFINITE,
                      WT_EXECUTEONLYONCE) != FALSE) {
        return;
    }
    runEndWait_ = nullptr;
    // Else the refresh would stay suspended until the panel ends: a timer looks instead, and with
    // no timer either the run counts as ended at once, as a refresh too early beats none.
    if (SetTimer(window_, runEndPollTimer, runEndPollMilliseconds, nullptr) != 0) {
        polledRun_ = process;
    } else {
        PostMessageW(window_, runEndedMessage, 0, 0);
    }
}

void CALLBACK MainWindow::runEnded(void* self, BOOLEAN /*timedOut*/) {
    PostMessageW(static_cast<MainWindow*>(self)->window_, runEndedMessage, 0, 0);
}

void MainWindow::runHasEnded() {
    // One check at a time: the controller refuses a new run until the last one's check is done.
    if (controller_ == nullptr || check_ != nullptr) {
        return;
    }
    const std::optional<PanelController::ServiceQuestion> question =
        controller_->questionAfterRun();
    if (!question) {
        controller_->onRunEnded(std::nullopt);
        return;
    }
    auto check = std::make_unique<RunCheck>(*question, window_);
    check->thread = CreateThread(nullptr, 0, &MainWindow::askCheck, check.get(), 0, nullptr);
    if (check->thread == nullptr) {
        // No thread to be had: the check is made here, as it has to be made.
        controller_->onRunEnded();
        return;
    }
    check_ = std::move(check);
}

DWORD WINAPI MainWindow::askCheck(void* context) {
    auto* check = static_cast<RunCheck*>(context);
    try {
        check->word = check->question.ask();
    } catch (const std::exception&) {
        // Reported as a check that could not be made.
    }
    PostMessageW(check->window, checkAnsweredMessage, 0, 0);
    return 0;
}

std::unique_ptr<MainWindow::RunCheck> MainWindow::endCheck() {
    std::unique_ptr<RunCheck> check = std::move(check_);
    if (check != nullptr) {
        WaitForSingleObject(check->thread, INFINITE);
        CloseHandle(check->thread);
        check->thread = nullptr;
    }
    return check;
}

void MainWindow::checkAnswered() {
    // The thread has posted its last word and only ends now.
    const std::unique_ptr<RunCheck> check = endCheck();
    if (check != nullptr && controller_ != nullptr) {
        controller_->onRunEnded(std::move(check->word));
    }
}

void MainWindow::stopWatchingRunEnd() {
    if (runEndWait_ != nullptr) {
        // Waits for a callback under way, so that none runs after this.
        UnregisterWaitEx(runEndWait_, INVALID_HANDLE_VALUE);
        runEndWait_ = nullptr;
    }
    if (polledRun_ != nullptr) {
        KillTimer(window_, runEndPollTimer);
        polledRun_ = nullptr;
    }
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<MainWindow*>(creation->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->onMessage(message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::exitButtonProc(HWND button, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(button, GWLP_USERDATA));
    if (message == WM_MOUSEMOVE && window->controller_ != nullptr) {
        window->controller_->onPointerMoveOverExit();
    }
    return CallWindowProcW(window->exitButtonDefault_, button, message, wParam, lParam);
}

LRESULT MainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const std::optional<LRESULT> painted = painter_.answer(window_, message, wParam, lParam)) {
        return *painted;
    }
    switch (message) {
        case runEndedMessage:
            runHasEnded();
            return 0;
        case checkAnsweredMessage:
            checkAnswered();
            return 0;
        case WM_TIMER:
            if (wParam == runEndPollTimer && polledRun_ != nullptr &&
                WaitForSingleObject(polledRun_, 0) == WAIT_OBJECT_0) {
                stopWatchingRunEnd();
                runHasEnded();
            }
            return 0;
        case WM_COMMAND:
            onCommand(LOWORD(wParam));
            return 0;
        case WM_ACTIVATE:
            // As a dialog does: the focus leaves with the activation and comes back with it.
            if (LOWORD(wParam) == WA_INACTIVE) {
                savedFocus_ = GetFocus();
            } else if (savedFocus_ != nullptr && IsChild(window_, savedFocus_) != 0) {
                SetFocus(savedFocus_);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                         suggested.right - suggested.left, suggested.bottom - suggested.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            layOut(HIWORD(wParam));
            return 0;
        }
        case WM_CLOSE:
            // The close box, the system menu's Close and Alt+F4.
            if (controller_ != nullptr) {
                controller_->onUnload();
            }
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::onCommand(int id) {
    if (controller_ == nullptr) {
        return;
    }
    // Enter arrives as IDOK: it clicks the focused button, and only that one; Escape (IDCANCEL)
    // clicks none.
    if (id == IDOK) {
        HWND focused = GetFocus();
        if (focused != nullptr && GetParent(focused) == window_) {
            const ControlSpec* entry = Form::controlWithId(GetDlgCtrlID(focused));
            if (entry != nullptr && entry->kind == ControlKind::Button) {
                SendMessageW(focused, BM_CLICK, 0, 0);
            }
        }
        return;
    }
    for (const Button which : allButtons) {
        if (Form::control(which).id == id) {
            controller_->onClick(which);
            return;
        }
    }
}

void MainWindow::layOut(int dotsPerInch) {
    painter_.layOut(window_, dotsPerInch);

    // The frame around the client area, whatever its metrics at this DPI.
    RECT client{};
    RECT frame{};
    GetClientRect(window_, &client);
    GetWindowRect(window_, &frame);
    const int width =
        (frame.right - frame.left) - client.right + Form::pixels(Form::clientWidth, dotsPerInch);
    const int height =
        (frame.bottom - frame.top) - client.bottom + Form::pixels(Form::clientHeight, dotsPerInch);
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::moveFocusOff(HWND target) {
    if (GetFocus() != target) {
        return;
    }
    HWND next = GetNextDlgTabItem(window_, target, FALSE);
    SetFocus(next != nullptr && next != target ? next : window_);
}

HWND MainWindow::control(const ControlSpec& entry) const {
    return GetDlgItem(window_, entry.id);
}

HWND MainWindow::button(Button which) const {
    return control(Form::control(which));
}

}  // namespace norvu
