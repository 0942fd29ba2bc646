#pragma once

namespace norvu::testing {

// The three attributes a Windows file keeps that the panel cares about.
struct Attributes {
    bool hidden = false;
    bool system = false;
    bool readOnly = false;

    bool operator==(const Attributes&) const = default;
};

}  // namespace norvu::testing
