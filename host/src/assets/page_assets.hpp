// The page's files, packed into the program at build time (Brotli-compressed).
// The handler for the zembra://app scheme calls page_assets().serve(path) with the
// request's path and answers the bytes with the content type; the web view does
// not decode Brotli on custom schemes, so the bytes are already plain.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zembra::host::assets {

struct PackedAsset {
  std::string_view path;  // inside the page origin: "/index.html", "/assets/index-3f2a.js"
  const char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

// The table generated from the page build (pack_assets).
std::span<const PackedAsset> packed_page_assets();

struct PageAsset {
  std::string path;  // the table entry served
  std::string content_type;
  std::string bytes;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const PackedAsset> entries) : entries_(entries) {}

  // The entry for a request path: query and fragment are ignored, percent escapes
  // decoded once; a path that names no entry gets the page document, since the
  // page routes on its own. Fails only when the table itself is broken.
  Result<PageAsset> serve(std::string_view request_path) const;

 private:
  const PackedAsset* find(std::string_view path) const;

  std::span<const PackedAsset> entries_;
};

// The table compiled into this program.
const AssetTable& page_assets();

// By the file name's extension; by the first bytes when the name does not tell.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace zembra::host::assets
