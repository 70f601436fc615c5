// Only a window driven for tests takes a release key or certificates from its environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "update/start_settings.hpp"

namespace zembra::host::update {
namespace {

// The strings are plain pointers so that a row can tell an unset variable, null, from one that is
// set but empty.
struct Case {
  const char* name;
  bool automation;
  const char* key;           // the environment's test key; null: unset
  const char* certificates;  // the environment's certificates; null: unset
  const char* expected_key;
  const char* expected_certificates;
};

class StartSettings : public ::testing::TestWithParam<Case> {
 protected:
  // The environment belongs to the whole process, so values left here would reach later tests.
  void TearDown() override {
    unsetenv(test_key_variable);
    unsetenv(test_certificates_variable);
  }
};

// Null removes the variable rather than skipping it, so a value inherited from the shell that runs
// the tests cannot change a row.
void set_or_unset(const char* variable, const char* value) {
  if (value != nullptr) {
    setenv(variable, value, 1);
  } else {
    unsetenv(variable);
  }
}

TEST_P(StartSettings, KeyAndCertificates) {
  const Case& row = GetParam();
  set_or_unset(test_key_variable, row.key);
  set_or_unset(test_certificates_variable, row.certificates);
  // "built-in" is the key to fall back on. It must win whenever automation is false, whatever the
  // environment holds.
  const UpdateSettings settings = start_settings("built-in", row.automation);
  EXPECT_EQ(settings.public_key, row.expected_key);
  EXPECT_EQ(settings.trusted_certificates.string(), row.expected_certificates);
  EXPECT_EQ(settings.folder.filename(), "zembra_updates");
}

// The first two rows differ only in the automation flag, which shows that the flag alone decides.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartSettings,
    ::testing::Values(Case{"PlainStartIgnoresTheEnvironment", false, "test-key", "/tmp/ca.pem", "built-in", ""},
                      Case{"DrivenStartTakesBoth", true, "test-key", "/tmp/ca.pem", "test-key", "/tmp/ca.pem"},
                      Case{"DrivenStartWithoutThemKeepsTheBuiltIn", true, nullptr, nullptr, "built-in", ""},
                      Case{"EmptyValuesCountAsUnset", true, "", "", "built-in", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zembra::host::update
