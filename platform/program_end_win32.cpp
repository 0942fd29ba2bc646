#include <windows.h>

#include <memory>

#include "platform/platform_services.h"

namespace norvu {

namespace {

// Ends the process with ExitProcess: no window message is dispatched any more.
class Win32ProgramEnd : public ProgramEnd {
public:
    void endNow() override { ExitProcess(0); }
};

}  // namespace

std::unique_ptr<ProgramEnd> makeProgramEnd() {
    return std::make_unique<Win32ProgramEnd>();
}

}  // namespace norvu
