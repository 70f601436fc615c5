#pragma once

#include <optional>
#include <string>
#include <variant>

#include "context.hpp"
#include "http_types.hpp"

namespace zembra::service {

inline constexpr std::string_view live_channel_path = "/api/sync/ws";

// Answers one HTTP request. Never throws: failures become JSON errors.
Response handle(const Request& request, Context& context);

// Once the headers of a request with a body are in, before the body is read: the refusal to
// send instead (a disallowed origin, a missing or bad token: the connection then closes
// without reading the body), and the most the body may hold.
struct BodyAdmission {
  std::optional<Response> refusal;
  std::size_t body_limit;
};
BodyAdmission admit_body(const Request& header, Context& context);

// Before a WebSocket upgrade of the live channel: the account of the token in the address,
// or the refusal to send instead of upgrading.
std::variant<std::string, Response> authorize_live_channel(const Request& request, Context& context);

}  // namespace zembra::service
