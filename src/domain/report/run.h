// The run context of one report request, made inside its read transaction: the marina's zone
// and today, the caller's access, whether it may see customer names, and the loaders of what
// several reports share, each reading at most once per run and keeping what it read.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "domain/report/calc/upkeep.h"
#include "domain/report/service.h"
#include "store/db/runner.h"

namespace vorlo::store {
struct RentalSettings;
struct ReportRentalChargeLine;
}  // namespace vorlo::store

namespace vorlo::report {

struct CustomerInfo {
  std::string id;
  std::string category;
  std::string nationality;
  std::string name;  // empty without customers.read, and for an anonymised customer
};

class Run {
 public:
  // Reads the marina's zone (UTC when it cannot be loaded), today in it from the service's
  // clock, and whether the caller holds customers.read.
  Run(const Service& s, const Context& ctx, store::Runner& tx, const auth::Principal* p,
      Access acc);
  // The same with today given: the run of a second period beside a first one keeps the first
  // run's today, so that both read the same day even across midnight.
  Run(const Service& s, const Context& ctx, store::Runner& tx, const auth::Principal* p,
      Access acc, calendar::Date today);

  const Service& service() const { return s_; }
  const Context& ctx() const { return ctx_; }
  store::Runner& tx() const { return tx_; }
  const Access& access() const { return acc_; }
  const auth::Principal* principal() const { return p_; }
  calendar::Date today() const { return today_; }
  const calendar::Location* zone() const { return loc_.get(); }
  bool names() const { return names_; }

  // Completes the period: no `to` is today, no `from` 1 January of `to`'s year. The dates are
  // written back in every case; then "report: invalid period" when to is before from or the
  // period counts more than 400 nights.
  void Period(calendar::Date& from, calendar::Date& to) const;

  // The customers of `ids` the marina has, read once each per run (one query for the ids not
  // yet cached, none when every id is); names only with customers.read.
  std::map<std::string, CustomerInfo> CustomerInfos(const std::vector<std::string>& ids);
  // The names of `ids`; without customers.read an empty map and no query.
  std::map<std::string, std::string> CustomerNames(const std::vector<std::string>& ids);

  // What `make` reads, kept under `key` for the rest of the run: the reports of one dashboard
  // share the rows they read (the occupied nights and allocations of a period, say) instead of
  // reading them once per tile. The key names everything the rows depend on.
  template <class T, class F>
  const T& Memo(const std::string& key, F&& make) {
    auto it = memo_.find(key);
    if (it == memo_.end()) {
      it = memo_.emplace(key, std::make_shared<T>(make())).first;
    }
    return *static_cast<const T*>(it->second.get());
  }

 private:
  const Service& s_;
  const Context& ctx_;
  store::Runner& tx_;
  Access acc_;
  const auth::Principal* p_;
  calendar::Date today_;
  std::shared_ptr<const calendar::Location> loc_;
  bool names_ = false;
  std::map<std::string, CustomerInfo, std::less<>> name_cache_;
  std::map<std::string, std::shared_ptr<const void>, std::less<>> memo_;
};

// The customer ids in first-seen order, empty ones dropped.
class CustomerIDs {
 public:
  void Add(const std::string& id) {
    if (!id.empty() && seen_.insert(id).second) ids_.push_back(id);
  }
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  std::set<std::string, std::less<>> seen_;
  std::vector<std::string> ids_;
};

// The display code of a contract: empty without a kind or a number; "charter", "storage" and
// "transit" keep their kind, every other kind is coded as a mooring.
std::string ContractCode(std::string_view kind, int64_t year, int64_t number);

// The run steps of the reports.
calc::CashResult RunCash(Run& run, const Params& p);
calc::MaintenanceOutcome RunMaintenance(Run& run, const Params& p);
calc::UtilitiesOutcome RunUtilities(Run& run, const Params& p);
calc::RentalBuilt RunRental(Run& run, const Params& p);
calc::YardBuilt RunYard(Run& run, const Params& p);
calc::SensorsResult RunSensors(Run& run, const Params& p);
// A rental booking's display number: "NL", the year in four digits, "-", the number in six.
std::string RentalNumber(int64_t year, int64_t number);
// The kind of a rental charge line: the name after "rental:" in its plan key; "adjustment" on
// a correcting or adjustment charge; "unit", "skipper", "fuel", "late" or "damage" by the item
// it names; "extra" otherwise.
std::string RentalLineKind(const store::RentalSettings& s, const store::ReportRentalChargeLine& l);

}  // namespace vorlo::report
