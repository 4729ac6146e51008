// Common-charge budgets: the yearly plan of a marina's common costs, item by item, each divided
// by a thousandths table; items change while the budget is a draft, actual amounts once it is
// approved.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "base/json.h"
#include "base/utf8.h"
#include "csvimport/parse.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "money/cents.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

// Counted in bytes by std::string::size, after trimming, so an accented letter in UTF-8 takes two
// of the 120. Budget names and item names share the limit, but only an item name has to be
// non-empty.
constexpr size_t kBudgetNameMax = 120;

// Puts the audit entry and the "rights.changed" event of one change on the caller's transaction,
// so a change that fails later leaves no audit row. The entity can be an item while the event
// still names its budget: an item creation is audited under the item's id and announced as a
// change to the budget's "items".
void BudgetWrite(const Service& svc, const Context& ctx, store::Runner& tx,
                 const store::MarinaScope& scope, const Principal& p, std::string action,
                 std::string entity_type, std::string_view entity_id, std::string_view budget_id,
                 std::string data, std::string_view change) {
  Change ch{std::move(action), std::move(entity_type), std::string(entity_id), std::move(data),
            {}};
  ch.Events.emplace_back("rights.changed", RightsChanged("budget", budget_id, change));
  svc.Write(ctx, tx, scope, p.Actor(), ch);
}

// Adds up the items the caller already holds, so no query is made. The planned total covers all
// items, but the actual total is set only when each item has an actual amount. Items with actuals
// 62000 and 2 give 62002; if the second had none, ActualCents would stay empty rather than show a
// partial 62000.
Budget BudgetViewOf(store::CommonChargeBudget row,
                    const std::vector<store::CommonChargeItem>& items) {
  Budget v{std::move(row), 0, std::nullopt, static_cast<int64_t>(items.size())};
  int64_t actual = 0;
  // A budget without items has no actual total, which is not the same as an actual total of 0.
  bool all_actual = !items.empty();
  for (const auto& i : items) {
    v.BudgetCents = AddCents(v.BudgetCents, i.budget_cents);
    if (i.actual_cents) {
      actual = AddCents(actual, *i.actual_cents);
    } else {
      all_actual = false;
    }
  }
  if (all_actual) v.ActualCents = actual;
  return v;
}

// For callers that hold only the budget row; those that have already read the items call
// BudgetViewOf directly and save the query.
Budget BudgetView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  store::CommonChargeBudget row) {
  auto items = store::ItemsOfBudget(ctx, r, scope, row.id);
  return BudgetViewOf(std::move(row), items);
}

// Pairs each item with the sum of its issued advances. The sums come from one query for the whole
// budget, keyed by item id, instead of one query per item.
std::vector<BudgetItem> BudgetItemViews(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        std::string_view budget_id,
                                        std::vector<store::CommonChargeItem> items) {
  auto advances = store::IssuedSumsByItem(ctx, r, scope, budget_id, "advance");
  std::vector<BudgetItem> out;
  out.reserve(items.size());
  for (auto& i : items) {
    BudgetItem v{std::move(i), 0};
    // The id is read from v.Row because i has just been moved from. An item missing from the map
    // has no issued advances and keeps the 0 set above.
    if (auto it = advances.find(v.Row.id); it != advances.end()) v.AdvancesCents = it->second;
    out.push_back(std::move(v));
  }
  return out;
}

// Folds case byte by byte so that CSV names match item names, as " LUCE " does "Luce" once
// trimmed. The lambda takes unsigned char because std::tolower is undefined for negative values,
// which bytes of multi-byte characters can be where char is signed.
std::string BudgetLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Does not return: the error just added makes ThrowIfAny throw. Callers rely on this and go on to
// use the value they have checked, without an else branch.
void BudgetFieldError(std::string field, std::string code) {
  auth::ValidationError v;
  v.Add(std::move(field), std::move(code));
  v.ThrowIfAny();
}

// Guards deleting a budget and creating, changing or deleting its items. The status is read from
// the locked row, and approval takes the same lock in BudgetAction, so a budget cannot become
// approved between this check and the item write that follows in the transaction.
store::CommonChargeBudget BudgetLockDraft(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          std::string_view budget_id) {
  store::CommonChargeBudget b = store::LockBudget(ctx, tx, scope, budget_id);
  if (b.status != "draft") throw Error(kErrInvalidTransition);
  return b;
}

}  // namespace

// Loads the budgets and then the items of each one, a query per budget, all inside one read
// transaction.
std::vector<Budget> Service::ListBudgets(const Context& ctx, const Principal& p,
                                         std::string_view marina_id) const {
  // The public methods here all start this way: the caller needs kRightsManage for the marina, and
  // the scope returned is what the store calls receive, not the raw marina id.
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<Budget> out;
    for (auto& b : store::ListBudgets(c, tx, scope)) out.push_back(BudgetView(c, tx, scope, b));
    return out;
  });
}

Budget Service::GetBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return BudgetView(ctx, *d_.db, scope, store::GetBudget(ctx, *d_.db, scope, id));
}

// Starts a budget as a draft at version 1. The input is checked before the transaction opens. A
// second budget for the same year in the marina is refused by the store with a conflict, not by a
// check here.
Budget Service::CreateBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                             int64_t year, std::string_view name) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  std::string n(TrimSpace(name));
  // Both ends are allowed: 2000 and 9999 pass, 1999 fails. The first failing field throws at once,
  // so a bad year hides a name that is too long.
  if (year < 2000 || year > 9999) BudgetFieldError("year", "out_of_range");
  if (n.size() > kBudgetNameMax) BudgetFieldError("name", "too_long");
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const Time now = Now();
    store::CommonChargeBudget b;
    b.id = store::NewID();
    b.marina_id = scope.ID();
    b.year = year;
    b.name = n;
    b.status = "draft";
    b.version = 1;
    b.created_at = b.updated_at = now;
    store::InsertBudget(c, tx, scope, b);
    nlohmann::ordered_json data;
    data["year"] = year;
    BudgetWrite(*this, c, tx, scope, p, "budget.create", "budget", b.id, b.id,
                json::Encode(data), "created");
    // A new budget has no items, so the view is built from an empty list: total 0, no actual
    // amount.
    return BudgetViewOf(std::move(b), {});
  });
}

namespace {

// Update is allowed in draft and approved, approve leads from draft to approved, and close from
// approved to closed. No step leads back, so a closed budget stays as it is.
enum class BudgetStep { kUpdate, kApprove, kClose };

// Common path of rename, approval and closing: lock the row, compare the version, check that the
// status allows the step, save, then audit. The version comes before the status, so a caller with
// a stale copy gets a version mismatch even when the step would be refused anyway.
Budget BudgetAction(const Service& svc, const Context& ctx, store::DB& db,
                           const store::MarinaScope& scope, const Principal& p,
                           std::string_view id, int64_t version, BudgetStep step,
                           const std::optional<std::string>& name) {
  return db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = store::LockBudget(c, tx, scope, id);
    if (b.version != version) throw Error(kErrVersionMismatch);
    const Time now = svc.Now();
    std::string word;
    std::vector<store::CommonChargeItem> items = store::ItemsOfBudget(c, tx, scope, b.id);
    switch (step) {
      case BudgetStep::kUpdate:
        word = "update";
        if (b.status == "closed") throw Error(kErrInvalidTransition);
        // A missing name leaves the stored one alone, while an empty or blank one clears it.
        if (name) {
          std::string n(TrimSpace(*name));
          if (n.size() > kBudgetNameMax) BudgetFieldError("name", "too_long");
          b.name = n;
        }
        break;
      case BudgetStep::kApprove:
        word = "approve";
        if (b.status != "draft") throw Error(kErrInvalidTransition);
        // Items can be added only to a draft, so a budget approved empty could never receive any
        // here.
        if (items.empty()) BudgetFieldError("items", "required");
        b.status = "approved";
        b.approved_at = now;
        break;
      case BudgetStep::kClose:
        word = "close";
        if (b.status != "approved") throw Error(kErrInvalidTransition);
        b.status = "closed";
        b.closed_at = now;
        break;
    }
    b.updated_at = now;
    store::UpdateBudget(c, tx, scope, b, version);
    nlohmann::ordered_json data;
    data["status"] = b.status;
    // The word chosen in the switch serves twice: "approve" gives the audit action
    // "budget.approve" and the change "approve" in the event.
    BudgetWrite(svc, c, tx, scope, p, "budget." + word, "budget", b.id, b.id, json::Encode(data),
                word);
    // The items read at the start are still right for the totals, since no step touches them.
    return BudgetViewOf(std::move(b), items);
  });
}

}  // namespace

// The version is the one the caller last read. A rename still goes through once the budget is
// approved, unlike changes to its items.
Budget Service::UpdateBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t version,
                             std::optional<std::string> name) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return BudgetAction(*this, ctx, *d_.db, scope, p, id, version, BudgetStep::kUpdate, name);
}

Budget Service::ApproveBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return BudgetAction(*this, ctx, *d_.db, scope, p, id, version, BudgetStep::kApprove, {});
}

Budget Service::CloseBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return BudgetAction(*this, ctx, *d_.db, scope, p, id, version, BudgetStep::kClose, {});
}

void Service::DeleteBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = BudgetLockDraft(c, tx, scope, id);
    // This method does not compare the version itself; it hands it to the store together with the
    // id.
    store::DeleteBudget(c, tx, scope, version, b.id);
    BudgetWrite(*this, c, tx, scope, p, "budget.delete", "budget", b.id, b.id, {}, "deleted");
  });
}

// Fetches the budget within the marina's scope first, then uses its stored id for the items and
// their advances, all in one read transaction.
std::vector<BudgetItem> Service::ListBudgetItems(const Context& ctx, const Principal& p,
                                                 std::string_view marina_id,
                                                 std::string_view budget_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = store::GetBudget(c, tx, scope, budget_id);
    return BudgetItemViews(c, tx, scope, b.id, store::ItemsOfBudget(c, tx, scope, b.id));
  });
}

namespace {

// Checks and takes the given fields of an item, in their order.
void BudgetTakeItem(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const BudgetItemInput& in, store::CommonChargeItem& item) {
  // Name and amount errors are gathered here and thrown together at the end, so a blank name with
  // amount -1 reports both. Fields that are absent keep the value item already has, which lets
  // creation and update share this function.
  auth::ValidationError v;
  if (in.Name) {
    std::string n(TrimSpace(*in.Name));
    if (n.empty() || n.size() > kBudgetNameMax) v.Add("name", "invalid");
    item.name = n;
  }
  // A table that is not found throws from the store straight away, ahead of the gathered errors:
  // with an unknown table, a blank name and amount -1, the caller sees just "store: not found".
  if (in.TableID) item.table_id = store::GetMillesimalTable(ctx, tx, scope, *in.TableID).id;
  if (in.BudgetCents) {
    if (*in.BudgetCents < 0) v.Add("budget_cents", "out_of_range");
    item.budget_cents = *in.BudgetCents;
  }
  if (in.Sort) item.sort = *in.Sort;
  // The item may hold refused values by now, so this has to throw before the caller writes it.
  v.ThrowIfAny();
}

std::string BudgetItemData(const store::CommonChargeItem& item) {
  nlohmann::ordered_json data;
  data["budget_cents"] = item.budget_cents;
  data["table_id"] = item.table_id;
  return json::Encode(data);
}

}  // namespace

BudgetItem Service::CreateBudgetItem(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view budget_id,
                                     BudgetItemInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = BudgetLockDraft(c, tx, scope, budget_id);
    // Required here and not in BudgetTakeItem, where an absent field means "no change". Sort may
    // be missing; the item then keeps its default.
    if (!in.Name || !in.TableID || !in.BudgetCents) BudgetFieldError("item", "required");
    const Time now = Now();
    store::CommonChargeItem item;
    item.id = store::NewID();
    item.marina_id = scope.ID();
    item.budget_id = b.id;
    item.version = 1;
    item.created_at = now;
    BudgetTakeItem(c, tx, scope, in, item);
    item.updated_at = now;
    store::InsertBudgetItem(c, tx, scope, item);
    BudgetWrite(*this, c, tx, scope, p, "budget.item_create", "budget_item", item.id, b.id,
                BudgetItemData(item), "items");
    return BudgetItem{std::move(item), 0};
  });
}

// The version belongs to the item. The budget is locked and must be a draft, but its own version
// does not move, so editing items does not make a caller's copy of the budget stale.
BudgetItem Service::UpdateBudgetItem(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view budget_id,
                                     int64_t version, std::string_view item_id,
                                     BudgetItemInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = BudgetLockDraft(c, tx, scope, budget_id);
    store::CommonChargeItem item = store::GetBudgetItem(c, tx, scope, b.id, item_id);
    if (item.version != version) throw Error(kErrVersionMismatch);
    BudgetTakeItem(c, tx, scope, in, item);
    item.updated_at = Now();
    // The store call also raises the version in item, so the row returned below carries the new
    // number, 2 after a first update.
    store::UpdateBudgetItem(c, tx, scope, item, version);
    BudgetWrite(*this, c, tx, scope, p, "budget.item_update", "budget_item", item.id, b.id,
                BudgetItemData(item), "items");
    return BudgetItem{std::move(item), 0};
  });
}

// The draft check comes first, under the budget's lock; the version goes to the store with the
// item id.
void Service::DeleteBudgetItem(const Context& ctx, const Principal& p,
                               std::string_view marina_id, std::string_view budget_id,
                               int64_t version, std::string_view item_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = BudgetLockDraft(c, tx, scope, budget_id);
    store::DeleteBudgetItem(c, tx, scope, version, b.id, item_id);
    BudgetWrite(*this, c, tx, scope, p, "budget.item_delete", "budget_item", item_id, b.id, {},
                "items");
  });
}

// Records what the items really cost, from a list, a CSV text or both, on an approved budget. CSV
// rows are turned into list entries after the given ones, and the whole list is then written in
// order, so the last amount for an item stays. One bad entry throws and undoes the entire call.
std::vector<BudgetItem> Service::SetBudgetActuals(const Context& ctx, const Principal& p,
                                                  std::string_view marina_id,
                                                  std::string_view budget_id, int64_t version,
                                                  std::vector<BudgetActual> actuals,
                                                  std::optional<std::string> csv) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommonChargeBudget b = store::LockBudget(c, tx, scope, budget_id);
    if (b.version != version) throw Error(kErrVersionMismatch);
    if (b.status != "approved") throw Error(kErrInvalidTransition);
    std::vector<store::CommonChargeItem> items = store::ItemsOfBudget(c, tx, scope, b.id);
    // Both maps lead to positions in items, which is not resized afterwards, so the indexes stay
    // valid.
    std::map<std::string, size_t> by_id, by_name;
    for (size_t i = 0; i < items.size(); ++i) {
      by_id[items[i].id] = i;
      by_name[BudgetLower(items[i].name)] = i;  // the later item wins
    }
    std::vector<BudgetActual> list = std::move(actuals);
    if (csv) {
      csvimport::Table table = csvimport::Parse(*csv, std::nullopt, false);
      // Counts rows that are not blank, and error codes use this number. In "voce;importo", an
      // empty line, "LUCE;610,5", the last is row 2.
      int64_t row_no = 0;
      for (const auto& fields : table.rows) {
        bool blank = std::all_of(fields.begin(), fields.end(),
                                 [](const std::string& f) { return TrimSpace(f).empty(); });
        if (blank) continue;
        ++row_no;
        if (fields.size() < 2) BudgetFieldError("csv", "columns");
        std::optional<int64_t> amount;
        // A field that is not an amount throws; the empty catch turns that into a missing amount,
        // so the code below can tell a header from a bad row.
        try {
          amount = money::ParseCents(fields[1]).value();
        } catch (const Error&) {
        }
        if (!amount) {
          // Only the first non-blank row may lack an amount. "Pulizia;1.234,00" as the third row
          // fails with "amount_row_3".
          if (row_no == 1) continue;  // a header row
          BudgetFieldError("csv", "amount_row_" + std::to_string(row_no));
        }
        auto it = by_name.find(BudgetLower(TrimSpace(fields[0])));
        if (it == by_name.end()) BudgetFieldError("csv", "item_row_" + std::to_string(row_no));
        list.push_back({items[it->second].id, *amount});
      }
    }
    const Time now = Now();
    // CSV entries pass the same range check as listed ones. Every entry is its own write, so an
    // item named three times goes up three versions.
    for (const BudgetActual& a : list) {
      auto it = by_id.find(a.ItemID);
      if (it == by_id.end()) throw Error(store::kErrNotFound);
      if (a.ActualCents < 0) BudgetFieldError("actual_cents", "out_of_range");
      store::CommonChargeItem& item = items[it->second];
      item.actual_cents = a.ActualCents;
      item.updated_at = now;
      store::SetItemActual(c, tx, scope, item);
    }
    b.updated_at = now;
    // Saving the budget raises its version although only items got amounts, so the next call must
    // send the new one.
    store::UpdateBudget(c, tx, scope, b, version);
    nlohmann::ordered_json data;
    // The number of amounts, not of distinct items: two listed and two CSV amounts for two items
    // give 4.
    data["items"] = static_cast<int64_t>(list.size());
    BudgetWrite(*this, c, tx, scope, p, "budget.actuals", "budget", b.id, b.id,
                json::Encode(data), "actuals");
    // The items are read again so that the answer shows the rows as stored.
    return BudgetItemViews(c, tx, scope, b.id, store::ItemsOfBudget(c, tx, scope, b.id));
  });
}

}  // namespace vorlo::rights
