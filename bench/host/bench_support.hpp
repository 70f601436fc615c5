// Helpers shared by the host benchmarks.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembra::bench {

using Clock = std::chrono::steady_clock;

// Runs a program and waits for it; throws unless it exits with 0. Spawned
// without copying this process, so a large benchmark process does not make the
// baseline program slower to start.
inline void run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error(arguments.front() + " did not start");
  }
  int status = 0;
  if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments.front() + " failed");
  }
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

template <class Action>
inline double milliseconds(Action action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What the document benchmarks are told: a document to use or the generator that makes
// one of `transactions`, where to work, and how many timed runs.
struct DocumentBenchOptions {
  std::filesystem::path dataset;
  std::filesystem::path generator;
  std::string transactions = "10000";
  std::filesystem::path dir;
  int runs = 21;
};

inline DocumentBenchOptions parse_document_bench_options(int argc, char** argv, const std::string& program) {
  DocumentBenchOptions options;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string flag = argv[index];
    if (flag == "--dataset")
      options.dataset = argv[index + 1];
    else if (flag == "--generator")
      options.generator = argv[index + 1];
    else if (flag == "--transactions")
      options.transactions = argv[index + 1];
    else if (flag == "--dir")
      options.dir = argv[index + 1];
    else if (flag == "--runs")
      options.runs = std::stoi(argv[index + 1]);
    else
      throw std::runtime_error("unknown option " + flag);
  }
  if (options.dataset.empty() == options.generator.empty()) {
    throw std::runtime_error(
        "usage: " + program +
        " (--dataset FILE | --generator gen-dataset.py) [--transactions N] [--runs N] [--dir DIR]");
  }
  return options;
}

// A fresh folder under `parent` whose XDG homes the host code resolves its
// folders under, so a benchmark never touches the user's own data.
inline std::filesystem::path make_work_folder(const std::filesystem::path& parent, const std::string& name) {
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder in " + parent.string());
  const std::filesystem::path work = pattern;
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  return work;
}

// The given document, or one of `transactions` made by the generator in `work`, laid
// out as the page writes it (the generator spells numbers its own way, which the host
// answers with one whole save before the first change).
inline std::filesystem::path dataset_or_generated(const std::filesystem::path& dataset,
                                                  const std::filesystem::path& generator,
                                                  const std::string& transactions, const std::filesystem::path& work) {
  if (!dataset.empty()) return dataset;
  run({"python3", generator.string(), transactions, (work / "dataset").string()});
  const std::filesystem::path document = work / "dataset" / "zembra_data.json";
  run({"node", "-e",
       "const fs = require('fs'), file = process.argv[1];"
       "fs.writeFileSync(file, JSON.stringify(JSON.parse(fs.readFileSync(file, 'utf8')), null, 2));",
       document.string()});
  return document;
}

}  // namespace zembra::bench
