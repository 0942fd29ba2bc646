#pragma once

#include <string>
#include <vector>

namespace norvu::testing {

/// What is wrong with each of `documents` as what norvuctl writes on standard output with --json:
/// not one UTF-8 JSON object ending in its only line end (CR LF from the Windows program), its
/// first keys not schemaVersion and kind, or not valid by cli/norvuctl.schema.json. Empty when
/// nothing is. Checked by /usr/bin/python3 with python3-jsonschema; Wine has no Python, so the
/// Windows build of the tests checks nothing, and the Linux build checks the same documents.
[[nodiscard]] std::string schemaViolations(const std::vector<std::string>& documents);

}  // namespace norvu::testing
