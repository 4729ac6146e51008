/*
 * Builds the API records for charges, billing settings and opening-balance imports, and reads
 * billing settings back from client input. Base fills the fields that the list row and the detail
 * share; ChargeRow returns them as they are, and ChargeDetail adds the lists and replaces the bare
 * reference to a corrected charge. BillingSettings and BillingSettingsIn are the two directions of
 * one mapping, so a setting added to one usually needs a place in the other. Nothing is kept
 * between calls.
 */
#include "http/view/charge.h"

#include "http/view/view.h"
#include "pricing/chargeplan.h"

namespace vorlo::http::view {
namespace {

// What is still open on a charge. For a total of 10000 with 4000 paid and 1000 credited it is
// 5000. Cancelled charges and those with a zero or negative total have nothing to collect and give
// 0. The subtraction has no floor at zero.
int64_t Residual(const store::Charge& c) {
  if (c.total_cents <= 0 || c.payment_status == "cancelled") return 0;
  return c.total_cents - c.paid_amount_cents - c.credited_cents;
}

// The complete reference, for which the whole charge must be loaded. Base has only an id at hand
// and cannot use it.
api::ChargeRef FullRef(const store::Charge& c) {
  return api::ChargeRef{.id = c.id,
                        .number = c.number,
                        .payment_status = api::ChargePaymentStatus(c.payment_status),
                        .total_cents = c.total_cents};
}

// Sets no lists, so a row shows them as absent. The customer, the contract code and the overdue
// flag are not columns of the charge and have to be supplied by the caller.
api::Charge Base(const store::Charge& c, const std::optional<charge::Party>& customer,
                 const std::string& contract_code, bool overdue) {
  api::Charge a;
  a.cancel_reason = OptionalText(c.cancel_reason);
  a.cancelled_at = OptionalTime(c.cancelled_at);
  a.contract_code = OptionalText(contract_code);
  a.contract_id = OptionalText(c.contract_id);
  if (!c.correction_kind.empty()) a.correction_kind = api::CorrectionKind(c.correction_kind);
  if (!c.corrects_charge_id.empty()) {
    // The charge row stores only the id of the charge it corrects, so the number is sent empty.
    // ChargeDetail overwrites this when it has the corrected charge.
    a.corrects_charge = api::ChargeRef{.id = c.corrects_charge_id, .number = ""};
  }
  a.created_at = OptionalTime(c.created_at);
  a.credited_cents = c.credited_cents;
  // Two things can be missing separately: the whole customer when none was supplied, or just the
  // display name when it is empty.
  if (customer) {
    a.customer = api::CustomerBrief{.display_name = OptionalText(customer->display_name),
                                    .id = customer->id};
  }
  a.description = c.description;
  // Printed without a test for a zero date, as is issued_on below, unlike the service and external
  // invoice dates, which may be absent.
  a.due_on = c.due_on.String();
  a.exported_at = OptionalTime(c.exported_at);
  a.external_invoice_date = OptionalDate(c.external_invoice_date);
  a.external_invoice_number = OptionalText(c.external_invoice_number);
  a.fiscal_mode = api::FiscalMode(c.fiscal_mode);
  a.id = c.id;
  a.invoicing_status = api::ChargeInvoicingStatus(c.invoicing_status);
  a.issued_on = c.issued_on.String();
  a.net_cents = c.net_cents;
  a.number = c.number;
  a.origin_id = c.origin_id;
  a.origin_type = api::ChargeOriginType(c.origin_type);
  // Decided by the caller. This code has no current date to compare due_on with.
  a.overdue = overdue;
  a.paid_amount_cents = c.paid_amount_cents;
  a.payment_status = api::ChargePaymentStatus(c.payment_status);
  a.residual_cents = Residual(c);
  a.right_id = OptionalText(c.right_id);
  a.service_from = OptionalDate(c.service_from);
  a.service_to = OptionalDate(c.service_to);
  a.total_cents = c.total_cents;
  a.vat_cents = c.vat_cents;
  a.version = c.version;
  a.vessel_id = OptionalText(c.vessel_id);
  return a;
}

// The origin keys in the order the settings show them.
constexpr std::string_view kOriginKeys[] = {
    "management_fee",      "common_advance",     "common_balance",
    "transfer_fee",        "termination_penalty", "termination_refund",
    "deposit_retention",   "opening_balance",    "contract_trueup_fallback"};

}  // namespace

api::Charge ChargeRow(const charge::Row& r) {
  return Base(r.charge, r.customer, r.contract_code, r.overdue);
}

// Keeps the order of the input and does not sort by seq, so the caller must pass the lines in the
// order to be shown.
std::vector<api::ChargeLine> ChargeLines(const std::vector<store::ChargeLine>& lines) {
  std::vector<api::ChargeLine> out;
  out.reserve(lines.size());
  for (const store::ChargeLine& l : lines) {
    api::ChargeLine a;
    a.description = l.description;
    a.discount_cents = l.discount_cents;
    a.external_code = OptionalText(l.external_code);
    a.gross_cents = l.gross_cents;
    a.item_code = l.item_code;
    a.item_id = OptionalText(l.item_id);
    a.net_cents = l.net_cents;
    a.price_includes_vat = l.price_includes_vat;
    a.qty_milli = l.qty_milli;
    a.revenue_class = OptionalText(l.revenue_class_code);
    a.seq = l.seq;
    a.service_from = OptionalDate(l.service_from);
    a.service_to = OptionalDate(l.service_to);
    a.unit_cents = l.unit_cents;
    a.vat_cents = l.vat_cents;
    // An empty nature stays absent, so that no empty code is sent.
    if (!l.vat_nature.empty()) a.vat_nature = api::VatNature(l.vat_nature);
    a.vat_rate_bp = l.vat_rate_bp;
    out.push_back(std::move(a));
  }
  return out;
}

// Starts from the same fields as the row, so both forms agree on them. Each optional list is
// created before its loop; without that, a charge with no matches, for example, would look like a
// row whose matches were not loaded.
api::Charge ChargeDetail(const charge::Detail& d) {
  api::Charge a = Base(d.charge, d.customer, d.contract_code, d.overdue);
  a.lines = ChargeLines(d.lines);
  // Totals works on plan lines with money amounts, so the stored lines are converted first. Only
  // the rate, the nature and the three amounts are copied, as the summary needs nothing else.
  std::vector<pricing::chargeplan::Line> plan;
  plan.reserve(d.lines.size());
  for (const store::ChargeLine& l : d.lines) {
    pricing::chargeplan::Line p;
    p.vat_rate_bp = l.vat_rate_bp;
    p.vat_nature = l.vat_nature;
    p.net = money::Cents(l.net_cents);
    p.vat = money::Cents(l.vat_cents);
    p.gross = money::Cents(l.gross_cents);
    plan.push_back(std::move(p));
  }
  a.vat_summary.emplace();
  // The summary is computed from the lines on each call and is not read from the charge's stored
  // net and VAT amounts.
  for (const pricing::VATBucket& b : pricing::chargeplan::Totals(plan)) {
    a.vat_summary->push_back(api::VatBucket{.gross_cents = b.gross.value(),
                                            .net_cents = b.net.value(),
                                            .vat_cents = b.vat.value(),
                                            .vat_nature = OptionalText(b.nature),
                                            .vat_rate_bp = b.rate_bp});
  }
  // Replaces the reference with an empty number set by Base. If the corrected charge was not
  // loaded, that bare reference stays.
  if (d.corrects) a.corrects_charge = FullRef(*d.corrects);
  a.corrections.emplace();
  for (const store::Charge& c : d.corrections) a.corrections->push_back(FullRef(c));
  a.matches.emplace();
  for (const store::ChargeMatchRow& m : d.matches) {
    // A match that undoes an earlier one names it in reverses_match_id; for other matches the
    // field is absent.
    a.matches->push_back(api::ChargeMatchRef{.amount_cents = m.amount_cents,
                                             .created_at = m.created_at,
                                             .id = m.id,
                                             .payment_id = m.payment_id,
                                             .payment_number = m.payment_number,
                                             .reverses_match_id = OptionalText(m.reverses_match_id)});
  }
  a.offsets.emplace();
  for (const store::ChargeOffset& o : d.offsets) {
    a.offsets->push_back(api::ChargeOffsetRef{.amount_cents = o.amount_cents,
                                              .negative_charge_id = o.negative_charge_id,
                                              .target_charge_id = o.target_charge_id});
  }
  a.exports.emplace();
  for (const store::ChargeExportRefRow& e : d.exports) {
    a.exports->push_back(api::ChargeExportRef{.created_at = OptionalTime(e.created_at),
                                              .export_id = e.export_id,
                                              .first = e.is_first,
                                              .number = e.number});
  }
  a.reminders.emplace();
  for (const store::ChargeReminderRow& r : d.reminders) {
    a.reminders->push_back(api::ChargeReminderRef{.created_at = r.created_at,
                                                  .level = api::ReminderLevel(r.level),
                                                  .status = api::ReminderItemStatus(r.status)});
  }
  return a;
}

// Rows keep their order and carry no lists; ChargeDetail is the form that has them.
api::ChargePage ChargePage(const std::vector<charge::Row>& rows, const std::string& next_cursor) {
  api::ChargePage p;
  p.items.reserve(rows.size());
  for (const charge::Row& r : rows) p.items.push_back(ChargeRow(r));
  p.next_cursor = NextCursor(next_cursor);
  return p;
}

// The driver codes come from the caller because the settings hold only the chosen driver, not the
// available ones.
api::BillingSettings BillingSettings(const charge::Settings& s,
                                     const std::vector<std::string>& fiscal_drivers) {
  api::BillingSettings a;
  a.arrears_policy = api::ArrearsPolicy{.days_overdue = s.arrears.days_overdue,
                                        .enabled = s.arrears.enabled,
                                        .min_amount_cents = s.arrears.min_amount_cents};
  a.auto_payment_request = s.row.auto_payment_request;
  a.default_due_days = s.row.default_due_days;
  a.export_reminder_days = s.row.export_reminder_days;
  a.fiscal_bridge_device_id = OptionalText(s.row.fiscal_bridge_device_id);
  a.fiscal_driver = s.row.fiscal_driver;
  a.fiscal_drivers = fiscal_drivers;
  // Walks the fixed key list and not the map, so the order shown does not depend on how the map is
  // sorted. Keys without an item are skipped, and a key missing from kOriginKeys would not be
  // shown even if it were stored.
  for (std::string_view key : kOriginKeys) {
    auto it = s.origin_items.find(std::string(key));
    if (it == s.origin_items.end()) continue;
    a.origin_items.push_back(
        api::OriginItem{.item_id = it->second, .origin_key = api::OriginItemKey(key)});
  }
  a.receipt_footer = s.row.receipt_footer;
  a.reminder_hour = s.row.reminder_hour;
  for (const charge::ReminderLevel& l : s.reminder.levels) {
    a.reminder_policy.levels.push_back(api::ReminderLevelPolicy{
        .days = l.days, .enabled = l.enabled, .level = api::ReminderLevel(l.level)});
  }
  a.sepa_lead_days = s.row.sepa_lead_days;
  a.version = s.row.version;
  return a;
}

// Copies without checking any value. The available driver codes are passed along beside the chosen
// one and come from the caller, not from the client's input.
charge::SettingsInput BillingSettingsIn(const std::vector<std::string>& fiscal_drivers,
                                        const api::BillingSettingsInput& in) {
  charge::SettingsInput s;
  s.default_due_days = in.default_due_days;
  s.auto_payment_request = in.auto_payment_request;
  for (const api::ReminderLevelPolicy& l : in.reminder_policy.levels) {
    // The level is unwrapped to its plain value here; BillingSettings wraps it again on the way
    // out.
    s.reminder.levels.push_back(
        charge::ReminderLevel{.level = l.level.value(), .days = l.days, .enabled = l.enabled});
  }
  s.reminder_hour = in.reminder_hour;
  s.arrears = charge::ArrearsPolicy{.enabled = in.arrears_policy.enabled,
                                    .days_overdue = in.arrears_policy.days_overdue,
                                    .min_amount_cents = in.arrears_policy.min_amount_cents};
  s.export_reminder_days = in.export_reminder_days;
  s.fiscal_driver = in.fiscal_driver;
  s.receipt_footer = in.receipt_footer;
  s.sepa_lead_days = in.sepa_lead_days;
  for (const api::OriginItem& o : in.origin_items) {
    // If the input names an origin key twice, the later entry wins: items A and then B for one key
    // leave B.
    s.origin_items.insert_or_assign(o.origin_key.value(), o.item_id);
  }
  s.fiscal_drivers = fiscal_drivers;
  // The domain marks no device with an empty text, so an absent id becomes empty. This mirrors
  // OptionalText in the other direction.
  s.fiscal_bridge_device_id = in.fiscal_bridge_device_id.value_or("");
  return s;
}

// The issues, the valid row count and the total come from the report derived from the import,
// while the charge count and the status are read directly from the stored row.
api::ChargeImport ChargeImport(const store::ChargeImport& i) {
  charge::OpeningReport r = charge::ReportOfImport(i);
  api::ChargeImport a;
  a.charge_count = i.charge_count;
  a.created_at = i.created_at;
  a.format = api::ChargeImportFormat(i.format);
  a.id = i.id;
  for (const charge::OpeningIssue& issue : r.issues) {
    a.issues.push_back(api::ChargeImportRowIssue{
        .code = api::ChargeImportRowIssueCode(issue.code), .row = issue.row});
  }
  a.status = api::ChargeImportStatus(i.status);
  a.total_cents = r.total_cents;
  a.valid_rows = r.valid_rows;
  a.version = i.version;
  return a;
}

api::ChargeImportPage ChargeImportPage(const std::vector<store::ChargeImport>& imports,
                                       const std::string& next_cursor) {
  api::ChargeImportPage p;
  // The report is derived again for each import, so the cost of a page grows with the size of its
  // reports.
  for (const store::ChargeImport& i : imports) p.items.push_back(ChargeImport(i));
  p.next_cursor = NextCursor(next_cursor);
  return p;
}

}  // namespace vorlo::http::view
