// The read-only rows behind the contract, presence and customer reports. Run inside the
// report's read transaction.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ReportCustomerRow {
  std::string id;
  std::string kind;  // "person" or "company"
  std::string first_name;
  std::string last_name;
  std::string company_name;
  std::string nationality;  // two letters or empty
  std::string category;     // "member", "resident", … or empty
  bool is_anonymized = false;
};

// The customers of `ids` in the scope's marina, by id; merged, archived and anonymised ones
// alike. No ids, no statement. The ids are read in batches of 500, so a long list stays under
// every engine's limit of bound parameters.
std::vector<ReportCustomerRow> ReportCustomers(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids);

}  // namespace vorlo::store
