#pragma once

#include <ostream>

#include "panel/outcome.h"

namespace norvu {

// How a run ended, as a failed expectation shows it.
inline void PrintTo(const RunEnd& end, std::ostream* out) {
    constexpr const char* kinds[] = {"own exit", "killed", "console closed", "not known"};
    *out << kinds[static_cast<int>(end.kind)] << ", code ";
    if (end.exitCode) {
        *out << *end.exitCode;
    } else {
        *out << "none";
    }
    if (end.kind == RunEnd::Kind::Killed) {
        *out << ", " << end.program << " by signal " << end.signal << " (" << end.signalName << ")";
    }
}

}  // namespace norvu
