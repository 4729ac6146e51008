// The instalment calendar: pages for the screen and one CSV file for download.
#include "domain/contract/installment_list.h"

#include <set>

#include "crypto/keyring.h"
#include "csvimport/writer.h"
#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/settle.h"
#include "money/cents.h"
#include "store/contracts.h"
#include "store/db/errors.h"

namespace vorlo::contract {
namespace {

// Taken when the caller's limit is zero or negative; a limit above the maximum is lowered to it
// without an error.
constexpr int64_t kInstallmentPageDefault = 50;
constexpr int64_t kInstallmentPageMax = 200;

// An empty filter is valid. The match is exact, so "Paid" is refused. "overdue" is accepted here
// although it is worked out from the status and the due day.
bool InstallmentStatusFilter(std::string_view s) {
  return s.empty() || s == "scheduled" || s == "issued" || s == "partially_paid" || s == "paid" ||
         s == "cancelled" || s == "overdue";
}

// The store needs the day because "overdue" depends on it. Callers pass the same day to
// InstallmentRows, so the filter and the flag on each row agree.
store::InstallmentRowFilter StoreFilter(const InstallmentFilter& f, calendar::Date today) {
  store::InstallmentRowFilter out;
  out.from = f.from;
  out.to = f.to;
  out.status = f.status;
  out.today = today;
  out.customer_id = f.customer_id;
  out.contract_id = f.contract_id;
  out.group_id = f.group_id;
  return out;
}

void CheckInstallmentStatus(std::string_view status) {
  if (InstallmentStatusFilter(status)) return;
  auth::ValidationError v;
  v.Add("status", "invalid");
  v.ThrowIfAny();
}

}  // namespace

// Turns 1230 into "12.30" and then "12,30". The comma does not clash with the CSV export, which
// separates its cells with ";".
std::string CommaAmount(int64_t cents) {
  std::string s = money::Cents(cents).String();
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

std::string CSVSafe(std::string_view text) { return csvimport::GuardTextCell(text); }

// Shared by the page and the CSV. It reads the contracts and then their customers in bulk instead
// of once per instalment, and joins them in memory, keeping the order of the given rows.
std::vector<InstallmentRow> Service::InstallmentRows(const Context& ctx, store::Runner& runner,
                                                     const store::MarinaScope& scope,
                                                     const auth::Principal* p,
                                                     const std::vector<store::Installment>& rows,
                                                     calendar::Date today) const {
  // Several instalments usually belong to one contract, so the set asks for each contract once.
  std::set<std::string> contract_ids;
  for (const store::Installment& i : rows) contract_ids.insert(i.contract_id);
  std::map<std::string, store::Contract> contracts;
  if (!contract_ids.empty()) {
    for (store::Contract& c : store::ContractsByIDs(
             ctx, runner, scope, std::vector<std::string>(contract_ids.begin(), contract_ids.end()))) {
      contracts.emplace(c.id, std::move(c));
    }
  }
  std::vector<std::string> customer_ids;
  for (const auto& [id, c] : contracts) {
    if (!c.customer_id.empty()) customer_ids.push_back(c.customer_id);
  }
  // Whether names are filled in depends on the caller's permission, which is settled here once for
  // all rows.
  std::map<std::string, Party> parties =
      Parties(ctx, runner, scope, Allowed(ctx, p, scope, auth::Permission::kCustomersRead),
              customer_ids);
  bool collect = Allowed(ctx, p, scope, auth::Permission::kPaymentsCollect);
  std::vector<InstallmentRow> out;
  out.reserve(rows.size());
  for (const store::Installment& i : rows) {
    InstallmentRow r;
    r.installment = i;
    // Strictly before today: an instalment due today is not overdue, and neither is a partially
    // paid one from last month.
    r.overdue = i.status == "issued" && i.due_on < today;
    auto c = contracts.find(i.contract_id);
    if (c != contracts.end()) {
      r.contract_code = Code(c->second);
      if (!c->second.customer_id.empty()) {
        auto party = parties.find(c->second.customer_id);
        // A customer that was not found still shows by id, with an empty name.
        r.customer = party != parties.end() ? party->second : Party{c->second.customer_id, ""};
      }
    }
    // The reference stays empty unless the caller may collect payments, one is stored and the
    // service has keys.
    if (collect && !i.settlement_ref_enc.empty() && d_.keys != nullptr) {
      try {
        // The context is built from the instalment's id, so the value is opened as belonging to
        // this very row.
        r.reference = d_.keys->DecryptString(i.settlement_ref_enc, SettlementRefContext(i.id));
      } catch (const Error&) {
        // A reference that cannot be decrypted is left blank, so one bad value does not cost the
        // caller the whole list.
        r.reference.clear();
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

InstallmentRowPage Service::ListInstallments(const Context& ctx, const auth::Principal* p,
                                             std::string_view marina_id, std::string_view cursor,
                                             int64_t limit, const InstallmentFilter& f) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  calendar::Date today = Today(ctx, *d_.db, scope);
  CheckInstallmentStatus(f.status);
  // For example 0 becomes 50 and 500 becomes 200.
  if (limit <= 0) limit = kInstallmentPageDefault;
  if (limit > kInstallmentPageMax) limit = kInstallmentPageMax;
  store::Page<store::Installment> page;
  try {
    page = store::ListInstallmentRows(ctx, *d_.db, scope, limit, StoreFilter(f, today), cursor);
  } catch (const Error& e) {
    // Only a bad cursor is the caller's mistake and turns into a field error; other store errors
    // pass through unchanged. ThrowIfAny does throw here, as an entry was just added, so the code
    // below has a filled page.
    if (!errors::Is(e, store::kErrInvalidCursor)) throw;
    auth::ValidationError v;
    v.Add("cursor", "invalid");
    v.ThrowIfAny();
  }
  InstallmentRowPage out;
  out.items = InstallmentRows(ctx, *d_.db, scope, p, page.items, today);
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

std::string Service::InstallmentsCSV(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id,
                                     const InstallmentFilter& f) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  calendar::Date today = Today(ctx, *d_.db, scope);
  CheckInstallmentStatus(f.status);
  // The rows are read in one go up to the export cap, and the text is built in memory as well.
  std::vector<store::Installment> rows =
      store::AllInstallmentRows(ctx, *d_.db, scope, kMaxInstallmentExport, StoreFilter(f, today));
  std::string out;
  // The writer hands its bytes to this callback, which appends them to the result; true tells it
  // to go on.
  csvimport::CSVWriter w(csvimport::CSVFormat{.separator = ';', .line_end = "\n", .bom = false},
                         [&](std::string_view bytes) {
                           out.append(bytes);
                           return true;
                         });
  // These eleven headings must stay in step with the eleven cells written per row below.
  for (std::string_view h : {"contratto", "cliente", "rata", "tipo", "emissione", "scadenza",
                             "importo", "stato", "scaduta", "saldata_il", "metodo"}) {
    w.Field(h);
  }
  w.EndRow();
  // The settlement reference may be filled in on these rows, but no column carries it.
  for (const InstallmentRow& r : InstallmentRows(ctx, *d_.db, scope, p, rows, today)) {
    const store::Installment& i = r.installment;
    w.Field(r.contract_code);
    // Names are free text, so they go through Text, which guards formulas: "=SUM" is written as
    // "'=SUM". The cell is empty without a customer or without the right to see the name.
    w.Text(r.customer ? r.customer->name : "");
    w.Number(i.seq);
    w.Field(i.kind);
    w.Field(i.issue_on.String());
    w.Field(i.due_on.String());
    w.Field(CommaAmount(i.amount_cents));
    w.Field(i.status);
    w.Field(r.overdue ? "si" : "no");
    // An unsettled instalment has no date and gets an empty cell.
    w.Field(i.settled_on.IsZero() ? "" : i.settled_on.String());
    w.Field(i.settlement_method);
    w.EndRow();
  }
  // Must come before the return, so that bytes the writer still holds reach the result.
  w.Flush();
  return out;
}

}  // namespace vorlo::contract
