// Writing each action script through the real Linux writer, against the same bytes written to the
// same name by open, write, fsync and close.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/scratch_tree.h"
#include "panel/script_builder.h"
#include "platform/script_writer_linux.h"

namespace norvu::bench {

namespace {

// The longest variant of the reset-or-start script: the proxy is running.
constexpr ResetFindings running{true, true};

// The tree, the writer and the lines are made before the loop, so the timing covers the write call
// alone.
void writeScript(benchmark::State& state, ScriptKind kind) {
    const ScratchTree tree("script");
    LinuxScriptWriter writer(tree.paths());
    const std::vector<std::string> lines = ScriptBuilder::lines(kind, running);
    for (auto _ : state) {
        if (!writer.write("norvu.bat", lines)) {
            state.SkipWithError("the script could not be written");
            // SkipWithError only marks the run as failed; leaving the loop is up to the benchmark.
            break;
        }
    }
}

// The floor for writeScript: the script is joined into one buffer beforehand, so an iteration
// costs only the system calls.
void bareWrite(benchmark::State& state, ScriptKind kind) {
    const ScratchTree tree("script-floor");
    std::string bytes;
    for (const std::string& line : ScriptBuilder::lines(kind, running)) {
        bytes += line;
        // Every line ends in CR LF, the last one too.
        bytes += "\r\n";
    }
    const std::string path = (tree.workingDirectory() / "norvu.bat").string();
    for (auto _ : state) {
        // The first iteration creates the file, later ones empty and refill it.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // A short write counts as a failure, and fsync is reached only after a complete write.
        const bool written =
            fd >= 0 &&
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            fsync(fd) == 0;
        // The order matters: a negative descriptor is never closed, while a valid one is closed
        // before `written` is looked at, so a failed write does not leak it.
        if (fd < 0 || ::close(fd) != 0 || !written) {
            state.SkipWithError("the bytes could not be written");
            break;
        }
    }
}

// The lambda runs while the program's statics are initialised, which registers the benchmarks
// before main; the bool exists only to trigger it.
[[maybe_unused]] const bool registered = [] {
    const std::pair<const char*, ScriptKind> kinds[] = {{"Install", ScriptKind::Install},
                                                        {"ResetOrStart", ScriptKind::ResetOrStart},
                                                        {"Uninstall", ScriptKind::Uninstall}};
    // Each kind gives a pair whose names differ only by the prefix, such as "script/Install" and
    // "floor/script/Install".
    for (const auto& [name, kind] : kinds) {
        standardRuns(benchmark::RegisterBenchmark((std::string("script/") + name).c_str(),
                                                  writeScript, kind));
        standardRuns(benchmark::RegisterBenchmark((std::string("floor/script/") + name).c_str(),
                                                  bareWrite, kind));
    }
    return true;
}();

}  // namespace

}  // namespace norvu::bench
