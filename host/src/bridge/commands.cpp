#include "bridge/commands.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

#include "config/config_file.hpp"
#include "storage/data_folders.hpp"
#include "storage/files.hpp"

namespace zembra::host {
namespace {

using Kind = ArgumentKind;

constexpr std::string_view folder_picker_title = "Выберите папку для хранения данных Zembra";
constexpr std::string_view secret_store_unavailable = "Protected storage unavailable: ";
// Long enough for the keyring's own unlock prompt, short enough that a missing
// Secret Service does not leave the page waiting.
constexpr std::chrono::seconds secret_store_time_limit{25};

storage::TimePoint now() { return std::chrono::system_clock::now(); }

Outcome true_or_failure(const Result<void>& result) {
  if (!result) return result.failure();
  return Json(true);
}

Outcome null_or_failure(const Result<void>& result) {
  if (!result) return result.failure();
  return Json(nullptr);
}

// The scheme of an address, lower-cased; empty when it has none.
std::string scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = address.substr(0, colon);
  const bool well_formed = std::isalpha(static_cast<unsigned char>(scheme.front())) &&
                           std::all_of(scheme.begin(), scheme.end(), [](char c) {
                             return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                           });
  if (!well_formed) return {};
  std::string lowered(scheme);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

void register_config_commands(CommandRegistry& registry) {
  registry.add("get_app_config", {}, [](const Arguments&) -> Outcome {
    auto config = config::read_app_config();
    if (!config) return config.failure();
    return config::encode_app_config(config.value());
  });
  registry.add("save_app_config", {{"config", Kind::app_config}}, [](const Arguments& arguments) {
    return true_or_failure(config::write_app_config(arguments.app_config("config")));
  });
}

void register_storage_commands(CommandRegistry& registry, Platform& platform) {
  registry.add("init_storage",
               {{"dataDir", Kind::required_text}, {"initialBalance", Kind::number}, {"initialDataJson", Kind::optional_text}},
               [](const Arguments& arguments) {
                 return true_or_failure(storage::init_storage(arguments.text("dataDir"), arguments.number("initialBalance"),
                                                              arguments.optional_text("initialDataJson"), now()));
               });
  registry.add("load_zembra_data", {{"dataDir", Kind::optional_text}}, [](const Arguments& arguments) -> Outcome {
    auto document = storage::load_document(arguments.optional_text("dataDir"), now());
    if (!document) return document.failure();
    return Json(std::move(document).value());
  });
  registry.add("save_zembra_data", {{"data", Kind::required_text}, {"dataDir", Kind::optional_text}},
               [](const Arguments& arguments) {
                 return true_or_failure(storage::save_document(arguments.text("data"), arguments.optional_text("dataDir")));
               });
  registry.add("select_folder", {}, [&platform](const Arguments&) -> Outcome {
    const auto folder = platform.pick_folder(std::string(folder_picker_title));
    if (!folder) return Json(nullptr);
    return Json(storage::repair_utf8(*folder));
  });
}

void register_window_commands(CommandRegistry& registry, Platform& platform) {
  registry.add("window_minimize", {}, [&platform](const Arguments&) { return null_or_failure(platform.minimize_window()); });
  registry.add("window_close", {}, [&platform](const Arguments&) { return null_or_failure(platform.close_window()); });
  registry.add("window_start_dragging", {},
               [&platform](const Arguments&) { return null_or_failure(platform.start_window_drag()); });
  registry.add("window_is_maximized", {}, [&platform](const Arguments&) -> Outcome {
    auto maximized = platform.is_window_maximized();
    if (!maximized) return maximized.failure();
    return Json(maximized.value());
  });
  registry.add("window_toggle_maximize", {}, [&platform](const Arguments&) -> Outcome {
    // An unreadable state counts as not maximised.
    auto maximized = platform.is_window_maximized();
    const bool was_maximized = maximized && maximized.value();
    auto changed = was_maximized ? platform.unmaximize_window() : platform.maximize_window();
    if (!changed) return changed.failure();
    return Json(!was_maximized);
  });
}

// Runs a blocking secret-store call off the main thread; every failure, the time
// limit included, means the store cannot be used.
void run_secret_call(Platform& platform, const Reply& reply, Platform::BlockingWork work) {
  platform.run_blocking(std::move(work), secret_store_time_limit, [reply](Outcome outcome) {
    if (!outcome) return reply.settle(prefixed(secret_store_unavailable, outcome.failure()));
    reply.settle(std::move(outcome));
  });
}

// The secret store takes C strings: a NUL would silently cut the name or the value.
std::optional<Failure> refuse_nul(const Arguments& arguments) {
  for (const char* key : {"name", "value"}) {
    if (arguments.text(key).find('\0') == std::string::npos) continue;
    return Failure{"Refused to store secret: the " + std::string(key) + " holds a NUL character",
                   FailureCode::refused};
  }
  return std::nullopt;
}

void register_secret_commands(CommandRegistry& registry, Platform& platform) {
  registry.add_async("set_secret", {{"name", Kind::required_text}, {"value", Kind::required_text}},
                     [&platform](const Arguments& arguments, Reply reply) {
                       if (auto refusal = refuse_nul(arguments)) return reply.settle(*refusal);
                       run_secret_call(platform, reply,
                                       [&platform, name = arguments.text("name"), value = arguments.text("value")] {
                                         return true_or_failure(platform.store_secret(name, value));
                                       });
                     });
  registry.add_async("get_secret", {{"name", Kind::required_text}}, [&platform](const Arguments& arguments, Reply reply) {
    run_secret_call(platform, reply, [&platform, name = arguments.text("name")]() -> Outcome {
      auto secret = platform.lookup_secret(name);
      if (!secret) return secret.failure();
      // Another program may have stored bytes under the same name.
      return secret.value() ? Json(storage::repair_utf8(*secret.value())) : Json(nullptr);
    });
  });
  registry.add_async("delete_secret", {{"name", Kind::required_text}},
                     [&platform](const Arguments& arguments, Reply reply) {
                       run_secret_call(platform, reply, [&platform, name = arguments.text("name")] {
                         return true_or_failure(platform.clear_secret(name));
                       });
                     });
}

void register_address_commands(CommandRegistry& registry, Platform& platform) {
  registry.add("open_url", {{"url", Kind::required_text}}, [&platform](const Arguments& arguments) -> Outcome {
    const std::string& address = arguments.text("url");
    if (!is_openable_address(address)) {
      const std::string scheme = scheme_of(address);
      return Failure{"Refused to open address: " + (scheme.empty() ? std::string("no scheme") : scheme)};
    }
    auto opened = platform.open_address(address);
    if (!opened) return prefixed("Failed to open address: ", opened.failure());
    return Json(nullptr);
  });
}

}  // namespace

bool is_openable_address(std::string_view address) {
  static constexpr std::array<std::string_view, 4> openable{"http", "https", "mailto", "tel"};
  const std::string scheme = scheme_of(address);
  return std::find(openable.begin(), openable.end(), scheme) != openable.end();
}

void register_host_commands(CommandRegistry& registry, Platform& platform) {
  register_config_commands(registry);
  register_storage_commands(registry, platform);
  register_window_commands(registry, platform);
  register_secret_commands(registry, platform);
  register_address_commands(registry, platform);
}

}  // namespace zembra::host
