// Installer files served beside the update check, over a real loopback socket.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_client.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service::testing {
namespace {

class Releases : public ::testing::Test {
 protected:
  // The secret lies one level above the served folder, just where "/releases/../secret.txt" would
  // lead. The hidden file lies inside it, so only its name can keep it back.
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "releases");
    std::ofstream(dir_.path() / "releases" / "Zembra_Setup_x64.run", std::ios::binary) << installer_;
    std::ofstream(dir_.path() / "secret.txt") << "outside the folder";
    std::ofstream(dir_.path() / "releases" / ".hidden") << "not offered";
    Options options;
    options.database = dir_.path() / "service.db";
    options.releases = dir_.path() / "releases";
    service_ = std::make_unique<Service>(options);
    port_ = service_->start();
  }

  // Declared before the service, so the folder with the database is removed only after the service
  // is destroyed.
  TempDir dir_;
  // 307,200 filler bytes and a distinct ending, 307,203 in all, so a body cut short or sent in the
  // wrong order shows up.
  std::string installer_ = std::string(300 * 1024, 'z') + "end";
  std::unique_ptr<Service> service_;
  unsigned short port_ = 0;
};

TEST_F(Releases, ServesTheInstallerWhole) {
  const Answer answer = get(port_, "/releases/Zembra_Setup_x64.run");
  ASSERT_EQ(answer.result_int(), 200);
  EXPECT_EQ(answer[http::field::content_length], std::to_string(installer_.size()));
  EXPECT_EQ(answer.body(), installer_);
}

TEST_F(Releases, ServeNothingElse) {
  // Covers climbing out plainly and with percent escapes, the folder itself, a deeper path and a
  // broken escape. All get the same 404, so the answer does not tell why.
  for (const char* target : {"/releases/missing.run", "/releases/../secret.txt", "/releases/%2e%2e%2fsecret.txt",
                             "/releases/.hidden", "/releases/", "/releases/sub/dir", "/releases/%zz"}) {
    SCOPED_TRACE(target);
    const Answer answer = get(port_, target);
    EXPECT_EQ(answer.result_int(), 404);
    EXPECT_EQ(answer.body().find("outside"), std::string::npos);
  }
}

}  // namespace
}  // namespace zembra::service::testing
