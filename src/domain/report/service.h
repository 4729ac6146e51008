// The report service: the management reports of one marina. Every report has a key, an entry
// in the catalogue and one entry point here; an entry point authorises the caller, pins its key
// and hands the parsed Params and its run step to the frame (frame.h), which checks the period,
// computes the report in one read transaction through a run context (run.h), fills the
// envelope and cuts the records to the page, or keeps them all for an export.
//
// Adding a report: its calculation in domain/report/calc, its run step (a Run member or a free
// function of Run& and Params), an entry point below that calls Exec with its key, its finance
// flag and the step, and a row in the admin report handlers. Nothing else changes.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/log.h"
#include "domain/auth/principal.h"
#include "domain/report/calc/accruals.h"
#include "domain/report/calc/cash.h"
#include "domain/report/calc/demand.h"
#include "domain/report/calc/upkeep.h"
#include "domain/report/calc/ledger.h"
#include "domain/report/calc/money.h"
#include "domain/report/calc/rights.h"
#include "domain/report/calc/rental.h"
#include "domain/report/calc/sensors.h"
#include "domain/report/calc/storage.h"
#include "domain/report/calc/tile.h"
#include "domain/report/calc/yard.h"
#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/occupancy.h"
#include "domain/report/calc/presences.h"
#include "domain/report/calc/waste.h"
#include "domain/report/params.h"
#include "store/db/db.h"
#include "store/db/types.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist

namespace vorlo::report {

// Filled by the wiring; the logger is never missing (the default one drops every line).
struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const pricelist::Service* prices = nullptr;  // the reports that price stays
  log::Logger log;
};

// What the caller may see on the marina: money figures only with reports.all.
struct Access {
  store::MarinaScope scope;
  bool full = false;
};

class Service {
 public:
  explicit Service(Deps d) : d_(std::move(d)) {}

  const Deps& deps() const { return d_; }

  // reports.all, or, when `all_only` is false and that is forbidden, reports.operational (money
  // hidden). Any other refusal ("auth: not found", "auth: unauthenticated", …) passes unchanged.
  Access Authorize(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                   bool all_only) const;
  // Whether the caller may open the operational reports of the marina.
  void Check(const Context& ctx, const auth::Principal* p, std::string_view marina_id) const;

  // The cash sessions and fiscal documents of the period (reports.all).
  calc::CashResult Cash(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        Params params) const;
  // The maintenance tasks and the utility consumptions of the period (reports.all, or
  // reports.operational with the money left out).
  calc::MaintenanceResult Maintenance(const Context& ctx, const auth::Principal* p,
                                      std::string_view marina_id, Params params) const;
  calc::UtilitiesResult Utilities(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, Params params) const;
  // The surface areas of the yard and shed maps: available, occupied and hull surfaces, boats,
  // blocked exits (reports.all, or reports.operational with the production left out).
  calc::StorageResult Storage(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, Params params) const;
  // The charge lines of the period, as issued or by competence (reports.all).
  calc::ChargesResult Charges(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, Params params) const;
  // The net revenue of the period by revenue class and month (reports.all); every record is
  // one charge line in one month.
  calc::RevenueClassesResult RevenueClasses(const Context& ctx, const auth::Principal* p,
                                            std::string_view marina_id, Params params) const;
  // The payments, refunds and payouts of the period (reports.all).
  calc::PaymentsResult Payments(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, Params params) const;
  // What is owed at the as-of day (today when not given, never later), the instalments due
  // within 90 days after it and the reminders of the period (reports.all).
  calc::ReceivablesResult Receivables(const Context& ctx, const auth::Principal* p,
                                      std::string_view marina_id, Params params) const;
  // The rights, their holders, holder charges, common-charge allotments and mandate moves of
  // the period (reports.all).
  calc::RightsResult Rights(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, Params params) const;

  // The rental report (reports.all or reports.rental; money shown to both). A group_by the
  // view does not allow fails naming group_by after the access check, before any read.
  calc::RentalResult Rental(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, Params params) const;
  Access AuthorizeRental(const Context& ctx, const auth::Principal* p,
                         std::string_view marina_id) const;
  void CheckRental(const Context& ctx, const auth::Principal* p,
                   std::string_view marina_id) const;

  // The yard report (reports.all or reports.yard; money shown to both), checked like Rental.
  calc::YardResult Yard(const Context& ctx, const auth::Principal* p,
                        std::string_view marina_id, Params params) const;
  Access AuthorizeYard(const Context& ctx, const auth::Principal* p,
                       std::string_view marina_id) const;
  void CheckYard(const Context& ctx, const auth::Principal* p, std::string_view marina_id) const;

  // The sensors report (reports.all or reports.operational; it shows no money). A view other
  // than "discrepancies" fails naming view after the access check, before any read; a period of
  // more than 366 nights is "report: invalid period".
  calc::SensorsResult Sensors(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, Params params) const;
  Access AuthorizeSensors(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id) const;
  void CheckSensors(const Context& ctx, const auth::Principal* p,
                    std::string_view marina_id) const;

  // The occupancy-side reports (occupancy_service.cpp). Occupancy, efficiency, vessels and
  // allocation waste need reports.operational (money hidden without reports.all); berth
  // revenue needs reports.all.
  calc::OccupancyResult Occupancy(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, Params params) const;
  calc::EfficiencyResult Efficiency(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, Params params) const;
  calc::VesselsResult Vessels(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, Params params) const;
  calc::BerthRevenueResult BerthRevenue(const Context& ctx, const auth::Principal* p,
                                        std::string_view marina_id, Params params) const;
  calc::WasteResult AllocationWaste(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, Params params) const;

  // The contract and demand reports (demand_service.cpp). Production and customers need
  // reports.all; lost demand reports.operational, its values only with reports.all.
  calc::ProductionResult Production(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, Params params) const;
  calc::CustomersResult Customers(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, Params params) const;
  calc::LostDemandResult LostDemand(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, Params params) const;
  // Competence, deferral and accrual at the period's last day (reports.all).
  calc::AccrualsResult Accruals(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, Params params) const;
  // Movements, absences and releases (reports.operational; credit and revenue only with
  // reports.all).
  calc::PresencesResult Presences(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, Params params) const;

  // The dashboard (dashboard.cpp): reports.all or reports.operational; the money tiles only
  // with reports.all, the yard and rental tiles only with their grants. Every tile is read
  // from one snapshot; a failing run fails the whole dashboard.
  calc::Dashboard Dashboard(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, DashboardParams params) const;
  // One indicator over the period beside the aligned period 1 to 5 years back, from exactly
  // two report runs in one read transaction. Checked in this order: report access, the
  // indicator ("report: unknown indicator"), the indicator's own access, the period, then
  // years_back (absent or 0 is one year; above 5 fails naming years_back).
  calc::Comparison Compare(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, ComparisonParams params) const;

 private:
  Deps d_;
};

// Whether the principal holds reports.all or reports.rental on the marina (dashboard tiles).
bool HasRental(const auth::Principal* p, std::string_view marina_id, std::string_view org_id);
// Whether the principal holds reports.all or reports.yard on the marina (dashboard tiles).
bool HasYard(const auth::Principal* p, std::string_view marina_id, std::string_view org_id);

}  // namespace vorlo::report
