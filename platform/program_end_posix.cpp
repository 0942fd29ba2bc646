#include "program_end_posix.h"

#include <cstdio>
#include <cstdlib>

namespace norvu {

void PosixProgramEnd::endNow() {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace norvu
