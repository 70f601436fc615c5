#include "update/update_commands.hpp"

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>

namespace zembra::host::update {
namespace {

using Kind = ArgumentKind;

// Beyond the download's own limit, time to check the signature of a large file.
constexpr std::chrono::seconds checking_allowance{60};

struct UpdateState {
  UpdateSettings settings;
  bool running = false;  // touched on the main thread only
};

Result<Installer> installer_from(const Arguments& arguments) {
  Installer installer{arguments.optional_text("fileName"), arguments.optional_text("signature").value_or(""),
                      std::nullopt};
  if (const auto size = arguments.optional_number("size")) {
    if (*size < 0 || *size > 9007199254740992.0 || std::floor(*size) != *size) {
      return Failure{"Invalid argument \"size\": expected a whole number of bytes", FailureCode::invalid_argument};
    }
    installer.size = static_cast<std::uint64_t>(*size);
  }
  return installer;
}

// Runs `work` off the main thread and settles `reply` with its outcome. A fault
// in the work, or work that never returns, is reported as the worker's failure.
void run_update(Platform& platform, const std::shared_ptr<UpdateState>& state, const Reply& reply,
                std::function<Result<void>()> work) {
  if (state->running) return reply.settle(Failure{"Обновление уже скачивается", FailureCode::refused});
  state->running = true;
  auto returned = std::make_shared<std::atomic<bool>>(false);
  const auto limit = std::chrono::ceil<std::chrono::seconds>(state->settings.time_limit) + checking_allowance;
  platform.run_blocking(
      [work = std::move(work), returned]() -> Outcome {
        Outcome outcome = Json(true);
        try {
          if (auto done = work(); !done) outcome = done.failure();
        } catch (const std::exception& fault) {
          outcome = Failure{fault.what(), FailureCode::internal};
          return outcome;  // `returned` stays false: the worker failed
        }
        *returned = true;
        return outcome;
      },
      limit,
      [state, reply, returned](Outcome outcome) {
        state->running = false;
        if (!outcome && !*returned) {
          return reply.settle(prefixed("Фоновая задача завершилась с ошибкой: ",
                                       Failure{outcome.failure().text, FailureCode::internal}));
        }
        reply.settle(std::move(outcome));
      });
}

}  // namespace

void register_update_commands(CommandRegistry& registry, Platform& platform, EventSink& events,
                              UpdateSettings settings) {
  auto state = std::make_shared<UpdateState>(UpdateState{std::move(settings)});
  const std::vector<ArgumentDecl> offered = {
      {"fileName", Kind::optional_text}, {"signature", Kind::optional_text}, {"size", Kind::optional_number}};

  auto download_arguments = offered;
  download_arguments.insert(download_arguments.begin(), {"url", Kind::required_text});
  registry.add_async("download_and_install_update", download_arguments,
                     [&platform, &events, state](const Arguments& arguments, Reply reply) {
                       auto installer = installer_from(arguments);
                       if (!installer) return reply.settle(installer.failure());
                       const std::string& url = arguments.text("url");
                       // Refused here, so a wrong address never reaches a worker.
                       if (auto address = check_download_address(url); !address) {
                         return reply.settle(address.failure());
                       }
                       run_update(platform, state, reply, [url, installer = installer.value(), state, &events] {
                         return download_and_install(url, installer, state->settings, events);
                       });
                     });

  auto bytes_arguments = offered;
  bytes_arguments.insert(bytes_arguments.begin(), {"bytes", Kind::byte_array});
  registry.add_async(
      "install_update_bytes", bytes_arguments, [&platform, state](const Arguments& arguments, Reply reply) {
        auto installer = installer_from(arguments);
        if (!installer) return reply.settle(installer.failure());
        run_update(platform, state, reply, [bytes = arguments.bytes("bytes"), installer = installer.value(), state] {
          return install_bytes(bytes, installer, state->settings);
        });
      });
}

}  // namespace zembra::host::update
