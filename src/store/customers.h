// Customers and their consent history. Customers are never deleted: they are archived, merged
// into another customer (archived and pointing at the survivor) or anonymised. Consents are an
// insert-only history; the decision in force for a kind is its newest row.
//
// The rules (validation, normalisation, sealing of the IBAN, search text) belong to the
// customer service; these functions write what they are given, inside the caller's
// transaction. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "customers", one field per column in the table's order. The fields marked "empty
// is NULL" are stored as NULL when empty (text, JSON) or zero (time) and read back so.
struct Customer {
  std::string id;
  std::string marina_id;
  std::string kind;  // "person" or "company"
  std::string first_name;
  std::string last_name;
  std::string company_name;
  std::string fiscal_code;  // upper case; empty is NULL
  std::string vat_number;   // empty is NULL
  std::string sdi_code;     // empty is NULL
  std::string pec;          // lower case; empty is NULL
  JSON billing_address;     // NOT NULL column: always a JSON object
  std::string nationality;  // two characters; empty is NULL
  std::string locale;
  JSON emails;  // NOT NULL column: a JSON list of {label, value}
  JSON phones;  // NOT NULL column: a JSON list of {label, value}
  std::string category;  // empty is NULL
  Strings tags;
  JSON payment_terms;        // empty is NULL
  std::string iban_enc;      // sealed by the caller; empty is NULL
  std::string iban_last4;    // empty is NULL
  std::string notes;
  std::string search_text;   // folded, composed by the caller
  std::string merged_into_id;  // empty is NULL
  Time anonymized_at;          // zero is NULL
  Time archived_at;            // zero is NULL
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "consents". The record keeps text_sha256 before created_at.
struct Consent {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string kind;  // "terms", "privacy", "marketing" or "third_party"
  std::string policy_version;
  bool granted = false;
  std::string source;               // "desk", "online", "import" or "api"
  std::string recorded_by_user_id;  // empty is NULL
  Time recorded_at;
  std::string text_sha256;  // empty is NULL
  Time created_at;
};

// The filter of ListCustomers; empty fields add no condition.
struct CustomerFilter {
  std::string search;  // folded term matched against the customer's and its vessels' texts
  std::string category;
  std::string tag;        // an exact element of tags
  bool archived = false;  // the archived list instead of the live one
};

// Inserts all 28 columns from the record; database errors pass unchanged.
void InsertCustomer(const Context& ctx, Runner& runner, const Customer& c);
// The customer `id` of the scope's marina; kErrNotFound when none (or the id is malformed).
Customer GetCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// The customers of the marina among `ids` (malformed ones dropped), ascending id.
std::vector<Customer> CustomersByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& ids);
// The same customers as CustomersByIDs with only what a name is made of read: id, marina_id,
// kind, first_name, last_name, company_name and anonymized_at; every other field keeps its
// default. For pages that show names beside rows of their own.
std::vector<Customer> CustomerNamesByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids);
// Writes every column but id, marina_id, version and created_at from `c` when the row's
// version is `expected_version`, and raises the version; on success c.version becomes
// expected_version + 1. kErrNotFound for a missing row, kErrVersionMismatch for a stale one.
void UpdateCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Customer& c);
// One page of the marina's live (or, with filter.archived, archived) customers, newest first.
// A search term also finds the customers with any role on a vessel whose search text holds it.
// kErrInvalidCursor for a malformed cursor.
Page<Customer> ListCustomers(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const CustomerFilter& filter, int64_t limit,
                             std::string_view cursor);
// At most 50 customers of the marina, neither merged nor anonymised and other than
// `exclude_id`, whose fiscal code or VAT number equals the given one or whose search text holds
// one of `texts`; ascending id. Nothing to compare: an empty answer without a statement.
std::vector<Customer> CustomerDuplicateCandidates(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view exclude_id,
                                                  std::string_view fiscal_code,
                                                  std::string_view vat_number,
                                                  const std::vector<std::string>& texts);
// The number of distinct vessels each customer has any role on; customers without vessels are
// absent from the map.
std::map<std::string, int64_t> VesselCountsOfCustomers(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids);
// Every customer row of the marina: archived, merged and anonymised ones included.
int64_t CountCustomers(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The smallest customer id of the marina, whatever the customer's state; empty when none.
std::string FirstCustomerID(const Context& ctx, Runner& runner, const MarinaScope& scope);

// Inserts all 11 columns from the record; database errors pass unchanged.
void InsertConsent(const Context& ctx, Runner& runner, const Consent& c);
// The customer's consents, newest recorded_at first and the greater id first among equal
// times, so the first row of each kind is the one in force. A malformed id gives no rows.
std::vector<Consent> ListConsents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view customer_id);

// Upper-cased fiscal_code → id of the customer whose upper-cased fiscal code is one of `codes` (passed trimmed and upper-cased), archived, merged
// and anonymised ones too; the oldest id wins a shared code. No query for an empty list.
std::map<std::string, std::string> CustomerIDsByFiscalCode(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   const std::vector<std::string>& values);

// The upper-cased fiscal codes among `values` (passed trimmed and upper-cased) that more than
// one customer of the marina holds, archived, merged and anonymised ones too. No query for an
// empty list.
std::set<std::string> SharedFiscalCodes(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& values);

}  // namespace vorlo::store
