/*
 * Opens an address for the page only if its scheme is on a short list. The open_url command asks
 * is_openable_address first, which compares the lower-cased result of scheme_of with that list,
 * and only then calls the platform.
 */
#include "bridge/commands/areas.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "bridge/commands.hpp"

namespace zembra::host::commands {
namespace {

// The scheme of an address, lower-cased; empty when it has none.
std::string scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = address.substr(0, colon);
  // A letter must come first, then letters, digits, '+', '-' or '.'; "my page:1" fails on its
  // space.
  const bool well_formed =
      std::isalpha(static_cast<unsigned char>(scheme.front())) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!well_formed) return {};
  std::string lowered(scheme);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

}  // namespace

void register_links(CommandRegistry& registry, Platform& platform) {
  registry.add("open_url", {{"url", Kind::required_text}}, [&platform](const Arguments& arguments) -> Outcome {
    const std::string& address = arguments.text("url");
    if (!is_openable_address(address)) {
      // The refusal names the scheme alone, keeping the rest of the address out of the message.
      const std::string scheme = scheme_of(address);
      return Failure{"Refused to open address: " + (scheme.empty() ? std::string("no scheme") : scheme),
                     FailureCode::refused};
    }
    auto opened = platform.open_address(address);
    if (!opened) return prefixed("Failed to open address: ", opened.failure());
    return Json(nullptr);
  });
}

}  // namespace zembra::host::commands

namespace zembra::host {

bool is_openable_address(std::string_view address) {
  static constexpr std::array<std::string_view, 4> openable{"http", "https", "mailto", "tel"};
  const std::string scheme = commands::scheme_of(address);
  // An empty scheme equals no entry, so addresses without one are refused.
  return std::find(openable.begin(), openable.end(), scheme) != openable.end();
}

}  // namespace zembra::host
