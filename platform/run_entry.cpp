/*
 * Turns a run entry into its one-line text and back. Parsing takes words off the front of the text
 * in the order in which text() writes them, and refuses whatever does not fit.
 */
#include "platform/run_entry.h"

#include <charconv>

namespace norvu {

namespace {

constexpr std::string_view unixWord = "unix";
constexpr std::string_view windowsWord = "windows";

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

}  // namespace

std::string RunEntry::text() const {
    return std::string(clock == RunClock::Unix ? unixWord : windowsWord) + " " +
           std::to_string(pid) + " " + std::to_string(start) + "\n";
}

std::optional<RunEntry> RunEntry::parse(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    RunEntry entry;
    const std::string_view clock = nextWord(text);
    if (clock == unixWord) {
        entry.clock = RunClock::Unix;
    } else if (clock == windowsWord) {
        entry.clock = RunClock::Windows;
    } else {
        return std::nullopt;
    }
    // The order matters: taking the pid off "42 1000" leaves "1000" as the start. A further field
    // would leave a space there and fail.
    if (!parseNumber(nextWord(text), entry.pid) || !parseNumber(text, entry.start) ||
        entry.pid == 0) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace norvu
