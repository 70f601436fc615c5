// Decoding of one raw page request: {"command": text, "args": object}. The text
// comes from the page's script context, which anything running there can write to,
// so nesting is capped before any JSON value is built: the page never sends more
// than a few levels, and deeper values would overflow the stack of every recursive
// JSON operation (copy, dump, compare).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/registry.hpp"

namespace zembra::host {

inline constexpr std::size_t max_request_nesting = 64;

struct Request {
  std::string command;
  Json args;
};

// Failure texts are the problem alone; the channel prefixes them.
Result<Request> decode_request(std::string_view text);

}  // namespace zembra::host
