#pragma once

#include <string_view>

namespace zembra::app {

// Source of host_shim.js, compiled in at build time.
std::string_view host_shim_source();

}  // namespace zembra::app
