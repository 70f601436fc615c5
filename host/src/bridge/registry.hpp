// The host side of the command bridge. The script-message handler parses the
// page's call and calls CommandRegistry::dispatch() on the main thread with a sink
// that settles the page's promise. The sink is called exactly once per call, on
// the main thread, possibly after dispatch() has returned (commands added with
// add_async answer later).
//
// How the host fails, for every command: a Failure (core/result.hpp) with a
// stable code and a human-readable text. The page receives the envelope
// {"ok":false,"error":TEXT,"code":CODE}; CODE is one of failed, unknown_command,
// invalid_argument, refused, unavailable, disk, damaged, internal. In the page,
// `zembraHost.invoke` rejects with TEXT alone (a plain string, as it always has),
// and `zembraHost.call` rejects with the object {code, message: TEXT}. Texts may
// change; codes do not.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "config/app_config.hpp"

namespace zembra::host {

using Outcome = Result<Json>;
using ReplySink = std::function<void(Outcome)>;

enum class ArgumentKind {
  required_text,    // a JSON string
  optional_text,    // a JSON string; missing or null is absent
  number,           // a JSON number, read as a 64-bit float
  optional_number,  // a JSON number; missing or null is absent
  byte_array,       // a JSON array of integers 0 to 255
  app_config,       // a bootstrap config object
  json_array,       // a JSON array, kept as JSON
};

struct ArgumentDecl {
  std::string key;
  ArgumentKind kind;
};

// Decoded arguments of one call. Asking for a key the command did not declare
// with that kind is a programming error (std::logic_error).
class Arguments {
 public:
  using Value = std::variant<std::monostate, std::string, double, std::vector<std::uint8_t>, config::AppConfig, Json>;

  void set(std::string key, Value value);

  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  double number(std::string_view key) const;
  std::optional<double> optional_number(std::string_view key) const;
  const std::vector<std::uint8_t>& bytes(std::string_view key) const;
  const config::AppConfig& app_config(std::string_view key) const;
  const Json& json(std::string_view key) const;

 private:
  const Value& find(std::string_view key) const;
  std::map<std::string, Value, std::less<>> values_;
};

// Settles one call. Copies share the call: the first settle wins, later ones are
// ignored, and if the last copy goes away unsettled the call is rejected, so the
// page's promise never hangs.
class Reply {
 public:
  Reply(std::string command, ReplySink sink);

  void settle(Outcome outcome) const;
  void resolve(Json value) const { settle(std::move(value)); }
  void reject(std::string text) const { settle(Failure{std::move(text)}); }

 private:
  struct Call;
  std::shared_ptr<Call> call_;
};

class CommandRegistry {
 public:
  using Handler = std::function<Outcome(const Arguments&)>;
  using AsyncHandler = std::function<void(const Arguments&, Reply)>;

  // A command that answers before it returns.
  void add(std::string name, std::vector<ArgumentDecl> arguments, Handler handler);
  // A command that answers through its Reply, possibly later on the main thread.
  void add_async(std::string name, std::vector<ArgumentDecl> arguments, AsyncHandler handler);

  // Decodes `arguments` (an object; null counts as {}) in declaration order and
  // runs the command. A call arriving while another command's handler still runs
  // (a nested main loop, e.g. the modal folder picker) waits until it returns.
  void dispatch(std::string_view name, Json arguments, ReplySink sink);

  bool contains(std::string_view name) const;

 private:
  struct Command {
    std::vector<ArgumentDecl> arguments;
    AsyncHandler handler;
  };
  struct PendingCall {
    std::string name;
    Json arguments;
    ReplySink sink;
  };

  void run(PendingCall call) const;

  std::map<std::string, Command, std::less<>> commands_;
  std::deque<PendingCall> pending_;
  bool running_ = false;
};

}  // namespace zembra::host
