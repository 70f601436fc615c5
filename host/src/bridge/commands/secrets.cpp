#include "bridge/commands/areas.hpp"

#include <chrono>
#include <optional>

#include "storage/files.hpp"

namespace zembra::host::commands {
namespace {

constexpr std::string_view secret_store_unavailable = "Protected storage unavailable: ";
// Long enough for the keyring's own unlock prompt, short enough that a missing
// Secret Service does not leave the page waiting.
constexpr std::chrono::seconds secret_store_time_limit{25};

// Runs a blocking secret-store call off the main thread; every failure, the time
// limit included, means the store cannot be used.
void run_secret_call(Platform& platform, const Reply& reply, Platform::BlockingWork work) {
  platform.run_blocking(std::move(work), secret_store_time_limit, [reply](Outcome outcome) {
    if (!outcome) {
      return reply.settle(
          Failure{std::string(secret_store_unavailable) + outcome.failure().text, FailureCode::unavailable});
    }
    reply.settle(std::move(outcome));
  });
}

// The secret store takes C strings: a NUL would silently cut the name or the value.
std::optional<Failure> refuse_nul(const Arguments& arguments) {
  for (const char* key : {"name", "value"}) {
    if (arguments.text(key).find('\0') == std::string::npos) continue;
    return Failure{"Refused to store secret: the " + std::string(key) + " holds a NUL character", FailureCode::refused};
  }
  return std::nullopt;
}

}  // namespace

void register_secrets(CommandRegistry& registry, Platform& platform) {
  registry.add_async("set_secret", {{"name", Kind::required_text}, {"value", Kind::required_text}},
                     [&platform](const Arguments& arguments, Reply reply) {
                       if (auto refusal = refuse_nul(arguments)) return reply.settle(*refusal);
                       run_secret_call(platform, reply,
                                       [&platform, name = arguments.text("name"), value = arguments.text("value")] {
                                         return true_or_failure(platform.store_secret(name, value));
                                       });
                     });
  registry.add_async("get_secret", {{"name", Kind::required_text}},
                     [&platform](const Arguments& arguments, Reply reply) {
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

}  // namespace zembra::host::commands
