// The rights report: the holders of the berth rights that meet a period, the charges raised
// on rights in it, the allotments of the common-charge runs issued in it and the money moves
// of the management mandates, with totals over all four sections.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/result.h"
#include "money/cents.h"

namespace vorlo::report::calc {

struct RightHolder {
  std::string right_id;
  std::string berth_id;
  std::string berth_code;
  std::string holder_id;
  int64_t share_millis = 0;
};

struct HolderCharge {
  std::string charge_id;
  std::string number;
  std::string right_id;
  std::string customer_id;
  calendar::Date issued_on;
  money::Cents total;
  money::Cents paid;
  money::Cents credited;
};

struct Allotment {
  std::string run_id;
  std::string run_kind;   // "advance" or "balance"
  std::string item_code;  // the budget item's name
  std::string berth_id;
  std::string berth_code;
  std::string right_id;
  std::string customer_id;  // empty for the marina's own share
  calendar::Date date;      // the local day of issue
  money::Cents amount;
};

struct MandateMove {
  std::string kind;  // "revenue", "credit" or "payout"
  std::string id;    // the revenue row, payment or refund
  std::string mandate_id;
  std::string right_id;
  calendar::Date date;
  money::Cents amount;
  std::string ref_type;  // "mandate", "payment" or "refund"
};

inline constexpr std::string_view kRightsHolders = "holders";
inline constexpr std::string_view kRightsCharges = "charges";
inline constexpr std::string_view kRightsAllotments = "allotments";
inline constexpr std::string_view kRightsMandates = "mandates";

struct RightsRecord {
  std::string section;
  std::string right_id;
  std::string right_number;  // the berth code, on holder records
  std::string berth_id;
  std::string berth_code;
  std::string holder_id;
  std::string holder_name;
  int64_t share_millis = 0;
  std::string charge_id;
  std::string number;
  calendar::Date issued_on;
  money::Cents issued;
  money::Cents paid;
  money::Cents residual;
  std::string run_id;
  std::string run_kind;
  std::string item_code;
  std::string mandate_id;
  std::string kind;
  calendar::Date date;
  money::Cents amount;
  Ref ref;
  // The move's own identifier: records sort by it even where the link names another entity.
  std::string move_id;
};

struct RightsTotals {
  int64_t rights = 0;
  int64_t holders = 0;
  int64_t berths = 0;
  money::Cents charges_issued;
  money::Cents charges_collected;
  money::Cents charges_residual;
  money::Cents advance;
  money::Cents balance;
  money::Cents marina_share;
  money::Cents mandate_revenue;
  money::Cents mandate_payout;
  bool operator==(const RightsTotals&) const = default;
};

using RightsResult = Result<RightsTotals, RightsRecord>;

struct RightsInput {
  std::string group_by;
  std::string section;
  std::vector<RightHolder> holders;
  std::vector<HolderCharge> charges;
  std::vector<Allotment> allotments;
  std::vector<MandateMove> mandates;
  std::map<std::string, std::string> names;  // holder display names by customer id
};

// The records of the four sections, each sorted; totals and groups over all of them; the
// records of the requested section ("holders" by default). A mandate revenue links to its
// mandate.
RightsResult BuildRights(const RightsInput& in);
RightsTotals FoldRights(const std::vector<const RightsRecord*>& records);
// The group keys of a record under "item", "run_kind", "holder" or "month"; none otherwise.
std::vector<std::string> RightsKeys(std::string_view group_by, const RightsRecord& r);

}  // namespace vorlo::report::calc
