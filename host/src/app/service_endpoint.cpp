/*
 * Settles the addresses of the account service and the website, taking the environment first and
 * the built-in value second. When that leaves no service address, a service is started in this
 * process and its loopback address is used. The website address comes last because it can fall
 * back on the service address.
 */
#include "service_endpoint.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace zembra::app {
namespace {

constexpr char kAppOrigin[] = "zembra://app";

// The environment wins over the build setting, so one build can be pointed
// at another service.
std::string setting(const char* variable, const char* built_in) {
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as unset.
  if (value != nullptr && *value != '\0') return value;
  return built_in;
}

// An address made only of slashes becomes empty, which makes connect_service start the embedded
// service.
std::string without_trailing_slashes(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

void start_embedded(ServiceEndpoint& endpoint, const std::filesystem::path& data_folder) {
  try {
    const std::filesystem::path folder = data_folder / "service";
    std::filesystem::create_directories(folder);
    service::Options options;
    options.database = folder / "zembra-service.sqlite";
    options.allowed_origins = {kAppOrigin};
    endpoint.embedded = std::make_unique<service::Service>(std::move(options));
    const unsigned short port = endpoint.embedded->start();
    // Set only after start() has returned the port, so an exception before this leaves the address
    // empty.
    endpoint.service_url = "http://127.0.0.1:" + std::to_string(port);
  } catch (const std::exception& error) {
    endpoint.embedded.reset();
    std::fprintf(stderr, "zembra: the built-in account service did not start: %s\n", error.what());
  }
}

}  // namespace

ServiceEndpoint connect_service(const std::filesystem::path& data_folder) {
  ServiceEndpoint endpoint;
  endpoint.service_url = without_trailing_slashes(setting("ZEMBRA_SERVICE_URL", ZEMBRA_BUILT_IN_SERVICE_URL));
  if (endpoint.service_url.empty()) start_embedded(endpoint, data_folder);
  endpoint.website_url = setting("ZEMBRA_WEBSITE_URL", ZEMBRA_BUILT_IN_WEBSITE_URL);
  if (endpoint.website_url.empty() && !endpoint.service_url.empty()) endpoint.website_url = endpoint.service_url + "/";
  return endpoint;
}

}  // namespace zembra::app
