/*
 * Asks the local service control manager for a service's state and exit codes. A query opens the
 * manager, then the service, through handles that close themselves on every return, and reads the
 * status again until it settles or the limit passes. A service that does not exist or is marked
 * for deletion is a real answer, Absent, while other failures yield a word whose reason holds the
 * system's message and the error number.
 */
#include "platform/service_status_win32.h"

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/system_message_win32.h"
#include "platform/unicode_win32.h"

namespace norvu {

namespace {

// A pending state is asked again until it settles, for no longer than this.
constexpr auto settleLimit = std::chrono::seconds(5);
constexpr DWORD askAgainAfterMs = 100;

// Sole owner of a service manager handle: copies and moves are deleted because a second owner
// would close it twice. Null stands for a failed open and is not closed.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ServiceHandle(ServiceHandle&&) = delete;
    ServiceHandle& operator=(ServiceHandle&&) = delete;
    ~ServiceHandle() {
        if (handle_ != nullptr) {
            CloseServiceHandle(handle_);
        }
    }
    [[nodiscard]] SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

ServiceWord unknown(std::string_view what, DWORD error) {
    ServiceWord word;
    word.reason =
        std::string(what) + ": " + systemMessage(error) + " (" + std::to_string(error) + ")";
    return word;
}

}  // namespace

ServiceWord Win32ServiceStatus::query(std::string_view name) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr) {
        return unknown("the service manager could not be opened", GetLastError());
    }
    const ServiceHandle service(
        OpenServiceW(manager.get(), toWide(name).c_str(), SERVICE_QUERY_STATUS));
    if (service.get() == nullptr) {
        // Kept before anything else runs, since later calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            return {ServiceState::Absent};
        }
        return unknown("the service could not be opened", error);
    }
    const auto limit = std::chrono::steady_clock::now() + settleLimit;
    for (;;) {
        SERVICE_STATUS_PROCESS status{};
        DWORD size = 0;
        if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                  reinterpret_cast<BYTE*>(&status), sizeof status, &size)) {
            const DWORD error = GetLastError();
            // Deleted while we looked: it is gone.
            if (error == ERROR_SERVICE_MARKED_FOR_DELETE) {
                return {ServiceState::Absent};
            }
            return unknown("the service's status could not be read", error);
        }
        ServiceWord word;
        word.state = serviceStateFromCode(status.dwCurrentState);
        // Once the limit has passed, a state that is still pending is returned as it is, with its
        // codes.
        if (servicePending(word.state) && std::chrono::steady_clock::now() < limit) {
            Sleep(askAgainAfterMs);
            continue;
        }
        word.win32ExitCode = status.dwWin32ExitCode;
        // Meaningful only when the Win32 code is ERROR_SERVICE_SPECIFIC_ERROR.
        word.serviceExitCode = status.dwServiceSpecificExitCode;
        if (word.win32ExitCode != NO_ERROR) {
            word.win32Message = systemMessage(word.win32ExitCode);
        }
        return word;
    }
}

}  // namespace norvu
