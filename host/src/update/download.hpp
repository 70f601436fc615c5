// Downloading an installer, checking it and starting it, without a window system:
// progress reaches the page through an EventSink. Runs on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/events.hpp"
#include "core/result.hpp"

namespace zembra::host::update {

inline constexpr std::string_view progress_event = "update-download-progress";
inline constexpr std::size_t download_piece_size = 16384;
inline constexpr std::chrono::milliseconds progress_interval{60};

struct UpdateSettings {
  std::string public_key;  // base64 Ed25519 key that signs installers; empty refuses every update
  std::filesystem::path folder;
  std::chrono::milliseconds time_limit{120'000};  // the whole exchange, body included
  std::filesystem::path trusted_certificates;     // PEM file replacing the system's; empty keeps them
};

// What the update check offered.
struct Installer {
  std::optional<std::string> file_name;
  std::string signature;
  std::optional<std::uint64_t> size;  // the offered size; a file of another size is refused
};

// Passes an address with the https scheme (any case); refuses any other.
Result<void> check_download_address(std::string_view url);

// Downloads `url` into the updates folder in pieces of at most download_piece_size
// bytes, sending progress events at most every progress_interval (and when the
// announced size is reached) and a "completed" event at the end; then checks the
// size and signature, makes the file executable and starts it. On any failure the
// file is deleted and nothing runs. The failure's text is the user's message.
Result<void> download_and_install(const std::string& url, const Installer& installer, const UpdateSettings& settings,
                                  EventSink& events);

// The same check and start for an installer the page already holds.
Result<void> install_bytes(std::span<const std::uint8_t> bytes, const Installer& installer,
                           const UpdateSettings& settings);

}  // namespace zembra::host::update
