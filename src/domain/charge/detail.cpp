// Reading charges for the office: one charge with everything around it, and pages of rows.
#include <algorithm>
#include <map>
#include <set>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/contract/service.h"
#include "domain/customer/codes.h"
#include "store/contracts.h"
#include "store/db/errors.h"

namespace vorlo::charge {

// Either of two permissions opens the reading side: managing charges or collecting payments. The
// returned scope limits the store calls that follow, so callers obtain it before reading anything.
store::MarinaScope Service::CanRead(const Context& ctx, const Principal& p,
                                    std::string_view marina_id) const {
  try {
    return p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  } catch (const Error& err) {
    // Just a missing permission leads to the second attempt. Other errors are rethrown at once,
    // since asking for a different permission would not cure them.
    if (!errors::Is(err, auth::kErrForbidden)) throw;
  }
  // If this is refused too, its error is the one the caller sees.
  return p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPaymentsCollect);
}

// Resolves customer names and leaves the rest of the row to RowsNamed. Without the permission to
// read customers the map stays empty, and rows then carry the customer id with a blank name.
std::vector<Row> Service::Rows(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const Principal& p,
                               std::vector<store::Charge> charges) const {
  bool names = auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  // A set, so that many charges of one customer ask for that name once.
  std::set<std::string> customer_ids;
  for (const store::Charge& c : charges) {
    if (!c.customer_id.empty()) customer_ids.insert(c.customer_id);
  }
  std::map<std::string, std::string, std::less<>> display;
  if (names && !customer_ids.empty()) {
    for (const store::Customer& cu :
         store::CustomerNamesByIDs(ctx, r, scope, {customer_ids.begin(), customer_ids.end()})) {
      display[cu.id] = customer::DisplayName(cu);
    }
  }
  return RowsNamed(ctx, r, scope, std::move(charges), display);
}

// Builds one row per charge in the order given, so Rows and List share the same rules for contract
// codes, overdue and customers. Names come from the caller, who has already checked the permission
// for them.
std::vector<Row> Service::RowsNamed(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    std::vector<store::Charge> charges,
    const std::map<std::string, std::string, std::less<>>& display) const {
  std::set<std::string> contract_ids;
  for (const store::Charge& c : charges) {
    if (!c.contract_id.empty()) contract_ids.insert(c.contract_id);
  }
  std::map<std::string, std::string, std::less<>> codes;
  if (!contract_ids.empty()) {
    for (const store::Contract& k :
         store::ContractsByIDs(ctx, r, scope, {contract_ids.begin(), contract_ids.end()})) {
      codes[k.id] = contract::ContractCode(k.kind, k.year, k.number);
    }
  }
  // Read once for the whole batch, so that rows of one page are judged against the same day.
  calendar::Date today = TodayTx(ctx, r, scope);
  std::vector<Row> out;
  out.reserve(charges.size());
  for (store::Charge& c : charges) {
    Row row;
    // A charge due today is not yet overdue: one due on 30 January with money open turns overdue
    // on the 31st. Settled and negative charges do not count, whatever their date.
    row.overdue = c.ResidualCents() > 0 && c.due_on < today;
    if (auto it = codes.find(c.contract_id); it != codes.end()) row.contract_code = it->second;
    if (!c.customer_id.empty()) {
      Party party{.id = c.customer_id, .display_name = {}};
      if (auto it = display.find(c.customer_id); it != display.end()) {
        party.display_name = it->second;
      }
      row.customer = std::move(party);
    }
    // The charge is moved last because the steps above still read its fields.
    row.charge = std::move(c);
    out.push_back(std::move(row));
  }
  return out;
}

// Collects a charge and what surrounds it, through the given runner and within the scope. It
// checks no right to read the charge itself; Get does that before calling.
Detail Service::DetailOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const Principal& p, std::string_view charge_id) const {
  std::string id = LowerASCII(std::string(charge_id));
  Detail d;
  d.charge = Mapped([&] { return store::GetCharge(ctx, r, scope, id); });
  // One charge in gives exactly one row out, so front() is valid. The braces pass a copy, which
  // leaves d.charge intact for the lookups below.
  Row row = std::move(Rows(ctx, r, scope, p, {d.charge}).front());
  d.customer = std::move(row.customer);
  d.contract_code = std::move(row.contract_code);
  d.overdue = row.overdue;
  d.lines = store::ChargeLinesOf(ctx, r, scope, {d.charge.id});
  // Corrections are followed both ways: here to the charge this one corrects, below to those that
  // correct it.
  if (!d.charge.corrects_charge_id.empty()) {
    d.corrects = Mapped([&] { return store::GetCharge(ctx, r, scope, d.charge.corrects_charge_id); });
  }
  d.corrections = store::CorrectionsOf(ctx, r, scope, d.charge.id);
  d.matches = store::ChargeMatches(ctx, r, scope, d.charge.id);
  d.offsets = store::OffsetsOf(ctx, r, scope, {d.charge.id});
  d.exports = store::ChargeExportRefs(ctx, r, scope, d.charge.id);
  d.reminders = store::ChargeReminders(ctx, r, scope, d.charge.id);
  return d;
}

Detail Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view charge_id) const {
  store::MarinaScope scope = CanRead(ctx, p, marina_id);
  return DetailOf(ctx, *d_.db, scope, p, charge_id);
}

// Returns one page of rows with the cursor for the next. The filter is taken by value because the
// overdue option writes a date into it.
RowPage Service::List(const Context& ctx, const Principal& p, std::string_view marina_id,
                      bool overdue, std::string_view cursor, store::ChargeFilter filter,
                      int64_t limit) const {
  store::MarinaScope scope = CanRead(ctx, p, marina_id);
  // Uses the same source for today as RowsNamed, so the filter and the overdue flag on the rows
  // follow one calendar.
  if (overdue) filter.overdue_on = TodayTx(ctx, *d_.db, scope);
  // The customers come with the page's statement; their names show only with customers.read.
  store::Page<store::ChargeListRow> page =
      store::ListChargeRows(ctx, *d_.db, scope, filter, cursor, limit);
  bool names = auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  std::map<std::string, std::string, std::less<>> display;
  std::vector<store::Charge> charges;
  charges.reserve(page.items.size());
  for (store::ChargeListRow& row : page.items) {
    // The name is worked out on the customer's first row and reused for later ones.
    if (names && !row.customer.id.empty() && !display.contains(row.customer.id)) {
      display.emplace(row.customer.id, customer::DisplayName(row.customer));
    }
    // Moving the charge out is fine at this point, as the customer part of the row has been read.
    charges.push_back(std::move(row.charge));
  }
  RowPage out;
  out.rows = RowsNamed(ctx, *d_.db, scope, std::move(charges), display);
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

}  // namespace vorlo::charge
