#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/platform_services.h"

namespace norvu {

namespace {

// Ends the process with _Exit once the standard streams are flushed: no destructor, handler or
// window event runs any more.
class LinuxProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void endNow() override {
        std::fflush(nullptr);
        std::_Exit(0);
    }
};

}  // namespace

std::unique_ptr<ProgramEnd> makeProgramEnd() {
    return std::make_unique<LinuxProgramEnd>();
}

}  // namespace norvu
