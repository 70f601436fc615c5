/*
 * Turns a page call into a handler run and exactly one answer. dispatch() queues the call and
 * run() looks up the command, decodes its JSON arguments against the declared kinds and passes
 * them to the handler with a Reply. Failures found on the way, including exceptions, are settled
 * through that same Reply. The copies of a Reply share one Call, which lets the first answer
 * through and sends a failure itself if none came.
 */
#include "bridge/registry.hpp"

#include <atomic>
#include <exception>
#include <stdexcept>

#include "storage/files.hpp"

namespace zembra::host {
namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string json_type_name(const Json& value) { return value.is_number() ? "number" : value.type_name(); }

// Key `path` of command `open` with the problem `missing` reads: Invalid argument "path" for
// command "open": missing.
Failure argument_failure(std::string_view command, std::string_view key, std::string_view problem) {
  return Failure{
      "Invalid argument " + in_quotes(key) + " for command " + in_quotes(command) + ": " + std::string(problem),
      FailureCode::invalid_argument};
}

Result<Arguments::Value> decode_byte_array(const Json& value) {
  if (!value.is_array()) return Failure{"expected an array of bytes, got " + json_type_name(value)};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (std::size_t index = 0; index < value.size(); ++index) {
    const Json& item = value[index];
    // The integer test comes first, so 3.0 is refused although its value would fit. An unsigned
    // number too large for int64 turns negative in the conversion and fails the lower bound.
    const bool is_byte = item.is_number_integer() && item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255;
    if (!is_byte) {
      return Failure{"expected an array of integers 0 to 255, item " + std::to_string(index) + " is " + item.dump()};
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return Arguments::Value{std::move(bytes)};
}

// Decodes a present value; the failure text is the problem alone.
// Texts are moved out of `value`: a saved document can be megabytes long.
Result<Arguments::Value> decode_present(ArgumentKind kind, Json& value) {
  switch (kind) {
    case ArgumentKind::required_text:
    case ArgumentKind::optional_text:
      if (!value.is_string()) return Failure{"expected text, got " + json_type_name(value)};
      return Arguments::Value{std::move(value.get_ref<std::string&>())};
    case ArgumentKind::number:
    case ArgumentKind::optional_number:
      if (!value.is_number()) return Failure{"expected a number, got " + json_type_name(value)};
      return Arguments::Value{value.get<double>()};
    case ArgumentKind::byte_array:
      return decode_byte_array(value);
    case ArgumentKind::json_array:
      if (!value.is_array()) return Failure{"expected an array, got " + json_type_name(value)};
      return Arguments::Value{std::move(value)};
    case ArgumentKind::app_config: {
      auto config = config::decode_app_config(value);
      if (!config) return config.failure();
      return Arguments::Value{std::move(config).value()};
    }
  }
  // Reached only with a value outside the enumerators; run() turns the exception into an internal
  // failure.
  throw std::logic_error("unknown argument kind");
}

Result<Arguments::Value> decode_argument(std::string_view command, const ArgumentDecl& declaration, Json& arguments) {
  const auto found = arguments.find(declaration.key);
  const bool missing = found == arguments.end();
  const bool optional =
      declaration.kind == ArgumentKind::optional_text || declaration.kind == ArgumentKind::optional_number;
  // Null counts as absent for the optional kinds alone. A null for required text goes on to
  // decode_present and fails with "expected text, got null".
  if (optional && (missing || found->is_null())) {
    return Arguments::Value{std::monostate{}};
  }
  if (missing) return argument_failure(command, declaration.key, "missing");
  auto value = decode_present(declaration.kind, *found);
  // Wraps the bare problem with the command and key, and replaces the default code of the inner
  // failure with invalid_argument.
  if (!value) return argument_failure(command, declaration.key, value.failure().text);
  return value;
}

// Stops at the first declaration that fails, so one bad call reports one problem. Keys the command
// did not declare are ignored.
Result<Arguments> decode_arguments(std::string_view command, const std::vector<ArgumentDecl>& declarations,
                                   Json& arguments) {
  if (arguments.is_null()) arguments = Json::object();
  if (!arguments.is_object()) {
    return Failure{"Invalid arguments for command " + in_quotes(command) + ": expected an object, got " +
                       json_type_name(arguments),
                   FailureCode::invalid_argument};
  }
  Arguments decoded;
  for (const auto& declaration : declarations) {
    auto value = decode_argument(command, declaration, arguments);
    if (!value) return value.failure();
    // Absent optional arguments are stored too, as monostate. That lets find() tell an argument
    // the page left out from a key that was never declared.
    decoded.set(declaration.key, std::move(value).value());
  }
  return decoded;
}

}  // namespace

void Arguments::set(std::string key, Value value) { values_[std::move(key)] = std::move(value); }

const Arguments::Value& Arguments::find(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) throw std::logic_error("undeclared argument " + std::string(key));
  return found->second;
}

const std::string& Arguments::text(std::string_view key) const { return std::get<std::string>(find(key)); }

std::optional<std::string> Arguments::optional_text(std::string_view key) const {
  const Value& value = find(key);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return std::get<std::string>(value);
}

double Arguments::number(std::string_view key) const { return std::get<double>(find(key)); }

std::optional<double> Arguments::optional_number(std::string_view key) const {
  const Value& value = find(key);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return std::get<double>(value);
}

const std::vector<std::uint8_t>& Arguments::bytes(std::string_view key) const {
  return std::get<std::vector<std::uint8_t>>(find(key));
}

const Json& Arguments::json(std::string_view key) const { return std::get<Json>(find(key)); }

const config::AppConfig& Arguments::app_config(std::string_view key) const {
  return std::get<config::AppConfig>(find(key));
}

// The state shared by the copies of one Reply. It lives as long as the last copy, so an
// asynchronous handler keeps the call open by holding its Reply.
struct Reply::Call {
  std::string command;
  ReplySink sink;
  std::atomic<bool> settled = false;

  void settle(Outcome outcome) {
    // The exchange marks and tests in one step, so of two competing answers only one reaches the
    // sink.
    if (settled.exchange(true)) return;
    // System messages and paths are bytes; the page can only receive UTF-8.
    if (!outcome) outcome = Failure{storage::repair_utf8(outcome.failure().text), outcome.failure().code};
    sink(std::move(outcome));
  }
  // Runs when the last Reply copy is gone. After an earlier answer this settle is ignored,
  // otherwise the page gets the internal failure.
  ~Call() { settle(Failure{"Command " + in_quotes(command) + " ended without an answer", FailureCode::internal}); }
};

Reply::Reply(std::string command, ReplySink sink)
    : call_(std::make_shared<Call>(std::move(command), std::move(sink))) {}

void Reply::settle(Outcome outcome) const { call_->settle(std::move(outcome)); }

void CommandRegistry::add(std::string name, std::vector<ArgumentDecl> arguments, Handler handler) {
  // A synchronous command becomes an asynchronous one that settles before it returns, so run() has
  // a single kind of handler to call.
  add_async(std::move(name), std::move(arguments),
            [handler = std::move(handler)](const Arguments& decoded, Reply reply) { reply.settle(handler(decoded)); });
}

void CommandRegistry::add_async(std::string name, std::vector<ArgumentDecl> arguments, AsyncHandler handler) {
  // Adding a name that is already registered replaces its declarations and handler.
  commands_[std::move(name)] = Command{std::move(arguments), std::move(handler)};
}

bool CommandRegistry::contains(std::string_view name) const { return commands_.contains(name); }

void CommandRegistry::dispatch(std::string_view name, Json arguments, ReplySink sink) {
  // Queued before the running check, so a nested call is kept for the outer loop. If A's handler
  // spins a main loop and B arrives, B is queued and its dispatch() returns; B runs once A's
  // handler has returned.
  pending_.push_back(PendingCall{std::string(name), std::move(arguments), std::move(sink)});
  if (running_) return;
  running_ = true;
  // Clears the flag on an exception as well. If it stayed set, later calls would be queued and
  // never run.
  struct ClearRunning {
    bool& running;
    ~ClearRunning() { running = false; }
  } clear_running{running_};
  while (!pending_.empty()) {
    // Taken off the queue before it runs, because a nested dispatch() appends to the same queue.
    PendingCall call = std::move(pending_.front());
    pending_.pop_front();
    run(std::move(call));
  }
}

void CommandRegistry::run(PendingCall call) const {
  // Created before the lookup, so each way out of this function leaves the call answered or held
  // by a handler.
  const Reply reply(call.name, std::move(call.sink));
  const auto command = commands_.find(call.name);
  if (command == commands_.end()) {
    reply.settle(Failure{"Unknown command: " + in_quotes(call.name), FailureCode::unknown_command});
    return;
  }
  try {
    auto decoded = decode_arguments(call.name, command->second.arguments, call.arguments);
    if (!decoded) return reply.settle(decoded.failure());
    // The decoded arguments live only until the handler returns. An asynchronous handler must copy
    // what it needs later, while its Reply may be kept. If it throws after settling, the failure
    // sent below is ignored.
    command->second.handler(decoded.value(), reply);
  } catch (const std::exception& error) {
    reply.settle(
        Failure{"Internal error in command " + in_quotes(call.name) + ": " + error.what(), FailureCode::internal});
  } catch (...) {
    reply.settle(Failure{"Internal error in command " + in_quotes(call.name), FailureCode::internal});
  }
}

}  // namespace zembra::host
