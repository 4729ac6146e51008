// The charge ledger: one Service carries every operation on charges, their settings and their
// export. It is built once at start-up from its Deps; the wiring then hands it the collaborators
// built later (payment requester, credit granter, exporters, cancel hooks per origin type) and
// never changes them afterwards, so the service is shared by every thread without locks.
// Operations named ...Tx run in the caller's transaction and never open one; the others
// authorise the principal on the marina first and run their whole body in one transaction.
// A charge, customer or item that the marina does not have is auth's kErrNotFound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/audit/actor.h"
#include "domain/auth/principal.h"
#include "domain/charge/errors.h"
#include "pricing/chargeplan.h"
#include "store/billing_settings.h"
#include "store/charge_exports.h"
#include "store/charge_imports.h"
#include "store/catalog.h"
#include "store/charges.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/holder_installments.h"
#include "store/installments.h"
#include "store/occupancy_rows.h"
#include "store/db/db.h"
#include "store/payment_matches.h"
#include "store/price_lists.h"
#include "store/reminders.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::docs {
class Service;
}  // namespace vorlo::docs
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::ext {
class ChargeExporter;
}  // namespace vorlo::ext
namespace vorlo::contract {
class BillingHooks;
}  // namespace vorlo::contract
namespace vorlo::rights {
class BillingHooks;
}  // namespace vorlo::rights

namespace vorlo::charge {

using Principal = auth::Principal;

// Raises a payment request for a fresh instalment charge (the collection service).
class PaymentRequester {
 public:
  virtual ~PaymentRequester() = default;
  virtual void RequestForChargeTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  const store::Charge& charge, std::string_view key) = 0;
};

// Records the customer credit that a negative charge leaves after offsetting (the payments
// service).
class CreditGranter {
 public:
  virtual ~CreditGranter() = default;
  virtual void GrantAdjustmentCreditTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const audit::Actor& actor,
                                       const store::Charge& negative, int64_t amount_cents) = 0;
};

// Offered by a credit granter that brings a charge's origin in line after an offset.
class OriginFollower {
 public:
  virtual ~OriginFollower() = default;
  virtual void FollowChargeOriginTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    std::string_view charge_id) = 0;
};

// A payment made before the system, recorded with a backfilled charge.
struct BackfillPayment {
  std::string method;
  calendar::Date received_on;
  std::string ref_enc;  // the encrypted reference as stored on the instalment
  int64_t amount_cents = 0;
};

// Offered by a credit granter that records the payment of a backfilled charge.
class BackfillPayer {
 public:
  virtual ~BackfillPayer() = default;
  virtual void RecordBackfillPaymentTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const audit::Actor& actor,
                                       const store::Charge& charge,
                                       const BackfillPayment& payment) = 0;
};

// Hears of a charge cancelled through the ledger, inside the cancelling transaction; what it
// throws undoes the cancellation.
using CancelHook = std::function<void(const Context&, store::Runner&, const store::MarinaScope&,
                                      const audit::Actor&, const store::Charge&)>;

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  const crypto::KeyRing* keys = nullptr;  // may be absent: nothing is sealed then
  filestore::Store* files = nullptr;
  docs::Service* docs = nullptr;
  log::Logger log;
  std::vector<std::shared_ptr<ext::ChargeExporter>> exporters;
};

// The reminder levels of a marina's policy.
struct ReminderLevel {
  std::string level;  // "pre_due", "due", "courteous", "formal", "final_notice"
  int64_t days = 0;   // after the due date; negative: before
  bool enabled = true;
  bool operator==(const ReminderLevel&) const = default;
};

struct ReminderPolicy {
  std::vector<ReminderLevel> levels;
  bool operator==(const ReminderPolicy&) const = default;
};

struct ArrearsPolicy {
  bool enabled = false;
  int64_t days_overdue = 0;
  int64_t min_amount_cents = 0;
  bool operator==(const ArrearsPolicy&) const = default;
};

// A marina's billing settings as read: the row (defaults at version 0 while none is stored),
// its decoded policies and its origin items by origin key.
struct Settings {
  store::BillingSettings row;
  ReminderPolicy reminder;
  ArrearsPolicy arrears;
  std::map<std::string, std::string> origin_items;
};

// A change of the billing settings. `fiscal_drivers` are the driver codes this installation
// offers, supplied by the caller.
struct SettingsInput {
  int64_t default_due_days = 0;
  bool auto_payment_request = false;
  ReminderPolicy reminder;
  int64_t reminder_hour = 0;
  ArrearsPolicy arrears;
  int64_t export_reminder_days = 0;
  std::string fiscal_driver;
  std::string receipt_footer;
  int64_t sepa_lead_days = 0;
  std::map<std::string, std::string> origin_items;
  std::vector<std::string> fiscal_drivers;
  std::string fiscal_bridge_device_id;

  // The first failing rule as a validation error on one field; trims the fiscal driver and the
  // bridge device id in place.
  void Validate();
};

// One charge line as priced by the caller (CreateTx prices nothing).
struct LineInput {
  std::string item_id;  // may be empty
  std::string item_code;
  std::string description;
  int64_t qty = 0;  // thousandths; 0 means one unit
  int64_t unit = 0;
  int64_t discount = 0;
  int64_t net = 0;
  int64_t vat = 0;
  int64_t gross = 0;
  int64_t vat_rate_bp = 0;  // 2200 = 22 %
  std::string vat_nature;   // exemption nature, exactly when the rate is 0
  bool price_includes_vat = false;
  std::string revenue_class_code;
  std::string external_code;
  calendar::Date service_from;  // zero: unset
  calendar::Date service_to;
  std::string plan_key;
};

// The line that reverses a stored line: the same item, rate and unit price, the quantity and
// every amount negated.
LineInput ReversalOf(const store::ChargeLine& l);

// The stored form of line `seq` (from 1) of a charge, a new row written at `now`.
store::ChargeLine StoredLine(const LineInput& l, std::string_view marina_id,
                             std::string_view charge_id, int64_t seq, Time now);

// What a charge bills and for whom. Unset dates take their defaults: issue today in the
// marina's zone, due after the marina's default due days.
struct CreateInput {
  std::string origin_type;
  std::string origin_id;  // may be empty for "manual" and "counter_sale": the charge's own id
  std::string customer_id;  // empty only for a receipt
  std::string contract_id;
  std::string vessel_id;
  std::string right_id;
  calendar::Date issued_on;
  calendar::Date due_on;
  std::string fiscal_mode;  // "invoice" (empty) or "receipt"
  std::string corrects_charge_id;
  std::string correction_kind;  // "delta", "replace" or empty
  std::string description;
  std::vector<LineInput> lines;
  bool invoiced = false;  // already invoiced elsewhere (opening balances)
  std::string invoice_number;
  calendar::Date invoice_date;
  bool no_credit = false;  // a negative total is stored, neither offset nor credited
};

struct SnapshotAddress {
  std::string line1;
  std::string line2;
  std::string postal_code;
  std::string city;
  std::string province;
  std::string country;
  bool operator==(const SnapshotAddress&) const = default;
};

struct ExportFilter;
struct Preview;
struct ExportCharge;
struct ExportDetail;
struct ExportDownload;
struct ReconcileRow;
struct Reconciled;

// The customer's fiscal identity when charged; stored only sealed on the charge.
struct FiscalSnapshot {
  std::string kind;
  std::string name;
  std::string fiscal_code;
  std::string vat_number;
  std::string sdi_code;
  std::string pec;
  SnapshotAddress address;
  bool anonymised = false;
  std::string customer_ref;
  bool operator==(const FiscalSnapshot&) const = default;

  // Not enough to invoice: neither fiscal code nor VAT number, or a company with neither SDI
  // code nor PEC.
  bool Incomplete() const;
};

// One item line to price: unit absent = the item's active base price today; description
// empty = the item's name in the marina's language.
struct ItemLine {
  std::string item_id;
  int64_t qty = 0;  // thousandths; never 0
  std::optional<int64_t> unit;
  int64_t discount = 0;
  std::string description;
  calendar::Date service_from;  // zero: unset
  calendar::Date service_to;
};

// The unit prices of some items on one day, from one read of their base rules
// (Service::ItemPrices): Of gives what ItemPrice gives, its no-price error included.
class DayPrices {
 public:
  DayPrices(std::vector<store::DatedBaseRule> rules, calendar::Date day);
  int64_t Of(std::string_view item_id) const;

 private:
  std::vector<store::DatedBaseRule> rules_;
  calendar::Date day_;
};

// The office's manual charge or counter sale on account.
struct ManualInput {
  std::string origin_type;  // "manual" or "counter_sale"
  std::string customer_id;
  std::string contract_id;
  std::string vessel_id;
  calendar::Date due_on;  // zero: the marina's default term
  std::string description;
  std::string fiscal_mode;  // "invoice" (empty) or "receipt"
  std::vector<ItemLine> lines;
};

// A created charge with its lines; no charge (empty id) when the lines added up to zero.
struct Created {
  store::Charge charge;
  std::vector<store::ChargeLine> lines;
  bool Empty() const { return charge.id.empty(); }
};

// A customer as shown beside a charge; the display name is empty without "customers.read".
struct Party {
  std::string id;
  std::string display_name;
};

// One charge in a list.
struct Row {
  store::Charge charge;
  std::optional<Party> customer;
  std::string contract_code;
  bool overdue = false;
};

// One charge with everything its page shows.
struct Detail {
  store::Charge charge;
  std::vector<store::ChargeLine> lines;
  std::optional<Party> customer;
  std::string contract_code;
  bool overdue = false;
  std::optional<store::Charge> corrects;
  std::vector<store::Charge> corrections;
  std::vector<store::ChargeMatchRow> matches;
  std::vector<store::ChargeOffset> offsets;
  std::vector<store::ChargeExportRefRow> exports;
  std::vector<store::ChargeReminderRow> reminders;
};

// A page of list rows.
struct RowPage {
  std::vector<Row> rows;
  std::string next_cursor;
};

// An edit in place; an absent field is left unchanged.
struct EditInput {
  std::optional<std::string> customer_id;  // empty removes the customer
  std::optional<calendar::Date> due_on;
  std::optional<std::string> description;
  std::optional<std::vector<ItemLine>> lines;  // replaces every line
};

// A correction of a charge that can no longer be edited.
struct AdjustInput {
  std::string mode;  // "delta" or "replace"
  std::vector<ItemLine> lines;
  std::string reason;
};

// The columns of an opening-balance file, from 0; -1 for an optional column left out.
struct OpeningMapping {
  std::string customer_match;  // "fiscal_code", "vat_number" or "customer_code"
  int64_t customer_column = 0;
  int64_t amount_column = 0;
  int64_t due_on_column = 0;
  int64_t description_column = -1;
  int64_t reference_column = -1;
};

// An opening-balance file and what to do with it.
struct OpeningInput {
  std::string format;  // "csv" or "xlsx"
  std::optional<std::string> file;  // the bytes, when the caller has them
  std::string file_base64;          // else the file in standard base64
  std::string delimiter;            // "semicolon", "comma", "tab"; empty: detected
  bool has_header = false;
  OpeningMapping mapping;
  bool dry_run = false;
};

struct ImportPage {
  std::vector<store::ChargeImport> imports;
  std::string next_cursor;
};

class Service {
 public:
  explicit Service(Deps deps);

  void SetPaymentRequester(std::shared_ptr<PaymentRequester> requester);
  void SetCreditGranter(std::shared_ptr<CreditGranter> granter);
  void SetCancelHook(std::string_view origin_type, CancelHook hook);
  void SetExporters(std::vector<std::shared_ptr<ext::ChargeExporter>> exporters);
  // The service as the contract subsystem's billing hooks; built on first use and kept for the
  // service's life.
  contract::BillingHooks* ContractHooks() const;
  // The service as the berth-rights register's billing hooks.
  rights::BillingHooks* RightsHooks() const;

  // What is still owed on the charge: 0 when its total is not positive or it is cancelled,
  // else total − paid − credited. A charge the marina does not have is auth's kErrNotFound.
  int64_t ResidualTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     std::string_view charge_id) const;

  // Billing settings: reading needs charges.manage, or marina.configure when that is
  // forbidden; changing needs marina.configure. `expected_version` is the version last read
  // (0 while the marina has no stored row); a stale one is kErrVersionMismatch.
  Settings GetSettings(const Context& ctx, const Principal& p, std::string_view marina_id) const;
  Settings UpdateSettings(const Context& ctx, const Principal& p, std::string_view marina_id,
                          int64_t expected_version, SettingsInput in) const;

  // Creates one charge with its lines in the caller's transaction: the only writer of charges.
  // Lines that add up to zero create nothing and draw no number. A negative total is offset
  // against the corrected charge first (its contract or right locked before it) and the rest
  // handed to the credit granter (kErrNoCreditGranter when none is set).
  Created CreateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const audit::Actor& actor, CreateInput in) const;
  // A manual charge in the caller's transaction: the references checked in the marina, the
  // lines priced (never negative), then CreateTx; lines adding up to zero are refused
  // ("lines"/"zero_total").
  store::Charge CreateManualTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               ManualInput in) const;
  // The office's manual charge: CreateManualTx in its own transaction, then the Detail.
  Detail Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                ManualInput in) const;

  // Reading charges needs charges.manage, or payments.collect when that is forbidden.
  Detail Get(const Context& ctx, const Principal& p, std::string_view marina_id,
             std::string_view charge_id) const;
  RowPage List(const Context& ctx, const Principal& p, std::string_view marina_id, bool overdue,
               std::string_view cursor, store::ChargeFilter filter, int64_t limit) const;
  // The charge with its parts, read on `r` without a permission check of its own.
  Detail DetailOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const Principal& p, std::string_view charge_id) const;
  // One Row per charge in the same order, each taking its charge over; names only for a
  // principal with customers.read.
  std::vector<Row> Rows(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const Principal& p, std::vector<store::Charge> charges) const;

  // Edits and corrections, each in one transaction; the details are read after the commit.
  Detail Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view charge_id, int64_t expected_version, EditInput in) const;
  Detail Cancel(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view charge_id, int64_t expected_version,
                std::string_view reason) const;
  std::vector<Detail> Adjust(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view charge_id, int64_t expected_version,
                             AdjustInput in) const;
  Detail SetInvoice(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view charge_id, std::string_view number,
                    calendar::Date date) const;
  Detail CreateTermination(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view contract_id, int64_t expected_version) const;

  // Opening balances: a dry run stored as a report, or one invoiced charge per valid row; the
  // undo cancels an applied import's charges while none is paid, credited or matched.
  store::ChargeImport ImportOpeningBalances(const Context& ctx, const Principal& p,
                                            std::string_view marina_id, OpeningInput in) const;
  ImportPage ListOpeningImports(const Context& ctx, const Principal& p, std::string_view marina_id,
                                std::string_view cursor, int64_t limit) const;
  store::ChargeImport UndoOpeningBalances(const Context& ctx, const Principal& p,
                                          std::string_view marina_id, std::string_view import_id,
                                          int64_t expected_version) const;

  // Whether the charge may still be changed in place: to invoice, open, nothing paid or
  // credited, positive, unmatched, and every correction of it cancelled.
  bool EditableTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const store::Charge& c) const;
  // Today plus the marina's default due days (30 when the settings cannot be read).
  calendar::Date DueDefaultTx(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const;
  // Cancels the charge while it is open, to invoice and untouched: audit, cancel hook, event.
  // False (nothing written) when the charge is not in that state.
  bool CancelIfPossibleTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Charge& c,
                          std::string_view reason) const;
  // One line of the item that the billing settings keep for the origin key, for the gross
  // amount; kErrBillingItemMissing when none is kept or it no longer exists.
  pricing::chargeplan::Line OriginLine(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope,
                                       std::string_view origin_key, int64_t gross,
                                       calendar::Date from, calendar::Date to) const;
  // One line of the item for the gross amount, net and VAT split at the item's rate.
  pricing::chargeplan::Line LineOfItem(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope, std::string_view item_id,
                                       int64_t gross, calendar::Date from,
                                       calendar::Date to) const;

  // Prices 1 to 200 item lines at today's prices; `allow_negative` admits negative
  // quantities, prices, discounts and amounts. An item the marina lacks is auth's kErrNotFound.
  std::vector<LineInput> PriceLines(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope,
                                    const std::vector<ItemLine>& lines,
                                    bool allow_negative) const;
  // The item's unit price on the day from its first active base rule with a price; the
  // pricing engine's no-price error ("no_rule") when none has one.
  int64_t ItemPrice(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    std::string_view item_id, calendar::Date day) const;
  // The prices ItemPrice gives for the items on the day, from one read of their base rules.
  DayPrices ItemPrices(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const std::vector<std::string>& item_ids, calendar::Date day) const;

  // The snapshot of a stored charge; empty when it carries none or the service has no keys.
  FiscalSnapshot DecryptSnapshot(const store::Charge& c) const;

  // The totals and fiscal warnings of what a first export would take now; reads only.
  // Needs charges.export.
  Preview PreviewExport(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const ExportFilter& filter) const;
  // A first export of the selection, in one transaction: the charges marked exported, the
  // export numbered in the "export" series, an item with a sealed row snapshot per charge.
  // `exporter_code` (trimmed; empty for delivery by file) must be a registered exporter's.
  store::ChargeExport CreateExport(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view exporter_code,
                                   const ExportFilter& filter) const;
  // A repeated export of an earlier export's charges or of charges named by id (exactly one of
  // the two), all exported before; changes no charge.
  store::ChargeExport Reexport(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view export_id,
                               const std::vector<std::string>& charge_ids) const;
  // The charges of the export as handed over: the current records with the row snapshots of
  // the export laid over them, by charge number.
  std::vector<ExportCharge> LoadExportCharges(const Context& ctx, store::Runner& r,
                                              const store::MarinaScope& scope,
                                              std::string_view export_id) const;
  // Exports newest first; one export with a page of its items; the bytes of its "csv", "xlsx"
  // or "pdf" file. Each needs charges.export.
  store::Page<store::ChargeExport> ListExports(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               std::string_view cursor, int64_t limit) const;
  ExportDetail GetExport(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view export_id, int64_t limit,
                         std::string_view cursor) const;
  ExportDownload DownloadExport(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view export_id,
                                std::string_view format) const;
  // Stores the export's summary PDF once and records the digests of its first spreadsheets;
  // nothing when all are there.
  void EnsureExportFiles(const Context& ctx, const store::MarinaScope& scope,
                         store::ChargeExport& e) const;
  // Brings the accountant's invoice numbers back from a CSV text (used when not blank) or from
  // typed rows, in one transaction; a dry run stores only its report. Needs charges.export.
  Reconciled Reconcile(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view csv, std::vector<ReconcileRow> rows, bool dry_run) const;
  // The same on the caller's transaction, for a source ("csv", "manual", "exporter").
  Reconciled ReconcileTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const audit::Actor& actor, std::string_view source,
                         std::string_view file_sha256, std::string_view export_id,
                         const std::vector<ReconcileRow>& rows, bool dry_run) const;
  store::Page<store::InvoiceReconciliation> ListReconciliations(const Context& ctx,
                                                               const Principal& p,
                                                               std::string_view marina_id,
                                                               std::string_view cursor,
                                                               int64_t limit) const;
  // The charge list of the filter as a "csv" or "xlsx" file, by number; more than 20,000
  // charges is ExportTooLargeError. Reading needs what List needs.
  std::string ListFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                       bool overdue, std::string_view format, store::ChargeFilter filter) const;
  // The payments received and refunds made in the period, [from, to], as a "csv" or "xlsx"
  // file: payments first, then refunds; `method` empty for every method. More than 20,000
  // rows is ExportTooLargeError. Needs charges.export.
  std::string PaymentsFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                           calendar::Date from, calendar::Date to, std::string_view method,
                           std::string_view format) const;
  // The charges with their lines and the references the files show, by charge number.
  std::vector<ExportCharge> ExportChargesTx(const Context& ctx, store::Runner& r,
                                            const store::MarinaScope& scope,
                                            const std::vector<std::string>& charge_ids) const;

  // The body of the job "charges.exporter": in every marina, hands up to 20 pending exports to
  // their exporters and polls up to 20 sent ones for invoice numbers. Nothing without
  // exporters. The errors of the marinas that failed are thrown joined, after all were visited.
  void RunExporter(const Context& ctx) const;
  // The codes of the registered exporters in registration order, empty ones left out.
  std::vector<std::string> ExporterCodes() const;

  // The marina's calendar date now, and of a time, in the marina's zone (UTC when its zone is
  // unset or unknown).
  calendar::Date TodayTx(const Context& ctx, store::Runner& r,
                         const store::MarinaScope& scope) const;
  // Rows with the customers' display names already read (`display` by customer id; a
  // customer missing from it shows without a name) and the contracts' codes read here.
  std::vector<Row> RowsNamed(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::vector<store::Charge> charges,
                             const std::map<std::string, std::string, std::less<>>& display) const;
  calendar::Date DateOfTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          Time t) const;

  // The cancel hook of an origin type, or an empty function.
  CancelHook CancelHookOf(std::string_view origin_type) const;

  // --- Origin billing: contract instalments, true-ups, transits and holder instalments, each
  // in the caller's transaction (the caller holds the contract's or the right's row lock).

  // The lines the contract as a whole must be billed for, adding up to its total: its price
  // breakdown corrected by the snapshot's adjustments, else one "contract" line of the
  // marina's fallback item (kErrBillingItemMissing without one), empty for a total of 0.
  std::vector<pricing::chargeplan::Line> ContractTargetOf(const Context& ctx, store::Runner& r,
                                                          const store::MarinaScope& scope,
                                                          const store::Contract& c) const;
  // What the contract's live instalment, true-up, transit and adjustment charges billed against
  // its plan, with those charges by number.
  struct ContractCharged {
    std::vector<pricing::chargeplan::ChargedLine> lines;
    std::vector<store::Charge> charges;
  };
  ContractCharged ChargedOfContractTx(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view contract_id) const;
  // The charge of an issued instalment: an existing live one linked again (created false) or a
  // new share of what the plan still has to bill; no charge (empty id) when the contract
  // cannot be billed (work item raised) or the share is 0. A zero `issued_on` is today.
  struct InstalmentCharge {
    store::Charge charge;
    bool created = false;
  };
  InstalmentCharge InstallmentChargeTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const audit::Actor& actor,
                                       const store::Contract& c, store::Installment& inst,
                                       calendar::Date issued_on) const;
  void OnInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             const store::Contract& c, const store::Installment& inst) const;
  // Bills what is left between the plan and the charges once no instalment is scheduled.
  void TrueUpIfLastTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const audit::Actor& actor, const store::Contract& c) const;
  void TrueUpTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const audit::Actor& actor, const store::Contract& c) const;
  // The warning and the office work item of an origin that cannot be billed; the caller goes
  // on as if the origin produced no charge.
  void NotBilledTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const Error& cause, std::string_view subject, std::string_view occurrence,
                   std::string_view message, std::vector<log::Attr> attrs) const;

  void OnTransitConfirmedTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            const store::Contract& c) const;
  void OnContractRepricedTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            const store::Contract& c, std::string_view reason) const;
  void OnContractClosedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Contract& c,
                          std::string_view change) const;
  // Brings the charges of a contract origin ("installment", "contract_trueup", "transit") in
  // line with the contract's plan.
  void SyncOriginTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view origin_type,
                    std::string_view contract_id) const;
  void SyncTransitTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const audit::Actor& actor, const store::Contract& c) const;
  // The give-back of a transit whose caller has already given back the money it owes: no paid
  // money is given back again; a negative adjustment settles what is still open on the primary
  // charge, and then on the transit's other live charges, at most `cap` in all. (A primary
  // charge that nothing touched is cancelled before.) For a cheaper stay `repriced` holds the
  // plan's differences, `cap` the cut: the plan is then charged exactly and whatever of the cut
  // is not settled stays charged outside the plan, as what the terms kept.
  void SettleGivenBackTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, const std::vector<store::Charge>& live,
                         const store::Charge& primary, int64_t cap,
                         const std::vector<pricing::chargeplan::Part>& repriced = {}) const;
  // Rewrites the origin's only charge while it is editable, else writes an adjustment charge
  // for the difference.
  void SyncToTargetTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const audit::Actor& actor, const store::Contract& c,
                      const std::vector<pricing::chargeplan::Line>& target,
                      const std::vector<store::Charge>& live, const store::Charge& primary,
                      std::string_view reason) const;
  void RewriteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 const audit::Actor& actor, store::Charge& c, std::vector<LineInput> lines) const;
  // Cancels the charge unless it is cancelled already or has a payment match.
  bool CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const audit::Actor& actor, const store::Charge& c, std::string_view reason) const;

  // The one-line charge of a holder instalment; no charge for an amount of 0, an instalment
  // charged already or a missing item (work item raised). `created` is false when an existing
  // live charge was only linked again.
  InstalmentCharge HolderChargeTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  const store::HolderInstallment& inst,
                                  calendar::Date issued_on) const;
  void OnHolderInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   const store::HolderInstallment& inst) const;

  // The backfill of charges for instalments issued or paid without one: every marina, or one.
  struct BackfillCounts {
    int64_t charges = 0;
    int64_t payments = 0;
  };
  struct BackfillResult {
    BackfillCounts counts;
    std::optional<Error> err;  // the first failure, which ended the run or the marina
  };
  void RunBackfill(const Context& ctx) const;
  BackfillResult RunBackfillCount(const Context& ctx) const;
  // Stops at the marina's first error, with the counts made before it.
  BackfillResult BackfillMarina(const Context& ctx, const store::MarinaScope& scope) const;
  // The payment an instalment received before its charge existed, through the credit granter
  // when it records such payments; false when nothing was recorded.
  bool BackfillPaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const store::Charge& charge, std::string_view method,
                         calendar::Date received_on, std::string_view ref_enc,
                         int64_t amount_cents) const;

 private:
  friend class ServiceTestAccess;
  struct ExportStep;

  // The shared step of a first export and a re-export, in the caller's transaction.
  store::ChargeExport ExportTx(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const ExportStep& step,
                               std::vector<store::Charge> charges) const;
  // Seals each customer's current fiscal identity on its charges (anonymised customers and
  // customers not found keep the stored one).
  void RefreshSnapshotsTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::vector<store::Charge>& charges) const;
  // Makes sure the export's files exist once it committed; a failure is only logged.
  void BuildFilesAfterCommit(const Context& ctx, const store::MarinaScope& scope,
                             store::ChargeExport& e) const;

  // One marina's exporter run; the first store or transaction error stops it.
  void RunExporterMarina(const Context& ctx, const store::MarinaScope& scope) const;
  // The first registered exporter with the code, or nullptr.
  ext::ChargeExporter* ExporterOf(std::string_view code) const;

  Time Now() const;
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope) const;
  // One audit entry of the scope's organisation and marina in the caller's transaction.
  void Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string values) const;
  // The customer's snapshot sealed for the charge; empty without key ring. auth's
  // kErrNotFound for a customer the marina does not have.
  std::string CustomerSnapshot(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view customer_id,
                               std::string_view charge_id) const;
  std::string EncryptSnapshot(std::string_view charge_id, const FiscalSnapshot& s) const;
  // Each non-empty reference must be the marina's: customer, contract, vessel, in that order.
  void CheckRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view customer_id, std::string_view contract_id,
                 std::string_view vessel_id) const;
  void SettleNegativeTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const audit::Actor& actor, const store::Charge& negative) const;
  Settings SettingsTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const;
  store::MarinaScope CanRead(const Context& ctx, const Principal& p,
                             std::string_view marina_id) const;
  void InvoicedTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const audit::Actor& actor, const store::Charge& c, calendar::Date date,
                  std::string_view source, bool reentry) const;

  // The live primary charge of the origin, or an empty record.
  store::Charge PrimaryOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view origin_type, std::string_view origin_id) const;
  void RequestPaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, const store::Charge& c,
                        std::string_view key) const;
  void BackfillInstallmentTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Installment& listed,
                             BackfillCounts& counts) const;
  void BackfillHolderTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const store::HolderInstallment& listed, BackfillCounts& counts) const;

  Deps d_;
  std::shared_ptr<PaymentRequester> requester_;
  std::shared_ptr<CreditGranter> credits_;
  std::map<std::string, CancelHook, std::less<>> on_cancel_;
  mutable std::once_flag hooks_once_;
  mutable std::shared_ptr<contract::BillingHooks> contract_hooks_;
  mutable std::shared_ptr<rights::BillingHooks> rights_hooks_;
  // The plans read from price snapshots, by the snapshot's text, with the contract's total they
  // were read for: the two decide the plan. Each instalment of a contract, and its true-up,
  // reads the same snapshot, and the instalments of many contracts fall due in one run, so the
  // plans of up to kTargetMemoMax snapshots are kept (all are dropped when it is reached);
  // reading a snapshot is a full JSON parse.
  static constexpr size_t kTargetMemoMax = 1024;
  struct TargetMemo {
    int64_t total_cents = 0;
    std::vector<pricing::chargeplan::Line> lines;
  };
  mutable std::mutex target_mu_;
  mutable std::map<std::string, TargetMemo, std::less<>> target_memo_;
};

// An amount in euros as Italian and English spreadsheets write it, in cents rounded half to
// even; nullopt when the text is no amount.
std::optional<int64_t> ParseEuros(std::string_view text);
// An invoice date: YYYY-MM-DD, or day, month and four-digit year separated by any non-digit;
// nullopt when the text is no real day.
std::optional<calendar::Date> ParseInvoiceDate(std::string_view text);
// The bytes of a standard padded base64 text (trimmed first); else "file_base64"/"invalid".
std::string DecodeBase64File(std::string_view text);

// One refused row of an opening-balance file.
struct OpeningIssue {
  int64_t row = 0;
  std::string code;  // "unknown_customer", "ambiguous_customer", "invalid_amount", ...
};

// What an opening-balance import found: the valid rows, their total and the issues in row
// order.
struct OpeningReport {
  int64_t valid_rows = 0;
  int64_t total_cents = 0;
  std::vector<OpeningIssue> issues;
};

// The stored report of an import; zeros and no issues when it does not decode.
OpeningReport ReportOfImport(const store::ChargeImport& i);

// A charge-plan part as a charge line.
LineInput LineOfPart(const pricing::chargeplan::Part& part);

// The snapshot of a customer record.
FiscalSnapshot SnapshotOf(const store::Customer& c);
// The associated-data context that seals a charge's fiscal snapshot.
std::string SnapshotContext(std::string_view charge_id);

// The marina's default language cut to its first part ("en-GB" is "en"), or "it" when it has
// no description templates or the marina cannot be read.
std::string MarinaLocale(const Context& ctx, store::Runner& r, const store::MarinaScope& scope);
// The charge description of the key in the marina's language (Italian when that template is
// missing), with every "{code}" and "{seq}" replaced; empty for an unknown key.
std::string Describe(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view key, std::string_view code, int64_t seq);
// Gives every line without description the item's name in the marina's language, else the
// line's item code, else `fallback` (the items read in one query; a failed read finds none).
void DescribeLines(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   std::vector<LineInput>& lines, std::string_view fallback);
// What the charge lines billed against the charge plan: the lines with a plan key, in order.
std::vector<pricing::chargeplan::ChargedLine> ChargedOf(const std::vector<store::ChargeLine>& lines);
// The item's trimmed name in the language, else in Italian, else its code.
std::string ItemNameIn(const store::Item& item, std::string_view locale);
// The code of the revenue class; empty for an empty id or a class that no longer exists.
std::string RevenueClassCode(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                             std::string_view revenue_class_id);

// The contracts of the marina whose complete billing does not add up to their plan, one
// finding "B57" each; reads only.
std::vector<store::Violation> CheckTargets(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope);

// Decodes a settings row with its origin item rows.
Settings SettingsOf(const store::BillingSettings& row,
                    const std::vector<store::ChargeOriginItem>& items);
// The policy when the marina stored none: pre_due −7, due 0, courteous 7, formal 21,
// final_notice 45, all on.
ReminderPolicy DefaultReminderPolicy();

}  // namespace vorlo::charge
