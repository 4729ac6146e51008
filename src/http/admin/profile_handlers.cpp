// The public profile administration: the draft, its publication and withdrawal, the preview of
// what would be published, and the photos. The profile service validates and stores; these
// handlers convert between the API records and the service's records.
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/mediatype.h"
#include "domain/profile/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/codec.h"
#include "http/api/records.h"
#include "http/respond/respond.h"

namespace vorlo::http::admin {
namespace {

using OJ = nlohmann::ordered_json;

// 8 MiB, that is 8 × 1024 × 1024 bytes. A body of exactly this size is accepted;
// UploadProfilePhoto reads one byte more to notice a longer one.
constexpr int64_t kPhotoBodyLimit = 8388608;

// A language that was not sent gets no entry in the map, while one sent as an empty string gets an
// empty entry. No text at all gives an empty map.
profile::Text profileTextIn(const std::optional<api::ProfileText>& t) {
  profile::Text out;
  if (!t) return out;
  if (t->it) out["it"] = *t->it;
  if (t->en) out["en"] = *t->en;
  return out;
}

std::vector<profile::Photo> profilePhotosIn(const std::optional<std::vector<api::ProfilePhoto>>& l) {
  std::vector<profile::Photo> out;
  if (!l) return out;
  // The last member is set to 0 for each photo, as no position is taken from the request; the
  // photos keep the order in which they were sent.
  for (const api::ProfilePhoto& p : *l) out.push_back({p.file_id, profileTextIn(p.alt), 0});
  return out;
}

std::vector<profile::Hours> profileHoursIn(const std::optional<std::vector<api::ProfileHours>>& l) {
  std::vector<profile::Hours> out;
  // A missing list and an empty one give the same result, so the service cannot tell them apart.
  if (!l) return out;
  for (const api::ProfileHours& h : *l) out.push_back({h.weekday, h.from, h.to});
  return out;
}

// The save body as the service's input: every absent member the empty value. nullopt when the
// services record does not convert.
std::optional<profile::Input> profileInput(const api::MarinaProfileInput& b) {
  profile::Input in;
  in.locales = b.locales.value_or(std::vector<std::string>{});
  // Optional numbers are copied as they are, not replaced by 0. Zero is a real coordinate, so "not
  // given" has to stay distinct from it; the overrides and depths further down follow the same
  // rule.
  in.entrance_lat_e7 = b.entrance_lat_e7;
  in.entrance_lon_e7 = b.entrance_lon_e7;
  // Without an address the service's record keeps its default. With one, each part that is missing
  // becomes an empty string.
  if (b.address) {
    in.address.street = b.address->street.value_or("");
    in.address.postal_code = b.address->postal_code.value_or("");
    in.address.city = b.address->city.value_or("");
    in.address.province = b.address->province.value_or("");
    in.address.country = b.address->country.value_or("");
  }
  in.phone = b.phone.value_or("");
  in.email = b.email.value_or("");
  in.website = b.website.value_or("");
  in.map_id = b.map_id.value_or("");
  in.seabed = b.seabed.value_or("");
  in.vhf_channels = b.vhf_channels.value_or(std::vector<int64_t>{});
  in.shelter = b.shelter.value_or(std::vector<std::string>{});
  in.occupancy_categories = b.occupancy_categories.value_or(std::vector<std::string>{});
  in.office_hours = profileHoursIn(b.office_hours);
  in.dock_hours = profileHoursIn(b.dock_hours);
  in.hours_note = profileTextIn(b.hours_note);
  in.access_notes = profileTextIn(b.access_notes);
  in.lights = profileTextIn(b.lights);
  in.description = profileTextIn(b.description);
  in.berths_total_override = b.berths_total_override;
  in.transit_berths_override = b.transit_berths_override;
  in.max_loa_cm = b.max_loa_cm;
  in.depth_entrance_cm = b.depth_entrance_cm;
  in.depth_quay_cm = b.depth_quay_cm;
  in.depth_min_cm = b.depth_min_cm;
  in.depth_max_cm = b.depth_max_cm;
  in.access_images = profilePhotosIn(b.access_images);
  in.photos = profilePhotosIn(b.photos);
  if (b.services) {
    try {
      // The record is written out as JSON and read back by the profile domain's own reader, so one
      // reader decides what a services record may hold. Its Error becomes nullopt, which
      // PutMarinaProfile answers as malformed JSON.
      in.services = profile::servicesFrom(json::Parse(api::EncodeRecord(*b.services)));
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  // A switch that is left out counts as off, so a client that wants to keep one on must send it
  // with every save.
  in.show_map = b.show_map.value_or(false);
  in.show_prices = b.show_prices.value_or(false);
  in.show_occupancy = b.show_occupancy.value_or(false);
  // value_or returns a copy, and the range-for keeps that temporary alive for the whole loop.
  for (const api::ProfilePoi& p : b.poi.value_or(std::vector<api::ProfilePoi>{})) {
    in.poi.push_back({p.kind, p.x_cm, p.y_cm});
  }
  return in;
}

// A stored text map as the API writes it: absent when empty.
std::optional<OJ> textOfView(const profile::Text& t) {
  if (t.empty()) return std::nullopt;
  OJ o = OJ::object();
  // Only these two languages are written, English first to keep the keys in alphabetical order. A
  // map holding nothing but other languages ends as an empty object, and the check below then
  // treats it as absent.
  if (auto it = t.find("en"); it != t.end()) o["en"] = it->second;
  if (auto it = t.find("it"); it != t.end()) o["it"] = it->second;
  if (o.empty()) return std::nullopt;
  return o;
}

OJ photosOfView(const store::JSON& col) {
  OJ out = OJ::array();
  for (const profile::Photo& p : profile::photosOf(col)) {
    OJ o = OJ::object();
    // A photo without alternative text has no alt member at all, where a null or an empty object
    // would be a different answer for clients.
    if (auto alt = textOfView(p.alt)) o["alt"] = *alt;
    o["file_id"] = p.file_id;
    o["sort"] = p.sort;
    out.push_back(o);
  }
  return out;
}

// The stored column parsed, or nothing when empty or unreadable.
std::optional<OJ> jsonInto(const store::JSON& col) {
  // Callers get one signal for both an empty column and one that does not parse, so a damaged
  // column cannot fail the whole profile answer. Each caller picks its own substitute: a member
  // left out, [] or {}.
  if (col.empty()) return std::nullopt;
  try {
    return json::Parse(col.bytes());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A stored list unchanged; [] when missing, unreadable or not a list.
OJ listOfView(const store::JSON& col) {
  std::optional<OJ> o = jsonInto(col);
  // Valid JSON of another kind, an object for example, is also replaced by [], so clients can
  // iterate over the member without checking it.
  if (!o || !o->is_array()) return OJ::array();
  return *o;
}

// Builds the answer member by member. ordered_json keeps the order of insertion and the keys are
// inserted alphabetically, so a new member belongs at its alphabetical place. Optional values are
// left out when unset instead of being written as null; lists are written even when empty.
std::string profileView(const profile::View& v) {
  const store::MarinaProfile& p = v.profile;
  OJ o = OJ::object();
  o["access_images"] = photosOfView(p.access_images);
  if (auto t = textOfView(profile::textOf(p.access_notes))) o["access_notes"] = *t;
  // The column is parsed first just to learn whether it holds an object; the address itself then
  // comes from addressOf. With anything else the member is left out.
  if (std::optional<OJ> a = jsonInto(p.address); a && a->is_object()) {
    o["address"] = profile::addressJSON(profile::addressOf(p.address));
  }
  // The total comes from the service's view and the override from the stored profile. Both are
  // written, so a client can show the figure and still edit the override.
  o["berths_total"] = v.berths_total;
  if (p.berths_total_override) o["berths_total_override"] = *p.berths_total_override;
  if (p.depth_entrance_cm) o["depth_entrance_cm"] = *p.depth_entrance_cm;
  if (p.depth_max_cm) o["depth_max_cm"] = *p.depth_max_cm;
  if (p.depth_min_cm) o["depth_min_cm"] = *p.depth_min_cm;
  if (p.depth_quay_cm) o["depth_quay_cm"] = *p.depth_quay_cm;
  if (auto t = textOfView(profile::textOf(p.description))) o["description"] = *t;
  OJ dock = OJ::array();
  for (const profile::Hours& h : profile::hoursOf(p.dock_hours)) dock.push_back(profile::hoursJSON(h));
  o["dock_hours"] = dock;
  o["email"] = p.email;
  if (p.entrance_lat_e7) o["entrance_lat_e7"] = *p.entrance_lat_e7;
  if (p.entrance_lon_e7) o["entrance_lon_e7"] = *p.entrance_lon_e7;
  if (auto t = textOfView(profile::textOf(p.hours_note))) o["hours_note"] = *t;
  if (auto t = textOfView(profile::textOf(p.lights))) o["lights"] = *t;
  o["locales"] = profile::stringsOf(p.locales);
  if (!p.map_id.empty()) o["map_id"] = p.map_id;
  if (p.max_loa_cm) o["max_loa_cm"] = *p.max_loa_cm;
  o["missing"] = v.missing;
  o["occupancy_categories"] = listOfView(p.occupancy_categories);
  OJ office = OJ::array();
  for (const profile::Hours& h : profile::hoursOf(p.office_hours)) {
    office.push_back(profile::hoursJSON(h));
  }
  o["office_hours"] = office;
  o["phone"] = p.phone;
  o["photos"] = photosOfView(p.photos);
  OJ poi = OJ::array();
  for (const profile::POI& x : profile::poisOf(p.poi)) poi.push_back(profile::poiJSON(x));
  o["poi"] = poi;
  o["prices_available"] = v.prices_available;
  o["public_url"] = v.public_url;
  o["published"] = p.published;
  if (p.published_at) o["published_at"] = api::FormatInstant(*p.published_at);
  if (!p.seabed.empty()) o["seabed"] = p.seabed;
  std::optional<OJ> services = jsonInto(p.services);
  // Unlike the address, services is present in each answer and falls back to {} when the column
  // holds no object.
  o["services"] = services && services->is_object()
                      ? profile::servicesJSON(profile::servicesOf(p.services))
                      : OJ::object();
  o["shelter"] = profile::stringsOf(p.shelter);
  o["show_map"] = p.show_map;
  o["show_occupancy"] = p.show_occupancy;
  o["show_prices"] = p.show_prices;
  o["transit_berths"] = v.transit_berths;
  if (p.transit_berths_override) o["transit_berths_override"] = *p.transit_berths_override;
  // A default Time means that no moment was stored, and formatting it would show a date that never
  // applied.
  if (p.updated_at != Time{}) o["updated_at"] = api::FormatInstant(p.updated_at);
  o["version"] = p.version;
  // The stored list goes out unchanged apart from the fallback to [], whereas locales and shelter
  // above pass through the domain's stringsOf.
  o["vhf_channels"] = listOfView(p.vhf_channels);
  o["website"] = p.website;
  return json::Encode(o);
}

void writeProfile(ResponseWriter& w, const profile::View& v) {
  // The ETag is a header and has to be set before the body is written. It carries the same number
  // as the version member, and clients send it back as If-Match.
  respond::SetETag(w, v.profile.version);
  respond::JSONText(w, 200, profileView(v));
}

}  // namespace

void Handler::GetMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id) const {
  // The service call is evaluated first, so an error in it reaches Answer before any part of the
  // response is written.
  Answer(ctx, w, req, [&] { writeProfile(w, profiles->Get(ctx, Caller(ctx), marina_id)); });
}

void Handler::PutMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id,
                               const api::PutMarinaProfileParams& params) const {
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  // This tests the optional, not the number: a version of 0 is a value and goes on to the service.
  // An empty optional means that the answer is written.
  if (!version) return;
  api::MarinaProfileInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  std::optional<profile::Input> in = profileInput(body);
  // Conversion runs outside Answer, so its failure is answered here and Put is not called.
  if (!in) {
    respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
    return;
  }
  Answer(ctx, w, req, [&] {
    writeProfile(w, profiles->Put(ctx, Caller(ctx), marina_id, *version, *in));
  });
}

void Handler::PublishMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id,
                                   const api::PublishMarinaProfileParams& params) const {
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The full profile is returned, so the client has the new version for its next change without
    // another read. Withdrawal and photo deletion answer the same way.
    writeProfile(w, profiles->Publish(ctx, Caller(ctx), marina_id, *version));
  });
}

void Handler::UnpublishMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id,
                                     const api::UnpublishMarinaProfileParams& params) const {
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  // As for publication, the version from If-Match is settled before the service is asked to change
  // anything.
  if (!version) return;
  Answer(ctx, w, req, [&] {
    writeProfile(w, profiles->Unpublish(ctx, Caller(ctx), marina_id, *version));
  });
}

void Handler::PreviewMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id,
                                   const api::PreviewMarinaProfileParams& params) const {
  // Italian is used when no language is asked for.
  std::string lang = params.lang ? std::string(params.lang->value()) : "it";
  Answer(ctx, w, req, [&] {
    auto [pub, ld] = profiles->Preview(ctx, Caller(ctx), marina_id, lang);
    // The preview shows what has not necessarily been published, so it is kept out of caches and
    // search indexes.
    w.headers().Set("Cache-Control", "no-store");
    w.headers().Set("X-Robots-Tag", "noindex");
    // The object is joined from two texts that are already encoded. Each must be a complete JSON
    // value, as nothing checks or escapes the result afterwards.
    respond::JSONText(w, 200,
                      "{\"json_ld\":" + json::Encode(ld, true) +
                          ",\"profile\":" + json::Encode(pub.data) + "}");
  });
}

void Handler::UploadProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id) const {
  // The profile is read for its errors alone and the result is dropped: a caller without access,
  // or an unknown marina, is answered before the media type or the body is looked at. The call
  // stands outside Answer and so needs its own catch.
  try {
    profiles->Get(ctx, Caller(ctx), marina_id);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  // Checked before the body is read, so an unsupported type costs no transfer into memory. A
  // missing or unreadable header is refused in the same way.
  std::optional<std::string> media = ParseMediaType(req.headers().Get("Content-Type"));
  if (!media || (*media != "image/jpeg" && *media != "image/png")) {
    respond::Error(w, ctx, req, Error(profile::kErrUnsupportedMediaType));
    return;
  }
  std::string data;
  try {
    BodyStreamBuf buf(req.body());
    std::istream in(&buf);
    // One byte beyond the limit is enough to tell the cases apart: a body of 8388608 bytes yields
    // that count and passes, while any longer one yields 8388609 and is refused below. The rest of
    // a longer body is not read, and the buffer has this full size from the start.
    data.resize(kPhotoBodyLimit + 1);
    in.read(data.data(), kPhotoBodyLimit + 1);
    // A body shorter than the buffer sets the end and fail bits, which is the normal case here, so
    // only bad() counts as a failure. An exception thrown by the stream buffer also shows up as
    // bad(), because istream::read catches it.
    if (in.bad()) throw Error(respond::kErrMalformedJSON);
    // Cuts the buffer down to the bytes that arrived; without this the photo would be padded with
    // zeros and every upload would look too large.
    data.resize(static_cast<size_t>(in.gcount()));
  } catch (const std::exception&) {
    respond::Error(w, ctx, req, Error(respond::kErrMalformedJSON));
    return;
  }
  if (static_cast<int64_t>(data.size()) > kPhotoBodyLimit) {
    respond::Error(w, ctx, req, Error(profile::kErrPhotoTooLarge));
    return;
  }
  Answer(ctx, w, req, [&] {
    // The bytes are moved into the stream that the service reads from, so data must not be used
    // after this line.
    std::istringstream body(std::move(data));
    profile::PhotoFile f = profiles->UploadPhoto(ctx, Caller(ctx), marina_id, *media, body);
    OJ o = {{"content_type", f.content_type},
            {"file_id", f.file_id},
            {"height", f.height},
            {"size_bytes", f.size_bytes},
            {"width", f.width}};
    respond::JSONText(w, 201, json::Encode(o));
  });
}

void Handler::GetProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view file_id) const {
  Answer(ctx, w, req, [&] {
    // The photo is fetched before any header is set, so a failure can still be answered as an
    // ordinary error. Once WriteHeader has run, the status can no longer change.
    profile::Image img = profiles->GetPhoto(ctx, Caller(ctx), marina_id, file_id);
    w.headers().Set("Content-Type", img.content_type);
    w.headers().Set("Cache-Control", "private, no-store");
    // Tells browsers to keep to the declared content type instead of guessing one from the bytes.
    w.headers().Set("X-Content-Type-Options", "nosniff");
    w.headers().Set("X-Robots-Tag", "noindex");
    w.WriteHeader(200);
    (void)w.Write(img.body);  // a client gone away is not reported
  });
}

void Handler::DeleteProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view file_id,
                                 const api::DeleteProfilePhotoParams& params) const {
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Answers with the profile instead of an empty 204, because the deletion affects the profile
    // and the client needs its current version.
    writeProfile(w, profiles->DeletePhoto(ctx, Caller(ctx), marina_id, file_id, *version));
  });
}

// Without a profile service nothing is registered; the handlers dereference profiles unchecked and
// depend on that.
void AddProfileOperations(const Handler& handler, OperationTable& ops) {
  if (handler.profiles == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["getMarinaProfile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetMarinaProfile(ctx, w, req, p.Get("marinaId"));
  };
  // The params type named here must be the one the binding stored for the operation, as std::any
  // hides a mismatch from the compiler. Operations without parameters leave the argument unnamed.
  ops["putMarinaProfile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.PutMarinaProfile(ctx, w, req, p.Get("marinaId"),
                       api::ParamsOf<api::PutMarinaProfileParams>(a));
  };
  ops["publishMarinaProfile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.PublishMarinaProfile(ctx, w, req, p.Get("marinaId"),
                           api::ParamsOf<api::PublishMarinaProfileParams>(a));
  };
  ops["unpublishMarinaProfile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UnpublishMarinaProfile(ctx, w, req, p.Get("marinaId"),
                             api::ParamsOf<api::UnpublishMarinaProfileParams>(a));
  };
  ops["previewMarinaProfile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.PreviewMarinaProfile(ctx, w, req, p.Get("marinaId"),
                           api::ParamsOf<api::PreviewMarinaProfileParams>(a));
  };
  // An upload has no params and so no If-Match: adding a photo file does not need the profile's
  // version, while deleting one does.
  ops["uploadProfilePhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.UploadProfilePhoto(ctx, w, req, p.Get("marinaId"));
  };
  ops["getProfilePhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetProfilePhoto(ctx, w, req, p.Get("marinaId"), p.Get("fileId"));
  };
  ops["deleteProfilePhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.DeleteProfilePhoto(ctx, w, req, p.Get("marinaId"), p.Get("fileId"),
                         api::ParamsOf<api::DeleteProfilePhotoParams>(a));
  };
}

}  // namespace vorlo::http::admin
