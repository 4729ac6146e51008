// The berth-rights views: rights with their holders, vessels and owner allocations, pages of
// them, the holder chain of a berth, the rights layer of a map, the concession card and its
// obligations. The rights service hands over read models that already carry display names
// (empty for a caller who may not read customers), vessel data, berth codes and flags; these
// conversions only shape them. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/rights/service.h"
#include "http/api/records.h"
#include "store/db/types.h"

namespace vorlo::http::view {

// A stored fit override as shown: none for nothing stored, null, bytes that do not decode or a
// value that is no object; `codes` is [] when the override holds none.
std::optional<api::FitOverride> RcFitOverride(const store::JSON& stored);

api::Right Right(const rights::Right& r);
api::RightPage RightPage(const std::vector<rights::Right>& items, const std::string& next_cursor);
api::RightHistory RightHistory(const rights::History& h);
api::MapRights MapRights(std::string_view map_id, const calendar::Date& date,
                         const std::vector<rights::MapRightItem>& items);

api::RightTransfer Transfer(const rights::Transfer& t);
api::RightTransferPage TransferPage(const std::vector<rights::Transfer>& items,
                                    const std::string& next_cursor);

// An amount a holder owes; its charge and payment are not shown.
api::HolderInstallment HolderInstallment(const rights::HolderInstallment& h);
api::HolderInstallmentPage HolderInstallmentPage(const std::vector<rights::HolderInstallment>& items,
                                                 const std::string& next_cursor);

api::Concession Concession(const rights::Concession& c);
api::ConcessionObligation Obligation(const rights::Obligation& o);

// A thousandths table with the count and sum of its entries.
api::MillesimalTable MillesimalTable(const rights::MillesimalTable& t);
// Entries in the given order; `rejected` only when a row was refused.
api::MillesimalEntries MillesimalEntries(const rights::MillesimalEntries& e);

// Management-fee runs: the totals of a simulation, the run with its stored plan as stored and
// its latest totals, and one line with the holders' parts.
api::FeeRunSimulation FeeSimulation(const rights::FeeTotals& t);
api::FeeRun FeeRun(const rights::FeeRun& r);
api::FeeLine FeeLine(const rights::FeeLine& l);

// Management mandates: `sold_nights_kept` is shown once the mandate is no longer active.
api::Mandate Mandate(const rights::Mandate& m);
api::MandatePage MandatePage(const std::vector<rights::Mandate>& items,
                             const std::string& next_cursor);
api::MandateStatement MandateStatement(const rights::Statement& s);

// Common-charge budgets and runs.
api::Budget Budget(const rights::Budget& b);
api::CommonChargeRun CommonRun(const rights::CommonRun& r);
// `customer` only on a holder's row, with the display name when there is one.
api::CommonAllocation CommonAllocation(const rights::CommonAllocation& a);

}  // namespace vorlo::http::view
