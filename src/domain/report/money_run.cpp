/*
 * Turns stored billing rows into the inputs of the money calculations and runs them. Each run step
 * reads its rows through the run's context, transaction and marina scope, wraps raw cents as
 * money::Cents, collects customer ids along the way, and asks for the display names once the ids
 * are complete. The charges report streams its lines into a builder, while the revenue-class,
 * payments and receivables reports fill an input struct first. Datasets that several receivables
 * tiles share are kept in the run's memo, so code here reads them in place and must not move from
 * them.
 */
#include "domain/report/money_run.h"

#include <functional>
#include <set>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "domain/payment/ageing/ageing.h"
#include "domain/report/calc/calc.h"

namespace vorlo::report {
namespace {

// The class name in the request's language: the Italian text, or the English one for "en"
// when it is given. A name that is not a JSON object gives no label (the class shows its code).
std::string ClassLabel(const std::string& raw, std::string_view lang) {
  // With exceptions turned off, malformed text parses to a discarded value. That value is not an
  // object, so a broken name ends in the empty label below instead of failing the report.
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (!j.is_object()) return {};
  auto text = [&j](const char* k) {
    auto it = j.find(k);
    // A missing key and a value that is not a string both read as empty text, which is what lets
    // the English branch fall through to the Italian one.
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (lang == "en") {
    std::string en = text("en");
    if (!en.empty()) return en;
  }
  // Reached for each language but "en", and for "en" without usable English:
  // {"it":"Posto","en":""} asked in "en" gives "Posto". The result is empty when the Italian text
  // is missing too.
  return text("it");
}

// The values are matched by position, so their order has to follow the fields of
// calc::ChargeFilter.
calc::ChargeFilter FilterOf(const Params& p) {
  return calc::ChargeFilter{p.customer_id,      p.item_id,          p.origins,
                            p.payment_status,   p.invoicing_status, p.fiscal_mode};
}

// The customers of lines streamed past, each once in the order first met, found by hash.
class StreamedCustomers {
 public:
  // Consecutive lines of one customer stop at the comparison with last_ and never reach the hash
  // set. Customers A, A, B, A leave ids() as A, B: the second A is caught by last_, the final one
  // by the set. Empty ids are skipped, so a line without a customer asks for no name.
  void Add(std::string_view id) {
    if (id.empty() || id == last_) return;
    auto [it, fresh] = seen_.emplace(id);
    // Points at the set's copy and not at the argument, whose text belongs to the caller and may
    // be gone by the next line.
    last_ = *it;
    if (fresh) ids_.push_back(*it);
  }
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  struct Hash {
    using is_transparent = void;
    // Equal text hashes the same as a string or as a view, so stored strings are hashed here
    // without being copied.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> seen_;
  std::vector<std::string> ids_;
  std::string_view last_;  // the set's own text, whose node does not move
};

// Carries the same fields as ChargeLines below except the contract, whose id and code are not
// passed to the streamed report.
calc::ChargeLineView ViewOf(const store::ReportChargeLineView& r) {
  calc::ChargeLineView v;
  v.charge_id = r.charge_id;
  v.number = r.number;
  v.seq = r.seq;
  v.issued_on = r.issued_on;
  v.due_on = r.due_on;
  v.origin_type = r.origin_type;
  v.customer_id = r.customer_id;
  v.item_id = r.item_id;
  v.item_code = r.item_code;
  v.description = r.description;
  v.revenue_class = r.revenue_class;
  v.vat_rate_bp = r.vat_rate_bp;
  v.vat_nature = r.vat_nature;
  v.service_from = r.service_from;
  v.service_to = r.service_to;
  v.net = money::Cents(r.net_cents);
  v.vat = money::Cents(r.vat_cents);
  v.gross = money::Cents(r.gross_cents);
  v.payment_status = r.payment_status;
  v.invoicing_status = r.invoicing_status;
  v.fiscal_mode = r.fiscal_mode;
  return v;
}

}  // namespace

// Takes the rows by value, so a caller that passes a temporary pays for no text copies, and one
// that passes a named vector keeps its own intact.
std::vector<calc::ChargeLine> ChargeLines(std::vector<store::ReportChargeLineRow> rows) {
  std::vector<calc::ChargeLine> out;
  out.reserve(rows.size());
  for (store::ReportChargeLineRow& r : rows) {
    calc::ChargeLine l;
    l.charge_id = std::move(r.charge_id);
    l.number = std::move(r.number);
    l.seq = r.seq;
    l.issued_on = r.issued_on;
    l.due_on = r.due_on;
    l.origin_type = std::move(r.origin_type);
    l.customer_id = std::move(r.customer_id);
    // This has to run before contract_id is moved out below, because the test reads it. A line
    // without a contract keeps an empty contract number instead of a code made from blank parts.
    if (!r.contract_id.empty()) {
      l.contract_number = ContractCode(r.contract_kind, r.contract_year, r.contract_number);
    }
    l.contract_id = std::move(r.contract_id);
    l.item_id = std::move(r.item_id);
    l.item_code = std::move(r.item_code);
    l.description = std::move(r.description);
    l.revenue_class = std::move(r.revenue_class);
    l.vat_rate_bp = r.vat_rate_bp;
    l.vat_nature = std::move(r.vat_nature);
    l.service_from = r.service_from;
    l.service_to = r.service_to;
    l.net = money::Cents(r.net_cents);
    l.vat = money::Cents(r.vat_cents);
    l.gross = money::Cents(r.gross_cents);
    l.payment_status = std::move(r.payment_status);
    l.invoicing_status = std::move(r.invoicing_status);
    l.fiscal_mode = std::move(r.fiscal_mode);
    out.push_back(std::move(l));
  }
  return out;
}

// The rows stay const and their texts are copied, since RunReceivables passes the list that the
// run keeps for other readers.
std::vector<calc::OpenCharge> OpenCharges(const std::vector<store::ReportOpenChargeRow>& rows,
                                          calendar::Date ref) {
  std::vector<calc::OpenCharge> out;
  out.reserve(rows.size());
  for (const store::ReportOpenChargeRow& r : rows) {
    // Total, paid and credited amounts are handed over separately, with no balance worked out
    // here. The bucket depends on the due date and `ref` alone, whatever has been paid.
    out.push_back(calc::OpenCharge{r.id, r.number, r.customer_id, r.origin_type, r.issued_on,
                                   r.due_on, money::Cents(r.total_cents),
                                   money::Cents(r.paid_amount_cents),
                                   money::Cents(r.credited_cents),
                                   payment::BucketOf(r.due_on, ref)});
  }
  return out;
}

// The date is part of the key because it selects the rows; the scope is left out because it comes
// from the run that owns the memo.
const std::vector<store::ReportOpenChargeRow>& OpenChargeRows(Run& run, calendar::Date as_of) {
  return run.Memo<std::vector<store::ReportOpenChargeRow>>("open-charges|" + as_of.String(), [&] {
    return store::ReportOpenCharges(run.ctx(), run.tx(), run.access().scope, as_of);
  });
}

std::map<std::string, std::vector<std::string>, std::less<>> QualifyingStatuses() {
  return calc::QualifyingStatuses();
}

PeriodLines Lines(Run& run, const Params& p) {
  PeriodLines out;
  out.lines = ChargeLines(store::ReportChargeLines(run.ctx(), run.tx(), run.access().scope,
                                                   p.from, p.to));
  // Ids are gathered over the whole period first, so the names take one lookup and not one per
  // line.
  CustomerIDs ids;
  for (const calc::ChargeLine& l : out.lines) ids.Add(l.customer_id);
  out.names = run.CustomerNames(ids.ids());
  return out;
}

// Each line goes into the report as the statement hands it over; only the records are kept.
std::pair<calc::ChargesResult, calc::Facts> RunCharges(Run& run, const Params& p) {
  // The builder receives the period, basis, grouping and filter before the first line, since it
  // takes lines one by one and no list is kept here to go over again.
  calc::ChargesInput in;
  in.from = p.from;
  in.to = p.to;
  in.basis = p.basis;
  in.group_by = p.group_by;
  in.filter = FilterOf(p);
  calc::ChargesBuilder report(in);
  StreamedCustomers customers;
  store::ScanReportChargeLines(run.ctx(), run.tx(), run.access().scope, p.from, p.to,
                               [&](const store::ReportChargeLineView& l) {
                                 // Customers are noted before the filter has a say, so names may
                                 // also be fetched for lines that the report leaves out.
                                 customers.Add(l.customer_id);
                                 report.Add(ViewOf(l));
                               });
  // Names can only be resolved once the scan has ended and the list of customers is complete,
  // which is why they are passed to Finish and not to the constructor.
  return report.Finish(run.CustomerNames(customers.ids()));
}

calc::RevenueClassesResult RunRevenueClasses(Run& run, const Params& p) {
  // Uses the collected lines, not the stream, because the input below takes a whole vector. The
  // charge filters of the request are not applied to this report.
  PeriodLines lines = Lines(run, p);
  calc::RevenueClassesInput in;
  for (const store::ReportRevenueClassRow& r :
       store::ReportRevenueClasses(run.ctx(), run.tx(), run.access().scope)) {
    in.classes.push_back(calc::RevenueClass{r.code, ClassLabel(r.name, p.lang), r.parent_code});
  }
  in.from = p.from;
  in.to = p.to;
  in.basis = p.basis;
  in.lines = std::move(lines.lines);
  in.customers = std::move(lines.names);
  return calc::BuildRevenueClasses(in);
}

std::pair<calc::PaymentsResult, calc::Facts> RunPayments(Run& run, const Params& p) {
  const store::MarinaScope& scope = run.access().scope;
  calc::PaymentsInput in;
  CustomerIDs ids;
  // Payments and refunds go through the same id collector, so a refund whose payment lies outside
  // the period still gets its customer's name.
  for (const store::Payment& r : store::ReportPayments(run.ctx(), run.tx(), scope, p.from, p.to)) {
    in.payments.push_back(calc::Payment{r.id, r.number, r.kind, r.method, r.source,
                                        r.provider_code, r.customer_id,
                                        money::Cents(r.amount_cents), money::Cents(r.fee_cents),
                                        r.received_on});
    ids.Add(r.customer_id);
  }
  for (const store::Refund& r : store::ReportRefunds(run.ctx(), run.tx(), scope, p.from, p.to)) {
    // Refund amounts are passed on as stored, with no change of sign; being in their own list is
    // what tells them from payments.
    in.refunds.push_back(calc::Refund{r.id, r.number, r.kind, r.status, r.method, r.source,
                                      r.provider_code, r.customer_id,
                                      money::Cents(r.amount_cents), r.business_date});
    ids.Add(r.customer_id);
  }
  in.customers = run.CustomerNames(ids.ids());
  in.from = p.from;
  in.to = p.to;
  in.group_by = p.group_by;
  in.section = p.section;
  in.method = p.method;
  in.customer_id = p.customer_id;
  return calc::BuildPayments(in);
}

calc::ReceivablesResult RunReceivables(Run& run, const Params& p) {
  const store::MarinaScope& scope = run.access().scope;
  calc::ReceivablesInput in;
  // One date both selects the open charges and ages them. Using two different dates would put
  // charges in buckets that do not match the selection.
  in.charges = OpenCharges(OpenChargeRows(run, p.as_of), p.as_of);
  // The open and the overdue tiles read the same installments and reminders.
  const calendar::Date last_due = p.as_of.AddDays(90);
  // Keyed by the last due date, which is what the query depends on: as of 1 January in a non-leap
  // year, the key and the limit are 1 April.
  const auto& installments = run.Memo<std::vector<store::ReportInstallmentRow>>(
      "scheduled-installments|" + last_due.String(),
      [&] { return store::ReportScheduledInstallments(run.ctx(), run.tx(), scope, last_due); });
  for (const store::ReportInstallmentRow& r : installments) {
    in.installments.push_back(calc::ScheduledInstallment{
        r.kind, r.id, ContractCode(r.contract_kind, r.contract_year, r.contract_number),
        r.customer_id, r.due_on, money::Cents(r.amount_cents)});
  }
  Time start = p.from.Time(run.zone());
  // The day is added on the calendar before converting to a time, so a day of 23 or 25 hours at a
  // clock change still ends at local midnight. A `to` of 31 March gives the midnight that starts 1
  // April.
  Time end = p.to.AddDays(1).Time(run.zone());
  const auto& reminders = run.Memo<std::vector<store::ReportReminderRow>>(
      "reminders|" + p.from.String() + "|" + p.to.String(),
      [&] { return store::ReportReminders(run.ctx(), run.tx(), scope, start, end); });
  for (const store::ReportReminderRow& r : reminders) {
    // The time is placed in the marina's zone, the same one that bounds the window above, so a
    // reminder near midnight is not shifted to a neighbouring day.
    in.reminders.push_back(calc::Reminder{r.id, r.charge_id, r.charge_number, r.customer_id,
                                          r.level, calendar::In(r.updated_at, run.zone())});
  }
  CustomerIDs ids;
  // The three lists are all walked because a customer may appear in just one of them, for instance
  // with a future instalment and no open charge.
  for (const calc::OpenCharge& c : in.charges) ids.Add(c.customer_id);
  for (const calc::ScheduledInstallment& i : in.installments) ids.Add(i.customer_id);
  for (const calc::Reminder& m : in.reminders) ids.Add(m.customer_id);
  in.customers = run.CustomerNames(ids.ids());
  // The choices of section, customer, origin and overdue go to the calculation and not to the
  // reads, which keeps the memoised rows usable by tiles that choose differently.
  in.as_of = p.as_of;
  in.group_by = p.group_by;
  in.section = p.section;
  in.overdue_only = p.overdue_only;
  in.customer_id = p.customer_id;
  in.origin = p.origin;
  return calc::BuildReceivables(in);
}

}  // namespace vorlo::report
