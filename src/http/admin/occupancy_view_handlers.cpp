// The planner's reads of the admin API: the day of a map, the occupancy of a map over a range
// of nights and one allocation in detail. They read the dates, hand them to the ledger's views
// and answer; malformed dates are answered together once the caller may see the marina.
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/occupancy_day.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// A zero date stands for "not given": the service then picks its default.
std::optional<calendar::Date> GivenDate(std::optional<calendar::Date> d) {
  if (!d || d->IsZero()) return std::nullopt;
  return d;
}

// The comma-separated ids, trimmed, empty pieces dropped, order and repeats kept; none
// (absent, or nothing but separators) stands for every resource.
std::optional<std::vector<std::string>> ResourceIDList(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> out;
  std::string_view rest = *text;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    size_t b = piece.find_first_not_of(" \t\r\n");
    if (b != std::string_view::npos) {
      size_t e = piece.find_last_not_of(" \t\r\n");
      out.emplace_back(piece.substr(b, e - b + 1));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

void Handler::GetMapDay(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view map_id,
                        const api::GetMapDayParams& params) const {
  auth::ValidationError errs;
  std::optional<calendar::Date> date = ParseDate(errs, "date", params.date);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::DayView d =
        occupancy->GetDay(ctx, Caller(ctx), marina_id, map_id, GivenDate(date));
    WriteRecord(w, 200, view::DayView(d));
  });
}

void Handler::GetMapOccupancy(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view map_id,
                              const api::GetMapOccupancyParams& params) const {
  auth::ValidationError errs;
  std::optional<calendar::Date> from = ParseDate(errs, "from", params.from);
  std::optional<calendar::Date> to = ParseDate(errs, "to", params.to);
  if (auto err = errs.Err()) return Invalid(ctx, w, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    occupancy::MapOccupancy m =
        occupancy->GetMapOccupancy(ctx, Caller(ctx), marina_id, map_id, GivenDate(from),
                                   GivenDate(to), ResourceIDList(params.resource_ids));
    WriteRecord(w, 200, view::MapOccupancy(m));
  });
}

void Handler::GetAllocation(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view allocation_id) const {
  Answer(ctx, w, req, [&] {
    occupancy::AllocationDetail d =
        occupancy->GetAllocation(ctx, Caller(ctx), marina_id, allocation_id);
    WriteVersioned(w, 200, d.allocation.row.version, view::AllocationDetail(d));
  });
}

void AddOccupancyViewOperations(const Handler& h, OperationTable& ops) {
  if (h.occupancy == nullptr) return;
  ops["getMapDay"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
    hh.GetMapDay(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                 api::ParamsOf<api::GetMapDayParams>(a));
  };
  ops["getMapOccupancy"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                              Request& req, const PathValues& p, const std::any& a) {
    hh.GetMapOccupancy(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                       api::ParamsOf<api::GetMapOccupancyParams>(a));
  };
  ops["getAllocation"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any&) {
    hh.GetAllocation(ctx, w, req, p.Get("marinaId"), p.Get("allocationId"));
  };
}

}  // namespace vorlo::http::admin
