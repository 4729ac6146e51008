/*
 * Writes customers, list entries and consents into a json::Writer that the caller owns, one key
 * and value at a time. The helpers in the anonymous namespace write a key and then either its
 * value or null, and the public writers string them together with direct calls for members that
 * are written as they are. The list writers wrap the single-object writers in an array. The writer
 * carries all the shared state, so the order of calls is the order of the bytes, and every key
 * must be followed by exactly one value.
 */
#include "http/view/registry.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/timetext.h"
#include "http/api/codec.h"
#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// The key is written before the test, so an empty text still leaves its member in the object, as
// null. Use it only where empty means "not set"; names and notes bypass it and come out as "".
void TextOrNull(json::Writer& w, std::string_view key, const std::string& v) {
  w.Key(key);
  if (v.empty()) {
    w.Null();
  } else {
    w.String(v);
  }
}

void InstantOrNull(json::Writer& w, std::string_view key, Time t) {
  w.Key(key);
  if (IsZero(t)) {
    w.Null();
  } else {
    w.String(Instant(t));
  }
}

void Texts(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  w.Key(key).BeginArray();
  for (const std::string& s : list) w.String(s);
  w.EndArray();
}

void Contacts(json::Writer& w, std::string_view key, const std::vector<customer::Contact>& list) {
  w.Key(key).BeginArray();
  for (const customer::Contact& c : list) {
    w.BeginObject().Key("label").String(c.label).Key("value").String(c.value).EndObject();
  }
  w.EndArray();
}

// Null stands for a missing user, while a present one is written even if its name is empty.
void UserRefOrNull(json::Writer& w, std::string_view key,
                   const std::optional<customer::UserRef>& u) {
  w.Key(key);
  if (!u) {
    w.Null();
    return;
  }
  w.BeginObject().Key("id").String(u->id).Key("name").String(u->name).EndObject();
}

}  // namespace

// Splits the instant into whole seconds and a remainder in microseconds. Flooring, unlike
// truncation, keeps that remainder at zero or above for instants before 1970 too, so the fraction
// never gets a minus sign.
std::string Instant(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  int64_t micros = (t - secs).count();
  std::string out = CivilSeconds(secs);
  if (micros != 0) {
    // Padding to six digits keeps the place value before the zeros are trimmed: 500000 becomes "5"
    // and ends as ".5Z", while 50 becomes "000050" and ends as ".00005Z".
    std::string frac = fmt::format("{:06d}", micros);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

// Members in byte order of their names, as every answer of the API lists them.
void Customer(json::Writer& w, const customer::Customer& c) {
  // Nothing sorts the members, so a new one has to be inserted at its place by hand; the tests
  // compare the bytes with what the record codec produces.
  w.BeginObject();
  InstantOrNull(w, "anonymized_at", c.anonymized_at);
  InstantOrNull(w, "archived_at", c.archived_at);
  // Raw splices in JSON that the codec has already encoded. An address with no text in it is still
  // an object of empty strings, not null.
  w.Key("billing_address").Raw(api::EncodeRecord(AddressOf(c.billing_address)));
  TextOrNull(w, "category", c.category);
  w.Key("company_name").String(c.company_name);
  w.Key("created_at").String(Instant(c.created_at));
  w.Key("display_name").String(c.display_name);
  Contacts(w, "emails", c.emails);
  w.Key("first_name").String(c.first_name);
  TextOrNull(w, "fiscal_code", c.fiscal_code);
  TextOrNull(w, "iban_masked", c.iban_masked);
  w.Key("id").String(c.id);
  w.Key("kind").String(c.kind);
  w.Key("last_name").String(c.last_name);
  w.Key("locale").String(c.locale);
  TextOrNull(w, "merged_into_id", c.merged_into_id);
  TextOrNull(w, "nationality", c.nationality);
  w.Key("notes").String(c.notes);
  w.Key("payment_terms");
  // The two fields exist only together, so missing terms make the whole member null.
  if (c.payment_terms) {
    w.BeginObject()
        .Key("days").Int(c.payment_terms->days)
        .Key("end_of_month").Bool(c.payment_terms->end_of_month)
        .EndObject();
  } else {
    w.Null();
  }
  TextOrNull(w, "pec", c.pec);
  Contacts(w, "phones", c.phones);
  TextOrNull(w, "sdi_code", c.sdi_code);
  Texts(w, "tags", c.tags);
  w.Key("updated_at").String(Instant(c.updated_at));
  TextOrNull(w, "vat_number", c.vat_number);
  w.Key("version").Int(c.version);
  w.EndObject();
}

void CustomerSummary(json::Writer& w, const customer::Summary& s) {
  w.BeginObject();
  InstantOrNull(w, "anonymized_at", s.anonymized_at);
  InstantOrNull(w, "archived_at", s.archived_at);
  TextOrNull(w, "category", s.category);
  w.Key("display_name").String(s.display_name);
  TextOrNull(w, "fiscal_code", s.fiscal_code);
  w.Key("id").String(s.id);
  w.Key("kind").String(s.kind);
  TextOrNull(w, "merged_into_id", s.merged_into_id);
  TextOrNull(w, "primary_email", s.primary_email);
  TextOrNull(w, "primary_phone", s.primary_phone);
  Texts(w, "tags", s.tags);
  TextOrNull(w, "vat_number", s.vat_number);
  w.Key("vessel_count").Int(s.vessel_count);
  w.EndObject();
}

// Writes a bare array without a key, which lets the caller place it inside a larger answer such as
// a page with a cursor.
void CustomerSummaries(json::Writer& w, const std::vector<customer::Summary>& list) {
  w.BeginArray();
  for (const customer::Summary& s : list) CustomerSummary(w, s);
  w.EndArray();
}

void Consent(json::Writer& w, const customer::Consent& c) {
  w.BeginObject();
  w.Key("granted").Bool(c.granted);
  w.Key("id").String(c.id);
  w.Key("kind").String(c.kind);
  w.Key("policy_version").String(c.policy_version);
  w.Key("recorded_at").String(Instant(c.recorded_at));
  UserRefOrNull(w, "recorded_by", c.recorded_by);
  w.Key("source").String(c.source);
  w.EndObject();
}

void Consents(json::Writer& w, const std::vector<customer::Consent>& list) {
  w.BeginArray();
  for (const customer::Consent& c : list) Consent(w, c);
  w.EndArray();
}

}  // namespace vorlo::http::view
