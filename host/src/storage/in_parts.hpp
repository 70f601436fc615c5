// The long passes over a history's text (reading it, reading its records' fields) run in parts side by side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zembra::host::storage {

inline constexpr std::size_t kMostParts = 8;

// Runs `work(from, to, part)` over [0, count) in at most kMostParts parts (one a core) of at least
// `smallest` each, parts after the first on threads of their own; a part that gets no thread runs on
// the caller's. Returns once every part is done, with the number of parts.
template <typename Work>
std::size_t in_parts(std::size_t count, std::size_t smallest, Work&& work) {
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  const std::size_t parts = std::clamp<std::size_t>(count / smallest, 1, std::min(cores, kMostParts));
  const auto run = [&](std::size_t part) { work(count * part / parts, count * (part + 1) / parts, part); };
  {
    std::vector<std::jthread> workers;
    for (std::size_t part = 1; part < parts; ++part) {
      try {
        workers.emplace_back(run, part);
      } catch (const std::system_error&) {
        run(part);
      }
    }
    run(0);
  }
  return parts;
}

}  // namespace zembra::host::storage
