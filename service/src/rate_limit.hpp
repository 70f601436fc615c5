#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zembra::service {

// How often each key (a client address) may do something: a bucket of `burst` turns that
// refills at `per_second`. A client that stays under the rate never notices it.
class RateLimit {
 public:
  RateLimit(std::size_t burst, double per_second) : burst_(static_cast<double>(burst)), per_second_(per_second) {}

  // Takes a turn; 0 when one was free, else the milliseconds until the next one is.
  std::int64_t take(const std::string& key, std::int64_t now_ms);

 private:
  static constexpr std::size_t stale_check_size = 4096;

  struct Bucket {
    double turns = 0;
    std::int64_t filled_at_ms = 0;
  };
  void forget_full(std::int64_t now_ms);

  const double burst_;
  const double per_second_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace zembra::service
