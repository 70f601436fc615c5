#pragma once

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/beast/http.hpp>
#include <stdexcept>
#include <string>

namespace zembra::service {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A request the service refuses: becomes {"error": message} with the status.
class ApiError : public std::runtime_error {
 public:
  ApiError(http::status status, const std::string& message) : std::runtime_error(message), status_(status) {}
  http::status status() const { return status_; }

 private:
  http::status status_;
};

}  // namespace zembra::service
