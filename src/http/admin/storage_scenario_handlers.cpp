// The storage scenarios of the admin API: list, create, read, rename or move the window,
// discard, save placements, the tray, an optimiser run, comparison, tray candidates and apply.
// Every change reads If-Match before its body; the storage service holds every rule.
#include <nlohmann/json.hpp>

#include "domain/storage/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/storage_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/view/storage.h"

namespace vorlo::http::admin {
namespace {

// Turns requests about storage scenarios into calls on the storage service and writes the results
// back as records. AddStorageScenarioOperations, at the end, binds operation ids to lambdas that
// take the path values and typed parameters and hand them to the functions above it. A change to
// an existing scenario runs in a fixed order: the If-Match version, the body if there is one, the
// conversion of dates or placements, and last the service call, which receives that version. The
// service is called inside Answer, while refusals of malformed input return before it.
void WriteScenario(ResponseWriter& w, const storage::ScenarioDetail& d, int status) {
  WriteVersioned(w, status, d.scenario.version, view::StScenarioDetail(d));
}

void StListScenarios(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListStorageScenariosParams& params) {
  // Absent parameters become empty text and a missing limit becomes 0. No default page size is
  // chosen here, so the service decides what these values mean.
  storage::ScenarioFilter f;
  f.area_id = params.area_id.value_or("");
  f.status = EnumText(params.status);
  f.cursor = params.cursor.value_or("");
  f.limit = params.limit.value_or(0);
  // The lambda captures the filter and the request by reference, so it has to run before this
  // function returns.
  Answer(ctx, w, req, [&] {
    storage::ScenarioPage page = h.storage->ListScenarios(ctx, Caller(ctx), marina_id, f);
    api::StorageScenarioPage out;
    // A summary holds the scenario and its indicators apart; the view joins the two into one
    // record.
    for (const storage::ScenarioSummary& s : page.items) {
      out.items.push_back(view::StScenario(s.scenario, s.indicators));
    }
    // With an empty cursor the field stays unset, so the client sees no cursor rather than an
    // empty one.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

// Reads no If-Match, since a new scenario has no version to compare. Both dates are converted
// before Answer, and success is a 201 with the full scenario.
void StCreateScenario(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) {
  api::StorageScenarioCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // One CtrDates takes both parses and keeps a single ok flag, so the second date is still
  // examined when the first is bad.
  CtrDates dates;
  storage::ScenarioInput in;
  in.area_id = body.area_id;
  in.name = body.name;
  // The input holds plain dates, not optional ones, so a parse without a value is filled with a
  // default Date. After a failed parse that filler goes nowhere, because the check below returns
  // first.
  in.from = dates.Parse(body.from_on, "from_on").value_or(calendar::Date());
  in.to = dates.Parse(body.to_on, "to_on").value_or(calendar::Date());
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteScenario(w, h.storage->CreateScenario(ctx, Caller(ctx), marina_id, in), 201);
  });
}

// Renames the scenario or moves its window. Absent members stay absent in the patch, so a body
// with only a name passes no dates on.
void StUpdateScenario(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view scenario_id,
                      const api::UpdateStorageScenarioParams& params) {
  // Without a version the refusal has already been written to the response, so the handler must
  // return without writing again. The same holds when DecodeBody gives false.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::StorageScenarioPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  storage::ScenarioPatch patch;
  patch.name = body.name;
  // An absent date is parsed as empty text. This relies on the parser giving no value for empty
  // text while leaving ok set; otherwise a patch that only renames would be refused.
  patch.from = dates.Parse(body.from_on.value_or(""), "from_on");
  patch.to = dates.Parse(body.to_on.value_or(""), "to_on");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteScenario(
        w, h.storage->UpdateScenario(ctx, Caller(ctx), marina_id, scenario_id, *version, patch),
        200);
  });
}

// Needs the version although it has no body. Nothing is left to show afterwards, so the answer is
// an empty 204 instead of a scenario.
void StDiscardScenario(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view scenario_id,
                       const api::DiscardStorageScenarioParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.storage->DiscardScenario(ctx, Caller(ctx), marina_id, scenario_id, *version);
    WriteEmpty(w, 204);
  });
}

// Converts the whole list before the service is called, so one bad item refuses the request and
// none of its placements is passed on.
void StSaveItems(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view scenario_id,
                 const api::SaveStorageScenarioItemsParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::StorageScenarioItemsPut body;
  if (!DecodeBody(w, ctx, req, body)) return;
  std::vector<storage::LayoutItem> items;
  // An absent list is read as an empty one, and the service is then called with no placements. An
  // item with x but no y is refused, and so is a rotation of 3000000000, which is above the 32-bit
  // limit of 2147483647.
  if (!StLayoutIn(body.items.value_or(std::vector<api::StorageLayoutItemInput>{}), items)) {
    return BadPricingBody(h, w, ctx, req, marina_id);
  }
  Answer(ctx, w, req, [&] {
    WriteScenario(
        w, h.storage->SaveItems(ctx, Caller(ctx), marina_id, scenario_id, *version, items), 200);
  });
}

// The body names only an allocation and no position is passed on. The answer is a 200 with the
// whole scenario, not a 201 for the item, because the version belongs to the scenario.
void StAddItem(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view scenario_id,
               const api::AddStorageScenarioItemParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::StorageScenarioItemAdd body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    WriteScenario(w,
                  h.storage->AddTrayItem(ctx, Caller(ctx), marina_id, scenario_id, *version,
                                         body.allocation_id),
                  200);
  });
}

// The allocation comes from the path, so there is no body to decode. Unlike a discard, the
// scenario remains, and it is answered with its version.
void StRemoveItem(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view scenario_id,
                  std::string_view allocation_id,
                  const api::RemoveStorageScenarioItemParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteScenario(w,
                  h.storage->RemoveTrayItem(ctx, Caller(ctx), marina_id, scenario_id, *version,
                                            allocation_id),
                  200);
  });
}

// Runs the optimiser within the request and answers with the scenario it returns.
void StOptimize(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view scenario_id,
                const api::OptimizeStorageScenarioParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // The whole body is optional: absent, empty or null ask for the stored seed and the default
  // iteration limit.
  api::StorageOptimizeRequest body;
  // A plain decode is replaced by a lambda that skips JSON null. The body then keeps its empty
  // optionals, just as if no member had been sent.
  bool decoded = respond::DecodeOrFail(
      w, ctx, req,
      [&body](const nlohmann::ordered_json& v) {
        if (!v.is_null()) Decode(v, body);
      },
      true);
  if (!decoded) return;
  Answer(ctx, w, req, [&] {
    // The seed keeps its bits when the sign is dropped: -1 on the wire becomes
    // 18446744073709551615. The limit is narrowed to int, so a value such as 5000000000 cannot
    // reach the optimiser unchanged.
    WriteScenario(w,
                  h.storage->Optimize(ctx, Caller(ctx), marina_id, scenario_id, *version,
                                      StSeedIn(body.seed), StIterationsIn(body.max_iterations)),
                  200);
  });
}

// Only reads, so no version is asked for.
void StCompare(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view scenario_id,
               const api::CompareStorageScenarioParams& params) {
  CtrDates dates;
  // An absent date passes as empty text and reaches the service as an empty optional, whereas an
  // absent "with" reaches it as empty text.
  auto date = dates.Parse(params.date.value_or(""), "date");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::StComparison(h.storage->Compare(ctx, Caller(ctx), marina_id, scenario_id,
                                                      params.with.value_or(""), date)));
  });
}

void StTrayCandidates(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view scenario_id) {
  Answer(ctx, w, req, [&] {
    api::StorageTrayCandidateList out;
    for (const storage::TrayCandidate& c :
         h.storage->TrayCandidates(ctx, Caller(ctx), marina_id, scenario_id)) {
      out.items.push_back(view::StTrayCandidate(c));
    }
    WriteRecord(w, 200, out);
  });
}

// Passes the version the client saw, so the service can compare it before applying.
void StApply(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, std::string_view scenario_id,
             const api::ApplyStorageScenarioParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    storage::ApplyResult r = h.storage->Apply(ctx, Caller(ctx), marina_id, scenario_id, *version);
    // The record is the apply result, not a plain scenario detail, so WriteScenario does not fit;
    // the version still comes from the scenario inside the result.
    WriteVersioned(w, 200, r.scenario.version, view::StApplyResult(r));
  });
}

}  // namespace

// The functions above use h.storage without checking it. Adding no operations when the service is
// missing is what keeps them from dereferencing null.
void AddStorageScenarioOperations(const Handler& handler, OperationTable& ops) {
  if (handler.storage == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and work on the handler given at call time, so that handler must
  // have a storage service too. Assigning by key replaces an entry already stored under the same
  // id.
  ops["listStorageScenarios"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StListScenarios(h, ctx, w, req, p.Get("marinaId"),
                    api::ParamsOf<api::ListStorageScenariosParams>(a));
  };
  ops["createStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StCreateScenario(h, ctx, w, req, p.Get("marinaId"));
  };
  // A plain read has nothing to convert, so it calls Answer directly instead of going through a
  // function of its own.
  ops["getStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Answer(ctx, w, req, [&] {
      WriteScenario(
          w, h.storage->GetScenario(ctx, Caller(ctx), p.Get("marinaId"), p.Get("scenarioId")),
          200);
    });
  };
  ops["updateStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StUpdateScenario(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
                     api::ParamsOf<api::UpdateStorageScenarioParams>(a));
  };
  ops["discardStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StDiscardScenario(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
                      api::ParamsOf<api::DiscardStorageScenarioParams>(a));
  };
  ops["saveStorageScenarioItems"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StSaveItems(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
                api::ParamsOf<api::SaveStorageScenarioItemsParams>(a));
  };
  ops["addStorageScenarioItem"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StAddItem(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
              api::ParamsOf<api::AddStorageScenarioItemParams>(a));
  };
  // The only operation here with a third path value, the allocation to take out of the tray.
  ops["removeStorageScenarioItem"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StRemoveItem(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"), p.Get("allocationId"),
                 api::ParamsOf<api::RemoveStorageScenarioItemParams>(a));
  };
  ops["optimizeStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StOptimize(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
               api::ParamsOf<api::OptimizeStorageScenarioParams>(a));
  };
  ops["compareStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StCompare(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
              api::ParamsOf<api::CompareStorageScenarioParams>(a));
  };
  ops["listStorageTrayCandidates"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StTrayCandidates(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"));
  };
  ops["applyStorageScenario"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StApply(h, ctx, w, req, p.Get("marinaId"), p.Get("scenarioId"),
            api::ParamsOf<api::ApplyStorageScenarioParams>(a));
  };
}

}  // namespace vorlo::http::admin
