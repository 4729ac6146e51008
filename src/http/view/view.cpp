/*
 * Turns store rows and domain results into API records, field by field. Small helpers decide how
 * missing data looks: zero instants and dates and empty texts become absent values, while stored
 * JSON is parsed and encoded again, so malformed bytes never reach an answer. The record builders
 * rest on these helpers and otherwise copy what they are given. Text for enumerated members is
 * wrapped without a check here, so a builder shows whatever the row holds unless it sets a
 * fallback itself.
 */
#include "http/view/view.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace vorlo::http::view {
namespace {

using J = nlohmann::ordered_json;

// The stored bytes parsed; null for nothing stored or bytes that do not parse.
J ParseStored(std::string_view stored) {
  // Nothing stored, a stored null and malformed bytes all end as the same JSON null, so callers
  // need one test for the three.
  if (stored.empty()) return nullptr;
  // Only Error is caught, so one bad row costs its own member and not the whole answer; any other
  // exception still reaches the caller.
  try {
    return json::Parse(stored);
  } catch (const Error&) {
    return nullptr;
  }
}

// Wraps each text in the record type E, keeping order and duplicates; no text is dropped or
// checked here.
template <class E>
std::vector<E> Enums(const std::vector<std::string>& texts) {
  std::vector<E> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

}  // namespace

std::optional<Time> OptionalTime(Time t) {
  if (IsZero(t)) return std::nullopt;
  return t;
}

std::optional<std::string> OptionalDate(const calendar::Date& d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

std::optional<std::string> OptionalText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

api::RawJSON Object(std::string_view stored) {
  J v = ParseStored(stored);
  // A null from ParseStored is no object either, so empty, malformed and non-object input all take
  // this branch: [1] gives {}.
  if (!v.is_object()) return {"{}"};
  return {json::Encode(v, true)};
}

// Unlike Object, this keeps arrays and scalars: [1] stays [1]. A stored null cannot be told from
// nothing stored, as both give none.
std::optional<api::RawJSON> Value(std::string_view stored) {
  J v = ParseStored(stored);
  if (v.is_null()) return std::nullopt;
  return api::RawJSON{json::Encode(v, true)};
}

// Designated initializers must follow the declaration order of the record, here by name and not in
// postal order; a member added to the record has to be placed accordingly here.
api::Address AddressOf(const PostalAddress& a) {
  return {.city = a.city,
          .country = a.country,
          .line1 = a.line1,
          .line2 = a.line2,
          .postal_code = a.postal_code,
          .province = a.province};
}

api::Address Address(std::string_view stored) { return AddressOf(DecodePostalAddress(stored)); }

// An address holding only a city gives that city and five empty lines, so lines the request leaves
// out do not keep their earlier text.
std::optional<PostalAddress> AddressIn(const std::optional<api::Address>& a) {
  if (!a) return std::nullopt;
  return PostalAddress{.line1 = a->line1.value_or(""),
                       .line2 = a->line2.value_or(""),
                       .postal_code = a->postal_code.value_or(""),
                       .city = a->city.value_or(""),
                       .province = a->province.value_or(""),
                       .country = a->country.value_or("")};
}

api::Me Me(const auth::MeInfo& info, std::string_view auth_method) {
  // Settled before the enum text is built, so the record can hold only the three known methods;
  // "none" and an empty text both turn into "session".
  if (auth_method != "api_key" && auth_method != "device") auth_method = "session";
  api::Me me{.auth_method = api::MeAuthMethod(std::string(auth_method)),
             .marinas = {},
             .organizations = {},
             .totp_enrolment_required = info.totp_enrolment_required,
             .user = {.email = info.user.email,
                      .id = info.user.id,
                      .locale = api::Locale(info.user.locale),
                      .name = info.user.name,
                      .totp_enabled = info.totp_enabled}};
  me.organizations.reserve(info.organizations.size());
  for (const auth::MeOrganization& o : info.organizations) {
    // An empty role stays unset, and the encoder then leaves the member out rather than writing
    // null or an empty role.
    std::optional<api::Role> role;
    if (!o.role.empty()) role = api::Role(o.role);
    me.organizations.push_back({.id = o.id, .name = o.name, .role = std::move(role)});
  }
  me.marinas.reserve(info.marinas.size());
  // Marinas are copied on their own, without matching organization_id against the organizations
  // above; a marina without roles or permissions still gets two empty lists.
  for (const auth::MeMarina& m : info.marinas) {
    api::MeMarina out{.id = m.id,
                      .name = m.name,
                      .organization_id = m.organization_id,
                      .permissions = {},
                      .roles = {},
                      .slug = m.slug};
    // Roles and permissions arrive as enum values, so auth::Name supplies the text that the API
    // shows.
    for (auth::Role r : m.roles) out.roles.emplace_back(std::string(auth::Name(r)));
    for (auth::Permission p : m.permissions) out.permissions.emplace_back(std::string(auth::Name(p)));
    me.marinas.push_back(std::move(out));
  }
  return me;
}

api::Organization Organization(const marina::Organization& o) {
  return {.billing_address = AddressOf(o.billing_address),
          .created_at = o.created_at,
          .fiscal_code = o.fiscal_code,
          .id = o.id,
          .name = o.name,
          .pec = o.pec,
          .sdi_code = o.sdi_code,
          .updated_at = o.updated_at,
          .vat_number = o.vat_number,
          .version = o.version};
}

// Settings and theme go through Object, so a client gets an object for each even when the stored
// bytes are empty or broken.
api::Marina Marina(const marina::Marina& m) {
  // Both coordinates come from the one optional, so an answer has either the pair or null, never
  // half a position.
  std::optional<api::GeoPoint> geo;
  if (m.geo) geo = api::GeoPoint{.lat_e7 = m.geo->lat_e7, .lon_e7 = m.geo->lon_e7};
  return {.address = AddressOf(m.address),
          .allowed_embed_origins = m.allowed_embed_origins,
          .archived_at = OptionalTime(m.archived_at),
          .booking_enabled = m.booking_enabled,
          .concession_expires_on = OptionalDate(m.concession_expires_on),
          .concession_ref = m.concession_ref,
          .contacts = {.email = m.contacts.email,
                       .phone = m.contacts.phone,
                       .vhf_channel = m.contacts.vhf_channel,
                       .website = m.contacts.website},
          .created_at = m.created_at,
          .currency = m.currency,
          .default_locale = api::Locale(m.default_locale),
          .geo = geo,
          .id = m.id,
          .kind = api::MarinaKind(m.kind),
          .locales = Enums<api::Locale>(m.locales),
          .name = m.name,
          .organization_id = m.organization_id,
          .settings = Object(m.settings),
          .slug = m.slug,
          .theme = Object(m.theme),
          .timezone = m.timezone,
          .updated_at = m.updated_at,
          .version = m.version};
}

api::Member Member(const team::Member& m) {
  return {.active = m.active,
          .email = m.email,
          .invitation_pending = m.invitation_pending,
          .last_login_at = OptionalTime(m.last_login_at),
          .name = m.name,
          .role = api::Role(m.role),
          .scope = api::MemberScope(m.scope),
          .totp_enabled = m.totp_enabled,
          .user_id = m.user_id};
}

std::vector<api::Member> Members(const std::vector<team::Member>& ms) {
  return Map<api::Member>(ms, Member);
}

api::ApiKey APIKey(const apikey::APIKey& k) {
  return {.created_at = k.created_at,
          .created_by = OptionalText(k.created_by),
          .expires_at = OptionalTime(k.expires_at),
          .id = k.id,
          .last_used_at = OptionalTime(k.last_used_at),
          .name = k.name,
          .prefix = k.prefix,
          .revoked_at = OptionalTime(k.revoked_at),
          .scopes = Enums<api::Permission>(k.scopes)};
}

api::Device Device(const device::Device& d) {
  // An empty access shows as "token". Kind and platform have no such fallback and are wrapped as
  // stored.
  return {.access = api::DeviceAccess(d.access.empty() ? std::string("token") : d.access),
          .app_version = d.app_version,
          .created_at = d.created_at,
          .id = d.id,
          .kind = api::DeviceKind(d.kind),
          .last_used_at = OptionalTime(d.last_used_at),
          .name = d.name,
          .platform = api::DevicePlatform(d.platform),
          .revoked_at = OptionalTime(d.revoked_at),
          .token_prefix = d.token_prefix,
          .user = {.id = d.user_id, .name = d.user_name}};
}

// The user appears twice, from separate sources: inside the device from the device's own user_id
// and user_name, and at the top from the user fields of info. Nothing here checks that the two
// agree.
api::DeviceSelf DeviceSelf(const device::SelfInfo& info) {
  api::DeviceSelf out;
  out.device = Device(info.device);
  out.marina = {.id = info.marina_id, .name = info.marina_name, .slug = info.marina_slug};
  out.user = {.id = info.user_id, .name = info.user_name};
  for (const std::string& perm : info.permissions) out.permissions.push_back(api::Permission(perm));
  return out;
}

api::WebhookEndpoint WebhookEndpoint(const webhook::Endpoint& e) {
  return {.active = e.active,
          .consecutive_failures = e.consecutive_failures,
          .created_at = e.created_at,
          .description = e.description,
          .disabled_at = OptionalTime(e.disabled_at),
          .disabled_reason = OptionalText(e.disabled_reason),
          .events = e.events,
          .has_previous_secret = e.has_previous_secret,
          .id = e.id,
          .updated_at = e.updated_at,
          .url = e.url,
          .version = e.version};
}

// The next attempt needs two things to show: the status "pending" and an instant that is not zero.
// A leftover instant on a failed or delivered row is therefore hidden.
api::WebhookDelivery WebhookDelivery(const store::WebhookDelivery& d) {
  // Zero stands for no status code yet and shows as null; a 404 shows as 404.
  std::optional<int64_t> code;
  if (d.last_status_code != 0) code = d.last_status_code;
  return {.attempts = d.attempts,
          .created_at = d.created_at,
          .delivered_at = OptionalTime(d.delivered_at),
          .event_id = d.event_id,
          .event_type = d.event_type,
          .failed_at = OptionalTime(d.failed_at),
          .id = d.id,
          .last_error = OptionalText(d.last_error),
          .last_status_code = code,
          // The next attempt means something only while the delivery waits for one.
          .next_attempt_at = d.status == "pending" ? OptionalTime(d.next_attempt_at) : std::nullopt,
          .response_excerpt = OptionalText(d.response_excerpt),
          .status = api::WebhookDeliveryStatus(d.status)};
}

// The diff goes through Value, so it may be any JSON, and bytes that do not parse show as null
// without losing the entry. The row's ip and marina_id are not copied; keep that in mind when
// adding members.
api::AuditEntry AuditEntry(const store::AuditEntry& e) {
  return {.action = e.action,
          .actor = {.id = OptionalText(e.actor_id), .type = api::AuditActorType(e.actor_type)},
          .created_at = e.created_at,
          .diff = Value(e.diff.bytes()),
          .entity_id = OptionalText(e.entity_id),
          .entity_type = e.entity_type,
          .id = e.id,
          .request_id = e.request_id};
}

}  // namespace vorlo::http::view
