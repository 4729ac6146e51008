#include <map>
#include <utility>

#include "base/utf8.h"
#include "domain/report/frame.h"
#include "domain/report/errors.h"
#include "domain/report/run.h"
#include "domain/workorder/account/account.h"
#include "domain/workorder/machine.h"
#include "store/report_yard.h"

namespace vorlo::report {
namespace {

namespace account = workorder::account;

constexpr std::string_view kYardDefaultView = "hours";
// The lift window, 07:00 to 19:00, when the settings give none or an empty one.
constexpr int64_t kLiftFromSlot = 28;
constexpr int64_t kLiftToSlot = 76;

std::string_view YardView(const Params& p) {
  return p.view.empty() ? kYardDefaultView : std::string_view(p.view);
}

std::string YardName(const std::string& first, const std::string& last) {
  return std::string(TrimSpace(first + " " + last));
}

void YardEntries(Run& run, calc::YardInput& in) {
  for (store::ReportYardEntryRow& e :
       store::ReportYardEntries(run.ctx(), run.tx(), run.access().scope, in.from, in.to)) {
    in.entries.push_back(calc::YardEntry{
        std::move(e.id), e.work_date, std::move(e.employee_id), std::move(e.employee_code),
        YardName(e.first_name, e.last_name), std::move(e.department), std::move(e.work_order_id),
        workorder::OrderNumber(e.order_year, e.order_number), std::move(e.work_type_id),
        std::move(e.work_type_code), std::move(e.qualification_id), e.hours_milli,
        money::Cents(e.cost_cents)});
  }
}

void YardLoad(Run& run, calc::YardInput& in) {
  const store::MarinaScope& scope = run.access().scope;
  if (in.group_by == "bay") {
    for (store::ReportYardDayHours& d :
         store::ReportYardBayAssigned(run.ctx(), run.tx(), scope, in.from, in.to)) {
      in.bay_days.push_back(calc::YardBayDay{d.key.empty() ? std::string("none") : d.key,
                                             d.work_date, d.hours_milli});
    }
    return;
  }
  store::ReportYardStaff staff = store::ReportYardStaffOf(run.ctx(), run.tx(), scope, in.from, in.to);
  using DayKey = std::pair<std::string, calendar::Date>;
  std::map<DayKey, int64_t> assigned, actual;
  for (store::ReportYardDayHours& d :
       store::ReportYardAssigned(run.ctx(), run.tx(), scope, in.from, in.to)) {
    assigned[{std::move(d.key), d.work_date}] += d.hours_milli;
  }
  for (store::ReportYardDayHours& d :
       store::ReportYardActual(run.ctx(), run.tx(), scope, in.from, in.to)) {
    actual[{std::move(d.key), d.work_date}] += d.hours_milli;
  }
  std::map<std::string, std::vector<const store::EmployeeAbsence*>> absences;
  for (const store::EmployeeAbsence& a : staff.absences) absences[a.employee_id].push_back(&a);
  static const std::vector<const store::EmployeeAbsence*> kNoAbsence;
  static const std::vector<std::string> kNoQualification;
  auto value = [](const std::map<DayKey, int64_t>& m, const DayKey& k) {
    auto it = m.find(k);
    return it == m.end() ? int64_t{0} : it->second;
  };
  for (const store::Employee& e : staff.employees) {
    auto cal = staff.calendars.find(e.id);
    auto abs = absences.find(e.id);
    const auto& own_absences = abs == absences.end() ? kNoAbsence : abs->second;
    auto quals = staff.qualifications.find(e.id);
    const auto& own_quals = quals == staff.qualifications.end() ? kNoQualification : quals->second;
    std::string name = YardName(e.first_name, e.last_name);
    for (calendar::Date d = in.from; !d.After(in.to); d = d.AddDays(1)) {
      int64_t minutes = cal == staff.calendars.end() ? 0 : cal->second[d.ISOWeekday() - 1];
      int64_t absent = 0;
      for (const store::EmployeeAbsence* a : own_absences) {
        if (a->from_on.After(d) || a->to_on.Before(d)) continue;
        if (a->minutes_per_day) {
          absent += *a->minutes_per_day;
        } else {
          absent = minutes;
        }
      }
      DayKey key{e.id, d};
      in.days.push_back(calc::YardEmployeeDay{e.id, e.code, name, e.department, own_quals, d,
                                              calc::YardCapacityMilli(minutes, absent),
                                              value(assigned, key), value(actual, key)});
    }
  }
}

// The lookup tables every order's account shares, built once per run.
struct YardTables {
  std::map<std::string, std::string> item_type;
  std::map<std::string, account::VAT> item_vat;
  std::map<std::string, money::Cents> item_cost;
  std::map<std::string, std::string> work_type_code;
};

// Gives the order's account the rows of the shared tables for the items and employees it
// names, and nothing else: a copy of the whole catalogue per order would make the view cost
// orders × catalogue.
void OwnTables(const YardTables& tables,
               const std::map<std::string, std::vector<std::string>>& employee_quals,
               account::Source& src) {
  auto own = [&](const std::string& item) {
    if (item.empty() || src.item_vat.contains(item) || src.item_type.contains(item)) return;
    if (auto it = tables.item_type.find(item); it != tables.item_type.end()) {
      src.item_type.emplace(item, it->second);
    }
    if (auto it = tables.item_vat.find(item); it != tables.item_vat.end()) {
      src.item_vat.emplace(item, it->second);
    }
    if (auto it = tables.item_cost.find(item); it != tables.item_cost.end()) {
      src.item_cost.emplace(item, it->second);
    }
  };
  for (const account::BudgetLine& l : src.lines) own(l.item_id);
  for (const account::SourceMovement& m : src.movements) own(m.item_id);
  for (const account::ExternalCost& e : src.external) own(e.item_id);
  for (const auto& [qualification, item] : src.labour_items) own(item);
  for (const auto& [item, unit] : src.units) own(item);
  for (const account::SourceEntry& e : src.entries) {
    if (src.employee_quals.contains(e.employee_id)) continue;
    if (auto it = employee_quals.find(e.employee_id); it != employee_quals.end()) {
      src.employee_quals.emplace(e.employee_id, it->second);
    }
  }
}

void YardOrders(Run& run, calc::YardInput& in) {
  Time from = in.from.Time(run.zone());
  Time to = in.to.AddDays(1).Time(run.zone());
  store::ReportYardOrderData data =
      store::ReportYardOrders(run.ctx(), run.tx(), run.access().scope, in.from, in.to, from, to);
  YardTables tables;
  for (const store::Item& it : data.items) {
    tables.item_type[it.id] = it.item_type;
    tables.item_vat[it.id] = account::VAT{it.vat_rate_bp, it.vat_nature, it.price_includes_vat};
  }
  for (const auto& [item, cost] : data.item_costs) tables.item_cost[item] = money::Cents(cost);
  for (const store::WorkType& w : data.work_types) tables.work_type_code[w.id] = w.code;
  bool fixed_includes_external = data.has_settings && data.settings.fixed_includes_external;

  std::map<std::string, account::Source> sources;
  for (const store::WorkOrder& o : data.orders) {
    account::Source& src = sources[o.id];
    workorder::RateSnapshot snap = workorder::RateSnapshotOf(o.rate_snapshot.bytes());
    src.mode = o.billing_mode;
    src.fixed_includes_external = fixed_includes_external;
    src.order_work_type = o.work_type_id;
    src.units = std::move(snap.units);
    src.labour_items = std::move(snap.labour_items);
    src.snapshot_vat = std::move(snap.vat);
  }
  auto source = [&sources](const std::string& order) -> account::Source* {
    auto it = sources.find(order);
    return it == sources.end() ? nullptr : &it->second;
  };
  for (const store::WorkOrderLine& l : data.lines) {
    account::Source* src = source(l.work_order_id);
    if (src == nullptr) continue;
    src->lines.push_back(workorder::BudgetLineOf(l));
  }
  for (const store::WorkTask& t : data.tasks) {
    if (account::Source* src = source(t.work_order_id)) src->task_work_type[t.id] = t.work_type_id;
  }
  for (const store::ApprovedEntryRow& e : data.entries) {
    account::Source* src = source(e.work_order_id);
    if (src == nullptr) continue;
    src->entries.push_back(account::SourceEntry{e.id, e.employee_id, e.task_id,
                                                e.qualification_id, e.work_type_id,
                                                qty::Milli(e.hours_milli),
                                                money::Cents(e.cost_cents), e.late});
  }
  for (const store::StockMovement& m : data.movements) {
    account::Source* src = source(m.work_order_id);
    if (src == nullptr) continue;
    src->movements.push_back(account::SourceMovement{
        m.id, m.task_id, m.item_id, m.kind == "return", qty::Milli(m.qty_milli),
        money::Cents(m.unit_cost_cents), money::Cents(m.unit_price_cents), m.late});
  }
  for (const store::WorkOrderExternalCost& e : data.external) {
    account::Source* src = source(e.work_order_id);
    if (src == nullptr) continue;
    src->external.push_back(account::ExternalCost{e.id, e.item_id, e.work_type_id,
                                                  money::Cents(e.cost_cents), e.billable,
                                                  money::Cents(e.price_cents), e.late});
  }
  for (const store::WorkOrder& o : data.orders) {
    account::Account acc;
    try {
      account::Source& src = sources.at(o.id);
      OwnTables(tables, data.employee_quals, src);
      acc = account::Build(account::Assemble(src));
    } catch (const Error& e) {
      // An order billed in a way the account does not know is a stored value that does not
      // read: the run ends naming it rather than leaving the order out of the figures.
      if (errors::Is(e, account::kErrInvalidBillingMode)) {
        throw errors::Wrap(std::string(kErrStoredValue.text()) + ": work_orders " + o.id +
                               " billing_mode",
                           e);
      }
      throw;
    }
    calc::YardOrder y;
    y.id = o.id;
    y.number = workorder::OrderNumber(o.year, o.number);
    y.status = o.status;
    y.billing_mode = o.billing_mode;
    y.created_on = calendar::In(o.created_at, run.zone());
    if (!IsZero(o.invoiced_at)) y.invoiced_on = calendar::In(o.invoiced_at, run.zone());
    y.active = data.active.count(o.id) > 0;
    const account::Totals& t = acc.totals;
    y.revenue = t.revenue;
    y.cost = t.cost;
    y.cost_labour = t.cost_labour;
    y.cost_mat = t.cost_material;
    y.cost_service = t.cost_service;
    y.cost_ext = t.cost_ext;
    y.hours_milli = t.hours_labour.value();
    y.quote_net = acc.quote_net;
    for (const account::WorkTypeTotals& w : acc.by_work_type) {
      auto code = tables.work_type_code.find(w.work_type_id);
      y.by_work_type.push_back(calc::YardWorkTypeFigures{
          w.work_type_id, code == tables.work_type_code.end() ? std::string() : code->second,
          w.revenue, w.cost});
    }
    in.orders.push_back(std::move(y));
  }
}

void YardBookings(Run& run, calc::YardInput& in) {
  const store::MarinaScope& scope = run.access().scope;
  store::ReportYardBookingData data =
      store::ReportYardBookings(run.ctx(), run.tx(), scope, in.from, in.to);
  for (store::ReportYardBookingRow& b : data.bookings) {
    in.bookings.push_back(calc::YardBooking{std::move(b.id), std::move(b.equipment_id),
                                            std::move(b.equipment_code), b.date, b.from_slot,
                                            b.to_slot, std::move(b.purpose), std::move(b.status),
                                            std::move(b.work_order_id)});
  }
  in.equipment = std::move(data.equipment);
  int64_t lift_from = kLiftFromSlot, lift_to = kLiftToSlot;
  if (auto settings = store::WorkOrderYardSettings(run.ctx(), run.tx(), scope);
      settings && settings->lift_from_slot < settings->lift_to_slot) {
    lift_from = settings->lift_from_slot;
    lift_to = settings->lift_to_slot;
  }
  in.window_slots = lift_to - lift_from;
}

}  // namespace

calc::YardBuilt RunYard(Run& run, const Params& p) {
  calc::YardInput in;
  in.from = p.from;
  in.to = p.to;
  in.view = std::string(YardView(p));
  in.group_by = p.group_by;
  in.employee_id = p.employee_id;
  in.work_order_id = p.work_order_id;
  in.work_type_id = p.work_type_id;
  in.equipment_id = p.equipment_id;
  in.open_only = p.open_only;
  in.invoiced_in_period = p.invoiced_in_period;
  if (in.view == "load") {
    YardLoad(run, in);
  } else if (in.view == "hours") {
    YardEntries(run, in);
  } else if (in.view == "lifting") {
    YardBookings(run, in);
  } else if (in.view == "margins" || in.view == "margins_by_work_type") {
    YardOrders(run, in);
  }
  return calc::BuildYard(in);
}

bool HasYard(const auth::Principal* p, std::string_view marina_id, std::string_view org_id) {
  return auth::Can(p, org_id, marina_id, auth::Permission::kReportsAll) ||
         auth::Can(p, org_id, marina_id, auth::Permission::kReportsYard);
}

Access Service::AuthorizeYard(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id) const {
  auto [scope, perm] = auth::AuthorizeAny(
      ctx, *d_.db, p, marina_id, {auth::Permission::kReportsAll, auth::Permission::kReportsYard});
  return Access{std::move(scope), true};
}

void Service::CheckYard(const Context& ctx, const auth::Principal* p,
                        std::string_view marina_id) const {
  (void)AuthorizeYard(ctx, p, marina_id);
}

calc::YardResult Service::Yard(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, Params params) const {
  Access acc = AuthorizeYard(ctx, p, marina_id);
  if (!params.report.empty() && params.report != "yard") throw MakeFilterError("report");
  CheckPeriod(params.from, params.to);
  if (!calc::YardGroupAllowed(YardView(params), params.group_by)) {
    throw MakeFilterError("group_by");
  }
  return ExecWith(ctx, *this, p, std::move(acc), "yard", std::move(params),
                  [](Run& run, const Params& q) {
                    calc::YardResult res = RunYard(run, q).result;
                    Finish(res, run.today(), q);
                    return res;
                  },
                  /*log_run=*/false);
}

}  // namespace vorlo::report
