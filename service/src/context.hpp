#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "login_throttle.hpp"
#include "oidc.hpp"
#include "rate_limit.hpp"
#include "store.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service {

// What request handling needs; one per running service.
struct Context {
  Store& store;
  const Options& options;
  LoginThrottle& login_throttle;
  RateLimit& live_channel_opens;                                     // per client address
  std::function<void(std::string_view account_id)> account_changed;  // after a push changed pulled content
  std::function<std::int64_t()> now_ms;
  oidc::Providers& identity_providers;
};

}  // namespace zembra::service
