#include "cli/norvuctl.h"
#include "platform/interpreter_command.h"

int main(int argc, char** argv) {
    // A Unix exit status keeps the low 8 bits of a script's code: a code such as 256 must not
    // end norvuctl with 0. Its line on standard error names the whole code.
    return norvu::foldedExitCode(norvu::runNorvuctl({argv + (argc > 0 ? 1 : 0), argv + argc}));
}
