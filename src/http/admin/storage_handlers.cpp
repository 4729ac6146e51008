// The dry-storage operations of the admin API: the storage areas, the plan of an area, who can
// leave on a day, an optimiser run and the evaluation of a draft layout (nothing saved), the
// storage contracts, and the movement worklist of a day with its completion. The storage
// service holds every rule; these handlers parse, convert and answer.
#include <limits>

#include "domain/storage/service.h"
#include "http/admin/contract_handlers.h"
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

// A rotation beyond 32 bits would otherwise narrow to a turn nobody asked for.
std::optional<geo::Placement> StPlacementIn(int64_t x, int64_t y, int64_t rotation) {
  // The range is tested on the 64-bit value, before the cast. With a 32-bit angle, 4294967296
  // would otherwise become 0 and look like no turn at all. An empty result means refused, so
  // callers must not read it as "not placed".
  if (rotation < std::numeric_limits<geo::Angle>::min() ||
      rotation > std::numeric_limits<geo::Angle>::max()) {
    return std::nullopt;
  }
  // Only the rotation is cast. The braces do not allow a narrowing conversion, so x and y are
  // stored at full width or the code does not compile.
  return geo::Placement{x, y, static_cast<geo::Angle>(rotation)};
}

// Appends to `out` in input order and stops at the first bad item. After false, `out` still holds
// the items before it, so the caller must drop the whole list.
bool StLayoutIn(const std::vector<api::StorageLayoutItemInput>& in,
                std::vector<storage::LayoutItem>& out) {
  for (const api::StorageLayoutItemInput& item : in) {
    storage::LayoutItem li;
    li.allocation_id = item.allocation_id;
    li.pinned = item.pinned.value_or(false);
    // A position needs both coordinates or neither. An x of 300 with no y is refused, because a
    // default of 0 would put the item somewhere the client did not ask for. The test also makes it
    // valid to read y_cm below after checking x_cm alone.
    if (item.x_cm.has_value() != item.y_cm.has_value()) return false;
    if (item.x_cm) {
      // A missing rotation counts as 0. When both coordinates are absent this block is skipped:
      // li.at stays empty, the item has no place yet, and any rotation sent with it is ignored.
      li.at = StPlacementIn(*item.x_cm, *item.y_cm, item.rotation_dd.value_or(0));
      if (!li.at) return false;
    }
    out.push_back(std::move(li));
  }
  return true;
}

// The API carries the seed as a signed number and the service as an unsigned one. The cast keeps
// the bits, so -1 becomes 18446744073709551615, and StArrange turns it back into -1 in its answer.
// An absent seed stays absent instead of becoming 0.
std::optional<uint64_t> StSeedIn(const std::optional<int64_t>& seed) {
  if (!seed) return std::nullopt;
  return static_cast<uint64_t>(*seed);
}

// Clamps in 64 bits before narrowing. With a 32-bit int, 3000000000 becomes 2147483647 instead of
// wrapping to a negative number. An absent value becomes 0, and a small negative one such as -5
// passes through, so the meaning of both is left to the service.
int StIterationsIn(const std::optional<int64_t>& max_iterations) {
  return static_cast<int>(std::clamp<int64_t>(max_iterations.value_or(0),
                                              std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

namespace {

void StListAreas(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    api::StorageAreaList list;
    // The list is not paged: the areas the service returns all go into one answer, in the order it
    // gives them.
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
  auto from = dates.Parse(params.from.value_or(""), "from");
  auto to = dates.Parse(params.to.value_or(""), "to");
  // `dates` gathers the outcome of both parses, so one check after the last of them is enough. The
  // failure is answered outside the frame, with the marina and `dates` passed along, and the
  // service's Plan is not called.
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::StoragePlan(h.storage->Plan(ctx, Caller(ctx), marina_id, area_id, from, to)));
  });
}

void StAccessibility(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view area_id,
                     const api::GetStorageAccessibilityParams& params) {
  CtrDates dates;
  auto day = dates.Parse(params.date.value_or(""), "date");
  // The check must come before the service call, because `day` can be empty both when no date was
  // sent and when the text was bad; only dates.ok tells these apart.
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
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
  in.from = dates.Parse(body.from_on.value_or(""), "from_on");
  in.to = dates.Parse(body.to_on.value_or(""), "to_on");
  bool ok = dates.ok;
  // An absent list leaves in.draft unset, while an empty list gives a draft with no items. The
  // service can tell the two apart, so the field must not be given a default.
  if (body.items) {
    in.draft.emplace();
    // StLayoutIn stands on the left of && so that it runs even after a bad date, and `&& ok` keeps
    // that earlier failure. A plain assignment would let a good layout hide a bad date.
    ok = StLayoutIn(*body.items, *in.draft) && ok;
  }
  // The failure may come from a date or from a layout item, and the answer is made without passing
  // `dates`. It returns before Arrange, so a half-filled draft goes no further.
  if (!ok) return BadPricingBody(h, w, ctx, req, marina_id);
  in.seed = StSeedIn(body.seed);
  in.max_iter = StIterationsIn(body.max_iterations);
  Answer(ctx, w, req, [&] {
    storage::ArrangeResult r = h.storage->Arrange(ctx, Caller(ctx), marina_id, area_id, in);
    api::StorageArrangeResult out;
    out.items = view::StLayoutItems(r.items);
    out.indicators = view::StIndicators(r.indicators);
    out.access = view::StAccess(r.access);
    // Sends back the seed from the result, not the one from the request, so a client that sent
    // none still learns it. The cast undoes the one in StSeedIn.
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
  auto from = dates.Parse(body.from_on.value_or(""), "from_on");
  auto to = dates.Parse(body.to_on.value_or(""), "to_on");
  std::vector<storage::LayoutItem> draft;
  // An absent list is read as an empty draft here, unlike in StArrange, where the two differ. The
  // dates were parsed first, but both outcomes are tested together on the next line.
  bool ok = StLayoutIn(body.items.value_or(std::vector<api::StorageLayoutItemInput>{}), draft);
  if (!ok || !dates.ok) return BadPricingBody(h, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    // The draft is passed to the service by itself and no version is asked for, since nothing is
    // saved. The answer joins the access, indicators and issues of that same evaluation.
    storage::Evaluation ev =
        h.storage->EvaluateLayout(ctx, Caller(ctx), marina_id, area_id, from, to, draft);
    WriteRecord(w, 200,
                api::StorageEvaluation{.access = view::StAccess(ev.access),
                                       .indicators = view::StIndicators(ev.indicators),
                                       .issues = view::StIssues(ev.issues)});
  });
}

// Shared by create, which passes 201, and by get and update, which pass 200. The version is that
// of the storage details, so this is the number StUpdateContract works with.
void WriteStorageContract(ResponseWriter& w, const storage::ContractView& v, int status) {
  WriteVersioned(w, status, v.details.version, view::StContract(v));
}

void StCreateContract(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) {
  api::StorageContractCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  storage::ContractInput in;
  in.term = body.term;
  in.customer_id = body.customer_id;
  in.billing_customer_id = body.billing_customer_id.value_or("");
  in.vessel_id = body.vessel_id;
  // in.starts_on takes a plain date, so an empty parse result is filled with a default Date to
  // complete the assignment. in.ends_on can stay empty and keeps the result as it is.
  in.starts_on = dates.Parse(body.starts_on, "starts_on").value_or(calendar::Date());
  in.ends_on = dates.Parse(body.ends_on.value_or(""), "ends_on");
  in.area_id = body.area_id.value_or("");
  in.trailer_spot_id = body.trailer_spot_id.value_or("");
  bool ok = true;
  // Missing coordinates count as 0 here, so a placement with only an x of 300 lands at 300, 0,
  // where StLayoutIn would refuse it. What can fail is the rotation, and `ok` records that because
  // an empty in.placement alone would look like a contract without a placement.
  if (body.placement) {
    in.placement = StPlacementIn(body.placement->x_cm.value_or(0), body.placement->y_cm.value_or(0),
                                 body.placement->rotation_dd.value_or(0));
    ok = in.placement.has_value();
  }
  in.cradle_resource_id = body.cradle_resource_id.value_or("");
  in.details.support = body.support;
  in.details.support_owner = body.support_owner.value_or("");
  in.details.haul_out_on = dates.Parse(body.haul_out_on.value_or(""), "haul_out_on");
  in.details.launch_on = dates.Parse(body.launch_on.value_or(""), "launch_on");
  in.details.notes_handling = body.notes_handling.value_or("");
  if (body.services) {
    for (const api::SimulateService& s : *body.services) {
      // A service sent without a quantity gets 1000 in qty_milli. A quantity of 0 that was sent
      // explicitly is kept, as the default applies only to an absent value.
      in.services.push_back({s.item_id, s.qty_milli.value_or(1000)});
    }
  }
  in.policy = CtrPolicyIn(body.policy);
  in.notes = body.notes.value_or("");
  in.activate = body.activate.value_or(false);
  // Built only when the client sent an override, so its absence stays visible to the service. The
  // reason is passed on without a check here.
  if (body.fit_override) in.fit_override = contract::FitOverrideInput{body.fit_override->reason};
  // The input is complete by now but has not left this function, so a bad date or rotation is
  // refused before anything is created. Any date parsed below this line would escape the check.
  if (!ok || !dates.ok) return BadPricingBody(h, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    WriteStorageContract(w, h.storage->CreateContract(ctx, Caller(ctx), marina_id, in), 201);
  });
}

void StUpdateContract(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view contract_id,
                      const api::UpdateStorageContractParams& params) {
  // The version is settled before the body is read, so a request with no usable If-Match is
  // answered for that even if its body is also bad.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::StorageContractPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  contract::StorageDetailsPatch patch;
  // The three text fields are copied without a default, so a field the client left out stays
  // distinct from one sent as empty text.
  patch.support = body.support;
  patch.support_owner = body.support_owner;
  patch.notes_handling = body.notes_handling;
  // An empty text clears a planned day; null and absence leave it.
  CtrDates dates;
  // Each call touches at most one of its two targets: an empty text raises `clear`, any other text
  // goes to `set`, and absence returns early. A patch thus does not ask to set and clear the same
  // day at once. Parse failures gather in the shared `dates`.
  auto day = [&](const std::optional<std::string>& text, std::optional<calendar::Date>& set,
                 bool& clear) {
    if (!text) return;
    if (text->empty()) {
      clear = true;
    } else {
      set = dates.Parse(*text);
    }
  };
  day(body.haul_out_on, patch.haul_out_on, patch.clear_haul_out);
  day(body.launch_on, patch.launch_on, patch.clear_launch);
  // Comes after both days, so a bad haul-out or launch day stops the whole patch. Without it the
  // bad day would be left out of the patch and the rest still saved.
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteStorageContract(
        w, h.storage->UpdateContract(ctx, Caller(ctx), marina_id, contract_id, *version, patch),
        200);
  });
}

void StListMovements(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListStorageMovementsParams& params) {
  CtrDates dates;
  storage::MovementFilter f;
  f.date = dates.Parse(params.date.value_or(""), "date");
  f.area_id = params.area_id.value_or("");
  f.status = EnumText(params.status);
  // The filter is filled completely before this check, but it is not used when the date was bad.
  // An empty f.date would otherwise reach the service as if the client had named no day.
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    storage::MovementList list = h.storage->ListMovements(ctx, Caller(ctx), marina_id, f);
    // The date is taken from the service's list and not from the query, which may have named none,
    // so the client can see which day the worklist is for. The warnings go through the same view
    // as the access results of an optimiser run.
    WriteRecord(w, 200,
                api::StorageMovementList{.date = list.date.String(),
                                         .items = view::StMovements(list.items),
                                         .warnings = view::StAccess(list.warnings)});
  });
}

// No body is read: the movement id and the version from If-Match are the whole request. The answer
// carries the version of the movement the service returns, which replaces the one the client sent.
void StCompleteMovement(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view movement_id,
                        const api::CompleteStorageMovementParams& params) {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    storage::MovementView v =
        h.storage->CompleteMovement(ctx, Caller(ctx), marina_id, movement_id, *version);
    WriteVersioned(w, 200, v.movement.version, view::StMovement(v));
  });
}

}  // namespace

void AddStorageOperations(const Handler& handler, OperationTable& ops) {
  // Returns before anything is added, so without a storage service the scenario operations at the
  // end are left out as well. The handlers use h.storage without a null check and rely on this.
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
  ops["createStorageContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    StCreateContract(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getStorageContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    // Reading a contract needs no parsing, so the handler is written in place. It uses
    // WriteStorageContract like create and update, which keeps the record and the version the same
    // across the three.
    Answer(ctx, w, req, [&] {
      WriteStorageContract(
          w, h.storage->GetContract(ctx, Caller(ctx), p.Get("marinaId"), p.Get("contractId")),
          200);
    });
  };
  ops["updateStorageContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StUpdateContract(h, ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
                     api::ParamsOf<api::UpdateStorageContractParams>(a));
  };
  ops["listStorageMovements"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StListMovements(h, ctx, w, req, p.Get("marinaId"),
                    api::ParamsOf<api::ListStorageMovementsParams>(a));
  };
  ops["completeStorageMovement"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    StCompleteMovement(h, ctx, w, req, p.Get("marinaId"), p.Get("movementId"),
                       api::ParamsOf<api::CompleteStorageMovementParams>(a));
  };
  // Adds further operations to the same table. They are assigned after the ones above, so an
  // operation name used in both places would end up with the later handler.
  AddStorageScenarioOperations(handler, ops);
}

}  // namespace vorlo::http::admin
