/*
 * Token-bucket limiting under one mutex: each call first credits the time passed since the key's
 * last call, so no timer is needed.
 */
#include "rate_limit.hpp"

#include <algorithm>
#include <cmath>

namespace zembra::service {

std::int64_t RateLimit::take(const std::string& key, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (buckets_.size() >= stale_check_size) forget_full(now_ms);
  const auto [found, added] = buckets_.try_emplace(key, Bucket{burst_, now_ms});
  Bucket& bucket = found->second;
  // A clock that steps back credits nothing instead of taking turns away.
  const double refilled =
      static_cast<double>(std::max<std::int64_t>(0, now_ms - bucket.filled_at_ms)) / 1000.0 * per_second_;
  bucket.turns = std::min(burst_, bucket.turns + refilled);
  bucket.filled_at_ms = now_ms;
  if (bucket.turns >= 1) {
    bucket.turns -= 1;
    return 0;
  }
  // Rounded up so the wait is not understated: 0.25 turns left at 0.5 per second gives 1500 ms.
  return static_cast<std::int64_t>(std::ceil((1 - bucket.turns) / per_second_ * 1000.0));
}

// A bucket that has refilled completely says nothing a fresh one would not.
void RateLimit::forget_full(std::int64_t now_ms) {
  std::erase_if(buckets_, [&](const auto& item) {
    const Bucket& bucket = item.second;
    return bucket.turns + static_cast<double>(now_ms - bucket.filled_at_ms) / 1000.0 * per_second_ >= burst_;
  });
}

}  // namespace zembra::service
