// Times save_zembra_data's real path (backup of the previous file, atomic replace,
// fsync) on a realistic document against `dd conv=fsync` writing the same bytes,
// interleaved in one run so both see the same disk.
//
// usage: zembra_save_bench (--dataset FILE | --generator gen-dataset.py) [--runs N] [--dir DIR]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "documents/document_store.hpp"

namespace fs = std::filesystem;
using namespace zembra::bench;

int main(int argc, char** argv) {
  try {
    const DocumentBenchOptions options = parse_document_bench_options(argc, argv, "zembra_save_bench");
    const fs::path work = make_work_folder(options.dir.empty() ? fs::current_path() : options.dir, "zembra-save-bench");
    const fs::path dataset = dataset_or_generated(options.dataset, options.generator, options.transactions, work);
    const std::string document = read_all(dataset);
    const fs::path dd_output = work / "dd-output.json";

    zembra::host::documents::DocumentStore documents([](std::function<void()> task) { task(); });
    // One save first, so every timed save also writes the backup.
    if (auto saved = documents.save(document, "bench"); !saved) {
      throw std::runtime_error(saved.failure().text);
    }
    std::vector<double> saves, dds;
    for (int round = 0; round < options.runs; ++round) {
      saves.push_back(milliseconds([&] {
        if (auto saved = documents.save(document, "bench"); !saved) {
          throw std::runtime_error(saved.failure().text);
        }
      }));
      dds.push_back(milliseconds([&] {
        run({"dd", "if=" + dataset.string(), "of=" + dd_output.string(), "bs=1M", "conv=fsync", "status=none"});
      }));
    }
    const double save_median = median(saves), dd_median = median(dds);
    std::cout << "document: " << document.size() << " bytes, " << options.runs << " runs\n"
              << "save_zembra_data median: " << save_median << " ms\n"
              << "dd conv=fsync median:    " << dd_median << " ms\n"
              << "ratio save/dd:           " << save_median / dd_median << " (target <= 2)\n";
    fs::remove_all(work);
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    std::cerr << "zembra_save_bench: " << error.what() << '\n';
    return EXIT_FAILURE;
  }
}
