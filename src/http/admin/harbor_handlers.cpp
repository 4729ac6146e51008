// The harbour map and harbour settings operations of the admin API.
#include <istream>
#include <streambuf>

#include "domain/harbor/errors.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/stored_file.h"
#include "http/view/harbor.h"

namespace vorlo::http::admin {
namespace {

// Reads a map document body into the harbour's save request; a body that decodes but that the
// harbour cannot read is a malformed body. False: answered.
bool DecodeDocument(ResponseWriter& w, const Context& ctx, Request& req, harbor::SaveRequest& out) {
  // Decoding has two stages: DecodeBody fills the wire record, then view::SaveRequestIn turns that
  // into the domain request. out is assigned only when both succeed, so after a false return it
  // still holds what the caller passed in.
  api::MapSaveRequest body;
  if (!DecodeBody(w, ctx, req, body)) return false;
  try {
    // This runs before the caller enters Answer, so conversion errors are caught here. Only Error
    // is handled; an exception of another type goes on up to the caller.
    out = view::SaveRequestIn(body);
  } catch (const Error&) {
    respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
    // The error response has been written by now, so the caller must return at once and write
    // nothing more.
    return false;
  }
  return true;
}

}  // namespace

void Handler::ListMaps(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const {
  // The write comes after the service call inside the lambda, so if ListMaps throws, no 200 has
  // been started.
  Answer(ctx, w, req, [&] {
    auto list = maps->ListMaps(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::MapSummaryList{.items = view::MapSummaries(list)});
  });
}

void Handler::CreateMap(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const {
  api::MapCreate body;
  // The body is decoded before Answer, so a body that DecodeBody refuses never reaches maps.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    harbor::MapCreate in;
    in.kind = std::string(body.kind.value());
    in.name.it = body.name.it;
    in.name.en = body.name.en;
    // An absent icon becomes "" and, below, an absent grid_cm becomes 0. The domain therefore
    // cannot tell an omitted value from one sent as "" or 0.
    in.icon = body.icon.value_or("");
    in.width_cm = body.width_cm;
    in.height_cm = body.height_cm;
    in.grid_cm = body.grid_cm.value_or(0);
    harbor::Document doc = maps->CreateMap(ctx, Caller(ctx), marina_id, in);
    // The version goes out beside the body because SaveMap and DeleteMap ask for one back through
    // params.if_match.
    WriteVersioned(w, 201, doc.version, view::MapDocument(doc));
  });
}

void Handler::ReorderMaps(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const {
  api::MapReorder body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The ids are handed over in the order the client sent them; that order is the whole content
    // of the request. This handler does not look for duplicates or left-out maps itself.
    maps->ReorderMaps(ctx, Caller(ctx), marina_id, body.map_ids);
    WriteEmpty(w, 204);
  });
}

void Handler::GetMap(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view map_id) const {
  Answer(ctx, w, req, [&] {
    harbor::Document doc = maps->GetMap(ctx, Caller(ctx), marina_id, map_id);
    WriteVersioned(w, 200, doc.version, view::MapDocument(doc));
  });
}

void Handler::SaveMap(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view map_id,
                      const api::SaveMapParams& params) const {
  // The version is settled before the body is read, so a request without a usable one stops here
  // and its document is never decoded. IfMatch is given w, and the handler writes nothing itself
  // on this path.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  harbor::SaveRequest doc;
  if (!DecodeDocument(w, ctx, req, doc)) return;
  Answer(ctx, w, req, [&] {
    // *version is the one the client named, while the reply carries r.document.version from the
    // save result. A client that goes on editing has to take the new number from the reply for its
    // next save.
    harbor::SaveResult r = maps->SaveMap(ctx, Caller(ctx), marina_id, map_id, *version, doc);
    WriteVersioned(w, 200, r.document.version, view::MapSaveResult(r));
  });
}

void Handler::DeleteMap(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view map_id,
                        const api::DeleteMapParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The version goes along with the ids, so the delete is tied to the state the client named and
    // not just to the map id.
    maps->DeleteMap(ctx, Caller(ctx), marina_id, map_id, *version);
    WriteEmpty(w, 204);
  });
}

void Handler::ValidateMap(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view map_id) const {
  harbor::SaveRequest doc;
  // The body goes through the same DecodeDocument as in SaveMap, so a document that can be decoded
  // for one can be decoded for the other. No version is asked for here.
  if (!DecodeDocument(w, ctx, req, doc)) return;
  Answer(ctx, w, req, [&] {
    geo::Report r = maps->ValidateMap(ctx, Caller(ctx), marina_id, map_id, doc);
    // Errors found in the map are the result of the call and not a failure of it: a document with
    // errors still gets a 200, with errors and warnings listed side by side.
    WriteRecord(w, 200, view::MapValidationReport(r.errors, r.warnings));
  });
}

void Handler::GetHarborSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    harbor::Settings s = harbor_settings->GetSettings(ctx, Caller(ctx), marina_id);
    // UpdateHarborSettings needs a version through params.if_match, and this reply is where a
    // client can get it before its first change.
    WriteVersioned(w, 200, s.version, view::HarborSettings(s));
  });
}

void Handler::UpdateHarborSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id,
                                   const api::UpdateHarborSettingsParams& params) const {
  // As in SaveMap, the version check comes first and the body is decoded only once there is a
  // version.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::HarborSettingsPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    harbor::SettingsPatch patch;
    // Without a rule in the body, patch.price_class_rule is not touched. With one, the rule is
    // built whole from what was sent, so a single band cannot be patched: bands the client leaves
    // out are not in the patch.
    if (body.price_class_rule) {
      geo::PriceClassRule rule;
      rule.basis = std::string(body.price_class_rule->basis.value());
      rule.fallback = body.price_class_rule->fallback;
      // Bands keep the order of the body; nothing is sorted or merged here. The word class is
      // reserved in C++, hence class_ on the record and klass in the domain.
      for (const api::PriceBand& b : body.price_class_rule->bands) {
        rule.bands.push_back(geo::PriceBand{.max_cm = b.max_cm, .klass = b.class_});
      }
      patch.price_class_rule = std::move(rule);
    }
    // These two are copied as they stand, without a value_or default like the one CreateMap uses
    // for grid_cm. A default here would turn an omitted setting into a change.
    patch.loa_tolerance_cm = body.loa_tolerance_cm;
    patch.default_grid_cm = body.default_grid_cm;
    harbor::Settings s =
        harbor_settings->UpdateSettings(ctx, Caller(ctx), marina_id, *version, patch);
    WriteVersioned(w, 200, s.version, view::HarborSettings(s));
  });
}

void Handler::ImportMap(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const {
  api::MapExport body;
  if (!DecodeBody(w, ctx, req, body)) return;
  harbor::Export in;
  // The conversion stands outside Answer with its own catch, so an Error from it is answered as
  // malformed JSON, just as in DecodeDocument. Errors from maps->ImportMap below are not caught
  // here and keep their own meaning.
  try {
    in = view::ExportIn(body);
  } catch (const Error&) {
    respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
    return;
  }
  Answer(ctx, w, req, [&] {
    harbor::Summary s = maps->ImportMap(ctx, Caller(ctx), marina_id, in);
    // The reply is the summary of the new map, not its document, so it is written with WriteRecord
    // where CreateMap uses WriteVersioned.
    WriteRecord(w, 201, view::MapSummary(s));
  });
}

void Handler::ExportMap(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view map_id,
                        const api::ExportMapParams& params) const {
  Answer(ctx, w, req, [&] {
    // The map id names the download: id "42" gives map-42.geojson or map-42.json, depending on the
    // branch taken below.
    std::string base = "map-" + std::string(map_id);
    // Only the exact value "geojson" picks this branch. An absent format, or any other value,
    // falls through to the JSON export.
    if (params.format && params.format->value() == "geojson") {
      std::string text = maps->ExportGeoJSON(ctx, Caller(ctx), marina_id, map_id);
      WriteAttachment(w, "application/geo+json", base + ".geojson", text);
      // This leaves only the lambda, but it is needed: without it the JSON export would be written
      // on top of the attachment.
      return;
    }
    harbor::Export e = maps->ExportMap(ctx, Caller(ctx), marina_id, map_id);
    // The record is built before the header is set, so if ExportMap or the conversion throws, the
    // error response does not carry a Content-Disposition that would make it a download.
    api::MapExport record = view::MapExport(e);
    // The header has to be in place before WriteRecord writes the response. The GeoJSON branch
    // needs no such line, since WriteAttachment is given the file name.
    w.headers().Set("Content-Disposition", "attachment; filename=\"" + base + ".json\"");
    WriteRecord(w, 200, record);
  });
}

void Handler::GenerateMapElements(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view map_id) const {
  api::GenerateRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  harbor::GenerateInput in;
  try {
    // Both conversions share one try, so a bad generator and a bad embedded document get the same
    // malformed JSON answer.
    in.generator = view::GeneratorSpecIn(body.generator);
    // The document is optional. When the client sends one, it is converted as in DecodeDocument;
    // when not, in.document is left as it was constructed.
    if (body.document) in.document = view::SaveRequestIn(*body.document);
  } catch (const Error&) {
    respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
    return;
  }
  Answer(ctx, w, req, [&] {
    // No version is passed, unlike in SaveMap, and the reply carries none: the client receives the
    // generated result as a plain record.
    harbor::GenerateResult r = maps->Generate(ctx, Caller(ctx), marina_id, map_id, in);
    WriteRecord(w, 200, view::GenerateResult(r));
  });
}

void Handler::UploadMapBackground(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view map_id) const {
  Answer(ctx, w, req, [&] {
    // The upload is read as a stream and not through DecodeBody. content keeps a bare pointer to
    // buf, so buf must be declared first; locals are destroyed in reverse order, which keeps it
    // alive for as long as the stream.
    BodyStreamBuf buf(req.body());
    std::istream content(&buf);
    // By default an istream swallows an exception thrown by its buffer and only sets badbit, so a
    // body over the limit would look like a file that ended early. With badbit in the mask the
    // original exception is rethrown and can reach the catch below.
    content.exceptions(std::ios::badbit);
    // This is only what the client claims the file to be. The reply uses f.content_type, which
    // comes back from UploadBackground.
    std::string declared(req.headers().Get("Content-Type"));
    harbor::UploadedBackground f;
    try {
      f = maps->UploadBackground(ctx, Caller(ctx), marina_id, map_id, declared, &content);
    } catch (const Error& e) {
      // The body limit of the route: the upload is too large, whatever the read said.
      if (errors::Is(e, server::kErrBodyTooLarge)) throw Error(harbor::kErrFileTooLarge);
      // A bare throw passes on the same exception object. Writing throw e would copy it as Error
      // and lose any derived type.
      throw;
    }
    // Designated initialisers must follow the declaration order of the record's members, so a new
    // field has to be inserted at its place in that order.
    WriteRecord(w, 201,
                api::MapBackgroundFile{.content_type = api::MapBackgroundFileContentType(f.content_type),
                                       .file_id = f.file_id,
                                       .height_px = f.height_px,
                                       .size_bytes = f.size_bytes,
                                       .width_px = f.width_px});
  });
}

void Handler::GetMapBackground(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view map_id,
                               std::string_view file_id) const {
  Answer(ctx, w, req, [&] {
    // The image is fetched before any header is set, so a failed lookup does not go out with the
    // long cache lifetime below.
    harbor::BackgroundImage img = maps->Background(ctx, Caller(ctx), marina_id, map_id, file_id);
    // 31536000 seconds is 365 days of 86400 seconds, and immutable tells the browser not to ask
    // again in that time. This holds only as long as a file id keeps standing for the same bytes;
    // a changed image needs a new id. private keeps the image out of shared caches.
    w.headers().Set("Cache-Control", "private, max-age=31536000, immutable");
    // This matters when the file is opened as a page of its own, as an SVG can be: scripts do not
    // run and nothing is loaded from elsewhere, while inline styles still work so that drawings
    // keep their look.
    w.headers().Set("Content-Security-Policy",
                   "sandbox; default-src 'none'; style-src 'unsafe-inline'");
    // The browser must take the content type sent with the image and not guess another from the
    // bytes.
    w.headers().Set("X-Content-Type-Options", "nosniff");
    respond::StoredFile(ctx, req, w, img.content_type, img.bytes);
  });
}

void Handler::ConvertConcessionGeojson(const Context& ctx, ResponseWriter& w, Request& req,
                                       std::string_view marina_id,
                                       std::string_view map_id) const {
  api::ConcessionGeojsonRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // This stays empty when the body has no georef, so ConvertConcession can tell that case from a
    // georef with an empty list of points.
    std::optional<harbor::Georef> georef;
    if (body.georef) {
      harbor::Georef g;
      for (const api::ControlPoint& c : body.georef->points) {
        // The braces fill harbor::ControlPoint by position, so x, y, latitude, longitude must
        // match the order of its fields. A mix-up here may well compile.
        g.points.push_back(harbor::ControlPoint{c.x, c.y, c.lat_e7, c.lon_e7});
      }
      georef = std::move(g);
    }
    // The GeoJSON is passed on as raw text. DecodeBody has only dealt with the JSON around it;
    // reading the text itself is left to ConvertConcession.
    std::vector<harbor::Point> outline =
        maps->ConvertConcession(ctx, Caller(ctx), marina_id, map_id, georef, body.geojson.text);
    api::ConcessionGeojsonResult out;
    // The points are copied one by one in the order returned, since the order is what makes them
    // an outline. An empty outline gives an empty list with a 200.
    for (harbor::Point p : outline) out.outline.push_back(api::Point{.x = p.x, .y = p.y});
    WriteRecord(w, 200, out);
  });
}

void Handler::ImportBerthsCsv(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view map_id,
                              const api::ImportBerthsCsvParams& params) const {
  api::BerthImportRequest body;
  // The body comes before the version here, the reverse of SaveMap, because dry_run inside it
  // decides whether a version is needed at all.
  if (!DecodeBody(w, ctx, req, body)) return;
  // An absent flag means a real import. A client that wants a trial run has to say so, and one
  // that forgets the flag is still stopped below if it has no usable version.
  bool dry_run = body.dry_run.value_or(false);
  // A dry run passes this 0 on to ImportBerths without looking at params.if_match; in.dry_run, set
  // below, tells the service which kind of call it is.
  int64_t version = 0;
  if (!dry_run) {
    std::optional<int64_t> v = respond::IfMatch(w, ctx, req, params.if_match);
    if (!v) return;
    version = *v;
  }
  Answer(ctx, w, req, [&] {
    harbor::BerthImport in;
    in.csv = body.csv;
    // An absent delimiter is passed on as "", so the domain sees an empty string and not a default
    // chosen here.
    in.delimiter = body.delimiter ? std::string(body.delimiter->value()) : "";
    in.has_header = body.has_header.value_or(false);
    in.mapping.code = body.mapping.code;
    in.mapping.pier = body.mapping.pier;
    in.mapping.length = body.mapping.length;
    in.mapping.width = body.mapping.width;
    in.mapping.depth = body.mapping.depth;
    in.mapping.price_class = body.mapping.price_class;
    in.mapping.side = body.mapping.side;
    in.mapping.mooring_type = body.mapping.mooring_type;
    in.units = std::string(body.units.value());
    in.start = std::string(body.placement.start.value());
    in.side_policy = std::string(body.placement.side_policy.value());
    in.dry_run = dry_run;
    // in holds the whole CSV text, so it is moved and not copied. It must not be read after this
    // call.
    harbor::ImportReport r =
        maps->ImportBerths(ctx, Caller(ctx), marina_id, map_id, version, std::move(in));
    // The report has a document only in some cases, and only then is there a version to announce.
    // The ETag must be set before WriteRecord writes the response.
    if (r.document) respond::SetETag(w, r.document->document.version);
    WriteRecord(w, 200, view::BerthImportReport(r));
  });
}

void Handler::ListBerths(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, const api::ListBerthsParams& params) const {
  Answer(ctx, w, req, [&] {
    // The filter is filled by position: map, group, search text. An omitted parameter becomes "",
    // so the domain cannot tell it from one sent empty.
    harbor::BerthFilter filter{params.map_id.value_or(""), params.group_id.value_or(""),
                               params.q.value_or("")};
    // A first request has no cursor and passes "". An omitted limit arrives as 0, so no page size
    // is chosen in this layer.
    harbor::BerthPage page = maps->ListBerths(ctx, Caller(ctx), marina_id,
                                              params.cursor.value_or(""),
                                              params.limit.value_or(0), filter);
    api::BerthPage out;
    for (const harbor::BerthSummary& b : page.items) out.items.push_back(view::BerthSummary(b));
    // An empty cursor from the domain is left out of the reply instead of being sent as "". A
    // client can page on while next_cursor is present and stop when it is missing.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

void Handler::ListBerthGroups(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    api::BerthGroupList out;
    // Groups go out in one reply in the order ListGroups gives them; there is no cursor or limit
    // as in ListBerths.
    for (const harbor::Group& g : maps->ListGroups(ctx, Caller(ctx), marina_id)) {
      out.items.push_back(view::BerthGroup(g));
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateBerthGroup(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id) const {
  api::BerthGroupCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    harbor::GroupInput in;
    in.code = body.code;
    in.name.it = body.name.it;
    in.name.en = body.name.en;
    // On creation an absent kind becomes "". UpdateBerthGroup treats the same absence differently
    // and leaves patch.kind unset.
    in.kind = body.kind ? std::string(body.kind->value()) : "";
    harbor::Group g = maps->CreateGroup(ctx, Caller(ctx), marina_id, std::move(in));
    WriteVersioned(w, 201, g.version, view::BerthGroup(g));
  });
}

void Handler::UpdateBerthGroup(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view group_id,
                               const api::UpdateBerthGroupParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::BerthGroupPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    harbor::GroupPatch patch;
    patch.code = body.code;
    // The two languages travel together: when name is present, the patch takes both it and en from
    // the body, so neither can be patched on its own.
    if (body.name) patch.name = harbor::I18nText{body.name->it, body.name->en};
    // Kind is set only when sent. An "" here, as in CreateBerthGroup, would be a value to store
    // and not a sign to leave the kind alone.
    if (body.kind) patch.kind = std::string(body.kind->value());
    patch.sort_order = body.sort_order;
    harbor::Group g =
        maps->UpdateGroup(ctx, Caller(ctx), marina_id, group_id, *version, std::move(patch));
    WriteVersioned(w, 200, g.version, view::BerthGroup(g));
  });
}

void Handler::DeleteBerthGroup(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view group_id,
                               const api::DeleteBerthGroupParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    maps->DeleteGroup(ctx, Caller(ctx), marina_id, group_id, *version);
    WriteEmpty(w, 204);
  });
}

// Fills the table with one entry per operation, keyed by operation name. The lambdas capture
// nothing and get their Handler at call time, so handler is used here only for its null checks and
// need not outlive the table on their account.
void AddHarborOperations(const Handler& handler, OperationTable& ops) {
  using api::PathValues;
  // Without a map service none of these operations is registered. The lambdas do not check again,
  // so the Handler they are later called with must have maps set as well.
  if (handler.maps != nullptr) {
    ops["listMaps"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         const PathValues& p, const std::any&) {
      // Path values are looked up by plain strings. A name that differs from the route's, even in
      // case, still compiles and shows up only at run time.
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
      // The query and header parameters arrive in a std::any, so the compiler cannot check the
      // type named here. It has to be the one stored for this same operation; operations without
      // parameters leave the argument unnamed.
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
    ops["importMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any&) {
      h.ImportMap(ctx, w, req, p.Get("marinaId"));
    };
    ops["exportMap"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
      h.ExportMap(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                  api::ParamsOf<api::ExportMapParams>(a));
    };
    ops["generateMapElements"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any&) {
      h.GenerateMapElements(ctx, w, req, p.Get("marinaId"), p.Get("mapId"));
    };
    ops["uploadMapBackground"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                    Request& req, const PathValues& p, const std::any&) {
      h.UploadMapBackground(ctx, w, req, p.Get("marinaId"), p.Get("mapId"));
    };
    ops["getMapBackground"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any&) {
      h.GetMapBackground(ctx, w, req, p.Get("marinaId"), p.Get("mapId"), p.Get("fileId"));
    };
    ops["convertConcessionGeojson"] = [](const Handler& h, const Context& ctx,
                                         ResponseWriter& w, Request& req, const PathValues& p,
                                         const std::any&) {
      h.ConvertConcessionGeojson(ctx, w, req, p.Get("marinaId"), p.Get("mapId"));
    };
    ops["importBerthsCsv"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any& a) {
      h.ImportBerthsCsv(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
                        api::ParamsOf<api::ImportBerthsCsvParams>(a));
    };
    ops["listBerths"] = [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                           const PathValues& p, const std::any& a) {
      h.ListBerths(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListBerthsParams>(a));
    };
    ops["listBerthGroups"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
      h.ListBerthGroups(ctx, w, req, p.Get("marinaId"));
    };
    ops["createBerthGroup"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any&) {
      h.CreateBerthGroup(ctx, w, req, p.Get("marinaId"));
    };
    ops["updateBerthGroup"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any& a) {
      h.UpdateBerthGroup(ctx, w, req, p.Get("marinaId"), p.Get("groupId"),
                         api::ParamsOf<api::UpdateBerthGroupParams>(a));
    };
    ops["deleteBerthGroup"] = [](const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any& a) {
      h.DeleteBerthGroup(ctx, w, req, p.Get("marinaId"), p.Get("groupId"),
                         api::ParamsOf<api::DeleteBerthGroupParams>(a));
    };
  }
  // Checked apart from maps, so either group of operations can be served without the other.
  if (handler.harbor_settings != nullptr) {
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
