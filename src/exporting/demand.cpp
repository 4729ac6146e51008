/*
 * Describes five reports, on lost demand, customers, production, accruals and presences, as column
 * lists and hands each to Build. A column's third field names the total to show under it and must
 * equal a key in the totals list, because Build leaves the cell blank when it finds no match.
 * Totals that no column names still reach the group sheet, which prints the whole list. Where a
 * report has sections, they change the record columns only, so its group sheet keeps the same
 * columns throughout. The getters hold member pointers, so a renamed record field fails to
 * compile, while a mistyped key does not.
 */
#include "exporting/demand.h"

#include "exporting/build.h"

namespace vorlo::exporting {

// There is one layout whatever the section. The 13 entries print as 18 columns, because the five
// with a code group take two each.
Table LostDemand(const report::calc::LostDemandResult& res, std::string_view lang) {
  using R = report::calc::LostDemandRecord;
  using T = report::calc::LostDemandTotals;
  Spec<R, T> spec;
  spec.cols = {
      {"arrival", Type::kDate, "", DayOf(&R::arrival)},
      {"departure", Type::kDate, "", DayOf(&R::departure)},
      {"nights_in_period", Type::kInteger, "nights", IntOf(&R::nights_in_period)},
      {"outcome", Type::kText, "", TextOf(&R::outcome), codes::kLabelInquiryOutcome},
      {"purpose", Type::kText, "", TextOf(&R::purpose), codes::kLabelSearchPurpose},
      {"term", Type::kText, "", TextOf(&R::term), codes::kLabelContractTerm},
      {"channel", Type::kText, "", TextOf(&R::channel), codes::kLabelChannel},
      {"source", Type::kText, "", TextOf(&R::source), codes::kLabelInquirySource},
      {"loa_cm", Type::kCM, "", IntOf(&R::loa)},
      {"beam_cm", Type::kCM, "", IntOf(&R::beam)},
      {"length_band", Type::kText, "", TextOf(&R::length_band)},
      {"priced_category", Type::kText, "", TextOf(&R::priced_category)},
      {"value_cents", Type::kCents, "value_cents", OptCentsOf(&R::value)},
  };
  // count and unpriced appear on the group sheet alone. The value is an optional amount, as it is
  // in the records, and its cell is empty when it is not defined.
  spec.totals = {
      {"count", Type::kInteger, IntOf(&T::count)},
      {"nights", Type::kInteger, IntOf(&T::nights)},
      {"value_cents", Type::kCents, OptCentsOf(&T::value)},
      {"unpriced", Type::kInteger, IntOf(&T::unpriced)},
  };
  return Build(res, lang, spec);
}

// The "renewals" section lists contracts with their outcome; any other section lists customers.
// Both layouts begin with a text column that has no total, which leaves room for the total row's
// label.
Table Customers(const report::calc::CustomersResult& res, std::string_view lang) {
  using R = report::calc::CustomersRecord;
  using T = report::calc::CustomersTotals;
  Spec<R, T> spec;
  if (res.envelope.section == "renewals") {
    // The total under "renewed" has a different key, renewal_renewed; the eligible count and the
    // rate are found on the group sheet.
    spec.cols = {
        {"contract_number", Type::kText, "", TextOf(&R::contract_number)},
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"term", Type::kText, "", TextOf(&R::term)},
        {"last_night", Type::kDate, "", DayOf(&R::last_night)},
        {"renewed", Type::kInteger, "renewal_renewed", IntOf(&R::renewed)},
    };
  } else {
    // "new" is an integer column, so its total new_customers can stand under it as a count.
    spec.cols = {
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"category", Type::kText, "", TextOf(&R::category), codes::kLabelCustomerCategory},
        {"nationality", Type::kText, "", TextOf(&R::nationality)},
        {"first_contract_on", Type::kDate, "", DayOf(&R::first_contract_on)},
        {"acquisition_channel", Type::kText, "", TextOf(&R::acquisition_channel)},
        {"seniority_years", Type::kInteger, "", IntOf(&R::seniority_years)},
        {"seniority_band", Type::kText, "", TextOf(&R::seniority_band)},
        {"new", Type::kInteger, "new_customers", IntOf(&R::is_new)},
        {"value_cents", Type::kCents, "value_cents", CentsOf(&R::value)},
        {"arrears_cents", Type::kCents, "arrears_cents", CentsOf(&R::arrears)},
        {"contracts", Type::kInteger, "contracts", IntOf(&R::contracts)},
    };
  }
  // The rate needs its own getter: it is an optional ratio rather than an amount, and the field
  // helpers offer none for that. When it is not ok, the flag is passed on with the value instead
  // of a plain 0.
  spec.totals = {
      {"customers", Type::kInteger, IntOf(&T::customers)},
      {"new_customers", Type::kInteger, IntOf(&T::new_customers)},
      {"contracts", Type::kInteger, IntOf(&T::contracts)},
      {"value_cents", Type::kCents, CentsOf(&T::value)},
      {"arrears_cents", Type::kCents, CentsOf(&T::arrears)},
      {"renewal_eligible", Type::kInteger, IntOf(&T::renewal_eligible)},
      {"renewal_renewed", Type::kInteger, IntOf(&T::renewal_renewed)},
      {"renewal_rate_bp", Type::kBP,
       [](const T& t) { return BP(Optional{t.renewal_rate_bp.value, t.renewal_rate_bp.ok}); }},
  };
  return Build(res, lang, spec);
}

// The 12 entries print as 17 columns, five of them being codes. Build tracks the shift, so the
// competence total lands under the last column, the 17th, and not under the 12th.
Table Production(const report::calc::ProductionResult& res, std::string_view lang) {
  using R = report::calc::ProductionRecord;
  using T = report::calc::ProductionTotals;
  Spec<R, T> spec;
  // total_cents names no total, so its cell in the total row stays blank; the money summed there
  // is competence_cents alone.
  spec.cols = {
      {"number", Type::kText, "", TextOf(&R::number)},
      {"kind", Type::kText, "", TextOf(&R::kind), codes::kLabelContractKind},
      {"term", Type::kText, "", TextOf(&R::term), codes::kLabelContractTerm},
      {"status", Type::kText, "", TextOf(&R::status), codes::kLabelContractStatus},
      {"channel", Type::kText, "", TextOf(&R::channel), codes::kLabelChannel},
      {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
      {"category", Type::kText, "", TextOf(&R::category), codes::kLabelCustomerCategory},
      {"starts_on", Type::kDate, "", DayOf(&R::starts_on)},
      {"ends_on", Type::kDate, "", DayOf(&R::ends_on)},
      {"total_cents", Type::kCents, "", CentsOf(&R::total)},
      {"nights_in_period", Type::kInteger, "nights", IntOf(&R::nights_in_period)},
      {"competence_cents", Type::kCents, "competence_cents", CentsOf(&R::competence)},
  };
  // The four transit figures have no record column and show only on the group sheet. The average
  // per night is optional, so it can be empty where the sums print a number.
  spec.totals = {
      {"contracts", Type::kInteger, IntOf(&T::contracts)},
      {"nights", Type::kInteger, IntOf(&T::nights)},
      {"competence_cents", Type::kCents, CentsOf(&T::competence)},
      {"transits", Type::kInteger, IntOf(&T::transits)},
      {"transit_nights", Type::kInteger, IntOf(&T::transit_nights)},
      {"transit_competence_cents", Type::kCents, CentsOf(&T::transit_competence)},
      {"transit_avg_night_cents", Type::kCents, OptCentsOf(&T::transit_avg_night)},
  };
  return Build(res, lang, spec);
}

// Three layouts come from one record type: "accrual" has its own columns, while "deferral" and the
// remaining sections share nine columns and differ in the last two.
Table Accruals(const report::calc::AccrualsResult& res, std::string_view lang) {
  using R = report::calc::AccrualsRecord;
  using T = report::calc::AccrualsTotals;
  Spec<R, T> spec;
  // A reference is enough, as the result outlives this call.
  const std::string& section = res.envelope.section;
  if (section == "accrual") {
    // Only the accrual itself is totalled; the matured and charged amounts are left blank in the
    // total row.
    spec.cols = {
        {"date", Type::kDate, "", DayOf(&R::date)},
        {"contract_number", Type::kText, "", TextOf(&R::contract_number)},
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"matured_cents", Type::kCents, "", CentsOf(&R::matured)},
        {"charged_cents", Type::kCents, "", CentsOf(&R::charged)},
        {"accrual_cents", Type::kCents, "accrual_cents", CentsOf(&R::accrual)},
    };
  } else {
    spec.cols = {
        {"date", Type::kDate, "", DayOf(&R::date)},
        {"charge_number", Type::kText, "", TextOf(&R::charge_number)},
        {"line_seq", Type::kInteger, "", IntOf(&R::line_seq)},
        {"customer_name", Type::kText, "", TextOf(&R::customer_name)},
        {"description", Type::kText, "", TextOf(&R::description)},
        {"service_from", Type::kDate, "", DayOf(&R::service_from)},
        {"service_to", Type::kDate, "", DayOf(&R::service_to)},
        {"amount_net_cents", Type::kCents, "", CentsOf(&R::amount_net)},
        {"amount_gross_cents", Type::kCents, "", CentsOf(&R::amount_gross)},
    };
    // Any section that is neither "accrual" nor "deferral" ends up with the competence pair. Each
    // pair shows its own totals, net and gross, while the full line amounts before it have none.
    if (section == "deferral") {
      spec.cols.push_back({"deferral_net_cents", Type::kCents, "deferral_net_cents",
                           CentsOf(&R::deferral_net)});
      spec.cols.push_back({"deferral_gross_cents", Type::kCents, "deferral_gross_cents",
                           CentsOf(&R::deferral_gross)});
    } else {
      spec.cols.push_back({"competence_net_cents", Type::kCents, "competence_net_cents",
                           CentsOf(&R::competence_net)});
      spec.cols.push_back({"competence_gross_cents", Type::kCents, "competence_gross_cents",
                           CentsOf(&R::competence_gross)});
    }
  }
  // closing_date is a date among amounts. No record column names it, so it appears on the group
  // sheet only.
  spec.totals = {
      {"closing_date", Type::kDate, DayOf(&T::closing_date)},
      {"competence_net_cents", Type::kCents, CentsOf(&T::competence_net)},
      {"competence_gross_cents", Type::kCents, CentsOf(&T::competence_gross)},
      {"deferral_net_cents", Type::kCents, CentsOf(&T::deferral_net)},
      {"deferral_gross_cents", Type::kCents, CentsOf(&T::deferral_gross)},
      {"accrual_cents", Type::kCents, CentsOf(&T::accrual)},
  };
  return Build(res, lang, spec);
}

// Builds the columns in three steps: the leading ones for movements, four shared by all sections,
// then those of the section. The order of the steps is the order of the printed columns.
Table Presences(const report::calc::PresencesResult& res, std::string_view lang) {
  using R = report::calc::PresencesRecord;
  using T = report::calc::PresencesTotals;
  Spec<R, T> spec;
  const std::string& section = res.envelope.section;
  // Defined by exclusion, so an empty or unfamiliar section is laid out as movements.
  const bool movements = section != "absences" && section != "releases";
  if (movements) {
    // This assignment replaces the whole list, so it has to come before the shared columns are
    // appended. No movement column has a total: the total row holds just its label, under "night",
    // and arrivals and departures are read from the group sheet.
    spec.cols = {
        {"night", Type::kDate, "", DayOf(&R::night)},
        {"event", Type::kText, "", TextOf(&R::event), codes::kLabelPresenceEvent},
    };
  }
  // In the other two sections this is the first column, and it takes the label of the total row.
  spec.cols.push_back({"contract_number", Type::kText, "", TextOf(&R::contract_number)});
  spec.cols.push_back(
      {"contract_kind", Type::kText, "", TextOf(&R::contract_kind), codes::kLabelContractKind});
  spec.cols.push_back({"vessel_name", Type::kText, "", TextOf(&R::vessel_name)});
  spec.cols.push_back({"berth_code", Type::kText, "", TextOf(&R::berth_code)});
  if (section == "absences") {
    spec.cols.push_back(
        {"absence_nights", Type::kInteger, "absence_nights", IntOf(&R::absence_nights)});
  } else if (section == "releases") {
    spec.cols.push_back({"release_from", Type::kDate, "", DayOf(&R::release_from)});
    spec.cols.push_back({"release_to", Type::kDate, "", DayOf(&R::release_to)});
    spec.cols.push_back(
        {"released_nights", Type::kInteger, "released_nights", IntOf(&R::released_nights)});
    spec.cols.push_back(
        {"resold_nights", Type::kInteger, "resold_nights", IntOf(&R::resold_nights)});
    // The record's credit and revenue are totalled under longer keys, release_credit_cents and
    // release_revenue_cents. Both are optional amounts, in the rows as in the totals.
    spec.cols.push_back(
        {"credit_cents", Type::kCents, "release_credit_cents", OptCentsOf(&R::credit)});
    spec.cols.push_back(
        {"revenue_cents", Type::kCents, "release_revenue_cents", OptCentsOf(&R::revenue)});
  }
  // Build runs each of these getters whatever the section, so the totals of the other sections
  // must be readable too.
  spec.totals = {
      {"arrivals", Type::kInteger, IntOf(&T::arrivals)},
      {"departures", Type::kInteger, IntOf(&T::departures)},
      {"absence_nights", Type::kInteger, IntOf(&T::absence_nights)},
      {"releases", Type::kInteger, IntOf(&T::releases)},
      {"released_nights", Type::kInteger, IntOf(&T::released_nights)},
      {"resold_nights", Type::kInteger, IntOf(&T::resold_nights)},
      {"release_credit_cents", Type::kCents, OptCentsOf(&T::release_credit)},
      {"release_revenue_cents", Type::kCents, OptCentsOf(&T::release_revenue)},
  };
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
