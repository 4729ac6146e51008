// The contract service: every contract operation is a method of one object built from a record
// of collaborators. This header holds that record, the narrow interfaces through which the
// service reaches other services, and the helpers every operation shares (time and the marina's
// day, error mapping, fit-override authorisation, audit entries, transition events, codes).
//
// One service object serves all request threads and job loops; after wiring it holds no mutable
// state of its own, and consistency comes from the operations' transactions and row locks.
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

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "domain/auth/principal.h"
#include "domain/contract/addenda.h"
#include "domain/contract/charter.h"
#include "domain/contract/inputs.h"
#include "domain/contract/inquiry.h"
#include "domain/contract/installments_run.h"
#include "domain/contract/installment_list.h"
#include "domain/contract/online.h"
#include "domain/contract/records.h"
#include "domain/contract/renewal.h"
#include "domain/contract/expiry.h"
#include "domain/contract/public_links.h"
#include "domain/contract/quote.h"
#include "domain/contract/settings.h"
#include "domain/contract/settle.h"
#include "domain/contract/signing.h"
#include "domain/contract/transit.h"
#include "domain/contract/transitions.h"
#include "domain/contract/who.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/installments.h"
#include "store/quotes.h"
#include "store/contract_settings.h"
#include "store/occupancy_settings.h"
#include "domain/contract/storage.h"

namespace vorlo::audit {
class Writer;
}
namespace vorlo::json {
class Writer;
}
namespace vorlo::clock {
class Clock;
}
namespace vorlo::event {
class Outbox;
}
namespace vorlo::occupancy {
class Service;
}
namespace vorlo::pricelist {
class Service;
}
namespace vorlo::signature {
class Service;
}
namespace vorlo::notify {
class Service;
}
namespace vorlo::docs {
class Service;
}
namespace vorlo::magiclink {
class Service;
}
namespace vorlo::document {
class Service;
}

namespace vorlo::contract {

// One customer e-mail queued by the service.
struct Mail {
  std::string template_name;
  std::string customer_id;
  std::string to;
  std::string locale;
  std::string dedupe_key;
  std::map<std::string, std::string> values;
  std::vector<std::string> document_ids;  // attached
  std::string source_type;
  std::string source_id;
};

// Queues customer e-mails in the caller's transaction.
class Mailer {
 public:
  virtual ~Mailer() = default;
  // Returns the message id.
  virtual std::string QueueCustomerMailTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope, const Mail& mail) = 0;
};

// Marks, for the calls made under the returned context, that the caller gives back the money
// of transit `contract_id` itself (a refund or credit in the same transaction): the billing
// hooks closing or repricing that transit then give back no paid money.
Context GivingBack(const Context& ctx, std::string contract_id);
bool GivenBackByCaller(const Context& ctx, std::string_view contract_id);

// The charge ledger's reactions to contract events. Without them every hook is a successful
// no-op.
class BillingHooks {
 public:
  virtual ~BillingHooks() = default;
  // change: "terminated", "cancelled" or "no_show".
  virtual void OnContractClosedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                                  const audit::Actor& actor, const store::Contract& c,
                                  std::string_view change) = 0;
  // reason: "move", "move_undo", "change_stay", "replan", "early_payment", "addendum",
  // "vessel_change".
  virtual void OnContractRepricedTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    const store::Contract& c, std::string_view reason) = 0;
  virtual void OnInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const audit::Actor& actor,
                                     const store::Contract& c, const store::Installment& i) = 0;
  virtual void OnTransitConfirmedTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    const store::Contract& c) = 0;
};

// The mailer over the mail service: queues the mail in the caller's transaction (a message with
// the same dedupe key is reused) with one attachment reference per document.
class NotifyMailer final : public Mailer {
 public:
  explicit NotifyMailer(notify::Service& n) : n_(n) {}
  std::string QueueCustomerMailTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const Mail& mail) override;

 private:
  notify::Service& n_;
};

// Issues the berth-rights holder instalments due by a day.
class HolderIssuer {
 public:
  virtual ~HolderIssuer() = default;
  // At most `limit` (200 when not positive); returns how many were issued.
  virtual int64_t IssueDueTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                             calendar::Date day, int64_t limit) = 0;
};

struct SettleCharge {
  std::string method;
  std::string reference;
  calendar::Date received_on;
};

// Settles a charge by recording a payment for its open residual.
class ChargeSettler {
 public:
  virtual ~ChargeSettler() = default;
  // Returns the payment id.
  virtual std::string SettleChargeTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const auth::Principal* p,
                                     std::string_view charge_id, const SettleCharge& s) = 0;
};

// The online booking service's reactions to online stays.
class OnlineHooks {
 public:
  virtual ~OnlineHooks() = default;
  virtual void OnOnlineApprovalRequestedTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const store::Contract& c, std::string_view reason) = 0;
  virtual void OnOnlineConfirmedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const store::Contract& c) = 0;
};

// What quotes and renewals do when a contract they follow changes. The default does nothing.
class SuccessorHooks {
 public:
  virtual ~SuccessorHooks() = default;
  virtual void OnContractFreedTx(const Context& /*ctx*/, store::Tx& /*tx*/,
                                 const store::MarinaScope& /*scope*/, const Who& /*who*/,
                                 const store::Contract& /*c*/) {}
  virtual void OnSuccessorActivatedTx(const Context& /*ctx*/, store::Tx& /*tx*/,
                                      const store::MarinaScope& /*scope*/, const Who& /*who*/,
                                      const store::Contract& /*c*/) {}
  virtual void CompleteProposalOnDepositTx(const Context& /*ctx*/, store::Tx& /*tx*/,
                                           const store::MarinaScope& /*scope*/,
                                           const Who& /*who*/, const store::Contract& /*c*/) {}
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;                           // discards everything unless set
  occupancy::Service* occupancy = nullptr;   // allocations and conflict alternatives
  pricelist::Service* prices = nullptr;
  HolderIssuer* holders = nullptr;
  notify::Service* notify = nullptr;         // source of the default mailer
  Mailer* mailer = nullptr;                  // an explicit mailer wins over `notify`
  BillingHooks* billing = nullptr;
  SuccessorHooks* successors = nullptr;      // quotes and renewals; no-op when absent
  signature::Service* signatures = nullptr;  // open requests are withdrawn when present
  const crypto::KeyRing* keys = nullptr;     // seals the settings' secrets; none: left out
  const docs::Service* docs = nullptr;       // composes contract documents; none: no document
  const magiclink::Service* links = nullptr;  // customer links of sent quotes; none: no link
  // The registry's documents, for the customers' uploads through their links; none: refused.
  const document::Service* documents = nullptr;
};

// The question of the arrears run: charges due before `cutoff` are overdue, dunning exclusions
// are judged on `today`, and the overdue amount must reach `min_amount_cents`.
struct ArrearsCheck {
  calendar::Date cutoff;
  calendar::Date today;
  int64_t min_amount_cents = 0;
};

// The argument of EmitTransition.
struct TransitionEmit {
  const Transition* row = nullptr;
  const store::Contract* contract = nullptr;  // every "contract." and "transit." event
  const store::Quote* quote = nullptr;        // every "quote." event
  std::string change;                         // of the "*.changed" events
  std::vector<store::Allocation> expired;     // lapsed holds of "occupancy.hold_expired"
  std::string driver;                         // of "contract.signed"; empty means "paper"
  std::string successor;                      // of "contract.renewed"
  bool tacit = false;                         // of "contract.renewed"
};

// The totals of an expiry run over every marina, and the marinas' errors joined (none when
// every marina succeeded).
struct ExpiryRun {
  ExpiryResult totals;
  std::optional<Error> err;
};

// Audit fields a caller hands to ActivateTx: (name, text value), in order.
using AuditFields = std::vector<std::pair<std::string, std::string>>;

// The termination amount in cents: the penalty on the remaining share of `total` minus the
// pro-rata refund of `paid` ("pro_rata" refund only); 0 when either day count is not positive.
int64_t TerminationAmount(int64_t total, int64_t paid, int64_t contract_days,
                          int64_t remaining_days, std::string_view refund, int64_t penalty_bp);

// The display code: the kind's prefix ("mooring" ORM, "transit" TRN, "quote" PRV, "charter" CHR,
// "storage" RIM, any other CTR), the year and the number, "%s-%04d-%04d".
std::string ContractCode(std::string_view kind, int64_t year, int64_t number);

// The code kind of a contract: its own kind for "charter", "storage" and "transit", else
// "mooring".
std::string_view CodeKind(std::string_view contract_kind);

// "store: version mismatch" becomes "contract: version mismatch", "store: not found" becomes
// "auth: not found"; anything else is returned unchanged.
Error VersionErr(const Error& err);

// Reads and locks the contract. A missing row, a malformed id or (with a family) a transit
// reached as another kind or the reverse answer "auth: not found"; an expected version other
// than 0 that differs from the row's is kErrVersionMismatch.
store::Contract LockContract(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                             int64_t expected, std::string_view id, std::string_view family);
// Writes the contract under its version (then the columns the ordinary update leaves out) with
// updated_at = now; c.version is raised. Errors through VersionErr.
void UpdateContractTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      int64_t expected, store::Contract& c, Time now);
// Every allocation of the contract's lines, of every status, by first night and creation.
std::vector<store::Allocation> ContractAllocs(const Context& ctx, store::Runner& runner,
                                              const store::MarinaScope& scope,
                                              std::string_view contract_id);
// "auth: not found" unless the vessel (when given) and every non-empty customer id exist in
// the marina.
void CheckParties(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                  std::string_view vessel_id, const std::vector<std::string>& customer_ids);
// Trims the reason in place and returns it.
std::string CleanReason(FitOverrideInput& input);
// Whether the vessel's insurance runs at least to `day`.
bool InsuranceValid(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    std::string_view vessel_id, calendar::Date day);
// No warning when insured on `day`; otherwise the insurance error under "block", else
// {"insurance_missing"}.
std::vector<std::string> CheckInsurance(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope,
                                        const store::ContractSettings& settings,
                                        std::string_view vessel_id, calendar::Date day);

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void SetChargeSettler(ChargeSettler* settler) { settler_ = settler; }

  // The clock's time in UTC.
  Time Now() const;
  // The marina's zone; UTC (nullptr) when its name cannot be read or loaded.
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& runner,
                                                     const store::MarinaScope& scope) const;
  // The current day in the marina's zone.
  calendar::Date Today(const Context& ctx, store::Runner& runner,
                       const store::MarinaScope& scope) const;

  // With a reason present (even empty) the principal must hold "occupancy.override_fit" in the
  // marina: "auth: forbidden" becomes "occupancy: fit override forbidden", other errors pass.
  void AuthorizeOverride(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                         const FitOverrideInput* input) const;

  // An occupancy conflict (anywhere in err's chain) whose alternatives are still empty comes
  // back as the same conflict with up to five placements for the vessel over the conflicting
  // nights, when the occupancy service is wired and finds any; every other error, and a conflict
  // that already carries alternatives, is returned unchanged.
  Error WithAlternatives(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                         std::string_view vessel_id, const Error& err) const;

  // One audit entry in the caller's transaction, acted by who's audit actor. `diff` is encoded
  // JSON or empty.
  void WriteAudit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Who& who, std::string_view action, std::string_view entity_type,
                  std::string_view entity_id, std::string diff) const;

  // Writes the row's events in order, in the caller's transaction, after the record and its
  // audit entry. An event type without a payload here stops the walk with
  // "contract: no payload for event <type>"; the caller rolls back.
  void EmitTransition(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const TransitionEmit& emit) const;

  // The billing hooks with who's audit actor; a successful no-op when none are wired.
  void RepricedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Who& who, const store::Contract& c, std::string_view reason) const;
  void ClosedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const Who& who, const store::Contract& c, std::string_view change) const;
  void InstallmentIssuedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const Who& who, const store::Contract& c,
                           const store::Installment& i) const;
  void TransitConfirmedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Who& who, const store::Contract& c) const;

  // --- Creation and the allocations of contract lines (the caller's transaction).

  // Inserts the contract, its lines and an allocation per resource line. Writes no audit entry
  // and no event.
  Created CreateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const NewContract& in) const;
  store::Allocation AllocateLine(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Who& who, Time now,
                                 const LineRequest& req) const;
  // Makes the live holds firm as `kind` and allocates anew, from the last link of each chain,
  // the holds that lapsed.
  Reallocated ConvertOrReallocate(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const Who& who, Time now,
                                  const store::Contract& c,
                                  std::vector<store::Allocation> allocations,
                                  std::string_view kind) const;
  // Ends the active ones with `status`; with a reason, one "occupancy.released" each.
  void CancelAllocs(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const std::vector<store::Allocation>& allocations, std::string_view status,
                    std::string_view reason) const;
  // One "occupancy.allocated" per allocation.
  void EmitAllocated(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const std::vector<store::Allocation>& allocations,
                     std::string_view contract_id) const;

  // --- Pricing.
  // With `runner`, the price list is read through it (the caller's transaction).
  Priced Price(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
               const PriceRequest& req, store::Runner* runner = nullptr) const;
  // kErrPriceListChanged when the list that priced the snapshot no longer serves its request.
  void CheckListStillActive(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const Priced* priced) const;
  pricing::Breakdown Recompute(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, const PriceSnapshot& s) const;

  // --- Settings, plans, issuing and mails.
  store::ContractSettings SettingsTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope) const;
  std::vector<store::Installment> PlanTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope, store::Contract& c,
                                         const store::ContractSettings& settings, int64_t amount,
                                         std::string_view choice) const;
  std::vector<store::Installment> PlanOnCreateTx(const Context& ctx, store::Runner& tx,
                                                 const store::MarinaScope& scope,
                                                 store::Contract& c,
                                                 std::string_view choice) const;
  std::vector<std::string> CancelPlanTx(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope, const store::Contract& c,
                                        bool include_issued) const;
  // Issues a scheduled instalment; false when it was no longer scheduled.
  bool IssueOneTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Who& who, store::Installment& inst) const;
  // Issues the contract's first scheduled instalment now, whatever its issue day.
  std::optional<store::Installment> IssueFirstTx(const Context& ctx, store::Runner& tx,
                                                 const store::MarinaScope& scope, const Who& who,
                                                 const store::Contract& c) const;
  std::string InstallmentMailTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const store::Installment& inst,
                                std::string_view template_name,
                                std::string_view dedupe_key) const;
  // Empty without a mailer; kErrCustomerEmailMissing for a customer without an address.
  std::string QueueMailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          Mail mail) const;
  // The customer's first e-mail address (trimmed, may be empty) and locale.
  std::pair<std::string, std::string> CustomerEmail(const Context& ctx, store::Runner& runner,
                                                    const store::MarinaScope& scope,
                                                    std::string_view customer_id) const;
  PlanView ContractInstallments(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, std::string_view contract_id) const;

  // --- Dry-storage contracts (storage.cpp); the dry-storage service authorises its caller.
  void PrepareStorage(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                      std::string_view org_id, StorageInput& in) const;
  void AuthorizeFitOverride(const Context& ctx, const auth::Principal* p,
                            const store::MarinaScope& scope,
                            const std::optional<FitOverrideInput>& input) const;
  Detail CreateStorageTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, const StorageInput& in) const;
  store::StorageContractDetails UpdateStorageDetailsTx(const Context& ctx, store::Runner& tx,
                                                       const store::MarinaScope& scope,
                                                       const Who& who,
                                                       std::string_view contract_id,
                                                       int64_t expected,
                                                       const StorageDetailsPatch& patch) const;
  Detail StorageDetail(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                       const auth::Principal* p, std::string_view contract_id) const;

  // --- Mooring contracts at the desk.
  Detail CreateContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        MooringInput in) const;
  store::Contract CreateMooringTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, NewContract in, bool activate,
                                  const store::OccupancySettings& occ) const;
  Detail UpdateContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        int64_t expected, std::string_view contract_id, ContractPatch patch) const;

  // --- Reads.
  Detail GetContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                     std::string_view contract_id) const;
  Detail ReadDetail(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    const auth::Principal* p, std::string_view contract_id) const;
  SummaryPage ListContracts(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, std::string_view cursor, int64_t limit,
                            ListFilter f) const;
  SummaryPage ListTransits(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view cursor, int64_t limit,
                           ListFilter f) const;
  // The customers of `ids` in the marina with their display names. Without `names` nothing is
  // read and the map is empty: callers show a party missing from it as its id alone.
  std::map<std::string, Party> Parties(const Context& ctx, store::Runner& runner,
                                       const store::MarinaScope& scope, bool names,
                                       const std::vector<std::string>& ids) const;

  // --- Transits at the desk (transit.cpp, transit_confirm.cpp).

  // "VT1:" + the id of a transit of the marina; "store: not found" for a missing contract or
  // one of another kind. "contracts.read", else "transits.desk".
  std::string TransitQrPayload(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, std::string_view contract_id) const;
  Detail CreateTransit(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       TransitInput in) const;
  // The creation step on a checked input: the new vessel, the held transit with its holds,
  // audit, events, the inquiry link and the optional manual confirmation. `priced` may be
  // null (an unpriced walk-in); `quote` replaces the policy and skips the price-list check.
  store::Contract CreateTransitTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const Who& who,
                                  TransitInput in, const Priced* priced,
                                  const store::OccupancySettings& occ, bool arrival,
                                  const QuoteSource* quote) const;
  // Inserts the declared vessel (dimensions "declared") with its audit entry and
  // "vessel.changed"; returns its id.
  std::string CreateDeclaredVesselTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const Who& who,
                                     const NewVesselInput& nv, Time now) const;
  // A walk-in: a held transit without customer, priced when a price is found, and `cb` inside
  // the same transaction.
  void UnexpectedTransit(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                         const WalkInCallback& cb, TransitInput in) const;
  Detail ConfirmTransit(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        std::string_view contract_id, int64_t expected, std::string reference,
                        bool pay_at_departure) const;
  // Confirms the transit the caller locked; source "manual", "provider" or "channel".
  void ConfirmTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 const Who& who, store::Contract& c, std::string_view source,
                 std::string_view reference, bool pay_at_departure) const;
  // Row "arrive" on the locked transit: "confirmed" becomes "arrived", "held" stays.
  void ArriveTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const Who& who, store::Contract& c) const;
  // Cancellation and no-show at the desk (transit_end.cpp): every active allocation ends
  // "cancelled", online quota is given back and the billing hooks hear of the close.
  Detail CancelTransit(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       std::string_view contract_id, int64_t expected, std::string reason) const;
  Detail MarkNoShow(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                    std::string_view contract_id, int64_t expected) const;
  // action: "cancel" or "no_show" (the latter from the arrival day on).
  Detail EndTransit(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                    std::string_view contract_id, int64_t expected, Action action,
                    std::string reason) const;
  Detail UpdateTransit(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       std::string_view contract_id, int64_t expected, TransitPatch patch) const;
  // The change of stay (transit_stay.cpp): new dates re-priced on the active list, the
  // allocations shortened, lengthened, ended or continued on the extension target. The
  // expected version is required.
  StayResult ChangeStay(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        std::string_view contract_id, int64_t expected, StayChange change) const;
  // Fits the active allocations (by first night, creation, id) to the nights arrival ..
  // departure - 1 and adds the extension allocation when `extension` is given; returns the
  // allocations changed or added, with their new nights, in order.
  std::vector<store::Allocation> ResizeStayTx(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope, const Who& who,
                                              Time now, const store::Contract& c,
                                              std::vector<store::Allocation> active,
                                              calendar::Date arrival, calendar::Date departure,
                                              const std::optional<Segment>& extension,
                                              const FitOverrideInput* fit_override) const;
  // The expiry run's transit step, acting as the system: up to 500 held or pending-payment
  // transits whose hold is gone become "expired", their holds ended; then up to 500 approved
  // online transits still awaiting approval whose hold is gone end "cancelled" (reason
  // "expired") with their nights and quota given back. Returns how many were selected.
  int64_t ExpireTransitsTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope) const;
  // --- The presence register's hooks (transit_presence.cpp), in the recording's transaction.

  // A confirmed transit becomes "arrived"; any other contract is returned untouched. nullopt
  // for an empty id.
  std::optional<store::Contract> OnArrivalTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             const auth::Principal* p,
                                             std::string_view contract_id) const;
  // An arrived transit becomes "departed" and gives back its nights from `night` on; any other
  // contract is returned untouched. nullopt for an empty id.
  std::optional<store::Contract> OnDepartureTx(const Context& ctx, store::Runner& tx,
                                               const store::MarinaScope& scope,
                                               const auth::Principal* p,
                                               std::string_view contract_id,
                                               calendar::Date night) const;

  // --- Online transits (transit_online.cpp).

  // Installs the online booking service's hooks, or removes them with nullptr.
  void SetOnlineHooks(OnlineHooks* hooks);
  // The installed hooks; nullptr when none.
  OnlineHooks* Hooks() const;
  // Gives back every online quota claim of an online or external transit; nothing for any
  // other contract or without the occupancy service.
  void ReleaseQuotaTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Contract& c) const;
  // Sets `outcome` on the inquiry the online booking of an online or external transit came
  // from, acting as the system; nothing without a booking or an inquiry.
  void OnlineInquiryTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const store::Contract& c, std::string_view outcome) const;
  // Whether an expired online transit may still be confirmed late: its last berths' nights are
  // held by nothing but lapsed holds (transit_late.cpp). Locks the contract; false for any other
  // status or channel, "auth: not found" for a missing transit.
  bool LateRecoverableTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view contract_id) const;
  bool LateRecoverable(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const store::Contract& c) const;
  // Claims the online quota again for the nights of the transit's lapsed chain ends.
  void ReclaimQuotaTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Contract& c) const;

  // Prices a stay as sold online, quoting as a key that may only read prices; the request is
  // pinned to the list, day and vessel size it resolved (transit_online_create.cpp).
  // With `runner`, inside the caller's transaction.
  OnlinePrice PriceOnline(const Context& ctx, const store::MarinaScope& scope,
                          const OnlinePriceInput& in, store::Runner* runner = nullptr) const;
  // A held transit with its new vessel, hold allocations until `hold_until`, online quota claims
  // and booking row, audited and announced. All or nothing with the caller's transaction; an
  // input without a price is priced inside that transaction.
  OnlineTransit CreateOnlineTransitTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const Who& who,
                                      OnlineTransitInput in) const;
  // Attaches the customer and the vessel's details to a held online transit.
  store::Contract SetOnlineCustomerTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const Who& who,
                                      std::string_view contract_id, OnlineCustomer in) const;
  // The audit entry of an online operation on the transit `contract_id`.
  void AuditWho(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const Who& who, std::string_view action, std::string_view contract_id,
                std::string diff) const;

  // Approval (transit_online_approve.cpp). "held" (request) or "pending_payment" (payment
  // authorised) goes to "awaiting_approval", its holds kept until the deadline plus 15 minutes.
  store::Contract RequestApprovalTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, ApprovalRequest in) const;
  store::Contract PaymentAuthorizedTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, ApprovalRequest in) const;
  store::Contract ApprovalTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const ApprovalRequest& in) const;
  // "awaiting_approval" to "pending_payment", the holds kept until `hold_until`.
  store::Contract ApproveTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const Who& who, std::string_view contract_id, int64_t expected,
                            Time hold_until) const;
  // Records the approval of a transit whose payment is authorised; its status stays. Once only.
  store::Contract MarkApprovedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Who& who,
                                 std::string_view contract_id, int64_t expected,
                                 Time hold_until) const;
  // Locks the transit and extends its holds, whatever its status and channel.
  void ExtendHoldTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    std::string_view contract_id, Time hold_until) const;
  // Extends the live holds of the locked transit to `hold_until` and takes its lapsed holds
  // again where their nights are free; kErrHoldExpired when nothing is left to hold.
  void ExtendOnlineHoldsTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, const store::Contract& c,
                           Time hold_until) const;
  // The events of an approval transition, "transit.approval_requested" among them.
  void EmitOnline(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Transition& row, const store::Contract& c, std::string_view change,
                  std::string_view reason) const;

  // Endings (transit_online_end.cpp): allocations cancelled, quota given back, "cancelled".
  store::Contract RejectTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           Rejection in) const;
  store::Contract CancelOnlineTransitTx(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope, const Who& who,
                                        std::string_view contract_id, int64_t expected,
                                        std::string reason) const;
  void EndOnlineTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const Who& who, store::Contract& c, const Transition& row,
                   std::string_view reason, Time now) const;

  // Moves a confirmed online transit to new dates or another berth at exactly the agreed price
  // (transit_online_stay.cpp).
  OnlineStayResult ChangeOnlineStayTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope,
                                      OnlineStayRequest in) const;

  // Sets the inquiry's outcome and links (never removes one) in the caller's transaction.
  void LinkInquiryTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const Who& who, std::string_view inquiry_id, std::string_view outcome,
                     std::string_view quote_id, std::string_view contract_id) const;

  // --- Inquiries (inquiry.cpp).
  InquiryView CreateInquiry(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, InquiryInput in) const;
  // The expected version must equal the stored one: 0 is refused as stale.
  InquiryView UpdateInquiry(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, std::string_view inquiry_id,
                            int64_t expected, InquiryPatch patch) const;
  InquiryPage ListInquiries(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, const InquiryFilter& f,
                            std::string_view cursor, int64_t limit) const;
  InquiryView ReadInquiryView(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, const auth::Principal* p,
                              store::Inquiry row) const;

  // --- Charter fleets, contracts and rotation (charter.cpp, charter_rotate.cpp).
  Fleet CreateCharterFleet(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view customer_id,
                           std::string_view name, std::vector<std::string> vessel_ids) const;
  // `expected` 0 does not compare.
  Fleet UpdateCharterFleet(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view fleet_id,
                           int64_t expected, FleetPatch patch) const;
  Fleet GetCharterFleet(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        std::string_view fleet_id) const;
  // Only the customer's fleets when one is given; by name, id.
  std::vector<Fleet> ListCharterFleets(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id,
                                       std::string_view customer_id) const;
  Detail CreateCharter(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       CharterInput in) const;
  store::Contract CreateCharterTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const CharterRecord& r) const;
  // The charter part of the contract; nullopt when it has none.
  std::optional<store::CharterContract> CharterInfo(const Context& ctx, const auth::Principal* p,
                                                    std::string_view marina_id,
                                                    std::string_view contract_id) const;
  // Puts fleet vessels on the contract's lines from `from_night` on, without repricing.
  Detail RotateCharter(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       std::string_view contract_id, int64_t expected, calendar::Date from_night,
                       const std::vector<RotationAssignment>& assignments) const;

  // --- Life cycle: activation, cancellation, suspension, resumption, termination.

  Detail ActivateContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          int64_t expected, std::string_view contract_id) const;
  // `scan_file_id`: a live stored file of the marina holding the signed paper, or empty.
  Detail ActivateContractWith(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, int64_t expected,
                              std::string_view contract_id, std::string_view scan_file_id) const;
  void ActivatePaperTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const Who& who, store::Contract& c, std::string_view scan_file_id) const;
  // The step every activation ends in: holds made firm or allocated anew, status "active", the
  // first instalment, the audit entry (`audit_action`, `diff` completed), the row's events, the
  // renewal follow-up and the mail "contract_activated". `driver` empty reports "paper".
  void ActivateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Who& who, store::Contract& c, const Transition& row,
                  std::string_view audit_action, const AuditFields& diff,
                  std::string_view driver) const;
  Detail CancelContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        int64_t expected, std::string_view contract_id,
                        std::string_view reason) const;
  void CancelContractTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const Who& who, store::Contract& c, const Transition& row,
                        std::string_view reason) const;
  Detail SuspendContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                         int64_t expected, std::string_view contract_id,
                         std::string_view reason) const;
  Detail ResumeContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        int64_t expected, std::string_view contract_id) const;
  // `effective_on` zero means none was given.
  Detail TerminateContract(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, int64_t expected,
                           std::string_view contract_id, calendar::Date effective_on,
                           std::string_view reason) const;
  int64_t TerminationAmountTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::Contract& c,
                              calendar::Date effective_on) const;

  // --- Settings (settings.cpp).

  // "contracts.read"; the stored row or the defaults, as this caller may see them.
  Settings GetContractSettings(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id) const;
  // "contracts.write", and "providers.configure" when the patch names a provider code. Every
  // field problem in one validation error, nothing saved; kErrVersionMismatch for a stale
  // `expected` (0 skips the check); kErrKeyRingNotWired when a secret is given without keys.
  Settings UpdateContractSettings(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, int64_t expected,
                                  const SettingsPatch& patch) const;
  // The view of `row` for `p`: the IBAN masked without "payments.collect", the office e-mail
  // only with "customers.read".
  Settings SettingsView(const Context& ctx, const auth::Principal* p,
                        const store::MarinaScope& scope, const store::ContractSettings& row) const;

  // --- Signature requests and their outcome (signing.cpp).

  // "contracts.write"; checks the input, then sends the draft for signature under `expected`.
  Detail RequestContractSignature(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, int64_t expected,
                                  std::string_view contract_id, const SignatureInput& in) const;
  // The locked draft goes to "awaiting_signature" with its document and request; its live holds
  // last until the request expires. Returns the request id.
  std::string RequestContractSignatureTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope, const Who& who,
                                         store::Contract& c, const SignatureInput& in) const;
  // Composes the document of any subject and opens its request: the default customer signs
  // when no signers are given, the marina is appended when it countersigns.
  SignatureOpened RequestSignatureTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const Who& who,
                                     const store::ContractSettings& settings,
                                     std::string_view subject_type, std::string_view subject_id,
                                     std::string_view document_kind,
                                     std::string_view document_subject_type,
                                     std::string_view default_customer,
                                     const SignatureInput& in) const;
  // Queues a document and renders it right after the commit (a failure there is only logged:
  // the render job takes it). Empty without the document service.
  std::string ComposeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const Who& who, std::string_view kind, std::string_view subject_type,
                        std::string_view subject_id, bool pdfa) const;
  // Sets the expiry of the contract's live holds to `until`; returns their ids.
  std::vector<std::string> ExtendHoldsTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const store::Contract& c, Time until) const;
  // The signature service's callbacks, in its transaction.
  void OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view contract_id, std::string_view signed_document_id,
                  Time signed_at) const;
  void OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view contract_id, std::string_view request_status) const;

  // --- Quotes (quote*.cpp).

  QuoteDetail CreateQuote(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          QuoteInput in) const;
  // The creation's transaction on a prepared input; returns the new quote's id.
  std::string CreateQuoteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const auth::Principal* p, const QuoteInput& in,
                            const std::vector<PricedOption>& priced,
                            const store::OccupancySettings& occ) const;
  // Drafts only; `expected` 0 does not compare.
  QuoteDetail UpdateQuote(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          std::string_view quote_id, int64_t expected, QuoteInput in) const;
  QuoteDetail MarkQuoteSent(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, std::string_view quote_id,
                            int64_t expected) const;
  QuoteDetail DeclineQuote(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                           std::string_view quote_id, int64_t expected,
                           std::string_view reason) const;
  // action: "send" or "decline".
  QuoteDetail QuoteAction(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          std::string_view quote_id, int64_t expected, std::string_view action,
                          std::string_view reason) const;
  AcceptResult AcceptQuoteM4(const Context& ctx, const auth::Principal* p,
                             std::string_view marina_id, std::string_view quote_id,
                             int64_t expected, AcceptInput in) const;
  // AcceptQuoteM4 keeping only the quote and the contract.
  std::pair<QuoteDetail, Detail> AcceptQuote(const Context& ctx, const auth::Principal* p,
                                             std::string_view marina_id,
                                             std::string_view quote_id, int64_t expected,
                                             AcceptInput in) const;
  // The insurance warnings of a mooring quote's vessel; InsuranceError when the policy blocks.
  std::vector<std::string> QuoteInsurance(const Context& ctx, store::Runner& runner,
                                          const store::MarinaScope& scope,
                                          std::string_view quote_id) const;
  // Turns the locked quote's option into a contract in the caller's transaction; the result's
  // quote is not filled.
  AcceptResult AcceptTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                        AcceptRequest r) const;
  QuoteDetail GetQuote(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       std::string_view quote_id) const;
  QuoteDetail ReadQuoteDetail(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, const auth::Principal* p,
                              std::string_view quote_id) const;
  QuoteSummaryPage ListQuotes(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view cursor, int64_t limit,
                              const QuoteListFilter& f) const;
  // Mails the quote with its document and a fresh link; `manual` only marks it sent.
  SendResult SendQuote(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                       std::string_view quote_id, int64_t expected, bool manual) const;
  // The expiry run's quote step, as the system; returns how many quotes expired.
  int64_t ExpireQuotesTx(const Context& ctx, store::Runner& tx,
                         const store::MarinaScope& scope) const;
  QuoteHolds ReadQuoteHolds(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, std::string_view quote_id) const;
  // Ends the active holds of every option but `keep`; returns them.
  std::vector<store::Allocation> CancelQuoteHolds(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const QuoteHolds& holds, std::string_view keep,
                                                  std::string_view status,
                                                  std::string_view reason) const;
  // The options and their placements (holding when asked); returns the holds in order.
  std::vector<store::Allocation> WriteOptionsTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope, const Who& who,
                                                const store::Quote& q,
                                                const std::vector<PricedOption>& options) const;
  // Checks and prices the input before any transaction; returns the priced options.
  std::vector<PricedOption> PrepareQuote(const Context& ctx, const auth::Principal* p,
                                         const store::MarinaScope& scope, QuoteInput& in,
                                         store::OccupancySettings& occ) const;

  // --- The waiting list (waitlist.cpp).

  // Entries in waiting order, one keyset page after `cursor`.
  WaitlistPage ListWaitlist(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, std::string_view status,
                            std::string_view term, std::string_view cursor, int64_t limit) const;
  WaitlistRow CreateWaitlistEntry(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, WaitlistInput in) const;
  // `expected` 0 does not compare.
  WaitlistRow UpdateWaitlistEntry(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view entry_id,
                                  int64_t expected, WaitlistPatch patch) const;
  // The quote and the entry's offer in one transaction.
  QuoteDetail QuoteFromWaitlist(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, std::string_view entry_id,
                                int64_t expected, QuoteInput in) const;

  // A berth freed by the cancellation or termination of an annual mooring contract raises one
  // "waitlist_offer" deadline for the first waiting annual entry that fits it, in the caller's
  // transaction; nothing for any other contract.
  void OnContractFreedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const store::Contract& c) const;

  // --- Public links of quotes and renewal proposals (public_links.cpp, public_data.cpp). The
  // slug and token come from the request path; every refusal of the link is
  // magiclink::kErrInvalidLink.

  // The link (of `purpose`, when given) and its marina, archived ones included.
  std::pair<magiclink::Link, store::MarinaScope> ResolveLink(const Context& ctx,
                                                             std::string_view slug,
                                                             std::string_view token,
                                                             std::string_view purpose) const;
  // The marina of a resolved link, archived ones included; kErrInvalidLink when it is gone.
  store::MarinaScope LinkScope(const Context& ctx, const magiclink::Link& link) const;
  // A link of any purpose with its marina; the quote or renewal part for those purposes.
  PublicLinkView ResolvePublicLink(const Context& ctx, std::string_view slug,
                                   std::string_view token) const;
  // The same for a link the caller has already resolved (and so recorded its use once).
  PublicLinkView PublicLinkOf(const Context& ctx, magiclink::Link link) const;
  // "store: not found" when the subject is gone or no longer the link's customer's.
  PublicQuoteView PublicQuote(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, const magiclink::Link& link) const;
  PublicRenewalView PublicRenewal(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope,
                                  const magiclink::Link& link) const;
  // The total of the contract paid at once with its early-payment discount, from today; none
  // when its policy offers no such discount.
  std::optional<int64_t> EarlyPaymentTotal(const Context& ctx, store::Runner& runner,
                                           const store::MarinaScope& scope,
                                           const store::Contract& c) const;
  // The customer's display name; empty when it cannot be read.
  std::string CustomerName(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, std::string_view customer_id) const;
  // The PDF of the subject's latest unsigned document; docs::kErrDocumentNotReady while none is
  // rendered.
  std::string PublicLinkDocument(const Context& ctx, std::string_view slug,
                                 std::string_view token) const;
  // The same for a link the caller has already resolved.
  std::string PublicLinkDocumentOf(const Context& ctx, const magiclink::Link& link) const;
  // The customer's missing data saved and the option accepted as a mooring contract (channel
  // "link"), all in one transaction.
  PublicAcceptance AcceptPublicQuote(const Context& ctx, std::string_view slug,
                                     std::string_view token, std::string_view option_id,
                                     std::string_view plan, const PublicData& data) const;
  PublicAcceptance AcceptPublicRenewal(const Context& ctx, std::string_view slug,
                                       std::string_view token, std::string_view plan) const;
  // A reason over 500 characters after trimming is "reason" "too_long" before the link is read.
  PublicAcceptance DeclinePublicRenewal(const Context& ctx, std::string_view slug,
                                        std::string_view token, std::string_view reason) const;
  // One action on the locked proposal of a renewal link; returns a signature request id.
  using ProposalAction = std::function<std::string(const Context&, store::Runner&,
                                                   const store::MarinaScope&,
                                                   store::RenewalProposal&)>;
  PublicAcceptance OnPublicProposal(const Context& ctx, std::string_view slug,
                                    std::string_view token, const ProposalAction& action) const;
  // The document and its file in one transaction (an insurance policy belongs to the vessel
  // when there is one); returns the document's id.
  std::string UploadPublicDocument(const Context& ctx, std::string_view slug,
                                   std::string_view token, const PublicUpload& up) const;
  // The contract's first live instalment with the marina's bank details; none without one.
  std::optional<PublicDeposit> DepositOf(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         const store::Contract& c) const;
  // The deposit of the contract signed through a resolved signature link of its customer; none
  // for anything else.
  std::optional<PublicDeposit> DepositOfSigner(const Context& ctx,
                                               const magiclink::Link* link) const;
  // The names of `required` still missing for the customer and vessel on `day`, in order.
  std::vector<std::string> MissingFields(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         const std::vector<std::string>& required,
                                         std::string_view customer_id,
                                         std::string_view vessel_id, calendar::Date day) const;
  // Stores what the customer sent for the missing fields; a validation error names what is
  // wrong or still missing (the caller rolls back).
  void SavePublicDataTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const std::vector<std::string>& required, std::string_view customer_id,
                        std::string_view vessel_id, calendar::Date day,
                        const PublicData& data) const;

  // --- Expiry (expiry.cpp).

  // Installs the quote and tacit-renewal steps, or removes them with nullptr.
  void SetExpiryHooks(ExpiryHooks* hooks);
  // Every marina not archived, in id order; a failing marina is logged "contracts expiry
  // failed" and joined into the error, the others go on. Nothing without the ledger.
  ExpiryRun RunExpiryCount(const Context& ctx) const;
  // RunExpiryCount, throwing its joined error.
  void RunExpiry(const Context& ctx) const;
  // One marina (archived allowed): tacit renewals first, then one transaction for the lapsed
  // holds, transits (ExpireTransitsTx), quotes, lost drafts and ended contracts. Throws the first error; that
  // transaction is then rolled back whole.
  ExpiryResult ExpireMarina(const Context& ctx, std::string_view marina_id) const;
  // Ends the active allocations with "expired"; returns those and the already expired ones,
  // as read, in order.
  std::vector<store::Allocation> EndHoldsTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            std::vector<store::Allocation> allocs) const;
  int64_t FlagLostDraftsTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope) const;
  // The ended contracts handled and how many of them were renewed.
  std::pair<int64_t, int64_t> ExpireContractsTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope) const;

  // --- Issue and reminder runs (installments_run.cpp).

  // "contracts.write"; 1 to 500 ids. The scheduled ones among them are issued now, whatever
  // their issue day; ids of no instalment of the marina and rows no longer scheduled count as
  // skipped. One transaction.
  IssueCounts IssueInstallments(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id,
                                const std::vector<std::string>& ids) const;
  // "contracts.write"; 1 to 500 ids. A reminder mail per issued instalment, at most one a day;
  // others count as skipped, a customer without an address under skipped_no_email.
  RemindCounts RemindInstallments(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id,
                                  const std::vector<std::string>& ids) const;
  // One marina as the system: the due instalments of running contracts in batches of 500 (at
  // most 100 committed one by one), then the overdue notices and the holder instalments in one
  // transaction. An error ends the run with the counts committed so far.
  IssueMarinaResult IssueMarina(const Context& ctx, std::string_view marina_id) const;
  // Every marina not archived; a failing one is logged "installments issue failed" and joined.
  IssueRun RunInstallmentsIssueCount(const Context& ctx) const;
  // RunInstallmentsIssueCount, throwing its joined error.
  void RunInstallmentsIssue(const Context& ctx) const;

  // --- The instalment calendar (installment_list.cpp).

  // "contracts.read"; a page by due day and id (limit 50 by default, at most 200). A bad status
  // or cursor is a validation error.
  InstallmentRowPage ListInstallments(const Context& ctx, const auth::Principal* p,
                                      std::string_view marina_id, std::string_view cursor,
                                      int64_t limit, const InstallmentFilter& f) const;
  // "contracts.read"; at most 20,000 rows as ";"-separated UTF-8 with a header row.
  std::string InstallmentsCSV(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, const InstallmentFilter& f) const;
  // The rows with their contract code, customer (named with "customers.read"), overdue flag
  // and, with "payments.collect", the opened settlement reference; contracts and customers
  // read in one query each.
  std::vector<InstallmentRow> InstallmentRows(const Context& ctx, store::Runner& runner,
                                              const store::MarinaScope& scope,
                                              const auth::Principal* p,
                                              const std::vector<store::Installment>& rows,
                                              calendar::Date today) const;

  // --- Replanning (replan.cpp).

  // The scheduled rows give way to a plan (version + 1) of the total less what is issued or
  // paid; kErrRepriceRefused when that is more than the total, kErrVersionMismatch when a
  // scheduled row changed meanwhile.
  std::vector<store::Installment> ReplanTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope, const Who& who,
                                           store::Contract& c, std::string_view choice) const;
  // "contracts.write"; plan "standard" or "early_payment" (once), with an optional new payment
  // clause; then the plan as ContractInstallments reads it.
  PlanView ReplanInstallments(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view contract_id,
                              int64_t expected, const ReplanInput& in) const;

  // --- Settlement (settle.cpp).

  // The final write of a settlement, in the caller's transaction: the contract locked, the
  // instalment paid with `source` and the input (the reference sealed; without a key ring a
  // reference fails with kErrSettleConflict), audit "installment.settle", "installment.changed"
  // and, for a deposit or the first instalment, the renewal follow-up. False, with nothing
  // written, when the instalment was no longer settlable or not at `expected` (0: any version).
  bool SettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const Who& who, const store::Installment& inst, int64_t expected,
                std::string_view source, const SettleInput& in) const;

  // --- Settlement by hand and from charges (settle_hand.cpp).

  // "payments.collect"; settles the instalment (through its charge when a settler is wired)
  // and answers its row. A stale `expected` is kErrVersionMismatch.
  InstallmentRow SettleInstallment(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, std::string_view installment_id,
                                   int64_t expected, SettleInput in) const;
  // "payments.collect"; 1 to 500 distinct items, all or nothing: the first that cannot be
  // settled fails the whole request with a SettleError naming it. Returns the count.
  int64_t SettleInstallments(const Context& ctx, const auth::Principal* p,
                             std::string_view marina_id, const std::vector<SettleItem>& items,
                             SettleInput in) const;
  // Every field problem in one validation error; fills in today and trims the reference.
  void CheckSettle(const Context& ctx, const store::MarinaScope& scope, SettleInput& in) const;
  // Settles an instalment whose contract the caller locked and whose status and version it
  // checked.
  void SettleOneTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const Who& who, store::Installment inst, int64_t expected,
                   const SettleInput& in) const;
  // Each contract once, ascending by id.
  void LockContractsSorted(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           std::vector<std::string> ids) const;
  // The settlement as a payment of the instalment's charge; false when there is no settler or
  // no charge (a scheduled instalment is issued first when billing is wired).
  bool SettleViaPaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Who& who, store::Installment& inst, const SettleInput& in) const;
  // The payments side's report of the charge's status ("open", "partially_paid", "paid"); the
  // instalment follows. A cancelled instalment never moves.
  void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const auth::Principal* p,
                               std::string_view installment_id, std::string_view charge_status,
                               const SettlementPayment& pay) const;
  // Back to `target` ("issued" or "partially_paid") with the settlement cleared.
  void UnsettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Who& who, const store::Installment& inst, std::string_view target,
                  const SettlementPayment& pay) const;

  // --- Addenda (addenda.cpp, addendum_apply.cpp).

  // "contracts.read"; the contract's addenda by seq. A transit is "auth: not found".
  std::vector<Addendum> ListAddenda(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id,
                                    std::string_view contract_id) const;
  // "contracts.write"; a draft with its price effect fixed now (priced before the transaction).
  Addendum CreateAddendum(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          std::string_view contract_id, AddendumInput in) const;
  // The three operations below lock the contract, then the addendum; `expected` 0 skips the
  // addendum's version check.
  Addendum RequestAddendumSignature(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, std::string_view contract_id,
                                    int64_t expected, std::string_view addendum_id,
                                    const SignatureInput& in) const;
  // Signed on paper: `scan_file_id` a live stored file of the marina, or empty.
  Addendum ActivateAddendum(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, std::string_view contract_id,
                            int64_t expected, std::string_view addendum_id,
                            std::string_view scan_file_id) const;
  Addendum CancelAddendum(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          std::string_view contract_id, int64_t expected,
                          std::string_view addendum_id) const;
  // The step an addendum action runs on the locked contract and addendum; returns the number of
  // instalments it replanned.
  using AddendumAction = std::function<int64_t(const Context&, store::Runner&,
                                               const store::MarinaScope&, const Who&,
                                               store::Contract&, store::ContractAddendum&)>;
  Addendum OnAddendum(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                      std::string_view contract_id, int64_t expected,
                      std::string_view addendum_id, const AddendumAction& action) const;
  // The price of the rest of the contract from `day`, on its first live berth allocation
  // reaching that day (none: the transition error of "addendum").
  int64_t RemainingPrice(const Context& ctx, const auth::Principal& p,
                         const store::MarinaScope& scope, const store::Contract& c,
                         std::string_view vessel_id, calendar::Date day,
                         const std::vector<ServiceRequest>& services) const;
  // Saves the addendum under its version, with the audit entry (`contract_id` added to the
  // details) and, when `change` is not empty, "contract.changed".
  void SaveAddendumTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const Who& who, const store::Contract& c, store::ContractAddendum& a,
                      std::string_view action, nlohmann::ordered_json details,
                      std::string_view change) const;
  // Carries the addendum into the locked contract and saves both; returns the instalments
  // replanned.
  int64_t ApplyAddendumTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Who& who, store::Contract& c, store::ContractAddendum& a,
                          std::string_view target, nlohmann::ordered_json details) const;
  // The earliest expiry of the contract's live holds; zero when none or unreadable.
  Time HoldUntil(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                 std::string_view contract_id) const;
  // The signature service's callbacks for an addendum, in its transaction.
  void OnAddendumSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          std::string_view addendum_id,
                          std::string_view signed_document_id) const;
  void OnAddendumFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          std::string_view addendum_id, std::string_view request_status) const;
  // Every active allocation of a contract line reaching `effective_on` is cut there and
  // allocated again for the new vessel; the contract's vessel changes (the caller saves it).
  void ChangeVesselTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const Who& who, store::Contract& c, calendar::Date effective_on,
                      std::string_view vessel_id, std::string_view fit_reason) const;
  store::Allocation ReallocateVesselTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const Who& who,
                                       const store::Allocation& a, calendar::Date effective_on,
                                       std::string_view vessel_id,
                                       const std::optional<occupancy::FitOverride>& fit) const;

  // --- Transit payments and arrears (transit_pay.cpp), in the caller's transaction.

  // The ids of the contract's active holds that have not lapsed at `now`.
  std::vector<std::string> LiveHolds(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope,
                                     std::string_view contract_id, Time now) const;
  // source: "manual", "provider" or "channel"; a transit already confirmed, arrived or
  // departed comes back unchanged.
  store::Contract ConfirmTransitPaidTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const auth::Principal* p,
                                       std::string_view contract_id,
                                       std::string_view source) const;
  store::Contract ConfirmChannelPaidTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const Who& who,
                                       std::string_view contract_id) const;
  // "held" to "pending_payment", the live holds extended to `hold_until` when it lies ahead.
  store::Contract RequestTransitPaymentTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const auth::Principal* p, std::string_view contract_id,
                                          int64_t expected, Time hold_until) const;
  // "pending_payment" back to "held" while a hold is live.
  store::Contract RevertTransitPaymentTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const auth::Principal* p,
                                         std::string_view contract_id) const;
  // An active contract whose overdue charges reach the check's minimum becomes "suspended"
  // (reason "arrears", actor "system:payments.arrears"); else kErrNotInArrears.
  store::Contract SuspendForArrearsTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope,
                                      std::string_view contract_id,
                                      const ArrearsCheck& check) const;

  // --- Renewals (renewal.cpp, proposals.cpp, tacit.cpp).

  // The successor's draft, priced for `p`, read outside any transaction. A price list id that
  // is given and not the one pricing the new period is a validation error.
  RenewalDraft PrepareRenewal(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, const auth::Principal& p,
                              const store::Contract& source, std::optional<calendar::Date> start,
                              std::string_view price_list_id) const;
  // The successor as a mooring contract of the draft: a held draft (until `hold_until`, zero:
  // the marina's draft hold days) or, with `activate`, active at once.
  store::Contract CreateSuccessorTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const Who& who,
                                    const RenewalDraft& draft, Time hold_until, bool activate,
                                    std::string_view plan) const;
  // The earliest expiry of each contract's live holds, in one query; a read error gives none.
  std::map<std::string, Time> SuccessorHolds(const Context& ctx, store::Runner& runner,
                                             const store::MarinaScope& scope,
                                             const std::vector<std::string>& contract_ids) const;
  // "contracts.write": a proposal (and its held successor) for an active mooring contract,
  // sent at once when asked.
  Proposal RenewContract(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                         std::string_view contract_id, int64_t expected, RenewInput in) const;
  // action "propose" or "preview": the proposal and its held successor.
  store::RenewalProposal ProposeTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Who& who,
                                   const RenewalDraft& draft, std::string_view campaign_id,
                                   calendar::Date deadline, std::string_view action) const;
  // Locks the source; it must still be active and at the version the draft was read at.
  void LockSourceActive(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const store::Contract& read) const;
  store::RenewalProposal ExcludeTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Who& who,
                                   const store::Contract& source, std::string_view campaign_id,
                                   calendar::Date deadline, std::string_view reason,
                                   std::optional<int64_t> new_total) const;
  void EmitProposal(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const std::vector<std::string_view>& events,
                    const store::RenewalProposal& p) const;
  // The proposal with its contracts and the successor's hold; "auth: not found" when missing.
  Proposal ProposalView(const Context& ctx, store::Runner& runner,
                        const store::MarinaScope& scope, std::string_view proposal_id) const;
  // "contracts.read"; the source's customer (named with "customers.read") and vessel attached.
  Proposal GetRenewalProposal(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view proposal_id) const;
  // Cancels the proposal's successor while it is a draft or awaits its signature.
  void ReleaseSuccessorTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Who& who, const store::RenewalProposal& p,
                          std::string_view reason) const;

  // One row of the proposal table from its status: the status set, `change` applied, the
  // proposal stored under its version, the audit entry and the row's events.
  void MoveProposalTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const Who& who, store::RenewalProposal& p, std::string_view action,
                      std::string_view audit_action,
                      const std::function<void(json::Writer&)>& diff,
                      const std::function<void(store::RenewalProposal&)>& change) const;
  // A new document, link and mail each time; without an address the mail is left out, or
  // refused when `require_email`.
  void SendProposalTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const Who& who, store::RenewalProposal& p, bool require_email) const;
  Proposal SendRenewalProposal(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, std::string_view proposal_id,
                               int64_t expected) const;
  Proposal AcceptRenewalProposal(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view proposal_id,
                                 int64_t expected, std::string_view plan) const;
  // Returns the id of the signature request opened for the successor (may be empty).
  std::string AcceptProposalTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const Who& who,
                               store::RenewalProposal& p, std::string_view plan,
                               std::string_view channel) const;
  Proposal DeclineRenewalProposal(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view proposal_id,
                                  int64_t expected, std::string reason) const;
  void DeclineProposalTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, store::RenewalProposal& p, std::string_view reason,
                         std::string_view channel) const;
  void ExpireProposalTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const Who& who, store::RenewalProposal& p) const;
  // Takes an excluded proposal back with a new successor.
  Proposal IncludeRenewalProposal(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view proposal_id,
                                  int64_t expected, std::string reason) const;
  // The proposal of an activated successor moves on to "signed" (a deposit is due) or
  // "completed".
  void OnSuccessorActivatedTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const Who& who,
                              const store::Contract& c, const store::Installment* issued) const;
  // A "signed" proposal of the successor becomes "completed".
  void CompleteProposalOnDepositTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Who& who,
                                   std::string_view contract_id) const;

  // Tacit renewals of the marina's ended contracts, each in its own transaction; returns the
  // count renewed and throws the first error that stops the run.
  int64_t TacitRenewalsMarina(const Context& ctx, const store::MarinaScope& scope) const;
  // The block reason (empty when none) and, without one, the draft.
  std::pair<std::string, std::optional<RenewalDraft>> TacitCheck(
      const Context& ctx, const auth::Principal& pricing, const store::MarinaScope& scope,
      const store::ContractSettings& settings, const store::Contract& c,
      calendar::Date today) const;
  void TacitRenewTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    std::string_view contract_id, const RenewalDraft& draft) const;
  void TacitBlockedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Contract& c, std::string_view reason,
                      calendar::Date due) const;

  // --- Renewal campaigns (campaigns.cpp) and the renewals sync job (renewals_sync.cpp).

  Campaign CreateRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, CampaignInput in) const;
  Campaign GetRenewalCampaign(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view campaign_id) const;
  CampaignPage ListRenewalCampaigns(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, std::string_view status,
                                    int64_t limit, std::string_view cursor) const;
  Campaign UpdateRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view campaign_id,
                                 int64_t expected, CampaignPatch patch) const;
  ProposalPage ListCampaignProposals(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, std::string_view campaign_id,
                                     int64_t limit, std::string_view status,
                                     std::string_view cursor) const;
  std::vector<Proposal> AllCampaignProposals(const Context& ctx, const auth::Principal* p,
                                             std::string_view marina_id,
                                             std::string_view campaign_id,
                                             std::string_view status) const;
  Campaign CampaignView(const Context& ctx, store::Runner& runner,
                        const store::MarinaScope& scope, std::string_view campaign_id) const;
  store::RenewalCampaign LockCampaign(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope,
                                      std::string_view campaign_id, int64_t expected) const;
  void MoveCampaignTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const Who& who, store::RenewalCampaign& c, std::string_view action,
                      const std::function<void(store::RenewalCampaign&)>& step) const;
  void EmitCampaign(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const store::RenewalCampaign& c,
                    const std::map<std::string, int64_t>& counts) const;
  // The contracts, holds, customers and vessels of the proposals, each read once.
  std::vector<Proposal> WithContracts(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      std::vector<store::RenewalProposal> rows, bool names) const;
  void WithParties(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                   bool names, std::vector<Proposal>& views) const;

  Campaign PreviewRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view campaign_id,
                                  int64_t expected) const;
  Campaign LaunchRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view campaign_id,
                                 int64_t expected) const;
  Campaign CloseRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, std::string_view campaign_id,
                                int64_t expected) const;
  Campaign DiscardRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view campaign_id,
                                  int64_t expected) const;
  // Previewed proposals of the campaign to "proposed", one transaction each; the count moved.
  int64_t ProposeCampaign(const Context& ctx, const store::MarinaScope& scope,
                          std::string_view campaign_id, const Who& who) const;
  void CloseCampaign(const Context& ctx, const store::MarinaScope& scope,
                     std::string_view campaign_id, const Who& who, int64_t expected) const;
  void PreviewOne(const Context& ctx, const auth::Principal& p, const store::RenewalCampaign& c,
                  const store::ContractSettings& settings, const store::Contract& source,
                  const store::MarinaScope& scope, const Who& who, calendar::Date today) const;

  // Every marina not archived; a failing one is logged "renewals sync failed" and joined.
  SyncRun RunRenewalsSyncCount(const Context& ctx) const;
  void RunRenewalsSync(const Context& ctx) const;
  // One marina; `out` holds what was done when an error ends the run.
  SyncResult SyncRenewalsMarina(const Context& ctx, std::string_view marina_id,
                                SyncResult* out = nullptr) const;
  int64_t ReconcileProposalTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope,
                              std::string_view proposal_id) const;

  const Deps& deps() const { return d_; }
  // The explicit mailer, else the one over the mail service, else none (mails are skipped).
  Mailer* mailer() const { return mailer_; }
  ChargeSettler* settler() const { return settler_; }

 private:
  Detail SimpleTransition(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                          int64_t expected, std::string_view contract_id, Action action,
                          std::string_view audit_action, std::string_view change,
                          const std::function<void(store::Contract&, Time)>& apply) const;
  SummaryPage List(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                   std::string_view cursor, int64_t limit, const ListFilter& f) const;
  bool Allowed(const Context& ctx, const auth::Principal* p, const store::MarinaScope& scope,
               auth::Permission perm) const;
  // The views of the fleets, in order: their members, customers and vessels read in one batch
  // each.
  std::vector<Fleet> FleetViews(const Context& ctx, store::Runner& runner,
                                const store::MarinaScope& scope, const auth::Principal* p,
                                std::vector<store::CharterFleet> rows) const;

  Deps d_;
  std::unique_ptr<NotifyMailer> notify_mailer_;
  Mailer* mailer_ = nullptr;
  ChargeSettler* settler_ = nullptr;
  mutable std::mutex hooks_mu_;
  OnlineHooks* online_hooks_ = nullptr;  // guarded by hooks_mu_
  ExpiryHooks* expiry_hooks_ = nullptr;  // guarded by hooks_mu_
};

}  // namespace vorlo::contract
