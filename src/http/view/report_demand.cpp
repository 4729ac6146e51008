/*
 * Builds the records of the lost demand, customers, production, accruals and presences reports.
 * Each report function fills the envelope, converts the totals, runs the groups through GroupsJSON
 * with that same converter, and then writes the records in the order received. In customers,
 * accruals and presences the section of a record selects which further members are set, and the
 * rest keep their defaults. Codes that may be empty go through EnumOrAbsent; the others are turned
 * into enumeration values directly.
 */
#include "http/view/report_demand.h"

#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

namespace calc = report::calc;

// The value can be withheld while the counts stay visible, including the number of unpriced
// entries.
api::LostDemandTotals DemandLostTotals(const calc::LostDemandTotals& t) {
  return api::LostDemandTotals{.count = t.count,
                               .nights = t.nights,
                               .unpriced = t.unpriced,
                               .value_cents = CentsOrAbsent(t.value)};
}

// The renewal rate arrives ready made and may be missing; it is not worked out here from the
// eligible and renewed counts beside it. The value and arrears are plain amounts and are written
// each time.
api::CustomersTotals DemandCustomerTotals(const calc::CustomersTotals& t) {
  api::CustomersTotals out;
  out.customers = t.customers;
  out.new_customers = t.new_customers;
  out.contracts = t.contracts;
  out.value_cents = t.value.value();
  out.arrears_cents = t.arrears.value();
  out.renewal_eligible = t.renewal_eligible;
  out.renewal_renewed = t.renewal_renewed;
  out.renewal_rate_bp = t.renewal_rate_bp.Ptr();
  return out;
}

// The average transit night is the only figure here that can be absent. It is taken from the
// calculation, not divided here, so zero transit nights need no special case.
api::ProductionTotals DemandProductionTotals(const calc::ProductionTotals& t) {
  api::ProductionTotals out;
  out.contracts = t.contracts;
  out.nights = t.nights;
  out.competence_cents = t.competence.value();
  out.transits = t.transits;
  out.transit_nights = t.transit_nights;
  out.transit_competence_cents = t.transit_competence.value();
  out.transit_avg_night_cents = CentsOrAbsent(t.transit_avg_night);
  return out;
}

// Groups use this converter too, so the closing date is written with each group's totals as well
// as with the report's.
api::AccrualsTotals DemandAccrualsTotals(const calc::AccrualsTotals& t) {
  api::AccrualsTotals out;
  out.closing_date = t.closing_date.String();
  out.competence_net_cents = t.competence_net.value();
  out.competence_gross_cents = t.competence_gross.value();
  out.deferral_net_cents = t.deferral_net.value();
  out.deferral_gross_cents = t.deferral_gross.value();
  out.accrual_cents = t.accrual.value();
  return out;
}

// The credit and revenue of releases can each be withheld on their own; the night counts next to
// them are still written.
api::PresencesTotals DemandPresencesTotals(const calc::PresencesTotals& t) {
  api::PresencesTotals out;
  out.arrivals = t.arrivals;
  out.departures = t.departures;
  out.absence_nights = t.absence_nights;
  out.releases = t.releases;
  out.released_nights = t.released_nights;
  out.resold_nights = t.resold_nights;
  out.release_credit_cents = CentsOrAbsent(t.release_credit);
  out.release_revenue_cents = CentsOrAbsent(t.release_revenue);
  return out;
}

}  // namespace

// Maps a band code to the spelling the API enumeration uses: a code of "3" would give "y3", while
// "ge10" already starts with a letter and passes unchanged. Empty must stay empty, because a bare
// "y" would no longer count as absent for EnumOrAbsent.
std::string SeniorityBandJSON(const std::string& band) {
  if (band.empty() || band == "ge10") return band;
  return "y" + band;
}

// All records share one shape here, so no section is tested.
api::LostDemandReport LostDemandJSON(const calc::LostDemandResult& res) {
  api::LostDemandReport out;
  PutEnvelope(res.envelope, out);
  out.totals = DemandLostTotals(res.totals);
  out.groups = GroupsJSON<api::LostDemandGroup>(res.groups, DemandLostTotals);
  out.records.reserve(res.records.size());
  for (const calc::LostDemandRecord& r : res.records) {
    api::LostDemandRecord rec;
    rec.inquiry_id = r.inquiry_id;
    rec.arrival = r.arrival.String();
    rec.departure = r.departure.String();
    rec.nights_in_period = r.nights_in_period;
    // Outcome, purpose, channel and source are converted without an empty test, so the calculation
    // has to supply each of them. The term may be empty and is then left out.
    rec.outcome = api::InquiryOutcome(r.outcome);
    rec.purpose = api::SearchPurpose(r.purpose);
    rec.term = EnumOrAbsent<api::ContractTerm>(r.term);
    rec.channel = api::Channel(r.channel);
    rec.source = api::InquirySource(r.source);
    rec.loa_cm = r.loa;
    rec.beam_cm = r.beam;
    rec.length_band = api::ReportLengthBand(r.length_band);
    // The priced category and the value are tested separately, so a record can show its category
    // while the value is withheld.
    rec.priced_category = TextOrAbsent(r.priced_category);
    rec.value_cents = CentsOrAbsent(r.value);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

api::CustomersReport CustomersJSON(const calc::CustomersResult& res) {
  api::CustomersReport out;
  PutEnvelope(res.envelope, out);
  out.totals = DemandCustomerTotals(res.totals);
  out.groups = GroupsJSON<api::CustomersGroup>(res.groups, DemandCustomerTotals);
  out.records.reserve(res.records.size());
  for (const calc::CustomersRecord& r : res.records) {
    api::CustomersRecord rec;
    // The section, customer and link are common to both shapes and are set before the branch.
    rec.section = api::CustomersRecordSection(r.section);
    rec.customer_id = r.customer_id;
    rec.customer_name = TextOrAbsent(r.customer_name);
    rec.ref = RefJSON(r.ref);
    // Renewal records describe a contract and its follow-up. Every other section falls to the
    // customer shape below, so a new section with different members needs its own branch.
    if (r.section == "renewals") {
      rec.contract_id = TextOrAbsent(r.contract_id);
      rec.contract_number = TextOrAbsent(r.contract_number);
      rec.term = EnumOrAbsent<api::ContractTerm>(r.term);
      rec.last_night = RpD(r.last_night);
      // Written for each renewal record, including those not renewed; the id of the new contract
      // is left out when it is empty.
      rec.renewed = r.renewed;
      rec.new_contract_id = TextOrAbsent(r.new_contract_id);
    } else {
      rec.category = TextOrAbsent(r.category);
      rec.nationality = TextOrAbsent(r.nationality);
      rec.first_contract_on = RpD(r.first_contract_on);
      rec.acquisition_channel = EnumOrAbsent<api::Channel>(r.acquisition_channel);
      rec.seniority_years = r.seniority_years;
      // The band has to be respelled before the conversion, since the enumeration is built from
      // the API spelling. An empty band comes through as none.
      rec.seniority_band =
          EnumOrAbsent<api::CustomersRecordSeniorityBand>(SeniorityBandJSON(r.seniority_band));
      // The trailing underscore is needed because new is a reserved word in C++.
      rec.new_ = r.is_new;
      rec.value_cents = r.value.value();
      rec.arrears_cents = r.arrears.value();
      rec.contracts = r.contracts;
    }
    out.records.push_back(std::move(rec));
  }
  return out;
}

// Each production record has the same members whatever its contract kind, so nothing branches
// here.
api::ProductionReport ProductionJSON(const calc::ProductionResult& res) {
  api::ProductionReport out;
  PutEnvelope(res.envelope, out);
  out.totals = DemandProductionTotals(res.totals);
  out.groups = GroupsJSON<api::ProductionGroup>(res.groups, DemandProductionTotals);
  out.records.reserve(res.records.size());
  for (const calc::ProductionRecord& r : res.records) {
    api::ProductionRecord rec;
    rec.contract_id = r.contract_id;
    rec.number = r.number;
    rec.kind = api::ContractKind(r.kind);
    // Term and channel may be empty on a contract and are then left out, whereas kind and status
    // are converted directly and must be present.
    rec.term = EnumOrAbsent<api::ContractTerm>(r.term);
    rec.status = api::ContractStatus(r.status);
    rec.channel = EnumOrAbsent<api::Channel>(r.channel);
    rec.customer_id = TextOrAbsent(r.customer_id);
    rec.customer_name = TextOrAbsent(r.customer_name);
    rec.category = TextOrAbsent(r.category);
    rec.starts_on = r.starts_on.String();
    rec.ends_on = r.ends_on.String();
    // The contract total stands beside the nights and the amount that fall in the report period.
    // Both amounts are copied as calculated, with no proportion taken here.
    rec.total_cents = r.total.value();
    rec.nights_in_period = r.nights_in_period;
    rec.competence_cents = r.competence.value();
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

api::AccrualsReport AccrualsJSON(const calc::AccrualsResult& res) {
  api::AccrualsReport out;
  PutEnvelope(res.envelope, out);
  out.totals = DemandAccrualsTotals(res.totals);
  out.groups = GroupsJSON<api::AccrualsGroup>(res.groups, DemandAccrualsTotals);
  out.records.reserve(res.records.size());
  for (const calc::AccrualsRecord& r : res.records) {
    api::AccrualsRecord rec;
    rec.section = api::AccrualsRecordSection(r.section);
    rec.date = r.date.String();
    rec.contract_id = TextOrAbsent(r.contract_id);
    rec.contract_number = TextOrAbsent(r.contract_number);
    rec.customer_id = TextOrAbsent(r.customer_id);
    rec.customer_name = TextOrAbsent(r.customer_name);
    rec.ref = RefJSON(r.ref);
    // There are three shapes. An accrual record compares what has matured with what was charged
    // for a contract and has no charge line, so the charge members below stay unset.
    if (r.section == "accrual") {
      rec.matured_cents = r.matured.value();
      rec.charged_cents = r.charged.value();
      rec.accrual_cents = r.accrual.value();
    } else {
      // The deferral section and the remaining ones both describe a single charge line, so its id,
      // number, position, service days and amounts are filled once for both.
      rec.charge_id = TextOrAbsent(r.charge_id);
      rec.charge_number = TextOrAbsent(r.charge_number);
      rec.line_seq = r.line_seq;
      rec.description = TextOrAbsent(r.description);
      // A line without service days leaves these members out, since RpD turns a zero date into
      // none.
      rec.service_from = RpD(r.service_from);
      rec.service_to = RpD(r.service_to);
      rec.amount_net_cents = r.amount_net.value();
      rec.amount_gross_cents = r.amount_gross.value();
      // Only the last pair of amounts differs: a deferral fills the deferral pair, anything else
      // the competence pair. The unused pair stays unset, so a client does not mistake it for a
      // zero amount.
      if (r.section == "deferral") {
        rec.deferral_net_cents = r.deferral_net.value();
        rec.deferral_gross_cents = r.deferral_gross.value();
      } else {
        rec.competence_net_cents = r.competence_net.value();
        rec.competence_gross_cents = r.competence_gross.value();
      }
    }
    out.records.push_back(std::move(rec));
  }
  return out;
}

api::PresencesReport PresencesReportJSON(const calc::PresencesResult& res) {
  api::PresencesReport out;
  PutEnvelope(res.envelope, out);
  out.totals = DemandPresencesTotals(res.totals);
  out.groups = GroupsJSON<api::PresencesGroup>(res.groups, DemandPresencesTotals);
  out.records.reserve(res.records.size());
  for (const calc::PresencesRecord& r : res.records) {
    api::PresencesRecord rec;
    // The members up to the branch are shared by all sections. The contract, vessel and berth
    // texts may each be missing on their own.
    rec.section = api::PresencesRecordSection(r.section);
    rec.contract_id = TextOrAbsent(r.contract_id);
    rec.contract_number = TextOrAbsent(r.contract_number);
    rec.contract_kind = EnumOrAbsent<api::ContractKind>(r.contract_kind);
    rec.vessel_id = TextOrAbsent(r.vessel_id);
    rec.vessel_name = TextOrAbsent(r.vessel_name);
    rec.berth_code = TextOrAbsent(r.berth_code);
    rec.ref = RefJSON(r.ref);
    // An absence adds nothing but its night count; no days are written for it.
    if (r.section == "absences") {
      rec.absence_nights = r.absence_nights;
    } else if (r.section == "releases") {
      rec.release_id = TextOrAbsent(r.release_id);
      rec.release_from = RpD(r.release_from);
      rec.release_to = RpD(r.release_to);
      rec.released_nights = r.released_nights;
      rec.resold_nights = r.resold_nights;
      // Credit and revenue follow the same rule as the totals: either can be withheld while the
      // released and resold nights remain.
      rec.credit_cents = CentsOrAbsent(r.credit);
      rec.revenue_cents = CentsOrAbsent(r.revenue);
    } else {
      // Whatever is neither an absence nor a release is written as a single presence event. An
      // empty event or a zero night is left out, not sent as an empty value.
      rec.presence_id = TextOrAbsent(r.presence_id);
      rec.event = EnumOrAbsent<api::PresencesRecordEvent>(r.event);
      rec.night = RpD(r.night);
    }
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
