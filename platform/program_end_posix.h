#pragma once

#include "program_end.h"

namespace norvu {

// Ends the process with _Exit once the standard streams are flushed: no destructor, handler or
// window event runs any more.
class PosixProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void endNow() override;
};

}  // namespace norvu
