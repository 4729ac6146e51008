// The organisation, marina, member, API key and device operations of the admin API.
#include <algorithm>
#include <chrono>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/api/records.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

// Serves organisations, marinas, members, API keys and devices by converting request records into
// service inputs and service results into answer records. Each handler passes the principal of the
// context to its service, which runs inside Answer. The updates of an organisation and of a marina
// first read a version from If-Match and then the body; the other changes read no version.
// UpdateMarina does the most work, since it must tell an absent member from a null one. Both ways
// of adding a person share the conversion that starts the code.
team::AddMemberInput MemberInput(const api::MemberCreate& body) {
  return {.email = body.email,
          .name = body.name,
          .locale = EnumText(body.locale),
          .role = EnumText(body.role)};
}

// Works on lists whose elements have a value() text, here locales and key scopes. The texts are
// copied into strings of their own, with order and duplicates kept, so the result does not depend
// on the request body.
std::vector<std::string> EnumTexts(const auto& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& e : list) out.emplace_back(e.value());
  return out;
}

// A requested lifetime, bounded far outside the accepted range so that the conversion cannot
// overflow; the service refuses what lies outside that range.
Duration TTL(std::optional<int64_t> seconds) {
  // This is 4294967296 seconds, about 136 years. Even counted in nanoseconds that is about
  // 4.29e18, below the int64 limit of about 9.22e18.
  constexpr int64_t kBound = int64_t{1} << 32;
  // An absent lifetime becomes 0. A request for 1000000000000 seconds is cut to 4294967296, while
  // small values, including negative ones such as -5, pass unchanged for the service to judge.
  return std::chrono::seconds(std::clamp<int64_t>(seconds.value_or(0), -kBound, kBound));
}

}  // namespace

// Takes nothing from the request but the principal, so the service picks the organisations from
// the caller alone.
void Handler::ListOrganizations(const Context& ctx, ResponseWriter& w, Request& req) const {
  Answer(ctx, w, req, [&] {
    auto orgs = marinas->ListOrganizations(ctx, Principal(ctx));
    WriteRecord(w, 200,
                api::OrganizationList{view::Map<api::Organization>(orgs, view::Organization)});
  });
}

void Handler::UpdateOrganization(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view org_id,
                                 const api::UpdateOrganizationParams& params) const {
  // An empty result means the refusal is already written, so returning at once avoids a second
  // answer.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Absent and null members alike leave the value unchanged.
  api::OrganizationPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Optional members are copied as optionals, so the service sees which ones were given. The
    // address goes through AddressIn because its record type differs from the domain type.
    // Designated initialisers have to follow the order in which the struct declares its fields.
    marina::OrganizationPatch patch{.name = body.name,
                                    .vat_number = body.vat_number,
                                    .fiscal_code = body.fiscal_code,
                                    .billing_address = view::AddressIn(body.billing_address),
                                    .sdi_code = body.sdi_code,
                                    .pec = body.pec};
    marina::Organization o =
        marinas->UpdateOrganization(ctx, Principal(ctx), org_id, *version, patch);
    // The version comes from the returned organisation; the one in the request is the state before
    // the change.
    WriteVersioned(w, 200, o.version, view::Organization(o));
  });
}

void Handler::ListOrgOwners(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view org_id) const {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                api::MemberList{view::Members(team->ListOrgOwners(ctx, Principal(ctx), org_id))});
  });
}

// Takes the same body as AddMember, so the role sent is passed on here as well. The difference
// lies in the service call, which is given an organisation and not a marina.
void Handler::AddOrgOwner(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view org_id) const {
  api::MemberCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    team::Member m = team->AddOrgOwner(ctx, Principal(ctx), org_id, MemberInput(body));
    WriteRecord(w, 201, view::Member(m));
  });
}

// Identifies the owner by organisation and user from the path, with no version to check, and
// answers an empty 204.
void Handler::RemoveOrgOwner(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view org_id, std::string_view user_id) const {
  Answer(ctx, w, req, [&] {
    team->RemoveOrgOwner(ctx, Principal(ctx), org_id, user_id);
    WriteEmpty(w, 204);
  });
}

void Handler::ListMarinas(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view org_id) const {
  Answer(ctx, w, req, [&] {
    auto list = marinas->ListMarinas(ctx, Principal(ctx), org_id);
    WriteRecord(w, 200, api::MarinaList{view::Map<api::Marina>(list, view::Marina)});
  });
}

// Creates a marina below the organisation of the path and answers 201 with its first version,
// which a later UpdateMarina needs.
void Handler::CreateMarina(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view org_id) const {
  api::MarinaCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Timezone and currency become empty text when absent, leaving the choice of a default to the
    // service.
    marina::CreateMarinaInput in{.name = body.name,
                                 .slug = body.slug,
                                 .kind = EnumText(body.kind),
                                 .timezone = body.timezone.value_or(""),
                                 .currency = body.currency.value_or(""),
                                 .default_locale = EnumText(body.default_locale)};
    // Set only when sent, so an absent list leaves the field as the input type initialises it.
    if (body.locales) in.locales = EnumTexts(*body.locales);
    marina::Marina m = marinas->CreateMarina(ctx, Principal(ctx), org_id, in);
    WriteVersioned(w, 201, m.version, view::Marina(m));
  });
}

void Handler::GetMarina(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    marina::Marina m = marinas->GetMarina(ctx, Principal(ctx), marina_id);
    WriteVersioned(w, 200, m.version, view::Marina(m));
  });
}

// Builds a patch in which members are kept, replaced or cleared. Clearing needs flags of its own,
// because an empty optional already means keep.
void Handler::UpdateMarina(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::UpdateMarinaParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::MarinaPatch body;
  // Besides filling the body, this returns which fields were sent. After decoding, null and absent
  // both look like an empty optional, and SentNull needs the fields to tell them apart.
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    marina::MarinaPatch patch;
    patch.name = body.name;
    if (body.kind) patch.kind = std::string(body.kind->value());
    patch.timezone = body.timezone;
    patch.currency = body.currency;
    if (body.default_locale) patch.default_locale = std::string(body.default_locale->value());
    if (body.locales) patch.locales = EnumTexts(*body.locales);
    if (body.contacts) {
      // The object replaces all four contacts: a member left out is cleared.
      patch.contacts = marina::Contacts{.email = body.contacts->email.value_or(""),
                                        .phone = body.contacts->phone.value_or(""),
                                        .website = body.contacts->website.value_or(""),
                                        .vhf_channel = body.contacts->vhf_channel.value_or("")};
    }
    // An absent address gives the patch nothing to replace; the conversion is the one
    // UpdateOrganization uses.
    patch.address = view::AddressIn(body.address);
    if (body.geo) patch.geo = marina::Geo{.lat_e7 = body.geo->lat_e7, .lon_e7 = body.geo->lon_e7};
    // With {"geo": null} the flag is set and the value stays empty; with {} both stay unset and
    // the position is kept.
    patch.clear_geo = SentNull(*fields, "geo");
    patch.concession_ref = body.concession_ref;
    // Collects the complaint about the date instead of throwing at once; ThrowIfAny below raises
    // it.
    auth::ValidationError errs;
    std::optional<calendar::Date> expires =
        ParseDate(errs, "concession_expires_on", body.concession_expires_on);
    // Parsing has three outcomes: no value, a zero date for empty text, or a real date. The zero
    // date must not be stored as an expiry, so it is turned into the clear flag.
    if (expires && expires->IsZero()) {
      patch.clear_concession_expires_on = true;  // an empty text clears as null does
    } else {
      // Also runs when nothing was parsed; copying the empty optional then leaves the stored date
      // alone.
      patch.concession_expires_on = expires;
    }
    // Null decodes to an empty optional and so took the branch above without effect; only this
    // check clears the date for it. In sum, "2031-05-01" sets the date, "" and null clear it, and
    // an absent member keeps it.
    if (SentNull(*fields, "concession_expires_on")) patch.clear_concession_expires_on = true;
    // Null settings or theme leave them as they are: only an object replaces them.
    if (body.settings && !body.settings->empty()) patch.settings = body.settings->text;
    // Passed on as the raw JSON text of the request, without a look at its members.
    if (body.theme && !body.theme->empty()) patch.theme = body.theme->text;
    patch.booking_enabled = body.booking_enabled;
    patch.allowed_embed_origins = body.allowed_embed_origins;
    // Has to stay ahead of the service call: a malformed date then refuses the whole patch, and
    // none of the other members is saved.
    errs.ThrowIfAny();
    marina::Marina m = marinas->UpdateMarina(ctx, Principal(ctx), marina_id, *version, patch);
    WriteVersioned(w, 200, m.version, view::Marina(m));
  });
}

// Unlike UpdateMarina it asks for no version, so it goes ahead whatever the client last read.
void Handler::ArchiveMarina(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    marinas->ArchiveMarina(ctx, Principal(ctx), marina_id);
    WriteEmpty(w, 204);
  });
}

void Handler::ListMembers(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                api::MemberList{view::Members(team->ListMembers(ctx, Principal(ctx), marina_id))});
  });
}

// Decodes outside Answer, then shares MemberInput with AddOrgOwner, so a new field of the body has
// to be carried over only there.
void Handler::AddMember(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const {
  api::MemberCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    team::Member m = team->AddMember(ctx, Principal(ctx), marina_id, MemberInput(body));
    WriteRecord(w, 201, view::Member(m));
  });
}

// Only the role can be changed here. The body is a record of its own with a required role, whose
// text is passed straight to the service.
void Handler::UpdateMember(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view user_id) const {
  api::MemberUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    team::Member m =
        team->ChangeRole(ctx, Principal(ctx), marina_id, user_id, body.role.value());
    WriteRecord(w, 200, view::Member(m));
  });
}

void Handler::RemoveMember(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view user_id) const {
  Answer(ctx, w, req, [&] {
    team->RemoveMember(ctx, Principal(ctx), marina_id, user_id);
    WriteEmpty(w, 204);
  });
}

// Answers 202 without a body, so the client learns that the request was taken but nothing about
// the delivery of a message.
void Handler::SendMemberPasswordReset(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id,
                                      std::string_view user_id) const {
  Answer(ctx, w, req, [&] {
    team->SendPasswordReset(ctx, Principal(ctx), marina_id, user_id);
    WriteEmpty(w, 202);
  });
}

void Handler::ListApiKeys(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    auto keys = api_keys->List(ctx, Principal(ctx), marina_id);
    WriteRecord(w, 200, api::ApiKeyList{view::Map<api::ApiKey>(keys, view::APIKey)});
  });
}

// Creates a key whose scopes are passed as plain texts. The client has to keep the secret from
// this answer, as listing the keys does not return it.
void Handler::CreateApiKey(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const {
  api::ApiKeyCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The expiry is passed on as sent, with no default and no check against the clock here.
    apikey::CreateInput in{
        .name = body.name, .scopes = EnumTexts(body.scopes), .expires_at = body.expires_at};
    apikey::Created created = api_keys->Create(ctx, Principal(ctx), marina_id, in);
    // The only answer that ever carries the key in clear.
    WriteRecord(w, 201, api::ApiKeyCreated{.api_key = view::APIKey(created.api_key),
                                           .secret = created.key});
  });
}

// Takes the marina as well as the key, so the service can check that the two belong together.
void Handler::RevokeApiKey(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view key_id) const {
  Answer(ctx, w, req, [&] {
    api_keys->Revoke(ctx, Principal(ctx), marina_id, key_id);
    WriteEmpty(w, 204);
  });
}

void Handler::CreatePairingCode(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id) const {
  api::PairingCodeCreate body;
  // An empty body is accepted because the members used below all have a fallback.
  if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
  Answer(ctx, w, req, [&] {
    // An absent user becomes empty text and an absent lifetime becomes 0 through TTL. The service
    // receives both and decides what they stand for.
    device::PairingInput in{.user_id = body.user_id.value_or(""),
                            .kind = EnumText(body.kind),
                            .ttl = TTL(body.ttl_seconds)};
    device::PairingCode c = devices->CreatePairingCode(ctx, Principal(ctx), marina_id, in);
    WriteRecord(w, 201, api::PairingCode{.code = c.code,
                                         .expires_at = c.expires_at,
                                         .fingerprint = view::OptionalText(c.fingerprint),
                                         .pair_url = c.pair_url,
                                         .qr_payload = c.qr_payload,
                                         .qr_svg = c.qr_svg,
                                         .reachable = c.reachable});
  });
}

void Handler::ListDevices(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    auto list = devices->List(ctx, Principal(ctx), marina_id);
    WriteRecord(w, 200, api::DeviceList{view::Map<api::Device>(list, view::Device)});
  });
}

// Follows RevokeApiKey: the device is named within its marina, no version is read, and success is
// an empty 204.
void Handler::RevokeDevice(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view device_id) const {
  Answer(ctx, w, req, [&] {
    devices->Revoke(ctx, Principal(ctx), marina_id, device_id);
    WriteEmpty(w, 204);
  });
}

}  // namespace vorlo::http::admin
