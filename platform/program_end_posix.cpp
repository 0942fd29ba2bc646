#include <cstdio>
#include <cstdlib>
#include <memory>

#include "machine.h"

namespace norvu {

namespace {

// Ends the process with _Exit once the standard streams are flushed: no destructor, handler or
// window event runs any more.
class PosixProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void endNow() override {
        std::fflush(nullptr);
        std::_Exit(0);
    }
};

}  // namespace

std::unique_ptr<ProgramEnd> makeProgramEnd() {
    return std::make_unique<PosixProgramEnd>();
}

}  // namespace norvu
