#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "tests/support/command_runner.h"
#include "tests/support/json_documents.h"

namespace norvu::testing {

namespace {

// Reads the schema and then each document named after it; says what is wrong with each, and exits
// 1 when anything is.
constexpr std::string_view checker = R"py(
import json, sys
from jsonschema import Draft202012Validator

with open(sys.argv[1], encoding="utf-8") as file:
    schema = json.load(file)
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
failed = False
for index, path in enumerate(sys.argv[2:]):
    with open(path, "rb") as file:
        raw = file.read()
    def fail(why):
        global failed
        failed = True
        print(f"document {index}: {why}: {raw!r}")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        fail(f"not UTF-8 ({error})")
        continue
    body = text[:-2] if text.endswith("\r\n") else text[:-1] if text.endswith("\n") else None
    if body is None or "\n" in body or "\r" in body:
        fail("not one line ending in its line end")
        continue
    def members(pairs):
        keys = [key for key, _ in pairs]
        if len(set(keys)) != len(keys):
            raise ValueError(f"a key twice in {keys}")
        return dict(pairs)
    try:
        document = json.loads(body, object_pairs_hook=members)
    except ValueError as error:
        fail(f"not one JSON value ({error})")
        continue
    if not isinstance(document, dict) or list(document)[:2] != ["schemaVersion", "kind"]:
        fail("not an object that begins with schemaVersion and kind")
        continue
    for error in validator.iter_errors(document):
        fail(f"{error.json_path}: {error.message}")
sys.exit(1 if failed else 0)
)py";

}  // namespace

std::string schemaViolations(const std::vector<std::string>& documents) {
    if (documents.empty()) {
        return {};
    }
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("norvu-json-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", std::string(checker),
                                     NORVU_SCHEMA_FILE};
    for (std::size_t index = 0; index < documents.size(); ++index) {
        const std::filesystem::path path = directory / (std::to_string(index) + ".json");
        std::ofstream(path, std::ios::binary) << documents[index];
        argv.push_back(path.string());
    }
    const CommandResult check =
        CommandRunner::run(argv, directory.string(), std::chrono::seconds(60));
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return check.exitCode == 0 ? std::string() : "schema check: " + check.output;
}

}  // namespace norvu::testing
