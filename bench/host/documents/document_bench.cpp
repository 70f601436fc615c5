// Times the document store on a realistic history: one change made durable
// (apply_document_changes issued → answered, i.e. journal append + fdatasync)
// against `dd conv=fsync` of the same journal bytes, and one whole write of the
// document from the model (its pieces streamed with writev and digested, .bak,
// atomic replace, fsync) against
// `dd conv=fsync` of the same document bytes. Rounds are interleaved. Then the
// steps of a start's first load, each alone: reading the file (from the page
// cache) and checking it is UTF-8, checking its form, digesting it, scanning it
// into the model, and rendering the document without its journal, as the page
// first asks for it; and the whole first load as the store makes it.
//
// usage: zembra_document_bench --generator gen-dataset.py [--transactions N] [--runs N] [--dir DIR]
//        zembra_document_bench --dataset zembra_data.json [--runs N] [--dir DIR]

#include <cstdlib>
#include <optional>
#include <future>
#include <iostream>

#include "bench_support.hpp"
#include "documents/document_store.hpp"
#include "documents/document_text.hpp"
#include "documents/journal.hpp"
#include "storage/files.hpp"

namespace fs = std::filesystem;
using namespace zembra::bench;
using zembra::host::Json;
using zembra::host::documents::DocumentStore;

namespace {

// A new transaction shaped like `first`, under a fresh id.
Json add_transaction(const Json& first, int round) {
  Json transaction = first;
  transaction["id"] = "bench-" + std::to_string(round);
  std::string text = transaction.dump(2);
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    text.insert(at + 1, "    ");
  return Json::array(
      {{{"list", "transactions"}, {"put", {{{"id", transaction["id"]}, {"index", 0}, {"text", text}}}}}});
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const DocumentBenchOptions options = parse_document_bench_options(argc, argv, "zembra_document_bench");
    const fs::path work =
        make_work_folder(options.dir.empty() ? fs::current_path() : options.dir, "zembra-document-bench");
    const fs::path dataset = dataset_or_generated(options.dataset, options.generator, options.transactions, work);
    const std::string text = read_all(dataset);
    // Only the first transaction is kept: the parsed history would take gigabytes
    // and crowd the memory the store works in.
    std::size_t transaction_count = 0;
    Json first_transaction;
    {
      const Json document = Json::parse(text);
      transaction_count = document["transactions"].size();
      first_transaction = document["transactions"].at(0);
    }

    // The page's first start: a whole save of its own rendering, then changes.
    DocumentStore documents([](std::function<void()> task) { task(); }, std::chrono::hours(1));
    if (auto saved = documents.save(text, "bench"); !saved) throw std::runtime_error(saved.failure().text);
    const fs::path entry_file = work / "entry";
    // Separate outputs: truncating a large file would be timed with the small write.
    const fs::path dd_entry_output = work / "dd-entry-output", dd_document_output = work / "dd-document-output";
    const auto model = zembra::host::documents::DocumentText::scan(text, zembra::host::storage::json_form(text));
    const std::uint64_t text_digest = zembra::host::documents::digest(text);
    std::vector<double> changes, change_dds, writes, write_dds, digests;
    for (int round = 0; round < options.runs; ++round) {
      const Json change = add_transaction(first_transaction, round);
      std::ofstream(entry_file, std::ios::binary) << zembra::host::documents::encode_entry(0, change.dump());
      changes.push_back(milliseconds([&] {
        std::promise<zembra::host::Result<void>> answer;
        documents.apply("bench", change, [&answer](zembra::host::Result<void> applied) { answer.set_value(applied); });
        if (auto applied = answer.get_future().get(); !applied) throw std::runtime_error(applied.failure().text);
      }));
      change_dds.push_back(milliseconds([&] {
        run({"dd", "if=" + entry_file.string(), "of=" + dd_entry_output.string(), "conv=fsync", "status=none"});
      }));
      writes.push_back(milliseconds([&] { documents.flush(); }));
      write_dds.push_back(milliseconds([&] {
        run({"dd", "if=" + dataset.string(), "of=" + dd_document_output.string(), "bs=1M", "conv=fsync",
             "status=none"});
      }));
      digests.push_back(milliseconds([&] {
        const auto snapshot = model.snapshot();
        const auto parts = zembra::host::documents::pieces(snapshot);
        zembra::host::documents::Digest running(text.size());
        for (const std::string_view piece : parts) running.add(piece);
        if (running.finish() != text_digest) throw std::runtime_error("the model's pieces are another text");
      }));
    }
    const auto report = [](const char* what, const std::vector<double>& ours, const std::vector<double>& dd) {
      std::cout << what << ": median " << median(ours) << " ms, dd conv=fsync median " << median(dd) << " ms, ratio "
                << median(ours) / median(dd) << '\n';
    };
    std::cout << "document: " << text.size() << " bytes, " << transaction_count << " transactions, " << options.runs
              << " runs\n";
    report("one change durable (issued -> answered)", changes, change_dds);
    report("whole write from the model", writes, write_dds);
    std::cout << "of which laying out the model's pieces and digesting them: median " << median(digests) << " ms\n";

    std::vector<double> reads, utf8_checks, checks, identities, scans, renders, compact_renders, first_loads;
    std::vector<double> recent_renders, older_fields;
    // A start's two answers: this month's transactions with the rest of the document, the older ones' balance fields.
    const zembra::host::documents::RecentPart recent{"transactions", "date", "2026-12"};
    std::size_t older_count = 0;
    for (int round = 0; round < options.runs; ++round) {
      // The whole first load as a start makes it, with the checks on a thread of their own.
      std::optional<DocumentStore> fresh;
      fresh.emplace([](std::function<void()> task) { task(); }, std::chrono::hours(1));
      first_loads.push_back(milliseconds([&] {
        if (auto loaded = fresh->load_snapshot("bench", std::chrono::system_clock::now()); !loaded) {
          throw std::runtime_error(loaded.failure().text);
        }
      }));
      fresh.reset();
      std::string read;
      reads.push_back(milliseconds([&] { read = zembra::host::storage::read_text_file(dataset).value(); }));
      utf8_checks.push_back(milliseconds([&] {
        if (!zembra::host::storage::is_valid_utf8(read)) throw std::runtime_error("the document is not UTF-8");
      }));
      auto form = zembra::host::storage::JsonForm::not_json;
      checks.push_back(milliseconds([&] { form = zembra::host::storage::json_form(read); }));
      identities.push_back(milliseconds([&] { (void)zembra::host::documents::digest(read); }));
      std::optional<zembra::host::documents::DocumentText> scanned;
      scans.push_back(
          milliseconds([&] { scanned.emplace(zembra::host::documents::DocumentText::scan(std::move(read), form)); }));
      renders.push_back(milliseconds([&] {
        auto parted = zembra::host::documents::part_off(scanned->snapshot(), "activities");
        if (!parted || zembra::host::documents::render(parted->first).empty())
          throw std::runtime_error("no journal to part off");
      }));
      compact_renders.push_back(milliseconds([&] {
        auto parted = zembra::host::documents::part_off(scanned->snapshot(), "activities");
        if (!parted || zembra::host::documents::render_compact(parted->first).empty())
          throw std::runtime_error("no journal to part off");
      }));
      recent_renders.push_back(milliseconds([&] {
        auto parted = zembra::host::documents::part_off(scanned->snapshot(), "activities");
        if (!parted || !zembra::host::documents::take_older(parted->first, recent))
          throw std::runtime_error("no transactions to part");
        if (zembra::host::documents::render_compact(parted->first).empty())
          throw std::runtime_error("nothing rendered");
      }));
      older_fields.push_back(milliseconds([&] {
        auto snapshot = scanned->snapshot();
        const auto older = zembra::host::documents::take_older(snapshot, recent);
        if (!older) throw std::runtime_error("no transactions to part");
        older_count = older->size();
        if (zembra::host::documents::render_fields(*older, {"type", "amount", "goalId"}, snapshot.form).empty())
          throw std::runtime_error("nothing rendered");
      }));
    }
    std::cout << "a start's two answers, medians: without the journal and with the transactions from " << recent.from
              << " on " << median(recent_renders) << " ms; the balance fields of the " << older_count << " older ones "
              << median(older_fields) << " ms\n";
    std::cout << "a start's first load, medians: read " << median(reads) << " ms (of which the UTF-8 check "
              << median(utf8_checks) << " ms), form check " << median(checks) << " ms, digest " << median(identities)
              << " ms, model scan " << median(scans) << " ms, render without the journal " << median(renders)
              << " ms (without the spaces between tokens, as the page gets it: " << median(compact_renders) << " ms)\n";
    std::cout << "the first load as a start makes it (read, checks beside the digest and the scan): median "
              << median(first_loads) << " ms\n";
    fs::remove_all(work);
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    std::cerr << "zembra_document_bench: " << error.what() << '\n';
    return EXIT_FAILURE;
  }
}
