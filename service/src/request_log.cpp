/*
 * Builds the complete line first and writes it under one process-wide lock, so lines of concurrent
 * requests do not mix.
 */
#include "request_log.hpp"

#include <iostream>
#include <mutex>
#include <string>

#include "http_util.hpp"

namespace zembra::service {

void log_request(std::string_view method, std::string_view target, unsigned status,
                 std::chrono::steady_clock::duration elapsed) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  std::string line = "zembra-service: ";
  line += method;
  line += ' ';
  line += redacted_target(target);
  // Tenths are cut off, not rounded: 12380 microseconds prints as 12.3 ms.
  line += ' ' + std::to_string(status) + ' ' + std::to_string(micros / 1000) + '.' +
          std::to_string(micros % 1000 / 100) + " ms\n";
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << line << std::flush;
}

}  // namespace zembra::service
