// Organisations and marinas: the root of tenancy. An organisation is the legal entity with its
// fiscal data; a marina is one harbour or boatyard that it runs, and every other row of the
// system belongs to exactly one marina. The rules (who may create, edit or archive, slug syntax)
// belong to the tenancy service; these functions write what they are given.
//
// Every function runs one or two statements on the runner it is given and opens no transaction
// of its own; callers that need several to hold together pass a Tx. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "organizations". Optional text columns are written as NULL when empty.
struct Organization {
  std::string id;
  std::string name;
  std::string vat_number;   // empty is NULL
  std::string fiscal_code;  // empty is NULL
  JSON billing_address;     // the address object
  std::string sdi_code;     // recipient code for electronic invoices; empty is NULL
  std::string pec;          // certified e-mail address; empty is NULL
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "marinas". A marina is live while archived_at is zero.
struct Marina {
  std::string id;
  std::string organization_id;
  std::string slug;
  std::string name;
  std::string kind;  // "marina", "yard" or "both"
  std::string timezone;
  std::string currency;
  std::string default_locale;
  Strings locales;
  JSON contacts;  // an empty JSON is written as NULL
  JSON address;
  JSON geo;
  std::string concession_ref;            // empty is NULL
  calendar::Date concession_expires_on;  // zero is NULL
  JSON settings;
  int64_t settings_version = 1;
  JSON theme;
  bool booking_enabled = false;
  Strings allowed_embed_origins;
  int64_t version = 1;
  Time archived_at;  // zero is NULL
  Time created_at;
  Time updated_at;
};

// Inserts the record unchanged (the caller sets id, version 1 and both times). Every error,
// a unique-key violation included, is thrown unchanged.
void InsertOrganization(const Context& ctx, Runner& runner, const Organization& org);
// The organisation `id`; kErrNotFound when there is none (or the id is malformed).
Organization GetOrganization(const Context& ctx, Runner& runner, std::string_view id);
// The organisations among `ids` (malformed ids dropped; none left: no statement), ordered by
// name, then id.
std::vector<Organization> OrganizationsByIDs(const Context& ctx, Runner& runner,
                                             const std::vector<std::string>& ids);
// Writes name, vat_number, fiscal_code, billing_address, sdi_code, pec and updated_at of the
// organisation `id` from `org` when its version is `expected_version`, and raises the version;
// on success org.version becomes expected_version + 1. Throws kErrNotFound when the row does
// not exist, kErrVersionMismatch when it has another version; org is then unchanged.
void UpdateOrganization(const Context& ctx, Runner& runner, std::string_view id,
                        int64_t expected_version, Organization& org);

// Inserts the record unchanged. A unique-key violation (the slug taken by any marina, live or
// archived, or a repeated id) throws kErrConflict; other errors pass unchanged.
void InsertMarina(const Context& ctx, Runner& runner, const Marina& marina);
// The scope's marina, archived or not; kErrNotFound when it does not exist.
Marina GetMarina(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The live marinas of `org_id`, ordered by name, then id; restricted to `ids` when given (an
// empty list, or one of malformed ids only, gives an empty answer without a statement).
std::vector<Marina> ListMarinas(const Context& ctx, Runner& runner, std::string_view org_id,
                                const std::optional<std::vector<std::string>>& ids = std::nullopt);
// The live marinas among `ids`, ordered by name, then id.
std::vector<Marina> ActiveMarinasByIDs(const Context& ctx, Runner& runner,
                                       const std::vector<std::string>& ids);
// The live marinas of the organisations `org_ids`, ordered by name, then id.
std::vector<Marina> ActiveMarinasOfOrganizations(const Context& ctx, Runner& runner,
                                                 const std::vector<std::string>& org_ids);
// The live marina whose slug is exactly `slug`; kErrNotFound when none (or only an archived
// one) has it.
Marina MarinaBySlug(const Context& ctx, Runner& runner, std::string_view slug);
// Writes the 17 editable columns (name, kind, timezone, currency, default_locale, locales,
// contacts, address, geo, concession_ref, concession_expires_on, settings, settings_version,
// theme, booking_enabled, allowed_embed_origins, updated_at) of the scope's live marina from
// `marina` when its version is `expected_version`, and raises the version; on success
// marina.version becomes expected_version + 1. Slug, organisation, archived_at and created_at
// never change here. Throws kErrNotFound when the marina does not exist, kErrVersionMismatch
// when it has another version or is archived.
void UpdateMarina(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  int64_t expected_version, Marina& marina);
// Archives the scope's live marina at `at` (archived_at and updated_at, version raised).
// Throws kErrConflict when no live marina was touched (already archived, or no such marina).
void ArchiveMarina(const Context& ctx, Runner& runner, const MarinaScope& scope, Time at);

}  // namespace vorlo::store
