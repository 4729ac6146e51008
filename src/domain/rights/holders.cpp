// Holder payment plans (parsing, normalising, planning one holder) and the holder instalments:
// their reading with berth, name and overdue flag, and the issue step of the instalment job.
#include "domain/rights/holders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "store/berth_rights.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

using Obj = nlohmann::ordered_json;

// A syntax error, a wrong type, a bad date and a broken limit are all reported through this one
// error, so callers see the same field and code whatever the cause.
[[noreturn]] void PlanInvalid() { throw auth::MakeValidationError("plan", "invalid"); }

// Folds case byte by byte. The casts keep std::tolower within its domain, since a negative char
// would be undefined behaviour.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The member of `o` named `name` whatever its case (the last one when several match); null
// for none or a null value.
const Obj* PlanMember(const Obj& o, std::string_view name) {
  const Obj* found = nullptr;
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (SameName(it.key(), name)) found = &it.value();
  }
  // The null test comes after the scan, so a later null hides an earlier value:
  // {"count":2,"COUNT":null} reads as absent, while {"count":2,"COUNT":3} reads as 3.
  if (found != nullptr && found->is_null()) return nullptr;
  return found;
}

// Absent and null give nullopt, so the caller picks the default. Anything but an integer is
// refused, including "30" in quotes and 30.0.
std::optional<int64_t> PlanInt(const Obj& o, std::string_view name) {
  const Obj* v = PlanMember(o, name);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) {
    // The parser holds non-negative integers as unsigned, so the range is checked before the cast;
    // a value above INT64_MAX would otherwise turn negative.
    if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) PlanInvalid();
    return static_cast<int64_t>(v->get<uint64_t>());
  }
  if (!v->is_number_integer()) PlanInvalid();
  return v->get<int64_t>();
}

// An absent text and an explicit "" look the same to the caller, so a schedule without a mode goes
// on to validation with an empty mode.
std::string PlanText(const Obj& o, std::string_view name) {
  const Obj* v = PlanMember(o, name);
  if (v == nullptr) return "";
  if (!v->is_string()) PlanInvalid();
  return v->get<std::string>();
}

const Obj* PlanObject(const Obj& o, std::string_view name) {
  const Obj* v = PlanMember(o, name);
  if (v != nullptr && !v->is_object()) PlanInvalid();
  return v;
}

// The plan between its text and the policy; ParsePlan derives both results from one of these. The
// deposit's members stay optional so that an explicit "cents":0 is written back, while the plain
// integers use zero for absent.
struct PlanDoc {
  bool has_deposit = false;
  std::optional<int64_t> deposit_bp, deposit_cents;
  int64_t deposit_due_days = 0;
  bool has_schedule = false;
  std::string mode;
  std::vector<std::pair<std::string, int64_t>> dates;
  int64_t every_months = 0, count = 0, first_due_offset_months = 0, due_offset_days = 0;
  int64_t issue_days_before_due = 0;
  int64_t rounding_unit_cents = 0;
};

// Checks only the shape and the JSON types. Ranges, sums and known modes are left to
// schedule::Validate in ParsePlan, and unknown members drop out because nothing reads them.
PlanDoc DecodePlanDoc(std::string_view text) {
  Obj o;
  try {
    o = json::Parse(text);
  } catch (const std::exception&) {
    PlanInvalid();
  }
  PlanDoc d;
  if (o.is_null()) return d;
  if (!o.is_object()) PlanInvalid();
  if (const Obj* dep = PlanObject(o, "deposit")) {
    // Set by the object's presence, not its content: {"deposit":{}} becomes a deposit of 0 bp and
    // 0 cents in the policy, not a plan without a deposit.
    d.has_deposit = true;
    d.deposit_bp = PlanInt(*dep, "bp");
    d.deposit_cents = PlanInt(*dep, "cents");
  }
  d.deposit_due_days = PlanInt(o, "deposit_due_days").value_or(0);
  if (const Obj* s = PlanObject(o, "schedule")) {
    d.has_schedule = true;
    d.mode = PlanText(*s, "mode");
    if (const Obj* dates = PlanMember(*s, "dates")) {
      if (!dates->is_array()) PlanInvalid();
      for (const Obj& e : *dates) {
        if (e.is_null()) {
          // A null entry is kept as an empty one instead of being skipped, so validation sees as
          // many dates as were submitted.
          d.dates.emplace_back("", 0);
          continue;
        }
        if (!e.is_object()) PlanInvalid();
        d.dates.emplace_back(PlanText(e, "due_on"), PlanInt(e, "bp").value_or(0));
      }
    }
    d.every_months = PlanInt(*s, "every_months").value_or(0);
    d.count = PlanInt(*s, "count").value_or(0);
    d.first_due_offset_months = PlanInt(*s, "first_due_offset_months").value_or(0);
    d.due_offset_days = PlanInt(*s, "due_offset_days").value_or(0);
  }
  d.issue_days_before_due = PlanInt(o, "issue_days_before_due").value_or(0);
  d.rounding_unit_cents = PlanInt(o, "rounding_unit_cents").value_or(0);
  return d;
}

// Writes the members in a fixed order, which ordered_json preserves, and leaves out zero integers.
// Plans that differ only in member order, name case or explicit zeros therefore get the same text.
std::string EncodePlanDoc(const PlanDoc& d) {
  Obj o = Obj::object();
  if (d.has_deposit) {
    Obj dep = Obj::object();
    if (d.deposit_bp) dep["bp"] = *d.deposit_bp;
    if (d.deposit_cents) dep["cents"] = *d.deposit_cents;
    o["deposit"] = dep;
  }
  if (d.deposit_due_days != 0) o["deposit_due_days"] = d.deposit_due_days;
  Obj s = Obj::object();
  s["mode"] = d.mode;
  if (!d.dates.empty()) {
    Obj a = Obj::array();
    for (const auto& [due_on, bp] : d.dates) a.push_back(Obj{{"due_on", due_on}, {"bp", bp}});
    s["dates"] = a;
  }
  if (d.every_months != 0) s["every_months"] = d.every_months;
  if (d.count != 0) s["count"] = d.count;
  if (d.first_due_offset_months != 0) s["first_due_offset_months"] = d.first_due_offset_months;
  if (d.due_offset_days != 0) s["due_offset_days"] = d.due_offset_days;
  // The schedule is written even when only its mode is left. {"mode":"single","due_offset_days":0}
  // is stored as {"mode":"single"} and reads back with offset 0; without the schedule object,
  // ParsePlan would put in the default's 30 days.
  o["schedule"] = s;
  if (d.issue_days_before_due != 0) o["issue_days_before_due"] = d.issue_days_before_due;
  if (d.rounding_unit_cents != 0) o["rounding_unit_cents"] = d.rounding_unit_cents;
  return json::Encode(o);
}

// The comparison is strict: on 2025-06-15 an issued row due on the 14th is overdue and one due on
// the 15th is not. Scheduled, paid and cancelled rows are not overdue at any date.
bool HolderOverdue(const store::HolderInstallment& r, calendar::Date today) {
  return (r.status == "issued" || r.status == "partially_paid") && r.due_on.Before(today);
}

// Upper bound on the customer ids handed to one Names call; 1200 distinct customers are looked up
// as 500, 500 and 200.
constexpr size_t kHolderNameBatch = 500;

}  // namespace

// Decodes, fills in a missing schedule, builds the policy, validates it and only then encodes.
// Text and Policy come from the same PlanDoc, so parsing the stored text again yields the same
// policy.
ParsedPlan ParsePlan(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty() || t == "{}" || t == "null") t = kDefaultPlan;
  PlanDoc d = DecodePlanDoc(t);
  if (!d.has_schedule) {
    // A plan with only a deposit or a rounding unit keeps those and takes the default schedule.
    // Just the mode and the due offset are copied, so another schedule member added to
    // kDefaultPlan must be copied here too.
    PlanDoc def = DecodePlanDoc(kDefaultPlan);
    d.has_schedule = true;
    d.mode = def.mode;
    d.due_offset_days = def.due_offset_days;
  }
  ParsedPlan out;
  schedule::PaymentPolicy& p = out.Policy;
  if (d.has_deposit) {
    p.deposit = schedule::Deposit{d.deposit_bp.value_or(0), d.deposit_cents.value_or(0)};
  }
  p.deposit_due_days = d.deposit_due_days;
  p.schedule.mode = d.mode;
  for (const auto& [due_on, bp] : d.dates) {
    schedule::FixedDue f;
    f.bp = bp;
    // The length alone tells the two forms apart: "2025-09-01" has ten bytes and is parsed as a
    // full date, whereas "03-01" is kept as a month and day for schedule::Validate to judge.
    if (due_on.size() == 10) {
      try {
        f.date = calendar::Parse(due_on);
      } catch (const Error&) {
        PlanInvalid();
      }
    } else {
      f.month_day = due_on;
    }
    p.schedule.dates.push_back(std::move(f));
  }
  p.schedule.every_months = d.every_months;
  p.schedule.count = d.count;
  p.schedule.first_due_offset_months = d.first_due_offset_months;
  p.schedule.due_offset_days = d.due_offset_days;
  p.issue_days_before_due = d.issue_days_before_due;
  p.rounding_unit = d.rounding_unit_cents;
  try {
    schedule::Validate(p);
  } catch (const Error&) {
    PlanInvalid();
  }
  out.Text = EncodePlanDoc(d);
  return out;
}

std::vector<schedule::Item> PlanHolder(int64_t amount_cents, calendar::Date start,
                                       calendar::Date end, const schedule::PaymentPolicy& policy,
                                       calendar::Date today) {
  // A credit bypasses the policy: no deposit, split or rounding applies. With today 2026-03-10, a
  // start of 2026-04-01 is due that day, and a start of 2026-01-01 is due on 2026-03-10.
  if (amount_cents < 0) {
    schedule::Item credit;
    credit.seq = 1;
    credit.kind = std::string(schedule::kKindSingle);
    credit.issue_on = today;
    credit.due_on = start.After(today) ? start : today;
    credit.amount = money::Cents(amount_cents);
    return {credit};
  }
  // The end is exclusive, so the day after today is the earliest end that still leaves today
  // inside the window. A year ending 2026-01-01 and planned on 2026-03-10 gets the end 2026-03-11;
  // the start stays as it is.
  if (!end.After(today)) end = today.AddDays(1);
  return schedule::Plan(money::Cents(amount_cents), start, end, today, policy);
}

std::vector<store::HolderInstallment> HolderRowsOf(const std::vector<schedule::Item>& items,
                                                   const HolderSource& source, int64_t first_seq,
                                                   Time now) {
  std::vector<store::HolderInstallment> out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const schedule::Item& it = items[i];
    store::HolderInstallment r;
    r.id = store::NewID();
    r.source_type = source.SourceType;
    r.source_id = source.SourceID;
    r.run_id = source.RunID;
    r.right_id = source.RightID;
    r.customer_id = source.CustomerID;
    // Numbered by position; the planner's own seq is ignored. This lets the caller continue an
    // earlier series or join parts from several plans.
    r.seq = first_seq + static_cast<int64_t>(i);
    // Only the sign of the amount decides, so the planner's kind is not carried into the row.
    r.kind = it.amount.value() < 0 ? "credit" : "installment";
    r.issue_on = it.issue_on;
    r.due_on = it.due_on;
    r.amount_cents = it.amount.value();
    r.status = "scheduled";
    r.version = 1;
    r.created_at = now;
    r.updated_at = now;
    out.push_back(std::move(r));
  }
  return out;
}

// Collects the distinct customers and rights first, so each is looked up once however many rows
// share it, and then builds the views in the order of the rows.
std::vector<HolderInstallment> Service::HolderViews(const Context& ctx, store::Runner& r,
                                                    const store::MarinaScope& scope,
                                                    const Principal* p,
                                                    std::vector<store::HolderInstallment> rows,
                                                    calendar::Date today) const {
  const bool may_read =
      p != nullptr && p->Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  std::set<std::string> customers;
  std::set<std::string> right_ids;
  for (const auto& row : rows) {
    customers.insert(row.customer_id);
    if (!row.right_id.empty()) right_ids.insert(row.right_id);
  }
  std::map<std::string, std::string> names;
  if (may_read) {
    std::vector<std::string> batch;
    // The inner loop advances the shared iterator, which is why the outer one has no step of its
    // own. The batches come from a set and do not overlap, so merge finds no key twice.
    for (auto it = customers.begin(); it != customers.end();) {
      batch.clear();
      for (; it != customers.end() && batch.size() < kHolderNameBatch; ++it) batch.push_back(*it);
      names.merge(Names(ctx, r, scope, true, batch));
    }
  }
  std::map<std::string, std::string> berths;
  for (const std::string& id : right_ids) {
    try {
      berths[id] = store::GetBerthRight(ctx, r, scope, id).berth_id;
    } catch (const Error& err) {
      // A right that is not found leaves the berth blank instead of failing the whole list; other
      // errors still propagate.
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  std::vector<HolderInstallment> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    HolderInstallment v;
    if (auto it = berths.find(row.right_id); it != berths.end()) v.BerthID = it->second;
    if (auto it = names.find(row.customer_id); it != names.end()) v.DisplayName = it->second;
    // Must come before the move below, which empties the row's strings, the status among them.
    v.Overdue = HolderOverdue(row, today);
    v.Row = std::move(row);
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// An empty status means no filter. "overdue" passes as well, although it is derived from the
// status and the due date rather than being a status that rows are given.
void CheckHolderFilter(const store::HolderInstallmentFilter& f) {
  if (f.status.empty()) return;
  for (std::string_view s : kHolderFilterStatuses) {
    if (s == f.status) return;
  }
  throw auth::MakeValidationError("status", "invalid");
}

}  // namespace

HolderInstallmentPage Service::ListHolderInstallments(const Context& ctx, const Principal& p,
                                                      std::string_view marina_id,
                                                      std::string_view cursor, int64_t limit,
                                                      store::HolderInstallmentFilter filter) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  // Runs after the authorisation, so a caller without the permission gets that error and not one
  // about the filter.
  CheckHolderFilter(filter);
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Read once inside the transaction and used for both the query and the views, so the "overdue"
    // filter and the Overdue flag go by the same day.
    filter.today = Today(c, tx, scope);
    auto page = store::ListHolderInstallments(c, tx, scope, limit, filter, cursor);
    HolderInstallmentPage out;
    out.Items = HolderViews(c, tx, scope, &p, std::move(page.items), filter.today);
    out.NextCursor = std::move(page.next_cursor);
    return out;
  });
}

// The same checks and views as the paged list, but with no limit: the whole result is held in
// memory.
std::vector<HolderInstallment> Service::AllHolderInstallments(
    const Context& ctx, const Principal& p, std::string_view marina_id,
    store::HolderInstallmentFilter filter) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  CheckHolderFilter(filter);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    filter.today = Today(c, tx, scope);
    auto rows = store::AllHolderInstallments(c, tx, scope, filter);
    return HolderViews(c, tx, scope, &p, std::move(rows), filter.today);
  });
}

// The sorted set gives callers one common lock order, so two transactions locking overlapping
// rights through here do not wait on each other in a circle. Rows without a right lock nothing.
void Service::LockHolderRights(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               const std::vector<store::HolderInstallment>& rows) const {
  std::set<std::string> ids;  // ascending byte order, each once
  for (const auto& r : rows) {
    if (!r.right_id.empty()) ids.insert(r.right_id);
  }
  for (const std::string& id : ids) store::LockBerthRight(ctx, tx, scope, id);
}

// Works inside the caller's transaction and catches nothing: an error on one row leaves the loop,
// and the caller's rollback undoes the rows already issued. Returns the number issued, which can
// be lower than the number of due rows read.
int64_t Service::IssueDueTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, calendar::Date day,
                            int64_t limit) const {
  if (limit <= 0) limit = 200;
  std::vector<store::HolderInstallment> rows =
      store::DueHolderInstallments(ctx, tx, scope, day, limit);
  // Brings the rows of one right together, with the empty right id first. Stability matters:
  // within a right the rows keep the order in which the store returned them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const store::HolderInstallment& a, const store::HolderInstallment& b) {
                     return a.right_id < b.right_id;
                   });
  LockHolderRights(ctx, tx, scope, rows);
  const Time now = Now();
  const audit::Actor actor = audit::SystemActor();
  int64_t count = 0;
  for (const store::HolderInstallment& row : rows) {
    // The rows were read before the locks were taken. One that the store declines to issue now is
    // passed over without an audit entry, event, billing call or count.
    if (!store::IssueHolderInstallment(ctx, tx, scope, row.id, now)) continue;
    Obj data;
    data["source_type"] = row.source_type;
    data["due_on"] = row.due_on.String();
    data["amount_cents"] = row.amount_cents;
    auto ev = std::make_shared<event::RightsChangedData>();
    ev->entity = "holder_installment";
    ev->entity_id = row.id;
    ev->change = "issued";
    Change ch{"holder_installment.issue", "holder_installment", row.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", std::move(ev));
    Write(ctx, tx, scope, actor, ch);
    ++count;
    // Called after the audit entry and event are written. The hook gets the row as it was read, so
    // its status and version are those from before the issue.
    if (billing_ != nullptr) billing_->OnHolderInstallmentIssuedTx(ctx, tx, scope, actor, row);
  }
  return count;
}

}  // namespace vorlo::rights
