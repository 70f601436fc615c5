/*
 * Builds JSON bodies and records for sync tests without sending them. Record ids depend only on a
 * prefix and an index, so records can refer to each other before the other one is built, and
 * repeated calls give the same ids. The caller's `now` fills some time fields while others hold a
 * fixed time, so the same arguments give the same body. A wipe is derived from a finished full
 * push by taking its ids back out.
 */
#include "sync_fixtures.hpp"

#include <string>

namespace zembra::service::testing {
namespace {

// Joins the prefix, a number that grows with the index and five letters that spell the index in
// base 26, padded with "a". Index 27 is 1 * 26 + 1, so "tx-" gives "tx-1700000000027-aaabb". The
// letters repeat after 26^5 indexes, but the number still keeps the ids apart.
std::string record_id(const char* prefix, std::size_t index) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (std::size_t rest = index, i = 0; i < 5; ++i, rest /= 26) suffix.insert(suffix.begin(), letters[rest % 26]);
  return std::string(prefix) + std::to_string(1700000000000 + index) + "-" + suffix;
}

}  // namespace

// Puts one profile, "default", in the body and ties the generated records to it by profileId. A
// count of zero in `size` leaves that kind as an empty array rather than dropping its key, so
// wipe_body can still look it up.
nlohmann::json full_push_body(std::int64_t now, const AccountSize& size) {
  nlohmann::json body = {{"profiles",
                          {{{"id", "default"},
                            {"name", "Account"},
                            {"icon", "account_circle"},
                            {"color", "#A8C7FA"},
                            {"currency", "EUR"},
                            {"pinCode", nullptr},
                            {"createdAt", now},
                            {"updatedAt", now}}}},
                         {"transactions", nlohmann::json::array()},
                         {"categories", nlohmann::json::array()},
                         {"goals", nlohmann::json::array()},
                         {"plannedExpenses", nlohmann::json::array()},
                         {"activityLogs", nlohmann::json::array()}};
  // The values vary with the index but repeat: amounts run from 12.5 to 111.5 and days from 10 to
  // 27, which are two digits without padding. Index 20 gives an expense (20 % 3 is 2) of 32.5 on
  // 2024-03-12. With no categories the divisor becomes 1, which avoids a division by zero; the
  // transactions then carry the id of category 0 although the body has no such record.
  for (std::size_t i = 0; i < size.transactions; ++i) {
    body["transactions"].push_back({{"id", record_id("tx-", i)},
                                    {"profileId", "default"},
                                    {"type", i % 3 == 0 ? "income" : "expense"},
                                    {"amount", 12.5 + static_cast<double>(i % 100)},
                                    {"categoryId", record_id("cat-", i % (size.categories ? size.categories : 1))},
                                    {"goalId", nullptr},
                                    {"date", "2024-03-" + std::to_string(10 + i % 18)},
                                    {"description", "Groceries and a coffee"},
                                    {"createdAt", 1700000000000 + static_cast<std::int64_t>(i)},
                                    {"updatedAt", now}});
  }
  // Uses the same prefix and index range as the categoryId values above, so with at least one
  // category each transaction points at a record in this body. Changing the prefix here alone
  // would break that link.
  for (std::size_t i = 0; i < size.categories; ++i) {
    body["categories"].push_back({{"id", record_id("cat-", i)},
                                  {"profileId", "default"},
                                  {"type", "expense"},
                                  {"name", "Food " + std::to_string(i)},
                                  {"icon", "shopping_basket"},
                                  {"color", "#A8C7FA"},
                                  {"monthlyLimit", 500},
                                  {"budget", 500},
                                  {"isCustom", false},
                                  {"createdAt", now},
                                  {"updatedAt", 1700000000000}});
  }
  for (std::size_t i = 0; i < size.goals; ++i) {
    body["goals"].push_back({{"id", record_id("goal-", i)},
                             {"profileId", "default"},
                             {"name", "Holiday"},
                             {"icon", "flight"},
                             {"color", "#FFB4AB"},
                             {"targetAmount", 3000},
                             {"currentAmount", 250},
                             {"completedAt", nullptr},
                             {"isFavorite", false},
                             {"createdAt", 1700000000000},
                             {"updatedAt", now}});
  }
  for (std::size_t i = 0; i < size.planned_expenses; ++i) {
    body["plannedExpenses"].push_back({{"id", record_id("plan-", i)},
                                       {"profileId", "default"},
                                       {"name", "Rent"},
                                       {"amount", 800},
                                       {"categoryId", nullptr},
                                       {"dueDate", "2024-04-01"},
                                       {"isPaid", false},
                                       {"isRecurring", false},
                                       {"createdAt", 1700000000000},
                                       {"updatedAt", now}});
  }
  // Log entries carry no updatedAt, unlike the other kinds, and wipe_body leaves them out.
  for (std::size_t i = 0; i < size.activity_logs; ++i) {
    body["activityLogs"].push_back({{"id", record_id("act-", i)},
                                    {"profileId", "default"},
                                    {"timestamp", 1700000000000},
                                    {"actionType", "transaction_create"},
                                    {"description", "Added an expense"},
                                    {"details", "transaction"},
                                    {"createdAt", 1700000000000}});
  }
  return body;
}

// Only the id and updatedAt vary. The text is Cyrillic, so the record carries multi-byte UTF-8
// once it is serialized, and the two amounts cover a whole and a fractional number.
nlohmann::json statement_rule_record(const std::string& id, std::int64_t now) {
  return {{"id", id},       {"profileId", "default"}, {"field", "any"},   {"match", "contains"},
          {"text", "кофе"}, {"categoryId", "cat-1"},  {"order", 1},       {"sign", "expense"},
          {"minAmount", 0}, {"maxAmount", 50.5},      {"updatedAt", now}, {"deviceId", "device-a"}};
}

// The column numbers count from zero and agree with the fingerprint: in "date|amount" the date is
// column 0 and the amount column 1. Change them together.
nlohmann::json column_mapping_record(const std::string& id, std::int64_t now) {
  return {{"id", id},          {"profileId", "default"}, {"name", "Bank A"},      {"headerFingerprint", "date|amount"},
          {"delimiter", ";"},  {"quote", "\""},          {"hasHeader", true},     {"encoding", "windows-1251"},
          {"dateColumn", 0},   {"amountColumn", 1},      {"dateOrder", "DMY"},    {"decimalMark", ","},
          {"flipSign", false}, {"updatedAt", now},       {"deviceId", "device-a"}};
}

// Replaces each record of four kinds with a short deletion mark that keeps its id. Profiles and
// activity logs are not included. A push of the default size gives five marks: two transactions
// and one each of the other three kinds. A push that lacks one of the four keys makes at() throw.
nlohmann::json wipe_body(const nlohmann::json& full_push, std::int64_t now) {
  nlohmann::json body = nlohmann::json::object();
  for (const char* kind : {"transactions", "categories", "goals", "plannedExpenses"}) {
    body[kind] = nlohmann::json::array();
    for (const auto& record : full_push.at(kind)) {
      body[kind].push_back(
          {{"id", record.at("id")}, {"profileId", "default"}, {"isDeleted", true}, {"updatedAt", now}});
    }
  }
  return body;
}

}  // namespace zembra::service::testing
