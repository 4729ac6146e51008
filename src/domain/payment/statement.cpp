// The statement of account and the customer's balance.
#include "domain/payment/statement.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "calendar/location.h"
#include "csvimport/writer.h"
#include "domain/auth/errors.h"
#include "codes/labels.h"
#include "domain/docs/service.h"
#include "domain/payment/errors.h"
#include "domain/payment/service.h"
#include "money/cents.h"
#include "store/collections.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/payments.h"
#include "store/refunds.h"

namespace vorlo::payment {
namespace {

// Rank among entries of the same date: anything not named here, charges included, gets 0 and sorts
// first, so a charge appears above a payment made that day and the running balance does not dip in
// between.
int KindOrder(std::string_view kind) {
  if (kind == "payment") return 1;
  if (kind == "credit") return 2;
  if (kind == "refund") return 3;
  return 0;
}

}  // namespace

// Signed overflow is undefined behaviour in C++, so the sum goes through the compiler builtin and
// an out-of-range total throws instead of yielding a wrong balance.
int64_t AddChecked(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw Error(money::kErrOverflow);
  return r;
}

std::string Euros(int64_t cents) {
  std::string s = money::Cents(cents).String();
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// Takes the entries by value because it sorts them and moves them into the rows. Amounts are
// signed: positive raises what the customer owes, negative lowers it. With an opening of 2000, a
// charge of 10000 and a payment of -4000, the row balances are 12000 and 8000, and the closing is
// 8000.
Statement BuildStatement(std::vector<Entry> entries, calendar::Date from, calendar::Date to) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.Date != b.Date) return a.Date < b.Date;
    if (KindOrder(a.Kind) != KindOrder(b.Kind)) return KindOrder(a.Kind) < KindOrder(b.Kind);
    return a.Number < b.Number;
  });
  Statement s;
  s.From = from;
  s.To = to;
  // Everything dated before the period is folded into the opening balance, which must be complete
  // before the first row's balance is worked out.
  for (const Entry& e : entries) {
    if (e.Date < from) s.Opening = AddChecked(s.Opening, e.Amount);
  }
  int64_t balance = s.Opening;
  for (Entry& e : entries) {
    // Both ends of the period are inclusive, and a zero end date means no upper limit.
    if (e.Date < from || (!to.IsZero() && e.Date > to)) continue;
    balance = AddChecked(balance, e.Amount);
    StatementRow row;
    // The sign picks the column: -4000 gives debit 0 and credit 4000. A zero amount leaves both at
    // 0.
    row.Debit = e.Amount >= 0 ? e.Amount : 0;
    row.Credit = e.Amount < 0 ? -e.Amount : 0;
    row.Balance = balance;
    // The entry is moved last, since its amount is still needed by the lines above.
    row.Entry = std::move(e);
    s.Rows.push_back(std::move(row));
  }
  // With no rows in the period, this equals the opening balance.
  s.Closing = balance;
  return s;
}

// Gives the wording for the printed document. The description of a payment or credit may be a
// method or source code, so it is swapped for a label when one exists; otherwise, and for other
// kinds, the stored text stays.
PrintedEntry PrintedOf(const Entry& e, std::string_view locale) {
  PrintedEntry out{codes::Label(codes::kLabelStatementEntry, e.Kind, locale), e.Description};
  if (e.Kind == "payment" || e.Kind == "credit") {
    for (std::string_view group : {codes::kLabelPaymentMethod, codes::kLabelPaymentSource}) {
      if (codes::HasLabel(group, e.Description)) {
        out.Description = codes::Label(group, e.Description, locale);
        break;
      }
    }
  }
  return out;
}

// Semicolons separate the fields because the amounts are written with a decimal comma. Kinds go
// out as stored, without the labels used for the PDF.
std::string StatementCSV(const Statement& s) {
  std::string out;
  csvimport::CSVWriter w(csvimport::CSVFormat{.separator = ';'}, [&](std::string_view b) {
    out.append(b);
    return true;
  });
  for (const char* h : {"Data", "Tipo", "Numero", "Descrizione", "Scadenza", "Dare", "Avere",
                        "Saldo"}) {
    w.Field(h);
  }
  w.EndRow();
  // Opening and closing lines fill the same eight columns as the header: date, label, five blanks,
  // then the amount under the balance. Adding a column means changing the blank count too.
  auto edge = [&](calendar::Date d, std::string_view label, int64_t amount) {
    w.Field(d.String()).Field(label);
    for (int i = 0; i < 5; ++i) w.Field("");
    w.Field(Euros(amount));
    w.EndRow();
  };
  edge(s.From, "saldo_iniziale", s.Opening);
  for (const StatementRow& r : s.Rows) {
    w.Field(r.Entry.Date.String())
        .Field(r.Entry.Kind)
        .Field(r.Entry.Number)
        .Text(r.Entry.Description)
        .Field(r.Entry.DueOn.String())
        .Field(Euros(r.Debit))
        .Field(Euros(r.Credit))
        .Field(Euros(r.Balance));
    w.EndRow();
  }
  edge(s.To, "saldo_finale", s.Closing);
  // Must come before the return, so that whatever the writer still holds reaches the output
  // string.
  w.Flush();
  return out;
}

// Merges charges, payments, credits, refunds and deposit matches into one signed list. Charges
// keep their stored sign, money received is negated and refunds are positive. The list is not in
// date order; BuildStatement sorts it.
std::vector<Entry> Service::LedgerEntries(const Context& ctx, store::Runner& r,
                                          const store::MarinaScope& scope,
                                          std::string_view customer_id) const {
  std::vector<Entry> out;
  for (const store::Charge& c : store::CustomerCharges(ctx, r, scope, customer_id)) {
    out.push_back({c.issued_on, "charge", c.id, c.number, c.description, c.due_on,
                   c.total_cents});
  }
  store::PaymentFilter f;
  f.customer_id = std::string(customer_id);
  // Ids of the payments and credits read below, used afterwards to decide which refunds belong on
  // the statement. It has to be filled before the refund loop.
  std::set<std::string> refundable;
  for (const store::Payment& p : store::AllPayments(ctx, r, scope, f)) {
    if (p.kind == "payment") {
      out.push_back({p.received_on, "payment", p.id, p.number, p.method, {}, -p.amount_cents});
      refundable.insert(p.id);
    } else if (p.kind == "credit") {
      // A credit born of a negative charge is already on the statement as that charge.
      if (p.adjustment_charge_id.empty()) {
        out.push_back({p.received_on, "credit", p.id, p.number, p.source, {}, -p.amount_cents});
      }
      // Recorded even when the credit itself was left out above, so its refund still shows: a
      // charge of -5000 followed by a refund of 5000 brings the balance back to 0.
      refundable.insert(p.id);
    }
  }
  store::RefundFilter rf;
  rf.customer_id = std::string(customer_id);
  rf.kind = "refund";
  for (const store::Refund& x : store::AllRefunds(ctx, r, scope, rf)) {
    // Only the failed status is excluded; a refund in any other status counts towards the balance.
    if (x.status == "failed" || refundable.count(x.payment_id) == 0) continue;
    out.push_back({x.business_date, "refund", x.id, x.number, x.reason, {}, x.amount_cents});
  }
  // Matches carry a creation time rather than a date, so the zone is needed to find the calendar
  // day they fall on.
  auto zone = LocationTx(ctx, r, scope);
  for (const store::DepositMatch& m : store::DepositMatchesOfCustomer(ctx, r, scope,
                                                                      customer_id)) {
    // Entered as a payment, so it sorts with payments on the same day and its description goes
    // through the same label lookup.
    out.push_back({calendar::In(m.created_at, zone.get()), "payment", m.match_id,
                   m.payment_number, "deposit", {}, -m.amount_cents});
  }
  return out;
}

Statement Service::StatementOf(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const auth::Principal* p,
                               std::string_view customer_id, calendar::Date from,
                               calendar::Date to) const {
  // The name lookup doubles as the existence check: a customer it does not return ends in a
  // not-found error before any ledger read.
  auto names = CustomerNames(ctx, r, scope, p, {std::string(customer_id)});
  auto name = names.find(std::string(customer_id));
  if (name == names.end()) throw Error(store::kErrNotFound);
  // The end date is settled first because the default start depends on it: an end of 15 March 2024
  // gives a start of 1 January 2024. Equal dates pass the check and make a one-day statement.
  if (to.IsZero()) to = TodayTx(ctx, r, scope);
  if (from.IsZero()) from = calendar::Date::FromCivil(to.Year(), 1, 1);
  if (to < from) throw auth::MakeValidationError("to", "before_from");
  Statement s = BuildStatement(LedgerEntries(ctx, r, scope, customer_id), from, to);
  s.CustomerID = name->first;
  s.CustomerName = name->second;
  s.CreditCents = store::CreditOf(ctx, r, scope, s.CustomerID).credit_cents;
  return s;
}

// Permission is checked before the transaction opens, and all the reads for the statement then
// share that one transaction.
Statement Service::CustomerStatement(const Context& ctx, const auth::Principal& p,
                                     std::string_view marina_id, std::string_view customer_id,
                                     calendar::Date from, calendar::Date to) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return StatementOf(c, tx, scope, &p, customer_id, from, to);
  });
}

std::string Service::StatementPDF(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id, std::string_view customer_id,
                                  calendar::Date from, calendar::Date to) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  if (d_.docs == nullptr) throw Error(kErrDocsNotWired);
  // Declared outside the lambda, which fills them by reference, so rendering happens after the
  // read transaction has ended.
  docs::View view;
  std::string locale;
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    Statement s = StatementOf(c, tx, scope, &p, customer_id, from, to);
    docs::Marina header = docs::MarinaHeader(c, tx, scope, d_.keys);
    std::vector<store::Customer> found = store::CustomersByIDs(c, tx, scope, {s.CustomerID});
    if (found.empty()) throw Error(store::kErrNotFound);
    locale = found.front().locale;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const StatementRow& r : s.Rows) {
      PrintedEntry printed = PrintedOf(r.Entry, locale);
      // Amounts stay as integer cents here, unlike the CSV, and an entry without a due date gets a
      // JSON null.
      rows.push_back({{"date", r.Entry.Date.String()},
                      {"kind", printed.Kind},
                      {"number", r.Entry.Number},
                      {"description", printed.Description},
                      {"due_on", r.Entry.DueOn.IsZero() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(
                                                              r.Entry.DueOn.String())},
                      {"debit_cents", r.Debit},
                      {"credit_cents", r.Credit},
                      {"balance_cents", r.Balance}});
    }
    // The marina and customer helpers return JSON text; parsing it nests them as objects instead
    // of quoted strings.
    nlohmann::ordered_json j{{"marina", nlohmann::ordered_json::parse(docs::MarinaJSON(header))},
                             {"customer", nlohmann::ordered_json::parse(
                                              docs::PartyJSON(docs::PartyOf(found.front())))},
                             {"from", s.From.String()},
                             {"to", s.To.String()},
                             {"opening_cents", s.Opening},
                             {"closing_cents", s.Closing},
                             {"credit_cents", s.CreditCents},
                             {"rows", rows}};
    view = docs::DecodeSnapshot("StatementView", j.dump());
    return 0;
  });
  return d_.docs->RenderEphemeral(ctx, scope, "statement_of_account", locale, view);
}

// Computes the balance from what is still unpaid on open positive charges, less the available
// credit, without going through the ledger entries. Residuals of 12000 and 3000 with a credit of
// 5000 return {10000, 5000}. The first value is negative when credit exceeds the debt.
std::pair<int64_t, int64_t> Service::BalanceTx(const Context& ctx, store::Runner& r,
                                               const store::MarinaScope& scope,
                                               std::string_view customer_id) const {
  int64_t owed = 0;
  for (const store::Charge& c :
       store::OpenPositiveCharges(ctx, r, scope, customer_id, std::nullopt)) {
    owed = AddChecked(owed, c.ResidualCents());
  }
  const int64_t credit = store::CreditOf(ctx, r, scope, customer_id).credit_cents;
  int64_t balance;
  if (__builtin_sub_overflow(owed, credit, &balance)) throw Error(money::kErrOverflow);
  return {balance, credit};
}

// Authorises the caller, then hands the database itself to BalanceTx as the runner; code already
// inside a transaction can call BalanceTx with its own.
std::pair<int64_t, int64_t> Service::Balance(const Context& ctx, const auth::Principal& p,
                                             std::string_view marina_id,
                                             std::string_view customer_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  return BalanceTx(ctx, *d_.db, scope, customer_id);
}

}  // namespace vorlo::payment
