// The dry-storage operations of the admin API: the storage areas, the plan of an area, who can
// leave on a day, an optimiser run and the evaluation of a draft layout. Nothing is saved; the
// storage service holds every rule, these handlers parse, convert and answer.
#include <limits>

#include "domain/storage/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/view/storage.h"

namespace vorlo::http::admin {
namespace {

// The draft of a request; false for an item with only one coordinate or with a rotation beyond
// the 32-bit range, which would otherwise narrow to a turn nobody asked for.
bool StLayoutIn(const std::vector<api::StorageLayoutItemInput>& in,
                std::vector<storage::LayoutItem>& out) {
  for (const api::StorageLayoutItemInput& item : in) {
    storage::LayoutItem li;
    li.allocation_id = item.allocation_id;
    li.pinned = item.pinned.value_or(false);
    if (item.x_cm.has_value() != item.y_cm.has_value()) return false;
    if (item.x_cm) {
      int64_t rot = item.rotation_dd.value_or(0);
      if (rot < std::numeric_limits<geo::Angle>::min() ||
          rot > std::numeric_limits<geo::Angle>::max()) {
        return false;
      }
      li.at = geo::Placement{*item.x_cm, *item.y_cm, static_cast<geo::Angle>(rot)};
    }
    out.push_back(std::move(li));
  }
  return true;
}

void StListAreas(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    api::StorageAreaList list;
    for (const storage::AreaSummary& s : h.storage->ListAreas(ctx, Caller(ctx), marina_id)) {
      list.items.push_back(view::StorageArea(s));
    }
    WriteRecord(w, 200, list);
  });
}

void StPlan(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            std::string_view marina_id, std::string_view area_id,
            const api::GetStoragePlanParams& params) {
  CtrDates dates;
  auto from = dates.Parse(params.from.value_or(""));
  auto to = dates.Parse(params.to.value_or(""));
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::StoragePlan(h.storage->Plan(ctx, Caller(ctx), marina_id, area_id, from, to)));
  });
}

void StAccessibility(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view area_id,
                     const api::GetStorageAccessibilityParams& params) {
  CtrDates dates;
  auto day = dates.Parse(params.date.value_or(""));
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200, view::StorageAccessibility(
                            h.storage->Accessibility(ctx, Caller(ctx), marina_id, area_id, day)));
  });
}

void StArrange(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view area_id) {
  api::StorageArrangeRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  storage::ArrangeInput in;
  in.from = dates.Parse(body.from_on.value_or(""));
  in.to = dates.Parse(body.to_on.value_or(""));
  bool ok = dates.ok;
  if (body.items) {
    in.draft.emplace();
    ok = StLayoutIn(*body.items, *in.draft) && ok;
  }
  if (!ok) return BadPricingBody(h, w, ctx, req, marina_id);
  // Seeds cross the wire as signed 64-bit numbers holding the same bits.
  if (body.seed) in.seed = static_cast<uint64_t>(*body.seed);
  in.max_iter = static_cast<int>(std::clamp<int64_t>(body.max_iterations.value_or(0),
                                                     std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
  Answer(ctx, w, req, [&] {
    storage::ArrangeResult r = h.storage->Arrange(ctx, Caller(ctx), marina_id, area_id, in);
    api::StorageArrangeResult out;
    out.items = view::StLayoutItems(r.items);
    out.indicators = view::StIndicators(r.indicators);
    out.access = view::StAccess(r.access);
    out.seed = static_cast<int64_t>(r.seed);
    out.iterations = r.iterations;
    out.stopped_by = api::StorageArrangeResultStoppedBy(r.stopped_by);
    WriteRecord(w, 200, out);
  });
}

void StEvaluate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view area_id) {
  api::StorageEvaluateRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  auto from = dates.Parse(body.from_on.value_or(""));
  auto to = dates.Parse(body.to_on.value_or(""));
  std::vector<storage::LayoutItem> draft;
  bool ok = StLayoutIn(body.items.value_or(std::vector<api::StorageLayoutItemInput>{}), draft);
  if (!ok || !dates.ok) return BadPricingBody(h, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    storage::Evaluation ev =
        h.storage->EvaluateLayout(ctx, Caller(ctx), marina_id, area_id, from, to, draft);
    WriteRecord(w, 200,
                api::StorageEvaluation{.access = view::StAccess(ev.access),
                                       .indicators = view::StIndicators(ev.indicators),
                                       .issues = view::StIssues(ev.issues)});
  });
}

}  // namespace

void AddStorageOperations(const Handler& handler, OperationTable& ops) {
  if (handler.storage == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listStorageAreas"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StListAreas(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getStoragePlan"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StPlan(h, ctx, w, req, p.Get("marinaId"), p.Get("areaId"),
           api::ParamsOf<api::GetStoragePlanParams>(a));
  };
  ops["getStorageAccessibility"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StAccessibility(h, ctx, w, req, p.Get("marinaId"), p.Get("areaId"),
                    api::ParamsOf<api::GetStorageAccessibilityParams>(a));
  };
  ops["arrangeStorageArea"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StArrange(h, ctx, w, req, p.Get("marinaId"), p.Get("areaId"));
  };
  ops["evaluateStorageLayout"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StEvaluate(h, ctx, w, req, p.Get("marinaId"), p.Get("areaId"));
  };
}

}  // namespace vorlo::http::admin
