#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvu {

// The states a Windows service manager reports, and two of our own: no such service, and a
// manager that could not be asked.
enum class ServiceState {
    Absent,
    Stopped,
    StartPending,
    StopPending,
    Running,
    ContinuePending,
    PausePending,
    Paused,
    Unknown,
};

// What the service manager says of one service.
struct ServiceWord {
    ServiceState state = ServiceState::Unknown;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceExitCode = 0;
    // The system's text for win32ExitCode, such as "The process terminated unexpectedly."; empty
    // when it has none.
    std::string win32Message{};
    // Why the manager could not be asked, for Unknown.
    std::string reason{};
};

// The service manager's word on a service, asked afresh on every query.
class ServiceStatus {
public:
    virtual ~ServiceStatus() = default;

    /// The service's state now; a pending state is waited out for a few seconds at most, so that a
    /// service that stops a moment after it started shows as stopped.
    [[nodiscard]] virtual ServiceWord query(std::string_view name) = 0;
};

/// The state as one lower-case word or phrase, for norvuctl's status ("running", "start pending").
[[nodiscard]] constexpr std::string_view serviceStateName(ServiceState state) {
    switch (state) {
        case ServiceState::Absent:
            return "absent";
        case ServiceState::Stopped:
            return "stopped";
        case ServiceState::StartPending:
            return "start pending";
        case ServiceState::StopPending:
            return "stop pending";
        case ServiceState::Running:
            return "running";
        case ServiceState::ContinuePending:
            return "continue pending";
        case ServiceState::PausePending:
            return "pause pending";
        case ServiceState::Paused:
            return "paused";
        case ServiceState::Unknown:
            break;
    }
    return "unknown";
}

/// The state for the service manager's number of it (SERVICE_STOPPED is 1, SERVICE_PAUSED 7).
[[nodiscard]] constexpr ServiceState serviceStateFromCode(std::uint32_t code) {
    switch (code) {
        case 1:
            return ServiceState::Stopped;
        case 2:
            return ServiceState::StartPending;
        case 3:
            return ServiceState::StopPending;
        case 4:
            return ServiceState::Running;
        case 5:
            return ServiceState::ContinuePending;
        case 6:
            return ServiceState::PausePending;
        case 7:
            return ServiceState::Paused;
        default:
            break;
    }
    return ServiceState::Unknown;
}

/// True for the states that the manager holds only while a service changes state.
[[nodiscard]] constexpr bool servicePending(ServiceState state) {
    return state == ServiceState::StartPending || state == ServiceState::StopPending ||
           state == ServiceState::ContinuePending || state == ServiceState::PausePending;
}

}  // namespace norvu
