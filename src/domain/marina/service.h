// Organisations and marinas: the tenancy service. An organisation is the legal and billing
// entity; each of its marinas is the tenant of every other table. The service reads and edits
// organisations, lists, creates, reads, edits and archives marinas, and answers the anonymous
// lookup of a marina by its public slug. Organisations themselves are created only together
// with their first owner, by the account service.
//
// Every change runs in one transaction together with its audit entry and its outbox event.
// The service holds no mutable state: safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/marina/errors.h"
#include "base/error.h"
#include "base/log.h"
#include "base/postal_address.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "store/db/db.h"
#include "store/organizations.h"

namespace vorlo::marina {

// The languages marinas and members may use; "it" is the default.
inline constexpr std::string_view kSupportedLocales[] = {"it", "en"};
inline constexpr std::string_view kMarinaKinds[] = {"marina", "yard", "both"};
// More allowed embed origins than this are refused.
inline constexpr size_t kMaxEmbedOrigins = 20;
// The largest settings or theme document, in bytes.
inline constexpr size_t kMaxJSONDocument = 65536;

bool SupportedLocale(std::string_view locale);

// A postal address, stored as one JSON object with every key present.
using Address = PostalAddress;

struct Contacts {
  std::string email;
  std::string phone;
  std::string website;
  std::string vhf_channel;
  bool operator==(const Contacts&) const = default;
};

// A position in WGS84 degrees times 10^7.
struct Geo {
  int64_t lat_e7 = 0;
  int64_t lon_e7 = 0;
  bool operator==(const Geo&) const = default;
};

struct Organization {
  std::string id;
  std::string name;
  std::string vat_number;   // upper case, no spaces; empty: none
  std::string fiscal_code;  // likewise
  Address billing_address;
  std::string sdi_code;  // electronic-invoicing code; empty: none
  std::string pec;       // certified e-mail, lower case; empty: none
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};
};

struct Marina {
  std::string id;
  std::string organization_id;
  std::string slug;
  std::string name;
  std::string kind;
  std::string timezone;
  std::string currency;
  std::string default_locale;
  std::vector<std::string> locales;
  Contacts contacts;
  Address address;
  std::optional<Geo> geo;
  std::string concession_ref;
  calendar::Date concession_expires_on;  // zero: none
  std::string settings;  // compact JSON object
  std::string theme;     // compact JSON object
  bool booking_enabled = false;
  std::vector<std::string> allowed_embed_origins;
  int64_t version = 0;
  Time archived_at{};  // zero while active
  Time created_at{};
  Time updated_at{};
};

// What anybody may learn about an active marina.
struct PublicMarina {
  std::string slug;
  std::string name;
  std::string default_locale;
  std::vector<std::string> locales;
  bool booking_enabled = false;
  std::vector<std::string> embed_origins;
};

struct CreateMarinaInput {
  std::string name;
  std::string slug;
  std::string kind;            // empty: "marina"
  std::string timezone;        // empty: "Europe/Rome"
  std::string currency;        // empty: "EUR"
  std::string default_locale;  // empty: "it"
  std::vector<std::string> locales;  // empty: the default locale alone
};

// An absent field stays unchanged; a present empty text clears it (the name excepted).
struct OrganizationPatch {
  std::optional<std::string> name;
  std::optional<std::string> vat_number;
  std::optional<std::string> fiscal_code;
  std::optional<Address> billing_address;
  std::optional<std::string> sdi_code;
  std::optional<std::string> pec;
};

// An absent field stays unchanged; the clear flags win over a value beside them.
struct MarinaPatch {
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<std::string> timezone;
  std::optional<std::string> currency;
  std::optional<std::string> default_locale;
  std::optional<std::vector<std::string>> locales;
  std::optional<Contacts> contacts;
  std::optional<Address> address;
  std::optional<Geo> geo;
  bool clear_geo = false;
  std::optional<std::string> concession_ref;
  std::optional<calendar::Date> concession_expires_on;
  bool clear_concession_expires_on = false;
  std::optional<std::string> settings;  // raw JSON
  std::optional<std::string> theme;     // raw JSON
  std::optional<bool> booking_enabled;
  std::optional<std::vector<std::string>> allowed_embed_origins;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

// Every operation but PublicBySlug takes the caller's principal (null: "auth: unauthenticated")
// and answers the authorisation errors of the access core: "auth: not found" for anything
// missing, archived or outside the caller's grants, "auth: forbidden" for a missing
// permission. Field errors are collected and thrown together as one auth::ValidationError;
// nothing is written then.
class Service {
 public:
  // Every pointer of `deps` must outlive the service.
  explicit Service(Deps deps);

  // The organisations in which the principal holds a grant, by name, then id.
  std::vector<Organization> ListOrganizations(const Context& ctx, const auth::Principal* p) const;
  // "organization.manage". Throws kErrVersionMismatch for a stale version (row unchanged).
  Organization UpdateOrganization(const Context& ctx, const auth::Principal* p,
                                  std::string_view org_id, int64_t expected_version,
                                  const OrganizationPatch& patch) const;
  // The active marinas of the organisation on which the principal holds "marina.read".
  std::vector<Marina> ListMarinas(const Context& ctx, const auth::Principal* p,
                                  std::string_view org_id) const;
  // "organization.manage". Throws kErrSlugTaken when any marina, archived ones included, has
  // the slug.
  Marina CreateMarina(const Context& ctx, const auth::Principal* p, std::string_view org_id,
                      const CreateMarinaInput& in) const;
  // "marina.read".
  Marina GetMarina(const Context& ctx, const auth::Principal* p, std::string_view marina_id) const;
  // "marina.configure". Throws kErrVersionMismatch for a stale version or a marina archived
  // since it was read.
  Marina UpdateMarina(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                      int64_t expected_version, const MarinaPatch& patch) const;
  // "organization.manage" on the marina. Throws kErrAlreadyArchived when a concurrent archive
  // came first.
  void ArchiveMarina(const Context& ctx, const auth::Principal* p,
                     std::string_view marina_id) const;
  // Anonymous. An invalid slug is answered "auth: not found" before any query, as is a slug
  // that no active marina bears.
  PublicMarina PublicBySlug(const Context& ctx, std::string_view slug) const;

 private:
  Time Now() const;

  Deps d_;
};

// Applies `patch` to the stored row in place: the changed field names in patch order (a
// present field counts whether or not its check passed) and the field errors found.
std::vector<std::string> ApplyMarinaPatch(store::Marina& row, const MarinaPatch& patch,
                                          auth::ValidationError& errs);

// The compact form of a settings or theme document, or nullopt when it is not a JSON object
// of at most kMaxJSONDocument bytes.
std::optional<std::string> JSONDocument(std::string_view raw);

// The record of a stored row (lenient: undecodable contacts or addresses give empty fields).
Organization ToOrganization(const store::Organization& row);
Marina ToMarina(const store::Marina& row);

}  // namespace vorlo::marina
