/*
 * Builds the cash, maintenance and utilities report records and supplies the small helpers that
 * other report views use as well. Each report function copies the envelope first, then the totals,
 * then the groups and records in the order the calculation gave them. Group totals run through the
 * same converter as the report totals, so both carry the same members. Amounts come in two forms:
 * plain ones are unwrapped and written, while those that may be withheld pass through
 * CentsOrAbsent.
 */
#include "http/view/report.h"

namespace vorlo::http::view {
// Only the empty string counts as absent; a text of blanks is returned as it is.
std::optional<std::string> TextOrAbsent(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The flag decides, not the amount: a visible amount of 0 returns 0, while a withheld one returns
// none. Testing the amount instead would make the two look alike.
std::optional<int64_t> CentsOrAbsent(const report::calc::OptCents& v) {
  if (!v.ok) return std::nullopt;
  return v.value.value();
}

namespace {

// Serves the report totals and each group's totals, so a member added here appears in both.
api::CashTotals CashTotalsJSON(const report::calc::CashTotals& t) {
  api::CashTotals out;
  out.sessions = t.sessions;
  out.difference_cents = t.difference.value();
  out.documents = t.documents;
  out.fiscal_total_cents = t.fiscal_total.value();
  out.fiscal_void_cents = t.fiscal_void.value();
  for (const auto& v : t.vat) {
    // Designated initializers must follow the order in which the record declares its members, here
    // alphabetical. Moving one out of place does not compile.
    out.vat.push_back(api::CashVatTotal{.gross_cents = v.gross.value(),
                                        .nature = TextOrAbsent(v.nature),
                                        .net_cents = v.net.value(),
                                        .rate_bp = v.rate_bp,
                                        .vat_cents = v.vat.value()});
  }
  for (const auto& m : t.methods) {
    out.methods.push_back(api::CashMethodTotal{.method = m.method, .total_cents = m.total.value()});
  }
  return out;
}

// The external cost is the one figure here that can be withheld; the task counts and internal
// minutes are written regardless.
api::MaintenanceReportTotals MaintenanceTotalsJSON(const report::calc::MaintenanceTotals& t) {
  return api::MaintenanceReportTotals{.cancelled = t.cancelled,
                                      .done = t.done,
                                      .external_cost_cents = CentsOrAbsent(t.external_cost),
                                      .in_progress = t.in_progress,
                                      .internal_minutes = t.internal_minutes,
                                      .open = t.open,
                                      .overdue = t.overdue,
                                      .scheduled = t.scheduled,
                                      .tasks = t.tasks};
}

// The two money figures can be withheld while the quantities they belong to are still written:
// charged_milli stays when charged_cents is absent, and pending_milli stays when
// pending_value_cents is.
api::UtilitiesReportTotals UtilitiesTotalsJSON(const report::calc::UtilitiesTotals& t) {
  return api::UtilitiesReportTotals{.charged_cents = CentsOrAbsent(t.charged),
                                    .charged_milli = t.charged_milli,
                                    .cycles_milli = t.cycles_milli,
                                    .hours_milli = t.hours_milli,
                                    .pending_milli = t.pending_milli,
                                    .pending_value_cents = CentsOrAbsent(t.pending_value),
                                    .power_milli = t.power_milli,
                                    .unassigned_milli = t.unassigned_milli,
                                    .water_milli = t.water_milli};
}

}  // namespace

std::optional<std::string> RpD(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

api::ReportRef RefJSON(const report::calc::Ref& r) {
  return api::ReportRef{.id = r.id, .label = TextOrAbsent(r.label), .type = r.type};
}

// Turns the shared part of a report result into its own record. PutEnvelope calls this and moves
// the members into the concrete report, so a new envelope member has to be added in both places.
api::ReportEnvelope EnvJSON(const report::calc::Envelope& env) {
  api::ReportEnvelope out;
  out.filters = env.filters;
  out.group_by = TextOrAbsent(env.group_by);
  out.ignored_filters = env.ignored_filters;
  for (const auto& n : env.notes) {
    api::ReportNote note{.code = n.code, .count = n.count};
    // A note is linked only when its reference has an id; otherwise the member stays unset instead
    // of holding a link with empty parts.
    if (!n.ref.id.empty()) note.ref = RefJSON(n.ref);
    note.message = TextOrAbsent(n.message);
    out.notes.push_back(std::move(note));
  }
  // The paging figures are taken from the envelope and not derived from the records on this page,
  // so the total can exceed the number of records sent.
  out.page = api::ReportPage{
      .page = env.page.page, .page_size = env.page.page_size, .total_records = env.page.total};
  // The period and today are formatted without the zero-date test that RpD makes, because these
  // members are plain texts and have no absent form.
  out.period = api::ReportPeriod{.from = env.from.String(), .to = env.to.String()};
  out.report = env.report;
  out.section = TextOrAbsent(env.section);
  out.today = env.today.String();
  return out;
}

api::CashReport CashReportJSON(const report::calc::CashResult& res) {
  api::CashReport out;
  PutEnvelope(res.envelope, out);
  out.totals = CashTotalsJSON(res.totals);
  for (const auto& g : res.groups) {
    out.groups.push_back(
        api::CashGroup{.key = g.key, .label = g.label, .totals = CashTotalsJSON(g.totals)});
  }
  for (const auto& r : res.records) {
    api::CashRecord rec;
    rec.business_date = r.business_date.String();
    rec.ref = RefJSON(r.ref);
    // The section decides which members are filled, and those of the other shape stay unset. Any
    // section other than the fiscal one is written as a session, so a new section needs its own
    // branch here.
    if (r.section == report::calc::kCashFiscal) {
      rec.section = api::CashRecordSection(api::CashRecordSection::kFiscal);
      rec.document_id = TextOrAbsent(r.document_id);
      rec.number = TextOrAbsent(r.number);
      rec.method = TextOrAbsent(r.method);
      // These amounts are filled for each fiscal record, so a document with nothing voided carries
      // a 0 and not a missing key.
      rec.total_cents = r.total.value();
      rec.void_cents = r.void_cents.value();
    } else {
      rec.section = api::CashRecordSection(api::CashRecordSection::kSessions);
      rec.session_id = TextOrAbsent(r.session_id);
      rec.register_code = TextOrAbsent(r.register_code);
      rec.status = TextOrAbsent(r.status);
      rec.float_cents = r.float_cents.value();
      rec.expected_cents = r.expected.value();
      rec.counted_cents = r.counted.value();
      rec.difference_cents = r.difference.value();
    }
    out.records.push_back(std::move(rec));
  }
  return out;
}

api::MaintenanceReport MaintenanceReportJSON(const report::calc::MaintenanceResult& res) {
  api::MaintenanceReport out;
  PutEnvelope(res.envelope, out);
  out.totals = MaintenanceTotalsJSON(res.totals);
  for (const auto& g : res.groups) {
    out.groups.push_back(api::MaintenanceReportGroup{
        .key = g.key, .label = g.label, .totals = MaintenanceTotalsJSON(g.totals)});
  }
  for (const auto& r : res.records) {
    api::MaintenanceReportRecord rec;
    rec.task_id = r.task_id;
    // The element hangs on its type alone: without a type the whole member is left out, even if an
    // id or code is present. With a type, only the code may be missing.
    if (!r.element_type.empty()) {
      rec.element = api::MaintenanceReportRecordElement{.code = TextOrAbsent(r.element_code),
                                                        .element_id = r.element_id,
                                                        .element_type = r.element_type};
    }
    rec.intervention = TextOrAbsent(r.intervention);
    rec.source = r.source;
    rec.priority = r.priority;
    rec.status = r.status;
    // Both days go through RpD, so a task with no due day or no completion day simply lacks that
    // member.
    rec.due_on = RpD(r.due_on);
    rec.done_on = RpD(r.done_on);
    rec.overdue_days = r.overdue_days;
    rec.internal_minutes = r.internal_minutes;
    // Withheld by the same rule as the totals, but with a flag of its own for each record.
    rec.external_cost_cents = CentsOrAbsent(r.external_cost);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

api::UtilitiesReport UtilitiesReportJSON(const report::calc::UtilitiesResult& res) {
  api::UtilitiesReport out;
  PutEnvelope(res.envelope, out);
  out.totals = UtilitiesTotalsJSON(res.totals);
  for (const auto& g : res.groups) {
    out.groups.push_back(api::UtilitiesReportGroup{
        .key = g.key, .label = g.label, .totals = UtilitiesTotalsJSON(g.totals)});
  }
  for (const auto& r : res.records) {
    api::UtilitiesReportRecord rec;
    rec.consumption_id = r.consumption_id;
    rec.meter_id = r.meter_id;
    rec.meter_code = r.meter_code;
    rec.kind = r.kind;
    // A consumption not tied to a resource or a contract leaves these members out; its meter,
    // nights and quantity are written either way.
    rec.resource_type = TextOrAbsent(r.resource_type);
    rec.resource_id = TextOrAbsent(r.resource_id);
    rec.contract_id = TextOrAbsent(r.contract_id);
    rec.contract_code = TextOrAbsent(r.contract_code);
    // Unlike the optional days elsewhere, both nights are formatted unconditionally, so a record
    // needs real dates here.
    rec.first_night = r.first.String();
    rec.last_night = r.last.String();
    rec.nights = r.nights;
    rec.qty_milli = r.qty_milli;
    rec.status = r.status;
    rec.charged_cents = CentsOrAbsent(r.charged);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
