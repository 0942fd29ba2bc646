// norvuctl's JSON writer: members in the order given, null and [] where nothing applies, and
// strings that are ASCII whatever they held, so that they read back as the UTF-8 text they were.
#include "cli/json_object.h"

#include <gtest/gtest.h>

#include <string>

namespace norvu {
namespace {

// Each test compares whole output text, so a moved member, an added space or a dropped null fails;
// one builds objects by chained calls, the other passes single strings to the static
// JsonObject::string.
TEST(JsonObject, WritesItsMembersInOrderWithNullWhereNothingApplies) {
    JsonObject inner;
    inner.number("code", 75).text("text", "t");
    JsonObject object;
    // The -3 shows that an OrNull member with a value is written as a plain number, sign included.
    object.number("schemaVersion", 1)
        .text("kind", "action")
        .flag("ran", false)
        .flagOrNull("changed", std::nullopt)
        .numberOrNull("exitCode", std::nullopt)
        .numberOrNull("signal", -3)
        .textOrNull("endCause", std::nullopt)
        .texts("shortfalls", {})
        .texts("offered", {"reset", "uninstall"})
        .objectOrNull("refusal", std::nullopt)
        .object("error", inner);
    EXPECT_EQ(object.json(),
              R"({"schemaVersion":1,"kind":"action","ran":false,"changed":null,"exitCode":null,)"
              R"("signal":-3,"endCause":null,"shortfalls":[],"offered":["reset","uninstall"],)"
              R"("refusal":null,"error":{"code":75,"text":"t"}})");
    EXPECT_EQ(JsonObject().json(), "{}");
}

TEST(JsonObject, WritesEveryStringAsAsciiJson) {
    const struct {
        const char* name;
        // A std::string carries its length, so the row with an embedded NUL is not cut there.
        std::string text;
        // The expected text includes the enclosing quotes.
        std::string json;
    } cases[] = {
        {"plain", "C:\\norvu \"x\"", R"("C:\\norvu \"x\"")"},
        {"line ends and a tab", "a\r\nb\tc", R"("a\r\nb\tc")"},
        {"other control characters", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'),
         R"("\u0001\u001f\u007f\u0000")"},
        {"two bytes", "caf\xC3\xA9", R"("caf\u00e9")"},
        {"three bytes", "\xE2\x82\xAC", R"("\u20ac")"},
        {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
        {"a code page's byte", "caf\xE9!", R"("caf\ufffd!")"},
        {"cut short", "x\xE2\x82", R"("x\ufffd\ufffd")"},
        {"overlong", "\xC0\xAF", R"("\ufffd\ufffd")"},
        {"a surrogate in UTF-8", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(JsonObject::string(row.text), row.json) << row.name;
    }
}

}  // namespace
}  // namespace norvu
