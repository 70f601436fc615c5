#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <zembra/service/service.hpp>

namespace zembra::app {

// Where the page finds the account service: an address configured at build
// time or in the environment (ZEMBRA_SERVICE_URL), or else the service run
// in this process on loopback.
struct ServiceEndpoint {
  std::string service_url;  // no trailing slash; empty when the embedded service failed
  std::string website_url;
  std::unique_ptr<service::Service> embedded;  // null when configured or failed
};

// Starts the embedded service when no address is configured. Never throws: a
// service that cannot start is logged and leaves the address empty, so the
// window still opens.
ServiceEndpoint connect_service(const std::filesystem::path& data_folder);

}  // namespace zembra::app
