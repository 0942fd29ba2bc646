/*
 * Asks the token for its elevation through `query`; a failed query counts as not elevated.
 */
#include "cli/token_elevation_win32.h"

namespace norvu {

bool tokenElevated(HANDLE token, TokenInformationQuery query) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return query(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE &&
           elevation.TokenIsElevated != 0;
}

}  // namespace norvu
