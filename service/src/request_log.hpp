#pragma once

#include <chrono>
#include <string_view>

namespace zembra::service {

// One line per request on stderr. The target is redacted: no token or sign-in id is written.
void log_request(std::string_view method, std::string_view target, unsigned status,
                 std::chrono::steady_clock::duration elapsed);

}  // namespace zembra::service
