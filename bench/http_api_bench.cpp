// Binding of a list operation with four query parameters (kind, active, cursor, limit), alone
// and together with the route match that precedes it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "http/api/binding.h"
#include "http/api/codec.h"
#include "http/api/instant.h"
#include "http/api/records.h"
#include "http/api/params.h"
#include "http/server/request.h"

namespace {

using namespace vorlo::http;

// The table is a function-local static, built on the first call and then shared, so the references
// that Find hands back stay valid for the whole run. Its handler is empty because the benchmarks
// only match and bind, and never dispatch.
const api::RouteTable& Table() {
  static const api::RouteTable table(
      [](server::ResponseWriter&, server::Request&, const api::PathValues&) {});
  return table;
}

// The path names one marina and the query carries all four parameters, so no binding step is
// skipped for want of input. BM_BindListEquipment checks the limit=50 given here after its loop,
// so the two must change together.
std::unique_ptr<server::Request> ListEquipmentRequest() {
  server::Headers h;
  h.Add("Host", "bench");
  h.Add("Accept", "application/json");
  return server::Request::ForTest(
      "GET",
      "/api/admin/v1/marinas/0190f5c2-7a1b-7c3d-9e4f-5a6b7c8d9e0f/equipment"
      "?kind=crane&active=true&cursor=eyJpZCI6IjAxOTBmNWMyIn0&limit=50",
      std::move(h));
}

// Times the binding alone: the route is matched once before the loop, and each iteration binds the
// same request against that match.
void BM_BindListEquipment(benchmark::State& state) {
  auto req = ListEquipmentRequest();
  api::Match m = Table().Find(*req);
  const api::Operation& op = *m.route->operation;
  std::any params;
  for (auto _ : state) {
    // Bind gets a fresh copy of the path values each time, so nothing it does to them can reach
    // the next iteration. The copy is part of the measured time.
    api::PathValues path = m.values;
    auto err = api::Bind(op, *req, m.escaped, path, params);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(params);
  }
  // Runs outside the timed loop and reads what the last iteration left in params, which is why
  // params is declared before the loop. The presence test comes first because limit may be unset;
  // a binding that produced anything but 50 marks the run as failed instead of reporting a time.
  const auto& p = api::ParamsOf<api::ListEquipmentParams>(params);
  if (!p.limit || *p.limit != 50) state.SkipWithError("limit not bound");
}
BENCHMARK(BM_BindListEquipment);

// Repeats the route match inside the loop, so the gap between this time and that of
// BM_BindListEquipment is roughly the cost of Find. The match is new in each iteration, so its
// values go to Bind directly, without the copy made there.
void BM_FindAndBindListEquipment(benchmark::State& state) {
  auto req = ListEquipmentRequest();
  std::any params;
  for (auto _ : state) {
    api::Match m = Table().Find(*req);
    auto err = api::Bind(*m.route->operation, *req, m.escaped, m.values, params);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(params);
  }
}
BENCHMARK(BM_FindAndBindListEquipment);

}  // namespace

// Record codecs: decoding and encoding Marina and Me through the generated tables, against the
// same work written by hand over nlohmann-json and the project's writer.
namespace {
namespace records {

using vorlo::Time;
using vorlo::http::api::FormatInstant;
namespace rapi = vorlo::http::api;
using J = nlohmann::ordered_json;

// The adjacent raw strings join into one JSON document without whitespace, its keys in
// alphabetical order, the order HandEncodeMarina writes. It covers the special cases too: a null
// archived_at, an empty line2, a fractional second in updated_at, and two nested free-form
// objects, settings and theme.
const char* kMarinaText =
    R"({"address":{"city":"Genova","country":"IT","line1":"Calata Molo Vecchio 1","line2":"",)"
    R"("postal_code":"16128","province":"GE"},"allowed_embed_origins":["https://porto.example"],)"
    R"("archived_at":null,"booking_enabled":true,"concession_expires_on":"2031-12-31",)"
    R"("concession_ref":"CON-2019-44","contacts":{"email":"info@porto.example","phone":"+39 010 000",)"
    R"("vhf_channel":"9","website":"https://porto.example"},"created_at":"2025-01-02T10:00:00Z",)"
    R"("currency":"EUR","default_locale":"it","geo":{"lat_e7":444000000,"lon_e7":89000000},)"
    R"("id":"0190f5c2-7a1b-7c3d-9e4f-5a6b7c8d9e0f","kind":"marina","locales":["it","en"],)"
    R"("name":"Porto Antico","organization_id":"0190f5c2-7a1b-7c3d-9e4f-5a6b7c8d9e00",)"
    R"("settings":{"berth_hold_minutes":30},"slug":"porto-antico","theme":{"primary":"#004080"},)"
    R"("timezone":"Europe/Rome","updated_at":"2025-03-04T11:22:33.5Z","version":7})";

// Two marinas with four permissions and one, and an organization that has its optional role, so
// the nested loops and the role branch of both hand-written functions run.
const char* kMeText =
    R"({"auth_method":"session","marinas":[{"id":"m1","name":"Porto Antico","organization_id":"o1",)"
    R"("permissions":["marina.read","customers.read","customers.write","contracts.read"],)"
    R"("roles":["office"],"slug":"porto-antico"},{"id":"m2","name":"Porto Nuovo",)"
    R"("organization_id":"o1","permissions":["marina.read"],"roles":["viewer"],"slug":"porto-nuovo"}],)"
    R"("organizations":[{"id":"o1","name":"Porti Liguri","role":"owner"}],)"
    R"("totp_enrolment_required":false,"user":{"email":"ada@porto.example","id":"u1",)"
    R"("locale":"it","name":"Ada","totp_enabled":true}})";

// Both steps throw: at() when the key is missing, get() when the value is not a string. The
// hand-written decoders rely on this for their required fields and do no checks of their own.
std::string Text(const J& v, const char* name) { return v.at(name).get<std::string>(); }
// get_ref borrows the string held in the JSON tree instead of copying it, and throws if the value
// is not a string. A null must therefore be screened off by the caller, as is done for
// archived_at.
Time Instant(const J& v) {
  rapi::Instant i;
  std::string reason;
  rapi::ParseRfc3339(v.get_ref<const std::string&>(), &i, &reason);
  return i.ToTime();
}

// Parses the whole text into a tree, then picks each field by name. A missing key throws from
// at(), while a key that is not named here is ignored.
rapi::Marina HandDecodeMarina(std::string_view text) {
  J v = vorlo::json::Parse(text);
  rapi::Marina m;
  const J& a = v.at("address");
  // The values are matched to members by position, so their order must follow the declaration of
  // the address record. All six are strings, and a swapped pair would still compile. The contacts
  // below work the same way.
  m.address = {Text(a, "city"), Text(a, "country"), Text(a, "line1"), Text(a, "line2"),
               Text(a, "postal_code"), Text(a, "province")};
  for (const J& o : v.at("allowed_embed_origins")) m.allowed_embed_origins.push_back(o.get<std::string>());
  // A null leaves the field unset, which is the way the sample goes. Without the test, Instant
  // would throw on the null.
  if (!v.at("archived_at").is_null()) m.archived_at = Instant(v.at("archived_at"));
  m.booking_enabled = v.at("booking_enabled").get<bool>();
  if (!v.at("concession_expires_on").is_null()) m.concession_expires_on = Text(v, "concession_expires_on");
  m.concession_ref = Text(v, "concession_ref");
  const J& c = v.at("contacts");
  m.contacts = {Text(c, "email"), Text(c, "phone"), Text(c, "vhf_channel"), Text(c, "website")};
  m.created_at = Instant(v.at("created_at"));
  m.currency = Text(v, "currency");
  m.default_locale = rapi::Locale(Text(v, "default_locale"));
  // The position is there as a whole or not at all: null leaves geo unset, while an object must
  // hold both numbers or at() throws.
  if (!v.at("geo").is_null()) {
    m.geo = rapi::GeoPoint{v.at("geo").at("lat_e7").get<int64_t>(), v.at("geo").at("lon_e7").get<int64_t>()};
  }
  m.id = Text(v, "id");
  m.kind = rapi::MarinaKind(Text(v, "kind"));
  for (const J& l : v.at("locales")) m.locales.emplace_back(l.get<std::string>());
  m.name = Text(v, "name");
  m.organization_id = Text(v, "organization_id");
  // The record keeps settings and theme as JSON text, not as a tree, so the parsed subtree is
  // encoded again here. HandEncodeMarina later puts that text back unchanged.
  m.settings.text = vorlo::json::Encode(v.at("settings"), true);
  m.slug = Text(v, "slug");
  m.theme.text = vorlo::json::Encode(v.at("theme"), true);
  m.timezone = Text(v, "timezone");
  m.updated_at = Instant(v.at("updated_at"));
  m.version = v.at("version").get<int64_t>();
  return m;
}

// An unset value drops the key altogether, unlike archived_at or geo, which are written as null.
// An empty string counts as set, so the sample's line2 still comes out as "line2":"".
void Opt(vorlo::json::Writer& w, const char* k, const std::optional<std::string>& v) {
  if (v) w.Key(k).String(*v);
}

// Writes straight from the record without building a tree. The order of the calls is the order of
// the keys, and each BeginObject or BeginArray needs its matching end further down the chain.
std::string HandEncodeMarina(const rapi::Marina& m) {
  vorlo::json::Writer w;
  w.BeginObject().Key("address").BeginObject();
  Opt(w, "city", m.address.city);
  Opt(w, "country", m.address.country);
  Opt(w, "line1", m.address.line1);
  Opt(w, "line2", m.address.line2);
  Opt(w, "postal_code", m.address.postal_code);
  Opt(w, "province", m.address.province);
  w.EndObject().Key("allowed_embed_origins").BeginArray();
  for (const auto& o : m.allowed_embed_origins) w.String(o);
  w.EndArray().Key("archived_at");
  // The key is already written at this point, so a value must follow in either case; the sample
  // gives "archived_at":null.
  if (m.archived_at) w.String(FormatInstant(*m.archived_at)); else w.Null();
  w.Key("booking_enabled").Bool(m.booking_enabled).Key("concession_expires_on");
  if (m.concession_expires_on) w.String(*m.concession_expires_on); else w.Null();
  w.Key("concession_ref").String(m.concession_ref).Key("contacts").BeginObject();
  Opt(w, "email", m.contacts.email);
  Opt(w, "phone", m.contacts.phone);
  Opt(w, "vhf_channel", m.contacts.vhf_channel);
  Opt(w, "website", m.contacts.website);
  w.EndObject().Key("created_at").String(FormatInstant(m.created_at));
  w.Key("currency").String(m.currency).Key("default_locale").String(m.default_locale.value());
  w.Key("geo");
  if (m.geo) w.BeginObject().Key("lat_e7").Int(m.geo->lat_e7).Key("lon_e7").Int(m.geo->lon_e7).EndObject();
  else w.Null();
  w.Key("id").String(m.id).Key("kind").String(m.kind.value()).Key("locales").BeginArray();
  for (const auto& l : m.locales) w.String(l.value());
  w.EndArray().Key("name").String(m.name).Key("organization_id").String(m.organization_id);
  // Raw inserts text that is already JSON. With String the object would be quoted and escaped, and
  // arrive as a string.
  w.Key("settings").Raw(m.settings.text).Key("slug").String(m.slug);
  w.Key("theme").Raw(m.theme.text).Key("timezone").String(m.timezone);
  w.Key("updated_at").String(FormatInstant(m.updated_at)).Key("version").Int(m.version);
  w.EndObject();
  return w.Take();
}

// Works like HandDecodeMarina, with one more level: each marina holds its own lists of permissions
// and roles.
rapi::Me HandDecodeMe(std::string_view text) {
  J v = vorlo::json::Parse(text);
  rapi::Me me;
  me.auth_method = rapi::MeAuthMethod(Text(v, "auth_method"));
  for (const J& m : v.at("marinas")) {
    rapi::MeMarina mm{.id = Text(m, "id"), .name = Text(m, "name"),
                      .organization_id = Text(m, "organization_id"), .slug = Text(m, "slug")};
    for (const J& p : m.at("permissions")) mm.permissions.emplace_back(p.get<std::string>());
    for (const J& r : m.at("roles")) mm.roles.emplace_back(r.get<std::string>());
    // Moved, so the strings and both lists filled above change hands without being copied.
    me.marinas.push_back(std::move(mm));
  }
  for (const J& o : v.at("organizations")) {
    rapi::MeOrganization mo{.id = Text(o, "id"), .name = Text(o, "name")};
    // The role may be missing, and at() would throw on a missing key, so contains() is asked
    // first. HandEncodeMe leaves the key out again when role is unset.
    if (o.contains("role")) mo.role = rapi::Role(Text(o, "role"));
    me.organizations.push_back(std::move(mo));
  }
  me.totp_enrolment_required = v.at("totp_enrolment_required").get<bool>();
  const J& u = v.at("user");
  me.user = {.email = Text(u, "email"), .id = Text(u, "id"), .locale = rapi::Locale(Text(u, "locale")),
             .name = Text(u, "name"), .totp_enabled = u.at("totp_enabled").get<bool>()};
  return me;
}

// Follows the key order of kMeText, and writes empty lists as [] because the arrays are opened and
// closed outside the loops.
std::string HandEncodeMe(const rapi::Me& me) {
  vorlo::json::Writer w;
  w.BeginObject().Key("auth_method").String(me.auth_method.value()).Key("marinas").BeginArray();
  for (const auto& m : me.marinas) {
    w.BeginObject().Key("id").String(m.id).Key("name").String(m.name);
    w.Key("organization_id").String(m.organization_id).Key("permissions").BeginArray();
    for (const auto& p : m.permissions) w.String(p.value());
    w.EndArray().Key("roles").BeginArray();
    for (const auto& r : m.roles) w.String(r.value());
    w.EndArray().Key("slug").String(m.slug).EndObject();
  }
  w.EndArray().Key("organizations").BeginArray();
  for (const auto& o : me.organizations) {
    w.BeginObject().Key("id").String(o.id).Key("name").String(o.name);
    if (o.role) w.Key("role").String(o.role->value());
    w.EndObject();
  }
  w.EndArray().Key("totp_enrolment_required").Bool(me.totp_enrolment_required);
  w.Key("user").BeginObject().Key("email").String(me.user.email).Key("id").String(me.user.id);
  w.Key("locale").String(me.user.locale.value()).Key("name").String(me.user.name);
  w.Key("totp_enabled").Bool(me.user.totp_enabled).EndObject().EndObject();
  return w.Take();
}

// Each iteration decodes the text and encodes the resulting record, so the time is that of the
// round trip. BM_HandWrittenMarina does the same on the same text, which makes the two directly
// comparable.
void BM_GeneratedMarina(benchmark::State& state) {
  for (auto _ : state) {
    auto m = rapi::DecodeRecord<rapi::Marina>(kMarinaText);
    benchmark::DoNotOptimize(rapi::EncodeRecord(m));
  }
}
BENCHMARK(BM_GeneratedMarina);

void BM_HandWrittenMarina(benchmark::State& state) {
  for (auto _ : state) {
    auto m = HandDecodeMarina(kMarinaText);
    benchmark::DoNotOptimize(HandEncodeMarina(m));
  }
}
BENCHMARK(BM_HandWrittenMarina);

// The same round trip for a record made mostly of nested lists, to be read against
// BM_HandWrittenMe.
void BM_GeneratedMe(benchmark::State& state) {
  for (auto _ : state) {
    auto me = rapi::DecodeRecord<rapi::Me>(kMeText);
    benchmark::DoNotOptimize(rapi::EncodeRecord(me));
  }
}
BENCHMARK(BM_GeneratedMe);

void BM_HandWrittenMe(benchmark::State& state) {
  for (auto _ : state) {
    auto me = HandDecodeMe(kMeText);
    benchmark::DoNotOptimize(HandEncodeMe(me));
  }
}
BENCHMARK(BM_HandWrittenMe);

}  // namespace records
}  // namespace

