#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zembra::service {

// Slows password guessing per e-mail: after a few failures each further failure locks the
// address for twice as long as the one before (capped); a success clears the count.
class LoginThrottle {
 public:
  static constexpr int free_failures = 2;
  static constexpr std::int64_t max_lock_ms = 15 * 60 * 1000;
  static constexpr std::int64_t forget_after_ms = 60 * 60 * 1000;
  static constexpr std::size_t stale_check_size = 4096;

  // Milliseconds the address stays locked; 0 when an attempt may go ahead.
  std::int64_t locked_for_ms(const std::string& email, std::int64_t now_ms);
  void record_failure(const std::string& email, std::int64_t now_ms);
  void record_success(const std::string& email);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t locked_until_ms = 0;
    std::int64_t last_failure_ms = 0;
  };
  void forget_stale(std::int64_t now_ms);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zembra::service
