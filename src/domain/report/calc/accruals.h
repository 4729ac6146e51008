// The accruals report at a closing date, pure: the competence of each charge line in the
// period (its net and gross spread evenly over its service days), the deferral of the lines
// billed by the closing date whose service runs on after it, and the accrual of the contracts
// whose value matured by the closing date exceeds what was billed to them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/demand.h"
#include "domain/report/calc/money.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

// A charge billed to a contract.
struct ContractCharge {
  std::string contract_id;
  Date issued_on;
  Cents gross;  // the charge's total
};

struct AccrualsInput {
  Date from;
  Date to;  // the closing date
  std::string group_by;  // "section", "month", "customer", "origin"; else no groups
  std::string section;   // "accrual", "deferral", else the competence records
  std::string customer_id;  // filter, empty for all
  std::vector<ChargeLine> lines;
  std::vector<Contract> contracts;
  std::vector<ContractCharge> contract_charges;
  std::map<std::string, std::string> customers;  // display names
};

struct AccrualsRecord {
  std::string section;  // "competence", "deferral" or "accrual"
  Date date;            // the charge's issue day, or the contract's start
  std::string charge_id;
  std::string charge_number;
  int64_t line_seq = 0;
  std::string contract_id;
  std::string contract_number;
  std::string customer_id;
  std::string customer_name;
  std::string description;
  Date service_from;
  Date service_to;
  Cents amount_net;
  Cents amount_gross;
  Cents competence_net;
  Cents competence_gross;
  Cents deferral_net;
  Cents deferral_gross;
  Cents matured;
  Cents charged;
  Cents accrual;
  Ref ref;
};

struct AccrualsTotals {
  Date closing_date;
  Cents competence_net;
  Cents competence_gross;
  Cents deferral_net;
  Cents deferral_gross;
  Cents accrual;
};

using AccrualsResult = Result<AccrualsTotals, AccrualsRecord>;

AccrualsResult BuildAccruals(const AccrualsInput& in);
AccrualsTotals FoldAccruals(Date closing, const std::vector<const AccrualsRecord*>& rs);
void SortAccruals(std::vector<AccrualsRecord>& rs);
// The group keys of a record; `origins` gives each charge's origin type.
std::vector<std::string> AccrualsKeys(const AccrualsRecord& r, std::string_view group_by,
                                      const std::map<std::string, std::string, std::less<>>& origins);

}  // namespace vorlo::report::calc
