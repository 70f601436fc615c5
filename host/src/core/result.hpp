// The one error convention of the host: an operation answers its value or a
// Failure (a code and a text); the bridge passes both to the page (see
// bridge/registry.hpp). The platform interface returns these too.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zembra::host {

// What kind of failure, for callers that must tell them apart without reading
// the text. The page receives it as a stable lower-case word (failure_code_name).
enum class FailureCode {
  failed,            // the operation could not be done (window gone, system error)
  unknown_command,   // no command by that name
  invalid_argument,  // a request or an argument of the wrong shape
  refused,           // input the host will not act on (hostile name, link, bad change)
  unavailable,       // a service the host needs does not answer (secret store)
  disk,              // reading or writing a file failed
  damaged,           // a stored file is there but cannot be used as it is; it is left untouched
  internal,          // a fault in the host itself
};

struct Failure {
  std::string text;
  FailureCode code = FailureCode::failed;
};

constexpr std::string_view failure_code_name(FailureCode code) {
  switch (code) {
    case FailureCode::failed:
      return "failed";
    case FailureCode::unknown_command:
      return "unknown_command";
    case FailureCode::invalid_argument:
      return "invalid_argument";
    case FailureCode::refused:
      return "refused";
    case FailureCode::unavailable:
      return "unavailable";
    case FailureCode::disk:
      return "disk";
    case FailureCode::damaged:
      return "damaged";
    case FailureCode::internal:
      return "internal";
  }
  return "failed";
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
  bool ok_ = true;
};

// Prefixes a lower layer's failure with the text of the step that failed.
inline Failure prefixed(std::string_view prefix, const Failure& cause) {
  return Failure{std::string(prefix) + cause.text, cause.code};
}

}  // namespace zembra::host
