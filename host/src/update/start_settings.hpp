// The update settings one start of the program uses.
#pragma once

#include <string>

#include "update/download.hpp"

namespace zembra::host::update {

// Read only by a window driven for tests (--automation): the test's own release key
// and the certificate of its throwaway https server. Whoever can set a program's
// environment and arguments can already run code as its user, so this widens nothing.
inline constexpr const char* test_key_variable = "ZEMBRA_TEST_UPDATE_KEY";
inline constexpr const char* test_certificates_variable = "ZEMBRA_TEST_UPDATE_CERTIFICATES";

// The built-in key and the user's updates folder; a driven window takes the test
// key and certificates from the environment where they are set.
UpdateSettings start_settings(std::string built_in_key, bool driven_by_automation);

}  // namespace zembra::host::update
