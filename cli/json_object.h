#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu {

// One JSON object as norvuctl writes it: its members in the order they are added. Its text is
// ASCII: a string's characters outside it are \u escapes, and a byte that is not part of UTF-8
// reads as U+FFFD, so the object is UTF-8 whatever the strings held, and a console that writes in
// a code page writes the same bytes.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& textOrNull(std::string_view key, const std::optional<std::string>& value);
    JsonObject& flag(std::string_view key, bool value);
    JsonObject& flagOrNull(std::string_view key, std::optional<bool> value);
    JsonObject& number(std::string_view key, std::int64_t value);
    JsonObject& numberOrNull(std::string_view key, std::optional<std::int64_t> value);
    JsonObject& object(std::string_view key, const JsonObject& value);
    JsonObject& objectOrNull(std::string_view key, const std::optional<JsonObject>& value);
    /// An array of strings; `[]` when there are none.
    JsonObject& texts(std::string_view key, const std::vector<std::string>& values);
    JsonObject& null(std::string_view key);

    /// The object, braces included, without a line end.
    [[nodiscard]] std::string json() const { return "{" + members_ + "}"; }

    /// `value` as a JSON string, quotes included.
    [[nodiscard]] static std::string string(std::string_view value);

private:
    JsonObject& member(std::string_view key, std::string_view json);

    std::string members_;
};

}  // namespace norvu
