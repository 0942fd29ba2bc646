#include "tests/support/json_documents.h"

namespace norvu::testing {

std::string schemaViolations(const std::vector<std::string>& /*documents*/) {
    return {};
}

}  // namespace norvu::testing
