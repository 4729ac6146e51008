// The rental handover: the check-out and check-in drafts of a booking (checklist, fuel, engine
// hours, renter identity, photos) and what still prevents each hand-over. Every change locks
// the booking row first and then its draft, so the changes of one booking are serialised. The
// service keeps no mutable state of its own and is shared by every thread.
#pragma once

#include <chrono>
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
#include "domain/collect/rental_deposit.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/price/price.h"
#include "domain/rental/reservation/service.h"
#include "store/db/db.h"
#include "store/charges.h"
#include "store/rental_bookings.h"
#include "store/rental_charges.h"
#include "store/rental_fleet.h"
#include "store/rental_handovers.h"
#include "store/rental_settings.h"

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
class DataSource;
}  // namespace vorlo::docs
namespace vorlo::json {
class Writer;
}  // namespace vorlo::json
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::collect {
class Service;
}  // namespace vorlo::collect
namespace vorlo::signature {
class Service;
class Subject;
}  // namespace vorlo::signature
namespace vorlo::payment {
class Service;
}  // namespace vorlo::payment
namespace vorlo::charge {
class Service;
struct LineInput;
}  // namespace vorlo::charge

namespace vorlo::rental::handover {

using Principal = auth::Principal;

inline constexpr std::string_view kCheckout = "checkout";
inline constexpr std::string_view kCheckin = "checkin";
// Characters of a hand-over note, and of a reason (waived deposit or damage).
inline constexpr size_t kMaxNote = 500;
inline constexpr size_t kMaxReason = 200;
// How far ahead of the clock a hand-over instant may lie.
inline constexpr std::chrono::minutes kFutureSkew{5};
// Waiting card deposits settled per marina and run.
inline constexpr int kDepositBatch = 100;

// The collaborators. The reservation service changes and locks bookings and builds their
// views; the fleet service decodes the marina's rental settings.
struct Deps {
  store::DB* db = nullptr;              // required
  const clock::Clock* clock = nullptr;  // required
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
  const crypto::KeyRing* keys = nullptr;  // absent: no identity can be read or stored
  filestore::Store* files = nullptr;
  const reservation::Service* reservations = nullptr;  // required for every change
  const fleet::Service* fleet = nullptr;               // required
  // The ledger: rental charges; NewService installs the cancel hook of origin "rental".
  charge::Service* charges = nullptr;
  // Documents: the check-out and check-in reports; absent, none is composed.
  docs::Service* docs = nullptr;
  // Signatures: the contract's request is cancelled with its booking; absent, nothing is.
  const signature::Service* signatures = nullptr;
  // Online collection: card pre-authorisation of deposits and pay links.
  const collect::Service* collect = nullptr;
  // Payments: deposits, retentions, refunds and quick cash.
  const payment::Service* payments = nullptr;
};

// One billable line before pricing. An empty description bills under the item's name.
struct ItemLine {
  std::string item_id;
  int64_t qty = 0;  // thousandths
  int64_t unit = 0;
  int64_t amount = 0;
  std::string description;
};

// One checklist answer, stored in the draft as {"key", "ok", "note"} (note left out when empty).
struct ChecklistEntry {
  std::string key;
  bool ok = false;
  std::string note;
  bool operator==(const ChecklistEntry&) const = default;
};

// What a checklist save brings. A zero device time is absent.
struct ChecklistInput {
  std::string client_ref;
  Time device_at{};
  std::vector<ChecklistEntry> items;
  std::optional<int64_t> fuel_eighths;
  std::optional<int64_t> engine_hours_milli;
  std::optional<int64_t> refuel_milli;
  std::string notes;
};

// The renter's identity as sealed on the check-out draft. Zero dates are absent.
struct Identity {
  std::string document_type;  // identity_card, passport, driving_licence, other
  std::string document_number;
  calendar::Date document_expires_on;
  std::string document_issuer;
  std::string licence_number;
  std::string licence_category;
  calendar::Date licence_expires_on;
};

// What a view shows of the identity: numbers masked, never the issuer.
struct IdentitySummary {
  std::string document_type;
  std::string document_number_masked;
  calendar::Date document_expires_on;
  std::string licence_number_masked;
  std::string licence_category;
  calendar::Date licence_expires_on;
  bool purged = false;
};

struct FileView {
  store::RentalHandoverFile file;
  std::string content_type;
};

// A draft as shown. Version 0: nothing saved yet.
struct View {
  store::RentalHandover handover;
  std::vector<ChecklistEntry> checklist;
  std::optional<IdentitySummary> identity;
  bool contract_signed = false;
  std::vector<FileView> files;
  std::vector<std::string> missing;
};

// The working set of one booking and phase.
struct Draft {
  store::RentalBooking booking;
  store::RentalUnit unit;
  fleet::Settings settings;
  std::optional<store::RentalHandover> handover;
  std::vector<store::RentalHandoverFileRow> files;
  std::optional<Identity> identity;
  bool contract_signed = false;
};

// One extra consumed at return.
struct ExtraQty {
  std::string extra_id;
  int64_t qty_milli = 0;
};

// What the desk decides at check-in. A zero return instant is now.
struct CheckInInput {
  Time returned_at{};
  std::vector<ExtraQty> extras;
  std::string deposit_decision;  // release, retain, retain_all
  int64_t retain_cents = 0;      // with "retain" only
  std::vector<std::string> waive_damage_ids;
  std::string waive_reason;
  std::string note;
};

// One line of the return charge as the desk sees it before confirming.
struct PreviewLine {
  std::string kind;  // late_fee, fuel, extra, damage
  std::string item_id;
  std::string item_code;  // empty when the item is gone
  int64_t qty_milli = 0;
  int64_t unit_cents = 0;
  int64_t amount_cents = 0;
  bool operator==(const PreviewLine&) const = default;
};

struct CheckInPreview {
  int64_t late_minutes = 0;
  int64_t late_fee_cents = 0;
  int64_t fuel_litres_milli = 0;
  int64_t fuel_cents = 0;
  int64_t extras_cents = 0;
  int64_t damage_estimate_cents = 0;
  int64_t damage_excess_cents = 0;
  int64_t return_total_cents = 0;
  int64_t deposit_cents = 0;
  int64_t deposit_proposal_cents = 0;
  std::vector<PreviewLine> lines;
};

// The return as computed: the preview (its lines without their item codes), the lines to bill
// in the same order, the amount kept from the deposit and the open damages.
struct ReturnPlan {
  CheckInPreview preview;
  std::vector<ItemLine> lines;
  int64_t retain = 0;
  int64_t deposit = 0;
  std::vector<store::RentalDamage> damages;
  std::vector<std::string> waived;
  Time returned{};
};

// What the desk takes as the deposit. An amount of 0 is the booking's deposit.
struct DepositInput {
  std::string mode;  // cash, card_pos, preauth, waived
  int64_t amount = 0;
  std::string reason;       // waived only, where it is required
  std::string register_id;  // empty: the rental settings' register
  std::string provider_code;
};

// Where the booking's deposit stands. The checkout page only while it is pending and valid.
struct DepositView {
  std::string mode;
  std::string status;
  int64_t amount = 0;
  int64_t retained = 0;
  std::optional<int64_t> decision;
  std::string payment_id;
  std::string intent_id;
  std::string checkout_url;
  Time expires_at{};
  std::string waive_reason;
};

struct DamageInput {
  std::string description;
  int64_t estimate_cents = 0;
};

// What a damage change brings; a reason without waived=true is dropped.
struct DamagePatch {
  std::optional<std::string> description;
  std::optional<int64_t> estimate_cents;
  std::optional<bool> waived;
  std::string waive_reason;
};

struct DamageView {
  store::RentalDamage damage;
  std::vector<FileView> files;
};

// What the operator types of the renter's document and licence. Zero dates are absent.
struct IdentityInput {
  std::string document_type;
  std::string document_number;
  calendar::Date document_expires_on;
  std::string document_issuer;
  std::string licence_number;
  std::string licence_category;
  calendar::Date licence_expires_on;
};

// One photo upload. A client reference above 64 bytes is ignored.
struct PhotoInput {
  std::string kind;  // id_document, licence, boat (checkout); boat, damage (checkin)
  std::string damage_id;
  std::string client_ref;
  std::string content_type;  // as declared
  std::string body;
};

// Photos are at most this many bytes.
inline constexpr int64_t kMaxPhotoBytes = 8 << 20;
// Retention candidates read per page, and pages per marina and run.
inline constexpr int kRetentionBatch = 200;
inline constexpr int kRetentionPages = 50;

// The identity as stored (trimmed), or one ValidationError with every failure;
// kErrLicenceExpired for a licence expired before `today`.
Identity CheckIdentity(IdentityInput in, calendar::Date today);
std::string EncodeIdentity(const Identity& id);

struct QuickCashInput {
  std::string target;  // main, return, open (empty)
  std::string method;  // cash, card_pos, link
  std::string register_id;
};

struct QuickCashResult {
  std::vector<reservation::ChargeRef> charges;
  std::string payment_id;
  std::vector<std::string> fiscal_document_ids;
  std::string receipt_url;
  std::string link_url;
  Time link_expires_at{};
};

// Trims the reason and the note and checks the check-in; one ValidationError with every
// failure. The same extra twice is refused here, before anything is written.
void CheckCheckIn(CheckInInput& in);
// Whether a deposit status leaves nothing more to settle.
bool FinalDeposit(std::string_view status);

// "Noleggio NL2025-000042", with " - rientro" for a return and " - rettifica" for an adjustment.
std::string ChargeDescription(const store::RentalBooking& b, std::string_view kind);
// The lines of the booking's price snapshot; none without a snapshot.
std::vector<ItemLine> MainLines(const store::RentalBooking& b);

// The notes with a line break and the note after them, trimmed; unchanged for no note.
std::string AppendNote(std::string_view notes, std::string_view note);

// The context the renter identity of a draft is sealed under.
std::string IdentityContext(std::string_view handover_id);
// One "*" per character but the last three (all of them up to three), after trimming.
std::string Mask(std::string_view text);
// The checklist keys that apply to a unit of the category, in the settings' order.
std::vector<std::string> ChecklistKeys(const fleet::Settings& settings,
                                       std::string_view category);
// The codes still missing for the phase, in their fixed order.
std::vector<std::string> Missing(const Draft& d, std::string_view phase);
// Trims the reference and the notes and checks the save; one ValidationError with every
// failure.
void CheckChecklist(ChecklistInput& in);
std::vector<ChecklistEntry> DecodeChecklist(const store::JSON& j);
store::JSON EncodeChecklist(const std::vector<ChecklistEntry>& items);

// A contract signature asked at the desk. The PNG is the drawn signature (screen only).
struct SignInput {
  std::string driver;  // paper, screen, otp
  std::string png;
  std::string signer_name;
  std::string email;  // accepted, not used
  std::string device_label;
};

// A contract's signature request as shown.
struct SignatureView {
  std::string request_id;
  std::string driver;
  std::string status;
  std::string document_id;
  std::string signed_document_id;  // empty until signed
};

// A signed download link of the contract or a report.
struct PDFLinkView {
  std::string url;
  Time expires_at{};
};

struct PDF {
  std::string name;
  std::string bytes;
};

inline constexpr size_t kMaxSignerName = 120;
inline constexpr size_t kMaxDeviceLabel = 80;
// How long a download link opens its PDF.
inline constexpr std::chrono::minutes kPDFLinkLifetime{5};

// Trims the signer name and device label and checks the signature's input; one
// ValidationError with every failure.
void CheckSignInput(SignInput& in);

// The walk-in renter as sealed on the booking.
struct RenterContact {
  std::string name;
  std::string phone;
  std::string email;
};

// The context the walk-in renter of a booking is sealed under (the reservation service's).
std::string RenterContext(std::string_view booking_id);
// "07/08/2027 09:30": the instant's wall clock in the zone (UTC for none).
std::string LocalTime(Time t, const calendar::Location* zone);
// The entry of `language` in a JSON object of texts by language, else the Italian one; empty
// for anything else.
std::string I18n(std::string_view text, std::string_view language);
// Thousandths as printed: trailing zeros dropped, "." in English and "," otherwise (1500 gives
// 1,5; 1000 gives 1).
std::string QtyText(int64_t milli, std::string_view language);
// "consegna" / "riconsegna", in English "check-out" / "check-in".
std::string PhaseWord(std::string_view phase, std::string_view language);

class Service;
// The data source of the kinds "rental_contract" (subject: the booking) and "rental_handover"
// (subject: the completed draft).
std::shared_ptr<const docs::DataSource> NewDocumentSource(const Service* svc);

class Service {
 public:
  static std::unique_ptr<Service> NewService(Deps deps);
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The booking's draft of the phase; a blank one (version 0) before the first change.
  // "auth: not found" for another marina's booking or a phase other than checkout/checkin.
  View GetHandover(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view booking_id, std::string_view phase) const;
  // Saves the checklist part of the draft. A replay of a client reference already saved for
  // the booking and phase changes nothing; an older offline save never overwrites a newer one.
  View SaveChecklist(const Context& ctx, const Principal& p, std::string_view marina,
                     std::string_view booking_id, std::string_view phase,
                     ChecklistInput in) const;

  // Hands the boat over: the confirmed booking (at `expected` when above 0) whose check-out
  // draft misses nothing becomes checked_out at `actual` (zero: now), its main charge ensured.
  // IncompleteError, kErrEngineHoursDecreasing, kErrLicenceExpired, kErrVersionMismatch,
  // kErrInvalidTransition; "note" "too_long", "actual_at" "in_future".
  reservation::BookingView CheckOut(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::string_view booking_id,
                                    int64_t expected, Time actual, std::string_view note) const;

  // The return figures without saving anything; an empty decision counts as "release".
  // kErrInvalidTransition for a booking not checked out.
  CheckInPreview PreviewCheckIn(const Context& ctx, const Principal& p, std::string_view marina,
                                std::string_view booking_id, CheckInInput in) const;
  // Takes the boat back: bills the return, records the extras, settles deposit and damages,
  // raises the engine hours and returns the booking (closed at once with a final deposit).
  // A card pre-authorisation is captured after the commit; its failure is left to the job.
  reservation::BookingView CheckIn(const Context& ctx, const Principal& p,
                                   std::string_view marina, std::string_view booking_id,
                                   int64_t expected, CheckInInput in) const;
  // Closes a returned booking whose deposit is final; IncompleteError {"deposit"} otherwise.
  reservation::BookingView Close(const Context& ctx, const Principal& p, std::string_view marina,
                                 std::string_view booking_id, int64_t expected) const;
  ReturnPlan ComputeReturn(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::RentalBooking& b, const store::RentalUnit& unit,
                           const store::RentalSettings& settings, const CheckInInput& in,
                           Time returned) const;
  // Settles the deposit of the locked booking by the plan; `b` follows what was written.
  void SettleDepositTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, store::RentalBooking& b,
                       const ReturnPlan& plan, const store::RentalSettings& settings) const;

  DepositView GetDeposit(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view booking_id) const;
  // Takes the deposit of a confirmed booking; the same mode again changes nothing, and a
  // pre-authorisation asked again only reopens its checkout page (after the commit).
  DepositView StartDeposit(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view booking_id, DepositInput in) const;

  // Damages found on a boat that is out; each change names the version it expects.
  DamageView CreateDamage(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view booking_id, DamageInput in) const;
  DamageView UpdateDamage(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view damage_id, int64_t expected, DamagePatch in) const;
  void DeleteDamage(const Context& ctx, const Principal& p, std::string_view marina,
                    std::string_view damage_id, int64_t expected) const;
  DamageView DamageViewOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::RentalDamage& d) const;
  // The booking and the damage, both locked: the booking checked out, the damage open and
  // at `expected`.
  std::pair<store::RentalBooking, store::RentalDamage> LockDamageTx(
      const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
      std::string_view damage_id, int64_t expected) const;

  // Seals the renter's identity on the check-out draft.
  View PutIdentity(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view booking_id, IdentityInput in) const;
  // Stores one photo (encrypted) and links it to the draft of the phase; a known client
  // reference or the same picture of the same kind again gives the file already stored.
  FileView UploadPhoto(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view booking_id, std::string_view phase,
                       PhotoInput in) const;
  // The job "rental.identity_retention": wipes the identity of bookings ended longer ago than
  // the marina's retention period. A draft that fails is logged and passed over.
  void RunIdentityRetention(const Context& ctx) const;
  // One marina's purge; the number of drafts purged.
  int64_t PurgeIdentities(const Context& ctx, const store::MarinaScope& scope) const;
  // Purges one draft in its own transaction; its blobs are removed after the commit.
  void PurgeIdentity(const Context& ctx, const store::MarinaScope& scope,
                     const store::RentalHandover& candidate) const;

  // Collects in one payment (or one pay link) what is still open on the booking's charges.
  QuickCashResult QuickCash(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view booking_id, QuickCashInput in) const;

  // The job "rental.deposits": captures or releases the card deposits waiting in
  // capture_pending. A deposit that fails is logged and passed over; the marinas' failures of
  // reading come back joined.
  void RunDeposits(const Context& ctx) const;
  // Runs `step` for every marina the jobs serve, skipping one that cannot be resolved; the
  // marinas' failures come back joined under `what`.
  void EachMarina(const Context& ctx, std::string_view what,
                  const std::function<void(const store::MarinaScope&)>& step) const;
  // One marina's page of waiting deposits from where the last one ended; the number settled.
  int64_t SettleDeposits(const Context& ctx, const store::MarinaScope& scope) const;

  // --- hooks: what the wiring installs on the other services ---
  std::shared_ptr<reservation::Hooks> BookingHooks() const;
  std::shared_ptr<signature::Subject> SignatureSubject() const;
  std::shared_ptr<collect::RentalDepositHooks> DepositHooks() const;
  // A confirmed booking gets its contract document once (with a document service).
  void RentalConfirmedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, const store::RentalBooking& b) const;
  // A booking cancelled or not shown: its charges settled, its contract signature cancelled,
  // its card deposit let go (an authorised one voided after the commit).
  void RentalEndedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const audit::Actor& actor, const store::RentalBooking& b) const;
  void ContractSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        std::string_view booking_id, std::string_view signed_document_id,
                        Time signed_at) const;
  void ContractFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        std::string_view booking_id) const;
  store::RentalBooking ContractBooking(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       std::string_view booking_id) const;
  void DepositAuthorizedTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, const audit::Actor& actor,
                           const store::PaymentIntent& intent) const;
  void DepositCapturedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, const store::PaymentIntent& intent,
                         int64_t amount, std::string_view ref) const;
  void DepositVoidedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::PaymentIntent& intent) const;
  std::optional<store::RentalBooking> DepositBooking(const Context& ctx, store::Runner& tx,
                                                     const store::MarinaScope& scope,
                                                     const store::PaymentIntent& intent) const;
  // The item a kept deposit is charged under: the ledger's "deposit_retention" item, else the
  // rental settings' damage item; possibly empty.
  std::string RetentionItem(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope,
                            const store::RentalSettings& settings) const;
  // A returned booking whose deposit is final is closed.
  void CloseIfDoneTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                     const audit::Actor& actor, const store::RentalBooking& b) const;

  // --- the frame every handover operation works through ---
  // The principal holds rental.manage in the marina and each (table, id) exists there.
  store::MarinaScope Authorize(
      const Context& ctx, const Principal& p, std::string_view marina,
      std::initializer_list<std::pair<std::string_view, std::string_view>> rows = {}) const;
  Time Now() const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  void Audit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  // The "rental.changed" event of the booking.
  void Changed(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
               const store::RentalBooking& b, std::string_view change) const;
  static price::Snapshot SnapshotOf(const store::RentalBooking& b);
  // Locks the booking; a positive `expected` must be its version, and when `allowed` is not
  // empty its status must be among them.
  store::RentalBooking Lock(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                            std::string_view booking_id, int64_t expected,
                            std::initializer_list<std::string_view> allowed) const;
  reservation::BookingView BookingOf(const Context& ctx, const Principal& p,
                                     std::string_view marina, std::string_view booking_id) const;
  // --- the rental documents ---
  // The views of the two kinds as JSON, read through `r`. The booking, draft, unit, formula,
  // marina, settings, items, files, damages and charges must be readable; what else cannot be
  // read prints empty.
  std::string ContractViewJSON(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const store::RentalBooking& b,
                               std::string_view locale) const;
  std::string HandoverViewJSON(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const store::RentalBooking& b,
                               const store::RentalHandover& h, std::string_view locale) const;
  // The renter, vessel and rental members shared by both views.
  void RentalInfoJSON(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const store::RentalBooking& b, std::string_view locale,
                      json::Writer& w) const;
  // The renter as a document party: the customer's, else the sealed walk-in renter's; {} when
  // neither can be read.
  std::string RenterJSON(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::RentalBooking& b) const;
  std::optional<RenterContact> Renter(const store::RentalBooking& b) const;
  // The booking's current contract document, composed under the booking's lock when it has
  // none and rendered at once when it is not ready; it comes back not ready when the render
  // failed or another renderer holds it.
  store::GeneratedDocument EnsureContract(const Context& ctx, const store::MarinaScope& scope,
                                          const Principal& p, std::string_view booking_id) const;

  // --- contract signing and the download links ---
  // Signs the confirmed booking's contract on screen at once, or opens a paper or one-time-code
  // request in place of the open one; a signed contract comes back as it is.
  SignatureView SignContract(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view booking_id, SignInput in) const;
  // A link to the contract ("contract") or a report ("checkout", "checkin") that opens for
  // this principal only, for five minutes.
  PDFLinkView PDFLink(const Context& ctx, const Principal& p, std::string_view marina,
                      std::string_view booking_id, std::string_view word) const;
  // The PDF behind a link: the signed contract once there is one, else the contract (composed
  // and rendered on demand); the report of a completed draft. document::kErrLinkInvalid for a
  // link that is not this caller's or has expired.
  PDF ContractPDF(const Context& ctx, const Principal& p, std::string_view marina,
                  std::string_view booking_id, int64_t exp, std::string_view sig) const;
  PDF HandoverPDF(const Context& ctx, const Principal& p, std::string_view marina,
                  std::string_view booking_id, int64_t exp, std::string_view phase,
                  std::string_view sig) const;
  std::string PDFSignature(std::string_view marina_id, std::string_view booking_id,
                           std::string_view word, std::string_view principal_key,
                           int64_t exp) const;
  void CheckPDFLink(const store::MarinaScope& scope, const Principal& p,
                    std::string_view booking_id, int64_t exp, std::string_view word,
                    std::string_view sig) const;
  PDF ServePDF(const Context& ctx, const store::MarinaScope& scope,
               const store::GeneratedDocument& doc, std::string_view name) const;
  static SignatureView SignatureViewOf(const store::SignatureRequest& r);

  // The renter's display name: the customer's, else the sealed walk-in renter's; empty when
  // neither can be read.
  std::string RenterName(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::RentalBooking& b) const;
  Draft LoadDraft(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const store::RentalBooking& b, std::string_view phase) const;
  // Locks the booking and the draft of the phase (inserting it when missing).
  // kErrLocked for a completed draft, kErrInvalidTransition when the booking's status does not
  // fit the phase.
  std::pair<store::RentalBooking, store::RentalHandover> LockDraftTx(
      const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
      std::string_view booking_id, std::string_view phase) const;
  View DraftView(const Draft& d, std::string_view phase) const;
  // The report of a completed draft (with a document service).
  void ComposeReportTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                       const store::RentalHandover& h, Time at) const;
  // kErrOfflineTimeOutOfRange for a device time outside the request's window.
  void CheckDeviceTime(const Context& ctx, Time device_at) const;
  std::optional<Identity> OpenIdentity(const store::RentalHandover& h) const;

  // --- rental charges; each runs in the caller's transaction with the booking locked ---
  // The live main charge, created from the snapshot when there is none; none when nothing is
  // billed. kErrInvalidTransition for a held or cancelled booking.
  std::optional<store::Charge> EnsureMainChargeTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  const store::RentalBooking& b) const;
  // After a re-pricing: a replacement main charge while the old one is untouched, else an
  // adjustment of the difference.
  std::optional<store::Charge> AdjustMainChargeTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  const store::RentalBooking& b) const;
  // After a cancellation: an untouched main charge is cancelled, an unpaid touched one offset.
  void CancelMainChargeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::RentalBooking& b) const;
  // The ledger's cancel hook for origin "rental".
  void OnChargeCancelledTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, const audit::Actor& actor,
                           const store::Charge& c) const;
  // Lines priced for the ledger, each billing exactly its amount; zero amounts dropped.
  std::vector<charge::LineInput> ChargeLines(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             const store::RentalBooking& b,
                                             const std::vector<ItemLine>& lines) const;
  std::optional<store::Charge> CreateLinkedTx(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope,
                                              const audit::Actor& actor,
                                              const store::RentalBooking& b,
                                              std::string_view kind, std::string_view corrects,
                                              std::vector<charge::LineInput> lines) const;
  bool Untouched(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 const store::Charge& c) const;
  bool ReplaceableTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const store::Charge& main,
                     const std::vector<store::RentalLinkedCharge>& all) const;
  void CancelMainTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, const store::Charge& c,
                    std::string_view reason) const;
  std::optional<store::Charge> AdjustmentTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            const audit::Actor& actor,
                                            const store::RentalBooking& b,
                                            const store::Charge& main, int64_t amount) const;

 private:
  Deps d_;
  // Where each marina's deposit walk goes on (after this booking id); lost on restart, which
  // only means starting from the first again.
  mutable std::mutex deposit_mu_;
  mutable std::map<std::string, std::string> deposit_pos_;
};

}  // namespace vorlo::rental::handover
