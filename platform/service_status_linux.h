#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/service_status.h"
#include "platform/wine_programs_linux.h"

namespace norvu {

// Wine's service manager, which only a Windows program of the prefix can reach: `sc query NAME`
// run under Wine, its answer read. The prefix's wineserver is made persistent first, as the
// launcher does, so that this query does not start a server that would soon end and take a
// service of the next run with it.
class LinuxServiceStatus : public ServiceStatus {
public:
    /// Wine's programs are looked for in the absolute directories of `searchPath`, a PATH value;
    /// `winePrefix` empty is Wine's default prefix.
    LinuxServiceStatus(std::string winePrefix, std::string_view searchPath);

    [[nodiscard]] ServiceWord query(std::string_view name) override;

    /// What `sc query` printed, read: the state and the exit codes, or Unknown.
    [[nodiscard]] static ServiceWord parse(std::string_view answer);

private:
    // One `sc query`; Absent when sc knows no such service.
    [[nodiscard]] ServiceWord askOnce(const std::string& wine, std::string_view name) const;

    std::string winePrefix_;
    WinePrograms programs_;
};

}  // namespace norvu
