#pragma once

namespace norvu {

// Where a launched script runs: in a console window of its own, as from the windows, or in the
// console of the program that launched it (norvuctl), whose standard output and error are then the
// script's.
enum class ScriptConsole { OwnWindow, Caller };

}  // namespace norvu
