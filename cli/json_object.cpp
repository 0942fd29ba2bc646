#include "cli/json_object.h"

namespace norvu {

namespace {

constexpr char32_t replacement = 0xFFFD;

// The character that begins at `at` in `text`, moving `at` past it: a byte that does not begin a
// well-formed UTF-8 sequence (an overlong form, a surrogate, beyond U+10FFFF, cut short) is one
// U+FFFD.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    ++at;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t length = 0;
    char32_t character = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        character = lead & 0x1FU;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        character = lead & 0x0FU;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        character = lead & 0x07U;
        least = 0x10000;
    } else {
        return replacement;
    }
    if (text.size() - at < length) {
        return replacement;
    }
    for (std::size_t index = 0; index < length; ++index) {
        if ((byte(at + index) & 0xC0U) != 0x80) {
            return replacement;
        }
        character = (character << 6U) | (byte(at + index) & 0x3FU);
    }
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        return replacement;
    }
    at += length;
    return character;
}

void appendEscape(std::string& json, char32_t unit) {
    constexpr std::string_view digits = "0123456789abcdef";
    json += "\\u";
    for (unsigned shift = 12;; shift -= 4) {
        json += digits[(unit >> shift) & 0xFU];
        if (shift == 0) {
            break;
        }
    }
}

}  // namespace

std::string JsonObject::string(std::string_view value) {
    std::string json = "\"";
    for (std::size_t at = 0; at < value.size();) {
        const char32_t character = nextCharacter(value, at);
        if (character == '"' || character == '\\') {
            json += '\\';
            json += static_cast<char>(character);
        } else if (character == '\n') {
            json += "\\n";
        } else if (character == '\r') {
            json += "\\r";
        } else if (character == '\t') {
            json += "\\t";
        } else if (character >= 0x20 && character < 0x7F) {
            json += static_cast<char>(character);
        } else if (character > 0xFFFF) {
            const char32_t offset = character - 0x10000;
            appendEscape(json, 0xD800 + (offset >> 10U));
            appendEscape(json, 0xDC00 + (offset & 0x3FFU));
        } else {
            appendEscape(json, character);
        }
    }
    json += '"';
    return json;
}

JsonObject& JsonObject::member(std::string_view key, std::string_view json) {
    if (!members_.empty()) {
        members_ += ',';
    }
    members_ += string(key);
    members_ += ':';
    members_ += json;
    return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
    return member(key, string(value));
}

JsonObject& JsonObject::textOrNull(std::string_view key, const std::optional<std::string>& value) {
    return value ? text(key, *value) : null(key);
}

JsonObject& JsonObject::flag(std::string_view key, bool value) {
    return member(key, value ? "true" : "false");
}

JsonObject& JsonObject::flagOrNull(std::string_view key, std::optional<bool> value) {
    return value ? flag(key, *value) : null(key);
}

JsonObject& JsonObject::number(std::string_view key, std::int64_t value) {
    return member(key, std::to_string(value));
}

JsonObject& JsonObject::numberOrNull(std::string_view key, std::optional<std::int64_t> value) {
    return value ? number(key, *value) : null(key);
}

JsonObject& JsonObject::object(std::string_view key, const JsonObject& value) {
    return member(key, value.json());
}

JsonObject& JsonObject::objectOrNull(std::string_view key, const std::optional<JsonObject>& value) {
    return value ? object(key, *value) : null(key);
}

JsonObject& JsonObject::texts(std::string_view key, const std::vector<std::string>& values) {
    std::string json = "[";
    for (const std::string& value : values) {
        if (json.size() > 1) {
            json += ',';
        }
        json += string(value);
    }
    json += ']';
    return member(key, json);
}

JsonObject& JsonObject::null(std::string_view key) {
    return member(key, "null");
}

}  // namespace norvu
