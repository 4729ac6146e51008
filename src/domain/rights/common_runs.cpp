// Common-charge runs: an approved budget split item by item over the berths of each item's
// thousandths table and then over the holders of the right in force on each berth; the draft
// keeps every row for inspection, issuing plans each holder's total as holder instalments.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "money/cents.h"
#include "pricing/allot.h"
#include "store/berth_rights.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/organizations.h"

namespace vorlo::rights {
namespace {

using RunJSON = nlohmann::json;

// The fixed transitions of a run.
struct RunStep {
  std::string_view from, action, to;
};
// The empty `from` stands for a run that does not exist yet. No row starts at "issued" or
// "discarded", so both are final: once there, a run can be neither issued nor discarded again.
constexpr RunStep kRunSteps[] = {
    {"", "create", "draft"}, {"draft", "issue", "issued"}, {"draft", "discard", "discarded"}};

// Looks for the exact pair of status and action and throws when no row matches: ("draft", "issue")
// gives "issued", while ("issued", "issue") is refused.
std::string RunNext(std::string_view from, std::string_view action) {
  for (const RunStep& s : kRunSteps) {
    if (s.from == from && s.action == action) return std::string(s.to);
  }
  throw Error(kErrInvalidTransition);
}

// The run locked, then checked for `action` and the caller's version; returns its next status.
std::string RunLockFor(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view run_id, std::string_view action, int64_t version,
                       store::CommonChargeRun& run) {
  // The row is locked before it is checked, so neither its status nor its version can change
  // between the check and the caller's update. Status is judged first: a caller with an old
  // version of an already issued run gets the invalid transition, not the version mismatch.
  run = store::LockCommonRun(ctx, tx, scope, run_id);
  std::string next = RunNext(run.status, action);
  if (run.version != version) throw Error(kErrVersionMismatch);
  return next;
}

// The right in force on each berth on `day` (the one that started latest) with its holders.
std::map<std::string, pricing::allot::BerthHolders> RunHoldersOn(const Context& ctx,
                                                                 store::Runner& r,
                                                                 const store::MarinaScope& scope,
                                                                 calendar::Date day) {
  // Holders are stored by right, not by berth, so this map first picks one right per berth and the
  // holder query below is made only for the picked ones. A berth without a right on `day` gets no
  // entry at all.
  std::map<std::string, std::string> right_of;
  for (const store::BerthRight& br : store::RightsActiveOn(ctx, r, scope, day, std::nullopt)) {
    right_of[br.berth_id] = br.id;  // ordered by from_on: the later start wins
  }
  std::vector<std::string> ids;
  for (const auto& [berth, right] : right_of) ids.push_back(right);
  std::map<std::string, std::vector<pricing::allot::Share>> shares;
  for (const store::BerthRightHolder& h : store::HoldersOfRights(ctx, r, scope, ids)) {
    shares[h.right_id].push_back({h.customer_id, h.share_millis});
  }
  std::map<std::string, pricing::allot::BerthHolders> out;
  for (const auto& [berth, right] : right_of) {
    // shares[right] yields an empty list for a right without holder rows, so the berth still
    // appears in the result, with its right but without holders.
    out[berth] = {berth, right, shares[right]};
  }
  return out;
}

struct RunAllotment {
  std::vector<pricing::allot::Allocation> Rows;
  RunTotals Totals;
};

// Splits every item's amount by its table and the holders on `day`.
RunAllotment RunAllocate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const std::vector<store::CommonChargeItem>& items,
                         const std::vector<int64_t>& amounts, calendar::Date day) {
  std::map<std::string, store::MillesimalTable> tables;
  std::vector<std::string> table_ids;
  for (const auto& i : items) {
    if (tables.contains(i.table_id)) continue;
    tables[i.table_id] = store::GetMillesimalTable(ctx, r, scope, i.table_id);
    table_ids.push_back(i.table_id);
  }
  auto entries = store::EntriesOfTables(ctx, r, scope, table_ids);
  std::vector<pricing::allot::Item> split;
  // items and amounts run in parallel: amounts[k] is the sum to split for items[k], so both need
  // the same length and order. An amount may be negative, as in a balance below the advances.
  for (size_t k = 0; k < items.size(); ++k) {
    pricing::allot::Item item{items[k].id, money::Cents(amounts[k]), {}};
    if (auto it = entries.find(items[k].table_id); it != entries.end()) {
      for (const auto& e : it->second) item.entries.push_back({e.berth_id, e.millis});
    }
    // Declared outside the try so that the handler can still read what SumMillis wrote to it and
    // pass that figure on with the error. Any error other than a wrong table sum goes through
    // unchanged.
    int64_t sum = 0;
    try {
      pricing::allot::SumMillis(item.entries, &sum);
    } catch (const Error& err) {
      if (errors::Is(err, pricing::allot::kErrTableSum)) {
        throw MakeSumError(kErrTableIncomplete, sum);
      }
      throw;
    }
    // Reached only when the entries passed the sum check, so 1000 is reported as the sum: the
    // caller can tell a complete table that is merely not active from one whose entries do not add
    // up. A draft table with a single entry of 1000 ends here.
    if (tables[items[k].table_id].status != "active") throw MakeSumError(kErrTableIncomplete, 1000);
    split.push_back(std::move(item));
  }
  RunAllotment out;
  try {
    out.Rows = pricing::allot::Common(split, RunHoldersOn(ctx, r, scope, day));
  } catch (const Error& err) {
    if (errors::Is(err, pricing::allot::kErrTableSum)) throw MakeSumError(kErrTableIncomplete, 0);
    throw MakeSumError(kErrSharesInvalid, 0);
  }
  // Maps an item id to its place in Totals.Items, which keeps the order of `items`, so the rows
  // can come in any order. Each row must carry one of these ids, since operator[] would take an
  // unknown one for position 0.
  std::map<std::string, size_t> at;
  for (size_t k = 0; k < items.size(); ++k) {
    at[items[k].id] = k;
    out.Totals.Items.push_back({items[k].id, items[k].name, amounts[k], 0, 0});
  }
  std::set<std::string> customers;
  for (const auto& a : out.Rows) {
    ItemTotal& t = out.Totals.Items[at[a.item_id]];
    t.AllocatedCents = AddCents(t.AllocatedCents, a.amount.value());
    out.Totals.TotalCents = AddCents(out.Totals.TotalCents, a.amount.value());
    // A row without a customer is a part that falls to the marina. It has already been added to
    // the allocated sum, so the marina share is contained in that sum and must not be added to it
    // again.
    if (a.customer_id.empty()) {
      t.MarinaShareCents = AddCents(t.MarinaShareCents, a.amount.value());
    } else {
      // The set counts a customer once, however many berths or items they have rows for: A and B
      // on one berth and C on another, over two items, give six rows but three holders.
      customers.insert(a.customer_id);
    }
  }
  out.Totals.Holders = static_cast<int64_t>(customers.size());
  return out;
}

std::vector<CommonAllocation> RunAllocationViews(const Service& svc, const Context& ctx,
                                                 store::Runner& r,
                                                 const store::MarinaScope& scope,
                                                 const Principal& p,
                                                 std::vector<store::CommonChargeAllocation> rows) {
  std::set<std::string> berth_set, customer_set;
  for (const auto& a : rows) {
    berth_set.insert(a.berth_id);
    if (!a.customer_id.empty()) customer_set.insert(a.customer_id);
  }
  auto berths = store::RightsBerthsByIDs(ctx, r, scope, {berth_set.begin(), berth_set.end()});
  auto names = svc.Names(ctx, r, scope,
                         p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead),
                         {customer_set.begin(), customer_set.end()});
  std::vector<CommonAllocation> out;
  out.reserve(rows.size());
  for (auto& a : rows) {
    CommonAllocation v{std::move(a), {}, {}};
    if (auto b = berths.find(v.Row.berth_id); b != berths.end()) v.BerthCode = b->second.code;
    if (auto n = names.find(v.Row.customer_id); n != names.end()) v.DisplayName = n->second;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

// The keys written here are the ones DecodeRunTotals looks up, and the text is stored with the
// run. Renaming a key on one side only would make stored values read back as their defaults,
// without an error.
std::string EncodeRunTotals(const RunTotals& t) {
  RunJSON items = RunJSON::array();
  for (const ItemTotal& i : t.Items) {
    items.push_back(RunJSON{{"item_id", i.ItemID},
                         {"name", i.Name},
                         {"amount_cents", i.AmountCents},
                         {"allocated_cents", i.AllocatedCents},
                         {"marina_share_cents", i.MarinaShareCents}});
  }
  return RunJSON{{"totals_by_item", items}, {"total_cents", t.TotalCents}, {"holders", t.Holders}}
      .dump();
}

// Reads leniently: text that does not parse or is not an object gives empty totals, and a missing
// key gives its default, so {"total_cents": 5} decodes to a total of 5 with no items and 0
// holders.
RunTotals DecodeRunTotals(std::string_view text) {
  RunTotals out;
  RunJSON j = RunJSON::parse(text, nullptr, false);
  if (!j.is_object()) return out;
  try {
    if (auto it = j.find("totals_by_item"); it != j.end() && it->is_array()) {
      for (const RunJSON& i : *it) {
        out.Items.push_back({i.value("item_id", ""), i.value("name", ""),
                             i.value("amount_cents", int64_t{0}),
                             i.value("allocated_cents", int64_t{0}),
                             i.value("marina_share_cents", int64_t{0})});
      }
    }
    out.TotalCents = j.value("total_cents", int64_t{0});
    out.Holders = j.value("holders", int64_t{0});
  } catch (const RunJSON::exception&) {
    // A value of the wrong type throws partway through; a fresh result is returned so that the
    // items read so far do not pass for a complete list.
    return RunTotals{};
  }
  return out;
}

CommonRun CommonRunOf(store::CommonChargeRun row) {
  CommonRun out{std::move(row), {}};
  out.Totals = DecodeRunTotals(out.Row.totals.bytes());
  return out;
}

std::vector<CommonRun> Service::ListCommonRuns(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               std::string_view budget_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = store::GetBudget(c, tx, scope, budget_id);
    std::vector<CommonRun> out;
    for (auto& run : store::RunsOfBudget(c, tx, scope, b.id)) {
      out.push_back(CommonRunOf(std::move(run)));
    }
    return out;
  });
}

CommonRun Service::GetCommonRun(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view run_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return CommonRunOf(store::GetCommonRun(ctx, *d_.db, scope, run_id));
}

CommonRun Service::CreateCommonRun(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view budget_id,
                                   std::string_view kind, std::optional<int64_t> share_bp,
                                   std::string_view plan) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  if (kind != "advance" && kind != "balance") throw auth::MakeValidationError("kind", "invalid");
  // Here 10000 is the whole budget and 5000 half of it; both ends of the range are allowed, so an
  // advance of 0 is a valid run. A balance takes no share, and even an explicit 0 is refused.
  if (kind == "advance" && (!share_bp || *share_bp < 0 || *share_bp > 10000)) {
    throw auth::MakeValidationError("share_bp", "required");
  }
  if (kind == "balance" && share_bp) throw auth::MakeValidationError("share_bp", "not_allowed");
  const ParsedPlan parsed = ParsePlan(plan);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The budget stays locked until the transaction ends, so runs created at the same time for one
    // budget take turns and each gets its own number from NextCommonRunSeq below.
    store::CommonChargeBudget b = store::LockBudget(c, tx, scope, budget_id);
    if (b.status != "approved") throw Error(kErrInvalidTransition);
    std::vector<store::CommonChargeItem> items = store::ItemsOfBudget(c, tx, scope, b.id);
    std::vector<int64_t> amounts;
    calendar::Date day;
    const int year = static_cast<int>(b.year);
    if (kind == "advance") {
      for (const auto& i : items) {
        // Half cents go to the even cent: 10001 at 5000 is 5000.5 and becomes 5000. The difference
        // is not lost, since the balance is later reckoned from the advances issued, not from the
        // share.
        amounts.push_back(
            pricing::allot::AdvanceAmount(money::Cents(i.budget_cents), *share_bp).value());
      }
      day = calendar::Date::FromCivil(year, 1, 1);
    } else {
      auto issued = store::IssuedSumsByItem(c, tx, scope, b.id, "advance");
      for (const auto& i : items) {
        if (!i.actual_cents) throw auth::MakeValidationError("actual_cents", "required");
        auto it = issued.find(i.id);
        // What was already charged as advances is taken off; an item without any has 0 taken off.
        // With an actual of 4000 and advances of 5000 the amount is -1000, money that goes back to
        // the holders.
        amounts.push_back(SubCents(*i.actual_cents, it == issued.end() ? 0 : it->second));
      }
      // The balance goes to whoever holds the berth on the last day of the year, the advance to
      // the holder on the first. If a berth changes hands in between, the two runs charge
      // different people.
      day = calendar::Date::FromCivil(year, 12, 31);
    }
    RunAllotment allot = RunAllocate(c, tx, scope, items, amounts, day);
    const Time now = Now();
    store::CommonChargeRun run;
    run.id = store::NewID();
    run.marina_id = scope.ID();
    run.budget_id = b.id;
    run.kind = std::string(kind);
    run.seq = store::NextCommonRunSeq(c, tx, scope, b.id, kind);
    run.share_bp = share_bp;
    run.reference_on = day;
    run.status = RunNext("", "create");
    run.totals = store::JSON(EncodeRunTotals(allot.Totals));
    run.plan = store::JSON(parsed.Text);
    run.created_by_user_id = p.user_id;
    run.version = 1;
    run.created_at = run.updated_at = now;
    store::InsertCommonRun(c, tx, scope, run);
    std::vector<store::CommonChargeAllocation> rows;
    rows.reserve(allot.Rows.size());
    for (const auto& a : allot.Rows) {
      // berth_share is the part of the whole berth and is repeated on each of its holders' rows;
      // amount is this holder's piece of it. To total an item, add up the amounts, not the berth
      // shares.
      rows.push_back({store::NewID(), scope.ID(), run.id, a.item_id, a.berth_id, a.right_id,
                      a.customer_id, a.berth_share.value(), a.amount.value(), now});
    }
    store::InsertCommonAllocations(c, tx, scope, rows);
    RunJSON data{{"kind", run.kind},
              {"seq", run.seq},
              {"total_cents", allot.Totals.TotalCents},
              {"allocations", static_cast<int64_t>(rows.size())}};
    Change ch{"common_run.create", "common_run", run.id, data.dump(), {}};
    ch.Events.emplace_back("rights.changed", RightsChanged("common_run", run.id, "created"));
    Write(c, tx, scope, p.Actor(), ch);
    return CommonRun{std::move(run), std::move(allot.Totals)};
  });
}

// Charges what the draft recorded: the stored allocations are summed per customer and not split
// anew, even if holders have changed since. All of it, from the lock to the event, is one
// transaction, so a failure for one holder leaves the run a draft with no instalments.
CommonRun Service::IssueCommonRun(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view run_id,
                                  int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeRun run;
    const std::string next = RunLockFor(c, tx, scope, run_id, "issue", version, run);
    store::CommonChargeBudget b = store::LockBudget(c, tx, scope, run.budget_id);
    // The budget was approved when the draft was made, but that may have changed since, so its
    // status and its tables are checked again. The set makes sure a table used by several items is
    // loaded once.
    if (b.status != "approved") throw Error(kErrInvalidTransition);
    std::set<std::string> checked;
    for (const auto& i : store::ItemsOfBudget(c, tx, scope, b.id)) {
      if (!checked.insert(i.table_id).second) continue;
      if (store::GetMillesimalTable(c, tx, scope, i.table_id).status != "active") {
        throw MakeSumError(kErrTableIncomplete, 0);
      }
    }
    struct Owed {
      std::string customer;
      int64_t total = 0;
      std::set<std::string> rights;
    };
    std::vector<Owed> owed;
    std::map<std::string, size_t> at;
    int64_t total = 0;
    for (const auto& a : store::AllocationsOfRun(c, tx, scope, run.id, "", "")) {
      // Added before marina rows are skipped, so this total is the whole run, while the sums in
      // `owed` cover only holders.
      total = AddCents(total, a.amount_cents);
      if (a.customer_id.empty()) continue;
      // The index is the place the next entry will take, and it is kept only when the customer is
      // new. `owed` thus follows the order in which customers first occur in the rows, and the map
      // only finds them again.
      auto [it, fresh] = at.try_emplace(a.customer_id, owed.size());
      if (fresh) owed.push_back({a.customer_id, 0, {}});
      Owed& o = owed[it->second];
      o.total = AddCents(o.total, a.amount_cents);
      if (!a.right_id.empty()) o.rights.insert(a.right_id);
    }
    const ParsedPlan plan = ParsePlan(run.plan.bytes());
    const Time now = Now();
    const calendar::Date today = Today(c, tx, scope);
    // An advance is planned over the budget year, from 1 January to 1 January of the next. A
    // balance starts today instead and is given 31 days.
    calendar::Date start = calendar::Date::FromCivil(static_cast<int>(b.year), 1, 1);
    calendar::Date end = calendar::Date::FromCivil(static_cast<int>(b.year) + 1, 1, 1);
    std::string source = "common_advance";
    if (run.kind == "balance") {
      start = today;
      end = today.AddDays(31);
      source = "common_balance";
    }
    std::vector<store::HolderInstallment> rows;
    for (const Owed& o : owed) {
      // A customer whose rows cancel out, say 500 on one item and -500 on another, gets no
      // instalment but still counts among the holders reported in the event.
      if (o.total == 0) continue;
      std::vector<schedule::Item> parts;
      try {
        parts = PlanHolder(o.total, start, end, plan.Policy, today);
      } catch (const Error&) {
        // The plan text was accepted at creation, but whether it can be applied depends on the
        // amount and dates, known only here. Whatever PlanHolder objects to is reported as a fault
        // of the plan.
        throw auth::MakeValidationError("plan", "invalid");
      }
      // An instalment covers the customer's whole total, so it can name a right only if all of it
      // comes from one. With berths under two rights the field stays empty.
      const std::string right = o.rights.size() == 1 ? *o.rights.begin() : "";
      for (auto& row : HolderRowsOf(parts, {source, run.id, run.id, right, o.customer}, 1, now)) {
        rows.push_back(std::move(row));
      }
    }
    run.status = next;
    run.issued_at = now;
    run.updated_at = now;
    store::UpdateCommonRun(c, tx, scope, run, version);
    store::InsertHolderInstallments(c, tx, scope, rows);
    RunJSON data{{"kind", run.kind},
              {"total_cents", total},
              {"installments", static_cast<int64_t>(rows.size())}};
    auto issued = std::make_shared<event::RunIssuedData>();
    issued->run_id = run.id;
    issued->year = b.year;
    issued->kind = run.kind;
    issued->total_cents = total;
    issued->holders = static_cast<int64_t>(owed.size());
    Change ch{"common_run.issue", "common_run", run.id, data.dump(), {}};
    ch.Events.emplace_back("common_charges.issued", issued);
    Write(c, tx, scope, p.Actor(), ch);
    return CommonRunOf(std::move(run));
  });
}

CommonRun Service::DiscardCommonRun(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view run_id,
                                    int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeRun run;
    // The call fills `run` with the locked row first and the new status is assigned over the old
    // one afterwards, so the rest of the row is kept as read. The allocation rows stay in place;
    // only the status ends the run.
    run.status = RunLockFor(c, tx, scope, run_id, "discard", version, run);
    run.updated_at = Now();
    store::UpdateCommonRun(c, tx, scope, run, version);
    RunJSON data{{"status", run.status}};
    Change ch{"common_run.discard", "common_run", run.id, data.dump(), {}};
    ch.Events.emplace_back("rights.changed", RightsChanged("common_run", run.id, "discarded"));
    Write(c, tx, scope, p.Actor(), ch);
    return CommonRunOf(std::move(run));
  });
}

CommonAllocationPage Service::ListCommonAllocations(const Context& ctx, const Principal& p,
                                                    std::string_view marina_id,
                                                    std::string_view run_id, int64_t limit,
                                                    std::string_view item_id,
                                                    std::string_view customer_id,
                                                    std::string_view cursor) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeRun run = store::GetCommonRun(c, tx, scope, run_id);
    auto page = store::PageAllocationsOfRun(c, tx, scope, limit, run.id, item_id, customer_id,
                                            cursor);
    return CommonAllocationPage{
        RunAllocationViews(*this, c, tx, scope, p, std::move(page.items)), page.next_cursor};
  });
}

std::vector<CommonAllocation> Service::AllCommonAllocations(const Context& ctx,
                                                            const Principal& p,
                                                            std::string_view marina_id,
                                                            std::string_view run_id,
                                                            std::string_view item_id,
                                                            std::string_view customer_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeRun run = store::GetCommonRun(c, tx, scope, run_id);
    return RunAllocationViews(*this, c, tx, scope, p,
                              store::AllocationsOfRun(c, tx, scope, run.id, item_id, customer_id));
  });
}

// --- Statements of a run.

namespace {

// Everything the statements look up by id, loaded once for the run. Items, tables and thousandths
// are read as they stand now, while the amounts come from the totals stored with the run.
struct RunContext {
  CommonRun Run;
  store::CommonChargeBudget Budget;
  std::map<std::string, store::CommonChargeItem> Items;
  std::map<std::string, store::MillesimalTable> Tables;
  std::map<std::string, std::map<std::string, int64_t>> Millis;  // table → berth → millis
};

RunContext RunContextOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view run_id) {
  RunContext out;
  out.Run = CommonRunOf(store::GetCommonRun(ctx, r, scope, run_id));
  out.Budget = store::GetBudget(ctx, r, scope, out.Run.Row.budget_id);
  std::vector<std::string> table_ids;
  for (auto& i : store::ItemsOfBudget(ctx, r, scope, out.Budget.id)) {
    if (!out.Tables.contains(i.table_id)) {
      out.Tables[i.table_id] = store::GetMillesimalTable(ctx, r, scope, i.table_id);
      table_ids.push_back(i.table_id);
    }
    out.Items[i.id] = std::move(i);
  }
  for (const auto& [table, entries] : store::EntriesOfTables(ctx, r, scope, table_ids)) {
    for (const auto& e : entries) out.Millis[table][e.berth_id] = e.millis;
  }
  return out;
}

StatementMarina RunMarina(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) {
  store::Marina m = store::GetMarina(ctx, r, scope);
  return {m.name, m.concession_expires_on};
}

StatementParty RunParty(const store::Customer& c) {
  return {c.kind, DisplayName(c), c.first_name, c.last_name, c.company_name, c.fiscal_code,
          c.vat_number};
}

}  // namespace

// Works on any runner and takes no principal, so permission must be checked by the caller, as
// HolderStatements does. It builds one statement per customer from the allocations, sorts them and
// only then attaches the instalments. An empty customer_id gives all holders.
std::vector<HolderStatement> Service::HolderStatementsTx(const Context& ctx, store::Runner& r,
                                                         const store::MarinaScope& scope,
                                                         std::string_view run_id,
                                                         std::string_view customer_id) const {
  RunContext rc = RunContextOf(ctx, r, scope, run_id);
  std::vector<store::CommonChargeAllocation> allocs =
      store::AllocationsOfRun(ctx, r, scope, rc.Run.Row.id, "", customer_id);
  const StatementMarina marina = RunMarina(ctx, r, scope);
  std::set<std::string> customer_set, berth_set;
  for (const auto& a : allocs) {
    if (a.customer_id.empty()) continue;
    customer_set.insert(a.customer_id);
    berth_set.insert(a.berth_id);
  }
  std::map<std::string, store::Customer> customers;
  for (auto& cu : store::CustomersByIDs(ctx, r, scope, {customer_set.begin(), customer_set.end()})) {
    customers[cu.id] = std::move(cu);
  }
  auto berths = store::RightsBerthsByIDs(ctx, r, scope, {berth_set.begin(), berth_set.end()});
  store::HolderInstallmentFilter filter;
  filter.run_id = rc.Run.Row.id;
  filter.customer_id = std::string(customer_id);
  std::vector<store::HolderInstallment> insts =
      store::AllHolderInstallments(ctx, r, scope, filter);
  std::map<std::string, int64_t> item_amount;
  for (const ItemTotal& t : rc.Run.Totals.Items) item_amount[t.ItemID] = t.AmountCents;

  std::vector<HolderStatement> out;
  std::map<std::string, size_t> at;
  for (const auto& a : allocs) {
    if (a.customer_id.empty()) continue;
    auto [it, fresh] = at.try_emplace(a.customer_id, out.size());
    if (fresh) {
      HolderStatement s;
      s.Marina = marina;
      s.CustomerID = a.customer_id;
      if (auto cu = customers.find(a.customer_id); cu != customers.end()) {
        s.Holder = RunParty(cu->second);
      }
      s.Year = rc.Budget.year;
      s.Kind = rc.Run.Row.kind;
      out.push_back(std::move(s));
    }
    // Fetched only after the push_back above, which may move the vector's elements and would leave
    // an earlier reference dangling.
    HolderStatement& s = out[it->second];
    CommonChargeLine line;
    if (auto item = rc.Items.find(a.item_id); item != rc.Items.end()) {
      line.Item = item->second.name;
      if (auto t = rc.Tables.find(item->second.table_id); t != rc.Tables.end()) {
        line.Table = t->second.code;
      }
      auto& by_berth = rc.Millis[item->second.table_id];
      // This is the berth's part in the item's table, not the holder's share in the berth, so all
      // holders of a berth see the same figure.
      if (auto m = by_berth.find(a.berth_id); m != by_berth.end()) line.Millis = m->second;
    }
    if (auto b = berths.find(a.berth_id); b != berths.end()) line.Berth = b->second.code;
    if (auto ia = item_amount.find(a.item_id); ia != item_amount.end()) {
      line.ItemAmountCents = ia->second;
    }
    line.BerthShareCents = a.berth_share_cents;
    line.HolderAmountCents = a.amount_cents;
    s.TotalCents = AddCents(s.TotalCents, a.amount_cents);
    s.Lines.push_back(std::move(line));
  }
  // Sorting moves the statements, so the positions in `at` no longer hold; the map of pointers
  // below is built after it for that reason. Customers with the same name are ordered by id, which
  // keeps their order fixed.
  std::stable_sort(out.begin(), out.end(), [](const HolderStatement& x, const HolderStatement& y) {
    if (x.Holder.DisplayName != y.Holder.DisplayName) {
      return x.Holder.DisplayName < y.Holder.DisplayName;
    }
    return x.CustomerID < y.CustomerID;
  });
  std::map<std::string, HolderStatement*> by_customer;
  for (auto& s : out) by_customer[s.CustomerID] = &s;
  for (const auto& i : insts) {
    if (i.status == "cancelled") continue;
    auto s = by_customer.find(i.customer_id);
    if (s == by_customer.end()) continue;
    s->second->Installments.push_back(
        {i.seq, i.kind, i.issue_on, i.due_on, i.amount_cents, i.status});
  }
  return out;
}

ItemsStatement Service::ItemsStatementTx(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::string_view run_id) const {
  RunContext rc = RunContextOf(ctx, r, scope, run_id);
  ItemsStatement out;
  out.Marina = RunMarina(ctx, r, scope);
  out.Year = rc.Budget.year;
  out.Kind = rc.Run.Row.kind;
  // Goes by the totals stored with the run, so no allocation rows are read and the items keep the
  // order they had at creation.
  for (const ItemTotal& t : rc.Run.Totals.Items) {
    CommonChargeItemTotal line;
    if (auto item = rc.Items.find(t.ItemID); item != rc.Items.end()) {
      line.Item = item->second.name;
      if (auto tb = rc.Tables.find(item->second.table_id); tb != rc.Tables.end()) {
        line.Table = tb->second.code;
      }
    }
    line.AmountCents = t.AmountCents;
    line.AllocatedCents = t.AllocatedCents;
    line.MarinaShareCents = t.MarinaShareCents;
    // Adds what was allocated, which already includes the marina's share.
    out.TotalCents = AddCents(out.TotalCents, t.AllocatedCents);
    out.Items.push_back(std::move(line));
  }
  return out;
}

std::vector<HolderStatement> Service::HolderStatements(const Context& ctx, const Principal& p,
                                                       std::string_view marina_id,
                                                       std::string_view run_id,
                                                       std::string_view customer_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return HolderStatementsTx(c, tx, scope, run_id, customer_id);
  });
}

ItemsStatement Service::ItemsStatementOf(const Context& ctx, const Principal& p,
                                         std::string_view marina_id,
                                         std::string_view run_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return ItemsStatementTx(c, tx, scope, run_id);
  });
}

}  // namespace vorlo::rights
