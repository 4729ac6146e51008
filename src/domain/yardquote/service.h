// The yard-quote service: the yard catalogue, its formulas and settings, and the yard quotes.
// The admin API, the public quote links, the expiry job and the work-order service reach the
// subsystem only through it. Reads need "yard.read" or "yard.manage", writes "yard.manage";
// every write holds its rows, one audit entry and its event in one transaction. The service
// keeps no state after wiring (no cache, no counters, no locks) and is shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/yardquote/errors.h"
#include "domain/yardquote/price/snapshot.h"
#include "store/db/db.h"
#include "store/yard_catalog.h"
#include "store/yard_quotes.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist
namespace vorlo::docs {
class Service;
struct View;
}  // namespace vorlo::docs
namespace vorlo::magiclink {
class Service;
struct Link;
}  // namespace vorlo::magiclink
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar

namespace vorlo::yardquote {

using Principal = auth::Principal;

class CatalogEnv;
class Validator;
struct VariableInput;
struct VariablePatch;
struct VariableView;
struct TableInput;
struct TablePatch;
struct TableView;
struct ValidateInput;
struct ValidateResult;
struct WorkTypeInput;
struct WorkTypePatch;
struct QualificationInput;
struct QualificationPatch;
struct YardItem;
struct ItemFilter;
struct ItemPage;
struct ItemSettingsInput;
struct PackageInput;
struct VersionInput;
struct PackageFilter;
struct PackageView;
struct PackagePage;
struct BuildInput;
struct Built;
struct Preview;
struct QuoteInput;
struct QuotePatch;
struct QuoteFilter;
struct QuoteView;
struct QuotePage;
struct VariationOrder;
struct AcceptResult;
struct SendResult;
struct CustomerContact;
struct PublicQuote;
struct PublicAcceptance;

// The record handed to the order creator when a quote is accepted.
struct AcceptedQuote {
  store::YardQuote quote;  // as stored by the acceptance: accepted, decided, channel set
  std::vector<store::YardQuoteLine> lines;
  price::Snapshot snapshot;
  Time accepted_at;
  std::string via;  // "panel" or "link"
};

// The priced lines of a hand-made work order and the snapshot they were priced on.
struct PricedOrderLines {
  std::vector<price::Line> lines;
  price::Snapshot snapshot;
};

// Prices the selections of a work order exactly as a quote would, in the caller's
// transaction; stores nothing.
class LinePricer {
 public:
  virtual ~LinePricer() = default;
  virtual PricedOrderLines PriceOrderLinesTx(const Context& ctx, store::Tx& tx,
                                             const store::MarinaScope& scope,
                                             std::string_view customer_id,
                                             std::string_view vessel_id, calendar::Date day,
                                             const std::vector<price::Selection>& selections,
                                             const price::Values& job_inputs) const = 0;
};

struct OrderRef {
  std::string work_order_id;
  std::string number;
  std::string advance_charge_id;  // empty when none
};

// Creates or extends the work order of an accepted quote, inside the acceptance transaction.
class OrderCreator {
 public:
  virtual ~OrderCreator() = default;
  virtual OrderRef ApplyVariationTx(const Context& ctx, store::Tx& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    const AcceptedQuote& q) = 0;
  virtual OrderRef CreateFromQuoteTx(const Context& ctx, store::Tx& tx,
                                     const store::MarinaScope& scope, const audit::Actor& actor,
                                     const AcceptedQuote& q) = 0;
};

// The test vessel on which formulas and test cases are evaluated. Lengths in centimetres, the
// displacement in kilograms, engine powers in kilowatts.
struct TestVessel {
  int64_t loa_cm = 1200;
  int64_t beam_cm = 400;
  int64_t draft_cm = 150;
  int64_t air_draft_cm = 0;
  int64_t lwl_cm = 0;
  int64_t displacement_kg = 0;
  std::string hull_type = "monohull_sail";
  std::string hull_material;
  std::vector<int64_t> engines_kw = {55};
  int64_t year_built = 2010;
  bool operator==(const TestVessel&) const = default;
};

// The hull types, in their order; also the allowed values of the variable "hull_type".
inline constexpr const char* kHullTypes[] = {"monohull_motor", "monohull_sail", "catamaran",
                                             "trimaran",       "rib",           "gozzo",
                                             "other"};

struct SettingsView {
  store::YardSettings row;  // stored, or the defaults at version 0
  TestVessel test_vessel;
};

// Every field is optional: absent keeps the current value.
struct SettingsInput {
  std::optional<TestVessel> test_vessel;
  std::optional<int64_t> quote_validity_days;
  std::optional<int64_t> deposit_bp;
  std::optional<bool> advance_on_accept;
  std::optional<int64_t> external_markup_bp;
  std::optional<std::string> external_item_id;
  bool clear_external_item = false;
  std::optional<bool> fixed_includes_external;
  std::optional<bool> workers_issue_materials;
  std::optional<int64_t> lift_from_slot;
  std::optional<int64_t> lift_to_slot;
  std::optional<bool> lift_request_on_move;
};

struct Deps {
  store::DB* db = nullptr;                    // required
  const clock::Clock* clock = nullptr;        // required
  const audit::Writer* audit = nullptr;       // absent: no audit entries
  const event::Outbox* outbox = nullptr;      // absent: no events
  log::Logger log;                            // unset: discards everything
  const crypto::KeyRing* keys = nullptr;      // absent: no bank details on the letterhead
  const pricelist::Service* prices = nullptr; // absent: no item has a list price
  docs::Service* docs = nullptr;              // absent: no quote documents
  const magiclink::Service* links = nullptr;  // absent: no customer links
  notify::Service* notify = nullptr;          // absent: no e-mail
  OrderCreator* orders = nullptr;             // set by SetOrderCreator while wiring
};

class Service final : public LinePricer {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Sets the work-order side; called once while the application is wired.
  void SetOrderCreator(OrderCreator* orders) { d_.orders = orders; }

  // ---- Settings ----

  // The marina's settings read in the caller's transaction, or the defaults (version 0) when it
  // never saved them. No access check. Other store errors are thrown.
  store::YardSettings SettingsTx(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope) const;
  // Needs "yard.read" or "yard.manage".
  SettingsView GetSettings(const Context& ctx, const Principal& p,
                           std::string_view marina_id) const;
  // Needs "yard.manage". `version` is 0 while nothing is stored; a stale one throws
  // kErrVersionMismatch. Field errors come together in one auth validation error; nothing is
  // written then.
  SettingsView PutSettings(const Context& ctx, const Principal& p, std::string_view marina_id,
                           int64_t version, const SettingsInput& in) const;

  // ---- Formula variables, band tables and the formula check ----

  // The thirteen built-ins, then the stored variables by name, each with its test value.
  std::vector<VariableView> ListVariables(const Context& ctx, const Principal& p,
                                          std::string_view marina_id) const;
  // Field errors (one auth validation error) come before formulas; a change that breaks any
  // catalogue formula throws a FormulaError and writes nothing. A used name throws
  // kErrCodeTaken, a stale version kErrVersionMismatch, a missing row "auth: not found".
  VariableView CreateVariable(const Context& ctx, const Principal& p, std::string_view marina_id,
                              const VariableInput& in) const;
  VariableView UpdateVariable(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id, int64_t version,
                              const VariablePatch& patch) const;
  // Throws kErrInUse while a derived variable, a package's current version or an item formula
  // names the variable.
  void DeleteVariable(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, int64_t version) const;
  std::vector<TableView> ListTables(const Context& ctx, const Principal& p,
                                    std::string_view marina_id) const;
  TableView CreateTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const TableInput& in) const;
  TableView UpdateTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id, int64_t version, const TablePatch& patch) const;
  // Parses, checks and evaluates one formula; writes nothing. Problems of the formula are
  // issues; only an unknown purpose (field error), a vessel of another marina and store errors
  // fail the call.
  ValidateResult ValidateFormula(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, const ValidateInput& in) const;

  // ---- Work types and qualifications ----

  // Ordered by sort order, then code; only those whose active flag equals `active` when given.
  std::vector<store::WorkType> ListWorkTypes(const Context& ctx, const Principal& p,
                                             std::string_view marina_id,
                                             std::optional<bool> active) const;
  // Field errors come together in one auth validation error; a used code throws kErrCodeTaken.
  store::WorkType CreateWorkType(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, const WorkTypeInput& in) const;
  store::WorkType UpdateWorkType(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view id,
                                 int64_t version, const WorkTypePatch& patch) const;
  std::vector<store::YardQualification> ListQualifications(const Context& ctx,
                                                           const Principal& p,
                                                           std::string_view marina_id,
                                                           std::optional<bool> active) const;
  // The labour item's yard settings are made to name the qualification in the same
  // transaction; a labour item already taken throws kErrCodeTaken.
  store::YardQualification CreateQualification(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               const QualificationInput& in) const;
  store::YardQualification UpdateQualification(const Context& ctx, const Principal& p,
                                               std::string_view marina_id, std::string_view id,
                                               int64_t version,
                                               const QualificationPatch& patch) const;

  // ---- Yard items ----

  // The items of the five yard types by code, with their settings.
  ItemPage ListItems(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view cursor, int64_t limit, const ItemFilter& filter) const;
  YardItem GetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view item_id) const;
  // `version` is 0 while the item has no settings. Field errors first (one validation
  // error), then the formulas (a FormulaError); never both.
  YardItem PutItemSettings(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view item_id, int64_t version,
                           const ItemSettingsInput& in) const;

  // ---- Work packages ----

  PackagePage ListPackages(const Context& ctx, const Principal& p, std::string_view marina_id,
                           const PackageFilter& filter, std::string_view cursor,
                           int64_t limit) const;
  // `version` 0: the current one.
  PackageView GetPackage(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id, int64_t version) const;
  PackageView CreatePackage(const Context& ctx, const Principal& p, std::string_view marina_id,
                            const PackageInput& in) const;
  // Writes the next version and makes it current; `version` is the package row's.
  PackageView SaveVersion(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t version, const VersionInput& in) const;
  PackageView SetPackageActive(const Context& ctx, const Principal& p,
                               std::string_view marina_id, std::string_view id, int64_t version,
                               bool active) const;

  // ---- The quote build ----

  // Assembles, checks and prices a quote's input in the caller's runner; writes nothing.
  // More than 50 selections, 50 manual lines or 200 overrides are refused before any read.
  Built Build(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
              const BuildInput& in) const;
  // Every qualification of the marina by id.
  std::map<std::string, store::YardQualification> QualMap(const Context& ctx, store::Runner& r,
                                                          const store::MarinaScope& scope) const;
  // The build of a work order's selections: no overrides, manual lines or vessel corrections,
  // a deposit of 0, switched-off packages refused. No quote, number, audit entry or event.
  PricedOrderLines PriceOrderLinesTx(const Context& ctx, store::Tx& tx,
                                     const store::MarinaScope& scope,
                                     std::string_view customer_id, std::string_view vessel_id,
                                     calendar::Date day,
                                     const std::vector<price::Selection>& selections,
                                     const price::Values& job_inputs) const override;

  // ---- Yard quotes ----

  // A new draft job quote. Needs "yard.manage". Term errors come together in one validation
  // error; the build's errors are returned as they come; nothing is written then.
  QuoteView Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                   const QuoteInput& in) const;
  // A new draft variation quote of `order`, in the caller's transaction, on the order's customer
  // and vessel. "auth: forbidden" without "yard.manage" in the scope.
  QuoteView CreateVariationTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                              const Principal& p, const VariationOrder& order,
                              const QuoteInput& in) const;
  QuoteView Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view id) const;
  // Newest first; limit 50 when not positive, at most 200.
  QuotePage List(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view cursor, int64_t limit, const QuoteFilter& filter) const;
  // Edits a draft at the expected version. Without new selections the frozen prices are kept.
  QuoteView Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view id, int64_t version, const QuotePatch& patch) const;
  // Prices a draft again from the current catalogue, moving past dates to today.
  QuoteView Recompute(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, int64_t version) const;
  // Builds and prices an input without writing anything.
  yardquote::Preview Preview(const Context& ctx, const Principal& p, std::string_view marina_id,
                             const QuoteInput& in) const;

  // ---- The life cycle of a quote ----

  // Accepts an open quote on the customer's behalf and hands it to the order creator. A zero
  // version checks none.
  AcceptResult Accept(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, int64_t version) const;
  // Sends an open quote: its document, the customer's link and, unless `manual`, the e-mail.
  // A zero version checks none; an empty locale is the customer's.
  SendResult Send(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id, int64_t version, bool manual,
                  std::string_view locale) const;
  // The quote's latest printed document, or the current view rendered afresh.
  std::string PDF(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id) const;
  // The customer's first e-mail address (empty when none), locale and display name.
  CustomerContact CustomerEmail(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope,
                                std::string_view customer_id) const;
  // Records the customer's refusal; the reason is trimmed and at most 500 characters.
  QuoteView Decline(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view id, int64_t version, std::string_view reason) const;
  // The open quote `id`, locked. A zero version checks none; the version comes before the
  // status.
  store::YardQuote LockOpen(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            std::string_view id, int64_t version) const;
  // The quote's line rows, or a BlockingError with the stored line issues, the required
  // variables without value and "no_price" for a quote without lines.
  std::vector<store::YardQuoteLine> Blocking(const Context& ctx, store::Runner& r,
                                             const store::MarinaScope& scope,
                                             const store::YardQuote& q) const;
  // The acceptance of a locked open quote through `via` ("panel" or "link"), in the caller's
  // transaction; the order creator's error rolls it all back.
  OrderRef AcceptTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, store::YardQuote& q, std::string_view via) const;
  // Marks every open quote past its deadline as expired, each in its own transaction.
  void RunExpire(const Context& ctx) const;

  // ---- The customer's link ----

  // True when the link opens with purpose "quote" on a yard quote; records a use like any
  // opening.
  bool IsYardQuoteLink(const Context& ctx, std::string_view slug, std::string_view token) const;
  // Whether a resolved link is a yard quote's (purpose "quote", subject "yard_quote").
  static bool IsYardQuoteLink(const magiclink::Link& link);
  // The public picture of the link's quote, shown in every status.
  PublicQuote PublicLinkQuote(const Context& ctx, std::string_view slug, std::string_view token,
                              magiclink::Link* link) const;
  // The same for a link the caller has already resolved (and so recorded its use once);
  // kErrInvalidLink unless it is a yard quote's.
  PublicQuote PublicLinkQuoteOf(const Context& ctx, const magiclink::Link& link) const;
  // The customer's acceptance through the link, as the system actor.
  PublicAcceptance AcceptPublic(const Context& ctx, std::string_view slug,
                                std::string_view token, bool accept_conditions) const;
  // The PDF generated when the quote was sent; the link never renders one.
  std::string PublicDocument(const Context& ctx, std::string_view slug,
                             std::string_view token) const;
  // The same for a link the caller has already resolved.
  std::string PublicDocumentOf(const Context& ctx, const magiclink::Link& link) const;

  // The view of the printed quote in `locale`, priced from the snapshot. Only the letterhead,
  // the pricing and the qualifications can fail it; a customer, vessel or work order that
  // cannot be read leaves its part empty.
  docs::View QuoteDocView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::YardQuote& q, std::string_view locale) const;

  // The view of a stored quote, priced from its snapshot only.
  QuoteView View(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 store::YardQuote row) const;

  // ---- Catalogue validation (in the caller's transaction) ----

  // A validator over `ce` and its test environment on the settings' test vessel, this year.
  Validator NewValidator(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         CatalogEnv ce) const;
  // Every derived variable (but the skipped one), every line of the active packages' current
  // versions and every item with a formula, into the validator's issues. Throws store errors.
  void Revalidate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  Validator& v) const;
  // Today's unit price in cents of every item that has one; empty without price lists.
  std::map<std::string, money::Cents> ListPrices(const Context& ctx, store::Runner& r,
                                                 const store::MarinaScope& scope,
                                                 const std::vector<std::string>& item_ids) const;

  // ---- Shared routines (used by the catalogue and quote operations) ----

  Time Now() const;
  std::shared_ptr<const calendar::Location> LocationOf(const Context& ctx, store::Runner& r,
                                                       const store::MarinaScope& scope) const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  Time EndOfDay(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                calendar::Date day) const;
  // The read check: "yard.read", then "yard.manage".
  store::MarinaScope ReadScope(const Context& ctx, const Principal& p,
                               std::string_view marina_id) const;
  // The audit entry and the event "yard_catalog.changed" of a catalogue change, in `r`.
  void CatalogChanged(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const audit::Actor& actor, std::string_view action,
                      std::string_view entity, std::string_view entity_id,
                      std::string diff) const;

 private:
  friend std::unique_ptr<Service> NewService(Deps deps);

  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity,
             std::string_view entity_id, std::string diff) const;

  store::YardQuote NewQuoteRow(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const Principal& p,
                               const QuoteInput& in) const;
  void InsertQuote(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   const audit::Actor& actor, store::YardQuote& row, const QuoteInput& in) const;
  std::pair<magiclink::Link, store::MarinaScope> ResolveLink(const Context& ctx,
                                                             std::string_view slug,
                                                             std::string_view token) const;
  // The marina of a resolved yard-quote link; kErrInvalidLink for any other link.
  store::MarinaScope LinkScope(const Context& ctx, const magiclink::Link& link) const;
  store::YardQuote LinkQuote(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                             const magiclink::Link& link, bool lock) const;
  store::YardQuote LockDraft(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, int64_t version,
                             std::string_view id) const;
  void EmitQuote(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view type, const store::YardQuote& q) const;

  Deps d_;
};

// Builds the service; never fails.
std::unique_ptr<Service> NewService(Deps deps);

// ---- Helpers shared by the package (pure) ----

// Trimmed of Unicode white space; acceptable when valid UTF-8 of at most `max` characters.
std::pair<std::string, bool> CleanText(std::string_view text, size_t max);
// The English text when the locale, lower-cased, has two characters or more and begins with
// "en" and the English text is not empty; else the Italian one.
std::string Localized(std::string_view it, const std::optional<std::string>& en,
                      std::string_view locale);
// "store: version mismatch" as kErrVersionMismatch, "store: not found" as "auth: not found".
Error VersionErr(const Error& e);
// A unique violation as kErrCodeTaken, a foreign key one as the field error
// ("reference", "not_found"), the rest through VersionErr.
Error WriteErr(const Error& e);

// The patterns of catalogue codes and names.
bool ValidUpperCode(std::string_view s);     // ^[A-Z0-9_-]{1,16}$
bool ValidLowerCode(std::string_view s);     // ^[a-z0-9_-]{1,16}$
bool ValidFormulaName(std::string_view s);   // ^[a-z][a-z0-9_]{0,31}$
bool ValidEnumValue(std::string_view s);     // ^[a-z0-9_]{1,32}$

// The test vessel of a stored row: the stored one when it decodes with a positive length, else
// the default.
TestVessel TestVesselOf(const store::JSON& stored);
std::string TestVesselJSON(const TestVessel& v);
// Adds the test vessel's field errors ("test_vessel.<key>", "invalid").
void ValidTestVessel(auth::ValidationError& ve, const TestVessel& v);
store::YardSettings DefaultSettings(std::string_view marina_id);

}  // namespace vorlo::yardquote
