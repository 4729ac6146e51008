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

// The unit prices of the items over a range of days, from one read of their base rules; each
// day's price is chosen in memory as the per-day read would choose it.
class ItemPrices {
 public:
  ItemPrices(Run& run, const std::vector<std::string>& items, calendar::Date first,
             calendar::Date last)
      : rules_(store::ActiveBaseRulesOfItems(run.ctx(), run.tx(), run.access().scope, items,
                                             first, last)) {
    for (const store::DatedBaseRule& r : rules_) by_item_[r.rule.item_id].push_back(&r);
  }
  std::optional<int64_t> Of(const std::string& item_id, calendar::Date day) const {
    auto it = by_item_.find(item_id);
    if (it == by_item_.end()) return std::nullopt;
    return store::BaseRulePriceOn(it->second, day);
  }

 private:
  std::vector<store::DatedBaseRule> rules_;
  std::map<std::string, std::vector<const store::DatedBaseRule*>> by_item_;
};

// Sets the charged amount of each charged consumption from the first free line of its charge
// with the same quantity and service nights, and the value of each pending one at its item's
// price on its last night (the meter's item, else the marina's default for power or water),
// all prices from one read of the items' base rules.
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
  // The item that prices each pending consumption, and the days they are priced on.
  std::vector<std::string> items(rows.size());
  std::vector<std::string> wanted;
  calendar::Date first, last;
  for (size_t i = 0; i < rows.size(); ++i) {
    const store::ReportConsumptionRow& r = rows[i];
    if (r.status != "pending") continue;
    std::string item = r.meter_item_id;
    if (item.empty() && r.kind == "power") item = power_item;
    if (item.empty() && r.kind == "water") item = water_item;
    if (item.empty()) continue;
    if (first.IsZero() || r.last_night.Before(first)) first = r.last_night;
    if (last.IsZero() || r.last_night.After(last)) last = r.last_night;
    wanted.push_back(item);
    items[i] = std::move(item);
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  const ItemPrices prices(run, wanted, first, last);
  for (size_t i = 0; i < rows.size(); ++i) {
    const store::ReportConsumptionRow& r = rows[i];
    if (items[i].empty()) continue;
    std::optional<int64_t> price = prices.Of(items[i], r.last_night);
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
    // A task never changed since it was written has one instant for both: one day to find.
    const calendar::Date created_on = DayOf(r.created_at, zone);
    const calendar::Date updated_on =
        r.updated_at == r.created_at ? created_on : DayOf(r.updated_at, zone);
    in.tasks.push_back(calc::MaintenanceTask{
        std::move(r.id), std::move(r.element_type), std::move(r.element_id),
        std::move(r.element_code), std::move(r.intervention), std::move(r.source),
        std::move(r.priority), std::move(r.status), r.due_on, DayOf(r.done_at, zone),
        created_on, updated_on, r.internal_minutes.value_or(0),
        money::Cents(r.external_cost_cents.value_or(0))});
  }
  return calc::BuildMaintenance(std::move(in));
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
  // UtilityAmounts still reads the rows' kinds, states, charges, nights, quantities and items.
  for (store::ReportConsumptionRow& r : rows) {
    in.consumptions.push_back(calc::UtilityConsumption{
        std::move(r.id), std::move(r.meter_id), std::move(r.meter_code), r.kind,
        std::move(r.resource_type), std::move(r.resource_id), std::move(r.contract_id),
        ContractCode(r.contract_kind, r.contract_year, r.contract_number),
        std::move(r.contract_kind),
        r.first_night, r.last_night, r.qty_milli, r.status, {}, {}});
  }
  if (in.full) UtilityAmounts(run, rows, in.consumptions);
  return calc::BuildUtilities(std::move(in));
}

}  // namespace vorlo::report
