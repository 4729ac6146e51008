/*
 * Implements the tenancy operations on top of the store layer. A change first turns the principal
 * into an authorised scope, then opens a transaction in which the row is read or built, written,
 * and followed by its audit entry and event on the same transaction handle. Field errors gather in
 * one ValidationError that is thrown before the first write. Store errors with a meaning for
 * callers are translated into this package's or the auth package's sentinels, and others pass
 * through unchanged. The helpers at the top normalise input and decode stored JSON columns
 * leniently.
 */
#include "domain/marina/service.h"
#include "domain/marina/rules.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/auth/account_rules.h"
#include "domain/slug/slug.h"
#include "store/db/errors.h"

namespace vorlo::marina {
namespace {

// Compiled once, on first use, and shared by all threads afterwards, as are the two patterns
// below. "IT12345678901" matches as a two-letter prefix and eleven digits; the prefix may be
// absent.
const RE2& VATPattern() {
  static const RE2 re("^[A-Z]{0,2}[0-9A-Z]{8,14}$");
  return re;
}
const RE2& FiscalCodePattern() {
  static const RE2 re("^[0-9A-Z]{11,16}$");
  return re;
}
const RE2& SDIPattern() {
  static const RE2 re("^[0-9A-Z]{7}$");
  return re;
}

// The principal checks that precede a listing: a caller, and no second factor still owed.
void RequireCaller(const auth::Principal* p) {
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  if (p->totp_enrolment_required) throw Error(auth::kErrTOTPEnrolmentRequired);
}

// Trimmed, every blank removed, upper-cased: how fiscal identifiers are written.
std::string NormalizeCode(std::string_view text) {
  std::string out;
  for (char c : TrimSpace(text)) {
    // Only the space character is dropped inside the text. An inner tab survives and then fails
    // the pattern check.
    if (c == ' ') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// A missing key and a value that is not a string both read as empty, so one bad key does not cost
// the caller the others.
std::string DecodedText(const nlohmann::ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// An empty column, malformed JSON and a JSON value other than an object all give nullopt, so the
// decoders below have a single failure case and reading a row does not fail on them.
std::optional<nlohmann::ordered_json> DecodeObject(const store::JSON& col) {
  if (col.empty()) return std::nullopt;
  try {
    auto v = json::Parse(col.bytes());
    if (!v.is_object()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Contacts DecodeContacts(const store::JSON& col) {
  Contacts c;
  auto obj = DecodeObject(col);
  if (!obj) return c;
  c.email = DecodedText(*obj, "email");
  c.phone = DecodedText(*obj, "phone");
  c.website = DecodedText(*obj, "website");
  c.vhf_channel = DecodedText(*obj, "vhf_channel");
  return c;
}

std::optional<Geo> DecodeGeo(const store::JSON& col) {
  auto obj = DecodeObject(col);
  if (!obj) return std::nullopt;
  auto lat = obj->find("lat_e7");
  auto lon = obj->find("lon_e7");
  Geo g;
  // A coordinate stored as text makes get throw, which voids the whole position instead of leaving
  // half of it.
  try {
    if (lat != obj->end() && !lat->is_null()) g.lat_e7 = lat->get<int64_t>();
    if (lon != obj->end() && !lon->is_null()) g.lon_e7 = lon->get<int64_t>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return g;
}

std::string StoredCompact(const store::JSON& col) { return col.Compact().bytes(); }

}  // namespace

void ValidateAddress(const Address& a, std::string_view prefix, auth::ValidationError& errs) {
  const std::pair<const char*, const std::string*> lines[] = {
      {"line1", &a.line1}, {"line2", &a.line2}, {"postal_code", &a.postal_code},
      {"city", &a.city},   {"province", &a.province}};
  // Length is counted in characters, not bytes, so accented letters do not use up the limit
  // faster. Each overlong line adds its own error, such as "billing_address.city".
  for (const auto& [key, value] : lines) {
    if (CountRunes(*value) > 200) errs.Add(std::string(prefix) + "." + key, "too_long");
  }
  // Only the shape is checked: "IT" passes, "it" and "ITA" fail, and two capitals that name no
  // country pass.
  bool country_ok = a.country.empty() ||
                    (a.country.size() == 2 && std::all_of(a.country.begin(), a.country.end(),
                                                          [](char c) { return c >= 'A' && c <= 'Z'; }));
  if (!country_ok) errs.Add(std::string(prefix) + ".country", "invalid");
}

void ValidateCommon(std::string_view kind, std::string_view timezone, std::string_view currency,
                    const std::vector<std::string>& locales, std::string_view default_locale,
                    auth::ValidationError& errs) {
  if (std::find(std::begin(kMarinaKinds), std::end(kMarinaKinds), kind) == std::end(kMarinaKinds)) {
    errs.Add("kind", "invalid");
  }
  // The empty name and "Local" are refused here without asking LoadLocation; for other names, its
  // throwing an Error is what marks the zone as unknown.
  bool tz_ok = !timezone.empty() && timezone != "Local";
  if (tz_ok) {
    try {
      calendar::LoadLocation(timezone);
    } catch (const Error&) {
      tz_ok = false;
    }
  }
  if (!tz_ok) errs.Add("timezone", "invalid");
  bool currency_ok = currency.size() == 3 && std::all_of(currency.begin(), currency.end(), [](char c) {
                       return c >= 'A' && c <= 'Z';
                     });
  if (!currency_ok) errs.Add("currency", "invalid");
  for (const auto& l : locales) {
    if (!SupportedLocale(l)) {
      errs.Add("locales", "invalid");
      // One error covers the whole list, however many entries are unsupported.
      break;
    }
  }
  // The default must be supported and also be in the list: with locales {"en"} and default "it",
  // only default_locale is reported.
  if (!SupportedLocale(default_locale) ||
      std::find(locales.begin(), locales.end(), default_locale) == locales.end()) {
    errs.Add("default_locale", "invalid");
  }
}

std::vector<std::string> Dedup(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& s : in) {
    // Searching the output keeps the first occurrence in place: {"en", "it", "en"} becomes {"en",
    // "it"}. The cost is quadratic in the number of distinct entries, so keep this to short lists.
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

bool SupportedLocale(std::string_view locale) {
  return std::find(std::begin(kSupportedLocales), std::end(kSupportedLocales), locale) !=
         std::end(kSupportedLocales);
}

Organization ToOrganization(const store::Organization& row) {
  Organization o;
  o.id = row.id;
  o.name = row.name;
  o.vat_number = row.vat_number;
  o.fiscal_code = row.fiscal_code;
  o.billing_address = DecodePostalAddress(row.billing_address.bytes());
  o.sdi_code = row.sdi_code;
  o.pec = row.pec;
  o.version = row.version;
  o.created_at = row.created_at;
  o.updated_at = row.updated_at;
  return o;
}

Marina ToMarina(const store::Marina& row) {
  Marina m;
  m.id = row.id;
  m.organization_id = row.organization_id;
  m.slug = row.slug;
  m.name = row.name;
  m.kind = row.kind;
  m.timezone = row.timezone;
  m.currency = row.currency;
  m.default_locale = row.default_locale;
  m.locales = row.locales;
  m.contacts = DecodeContacts(row.contacts);
  m.address = DecodePostalAddress(row.address.bytes());
  m.geo = DecodeGeo(row.geo);
  m.concession_ref = row.concession_ref;
  m.concession_expires_on = row.concession_expires_on;
  m.settings = StoredCompact(row.settings);
  m.theme = StoredCompact(row.theme);
  m.booking_enabled = row.booking_enabled;
  m.allowed_embed_origins = row.allowed_embed_origins;
  m.version = row.version;
  m.archived_at = row.archived_at;
  m.created_at = row.created_at;
  m.updated_at = row.updated_at;
  return m;
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::vector<Organization> Service::ListOrganizations(const Context& ctx,
                                                     const auth::Principal* p) const {
  RequireCaller(p);
  // A principal may hold several grants in one organisation, for instance one per marina, so the
  // ids are made unique before the query. Without any grant the result is empty and no query runs.
  std::vector<std::string> ids;
  for (const auto& g : p->grants) {
    if (std::find(ids.begin(), ids.end(), g.organization_id) == ids.end()) {
      ids.push_back(g.organization_id);
    }
  }
  std::vector<Organization> out;
  if (ids.empty()) return out;
  for (const auto& row : store::OrganizationsByIDs(ctx, *d_.db, ids)) {
    out.push_back(ToOrganization(row));
  }
  return out;
}

Organization Service::UpdateOrganization(const Context& ctx, const auth::Principal* p,
                                         std::string_view org_id, int64_t expected_version,
                                         const OrganizationPatch& patch) const {
  // Authorisation comes before the transaction and throws on refusal, so a refused caller opens
  // none. The code below uses the id from the scope, not the raw argument.
  store::OrgScope org =
      auth::AuthorizeOrg(ctx, *d_.db, p, org_id, auth::Permission::kOrganizationManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Organization row = store::GetOrganization(c, tx, org.ID());
    // Collected afresh on every attempt: a retried transaction checks the fields again.
    auth::ValidationError errs;
    // The audit diff holds the name and the codes by value, but only a flag for pec and billing
    // address, so their contents stay out of the audit entry. It is filled before the checks have
    // finished, which does no harm because ThrowIfAny discards it together with the edited row.
    json::Writer diff;
    diff.BeginObject();
    if (patch.name) {
      std::string name(TrimSpace(*patch.name));
      if (!auth::ValidName(name)) errs.Add("name", "invalid");
      row.name = name;
      diff.Key("name").String(name);
    }
    // Ties a patch field to its row field, error name and pattern so that one loop treats the
    // three codes alike. The pointers refer to the row of this attempt, so the table has to be
    // built inside the callback.
    struct CodeField {
      const std::optional<std::string>* value;
      std::string* target;
      const char* field;
      const RE2* pattern;
    };
    const CodeField codes[] = {
        {&patch.vat_number, &row.vat_number, "vat_number", &VATPattern()},
        {&patch.fiscal_code, &row.fiscal_code, "fiscal_code", &FiscalCodePattern()},
        {&patch.sdi_code, &row.sdi_code, "sdi_code", &SDIPattern()},
    };
    for (const auto& f : codes) {
      if (!*f.value) continue;
      std::string v = NormalizeCode(**f.value);
      // The pattern sees the normalised text: "it 123 456 789 01" is checked and stored as
      // "IT12345678901". Empty text skips the pattern, which is how a code is cleared.
      if (!v.empty() && !RE2::FullMatch(v, *f.pattern)) errs.Add(f.field, "invalid");
      *f.target = v;
      diff.Key(f.field).String(v);
    }
    if (patch.pec) {
      std::string pec(TrimSpace(*patch.pec));
      // Empty text clears the address without passing through NormalizeEmail, whose error would
      // otherwise be reported as an invalid field.
      if (!pec.empty()) {
        try {
          pec = auth::NormalizeEmail(pec);
        } catch (const Error&) {
          errs.Add("pec", "invalid");
        }
      }
      row.pec = pec;
      diff.Key("pec_changed").Bool(true);
    }
    if (patch.billing_address) {
      ValidateAddress(*patch.billing_address, "billing_address", errs);
      row.billing_address = store::JSON(EncodePostalAddress(*patch.billing_address));
      diff.Key("billing_address_changed").Bool(true);
    }
    diff.EndObject();
    // Must stay ahead of the store update: up to here the row may contain rejected values.
    errs.ThrowIfAny();
    row.updated_at = Now();
    try {
      // The expected version goes to the store with the write, so a stale caller is detected there
      // and not by comparing with the row read above.
      store::UpdateOrganization(c, tx, org.ID(), expected_version, row);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      // Rethrows the original error, so RunInTx sees it unaltered.
      throw;
    }
    d_.audit->Write(c, tx,
                    audit::Entry{row.id, "", auth::ActorOf(p), "organization.update",
                                 "organization", row.id, diff.Take()});
    event::OrganizationData data;
    data.organization_id = row.id;
    d_.outbox->WriteOrg(c, tx, row.id, "organization.updated", &data);
    return ToOrganization(row);
  });
}

std::vector<Marina> Service::ListMarinas(const Context& ctx, const auth::Principal* p,
                                         std::string_view org_id) const {
  RequireCaller(p);
  // A malformed id and an organisation outside the caller's grants get the same answer as a
  // missing one, so the caller cannot tell whether it exists.
  if (!store::ValidID(org_id) || !p->InOrganization(org_id)) throw Error(auth::kErrNotFound);
  try {
    // The returned scope is not needed; the call is made for its error when the organisation
    // cannot be resolved.
    store::ResolveOrgScope(ctx, *d_.db, org_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // Stays absent for an organisation-wide principal. Otherwise it is present, even if empty, and
  // holds the marina ids of the grants in this organisation.
  std::optional<std::vector<std::string>> only;
  if (!p->OrgWide(org_id)) {
    only.emplace();
    for (const auto& g : p->grants) {
      if (g.organization_id == org_id && !g.marina_id.empty()) only->push_back(g.marina_id);
    }
  }
  std::vector<Marina> out;
  for (const auto& row : store::ListMarinas(ctx, *d_.db, org_id, only)) {
    // A grant on a marina need not include reading it, so the permission is checked for each row
    // as well.
    if (p->Can(org_id, row.id, auth::Permission::kMarinaRead)) out.push_back(ToMarina(row));
  }
  return out;
}

Marina Service::CreateMarina(const Context& ctx, const auth::Principal* p,
                             std::string_view org_id, const CreateMarinaInput& in) const {
  store::OrgScope org =
      auth::AuthorizeOrg(ctx, *d_.db, p, org_id, auth::Permission::kOrganizationManage);
  // Text made up of blanks counts as empty and takes the default.
  auto or_default = [](std::string_view v, std::string_view def) {
    std::string_view t = TrimSpace(v);
    return std::string(t.empty() ? def : t);
  };
  std::string name(TrimSpace(in.name));
  std::string slug_text(TrimSpace(in.slug));
  std::string kind = or_default(in.kind, "marina");
  std::string timezone = or_default(in.timezone, "Europe/Rome");
  std::string locale = or_default(in.default_locale, "it");
  std::string currency = or_default(in.currency, "EUR");
  // Has to precede ValidateCommon, which accepts capitals only: " eur " is trimmed above and
  // becomes "EUR" here. The 32 is the distance between lower and upper case in ASCII.
  std::transform(currency.begin(), currency.end(), currency.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  // With no list given, the default locale becomes the list, so it passes the membership check by
  // itself. A given list must already contain it.
  std::vector<std::string> locales = in.locales.empty() ? std::vector<std::string>{locale}
                                                        : in.locales;
  auth::ValidationError errs;
  if (!auth::ValidName(name)) errs.Add("name", "invalid");
  try {
    slug::Validate(slug_text);
  } catch (const Error&) {
    errs.Add("slug", "invalid");
  }
  ValidateCommon(kind, timezone, currency, locales, locale, errs);
  // These checks depend on the input alone, so they run once, before the transaction, and a retry
  // does not repeat them.
  errs.ThrowIfAny();

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Built inside the callback, so a retried attempt starts from a fresh row and a fresh time.
    store::Marina row = auth::NewMarinaRow(org.ID(), name, slug_text, timezone, locale, Now());
    row.kind = kind;
    row.currency = currency;
    row.locales = store::Strings(Dedup(locales));
    try {
      // No query looks for the slug beforehand. The insert itself decides, so of two concurrent
      // creations with one slug the loser gets kErrSlugTaken.
      store::InsertMarina(c, tx, row);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrSlugTaken);
      throw;
    }
    // Inserted just now in this transaction.
    store::MarinaScope scope = store::MarinaScope::Unchecked(row.id, org.ID());
    json::Writer diff;
    diff.BeginObject().Key("slug").String(row.slug).Key("kind").String(row.kind).EndObject();
    d_.audit->Write(c, tx,
                    audit::Entry{org.ID(), row.id, auth::ActorOf(p), "marina.create", "marina",
                                 row.id, diff.Take()});
    event::MarinaData data;
    data.marina_id = row.id;
    d_.outbox->Write(c, tx, scope, "marina.created", data);
    return ToMarina(row);
  });
}

Marina Service::GetMarina(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaRead);
  return ToMarina(store::GetMarina(ctx, *d_.db, scope));
}

Marina Service::UpdateMarina(const Context& ctx, const auth::Principal* p,
                             std::string_view marina_id, int64_t expected_version,
                             const MarinaPatch& patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Row, errors and list of changes are local to the attempt, so a retry applies the patch to
    // the newly read row.
    store::Marina row = store::GetMarina(c, tx, scope);
    auth::ValidationError errs;
    std::vector<std::string> changed = ApplyMarinaPatch(row, patch, errs);
    errs.ThrowIfAny();
    row.updated_at = Now();
    try {
      store::UpdateMarina(c, tx, scope, expected_version, row);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    json::Writer diff;
    diff.BeginObject().Key("fields").BeginArray();
    // Only field names are recorded, not their old or new values.
    for (const auto& f : changed) diff.String(f);
    diff.EndArray().EndObject();
    d_.audit->Write(c, tx,
                    audit::Entry{scope.OrgID(), scope.ID(), auth::ActorOf(p), "marina.update",
                                 "marina", scope.ID(), diff.Take()});
    event::MarinaData data;
    data.marina_id = scope.ID();
    d_.outbox->Write(c, tx, scope, "marina.updated", data);
    return ToMarina(row);
  });
}

void Service::ArchiveMarina(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id) const {
  // Archiving needs the organisation permission, not the one that suffices for UpdateMarina. A
  // marina that is already archived is refused here as not found, so the conflict below arises
  // only when another archive lands after this check.
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kOrganizationManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::ArchiveMarina(c, tx, scope, Now());
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrAlreadyArchived);
      throw;
    }
    d_.audit->Write(c, tx,
                    audit::Entry{scope.OrgID(), scope.ID(), auth::ActorOf(p), "marina.archive",
                                 "marina", scope.ID(), ""});
    event::MarinaData data;
    data.marina_id = scope.ID();
    d_.outbox->Write(c, tx, scope, "marina.archived", data);
  });
}

PublicMarina Service::PublicBySlug(const Context& ctx, std::string_view slug_text) const {
  try {
    // A malformed slug ends in the same error as an unknown one and costs no query.
    // EmbedOriginCache relies on that error: it remembers not found, while a database failure,
    // rethrown below, is asked again.
    slug::Validate(slug_text);
  } catch (const Error&) {
    throw Error(auth::kErrNotFound);
  }
  store::Marina row;
  try {
    row = store::MarinaBySlug(ctx, *d_.db, slug_text);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // Fields are copied one by one because the answer goes to anonymous callers: ids, contacts,
  // settings and the rest of the row stay behind unless added here.
  PublicMarina pm;
  pm.slug = row.slug;
  pm.name = row.name;
  pm.default_locale = row.default_locale;
  pm.locales = row.locales;
  pm.booking_enabled = row.booking_enabled;
  pm.embed_origins = row.allowed_embed_origins;
  return pm;
}

}  // namespace vorlo::marina
