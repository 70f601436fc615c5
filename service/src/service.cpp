#include "zembra/service/service.hpp"

#include <stdexcept>

namespace zembra::service {

class Service::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)) {}
  Options options_;
};

Service::Service(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Service::~Service() = default;
unsigned short Service::start() { throw std::runtime_error("service not ready"); }
void Service::stop() {}

}  // namespace zembra::service
