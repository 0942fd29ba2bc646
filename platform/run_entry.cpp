#include "run_entry.h"

#include <charconv>

namespace norvu {

namespace {

bool parseNumber(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string RunEntry::text() const {
    return std::to_string(pid) + " " + std::to_string(start) + "\n";
}

std::optional<RunEntry> RunEntry::parse(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    const std::size_t space = text.find(' ');
    RunEntry entry;
    if (space == std::string_view::npos || !parseNumber(text.substr(0, space), entry.pid) ||
        !parseNumber(text.substr(space + 1), entry.start) || entry.pid == 0) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace norvu
