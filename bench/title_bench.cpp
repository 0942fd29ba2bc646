// The title step on a large version file, against a plain read of the same file: read() in blocks
// of 64 KiB to the end. Then the title step on the files that once held start-up up, a 4 GiB sparse
// file and 200 MB of bare CRs, against read() of their last 64 KiB: only the last line counts.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_options.h"
#include "bench/scratch_tree.h"
#include "panel/texts.h"
#include "platform/file_probe_linux.h"
#include "platform/text_reader_linux.h"
#include "window/core/title_step.h"

namespace norvu::bench {

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;
constexpr std::string_view lastLine = "2.7.0.1138 (Windows build)";

// `size` bytes of 78-character lines ended by CR LF; the last line names the version.
std::string versionFile(std::size_t size) {
    std::string bytes;
    bytes.reserve(size);
    const std::string last = std::string(lastLine) + "\r\n";
    char line[81];
    for (std::size_t number = 0; bytes.size() + 80 + last.size() <= size; ++number) {
        std::snprintf(line, sizeof line, "%-78.78s\r\n",
                      ("Norvu 2.7 release notes, line " + std::to_string(number)).c_str());
        bytes += line;
    }
    // The rest as one line of blanks (or a lone CR, an empty line), so the size is exact.
    const std::size_t rest = size - bytes.size() - last.size();
    if (rest >= 2) {
        bytes.append(rest - 2, ' ');
        bytes += "\r\n";
    } else if (rest == 1) {
        bytes += '\r';
    }
    bytes += last;
    return bytes;
}

// Times the title step on the version file in `tree`, which must give the prefix and
// `expectedLine`.
void timeTitleStep(benchmark::State& state, const ScratchTree& tree,
                   std::string_view expectedLine) {
    const LinuxFileProbe probe(tree.paths());
    LinuxTextReader reader(tree.paths());
    std::string title;
    for (auto _ : state) {
        title = TitleStep::title(probe, reader);
        benchmark::DoNotOptimize(title.data());
    }
    if (title != std::string(texts::titlePrefix) + std::string(expectedLine)) {
        state.SkipWithError(("wrong title: " + title).c_str());
    }
}

void titleStep(benchmark::State& state, std::size_t size) {
    const ScratchTree tree("title");
    tree.writeFile("norvu/system32/norvu.dll", versionFile(size));
    timeTitleStep(state, tree, lastLine);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void plainRead(benchmark::State& state, std::size_t size) {
    const ScratchTree tree("title-floor");
    tree.writeFile("norvu/system32/norvu.dll", versionFile(size));
    const std::string path = (tree.workingDirectory() / "norvu/system32/norvu.dll").string();
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        ssize_t count = 0;
        while ((count = ::read(fd, block.data(), block.size())) > 0) {
            total += static_cast<std::size_t>(count);
        }
        ::close(fd);
        if (total != size) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// A version file that is one hole of 4 GiB: a single line of NUL bytes.
void makeSparse(const ScratchTree& tree) {
    tree.writeFile("norvu/system32/norvu.dll", "");
    std::filesystem::resize_file(tree.workingDirectory() / "norvu/system32/norvu.dll",
                                 std::uintmax_t{4} * 1024 * mebibyte);
}

// 200 MB of CRs: 200 million empty lines.
void makeCrs(const ScratchTree& tree) {
    tree.writeFile("norvu/system32/norvu.dll", std::string(std::size_t{200} * 1000 * 1000, '\r'));
}

struct LargeFile {
    const char* name;
    void (*make)(const ScratchTree& tree);
    std::string lastLine;
};

void titleStepOnLarge(benchmark::State& state, const LargeFile& file) {
    const ScratchTree tree("title-large");
    file.make(tree);
    timeTitleStep(state, tree, file.lastLine);
}

void readLastBlock(benchmark::State& state, const LargeFile& file) {
    const ScratchTree tree("title-large-floor");
    file.make(tree);
    const std::string path = (tree.workingDirectory() / "norvu/system32/norvu.dll").string();
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const off_t end = lseek(fd, 0, SEEK_END);
        const ssize_t count = pread(fd, block.data(), block.size(), end - 64 * 1024);
        ::close(fd);
        if (count != static_cast<ssize_t>(block.size())) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(block.data());
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const std::size_t mebibytes : {1U, 50U}) {
        const std::string name = std::to_string(mebibytes) + "MiB";
        standardRuns(benchmark::RegisterBenchmark(("title/" + name).c_str(), titleStep,
                                                  mebibytes * mebibyte));
        standardRuns(benchmark::RegisterBenchmark(("floor/title/" + name).c_str(), plainRead,
                                                  mebibytes * mebibyte));
    }
    static const LargeFile largeFiles[] = {
        {"sparse4GiB", makeSparse, std::string(TextReader::maxLineLength, '\0')},
        {"200MBofCRs", makeCrs, ""},
    };
    for (const LargeFile& file : largeFiles) {
        const std::string name = file.name;
        standardRuns(
            benchmark::RegisterBenchmark(("title/" + name).c_str(), titleStepOnLarge, file));
        standardRuns(
            benchmark::RegisterBenchmark(("floor/title/" + name).c_str(), readLastBlock, file));
    }
    return true;
}();

}  // namespace

}  // namespace norvu::bench
