/*
 * Turns a request path into a packed file's plain bytes and content type. AssetTable::serve
 * normalizes the path into a key, searches the table for it, falls back to the page document,
 * decompresses the entry and then chooses the type. No decompressed bytes are kept, so each
 * request decompresses its entry again.
 */
#include "assets/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace zembra::host::assets {
namespace {

constexpr std::string_view page_document = "/index.html";

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types_by_extension{{
    {"html", "text/html"},       {"htm", "text/html"},
    {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"css", "text/css"},         {"json", "application/json"},
    {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
    {"woff2", "font/woff2"},     {"woff", "font/woff"},
    {"ttf", "font/ttf"},         {"otf", "font/otf"},
    {"png", "image/png"},        {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},     {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},      {"webp", "image/webp"},
    {"txt", "text/plain"},       {"wasm", "application/wasm"},
}};

std::string lowercase(std::string_view text) {
  std::string lowered(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::string sniff_content_type(std::string_view bytes) {
  const auto start = bytes.find_first_not_of(" \t\r\n");
  // Text formats may follow leading whitespace and vary in case, so they are matched on a trimmed,
  // lower-cased head. Its 16 bytes cover the longest prefix tested, "<!doctype html" with 14.
  // Input of whitespace alone gives an empty head. The binary signatures below are compared with
  // the untouched bytes.
  const std::string head = lowercase(bytes.substr(start == std::string_view::npos ? bytes.size() : start, 16));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg")) return "image/svg+xml";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("wOF2")) return "font/woff2";
  return "application/octet-stream";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Path part only, percent escapes decoded once (a malformed escape stays as it is).
std::string table_key(std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays in the key as a literal question mark instead
  // of starting a query.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string key;
  if (!request_path.starts_with('/')) key += '/';
  for (std::size_t at = 0; at < request_path.size(); ++at) {
    // Both digits must lie inside the path. "/a%20b" yields 2 * 16 + 0 = 32, a space, while
    // "%2520" becomes "%20" and is not decoded again.
    if (request_path[at] == '%' && at + 2 < request_path.size() && hex_value(request_path[at + 1]) >= 0 &&
        hex_value(request_path[at + 2]) >= 0) {
      key += static_cast<char>(hex_value(request_path[at + 1]) * 16 + hex_value(request_path[at + 2]));
      at += 2;
    } else {
      key += request_path[at];
    }
  }
  return key;
}

Result<std::string> decompress(const PackedAsset& entry) {
  std::string bytes(entry.original_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so output
  // shorter than original_size is caught too.
  std::size_t size = bytes.size();
  const auto status =
      BrotliDecoderDecompress(entry.compressed_size, reinterpret_cast<const std::uint8_t*>(entry.compressed), &size,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.original_size) {
    return Failure{"packed asset " + std::string(entry.path) + " is damaged"};
  }
  return bytes;
}

}  // namespace

Result<PageAsset> AssetTable::serve(std::string_view request_path) const {
  const PackedAsset* entry = find(table_key(request_path));
  if (entry == nullptr) entry = find(page_document);
  if (entry == nullptr) return Failure{"the packed page has no " + std::string(page_document)};
  auto bytes = decompress(*entry);
  if (!bytes) return bytes.failure();
  // The type follows the entry served, not the request: an unknown "/settings" answers as
  // "/index.html" with text/html. This reads the bytes, so it must come before they are moved out.
  std::string content_type = content_type_for(entry->path, bytes.value());
  return PageAsset{std::string(entry->path), std::move(content_type), std::move(bytes).value()};
}

const PackedAsset* AssetTable::find(std::string_view path) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const PackedAsset& entry) { return entry.path == path; });
  return found == entries_.end() ? nullptr : &*found;
}

const AssetTable& page_assets() {
  static const AssetTable table(packed_page_assets());
  return table;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, keeping the whole path. Cutting to
  // the file name first stops a dot in a folder name from passing as an extension.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = lowercase(name.substr(dot + 1));
    for (const auto& [known, type] : types_by_extension) {
      if (known == extension) return std::string(type);
    }
  }
  return sniff_content_type(bytes);
}

}  // namespace zembra::host::assets
