// The contract and demand reports, pure. Production spreads each contract's total evenly over
// its nights and keeps the part that falls in the period (its competence), with the transits'
// average per night; customers lists who had a contract in the period with value, seniority,
// channel and arrears, and the annual and seasonal moorings ending in it with whether they were
// renewed; lost demand counts and values the stays the marina did not serve. Each builder also
// returns its daily figures for the dashboard.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

// The longest contract spread over nights; a longer one is a data fault and counts nothing.
inline constexpr int64_t kMaxContractNights = 3660;

// One contract as the contract reports see it.
struct Contract {
  std::string id;
  std::string number;  // the display code
  std::string kind;    // "mooring", "transit", "storage" or "charter"
  std::string term;    // "annual", "seasonal", "monthly", "period" or empty
  std::string status;
  std::string channel;      // "desk", "online", "api" or "external"
  std::string customer_id;  // empty when none
  std::string vessel_id;
  std::string category;  // price category of the first resource line, empty when none
  Date starts_on;        // first night
  Date ends_on;          // exclusive: the last night is the day before
  Cents total;
};

// The contract's total spread over its days, first night to last night inclusive.
struct ContractLine {
  std::string id;
  Cents amount;
  Date from;
  Date to;  // the day before ends_on
  // Days from `from` to `to` inclusive; 0 without dates or when `to` is before `from`.
  int64_t Days() const;
};

ContractLine Line(const Contract& c);

// The part of `total` that falls on the nights from..to of a contract running from `starts`
// to `ends` (exclusive): 0 for a contract of no nights or of more than 3660.
Cents Competence(Cents total, Date starts, Date ends, Date from, Date to);

// ---- Production -----------------------------------------------------------------------------

struct ProductionInput {
  Date from;
  Date to;
  std::string group_by;  // "kind", "term", "month", "category", "channel", "customer"
  std::string kind;         // filter, empty for all
  std::string customer_id;  // filter, empty for all
  std::vector<Contract> contracts;
  std::map<std::string, std::string> customer_names;
};

struct ProductionRecord {
  std::string contract_id;
  std::string number;
  std::string kind;
  std::string term;
  std::string status;
  std::string channel;
  std::string customer_id;
  std::string customer_name;
  std::string category;
  Date starts_on;
  Date ends_on;
  Cents total;
  int64_t nights_in_period = 0;
  Cents competence;
  Ref ref;
};

struct ProductionTotals {
  int64_t contracts = 0;
  int64_t nights = 0;
  Cents competence;
  int64_t transits = 0;
  int64_t transit_nights = 0;
  Cents transit_competence;
  OptCents transit_avg_night;
};

using ProductionResult = Result<ProductionTotals, ProductionRecord>;

// Facts "production" and "transit_avg_night".
std::pair<ProductionResult, Facts> BuildProduction(const ProductionInput& in);
ProductionTotals FoldProduction(const std::vector<const ProductionRecord*>& rs);
void SortProduction(std::vector<ProductionRecord>& rs);
// The group keys of a production record under group_by; none for a value that is no key.
std::vector<std::string> ProductionKeys(const ProductionRecord& r, std::string_view group_by);

// ---- Customers ------------------------------------------------------------------------------

struct CustomerInfo {
  std::string id;
  std::string name;  // the display name the caller may see
  std::string category;
  std::string nationality;
};

struct Renewal {
  std::string source_contract_id;
  std::string new_contract_id;
};

struct CustomersInput {
  Date from;
  Date to;
  std::string group_by;  // "category", "nationality", "seniority", "channel", "value_band"
  std::string section;   // "customers" or "renewals"
  bool new_only = false;
  std::vector<Contract> contracts;  // every qualifying contract started by `to`
  std::map<std::string, CustomerInfo, std::less<>> customers;
  std::map<std::string, Cents> arrears;
  std::vector<Renewal> renewals;
};

struct CustomersRecord {
  std::string section;  // "customers" or "renewals"
  std::string customer_id;
  std::string customer_name;
  std::string category;
  std::string nationality;
  Date first_contract_on;
  std::string acquisition_channel;
  int64_t seniority_years = 0;
  std::string seniority_band;  // "0", "1_2", "3_4", "5_9", "ge10"
  int64_t is_new = 0;
  Cents value;
  Cents arrears;
  int64_t contracts = 0;
  std::string contract_id;
  std::string contract_number;
  std::string term;
  Date last_night;
  int64_t renewed = 0;
  std::string new_contract_id;
  Ref ref;
};

struct CustomersTotals {
  int64_t customers = 0;
  int64_t new_customers = 0;
  int64_t contracts = 0;
  Cents value;
  Cents arrears;
  int64_t renewal_eligible = 0;
  int64_t renewal_renewed = 0;
  BP renewal_rate_bp;
};

using CustomersResult = Result<CustomersTotals, CustomersRecord>;

// Facts "new_customers" and "renewal_rate".
std::pair<CustomersResult, Facts> BuildCustomers(const CustomersInput& in);
CustomersTotals FoldCustomers(const std::vector<const CustomersRecord*>& rs);
// Whole years from a to b; 0 when b is before a.
int64_t WholeYears(Date a, Date b);
std::string SeniorityBand(int64_t years);
std::string ValueBand(Cents value);
void SortCustomerRecords(std::vector<CustomersRecord>& rs);
void SortRenewalRecords(std::vector<CustomersRecord>& rs);
std::vector<std::string> CustomersKeys(const CustomersRecord& r, std::string_view group_by);

// ---- Lost demand ----------------------------------------------------------------------------

struct Inquiry {
  std::string id;
  Date arrival;
  Date departure;  // exclusive
  std::string outcome;
  std::string purpose;
  std::string term;
  std::string channel;
  std::string source;
  int64_t loa = 0;  // cm
  int64_t beam = 0;
  std::string priced_category;  // empty when unpriced
  OptCents value;               // the list price of the whole stay
};

struct LostDemandInput {
  Date from;
  Date to;
  bool full = false;
  std::string group_by;  // "reason", "month", "week", "length_band", "channel", "source", "purpose"
  std::string channel;   // filters, empty for all
  std::string purpose;
  std::vector<Inquiry> inquiries;
};

struct LostDemandRecord {
  std::string inquiry_id;
  Date arrival;
  Date departure;
  int64_t nights_in_period = 0;
  std::string outcome;
  std::string purpose;
  std::string term;
  std::string channel;
  std::string source;
  int64_t loa = 0;
  int64_t beam = 0;
  std::string length_band;
  std::string priced_category;
  OptCents value;
  Ref ref;
};

struct LostDemandTotals {
  int64_t count = 0;
  int64_t nights = 0;
  OptCents value;
  int64_t unpriced = 0;
};

using LostDemandResult = Result<LostDemandTotals, LostDemandRecord>;

// Facts "lost_demand_count" and "lost_demand_value" (empty without money).
std::pair<LostDemandResult, Facts> BuildLostDemand(const LostDemandInput& in);
LostDemandTotals FoldLostDemand(const std::vector<const LostDemandRecord*>& rs, bool full);
void SortLostDemand(std::vector<LostDemandRecord>& rs);
// The one key of a lost-demand record under a dimension group_by; none for any other value.
std::vector<std::string> LostDemandKeys(const LostDemandRecord& r, std::string_view group_by);

}  // namespace vorlo::report::calc
