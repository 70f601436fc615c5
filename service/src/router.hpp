#pragma once

#include <string>
#include <variant>

#include "context.hpp"
#include "http_types.hpp"

namespace zembra::service {

inline constexpr std::string_view live_channel_path = "/api/sync/ws";

// Answers one HTTP request. Never throws: failures become JSON errors.
Response handle(const Request& request, Context& context);

// Before a WebSocket upgrade of the live channel: the account of the token in the address,
// or the refusal to send instead of upgrading.
std::variant<std::string, Response> authorize_live_channel(const Request& request, Context& context);

}  // namespace zembra::service
