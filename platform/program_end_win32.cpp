#include "program_end_win32.h"

#include <windows.h>

namespace norvu {

void Win32ProgramEnd::endNow() {
    ExitProcess(0);
}

}  // namespace norvu
