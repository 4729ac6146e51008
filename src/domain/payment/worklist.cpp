/*
 * Builds the list of things someone has to attend to, pages through it and records what was done
 * about each. Items come from two sides: source rows read afresh on each call, such as failed
 * intents or open deadlines, and saved states, which carry status, assignee and note. A state is
 * laid over the source row with the same type and ID; a state of a raised kind is an item by
 * itself. BuildWorklist assembles and sorts everything in memory, Worklist filters and cuts a
 * page, and UpdateWorkItem saves a state and then builds the list again for its answer. Sorting
 * and cursor comparison must follow the same order.
 */
#include "domain/payment/worklist.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/base64.h"
#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/event/payloads.h"
#include "store/billing_settings.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/work_items.h"

namespace vorlo::payment {
namespace {

using auth::Permission;

// Counted in characters, not bytes, after trimming.
constexpr size_t kMaxWorkNote = 500;
// Stands in when the marina's setting is zero, negative or cannot be read.
constexpr int64_t kDefaultExportReminderDays = 30;
// A cursor without this prefix is refused, so changing the format calls for a new prefix.
constexpr std::string_view kWorkCursorPrefix = "c1:";

// Each source type of the work list: the kind of its items and the permission that sees and
// changes them.
struct SourceKind {
  // What saved states and cursors hold; callers filter on `kind` instead.
  std::string_view type;
  std::string_view kind;
  Permission permission;
};
// BuildWorklist picks the query by type and sends a type it does not name to the deadline query,
// so a new row here needs its own branch there.
constexpr SourceKind kSourceKinds[] = {
    {"reminder_item", "reminder_approval", Permission::kChargesManage},
    {"charge", "charges_to_export", Permission::kChargesExport},
    {"payment_intent", "payment_failed", Permission::kChargesManage},
    {"sepa_mandate", "sepa_failed", Permission::kChargesManage},
    {"deadline", "deadline", Permission::kContractsRead},
};

// Null covers two cases, a raised kind and an unknown type; UpdateWorkItem tells them apart with
// IsRaisedKind.
const SourceKind* SourceKindOf(std::string_view type) {
  for (const SourceKind& s : kSourceKinds) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

// For these types no source table is consulted: the saved state is the whole record.
bool IsRaisedKind(std::string_view type) {
  const std::vector<std::string>& raised = RaisedKinds();
  return std::find(raised.begin(), raised.end(), type) != raised.end();
}

// Gives "charge/<id>" for a charge, the form in which the audit entry names the item.
std::string KeyOf(std::string_view type, std::string_view id) {
  std::string key(type);
  key += '/';
  key += id;
  return key;
}

bool ValidStatus(std::string_view s) {
  return s == "open" || s == "in_progress" || s == "done" || s == "dismissed";
}

// A source type in a cursor: the lower-case words of the fixed lists.
bool ValidCursorType(std::string_view t) {
  // The empty type is refused here, so a cursor ending in "/" is invalid although one without a
  // slash is accepted.
  if (t.empty() || t.size() > 64) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Whether `item` sorts after the cursor's position (source id descending, then type).
bool After(const WorkItem& item, const std::pair<std::string, std::string>& at) {
  if (item.source_id != at.first) return item.source_id < at.first;
  // Several types can share one source ID: after (X, "charge") the item (X, "deadline") still
  // follows. A cursor without a type skips every item of its ID.
  return !at.second.empty() && item.source_type > at.second;
}

// Either one opens the list. What appears in it is then decided source by source in BuildWorklist.
std::vector<Permission> ListPermissions() {
  return {Permission::kChargesManage, Permission::kContractsRead};
}

// The day decides which charges are due for export, so it is taken in the marina's zone. If the
// zone cannot be read or loaded, In gets a null zone and the list is still built.
calendar::Date MarinaToday(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           Time now) {
  std::shared_ptr<const calendar::Location> zone;
  try {
    zone = calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    zone = nullptr;
  }
  return calendar::In(now, zone.get());
}

// An Error while reading the settings is swallowed, so a reminder period that cannot be read does
// not take the whole list down.
int64_t ExportReminderDays(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           Time now) {
  try {
    int64_t days = store::GetBillingSettings(ctx, r, scope, now).export_reminder_days;
    return days > 0 ? days : kDefaultExportReminderDays;
  } catch (const Error&) {
    return kDefaultExportReminderDays;
  }
}

// Fills the customers' display names, read only for readers with customers.read.
void FillCustomerNames(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const Principal* p, std::vector<WorkItem>& items) {
  if (!auth::Can(p, scope.OrgID(), scope.ID(), Permission::kCustomersRead)) return;
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> ids;
  for (const WorkItem& it : items) {
    // `seen` holds views into the items' own strings, so the items must not change while it is in
    // use. A customer with several items is asked for once.
    if (it.customer_id.empty() || !seen.insert(it.customer_id).second) continue;
    // An item whose customer ID is not valid stays in the list, with an empty name.
    if (store::ValidID(it.customer_id)) ids.push_back(it.customer_id);
  }
  if (ids.empty()) return;
  std::unordered_map<std::string, std::string> names;
  for (const store::Customer& c : store::CustomersByIDs(ctx, r, scope, ids)) {
    names.emplace(c.id, customer::DisplayName(c));
  }
  for (WorkItem& it : items) {
    if (it.customer_id.empty()) continue;
    if (auto n = names.find(it.customer_id); n != names.end()) it.customer_name = n->second;
  }
}

// A state knows no customer, amount or due date, so those fields keep their defaults.
WorkItem ItemOfState(std::string kind, const store::WorkItemState& s) {
  WorkItem it;
  it.kind = std::move(kind);
  it.source_type = s.source_type;
  it.source_id = s.source_id;
  it.status = s.status;
  it.assignee_user_id = s.assignee_user_id;
  it.note = s.note;
  it.created_at = s.created_at;
  return it;
}

}  // namespace

// One shared list, built on first use. "payment_failed" is here as a source type of its own and is
// also the kind shown for a payment_intent, so the two can appear under the same kind.
const std::vector<std::string>& RaisedKinds() {
  static const std::vector<std::string> kinds = {
      "late_payment", "overpayment",  "billing_item_missing", "billing_target_mismatch",
      "arrears_paid", "dispute",      "payment_failed",       "capture_failed",
      "channel_modify"};
  return kinds;
}

// Encodes "c1:<source id>/<source type>". Both parts are needed because the ID alone does not
// settle the order when types share it.
std::string EncodeWorkCursor(std::string_view source_id, std::string_view source_type) {
  std::string raw(kWorkCursorPrefix);
  raw += source_id;
  raw += '/';
  raw += source_type;
  return Base64Encode(raw, kBase64RawURL);
}

std::optional<std::pair<std::string, std::string>> DecodeWorkCursor(std::string_view cursor) {
  // No cursor means the first page, which is different from a cursor that cannot be read: that one
  // throws.
  if (cursor.empty()) return std::nullopt;
  auto bytes = Base64Decode(cursor, kBase64RawURL);
  if (!bytes) throw Error(store::kErrInvalidCursor);
  std::string raw(bytes->begin(), bytes->end());
  if (!raw.starts_with(kWorkCursorPrefix)) throw Error(store::kErrInvalidCursor);
  raw.erase(0, kWorkCursorPrefix.size());
  // A cursor without a slash is an ID alone and leaves the type empty, a case After handles
  // separately.
  std::string id = raw, type;
  if (size_t slash = raw.find('/'); slash != std::string::npos) {
    id = raw.substr(0, slash);
    type = raw.substr(slash + 1);
    if (!ValidCursorType(type)) throw Error(store::kErrInvalidCursor);
  }
  // Checked last, so it covers both forms of the cursor.
  if (!store::ValidID(id)) throw Error(store::kErrInvalidCursor);
  return std::make_pair(std::move(id), std::move(type));
}

WorklistService::WorklistService(WorklistDeps deps) : d_(deps) {}

std::vector<WorkItem> WorklistService::BuildWorklist(const Context& ctx,
                                                     const store::MarinaScope& scope,
                                                     const Principal* p) const {
  store::DB& db = *d_.db;
  // The states by item key, each with whether a source row took it.
  std::vector<store::WorkItemState> rows = store::WorkItemStates(ctx, db, scope);
  // Keyed by views into `rows`, which must not grow or change from here on. It is a multimap
  // because one ID may have a state under several types.
  std::unordered_multimap<std::string_view, size_t> states;
  states.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) states.emplace(rows[i].source_id, i);
  // Marks the states laid over a source row, so that the pass for raised kinds does not list them
  // a second time.
  std::vector<bool> matched(rows.size(), false);
  Time now = d_.clock->Now();
  calendar::Date today = MarinaToday(ctx, db, scope, now);

  std::vector<WorkItem> items;
  // Moves the strings out of the sources, so they are spent afterwards; the state lookup has to
  // use the item's ID and not the source's.
  auto add = [&](const SourceKind& sk, std::vector<store::WorkSource>& sources) {
    for (store::WorkSource& src : sources) {
      WorkItem it;
      it.kind = sk.kind;
      it.source_type = std::move(src.source_type);
      it.source_id = std::move(src.source_id);
      // A source row that nobody has touched has no state and counts as open.
      it.status = "open";
      it.customer_id = std::move(src.customer_id);
      it.amount_cents = src.amount_cents;
      it.due_on = src.due_on;
      it.created_at = src.created_at;
      auto [first, last] = states.equal_range(it.source_id);
      for (auto st = first; st != last; ++st) {
        const store::WorkItemState& s = rows[st->second];
        // The lookup went by ID only, so a state of another type with the same ID must be passed
        // over.
        if (s.source_type != it.source_type) continue;
        it.status = s.status;
        it.assignee_user_id = s.assignee_user_id;
        it.note = s.note;
        matched[st->second] = true;
      }
      items.push_back(std::move(it));
    }
  };
  auto can = [&](Permission perm) { return auth::Can(p, scope.OrgID(), scope.ID(), perm); };
  // Every source is read before the items are built, so the list is allocated once.
  std::vector<std::vector<store::WorkSource>> read(std::size(kSourceKinds));
  // Every state could at most become one raised item, so this is an upper bound for the
  // reservation.
  size_t total = rows.size();
  for (size_t k = 0; k < std::size(kSourceKinds); ++k) {
    const SourceKind& sk = kSourceKinds[k];
    // Without the permission the source is not even queried, and its list stays empty.
    if (!can(sk.permission)) continue;
    if (sk.type == "reminder_item") {
      read[k] = store::ReminderApprovalSources(ctx, db, scope);
    } else if (sk.type == "charge") {
      // With 30 days and today at 15 June the cutoff is 16 May.
      calendar::Date cutoff = today.AddDays(-ExportReminderDays(ctx, db, scope, now));
      read[k] = store::ChargesToExportSources(ctx, db, scope, cutoff);
    } else if (sk.type == "payment_intent") {
      read[k] = store::FailedIntentSources(ctx, db, scope);
    } else if (sk.type == "sepa_mandate") {
      read[k] = store::FailedMandateSources(ctx, db, scope);
    } else {
      read[k] = store::OpenDeadlineSources(ctx, db, scope);
    }
    total += read[k].size();
  }
  items.reserve(total);
  for (size_t k = 0; k < std::size(kSourceKinds); ++k) add(kSourceKinds[k], read[k]);
  if (can(Permission::kChargesManage)) {
    for (size_t i = 0; i < rows.size(); ++i) {
      // A state whose source row was not returned is skipped here unless its type is a raised
      // kind. A finished source or one hidden by permissions therefore does not come back through
      // its saved state.
      if (matched[i] || !IsRaisedKind(rows[i].source_type)) continue;
      items.push_back(ItemOfState(rows[i].source_type, rows[i]));
    }
  }
  FillCustomerNames(ctx, db, scope, p, items);
  // Sorted through an index, so the items themselves move once.
  std::vector<uint32_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  // Source ID descending, then type ascending, exactly as After reads a cursor. If the two drifted
  // apart, pages would skip or repeat items.
  std::stable_sort(order.begin(), order.end(), [&items](uint32_t x, uint32_t y) {
    const WorkItem& a = items[x];
    const WorkItem& b = items[y];
    if (int c = a.source_id.compare(b.source_id); c != 0) return c > 0;
    return a.source_type < b.source_type;
  });
  std::vector<WorkItem> sorted;
  sorted.reserve(items.size());
  // The items are moved from here, so only `sorted` may be used afterwards.
  for (uint32_t i : order) sorted.push_back(std::move(items[i]));
  return sorted;
}

WorkItemPage WorklistService::Worklist(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, int64_t limit,
                                       const WorklistFilter& filter,
                                       std::string_view cursor) const {
  store::MarinaScope scope = p.AuthorizeAny(ctx, *d_.db, marina_id, ListPermissions()).first;
  // Decoded before the list is built, so a bad cursor fails without the cost of reading the
  // sources.
  std::optional<std::pair<std::string, std::string>> at = DecodeWorkCursor(cursor);
  std::vector<WorkItem> all = BuildWorklist(ctx, scope, &p);
  auto keep = [&filter](const WorkItem& it) {
    if (!filter.kind.empty() && it.kind != filter.kind) return false;
    // With no status asked for, finished and dismissed items stay out; they have to be requested
    // by name.
    if (filter.status.empty() ? (it.status != "open" && it.status != "in_progress")
                              : it.status != filter.status) {
      return false;
    }
    return filter.assignee_user_id.empty() || it.assignee_user_id == filter.assignee_user_id;
  };
  // The page starts at the first kept item after the cursor's position, whether or not the
  // item the cursor names is still listed.
  size_t n = static_cast<size_t>(store::ClampLimit(limit));
  WorkItemPage page;
  bool more = false;
  for (WorkItem& it : all) {
    if (!keep(it) || (at && !After(it, *at))) continue;
    // One kept item beyond the page proves there is more. A last page that is exactly full
    // therefore gets no cursor.
    if (page.items.size() == n) {
      more = true;
      break;
    }
    page.items.push_back(std::move(it));
  }
  // DecodeWorkCursor refuses an ID that is not valid, so no cursor is handed out that the next
  // call would reject.
  if (more && store::ValidID(page.items.back().source_id)) {
    page.next_cursor = EncodeWorkCursor(page.items.back().source_id, page.items.back().source_type);
  }
  return page;
}

// Saves a new status for an item and, when given, its assignee and note. The type settles which
// permission is needed, so it is resolved before authorization; input checks follow, then the
// transaction. The answer is read after the commit.
WorkItem WorklistService::UpdateWorkItem(const Context& ctx, const Principal& p,
                                         std::string_view marina_id,
                                         std::string_view source_type,
                                         std::string_view source_id,
                                         const WorkItemChange& change) const {
  const SourceKind* sk = SourceKindOf(source_type);
  std::string kind;
  // Raised kinds have no row in the source table and use this permission.
  Permission perm = Permission::kChargesManage;
  if (sk != nullptr) {
    kind = sk->kind;
    perm = sk->permission;
  } else if (IsRaisedKind(source_type)) {
    kind = source_type;
  } else {
    // An unknown type is "not found" to whoever may use the work list at all.
    p.AuthorizeAny(ctx, *d_.db, marina_id, ListPermissions());
    throw Error(store::kErrNotFound);
  }
  // Stricter than reading the list: the caller needs the permission of this very type, so seeing
  // deadlines does not allow changing a charge.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, perm);
  auth::ValidationError v;
  if (!ValidStatus(change.status)) v.Add("status", "invalid");
  // Absent keeps the stored note, while an empty text clears it.
  std::optional<std::string> note;
  if (change.note) {
    note = std::string(TrimSpace(*change.note));
    if (CountRunes(*note) > kMaxWorkNote) v.Add("note", "too_long");
  }
  // Status and note errors are reported together. The assignee can only be checked against the
  // database, so its error comes alone, from inside the transaction.
  v.ThrowIfAny();
  // Every source record has a UUID, and raisers name theirs by one too.
  if (!store::ValidID(source_id)) throw Error(store::kErrNotFound);

  // The state, its audit entry and the outgoing event share one transaction: a failure in one of
  // them leaves none behind.
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkItemState state;
    try {
      state = store::GetWorkItemState(c, tx, scope, source_type, source_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      // No state yet is normal for a source item, provided the source exists in this scope. For a
      // raised kind the state is the item, so its absence means "not found".
      if (sk == nullptr || !store::WorkSourceExists(c, tx, scope, source_type, source_id)) {
        throw Error(store::kErrNotFound);
      }
      state = store::WorkItemState{};
      state.source_type = source_type;
      state.source_id = source_id;
      // An empty status marks the first change; the audit entry then shows an empty from_status,
      // not the "open" that the list displays.
      state.status.clear();
    }
    // Has to be read before the next line overwrites it, since the audit entry needs both values.
    std::string from = state.status;
    state.status = change.status;
    if (change.assignee_user_id) {
      // An empty ID removes the assignee and needs no lookup; another one must belong to the
      // scope's organization.
      if (!change.assignee_user_id->empty() &&
          !store::UserInOrganization(c, tx, scope.OrgID(), *change.assignee_user_id)) {
        throw auth::MakeValidationError("assignee_user_id", "unknown");
      }
      state.assignee_user_id = *change.assignee_user_id;
    }
    if (note) state.note = *note;
    store::SaveWorkItemState(c, tx, scope, state, d_.clock->Now());

    json::Writer w;
    w.BeginObject()
        .Key("kind").String(kind)
        .Key("from_status").String(from)
        .Key("status").String(state.status)
        .Key("assignee_user_id").String(state.assignee_user_id)
        .EndObject();
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = p.Actor();
    e.action = "work_item.update";
    e.entity_type = "work_item";
    e.entity_id = KeyOf(source_type, source_id);
    e.diff = w.Take();
    d_.audit->Write(c, tx, e);
    event::BillingChangedData data;
    data.entity = "work_item";
    data.change = "updated";
    d_.outbox->Write(c, tx, scope, "billing.changed", data);
  });

  // Building the list again gives the answer the amounts, due date and customer name that a state
  // lacks, under the caller's own permissions.
  for (WorkItem& it : BuildWorklist(ctx, scope, &p)) {
    if (it.source_type == source_type && it.source_id == source_id) return std::move(it);
  }
  // Reached when the list no longer contains the item, for instance because its source dropped
  // out. The answer then carries the state alone.
  return ItemOfState(kind, store::GetWorkItemState(ctx, *d_.db, scope, source_type, source_id));
}

}  // namespace vorlo::payment
