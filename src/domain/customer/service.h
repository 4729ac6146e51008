// The customer registry of a marina: persons and companies with their codes, billing address,
// contacts, tags, category, payment terms, IBAN and notes, and their consent history. Every
// operation authorises the caller on the marina first (customers.read for reads,
// customers.write for writes) and writes its change, one audit entry and its event in one
// transaction. Missing customers, customers of another marina and malformed ids all read as
// auth::kErrNotFound, like a marina without a grant. The service holds no mutable state and is
// shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/postal_address.h"
#include "base/time.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/customer/errors.h"
#include "domain/event/outbox.h"
#include "filestore/store.h"
#include "store/customers.h"
#include "store/vessels.h"
#include "store/db/db.h"

namespace vorlo::customer {

using Principal = auth::Principal;

// A postal address, stored as one JSON object with every key present.
using Address = PostalAddress;

struct Contact {
  std::string label;
  std::string value;
  bool operator==(const Contact&) const = default;
};

struct PaymentTerms {
  int64_t days = 0;  // 0..365
  bool end_of_month = false;
  bool operator==(const PaymentTerms&) const = default;
};

// What every operation answers; empty texts and zero times are shown as null by the views.
struct Customer {
  std::string id;
  std::string kind;
  std::string first_name;
  std::string last_name;
  std::string company_name;
  std::string display_name;
  std::string fiscal_code;
  std::string vat_number;
  std::string sdi_code;
  std::string pec;
  Address billing_address;
  std::string nationality;
  std::string locale;
  std::vector<Contact> emails;
  std::vector<Contact> phones;
  std::string category;
  std::vector<std::string> tags;
  std::optional<PaymentTerms> payment_terms;
  std::string iban_masked;  // country code, bullets and the last four characters
  std::string notes;
  std::string merged_into_id;
  Time anonymized_at;
  Time archived_at;
  int64_t version = 0;
  Time created_at;
  Time updated_at;
};

// One entry of a customer list.
struct Summary {
  std::string id;
  std::string kind;
  std::string display_name;
  std::string fiscal_code;
  std::string vat_number;
  std::string category;
  std::vector<std::string> tags;
  std::string primary_email;
  std::string primary_phone;
  int64_t vessel_count = 0;
  Time archived_at;
  Time anonymized_at;
  std::string merged_into_id;
};

// The input of Create and Update: an absent field leaves the record unchanged; a present empty
// text clears an optional text (for iban: removes the stored IBAN).
struct Patch {
  std::optional<std::string> kind;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> company_name;
  std::optional<std::string> fiscal_code;
  std::optional<std::string> vat_number;
  std::optional<std::string> sdi_code;
  std::optional<std::string> pec;
  std::optional<Address> billing_address;
  std::optional<std::string> nationality;
  std::optional<std::string> locale;
  std::optional<std::vector<Contact>> emails;
  std::optional<std::vector<Contact>> phones;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> tags;
  std::optional<PaymentTerms> payment_terms;
  bool clear_payment_terms = false;
  std::optional<std::string> iban;
  std::optional<std::string> notes;
};

struct CreateResult {
  Customer customer;
  std::vector<Summary> possible_duplicates;
};

struct ListFilter {
  std::string search;
  std::string category;
  std::string tag;
  bool archived = false;
};

struct SummaryPage {
  std::vector<Summary> items;
  std::string next_cursor;
};

struct UserRef {
  std::string id;
  std::string name;
};

// One consent decision as the API shows it; the text hash stays inside.
struct Consent {
  std::string id;
  std::string kind;
  std::string policy_version;
  bool granted = false;
  std::string source;
  std::optional<UserRef> recorded_by;
  Time recorded_at;
};

struct ConsentInput {
  std::string kind;
  std::string policy_version;
  bool granted = false;
  std::string source;
};

// One vessel on which the customer holds roles: its roles in link order and the share of its
// "owner" link (0 when it is no owner).
struct VesselLink {
  std::string vessel_id;
  std::vector<std::string> roles;
  int64_t share_millis = 0;
};

// The customer page: the customer, its vessel links, the consent in force of each kind and
// its suspected duplicates.
struct CustomerOverview {
  Customer customer;
  std::vector<VesselLink> vessels;
  std::vector<Consent> consents;
  std::vector<Summary> duplicates;
};

// One vessel party link of the customer as stored.
struct PartyRow {
  std::string vessel_id;
  std::string customer_id;
  std::string role;
  int64_t share_millis = 0;
};

// The customer's side of its personal-data export: the whole consent history, newest first,
// and its party links by vessel and role.
struct CustomerExport {
  Customer customer;
  std::vector<Consent> consents;
  std::vector<PartyRow> parties;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  std::optional<crypto::KeyRing> keys;  // required: seals the IBAN
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  const filestore::Store* files = nullptr;  // anonymisation removes the customer's scans
  log::Logger log;
};

// The key-ring context of a customer's sealed IBAN: bound to the row, so a sealed value
// cannot be moved to another customer.
std::string IBANContext(std::string_view customer_id);

class Service {
 public:
  explicit Service(Deps deps);

  CreateResult Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                      const Patch& patch) const;
  Customer Get(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view id) const;
  // Search is turned into a term with SearchTerm; a category outside the five is refused.
  SummaryPage List(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view cursor, int64_t limit, const ListFilter& filter) const;
  Customer Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id, int64_t expected_version, const Patch& patch) const;
  // Archiving an archived customer, or unarchiving a live one, fails with store::kErrConflict.
  void Archive(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view id) const;
  void Unarchive(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view id) const;
  std::vector<Summary> Duplicates(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view id) const;
  // Folds up to ten sources into the target: their vessel links, documents, deadlines and
  // consents move to it and each source becomes an archived tombstone merged into it. The
  // target's own fields stay; its version (expected_version) rises by one.
  Customer Merge(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view target_id, int64_t expected_version,
                 const std::vector<std::string>& source_ids) const;
  // Erases the customer's personal data for good: blanks the row, deletes its own documents
  // (their files' contents once committed), its deadlines and its vessel links; consents stay.
  void Anonymize(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view id, bool confirm) const;

  Consent RecordConsent(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view customer_id, const ConsentInput& in) const;
  // The whole history, newest first: the first consent of each kind is the one in force.
  std::vector<Consent> ListConsents(const Context& ctx, const Principal& p,
                                    std::string_view marina_id,
                                    std::string_view customer_id) const;

  // customers.read. Read in one snapshot; none of the duplicates for an anonymised customer.
  CustomerOverview Overview(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id) const;
  // customers.read. Writes the audit entry "customer.export" in the same transaction, so the
  // export is recorded even when the caller's later reads fail.
  CustomerExport Export(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id) const;

  // The clock's current time, in UTC.
  Time Now() const;
  // Validates and normalises `patch` into `row` (in create mode also filling defaults) and
  // answers the JSON names of the fields whose stored form changed. Collects every field error
  // into one auth::ValidationError; the row is then left half-changed and must be dropped.
  std::vector<std::string> Apply(store::Customer& row, bool create, const Patch& patch) const;
  Customer ToCustomer(const store::Customer& row) const;
  // Suspected duplicates of a row among the live, unmerged customers of its marina.
  std::vector<Summary> DuplicatesOf(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    const store::Customer& row) const;
  std::vector<Summary> Summaries(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope,
                                 const std::vector<store::Customer>& rows) const;

 private:
  void SetArchived(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view id, bool archived) const;
  void MoveParties(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   std::string_view target_id, const std::vector<std::string>& source_ids,
                   Time now) const;
  void WriteAudit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const Principal& p, std::string_view action, std::string_view entity_id,
                  std::string diff) const;

  Deps d_;
};

// The user id → reference of each distinct non-empty id that names a user.
std::map<std::string, UserRef> UserRefs(const Context& ctx, store::Runner& r,
                                        const std::vector<std::string>& ids);
// The links grouped by vessel in link order: the first link of a vessel opens its entry, every
// link adds its role, an "owner" link sets the share.
std::vector<VesselLink> VesselLinks(const std::vector<store::VesselParty>& links);
// Stored consents as the API shows them, in the same order.
std::vector<Consent> ToConsents(const Context& ctx, store::Runner& r,
                                const std::vector<store::Consent>& rows);
Summary ToSummary(const store::Customer& row, int64_t vessel_count);
// The consent in force of each kind found in `history`: the latest record of the kind, by
// recording time and, between equal times, by the larger id. Newest first, as the history.
std::vector<Consent> LatestConsents(const std::vector<Consent>& history);

}  // namespace vorlo::customer
