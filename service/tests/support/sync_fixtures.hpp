#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace zembra::service::testing {

struct AccountSize {
  std::size_t transactions = 2;
  std::size_t categories = 1;
  std::size_t goals = 1;
  std::size_t planned_expenses = 1;
  std::size_t activity_logs = 1;
};

// A full push as the app builds it at the time `now` (milliseconds).
nlohmann::json full_push_body(std::int64_t now, const AccountSize& size = {});
// Well-formed records of the statement import's kinds, as the app pushes them.
nlohmann::json statement_rule_record(const std::string& id, std::int64_t now);
nlohmann::json column_mapping_record(const std::string& id, std::int64_t now);
// The wipe of every record in a full push body, at the time `now`.
nlohmann::json wipe_body(const nlohmann::json& full_push, std::int64_t now);

}  // namespace zembra::service::testing
