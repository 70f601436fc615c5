/*
 * Counts failed sign-ins per e-mail in one map guarded by mutex_. A lock is only a time to be
 * asked for: callers have to check locked_for_ms before an attempt and report its outcome
 * afterwards.
 */
#include "login_throttle.hpp"

#include <algorithm>

namespace zembra::service {

std::int64_t LoginThrottle::locked_for_ms(const std::string& email, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(email);
  if (found == entries_.end()) return 0;
  return std::max<std::int64_t>(0, found->second.locked_until_ms - now_ms);
}

void LoginThrottle::record_failure(const std::string& email, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= stale_check_size) forget_stale(now_ms);
  Entry& entry = entries_[email];
  ++entry.failures;
  entry.last_failure_ms = now_ms;
  if (entry.failures > free_failures) {
    // The 3rd failure gives 1000 << 1, a 2 s lock, and the 4th 4 s; the 12th would give 1024 s, so
    // max_lock_ms holds it at 900 s.
    const int doublings = std::min(entry.failures - free_failures, 20);
    entry.locked_until_ms = now_ms + std::min(max_lock_ms, std::int64_t{1000} << doublings);
  }
}

void LoginThrottle::record_success(const std::string& email) {
  std::lock_guard lock(mutex_);
  entries_.erase(email);
}

// The caller must hold mutex_.
void LoginThrottle::forget_stale(std::int64_t now_ms) {
  std::erase_if(entries_, [now_ms](const auto& item) {
    const Entry& entry = item.second;
    return now_ms - entry.last_failure_ms > forget_after_ms && entry.locked_until_ms <= now_ms;
  });
}

}  // namespace zembra::service
