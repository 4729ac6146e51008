// Thousandths tables: drafting, filling, activating and archiving the tables by which common
// costs are divided over the berths.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "csvimport/parse.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "money/cents.h"
#include "pricing/allot.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

// Both limits are compared with std::string::size() after trimming, so they count bytes: an
// accented letter in UTF-8 uses up two or more.
constexpr size_t kMillNameMax = 120;
constexpr size_t kMillCodeMax = 32;

void MillWrite(const Service& svc, const Context& ctx, store::Runner& tx,
               const store::MarinaScope& scope, const Principal& p, std::string action,
               std::string_view id, std::string data, std::string_view change) {
  Change ch{std::move(action), "millesimal_table", std::string(id), std::move(data), {}};
  ch.Events.emplace_back("rights.changed", RightsChanged("millesimal_table", id, change));
  svc.Write(ctx, tx, scope, p.Actor(), ch);
}

// A base-10 integer with an optional sign and nothing else.
std::optional<int64_t> MillInteger(std::string_view s) {
  // std::from_chars takes a minus sign but no plus, so one leading plus is dropped by hand: +40
  // reads as 40, while ++40 is refused by the next check.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing must use up the whole text, so 12.5 and 40x give nullopt, as does a number too large
  // for int64_t.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Locks the table and checks it is a draft at the caller's version.
store::MillesimalTable MillLockDraft(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, std::string_view id,
                                     int64_t version) {
  // The lock comes first so the status and version checked here still hold when the caller writes.
  // Status is tested before version: an active or archived table gives kErrTableActive even to a
  // caller whose version is stale.
  store::MillesimalTable t = store::LockMillesimalTable(ctx, tx, scope, id);
  if (t.status != "draft") throw Error(kErrTableActive);
  if (t.version != version) throw Error(kErrVersionMismatch);
  return t;
}

// Fetches the counts and sums for the whole list in one call and joins them by table id, keeping
// the order of rows. A table with no match in stats keeps the zeros it starts with.
std::vector<MillesimalTable> MillViews(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope,
                                       std::vector<store::MillesimalTable> rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& t : rows) ids.push_back(t.id);
  auto stats = store::MillesimalStats(ctx, r, scope, ids);
  std::vector<MillesimalTable> out;
  out.reserve(rows.size());
  for (auto& t : rows) {
    // t is moved from here, so the lookup below has to take the id from v.Row.
    MillesimalTable v{std::move(t), 0, 0};
    if (auto it = stats.find(v.Row.id); it != stats.end()) {
      v.EntriesCount = it->second.count;
      v.SumMillis = it->second.sum;
    }
    out.push_back(std::move(v));
  }
  return out;
}

MillesimalTable MillView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         store::MillesimalTable row) {
  return std::move(MillViews(ctx, r, scope, {std::move(row)}).front());
}

// Builds the listing from two lookups, the table's entries and then their berths, because stored
// entries hold a berth id but no code. A table without entries gives its id, an empty list and a
// sum of 0.
MillesimalEntries MillEntriesView(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope, std::string_view table_id) {
  MillesimalEntries out;
  out.TableID = std::string(table_id);
  auto by_table = store::EntriesOfTables(ctx, r, scope, {out.TableID});
  auto it = by_table.find(out.TableID);
  if (it == by_table.end()) return out;
  std::vector<std::string> berth_ids;
  for (const auto& e : it->second) berth_ids.push_back(e.berth_id);
  auto berths = store::RightsBerthsByIDs(ctx, r, scope, berth_ids);
  for (const auto& e : it->second) {
    MillesimalEntry v{e.berth_id, {}, e.millis};
    // A berth that is not found leaves the code empty; its entry still counts in the sum and sorts
    // ahead of the coded ones.
    if (auto b = berths.find(e.berth_id); b != berths.end()) v.BerthCode = b->second.code;
    out.SumMillis += e.millis;
    out.Entries.push_back(std::move(v));
  }
  // Two berths can share a code when they lie on different maps, so the berth id breaks the tie
  // and keeps the order repeatable.
  std::sort(out.Entries.begin(), out.Entries.end(),
            [](const MillesimalEntry& a, const MillesimalEntry& b) {
              if (a.BerthCode != b.BerthCode) return a.BerthCode < b.BerthCode;
              return a.BerthID < b.BerthID;
            });
  return out;
}

void MillSave(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
              store::MillesimalTable& t, int64_t version) {
  store::UpdateMillesimalTable(ctx, tx, scope, t, version);
}

}  // namespace

// Signed overflow is undefined in C++, so the compiler builtin does the sum and reports a result
// that does not fit. INT64_MAX plus 1 throws instead of returning a negative total. SubCents works
// the same way.
int64_t AddCents(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) throw Error(money::kErrOverflow);
  return out;
}

int64_t SubCents(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) throw Error(money::kErrOverflow);
  return out;
}

// A row passes through the checks in turn and stops at the first it fails, so it yields one issue
// at most. The order is columns, number, known berth, shared code, range, duplicate. For the rows
// B1;40, B1;10 and B2;1001, with both berths known and unshared, the first is accepted, the second
// is a duplicate and the third is out_of_range.
ParsedEntries ParseEntriesCSV(std::string_view text,
                              const std::map<std::string, store::Berth>& berths_by_code,
                              const std::set<std::string>& shared_codes) {
  csvimport::Table table = csvimport::Parse(text, std::nullopt, false);
  ParsedEntries out;
  std::set<std::string> taken;
  int64_t row_no = 0;
  for (const auto& fields : table.rows) {
    bool blank = std::all_of(fields.begin(), fields.end(),
                             [](const std::string& f) { return TrimSpace(f).empty(); });
    // Blank rows, including one with no fields, are skipped before counting, so row_no numbers the
    // filled rows. A header does count, which makes the first data row after it number 2.
    if (blank) continue;
    ++row_no;
    if (fields.size() < 2) {
      out.Rejected.push_back({row_no, "columns", {}, {}});
      continue;
    }
    std::string code(TrimSpace(fields[0]));
    std::optional<int64_t> millis = MillInteger(TrimSpace(fields[1]));
    if (!millis) {
      if (row_no == 1) continue;  // a header row
      out.Rejected.push_back({row_no, "invalid", "millis", code});
      continue;
    }
    auto berth = berths_by_code.find(code);
    if (berth == berths_by_code.end()) {
      out.Rejected.push_back({row_no, "unknown_berth", "berth_code", code});
      continue;
    }
    // berths_by_code can hold just one berth per code, so a shared code would pick one of several
    // berths; it is refused instead.
    if (shared_codes.contains(code)) {
      out.Rejected.push_back({row_no, "ambiguous_berth", "berth_code", code});
      continue;
    }
    if (*millis < 0 || *millis > 1000) {
      out.Rejected.push_back({row_no, "out_of_range", "millis", code});
      continue;
    }
    // The berth is marked as taken after the other checks have passed, so a rejected row does not
    // block a later one: B1;2000 is out_of_range and a following B1;20 is accepted.
    if (!taken.insert(berth->second.id).second) {
      out.Rejected.push_back({row_no, "duplicate", "berth_code", code});
      continue;
    }
    out.Accepted.push_back({berth->second.id, code, *millis});
  }
  return out;
}

std::vector<MillesimalTable> Service::ListMillesimalTables(const Context& ctx,
                                                           const Principal& p,
                                                           std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return MillViews(c, tx, scope, store::ListMillesimalTables(c, tx, scope));
  });
}

MillesimalTable Service::GetMillesimalTable(const Context& ctx, const Principal& p,
                                            std::string_view marina_id,
                                            std::string_view id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return MillView(ctx, *d_.db, scope, store::GetMillesimalTable(ctx, *d_.db, scope, id));
}

MillesimalTable Service::CreateMillesimalTable(const Context& ctx, const Principal& p,
                                               std::string_view marina_id, std::string_view name,
                                               std::string_view code) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  std::string n(TrimSpace(name)), k(TrimSpace(code));
  auth::ValidationError v;
  if (n.empty() || n.size() > kMillNameMax) v.Add("name", "invalid");
  if (k.empty() || k.size() > kMillCodeMax) v.Add("code", "invalid");
  // Faults in both name and code are gathered first and thrown together, before a transaction is
  // opened.
  v.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const Time now = Now();
    store::MillesimalTable t;
    t.id = store::NewID();
    t.marina_id = scope.ID();
    t.name = n;
    t.code = k;
    t.status = "draft";
    t.version = 1;
    t.created_at = t.updated_at = now;
    store::InsertMillesimalTable(c, tx, scope, t);
    nlohmann::ordered_json data;
    data["code"] = t.code;
    MillWrite(*this, c, tx, scope, p, "millesimal_table.create", t.id, json::Encode(data),
              "created");
    return MillesimalTable{std::move(t), 0, 0};
  });
}

MillesimalTable Service::UpdateMillesimalTable(const Context& ctx, const Principal& p,
                                               std::string_view marina_id, std::string_view id,
                                               int64_t version,
                                               MillesimalTablePatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // MillLockDraft does not fit here, because an active table must get through to be archived.
    // The version is checked by hand instead.
    store::MillesimalTable t = store::LockMillesimalTable(c, tx, scope, id);
    if (t.version != version) throw Error(kErrVersionMismatch);
    const Time now = Now();
    if (patch.Name) {
      std::string n(TrimSpace(*patch.Name));
      if (n.empty() || n.size() > kMillNameMax) {
        auth::ValidationError v;
        v.Add("name", "invalid");
        v.ThrowIfAny();
      }
      // On a table past draft, sending the stored name again is accepted, even with blanks around
      // it; a different name is refused.
      if (t.status != "draft" && n != t.name) throw Error(kErrTableActive);
      t.name = n;
    }
    if (patch.Archive) {
      // Archiving starts from active alone: a draft or an already archived table gives
      // kErrInvalidTransition. The throw also drops a name change sent in the same patch, as
      // nothing has been saved yet.
      if (t.status != "active") throw Error(kErrInvalidTransition);
      t.status = "archived";
      t.archived_at = now;
    }
    t.updated_at = now;
    MillSave(c, tx, scope, t, version);
    nlohmann::ordered_json data;
    data["status"] = t.status;
    MillWrite(*this, c, tx, scope, p, "millesimal_table.update", t.id, json::Encode(data),
              patch.Archive ? "archived" : "updated");
    return MillView(c, tx, scope, std::move(t));
  });
}

void Service::DeleteMillesimalTable(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view id,
                                    int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MillesimalTable t = store::LockMillesimalTable(c, tx, scope, id);
    if (t.status != "draft") throw Error(kErrTableActive);
    store::DeleteMillesimalTable(c, tx, scope, version, t.id);
    MillWrite(*this, c, tx, scope, p, "millesimal_table.delete", t.id, {}, "deleted");
  });
}

MillesimalEntries Service::GetMillesimalEntries(const Context& ctx, const Principal& p,
                                                std::string_view marina_id,
                                                std::string_view id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // MillEntriesView gives the same empty listing for an unknown id and for an empty table, so
    // the table is looked up first.
    store::MillesimalTable t = store::GetMillesimalTable(c, tx, scope, id);
    return MillEntriesView(c, tx, scope, t.id);
  });
}

MillesimalEntries Service::ReplaceMillesimalEntries(const Context& ctx, const Principal& p,
                                                    std::string_view marina_id,
                                                    std::string_view id, int64_t version,
                                                    MillesimalEntriesInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MillesimalTable t = MillLockDraft(c, tx, scope, id, version);
    std::vector<MillesimalEntryInput> list;
    if (in.CSV) {
      std::set<std::string> shared;
      auto codes = store::RightsBerthCodes(c, tx, scope, &shared);
      ParsedEntries parsed = ParseEntriesCSV(*in.CSV, codes, shared);
      // One rejected row refuses the whole text. This is a normal return, not an exception: no
      // entries are written, and the caller has to look at Rejected to notice. Accepted entries
      // come back in row order, not sorted by code.
      if (!parsed.Rejected.empty()) {
        MillesimalEntries out;
        out.TableID = t.id;
        for (const auto& e : parsed.Accepted) out.SumMillis += e.Millis;
        out.Entries = std::move(parsed.Accepted);
        out.Rejected = std::move(parsed.Rejected);
        return out;
      }
      for (const auto& e : parsed.Accepted) list.push_back({e.BerthID, e.Millis});
    } else {
      list = std::move(in.Entries);
    }
    if (static_cast<int64_t>(list.size()) > kMaxMillesimalEntries) {
      auth::ValidationError v;
      v.Add("entries", "too_many");
      v.ThrowIfAny();
    }
    const Time now = Now();
    std::set<std::string> seen;
    std::vector<store::MillesimalEntry> rows;
    std::vector<std::string> berth_ids;
    for (const auto& e : list) {
      // Entries sent as a list have not been checked yet, while those from a text already have;
      // both go through here. The first bad entry throws. An empty list passes and replaces the
      // entries with none.
      auth::ValidationError v;
      if (e.Millis < 0 || e.Millis > 1000) v.Add("entries", "out_of_range");
      else if (!seen.insert(e.BerthID).second) v.Add("entries", "duplicate");
      v.ThrowIfAny();
      rows.push_back({store::NewID(), scope.ID(), t.id, e.BerthID, e.Millis, now, now});
      berth_ids.push_back(e.BerthID);
    }
    // The ids are distinct after the check above, so fewer berths found than rows means that at
    // least one id is unknown in this marina's scope.
    if (store::RightsBerthsByIDs(c, tx, scope, berth_ids).size() < rows.size()) {
      throw Error(store::kErrNotFound);
    }
    const int64_t count = static_cast<int64_t>(rows.size());
    try {
      store::ReplaceMillesimalEntries(c, tx, scope, t.id, std::move(rows));
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrImmutable)) throw Error(kErrTableActive);
      throw;
    }
    t.updated_at = now;
    MillSave(c, tx, scope, t, version);
    // Read back inside the transaction, so the returned entries carry berth codes and the sorted
    // order. The sum may differ from 1000 here; that is tested on activation.
    MillesimalEntries out = MillEntriesView(c, tx, scope, t.id);
    nlohmann::ordered_json data;
    data["entries"] = count;
    data["sum_millis"] = out.SumMillis;
    MillWrite(*this, c, tx, scope, p, "millesimal_table.entries", t.id, json::Encode(data),
              "entries");
    return out;
  });
}

MillesimalTable Service::ActivateMillesimalTable(const Context& ctx, const Principal& p,
                                                 std::string_view marina_id,
                                                 std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MillesimalTable t = MillLockDraft(c, tx, scope, id, version);
    std::vector<pricing::allot::Entry> entries;
    auto by_table = store::EntriesOfTables(c, tx, scope, {t.id});
    if (auto it = by_table.find(t.id); it != by_table.end()) {
      for (const auto& e : it->second) entries.push_back({e.berth_id, e.millis});
    }
    // Declared outside the try because the handler puts it in the error. Entries of 500 and 499
    // fall short of 1000 and leave the table a draft; a table with no entries passes an empty list
    // to SumMillis.
    int64_t sum = 0;
    try {
      pricing::allot::SumMillis(entries, &sum);
    } catch (const Error& err) {
      if (errors::Is(err, pricing::allot::kErrTableSum)) throw MakeSumError(kErrTableIncomplete, sum);
      throw;
    }
    const Time now = Now();
    // Once this is saved MillLockDraft refuses the table, which freezes its entries; the status
    // change still open to it is archiving through UpdateMillesimalTable.
    t.status = "active";
    t.activated_at = now;
    t.updated_at = now;
    MillSave(c, tx, scope, t, version);
    nlohmann::ordered_json data;
    data["status"] = "active";
    MillWrite(*this, c, tx, scope, p, "millesimal_table.activate", t.id, json::Encode(data),
              "activated");
    return MillView(c, tx, scope, std::move(t));
  });
}

}  // namespace vorlo::rights
