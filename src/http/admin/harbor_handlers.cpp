// The harbour map and harbour settings operations of the admin API.
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/records.h"
#include "http/view/harbor.h"

namespace vorlo::http::admin {
namespace {

// Runs the service step of a handler, answering its error through the error map.
template <class F>
void AnswerHarbor(const Context& ctx, ResponseWriter& w, Request& req, F&& step) {
  try {
    step();
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

// Reads a map document body into the harbour's save request; a body that decodes but that the
// harbour cannot read is a malformed body. False: answered.
bool DecodeDocument(ResponseWriter& w, const Context& ctx, Request& req, harbor::SaveRequest& out) {
  api::MapSaveRequest body;
  if (!DecodeBody(w, ctx, req, body)) return false;
  try {
    out = view::SaveRequestIn(body);
  } catch (const Error&) {
    respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
    return false;
  }
  return true;
}

}  // namespace

void Handler::ListMaps(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const {
  AnswerHarbor(ctx, w, req, [&] {
    auto list = maps->ListMaps(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::MapSummaryList{.items = view::MapSummaries(list)});
  });
}

void Handler::CreateMap(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const {
  api::MapCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AnswerHarbor(ctx, w, req, [&] {
    harbor::MapCreate in;
    in.kind = std::string(body.kind.value());
    in.name.it = body.name.it;
    in.name.en = body.name.en;
    in.icon = body.icon.value_or("");
    in.width_cm = body.width_cm;
    in.height_cm = body.height_cm;
    in.grid_cm = body.grid_cm.value_or(0);
    harbor::Document doc = maps->CreateMap(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, doc.version, view::MapDocument(doc));
  });
}

void Handler::ReorderMaps(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const {
  api::MapReorder body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AnswerHarbor(ctx, w, req, [&] {
    maps->ReorderMaps(ctx, Caller(ctx), marina_id, body.map_ids);
    WriteEmpty(w, 204);
  });
}

void Handler::GetMap(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view map_id) const {
  AnswerHarbor(ctx, w, req, [&] {
    harbor::Document doc = maps->GetMap(ctx, Caller(ctx), marina_id, map_id);
    WriteVersioned(w, 200, doc.version, view::MapDocument(doc));
  });
}

void Handler::SaveMap(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view map_id,
                      const api::SaveMapParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  harbor::SaveRequest doc;
  if (!DecodeDocument(w, ctx, req, doc)) return;
  AnswerHarbor(ctx, w, req, [&] {
    harbor::SaveResult r = maps->SaveMap(ctx, Caller(ctx), marina_id, map_id, *version, doc);
    WriteVersioned(w, 200, r.document.version, view::MapSaveResult(r));
  });
}

void Handler::DeleteMap(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view map_id,
                        const api::DeleteMapParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  AnswerHarbor(ctx, w, req, [&] {
    maps->DeleteMap(ctx, Caller(ctx), marina_id, map_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::ValidateMap(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view map_id) const {
  harbor::SaveRequest doc;
  if (!DecodeDocument(w, ctx, req, doc)) return;
  AnswerHarbor(ctx, w, req, [&] {
    geo::Report r = maps->ValidateMap(ctx, Caller(ctx), marina_id, map_id, doc);
    WriteRecord(w, 200, view::MapValidationReport(r.errors, r.warnings));
  });
}

void Handler::GetHarborSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id) const {
  AnswerHarbor(ctx, w, req, [&] {
    harbor::Settings s = harbor_settings->GetSettings(ctx, Caller(ctx), marina_id);
    WriteVersioned(w, 200, s.version, view::HarborSettings(s));
  });
}

void Handler::UpdateHarborSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id,
                                   const api::UpdateHarborSettingsParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::HarborSettingsPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  AnswerHarbor(ctx, w, req, [&] {
    harbor::SettingsPatch patch;
    if (body.price_class_rule) {
      geo::PriceClassRule rule;
      rule.basis = std::string(body.price_class_rule->basis.value());
      rule.fallback = body.price_class_rule->fallback;
      for (const api::PriceBand& b : body.price_class_rule->bands) {
        rule.bands.push_back(geo::PriceBand{.max_cm = b.max_cm, .klass = b.class_});
      }
      patch.price_class_rule = std::move(rule);
    }
    patch.loa_tolerance_cm = body.loa_tolerance_cm;
    patch.default_grid_cm = body.default_grid_cm;
    harbor::Settings s =
        harbor_settings->UpdateSettings(ctx, Caller(ctx), marina_id, *version, patch);
    WriteVersioned(w, 200, s.version, view::HarborSettings(s));
  });
}

void AddHarborOperations(const Handler& h, OperationTable& ops) {
  using api::PathValues;
  if (h.maps != nullptr) {
    ops["listMaps"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         const PathValues& p, const std::any&) {
      h.ListMaps(ctx, w, req, p.Get("marinaId"));
    };
    ops["createMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any&) {
      h.CreateMap(ctx, w, req, p.Get("marinaId"));
    };
    ops["reorderMaps"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any&) {
      h.ReorderMaps(ctx, w, req, p.Get("marinaId"));
    };
    ops["getMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any&) {
      h.GetMap(ctx, w, req, p.Get("marinaId"), p.Get("mapId"));
    };
    ops["saveMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
      h.SaveMap(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                api::ParamsOf<api::SaveMapParams>(a));
    };
    ops["deleteMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
      h.DeleteMap(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                  api::ParamsOf<api::DeleteMapParams>(a));
    };
    ops["validateMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, const PathValues& p, const std::any&) {
      h.ValidateMap(ctx, w, req, p.Get("marinaId"), p.Get("mapId"));
    };
  }
  if (h.harbor_settings != nullptr) {
    ops["getHarborSettings"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any&) {
      h.GetHarborSettings(ctx, w, req, p.Get("marinaId"));
    };
    ops["updateHarborSettings"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                     Request& req, const PathValues& p, const std::any& a) {
      h.UpdateHarborSettings(ctx, w, req, p.Get("marinaId"),
                             api::ParamsOf<api::UpdateHarborSettingsParams>(a));
    };
  }
}

}  // namespace vorlo::http::admin
