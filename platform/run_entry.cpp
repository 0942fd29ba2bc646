#include "platform/run_entry.h"

#include <charconv>

namespace norvu {

namespace {

constexpr std::string_view unixWord = "unix";
constexpr std::string_view windowsWord = "windows";
constexpr std::string_view markWord = "pipe";

// The whole text must be digits: "12x" stops early, and an empty or too large number fails as
// well.
bool parseNumber(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The text up to the next space, taken off the front of `text`.
std::string_view nextWord(std::string_view& text) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // After the last word nothing is left, so a missing field reads as empty and is refused.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return word;
}

std::string stampText(std::string_view word, const ProcessStamp& stamp) {
    return std::string(word) + " " + std::to_string(stamp.pid) + " " + std::to_string(stamp.start);
}

}  // namespace

RunEntry RunEntry::of(RunClock clock, std::uint64_t pid, std::uint64_t start) {
    RunEntry entry;
    (clock == RunClock::Unix ? entry.unixProcess : entry.windowsProcess) = ProcessStamp{pid, start};
    return entry;
}

std::string RunEntry::text() const {
    std::string text;
    if (unixProcess) {
        text = stampText(unixWord, *unixProcess);
    }
    if (windowsProcess) {
        text += (text.empty() ? "" : " ") + stampText(windowsWord, *windowsProcess);
    }
    if (mark) {
        const ProcessStamp server = mark->server.value_or(ProcessStamp{});
        text += " " + stampText(markWord, ProcessStamp{mark->pipe, server.pid}) + " " +
                std::to_string(server.start);
    }
    return text + "\n";
}

std::optional<RunEntry> RunEntry::parse(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    RunEntry entry;
    // An entry of one system is what builds before this one wrote, and what they read.
    do {
        const std::string_view clock = nextWord(text);
        if (clock == markWord && !entry.mark) {
            RunMark mark;
            ProcessStamp server;
            if (!parseNumber(nextWord(text), mark.pipe) ||
                !parseNumber(nextWord(text), server.pid) ||
                !parseNumber(nextWord(text), server.start) || mark.pipe == 0) {
                return std::nullopt;
            }
            if (server.pid != 0) {
                mark.server = server;
            }
            entry.mark = mark;
            continue;
        }
        std::optional<ProcessStamp>* stamp = clock == unixWord      ? &entry.unixProcess
                                             : clock == windowsWord ? &entry.windowsProcess
                                                                    : nullptr;
        ProcessStamp read;
        if (stamp == nullptr || stamp->has_value() || !parseNumber(nextWord(text), read.pid) ||
            !parseNumber(nextWord(text), read.start) || read.pid == 0) {
            return std::nullopt;
        }
        *stamp = read;
    } while (!text.empty());
    if (!entry.unixProcess && !entry.windowsProcess) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace norvu
