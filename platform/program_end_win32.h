#pragma once

#include "program_end.h"

namespace norvu {

// Ends the process with ExitProcess: no window message is dispatched any more.
class Win32ProgramEnd : public ProgramEnd {
public:
    void endNow() override;
};

}  // namespace norvu
