/*
 * Names the three actions a script can be built for.
 */
#pragma once

namespace norvu {

enum class ScriptKind { Install, ResetOrStart, Uninstall };

}  // namespace norvu
