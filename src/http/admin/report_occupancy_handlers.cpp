/*
 * Registers the admin operations for the occupancy, efficiency, allocation-waste, vessels and
 * berth-revenue reports. A factory template takes a key, a service method, a JSON converter and a
 * table builder, and returns a request handler that holds them by value. On a request the handler
 * reads the marina id, builds a ReportView around those pieces and leaves parsing, format choice
 * and errors to ServeReport. The report service must be set in the Handler when a request comes
 * in.
 */
#include "exporting/occupancy.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/admin/report_handlers.h"
#include "http/view/report_occupancy.h"

namespace vorlo::http::admin {
namespace {

namespace calc = report::calc;
using api::PathValues;

// One report operation: the service entry, the JSON converter and the export builder of the
// result type R, whose calc::Result part `inner` gives.
template <class R, class T, class Rec, class Run, class JSON, class Export>
Bound OccupancyReportOp(std::string_view key, const calc::Result<T, Rec>& (*inner)(const R&),
                              Run run, JSON json, Export table) {
  // These captures outlive the registration call, so they are copies; `key` is still a view, which
  // works because the callers pass string literals.
  return [key, inner, run, json, table](const Handler& h, const Context& ctx, ResponseWriter& w,
                                        Request& req, const PathValues& path, const std::any&) {
    std::string marina_id(path.Get("marinaId"));
    auto [env, count] = ResultView(inner);
    ServeReport<R>(
        h, ctx, w, req, marina_id, key,
        [&](const report::Params& p) {
          return ((*h.reports).*run)(ctx, Principal(ctx), marina_id, p);
        },
        ReportView<R>{env, count,
                      [json](ResponseWriter& rw, const R& r) { WriteRecord(rw, 200, json(r)); },
                      [table](const R& r, std::string_view lang) { return table(r, lang); }});
  };
}

// R alone can't tell the compiler T and Rec, so callers name the three types to take this
// function's address; the return converts R to its calc::Result part by reference.
template <class R, class T, class Rec>
const calc::Result<T, Rec>& OccInner(const R& r) {
  return r;
}

}  // namespace

void AddOccupancyReportOperations(OperationTable& ops) {
  ops["getOccupancyReport"] = OccupancyReportOp<calc::OccupancyResult>(
      "occupancy", &OccInner<calc::OccupancyResult, calc::OccupancyTotals, calc::OccupancyRecord>,
      &report::Service::Occupancy, &view::OccupancyJSON, &exporting::Occupancy);
  ops["getEfficiencyReport"] = OccupancyReportOp<calc::EfficiencyResult>(
      "efficiency", &OccInner<calc::EfficiencyResult, calc::EfficiencyTotals, calc::EfficiencyRecord>,
      &report::Service::Efficiency, &view::EfficiencyJSON, &exporting::Efficiency);
  ops["getAllocationWasteReport"] = OccupancyReportOp<calc::WasteResult>(
      "allocation-waste", &OccInner<calc::WasteResult, calc::WasteTotals, calc::WasteRecord>,
      &report::Service::AllocationWaste, &view::WasteJSON, &exporting::Waste);
  ops["getVesselsReport"] = OccupancyReportOp<calc::VesselsResult>(
      "vessels", &OccInner<calc::VesselsResult, calc::VesselsTotals, calc::VesselsRecord>, &report::Service::Vessels,
      &view::VesselsReportJSON, &exporting::Vessels);
  ops["getBerthRevenueReport"] = OccupancyReportOp<calc::BerthRevenueResult>(
      "berth-revenue", &OccInner<calc::BerthRevenueResult, calc::BerthRevenueTotals, calc::BerthRevenueRecord>,
      &report::Service::BerthRevenue, &view::BerthRevenueJSON, &exporting::BerthRevenue);
}

}  // namespace vorlo::http::admin
