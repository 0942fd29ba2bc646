#pragma once

#include "panel/service_status.h"

namespace norvu {

// The local service manager, through QueryServiceStatusEx.
class Win32ServiceStatus : public ServiceStatus {
public:
    [[nodiscard]] ServiceWord query(std::string_view name) override;
};

}  // namespace norvu
