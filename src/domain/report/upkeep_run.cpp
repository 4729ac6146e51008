// The run steps of the maintenance and utilities reports: load the rows, turn them into the
// calculations' inputs (days in the marina's zone, contract codes, and, for a caller who may see
// money, the charged amount of each charged consumption and the value of each pending one).
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "domain/report/run.h"
#include "qty/milli.h"
#include "store/price_lists.h"
#include "store/report_upkeep.h"

namespace vorlo::report {
namespace {

calendar::Date DayOf(Time t, const calendar::Location* zone) {
  return t == Time() ? calendar::Date() : calendar::In(t, zone);
}

// The unit price of the item on the day, or none; asked once per (item, day) of one call.
class PriceCache {
 public:
  explicit PriceCache(Run& run) : run_(run) {}
  std::optional<int64_t> Of(const std::string& item_id, calendar::Date day) {
    auto key = std::make_pair(item_id, day);
    auto it = prices_.find(key);
    if (it == prices_.end()) {
      it = prices_
               .emplace(key, store::BaseRulePrice(run_.ctx(), run_.tx(), run_.access().scope,
                                                  item_id, day))
               .first;
    }
    return it->second;
  }

 private:
  Run& run_;
  std::map<std::pair<std::string, calendar::Date>, std::optional<int64_t>> prices_;
};

// Sets the charged amount of each charged consumption from the first free line of its charge
// with the same quantity and service nights, and the value of each pending one at its item's
// price on its last night (the meter's item, else the marina's default for power or water).
void UtilityAmounts(Run& run, const std::vector<store::ReportConsumptionRow>& rows,
                    std::vector<calc::UtilityConsumption>& uses) {
  const store::MarinaScope& scope = run.access().scope;
  std::vector<std::string> charge_ids;
  for (const auto& r : rows) {
    if (r.status == "charged" && !r.charge_id.empty()) charge_ids.push_back(r.charge_id);
  }
  std::sort(charge_ids.begin(), charge_ids.end());
  charge_ids.erase(std::unique(charge_ids.begin(), charge_ids.end()), charge_ids.end());
  std::vector<store::ReportUtilityLineRow> lines =
      store::ReportUtilityLines(run.ctx(), run.tx(), scope, charge_ids);
  // The lines of each charge, in line order, each serving at most one consumption.
  std::map<std::string, std::vector<std::pair<const store::ReportUtilityLineRow*, bool>>>
      by_charge;
  for (const auto& l : lines) by_charge[l.charge_id].emplace_back(&l, false);
  for (size_t i = 0; i < rows.size(); ++i) {
    const store::ReportConsumptionRow& r = rows[i];
    if (r.status != "charged" || r.charge_id.empty()) continue;
    auto it = by_charge.find(r.charge_id);
    if (it == by_charge.end()) continue;
    for (auto& [line, taken] : it->second) {
      if (taken || line->qty_milli != r.qty_milli || line->service_from != r.first_night ||
          line->service_to != r.last_night) {
        continue;
      }
      taken = true;
      uses[i].charged = calc::OptCents::Of(money::Cents(line->gross_cents));
      break;
    }
  }

  auto [power_item, water_item] = store::ReportUtilityItems(run.ctx(), run.tx(), scope);
  PriceCache prices(run);
  for (size_t i = 0; i < rows.size(); ++i) {
    const store::ReportConsumptionRow& r = rows[i];
    if (r.status != "pending") continue;
    std::string item = r.meter_item_id;
    if (item.empty() && r.kind == "power") item = power_item;
    if (item.empty() && r.kind == "water") item = water_item;
    if (item.empty()) continue;
    std::optional<int64_t> price = prices.Of(item, r.last_night);
    if (!price) continue;
    try {
      uses[i].pending_value =
          calc::OptCents::Of(qty::Milli(r.qty_milli).MulCents(money::Cents(*price)));
    } catch (const Error& e) {
      // A value past 64 bits stays unknown and counts among the unpriced.
      if (!errors::Is(e, qty::kErrOverflow)) throw;
    }
  }
}

}  // namespace

calc::MaintenanceOutcome RunMaintenance(Run& run, const Params& p) {
  const calendar::Location* zone = run.zone();
  auto rows = store::ReportMaintenanceTasks(run.ctx(), run.tx(), run.access().scope, p.from,
                                            p.to, p.from.Time(zone), p.to.AddDays(1).Time(zone));
  calc::MaintenanceInput in;
  in.from = p.from;
  in.to = p.to;
  in.today = run.today();
  in.group_by = p.group_by;
  in.status = p.status;
  in.element_type = p.element_type;
  in.overdue_only = p.task_overdue_only;
  in.full = run.access().full;
  in.tasks.reserve(rows.size());
  for (store::ReportMaintenanceTaskRow& r : rows) {
    in.tasks.push_back(calc::MaintenanceTask{
        std::move(r.id), std::move(r.element_type), std::move(r.element_id),
        std::move(r.element_code), std::move(r.intervention), std::move(r.source),
        std::move(r.priority), std::move(r.status), r.due_on, DayOf(r.done_at, zone),
        DayOf(r.created_at, zone), DayOf(r.updated_at, zone), r.internal_minutes.value_or(0),
        money::Cents(r.external_cost_cents.value_or(0))});
  }
  return calc::BuildMaintenance(in);
}

calc::UtilitiesOutcome RunUtilities(Run& run, const Params& p) {
  auto rows = store::ReportConsumptions(run.ctx(), run.tx(), run.access().scope, p.from, p.to);
  calc::UtilitiesInput in;
  in.from = p.from;
  in.to = p.to;
  in.group_by = p.group_by;
  in.kind = p.kind;
  in.status = p.status;
  in.meter_id = p.meter_id;
  in.contract_id = p.contract_id;
  in.full = run.access().full;
  in.consumptions.reserve(rows.size());
  for (const store::ReportConsumptionRow& r : rows) {
    in.consumptions.push_back(calc::UtilityConsumption{
        r.id, r.meter_id, r.meter_code, r.kind, r.resource_type, r.resource_id, r.contract_id,
        ContractCode(r.contract_kind, r.contract_year, r.contract_number), r.contract_kind,
        r.first_night, r.last_night, r.qty_milli, r.status, {}, {}});
  }
  if (in.full) UtilityAmounts(run, rows, in.consumptions);
  return calc::BuildUtilities(in);
}

}  // namespace vorlo::report
