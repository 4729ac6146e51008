/*
 * Sets up the state a report run shares and loads customers for it through a cache. The
 * constructor fixes the zone, today and the right to see names; later lookups rely on these, and
 * CustomerNames is a thin layer over CustomerInfos.
 */
#include "domain/report/run.h"

#include <set>

#include "clock/clock.h"
#include "domain/contract/service.h"
#include "domain/customer/codes.h"
#include "domain/report/errors.h"
#include "store/customers.h"
#include "store/deadlines.h"
#include "store/report_contracts.h"

namespace vorlo::report {

Run::Run(const Service& s, const Context& ctx, store::Runner& tx, const auth::Principal* p,
         Access acc)
    : s_(s), ctx_(ctx), tx_(tx), acc_(std::move(acc)), p_(p) {
  try {
    // Reads acc_ because acc has already been moved from. The zone must be settled before today_
    // is computed from it; an Error from either call falls back to UTC.
    loc_ = calendar::LoadLocation(store::MarinaTimezone(ctx, tx, acc_.scope));
  } catch (const Error&) {
    loc_ = nullptr;  // UTC
  }
  today_ = calendar::In(s.deps().clock->Now(), loc_.get());
  names_ = auth::Can(p, acc_.scope.OrgID(), acc_.scope.ID(), auth::Permission::kCustomersRead);
}

Run::Run(const Service& s, const Context& ctx, store::Runner& tx, const auth::Principal* p,
         Access acc, calendar::Date today)
    : Run(s, ctx, tx, p, std::move(acc)) {
  today_ = today;
}

void Run::Period(calendar::Date& from, calendar::Date& to) const {
  // The end is completed first because the start takes its year: with to on 10 March 2024 and no
  // from, the period starts on 1 January 2024.
  if (to.IsZero()) to = today_;
  if (from.IsZero()) from = calendar::Date::FromCivil(to.Year(), 1, 1);
  CheckPeriod(from, to);
}

std::map<std::string, CustomerInfo> Run::CustomerInfos(const std::vector<std::string>& ids) {
  std::vector<std::string> missing;
  std::set<std::string, std::less<>> seen;
  for (const std::string& id : ids) {
    if (id.empty() || name_cache_.count(id) > 0 || !seen.insert(id).second) continue;
    missing.push_back(id);
  }
  if (!missing.empty()) {
    for (const store::ReportCustomerRow& r :
         store::ReportCustomers(ctx_, tx_, acc_.scope, missing)) {
      CustomerInfo info{r.id, r.category, r.nationality, {}};
      if (names_ && !r.is_anonymized) {
        store::Customer c;
        c.kind = r.kind;
        c.first_name = r.first_name;
        c.last_name = r.last_name;
        c.company_name = r.company_name;
        info.name = customer::DisplayName(c);
      }
      // Only ids that returned a row are cached; an unknown id is left out of the result and
      // queried again on a later call.
      name_cache_[r.id] = std::move(info);
    }
  }
  std::map<std::string, CustomerInfo> out;
  for (const std::string& id : ids) {
    auto it = name_cache_.find(id);
    if (it != name_cache_.end()) out[id] = it->second;
  }
  return out;
}

std::map<std::string, std::string> Run::CustomerNames(const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  if (!names_) return out;
  // An anonymised customer still gets an entry here, with an empty name.
  for (auto& [id, info] : CustomerInfos(ids)) out[id] = info.name;
  return out;
}

std::string ContractCode(std::string_view kind, int64_t year, int64_t number) {
  if (kind.empty() || number == 0) return {};
  std::string_view coded =
      kind == "charter" || kind == "storage" || kind == "transit" ? kind : "mooring";
  return contract::ContractCode(coded, year, number);
}

}  // namespace vorlo::report
