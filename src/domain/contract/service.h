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

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "domain/auth/principal.h"
#include "domain/contract/inputs.h"
#include "domain/contract/records.h"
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

namespace vorlo::audit {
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
  Priced Price(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
               const PriceRequest& req) const;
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
  // transits whose hold is gone become "expired", their holds ended. Returns how many were
  // selected.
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
  // Claims the online quota again for the nights of the transit's lapsed chain ends.
  void ReclaimQuotaTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Contract& c) const;

  // Sets the inquiry's outcome and links (never removes one) in the caller's transaction.
  void LinkInquiryTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const Who& who, std::string_view inquiry_id, std::string_view outcome,
                     std::string_view quote_id, std::string_view contract_id) const;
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

  Deps d_;
  std::unique_ptr<NotifyMailer> notify_mailer_;
  Mailer* mailer_ = nullptr;
  ChargeSettler* settler_ = nullptr;
  mutable std::mutex hooks_mu_;
  OnlineHooks* online_hooks_ = nullptr;  // guarded by hooks_mu_
};

}  // namespace vorlo::contract
