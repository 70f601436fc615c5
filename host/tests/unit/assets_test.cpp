#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/page_assets.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

using assets::AssetTable;
using assets::PackedAsset;

std::string brotli(const std::string& bytes) {
  std::string compressed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = compressed.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(compressed.data())));
  compressed.resize(size);
  return compressed;
}

// A small table built the way pack_assets builds the real one.
class SmallTable : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><div id=root></div>");
    add("/assets/app.js", "console.log('app')");
    add("/assets/a b.css", "body{}");
    add("/icon.png", "\x89PNG\r\n\x1a\n....");
  }
  void add(const std::string& path, const std::string& bytes) { files_.push_back({path, brotli(bytes), bytes.size()}); }
  std::vector<PackedAsset> entries() const {
    std::vector<PackedAsset> table;
    for (const auto& file : files_) {
      table.push_back({file.path, file.compressed.data(), file.compressed.size(), file.original_size});
    }
    return table;
  }

 private:
  struct File {
    std::string path;
    std::string compressed;
    std::size_t original_size;
  };
  std::vector<File> files_;
};

struct Request {
  std::string path;
  std::string served;
};

class AssetRequests : public SmallTable, public ::testing::WithParamInterface<Request> {};

TEST_P(AssetRequests, NameTheirEntryOrThePageDocument) {
  const auto table = entries();
  const auto asset = AssetTable(table).serve(GetParam().path);
  ASSERT_TRUE(asset.ok()) << asset.failure().text;
  EXPECT_EQ(asset.value().path, GetParam().served);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AssetRequests,
    ::testing::Values(Request{"/assets/app.js", "/assets/app.js"}, Request{"/assets/app.js?v=2#top", "/assets/app.js"},
                      Request{"/assets/app.js#x?y", "/assets/app.js"}, Request{"assets/app.js", "/assets/app.js"},
                      Request{"/assets/a%20b.css", "/assets/a b.css"}, Request{"/%61ssets/app.js", "/assets/app.js"},
                      Request{"/", "/index.html"}, Request{"", "/index.html"}, Request{"/settings/pin", "/index.html"},
                      Request{"/ASSETS/APP.JS", "/index.html"}, Request{"/assets/../icon.png", "/index.html"},
                      Request{"/assets/%2e%2e/icon.png", "/index.html"},
                      Request{"/assets/%2E%2E%2Ficon.png", "/index.html"}, Request{"/../../etc/passwd", "/index.html"},
                      Request{"/assets/", "/index.html"}, Request{"/assets/app.js%00.png", "/index.html"},
                      Request{"/%zz", "/index.html"}, Request{"/assets/app.js%", "/index.html"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST_F(SmallTable, ServesDecompressedBytesWithTheirType) {
  const auto table = entries();
  const auto script = AssetTable(table).serve("/assets/app.js").value();
  EXPECT_EQ(script.bytes, "console.log('app')");
  EXPECT_EQ(script.content_type, "text/javascript");
  const auto fallback = AssetTable(table).serve("/missing").value();
  EXPECT_EQ(fallback.bytes, "<!doctype html><div id=root></div>");
  EXPECT_EQ(fallback.content_type, "text/html");
}

TEST_F(SmallTable, BrokenTableIsAFailureNotACrash) {
  auto table = entries();
  table.erase(table.begin());  // no page document
  EXPECT_EQ(AssetTable(table).serve("/missing").failure().text, "the packed page has no /index.html");
  table.front().original_size += 1;
  EXPECT_EQ(AssetTable(table).serve(std::string(table.front().path)).failure().text,
            "packed asset " + std::string(table.front().path) + " is damaged");
}

class ContentTypes : public ::testing::TestWithParam<std::tuple<std::string, std::string, std::string>> {};

TEST_P(ContentTypes, FollowNameThenContent) {
  const auto& [path, bytes, type] = GetParam();
  EXPECT_EQ(assets::content_type_for(path, bytes), type);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ContentTypes,
    ::testing::Values(
        std::tuple{"/index.html", "", "text/html"}, std::tuple{"/assets/index-4Q9.js", "", "text/javascript"},
        std::tuple{"/assets/index-4Q9.css", "", "text/css"}, std::tuple{"/assets/inter.woff2", "", "font/woff2"},
        std::tuple{"/icon.png", "", "image/png"}, std::tuple{"/logo.SVG", "", "image/svg+xml"},
        std::tuple{"/manifest.json", "", "application/json"}, std::tuple{"/favicon.ico", "", "image/x-icon"},
        std::tuple{"/robots.txt", "", "text/plain"}, std::tuple{"/LICENSE", " <!DOCTYPE html>", "text/html"},
        std::tuple{"/glyphs", "wOF2\x00\x01", "font/woff2"}, std::tuple{"/picture", "\x89PNG\r\n\x1a\n", "image/png"},
        std::tuple{"/vector", "<svg xmlns=''>", "image/svg+xml"},
        std::tuple{"/blob", "\x01\x02", "application/octet-stream"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(PackedPage, HoldsEveryFileOfThePageBuildByteForByte) {
  const std::filesystem::path dist = ZEMBRA_UI_DIST;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
    const auto asset = assets::page_assets().serve(path);
    ASSERT_TRUE(asset.ok()) << asset.failure().text;
    EXPECT_EQ(asset.value().path, path);
    EXPECT_TRUE(asset.value().bytes == read_file(entry.path())) << path;
  }
  EXPECT_EQ(assets::packed_page_assets().size(), files);
}

}  // namespace
}  // namespace zembra::host::testing
