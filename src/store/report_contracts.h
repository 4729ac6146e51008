// The read-only rows behind the contract, presence and customer reports: the contracts with
// their price category, the renewals that produced a contract, the lost inquiries, the arrival
// and departure events, the last event of vessels before a night, and the names of vessels and
// customers. Run inside the report's read transaction.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/inquiries.h"

namespace vorlo::store {

struct ReportContractRow {
  std::string id;
  std::string kind;
  std::string term;  // empty when none
  std::string status;
  int64_t year = 0;
  int64_t number = 0;
  std::string channel;
  std::string customer_id;  // empty when none
  std::string vessel_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // exclusive
  int64_t total_cents = 0;
  // The price class of the resource of the first resource line; empty when none.
  std::string category;
};

struct ReportRenewalRow {
  std::string source_contract_id;
  std::string new_contract_id;
};

// One arrival or departure.
struct ReportPresenceRow {
  std::string id;
  std::string vessel_id;
  std::string vessel_name;
  std::string event;  // "arrived" or "departed"
  calendar::Date night;
  std::string contract_id;  // empty when none
  std::string contract_kind;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  std::string berth_code;  // the code of the event's allocated resource; empty when none
};

struct ReportVesselRow {
  std::string id;
  std::string name;
};

struct ReportCustomerRow {
  std::string id;
  std::string kind;  // "person" or "company"
  std::string first_name;
  std::string last_name;
  std::string company_name;
  std::string nationality;  // two letters or empty
  std::string category;     // "member", "resident", … or empty
  bool is_anonymized = false;
};

// The outcomes of an inquiry whose stay was not served, in this order.
inline const std::vector<std::string>& LostOutcomes() {
  static const std::vector<std::string> kLost = {"declined_no_space", "declined_size",
                                                 "declined_other", "lost"};
  return kLost;
}

// The contracts whose kind is in `statuses` with one of that kind's statuses, starting on or
// before `starts_by` and ending after `ends_after` (a zero date drops its bound), by start,
// kind, year and number. No statuses, no statement.
std::vector<ReportContractRow> ReportContracts(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::map<std::string, std::vector<std::string>, std::less<>>& statuses,
    calendar::Date starts_by, calendar::Date ends_after);
// Every renewal proposal that produced a contract, by source contract then proposal.
std::vector<ReportRenewalRow> ReportRenewals(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope);
// The lost inquiries with at least one night in from..to, by arrival then id.
std::vector<Inquiry> ReportInquiries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     calendar::Date from, calendar::Date to);
// The arrivals and departures of the nights from..to, in the order they happened.
std::vector<ReportPresenceRow> ReportPresences(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, calendar::Date from,
                                               calendar::Date to);
// The last arrival or departure of each vessel of `vessel_ids` before `night` (later night,
// then later time, then greater id wins), by vessel; the berth code is always empty. No ids,
// no statement.
std::vector<ReportPresenceRow> ReportLastPresencesBefore(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& vessel_ids,
                                                         calendar::Date night);
// The names of the marina's vessels of `ids`, by id. No ids, no statement.
std::vector<ReportVesselRow> ReportVessels(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& ids);
// The customers of `ids` in the scope's marina, by id; merged, archived and anonymised ones
// alike. No ids, no statement.
std::vector<ReportCustomerRow> ReportCustomers(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids);

}  // namespace vorlo::store
