// Management fees: the yearly fee tables and the fee runs that bill every right in force
// during a year by one active table, prorated to the days covered and split over the holders.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "money/cents.h"
#include "pricing/allot.h"
#include "store/berth_rights.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"

namespace vorlo::rights {
namespace {

using FeeJSON = nlohmann::json;

// The limit is in bytes, since std::string::size counts bytes: 120 plain letters fit, while an
// accented letter takes two bytes in UTF-8. It is tested on the trimmed name.
constexpr size_t kFeeNameMax = 120;

// Records one change with its "rights.changed" event through the caller's transaction, so the
// record shares the fate of the data written beside it. A null `data` is stored as an empty text,
// because dump() would otherwise give the word "null"; DeleteFeeTable relies on this. IssueFeeRun
// builds its own Change instead, as it sends a different event.
void FeeWrite(const Service& svc, const Context& ctx, store::Runner& tx,
              const store::MarinaScope& scope, const Principal& p, std::string action,
              std::string_view entity, std::string_view id, const FeeJSON& data,
              std::string_view change) {
  Change ch{std::move(action), std::string(entity), std::string(id),
            data.is_null() ? "" : data.dump(), {}};
  ch.Events.emplace_back("rights.changed", RightsChanged(entity, id, change));
  svc.Write(ctx, tx, scope, p.Actor(), ch);
}

bool FeeBasisKnown(std::string_view basis) {
  return std::find(std::begin(kFeeBases), std::end(kFeeBases), basis) != std::end(kFeeBases);
}

// The row errors of a table, all under "rows".
void FeeCheckRows(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  auth::ValidationError& v, std::string_view basis,
                  const std::vector<FeeRow>& rows) {
  // Does not return, so an oversized table can also report the first bad row. The checks in the
  // loop do return, which keeps it to one row error however many rows are wrong.
  if (static_cast<int64_t>(rows.size()) > kMaxFeeRows) v.Add("rows", "too_many");
  std::set<std::string> used;
  for (const FeeRow& row : rows) {
    // Runs for every basis, even one FeeBasisKnown refuses, and also covers the number the basis
    // does not use. Zero passes.
    if ((row.AmountCents && *row.AmountCents < 0) ||
        (row.RateCentsPerM2 && *row.RateCentsPerM2 < 0)) {
      v.Add("rows", "out_of_range");
      return;
    }
    if (basis == "per_category") {
      // The insert comes last in the condition, so a category counts as used only once its row has
      // an id and an amount. A second row for the same category then fails.
      if (row.CategoryID.empty() || !row.AmountCents || !used.insert(row.CategoryID).second) {
        v.Add("rows", "invalid");
        return;
      }
      try {
        store::GetBerthCategory(ctx, r, scope, row.CategoryID);
      } catch (const Error& err) {
        // Only a missing category becomes a row error. Other store errors go on to the caller, so
        // a database failure is not reported as bad input.
        if (!errors::Is(err, store::kErrNotFound)) throw;
        v.Add("rows", "unknown_category");
        return;
      }
    } else if (basis == "per_m2_berth") {
      if (!row.RateCentsPerM2) {
        v.Add("rows", "invalid");
        return;
      }
    } else if (basis == "per_length_band") {
      // A band needs a start and an amount, but may leave its end open. A given end must lie above
      // the start: 500 to 500 is refused, 500 to 501 passes.
      if (!row.FromCm || !row.AmountCents || *row.FromCm < 0 ||
          (row.ToCm && *row.ToCm <= *row.FromCm)) {
        v.Add("rows", "invalid");
        return;
      }
    }
  }
}

// Gives every row a fresh id and keeps the caller's order in `sort`. The table id is not set here:
// the rows go to the store together with the table or its id.
std::vector<store::ManagementFeeTableRow> FeeRowsOf(const std::vector<FeeRow>& rows, Time now) {
  std::vector<store::ManagementFeeTableRow> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    store::ManagementFeeTableRow s;
    s.id = store::NewID();
    s.category_id = rows[i].CategoryID;
    s.from_cm = rows[i].FromCm;
    s.to_cm = rows[i].ToCm;
    s.amount_cents = rows[i].AmountCents;
    s.rate_cents_per_m2 = rows[i].RateCentsPerM2;
    s.sort = static_cast<int64_t>(i);
    s.created_at = s.updated_at = now;
    out.push_back(std::move(s));
  }
  return out;
}

FeeTable FeeTableView(const store::ManagementFeeTable& t,
                      const std::vector<store::ManagementFeeTableRow>& rows) {
  FeeTable out{t.id, t.year, t.name, t.basis, t.istat_bp, t.status, {}, t.version};
  for (const auto& r : rows) {
    out.Rows.push_back({r.category_id, r.from_cm, r.to_cm, r.amount_cents, r.rate_cents_per_m2});
  }
  return out;
}

// A table without rows may have no entry in the map, so a missing key yields an empty list instead
// of an error.
std::vector<store::ManagementFeeTableRow> FeeRowsOfTable(const Context& ctx, store::Runner& r,
                                                         const store::MarinaScope& scope,
                                                         const std::string& id) {
  auto rows = store::RowsOfFeeTables(ctx, r, scope, {id});
  auto it = rows.find(id);
  return it == rows.end() ? std::vector<store::ManagementFeeTableRow>{} : it->second;
}

// Returns the stored row next to its view: UpdateFeeTable and ActivateFeeTable change the row and
// write it back, while the view is what callers receive.
std::pair<store::ManagementFeeTable, FeeTable> FeeTableTx(const Context& ctx, store::Runner& r,
                                                          const store::MarinaScope& scope,
                                                          std::string_view id) {
  store::ManagementFeeTable t = store::GetFeeTable(ctx, r, scope, id);
  return {t, FeeTableView(t, FeeRowsOfTable(ctx, r, scope, t.id))};
}

FeeJSON FeeTableData(const store::ManagementFeeTable& t, size_t rows) {
  return FeeJSON{{"istat_bp", t.istat_bp}, {"rows", static_cast<int64_t>(rows)}};
}

// The fixed transitions of a fee run.
struct FeeStep {
  std::string_view from, action, to;
};
// A run must be simulated before it can be issued, and may be simulated again as often as needed.
// "issued" and "discarded" never appear as a `from`, so both are final. The empty `from` stands
// for a run that does not exist yet.
constexpr FeeStep kFeeSteps[] = {{"", "create", "draft"},
                                 {"draft", "simulate", "simulated"},
                                 {"simulated", "simulate", "simulated"},
                                 {"simulated", "issue", "issued"},
                                 {"draft", "discard", "discarded"},
                                 {"simulated", "discard", "discarded"}};

std::string FeeNext(std::string_view from, std::string_view action) {
  for (const FeeStep& s : kFeeSteps) {
    if (s.from == from && s.action == action) return std::string(s.to);
  }
  throw Error(kErrInvalidTransition);
}

// The run locked, then checked for `action` and the caller's version; returns its next status.
std::string FeeLockFor(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view run_id, std::string_view action, int64_t version,
                       store::ManagementFeeRun& run) {
  // The lock comes before both checks, so the status and version tested are those the caller then
  // updates. The transition is checked first: issuing a draft run is an invalid transition
  // whatever version was sent.
  run = store::LockFeeRun(ctx, tx, scope, run_id);
  std::string next = FeeNext(run.status, action);
  if (run.version != version) throw Error(kErrVersionMismatch);
  return next;
}

struct FeeSimulated {
  std::vector<store::ManagementFeeLine> Lines;
  FeeTotals Totals;
};

// The lines and totals of the run's year by its table; writes nothing.
FeeSimulated FeeSimulate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::ManagementFeeRun& run, Time now) {
  // The table's status is not tested again. CreateFeeRun accepts active tables only, and update
  // and delete accept drafts only, so the rates a run refers to stay fixed between simulations.
  store::ManagementFeeTable table = store::GetFeeTable(ctx, r, scope, run.table_id);
  std::vector<pricing::allot::FeeRow> rates;
  for (const auto& row : FeeRowsOfTable(ctx, r, scope, table.id)) {
    // Absent numbers become 0 for the calculation. In a length band this loses nothing: a given
    // end is above a start of at least 0, so an end of 0 can only mean that none was given.
    rates.push_back({row.category_id, row.from_cm.value_or(0), row.to_cm.value_or(0),
                     money::Cents(row.amount_cents.value_or(0)),
                     money::Cents(row.rate_cents_per_m2.value_or(0))});
  }
  // Berths name their category by code while fee rows name it by id, so this map joins the two.
  std::map<std::string, std::string> category_by_code;
  for (const auto& cat : store::ListBerthCategories(ctx, r, scope, true)) {
    category_by_code[cat.code] = cat.id;
  }
  const int year = static_cast<int>(run.year);
  std::vector<store::BerthRight> rights = store::RightsInYear(ctx, r, scope, year);
  std::vector<std::string> ids;
  for (const auto& br : rights) ids.push_back(br.id);
  std::map<std::string, std::vector<pricing::allot::Share>> shares;
  for (const auto& h : store::HoldersOfRights(ctx, r, scope, ids)) {
    shares[h.right_id].push_back({h.customer_id, h.share_millis});
  }
  // What each right was billed in the issued run of the year before. Excluded lines are skipped,
  // so a key in this map means the right was really billed, and several lines of one right add up.
  std::map<std::string, int64_t> previous;
  try {
    store::ManagementFeeRun last = store::LatestIssuedFeeRun(ctx, r, scope, run.year - 1);
    for (const auto& l : store::FeeLinesOfRun(ctx, r, scope, last.id)) {
      if (l.excluded) continue;
      previous[l.right_id] = AddCents(previous[l.right_id], l.amount_cents);
    }
  } catch (const Error& err) {
    // Having no issued run last year is normal and leaves the map empty; other errors stop the
    // simulation.
    if (!errors::Is(err, store::kErrNotFound)) throw;
  }
  const int days_in_year = pricing::allot::DaysInYear(year);
  // Berths read so far, so that several rights on one berth within the year cost a single read.
  std::map<std::string, store::Berth> berths;
  std::map<std::string, FeeCategoryTotal> by_category;
  int64_t previous_total = 0;
  FeeSimulated out;
  for (const store::BerthRight& br : rights) {
    auto b = berths.find(br.berth_id);
    if (b == berths.end()) {
      b = berths.emplace(br.berth_id, store::BerthByID(ctx, r, scope, br.berth_id)).first;
    }
    const store::Berth& berth = b->second;
    // Stays empty when the berth has no price class or its code matches no category. FeeAmount
    // receives the empty id and reports through `fee.reason` whether the right can be billed.
    std::string category_id;
    if (auto cat = category_by_code.find(berth.price_class);
        !berth.price_class.empty() && cat != category_by_code.end()) {
      category_id = cat->second;
    }
    // Days of the year the right is in force: one starting on 1 July 2026 with no earlier end
    // covers 184 of 365.
    const int64_t days = pricing::allot::DaysCovered(br.from_on, br.to_on, year);
    pricing::allot::Fee fee =
        pricing::allot::FeeAmount(table.basis, rates, table.istat_bp, category_id,
                                  berth.length_cm, berth.width_cm, days, days_in_year);
    store::ManagementFeeLine line;
    line.id = store::NewID();
    line.marina_id = scope.ID();
    line.run_id = run.id;
    line.right_id = br.id;
    line.berth_id = br.berth_id;
    line.category = berth.price_class;
    // The base is the yearly fee before the ISTAT adjustment and the proration. With 72000 cents,
    // 210 basis points and 184 of 365 days, the adjusted fee is 73512 and the amount due 37058.
    line.base_cents = fee.base.value();
    line.days = days;
    line.amount_cents = fee.due.value();
    line.holders = store::JSON("[]");
    line.created_at = line.updated_at = now;
    // Done before the exclusion test, so a right billed last year but excluded now still counts in
    // the previous total. Rights that are not in force this year do not enter the loop and add
    // nothing to it.
    if (auto prev = previous.find(br.id); prev != previous.end()) {
      line.previous_cents = prev->second;
      previous_total = AddCents(previous_total, prev->second);
    }
    const std::vector<pricing::allot::Share>& holders = shares[br.id];
    std::string reason = fee.reason;
    // A reason from the fee calculation wins; missing holders are reported only when the fee
    // itself could be worked out.
    if (reason.empty() && holders.empty()) reason = "no_holders";
    if (!reason.empty()) {
      // The right still gets a line, with its base and days kept for reading, an amount of 0 and
      // an empty holder list. It adds nothing to the category totals, and IssueFeeRun skips it.
      line.excluded = true;
      line.exclusion_reason = reason;
      line.amount_cents = 0;
      out.Totals.Excluded.push_back({br.id, reason});
      out.Lines.push_back(std::move(line));
      continue;
    }
    std::vector<pricing::allot::HolderAmount> parts;
    // Reached only with at least one holder. Shares that cannot be split fail the whole simulation
    // instead of excluding the right, and nothing has been written by then.
    try {
      parts = pricing::allot::Holders(fee.due, holders);
    } catch (const Error&) {
      throw MakeSumError(kErrSharesInvalid, 0);
    }
    std::vector<LineHolder> lh;
    for (const auto& h : parts) lh.push_back({h.customer_id, h.millis, h.amount.value(), {}});
    line.holders = store::JSON(EncodeLineHolders(lh));
    out.Totals.TotalCents = AddCents(out.Totals.TotalCents, line.amount_cents);
    // Must be done before the line is moved into the result below, since it reads the line's
    // category and amounts.
    FeeCategoryTotal& ct = by_category[line.category];
    ct.Category = line.category;
    ct.Rights += 1;
    ct.AmountCents = AddCents(ct.AmountCents, line.amount_cents);
    // Left absent until a billed right of the category has a previous amount, which keeps "nothing
    // to compare" apart from 0.
    if (line.previous_cents) {
      ct.PreviousCents = AddCents(ct.PreviousCents.value_or(0), *line.previous_cents);
    }
    out.Lines.push_back(std::move(line));
  }
  // The map is ordered by category code, so the totals come out in the same order on every
  // simulation.
  for (auto& [category, total] : by_category) out.Totals.TotalsByCategory.push_back(total);
  // Tests the map, not the sum. If last year's run billed rights but none of them is in force now,
  // the previous total is a real 0 and is shown. If it was 40000 and this year gives 37058, the
  // difference is -2942.
  if (!previous.empty()) {
    out.Totals.PreviousTotalCents = previous_total;
    out.Totals.DiffPreviousCents = SubCents(out.Totals.TotalCents, previous_total);
  }
  return out;
}

// Works in two passes: the first decodes the holders and gathers the distinct customer ids, the
// second fills in the names from a single lookup. A name that is not found, or that the caller may
// not read, stays empty while the shares and amounts are still returned.
std::vector<FeeLine> FeeLineViews(const Service& svc, const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope, const Principal& p,
                                  std::vector<store::ManagementFeeLine> lines) {
  std::vector<FeeLine> out;
  std::set<std::string> customers;
  for (auto& l : lines) {
    FeeLine v{std::move(l), {}};
    // Reads from v.Row because the line has already been moved out of `l`.
    v.HolderShares = DecodeLineHolders(v.Row.holders.bytes());
    for (const auto& h : v.HolderShares) customers.insert(h.CustomerID);
    out.push_back(std::move(v));
  }
  auto names = svc.Names(ctx, r, scope,
                         p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead),
                         {customers.begin(), customers.end()});
  for (auto& v : out) {
    for (auto& h : v.HolderShares) {
      if (auto n = names.find(h.CustomerID); n != names.end()) h.DisplayName = n->second;
    }
  }
  return out;
}

}  // namespace

// Optional amounts are written only when present, so DecodeFeeTotals can tell an absent value from
// 0. The keys here and there must stay in step, since stored runs are read back by them.
std::string EncodeFeeTotals(const FeeTotals& t) {
  FeeJSON j;
  j["total_cents"] = t.TotalCents;
  if (t.PreviousTotalCents) j["previous_total_cents"] = *t.PreviousTotalCents;
  FeeJSON cats = FeeJSON::array();
  for (const auto& c : t.TotalsByCategory) {
    FeeJSON e{{"category", c.Category}, {"rights", c.Rights}, {"amount_cents", c.AmountCents}};
    if (c.PreviousCents) e["previous_cents"] = *c.PreviousCents;
    cats.push_back(std::move(e));
  }
  j["totals_by_category"] = std::move(cats);
  if (t.DiffPreviousCents) j["diff_previous_cents"] = *t.DiffPreviousCents;
  FeeJSON ex = FeeJSON::array();
  for (const auto& e : t.Excluded) ex.push_back(FeeJSON{{"right_id", e.RightID}, {"reason", e.Reason}});
  j["excluded"] = std::move(ex);
  return j.dump();
}

std::optional<FeeTotals> DecodeFeeTotals(std::string_view text) {
  // With exceptions turned off, a parse failure gives a discarded value, which the object test
  // below rejects. Members of the wrong type still throw and are caught at the end.
  FeeJSON j = FeeJSON::parse(text, nullptr, false);
  if (!j.is_object() || j.empty()) return std::nullopt;
  try {
    FeeTotals t;
    t.TotalCents = j.value("total_cents", int64_t{0});
    if (j.contains("previous_total_cents")) {
      t.PreviousTotalCents = j["previous_total_cents"].get<int64_t>();
    }
    if (j.contains("diff_previous_cents")) {
      t.DiffPreviousCents = j["diff_previous_cents"].get<int64_t>();
    }
    for (const FeeJSON& c : j.value("totals_by_category", FeeJSON::array())) {
      FeeCategoryTotal ct{c.value("category", ""), c.value("rights", int64_t{0}),
                          c.value("amount_cents", int64_t{0}), std::nullopt};
      if (c.contains("previous_cents")) ct.PreviousCents = c["previous_cents"].get<int64_t>();
      t.TotalsByCategory.push_back(std::move(ct));
    }
    for (const FeeJSON& e : j.value("excluded", FeeJSON::array())) {
      t.Excluded.push_back({e.value("right_id", ""), e.value("reason", "")});
    }
    return t;
  } catch (const FeeJSON::exception&) {
    return std::nullopt;
  }
}

// Leaves out DisplayName: names are looked up again on every read by FeeLineViews, so a renamed
// customer shows correctly on old lines.
std::string EncodeLineHolders(const std::vector<LineHolder>& holders) {
  FeeJSON out = FeeJSON::array();
  for (const auto& h : holders) {
    out.push_back(FeeJSON{{"customer_id", h.CustomerID},
                       {"share_millis", h.ShareMillis},
                       {"amount_cents", h.AmountCents}});
  }
  return out.dump();
}

std::vector<LineHolder> DecodeLineHolders(std::string_view text) {
  std::vector<LineHolder> out;
  FeeJSON j = FeeJSON::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  try {
    for (const FeeJSON& h : j) {
      out.push_back({h.value("customer_id", ""), h.value("share_millis", int64_t{0}),
                     h.value("amount_cents", int64_t{0}), {}});
    }
  } catch (const FeeJSON::exception&) {
    // One malformed entry drops the whole list, so callers never work with only some of the
    // holders.
    return {};
  }
  return out;
}

// A run that has not been simulated stores "{}" as totals, which decodes to no simulation. The row
// is moved first and the totals are read from its new place.
FeeRun FeeRunOf(store::ManagementFeeRun row) {
  FeeRun out{std::move(row), std::nullopt};
  out.Simulation = DecodeFeeTotals(out.Row.totals.bytes());
  return out;
}

// --- Fee tables.

std::vector<FeeTable> Service::ListFeeTables(const Context& ctx, const Principal& p,
                                             std::string_view marina_id, int64_t year) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Tables and rows are read in one transaction, with a single read for the rows of all tables.
    // A table without rows gets an empty list from the map's operator[].
    std::vector<store::ManagementFeeTable> tables = store::ListFeeTables(c, tx, scope, year);
    std::vector<std::string> ids;
    for (const auto& t : tables) ids.push_back(t.id);
    auto rows = store::RowsOfFeeTables(c, tx, scope, ids);
    std::vector<FeeTable> out;
    for (const auto& t : tables) out.push_back(FeeTableView(t, rows[t.id]));
    return out;
  });
}

FeeTable Service::GetFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return FeeTableTx(ctx, *d_.db, scope, id).second;
}

FeeTable Service::CreateFeeTable(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, FeeTableInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const std::string name(TrimSpace(in.Name));
    // Errors are collected and thrown together before anything is written. A year of 1999, a blank
    // name, an unknown basis and 5001 basis points give four errors in one answer.
    auth::ValidationError v;
    if (in.Year < 2000 || in.Year > 9999) v.Add("year", "out_of_range");
    if (name.empty() || name.size() > kFeeNameMax) v.Add("name", "invalid");
    if (!FeeBasisKnown(in.Basis)) v.Add("basis", "invalid");
    // 5000 basis points are 50 %, so a fee can be cut or raised by at most half. Both ends are
    // allowed.
    if (in.IstatBP < -5000 || in.IstatBP > 5000) v.Add("istat_bp", "out_of_range");
    FeeCheckRows(c, tx, scope, v, in.Basis, in.Rows);
    v.ThrowIfAny();
    const Time now = Now();
    store::ManagementFeeTable t;
    t.id = store::NewID();
    t.marina_id = scope.ID();
    t.year = in.Year;
    t.name = name;
    t.basis = in.Basis;
    t.istat_bp = in.IstatBP;
    t.status = "draft";
    t.version = 1;
    t.created_at = t.updated_at = now;
    // The same rows are stored and returned. The list may be empty here, since rows are required
    // only at activation.
    auto rows = FeeRowsOf(in.Rows, now);
    store::InsertFeeTable(c, tx, scope, t, rows);
    FeeWrite(*this, c, tx, scope, p, "fee_table.create", "fee_table", t.id,
             FeeJSON{{"year", t.year}, {"basis", t.basis}, {"rows", static_cast<int64_t>(rows.size())}},
             "created");
    return FeeTableView(t, rows);
  });
}

FeeTable Service::UpdateFeeTable(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view id,
                                 int64_t version, FeeTablePatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [t, view] = FeeTableTx(c, tx, scope, id);
    // The version is tested before the status, so a stale caller hears of the mismatch even if the
    // table has since been activated.
    if (t.version != version) throw Error(kErrVersionMismatch);
    if (t.status != "draft") throw Error(kErrInvalidTransition);
    auth::ValidationError v;
    if (patch.Name) {
      std::string name(TrimSpace(*patch.Name));
      if (name.empty() || name.size() > kFeeNameMax) v.Add("name", "invalid");
      // Set even when the name was refused, which does no harm: ThrowIfAny runs before the row is
      // written.
      t.name = name;
    }
    if (patch.IstatBP) {
      if (*patch.IstatBP < -5000 || *patch.IstatBP > 5000) v.Add("istat_bp", "out_of_range");
      t.istat_bp = *patch.IstatBP;
    }
    // Checked against the stored basis, as a patch cannot change the basis.
    if (patch.Rows) FeeCheckRows(c, tx, scope, v, t.basis, *patch.Rows);
    v.ThrowIfAny();
    const Time now = Now();
    t.updated_at = now;
    store::UpdateFeeTable(c, tx, scope, t, version);
    std::vector<store::ManagementFeeTableRow> rows;
    // An absent list keeps the stored rows and reads them for the answer. A present but empty list
    // removes every row.
    if (patch.Rows) {
      rows = FeeRowsOf(*patch.Rows, now);
      store::ReplaceFeeTableRows(c, tx, scope, t.id, rows);
    } else {
      rows = FeeRowsOfTable(c, tx, scope, t.id);
    }
    FeeWrite(*this, c, tx, scope, p, "fee_table.update", "fee_table", t.id,
             FeeTableData(t, rows.size()), "updated");
    return FeeTableView(t, rows);
  });
}

void Service::DeleteFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ManagementFeeTable t = store::GetFeeTable(c, tx, scope, id);
    if (t.status != "draft") throw Error(kErrInvalidTransition);
    // The caller's version is not compared here but handed to the store call.
    store::DeleteFeeTable(c, tx, scope, version, t.id);
    FeeWrite(*this, c, tx, scope, p, "fee_table.delete", "fee_table", t.id, FeeJSON(), "deleted");
  });
}

FeeTable Service::ActivateFeeTable(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id,
                                   int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [t, view] = FeeTableTx(c, tx, scope, id);
    // Activation is one-way: an active table can no longer be edited, deleted or activated again.
    // The status is tested before the version, the reverse of UpdateFeeTable.
    if (t.status != "draft") throw Error(kErrInvalidTransition);
    if (t.version != version) throw Error(kErrVersionMismatch);
    if (view.Rows.empty()) throw auth::MakeValidationError("rows", "required");
    t.status = "active";
    t.updated_at = Now();
    store::UpdateFeeTable(c, tx, scope, t, version);
    FeeWrite(*this, c, tx, scope, p, "fee_table.activate", "fee_table", t.id,
             FeeJSON{{"status", "active"}}, "activated");
    // The view was built before the update, so its status and version are brought up to date by
    // hand.
    view.Status = t.status;
    view.Version = t.version;
    return view;
  });
}

// --- Fee runs.

std::vector<FeeRun> Service::ListFeeRuns(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, int64_t year) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  std::vector<FeeRun> out;
  for (auto& run : store::ListFeeRuns(ctx, *d_.db, scope, year)) {
    out.push_back(FeeRunOf(std::move(run)));
  }
  return out;
}

FeeRun Service::GetFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return FeeRunOf(store::GetFeeRun(ctx, *d_.db, scope, id));
}

FeeRun Service::CreateFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                             int64_t year, std::string_view table_id,
                             std::string_view plan) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  if (year < 2000 || year > 9999) throw auth::MakeValidationError("year", "out_of_range");
  // Parsed before the transaction opens, so a bad plan is refused early. The parsed text is what
  // gets stored, and IssueFeeRun parses it again.
  const ParsedPlan parsed = ParsePlan(plan);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ManagementFeeTable t = store::GetFeeTable(c, tx, scope, table_id);
    if (t.status != "active") throw Error(kErrInvalidTransition);
    const Time now = Now();
    store::ManagementFeeRun run;
    run.id = store::NewID();
    run.marina_id = scope.ID();
    run.year = year;
    run.table_id = t.id;
    run.status = FeeNext("", "create");
    run.plan = store::JSON(parsed.Text);
    run.totals = store::JSON("{}");
    run.created_by_user_id = p.user_id;
    run.version = 1;
    run.created_at = run.updated_at = now;
    store::InsertFeeRun(c, tx, scope, run);
    FeeWrite(*this, c, tx, scope, p, "fee_run.create", "fee_run", run.id,
             FeeJSON{{"year", run.year}, {"table_id", run.table_id}}, "created");
    return FeeRunOf(std::move(run));
  });
}

// Locks the run, works out the lines, replaces those of any earlier simulation and stores the
// totals on the run, all in one transaction. Each simulation raises the run's version, so the next
// call must send the new one.
FeeTotals Service::SimulateFeeRun(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view id,
                                  int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ManagementFeeRun run;
    const std::string next = FeeLockFor(c, tx, scope, id, "simulate", version, run);
    const Time now = Now();
    FeeSimulated sim = FeeSimulate(c, tx, scope, run, now);
    // Counted before the lines are moved into the store call below.
    const int64_t lines = static_cast<int64_t>(sim.Lines.size());
    store::ReplaceFeeLines(c, tx, scope, run.id, std::move(sim.Lines));
    run.status = next;
    run.totals = store::JSON(EncodeFeeTotals(sim.Totals));
    run.simulated_at = now;
    run.updated_at = now;
    store::UpdateFeeRun(c, tx, scope, run, version);
    FeeWrite(*this, c, tx, scope, p, "fee_run.simulate", "fee_run", run.id,
             FeeJSON{{"lines", lines},
                  {"total_cents", sim.Totals.TotalCents},
                  {"excluded", static_cast<int64_t>(sim.Totals.Excluded.size())}},
             "previewed");
    return sim.Totals;
  });
}

// Bills the lines stored by the last simulation without calculating them again, so a right changed
// since then is billed as simulated. Every holder's part becomes instalments under the run's plan.
FeeRun Service::IssueFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ManagementFeeRun run;
    const std::string next = FeeLockFor(c, tx, scope, id, "issue", version, run);
    const ParsedPlan plan = ParsePlan(run.plan.bytes());
    const Time now = Now();
    const calendar::Date today = Today(c, tx, scope);
    // For a 2026 run the plan is laid between 2026-01-01 and 2027-01-01, whatever the days a right
    // covers; those are already in the amount.
    const calendar::Date start = calendar::Date::FromCivil(static_cast<int>(run.year), 1, 1);
    const calendar::Date end = calendar::Date::FromCivil(static_cast<int>(run.year) + 1, 1, 1);
    std::vector<store::HolderInstallment> rows;
    std::set<std::string> customers;
    int64_t total = 0;
    for (const auto& line : store::FeeLinesOfRun(c, tx, scope, run.id)) {
      if (line.excluded) continue;
      for (const LineHolder& h : DecodeLineHolders(line.holders.bytes())) {
        std::vector<schedule::Item> parts;
        try {
          parts = PlanHolder(h.AmountCents, start, end, plan.Policy, today);
        } catch (const Error&) {
          // A plan that parses can still fail for a given amount or date. It is reported as a plan
          // error, and no instalment has been written yet.
          throw auth::MakeValidationError("plan", "invalid");
        }
        for (auto& row : HolderRowsOf(parts, {"management_fee", line.id, run.id, line.right_id,
                                              h.CustomerID},
                                      1, now)) {
          rows.push_back(std::move(row));
        }
        // Summed from the holders' parts. It matches the simulated total because the parts of each
        // line add up to the line.
        total = AddCents(total, h.AmountCents);
        // A set, so a customer with shares in several rights counts once in the event.
        customers.insert(h.CustomerID);
      }
    }
    run.status = next;
    run.issued_at = now;
    run.updated_at = now;
    // The status change and the instalments share the transaction, so if either call fails the run
    // stays simulated and no instalment remains.
    store::UpdateFeeRun(c, tx, scope, run, version);
    store::InsertHolderInstallments(c, tx, scope, rows);
    FeeJSON data{{"year", run.year},
              {"total_cents", total},
              {"installments", static_cast<int64_t>(rows.size())}};
    auto issued = std::make_shared<event::RunIssuedData>();
    issued->run_id = run.id;
    issued->year = run.year;
    issued->total_cents = total;
    issued->holders = static_cast<int64_t>(customers.size());
    Change ch{"fee_run.issue", "fee_run", run.id, data.dump(), {}};
    ch.Events.emplace_back("management_fee.issued", issued);
    Write(c, tx, scope, p.Actor(), ch);
    return FeeRunOf(std::move(run));
  });
}

FeeRun Service::DiscardFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ManagementFeeRun run;
    // FeeLockFor fills the whole of `run` with the locked row before its return value replaces the
    // status, so the other fields written below are the stored ones.
    run.status = FeeLockFor(c, tx, scope, id, "discard", version, run);
    run.updated_at = Now();
    store::UpdateFeeRun(c, tx, scope, run, version);
    FeeWrite(*this, c, tx, scope, p, "fee_run.discard", "fee_run", run.id,
             FeeJSON{{"status", run.status}}, "discarded");
    return FeeRunOf(std::move(run));
  });
}

FeeLinePage Service::ListFeeLines(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view run_id,
                                  int64_t limit, std::string_view cursor) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The run is read first within the marina's scope, and its id then selects the lines.
    store::ManagementFeeRun run = store::GetFeeRun(c, tx, scope, run_id);
    auto page = store::PageFeeLines(c, tx, scope, limit, run.id, cursor);
    return FeeLinePage{FeeLineViews(*this, c, tx, scope, p, std::move(page.items)),
                       page.next_cursor};
  });
}

std::vector<FeeLine> Service::AllFeeLines(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          std::string_view run_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ManagementFeeRun run = store::GetFeeRun(c, tx, scope, run_id);
    return FeeLineViews(*this, c, tx, scope, p, store::FeeLinesOfRun(c, tx, scope, run.id));
  });
}

}  // namespace vorlo::rights
