// Receivables and ageing.
#include "domain/payment/receivables.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "csvimport/writer.h"
#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "domain/payment/service.h"
#include "money/cents.h"
#include "store/db/errors.h"
#include "store/payments.h"
#include "xlsx/writer.h"

namespace vorlo::payment {
namespace {

// Column titles in the order of the first five values of AgeingAmounts; both ageing files rely on
// the two matching.
constexpr std::string_view kAgeLabels[] = {"Non scaduto", "0-30", "31-60", "61-90", "Oltre 90"};

// The length test admits only the 36-character form, whatever other forms ValidID may accept.
bool IsUUID(std::string_view s) { return s.size() == 36 && store::ValidID(s); }

// Text for the numeric cells of the XLSX files; the CSV files use Euros, with its decimal comma.
std::string Plain(int64_t cents) { return money::Cents(cents).String(); }

// Fixes the column order of the ageing files: a bucket added here needs a title in kAgeLabels and
// a width in AgeingXLSX.
std::vector<int64_t> AgeingAmounts(const Ageing& a) {
  return {a.NotDue, a.D0To30, a.D31To60, a.D61To90, a.D90Plus, a.Total};
}

}  // namespace

// Neighbouring ranges meet without gap or overlap. For 2025-06-15, d0_30 runs from 2025-05-16 to
// 2025-06-14 and d31_60 from 2025-04-16 to 2025-05-15. A charge due today is not late yet, so
// not_due starts at t itself. An unknown code gives two open ends, which narrow nothing; callers
// must reject such a code by other means.
std::pair<calendar::Date, calendar::Date> DueRange(std::string_view bucket, calendar::Date t) {
  if (bucket == "not_due") return {t, {}};
  if (bucket == "d0_30") return {t.AddDays(-30), t.AddDays(-1)};
  if (bucket == "d31_60") return {t.AddDays(-60), t.AddDays(-31)};
  if (bucket == "d61_90") return {t.AddDays(-90), t.AddDays(-61)};
  if (bucket == "d90_plus") return {{}, t.AddDays(-91)};
  return {{}, {}};
}

void Ageing::Add(std::string_view bucket, int64_t amount) {
  int64_t* slot = bucket == "not_due"    ? &NotDue
                  : bucket == "d0_30"    ? &D0To30
                  : bucket == "d31_60"   ? &D31To60
                  : bucket == "d61_90"   ? &D61To90
                  : bucket == "d90_plus" ? &D90Plus
                                         : nullptr;
  // Leaving before Total is touched keeps Total equal to the sum of the five buckets.
  if (slot == nullptr) return;
  *slot = AddChecked(*slot, amount);
  Total = AddChecked(Total, amount);
}

Ageing Ageing::Plus(const Ageing& o) const {
  return Ageing{AddChecked(NotDue, o.NotDue),   AddChecked(D0To30, o.D0To30),
                AddChecked(D31To60, o.D31To60), AddChecked(D61To90, o.D61To90),
                AddChecked(D90Plus, o.D90Plus), AddChecked(Total, o.Total)};
}

// Works in stages: the filter becomes a query on due dates and ids, the rows found are sorted into
// buckets and totalled, the window is cut from them, and only then are names, reminder levels and
// exclusions looked up. The totals therefore cover the whole selection, not just the lines
// returned. `more` may be null.
std::pair<std::vector<Receivable>, Ageing> Service::Receivables(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    const auth::Principal* p, const ReceivableFilter& f, const ReceivableWindow& window,
    bool* more) const {
  const calendar::Date today = TodayTx(ctx, r, scope);
  store::ReceivableQuery q;
  q.due_from = f.DueFrom;
  q.due_to = f.DueTo;
  q.customer_id = f.CustomerID;
  q.contract_id = f.ContractID;
  q.group_id = f.GroupID;
  q.origin_type = f.OriginType;
  // An empty status reads charges and instalments, "scheduled" instalments alone, and other values
  // charges alone.
  q.include_charges = f.Status != "scheduled";
  q.include_scheduled = f.Status.empty() || f.Status == "scheduled";
  // Overdue means due before today, so a missing or later end is pulled back to yesterday. With
  // today 2025-06-15, an end of 2025-06-30 becomes 2025-06-14, while 2025-06-10 stays.
  if (f.Status == "overdue" && (q.due_to.IsZero() || q.due_to >= today)) {
    q.due_to = today.AddDays(-1);
  }
  if (!f.Bucket.empty()) {
    auto [from, to] = DueRange(f.Bucket, today);
    // Intersects the bucket's range with the dates already set: the later start and the earlier
    // end win. Overdue with not_due starts today and ends yesterday, and so selects nothing.
    if (!from.IsZero() && (q.due_from.IsZero() || from > q.due_from)) q.due_from = from;
    if (!to.IsZero() && (q.due_to.IsZero() || to < q.due_to)) q.due_to = to;
  }
  std::pair<std::vector<Receivable>, Ageing> out;
  // A malformed id can match no row, so the answer is an empty list with zero totals, not an
  // error. `more` is not written on this path; both callers start it at false.
  for (const std::string* id : {&f.CustomerID, &f.ContractID, &f.GroupID}) {
    if (!id->empty() && !IsUUID(*id)) return out;
  }
  std::vector<store::ReceivableRow> rows = store::ReceivableRows(ctx, r, scope, q);
  // The bucket filter and the totals need only the rows; the names, reminder levels and
  // exclusions are read for the lines handed out.
  std::vector<std::pair<store::ReceivableRow*, std::string>> selected;
  // The entries point into `rows`, which must not grow or be reordered from here on.
  selected.reserve(rows.size());
  for (store::ReceivableRow& row : rows) {
    std::string bucket = BucketOf(row.due_on, today);
    // Needed even though the query was narrowed by date: an unknown bucket code leaves the dates
    // open, and this comparison is what drops its rows.
    if (!f.Bucket.empty() && bucket != f.Bucket) continue;
    out.second.Add(bucket, row.residual_cents);
    selected.emplace_back(&row, std::move(bucket));
  }
  size_t start = 0;
  if (!window.after.empty()) {
    // The window opens just after the row whose id the cursor carries. When no selected row has
    // that id, the page is empty but the totals remain.
    auto it = std::find_if(selected.begin(), selected.end(),
                           [&](const auto& s) { return s.first->id == window.after; });
    start = it == selected.end() ? selected.size()
                                 : static_cast<size_t>(it - selected.begin()) + 1;
  }
  // With 8 rows selected, a cursor on the third and a limit of 3, start is 3 and end is 6, so
  // lines four to six go out and more is true.
  const size_t end =
      window.limit == 0 ? selected.size() : std::min(selected.size(), start + window.limit);
  if (more != nullptr) *more = end < selected.size();
  std::vector<std::string> customers, charges;
  for (size_t i = start; i < end; ++i) {
    const store::ReceivableRow& row = *selected[i].first;
    if (!row.customer_id.empty()) customers.push_back(row.customer_id);
    if (row.kind == "charge") charges.push_back(row.id);
  }
  // std::unique drops only neighbouring duplicates, so the ids are sorted first; a customer with
  // several lines is then looked up once.
  std::sort(customers.begin(), customers.end());
  customers.erase(std::unique(customers.begin(), customers.end()), customers.end());
  auto names = CustomerNames(ctx, r, scope, p, customers);
  auto levels = store::LastReminderLevels(ctx, r, scope, charges);
  // An exclusion can name a customer or a single charge, and either one marks the line. The line
  // is still listed and still counted in the totals.
  std::set<std::string> excluded_customers, excluded_charges;
  for (const auto& e : store::ActiveExclusions(ctx, r, scope, today)) {
    if (!e.customer_id.empty()) excluded_customers.insert(e.customer_id);
    if (!e.charge_id.empty()) excluded_charges.insert(e.charge_id);
  }
  out.first.reserve(end - start);
  for (size_t i = start; i < end; ++i) {
    store::ReceivableRow& row = *selected[i].first;
    Receivable x;
    x.Bucket = std::move(selected[i].second);
    if (!row.contract_kind.empty()) {
      x.ContractCode = contract::ContractCode(row.contract_kind, row.contract_year,
                                              row.contract_number);
    }
    // A customer absent from the lookup leaves the name empty instead of failing the list.
    if (auto n = names.find(row.customer_id); n != names.end()) x.CustomerName = n->second;
    if (row.kind == "charge") {
      if (auto l = levels.find(row.id); l != levels.end()) x.LastReminderLevel = l->second;
    }
    x.Excluded = excluded_customers.count(row.customer_id) != 0 ||
                 excluded_charges.count(row.id) != 0;
    // Comes last because the lookups above still read row, and the move takes its strings away.
    x.Row = std::move(row);
    out.first.push_back(std::move(x));
  }
  return out;
}

ReceivablePage Service::ListReceivables(const Context& ctx, const auth::Principal& p,
                                        std::string_view marina_id, std::string_view cursor,
                                        int64_t limit, const ReceivableFilter& f) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  ReceivableWindow window;
  if (!cursor.empty()) window.after = store::DecodeCursor(cursor);
  // The window reads 0 as no limit, so the caller's number goes through ClampLimit first.
  window.limit = static_cast<size_t>(store::ClampLimit(limit));
  bool more = false;
  auto [items, totals] = Receivables(ctx, *d_.db, scope, &p, f, window, &more);
  ReceivablePage page;
  page.Totals = totals;
  page.Items = std::move(items);
  // The cursor is the id of the last line handed out, the value Receivables looks for in
  // window.after. The last page has no cursor.
  if (more && !page.Items.empty()) page.NextCursor = store::EncodeCursor(page.Items.back().Row.id);
  return page;
}

std::pair<std::vector<Receivable>, Ageing> Service::AllReceivables(
    const Context& ctx, const auth::Principal& p, std::string_view marina_id,
    const ReceivableFilter& f) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  // A download is built whole in memory: past the cap the office narrows the filter.
  bool more = false;
  // Asks for as many rows as the cap allows; a selection of exactly 50000 passes, and one row more
  // sets `more` and is refused below rather than cut short.
  auto out = Receivables(ctx, *d_.db, scope, &p, f, {.limit = kMaxReceivablesDownload}, &more);
  if (more) throw auth::MakeValidationError("filter", "too_many_rows");
  return out;
}

// Groups open charges by customer in one pass. Scheduled instalments are not read here, so these
// totals can be lower than those of an unfiltered due list.
AgeingReport Service::ReceivablesAgeing(const Context& ctx, const auth::Principal& p,
                                        std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  const calendar::Date today = TodayTx(ctx, *d_.db, scope);
  AgeingReport report;
  std::map<std::string, size_t> at;
  for (const store::Charge& c :
       store::OpenPositiveCharges(ctx, *d_.db, scope, "", std::nullopt)) {
    // Skipped before the totals too, so that Totals stays the sum of the rows.
    if (c.customer_id.empty()) continue;
    // Maps the customer to an index, not a pointer, since push_back may move the rows. The size
    // taken before the push is the new row's index.
    auto [it, fresh] = at.emplace(c.customer_id, report.Rows.size());
    if (fresh) report.Rows.push_back(AgeingRow{c.customer_id, "", {}, 0});
    const std::string bucket = BucketOf(c.due_on, today);
    report.Rows[it->second].Amounts.Add(bucket, c.ResidualCents());
    report.Totals.Add(bucket, c.ResidualCents());
  }
  std::vector<std::string> ids;
  for (const auto& row : report.Rows) ids.push_back(row.CustomerID);
  auto names = CustomerNames(ctx, *d_.db, scope, &p, ids);
  auto credits = ids.empty() ? std::map<std::string, store::CustomerCreditTotals>{}
                             : store::CreditsOfCustomers(ctx, *d_.db, scope, ids);
  for (AgeingRow& row : report.Rows) {
    if (auto n = names.find(row.CustomerID); n != names.end()) row.CustomerName = n->second;
    // Credit stands beside the amounts and is not subtracted from them.
    if (auto c = credits.find(row.CustomerID); c != credits.end()) {
      row.Credit = c->second.credit_cents;
    }
  }
  // Largest debt first, with the customer id settling ties so the order is repeatable. Sorting
  // invalidates the indexes in `at`, so it must follow the grouping.
  std::sort(report.Rows.begin(), report.Rows.end(), [](const AgeingRow& a, const AgeingRow& b) {
    if (a.Amounts.Total != b.Amounts.Total) return a.Amounts.Total > b.Amounts.Total;
    return a.CustomerID < b.CustomerID;
  });
  return report;
}

std::string ReceivablesCSV(const std::vector<Receivable>& items) {
  std::string out;
  csvimport::CSVWriter w(csvimport::CSVFormat{.separator = ';'}, [&](std::string_view b) {
    out.append(b);
    return true;
  });
  for (const char* h : {"Tipo", "Numero", "Cliente", "Contratto", "Origine", "Descrizione",
                        "Scadenza", "Importo", "Residuo", "Fascia", "Ultimo sollecito",
                        "Escluso"}) {
    w.Field(h);
  }
  w.EndRow();
  for (const Receivable& x : items) {
    // Free text goes through Text, which guards a leading formula sign; codes, dates and amounts
    // go through Field. The order must follow the titles above.
    w.Field(x.Row.kind)
        .Field(x.Row.number)
        .Text(x.CustomerName)
        .Field(x.ContractCode)
        .Field(x.Row.origin_type)
        .Text(x.Row.description)
        .Field(x.Row.due_on.String())
        .Field(Euros(x.Row.amount_cents))
        .Field(Euros(x.Row.residual_cents))
        .Field(x.Bucket)
        .Field(x.LastReminderLevel)
        .Field(x.Excluded ? "sì" : "no");
    w.EndRow();
  }
  // Must precede the return, so that output still held by the writer reaches `out`.
  w.Flush();
  return out;
}

std::string AgeingCSV(const AgeingReport& r) {
  std::string out;
  csvimport::CSVWriter w(csvimport::CSVFormat{.separator = ';'}, [&](std::string_view b) {
    out.append(b);
    return true;
  });
  w.Field("Cliente");
  for (std::string_view l : kAgeLabels) w.Field(l);
  w.Field("Totale").Field("Credito");
  w.EndRow();
  // `guard` is set for customer names, which may begin with a formula sign; the fixed word
  // "Totale" needs none.
  auto line = [&](std::string_view name, bool guard, const Ageing& a, int64_t credit) {
    if (guard) {
      w.Text(name);
    } else {
      w.Field(name);
    }
    for (int64_t v : AgeingAmounts(a)) w.Field(Euros(v));
    w.Field(Euros(credit));
    w.EndRow();
  };
  for (const AgeingRow& row : r.Rows) line(row.CustomerName, true, row.Amounts, row.Credit);
  // The total line carries a credit of 0, not the sum of the customers' credits.
  line("Totale", false, r.Totals, 0);
  w.Flush();
  return out;
}

std::string ReceivablesXLSX(const std::vector<Receivable>& items) {
  xlsx::Sheet sheet;
  sheet.name = "Scadenzario";
  sheet.header = {"Tipo",   "Numero",  "Cliente", "Contratto",        "Origine", "Descrizione",
                  "Scadenza", "Importo", "Residuo", "Fascia", "Ultimo sollecito", "Escluso"};
  // One width per title, twelve of each, in the same order as the cells pushed below.
  sheet.widths = {20, 14, 30, 16, 18, 30, 12, 12, 12, 10, 16, 8};
  for (const Receivable& x : items) {
    using xlsx::Cell;
    // Amounts are numeric cells, so a spreadsheet can add them up. A row with no due date gets an
    // otherwise empty cell, because Cell::Day needs a real date.
    sheet.rows.push_back({Cell::Text(x.Row.kind), Cell::Text(x.Row.number),
                          Cell::Text(x.CustomerName), Cell::Text(x.ContractCode),
                          Cell::Text(x.Row.origin_type), Cell::Text(x.Row.description),
                          x.Row.due_on.IsZero() ? Cell{-1, {}, {}, {}} : Cell::Day(x.Row.due_on),
                          Cell::Number(Plain(x.Row.amount_cents)),
                          Cell::Number(Plain(x.Row.residual_cents)), Cell::Text(x.Bucket),
                          Cell::Text(x.LastReminderLevel),
                          Cell::Text(x.Excluded ? "sì" : "no")});
  }
  std::ostringstream out;
  xlsx::Write(out, {sheet});
  return out.str();
}

std::string AgeingXLSX(const AgeingReport& r) {
  xlsx::Sheet sheet;
  sheet.name = "Sospesi";
  sheet.header = {"Cliente"};
  for (std::string_view l : kAgeLabels) sheet.header.emplace_back(l);
  sheet.header.push_back("Totale");
  sheet.header.push_back("Credito");
  // Eight widths: the name, the five buckets, the total and the credit.
  sheet.widths = {30, 12, 12, 12, 12, 12, 12, 12};
  auto line = [&](std::string name, const Ageing& a, int64_t credit) {
    std::vector<xlsx::Cell> cells{xlsx::Cell::Text(std::move(name))};
    for (int64_t v : AgeingAmounts(a)) cells.push_back(xlsx::Cell::Number(Plain(v)));
    cells.push_back(xlsx::Cell::Number(Plain(credit)));
    sheet.rows.push_back(std::move(cells));
  };
  for (const AgeingRow& row : r.Rows) line(row.CustomerName, row.Amounts, row.Credit);
  line("Totale", r.Totals, 0);
  std::ostringstream out;
  xlsx::Write(out, {sheet});
  return out.str();
}

}  // namespace vorlo::payment
