// The berth-rights register: one Service carries every operation on berth rights, their
// holders, vessels, transfers and holder instalments, and those of the fees, common charges and
// mandates built on them. It is built once at start-up from its Deps; the wiring then hands it
// its billing hooks and charge settler before any request is served and never changes them
// afterwards, so the service is shared by every thread without locks.
// Operations named ...Tx run in the caller's transaction and never open one; the others
// authorise the principal on the marina first and run their whole body in one transaction.
// A right, berth, customer or vessel that the marina does not have is the store's kErrNotFound.
#pragma once

#include <cstdint>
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
#include "domain/event/payloads.h"
#include "domain/rights/common.h"
#include "domain/rights/concession.h"
#include "domain/rights/errors.h"
#include "domain/rights/fees.h"
#include "domain/rights/holders.h"
#include "domain/rights/mandates.h"
#include "store/allocations.h"
#include "store/berth_rights.h"
#include "store/db/db.h"
#include "store/holder_installments.h"
#include "store/right_transfers.h"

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
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::occupancy {
class Service;
struct FitOverride;
}  // namespace vorlo::occupancy
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist
namespace vorlo::docs {
class Service;
class DataSource;
struct View;
}  // namespace vorlo::docs
namespace vorlo::signature {
class Service;
class Subject;
}  // namespace vorlo::signature
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify

namespace vorlo::rights {

using Principal = auth::Principal;

// Turns an issued holder instalment into a charge inside the caller's transaction (the charge
// ledger); what it throws fails the issue.
class BillingHooks {
 public:
  virtual ~BillingHooks() = default;
  virtual void OnHolderInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const audit::Actor& actor,
                                           const store::HolderInstallment& inst) = 0;
};

// Records a payment that settles the charge of a holder instalment (the payments service);
// returns the payment id. The payments side follows the charge back through
// ApplyChargeSettlementTx in the same transaction.
class ChargeSettler {
 public:
  virtual ~ChargeSettler() = default;
  virtual std::string SettleHolderChargeTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope, const Principal* p,
                                           std::string_view charge_id, const SettleCharge& s) = 0;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  const crypto::KeyRing* keys = nullptr;
  const occupancy::Service* occupancy = nullptr;
  pricelist::Service* prices = nullptr;
  docs::Service* docs = nullptr;
  signature::Service* signatures = nullptr;
  notify::Service* notify = nullptr;
  log::Logger log;
};

inline constexpr std::string_view kKinds[] = {"ownership_share", "long_term_use", "membership"};
inline constexpr std::string_view kStatuses[] = {"active", "transferred", "ended", "cancelled"};

// The title deed of a right; stored as a JSON object without its empty parts.
struct Title {
  std::string Deed;    // at most 200 bytes
  std::string Number;  // at most 64 bytes
  std::string Notary;  // at most 200 bytes
  calendar::Date Date;
  bool operator==(const Title&) const = default;
};
store::JSON EncodeTitle(const Title& t);
// An empty title for a text that does not decode.
Title DecodeTitle(const store::JSON& j);

struct Share {
  std::string CustomerID;
  int64_t Millis = 0;
};

struct VesselInput {
  std::string VesselID;
  bool Primary = false;
};

struct RightInput {
  std::string BerthID;
  std::string Kind;
  calendar::Date FromOn;  // zero: not given
  calendar::Date ToOn;    // zero: the marina's default end
  rights::Title Title;
  std::vector<Share> Holders;
  std::vector<VesselInput> Vessels;
  std::string FitOverride;  // reason for overriding a failed fit check; empty for none
};

struct Holder {
  std::string CustomerID;
  std::string DisplayName;  // empty without "customers.read"
  int64_t ShareMillis = 0;
  bool operator==(const Holder&) const = default;
};

struct Vessel {
  std::string VesselID;
  std::string Name;
  int64_t LOACm = 0;
  int64_t BeamCm = 0;
  int64_t DraftCm = 0;
  std::string HullType;
  bool Primary = false;
  store::JSON FitOverride;
};

// A right as read.
struct Right {
  std::string ID;
  std::string BerthID;
  std::string BerthCode;
  std::string Kind;
  calendar::Date FromOn;
  calendar::Date ToOn;
  rights::Title Title;
  std::string Status;
  std::string EndReason;
  std::vector<Holder> Holders;
  std::vector<Vessel> Vessels;
  std::vector<store::Allocation> Allocations;
  std::string ActiveMandateID;
  bool UnpaidFees = false;
  Time CreatedAt{};
  int64_t Version = 0;
};

struct RightPage {
  std::vector<Right> Items;
  std::string NextCursor;
};

struct ListFilter {
  std::string BerthID;
  std::string CustomerID;
  std::string Status;
  calendar::Date ActiveOn;
};

// A change of a right; an absent part is left as it is.
struct RightPatch {
  std::optional<rights::Title> Title;
  std::optional<std::vector<Share>> Holders;
};

struct RightVesselsInput {
  std::vector<VesselInput> Vessels;
  calendar::Date FromNight;  // zero: today
  std::string FitOverride;
};

struct HistoryEntry {
  rights::Right Right;
  std::string TransferID;
};

struct History {
  std::string BerthID;
  std::string BerthCode;
  std::vector<HistoryEntry> Entries;
};

struct MapRightItem {
  std::string BerthID;
  std::string RightID;
  std::string MandateID;
  std::string Status;  // "marina", "holder", "mandate"
  bool UnpaidFees = false;
  bool operator==(const MapRightItem&) const = default;
};

struct MapRightsResult {
  calendar::Date Date;
  std::vector<MapRightItem> Items;
};

// A transfer as drafted by the office.
struct TransferInput {
  std::string RightID;
  calendar::Date EffectiveOn;
  std::vector<Share> ToHolders;
  std::optional<int64_t> DeclaredPriceCents;
  std::string TakeoverItemID;  // empty for none
  std::string FeesPolicy;      // "reassign" or "prorata"
};

// A transfer as read: the stored row, the berth of its right, the right's present holders
// (From), the incoming ones (To) and the requirement issues recorded at drafting.
struct Transfer {
  store::RightTransfer Row;
  std::string BerthID;
  std::vector<Holder> From;
  std::vector<Holder> To;
  std::vector<RequirementIssue> RequirementIssues;
};

struct TransferPage {
  std::vector<Transfer> Items;
  std::string NextCursor;
};

using ChangeEvents = std::vector<std::pair<std::string, std::shared_ptr<const event::Payload>>>;

// One change as the audit log and the outbox record it.
struct Change {
  std::string Action;
  std::string EntityType;
  std::string EntityID;
  std::string Data;  // the audit data as a JSON object; empty is {}
  ChangeEvents Events;
};

class Service {
 public:
  explicit Service(Deps deps);

  // Stores the hook; no lock, the wiring calls it before any request is served.
  void SetBilling(BillingHooks* billing);
  void SetChargeSettler(std::shared_ptr<ChargeSettler> settler);

  RightPage ListRights(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view cursor, int64_t limit, const ListFilter& filter) const;
  Right GetRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view right_id) const;
  Right CreateRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                    RightInput in) const;

  // Settles one holder instalment by hand (payments.collect): through a payment of its charge
  // when it has one and a settler is installed, else directly. `expected` 0 compares none.
  HolderInstallment SettleHolderInstallment(const Context& ctx, const Principal& p,
                                            std::string_view marina_id, std::string_view id,
                                            int64_t expected, SettleInput in) const;
  // Settles 1 to 500 instalments in one transaction, all or none; returns how many.
  int64_t SettleHolderInstallments(const Context& ctx, const Principal& p,
                                   std::string_view marina_id,
                                   const std::vector<SettleItem>& items, SettleInput in) const;
  // The payments side's report that the instalment's charge is now "open", "partially_paid"
  // or "paid"; the instalment follows. A cancelled instalment never moves.
  void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const Principal* p,
                               std::string_view installment_id, std::string_view charge_status,
                               const SettlementPayment& pay) const;

  Right UpdateRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view right_id, int64_t version, RightPatch patch) const;
  // `on` is the first night the right no longer covers.
  Right EndRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view right_id, int64_t version, calendar::Date on,
                 std::string_view reason) const;
  Right CancelRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view right_id, int64_t version, std::string_view reason) const;
  Right SetRightVessels(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view right_id, int64_t version,
                        RightVesselsInput in) const;
  History RightHistory(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view berth_id) const;
  MapRightsResult MapRights(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view map_id, calendar::Date date) const;
  // MapRights in the caller's transaction, without the permission check: a fixed number of
  // statements whatever the number of berths.
  MapRightsResult MapRightsTx(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, std::string_view map_id,
                              calendar::Date date) const;

  // Transfers of a right to new holders (all need rights.manage).
  TransferPage ListTransfers(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view cursor, int64_t limit, std::string_view right_id,
                             std::string_view status) const;
  Transfer GetTransfer(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view transfer_id) const;
  // Drafts the transfer; unsettled debts of the outgoing holders refuse it under the marina's
  // "block" policy (RequirementsError) and are recorded with it otherwise.
  Transfer CreateTransfer(const Context& ctx, const Principal& p, std::string_view marina_id,
                          TransferInput in) const;
  // Completes the transfer on the office's word; an open signature request is cancelled.
  Transfer CompleteTransfer(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view transfer_id, int64_t version) const;
  // Composes the transfer document and opens its signature request, signed in order by the
  // outgoing holders, the incoming holders and the marina. `driver` empty takes the marina's
  // default; a driver other than paper, otp or provider is "driver" "invalid".
  Transfer RequestTransferSignature(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view transfer_id,
                                    int64_t version, std::string_view driver) const;
  // The reason (at most 500 bytes once trimmed) is kept in the audit entry.
  Transfer CancelTransfer(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view transfer_id, int64_t version,
                          std::string_view reason) const;

  // The concession card and its obligations: reading needs rights.manage, changes
  // marina.configure. Versions are those last read (0 while no card is stored).
  Concession GetConcession(const Context& ctx, const Principal& p,
                           std::string_view marina_id) const;
  Concession UpdateConcession(const Context& ctx, const Principal& p, std::string_view marina_id,
                              int64_t version, ConcessionPatch patch) const;
  std::vector<Obligation> ListObligations(const Context& ctx, const Principal& p,
                                          std::string_view marina_id) const;
  Obligation CreateObligation(const Context& ctx, const Principal& p, std::string_view marina_id,
                              ObligationInput in) const;
  Obligation UpdateObligation(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id, int64_t version, ObligationInput in) const;
  void DeleteObligation(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id, int64_t version) const;
  // A yearly obligation moves to the next year and stays open; any other closes once.
  Obligation MarkObligationDone(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view id, int64_t version,
                                calendar::Date done_on) const;

  // Holder instalments (rights.manage): a page by due date then id (limit 50 when not
  // positive, at most 200), or every matching one. A status outside kHolderFilterStatuses is
  // ("status", "invalid"); the filter's `today` is the marina's.
  HolderInstallmentPage ListHolderInstallments(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               std::string_view cursor, int64_t limit,
                                               store::HolderInstallmentFilter filter) const;
  std::vector<HolderInstallment> AllHolderInstallments(const Context& ctx, const Principal& p,
                                                       std::string_view marina_id,
                                                       store::HolderInstallmentFilter filter) const;
  // Issues the scheduled instalments due by `day` (at most `limit`, 200 when not positive),
  // their rights locked in ascending id order first, each recorded as the system and handed to
  // the billing hooks. A row settled or cancelled meanwhile is skipped; any failure throws, and
  // the caller's rollback leaves none of the call's instalments issued.
  int64_t IssueDueTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     calendar::Date day, int64_t limit) const;
  // Removes a right that an import created, with its owner nights, unless it was changed,
  // closed or is named by anything since (csvimport's kErrNotUndoable); a right already gone
  // is passed over.
  void UndoImportedRightTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           std::string_view right_id) const;
  // Locks the rights of the rows, each once, in ascending id order.
  void LockHolderRights(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const std::vector<store::HolderInstallment>& rows) const;
  std::vector<HolderInstallment> HolderViews(const Context& ctx, store::Runner& r,
                                             const store::MarinaScope& scope, const Principal* p,
                                             std::vector<store::HolderInstallment> rows,
                                             calendar::Date today) const;

  // Thousandths tables (rights.manage, reads too). Versions are those the caller last read.
  std::vector<MillesimalTable> ListMillesimalTables(const Context& ctx, const Principal& p,
                                                    std::string_view marina_id) const;
  MillesimalTable GetMillesimalTable(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view id) const;
  MillesimalTable CreateMillesimalTable(const Context& ctx, const Principal& p,
                                        std::string_view marina_id, std::string_view name,
                                        std::string_view code) const;
  MillesimalTable UpdateMillesimalTable(const Context& ctx, const Principal& p,
                                        std::string_view marina_id, std::string_view id,
                                        int64_t version, MillesimalTablePatch patch) const;
  void DeleteMillesimalTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t version) const;
  MillesimalEntries GetMillesimalEntries(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, std::string_view id) const;
  // A text with rejected rows answers them and stores nothing.
  MillesimalEntries ReplaceMillesimalEntries(const Context& ctx, const Principal& p,
                                             std::string_view marina_id, std::string_view id,
                                             int64_t version, MillesimalEntriesInput in) const;
  // SumError (kErrTableIncomplete) unless the entries add up to exactly 1000.
  MillesimalTable ActivateMillesimalTable(const Context& ctx, const Principal& p,
                                          std::string_view marina_id, std::string_view id,
                                          int64_t version) const;

  // Common-charge budgets and their items (rights.manage, reads too). Budget operations take
  // the budget's version, item changes the item's.
  std::vector<Budget> ListBudgets(const Context& ctx, const Principal& p,
                                  std::string_view marina_id) const;
  Budget GetBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view id) const;
  Budget CreateBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                      int64_t year, std::string_view name) const;
  Budget UpdateBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, int64_t version,
                      std::optional<std::string> name) const;
  Budget ApproveBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id, int64_t version) const;
  Budget CloseBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view id, int64_t version) const;
  void DeleteBudget(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view id, int64_t version) const;
  std::vector<BudgetItem> ListBudgetItems(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          std::string_view budget_id) const;
  BudgetItem CreateBudgetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view budget_id, BudgetItemInput in) const;
  BudgetItem UpdateBudgetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view budget_id, int64_t version,
                              std::string_view item_id, BudgetItemInput in) const;
  void DeleteBudgetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view budget_id, int64_t version,
                        std::string_view item_id) const;
  // The list first, then the rows of an "item name;amount" text; the last amount of an item
  // stays. Answers every item of the budget.
  std::vector<BudgetItem> SetBudgetActuals(const Context& ctx, const Principal& p,
                                           std::string_view marina_id,
                                           std::string_view budget_id, int64_t version,
                                           std::vector<BudgetActual> actuals,
                                           std::optional<std::string> csv) const;

  // Common-charge runs of an approved budget (rights.manage, reads too). A run is created as a
  // draft with every allocation row, then issued into holder instalments or discarded.
  std::vector<CommonRun> ListCommonRuns(const Context& ctx, const Principal& p,
                                        std::string_view marina_id,
                                        std::string_view budget_id) const;
  CommonRun GetCommonRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view run_id) const;
  // `plan` is the holder payment plan as JSON text; empty is the default plan.
  CommonRun CreateCommonRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view budget_id, std::string_view kind,
                            std::optional<int64_t> share_bp, std::string_view plan) const;
  CommonRun IssueCommonRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view run_id, int64_t version) const;
  CommonRun DiscardCommonRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view run_id, int64_t version) const;
  // A page by id (limit 50 when not positive, at most 200), or every matching row.
  CommonAllocationPage ListCommonAllocations(const Context& ctx, const Principal& p,
                                             std::string_view marina_id,
                                             std::string_view run_id, int64_t limit,
                                             std::string_view item_id,
                                             std::string_view customer_id,
                                             std::string_view cursor) const;
  std::vector<CommonAllocation> AllCommonAllocations(const Context& ctx, const Principal& p,
                                                     std::string_view marina_id,
                                                     std::string_view run_id,
                                                     std::string_view item_id,
                                                     std::string_view customer_id) const;
  // The statements of a run: per holder (one customer when given), ordered by display name,
  // and per item.
  std::vector<HolderStatement> HolderStatements(const Context& ctx, const Principal& p,
                                                std::string_view marina_id,
                                                std::string_view run_id,
                                                std::string_view customer_id) const;
  ItemsStatement ItemsStatementOf(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view run_id) const;
  std::vector<HolderStatement> HolderStatementsTx(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  std::string_view run_id,
                                                  std::string_view customer_id) const;
  ItemsStatement ItemsStatementTx(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope, std::string_view run_id) const;

  // The printed documents: the data source the document service asks for the views of the
  // register's kinds, and a view rendered at once without storing a document.
  std::shared_ptr<const docs::DataSource> DataSource() const;
  std::string RenderPDF(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view kind, const docs::View& view) const;
  docs::View HolderChainView(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view berth_id) const;
  docs::View HolderChainViewTx(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view berth_id) const;
  docs::View TransferDocViewTx(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope,
                               std::string_view transfer_id) const;

  // Management-fee tables (rights.manage, reads too).
  std::vector<FeeTable> ListFeeTables(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, int64_t year) const;
  FeeTable GetFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id) const;
  FeeTable CreateFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                          FeeTableInput in) const;
  FeeTable UpdateFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t version, FeeTablePatch patch) const;
  void DeleteFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, int64_t version) const;
  FeeTable ActivateFeeTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t version) const;

  // Management-fee runs (rights.manage, reads too): created as drafts, simulated (again and
  // again), then issued into holder instalments or discarded.
  std::vector<FeeRun> ListFeeRuns(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, int64_t year) const;
  FeeRun GetFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view id) const;
  FeeRun CreateFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                      int64_t year, std::string_view table_id, std::string_view plan) const;
  FeeTotals SimulateFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id, int64_t version) const;
  FeeRun IssueFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view id, int64_t version) const;
  FeeRun DiscardFeeRun(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id, int64_t version) const;
  FeeLinePage ListFeeLines(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view run_id, int64_t limit,
                           std::string_view cursor) const;
  std::vector<FeeLine> AllFeeLines(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view run_id) const;

  // Management mandates (rights.manage, reads too). Creating one frees the owner's nights of
  // its period; ending (from `on`) or cancelling gives the nights still free back from today.
  // A status outside kMandateStatuses is ("status", "invalid").
  MandatePage ListMandates(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view cursor, int64_t limit, std::string_view right_id,
                           std::string_view status) const;
  Mandate GetMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view id) const;
  Mandate CreateMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                        MandateInput in) const;
  Mandate EndMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view id, int64_t version, calendar::Date on,
                     std::string_view reason) const;
  Mandate CancelMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id, int64_t version, std::string_view reason) const;
  // The job "mandates.accrue": each marina with mandates once a day from 02:00 local time; a
  // failing marina is logged and tried again at the next run.
  void RunAccrual(const Context& ctx) const;
  // Accrues every mandate of the marina at once; the number of revenue rows changed.
  int64_t AccrueMandates(const Context& ctx, const Principal& p,
                         std::string_view marina_id) const;
  // The revenue of a mandate over from..to (zero dates: the mandate's own), computed afresh.
  Statement MandateStatement(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view mandate_id, calendar::Date from,
                             calendar::Date to) const;
  Statement StatementTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        std::string_view mandate_id, calendar::Date from,
                        calendar::Date to) const;
  // The printable statement of a mandate over from..to (zero dates as above).
  docs::View MandateStatementView(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view mandate_id,
                                  calendar::Date from, calendar::Date to) const;
  docs::View MandateStatementViewTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope,
                                    const Statement& s) const;
  // Accrues one mandate inside the caller's transaction; the number of rows changed.
  int64_t AccrueTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const audit::Actor& actor, const store::ManagementMandate& m) const;
  std::vector<Mandate> MandateViews(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    std::vector<store::ManagementMandate> rows) const;

  // --- Shared by every part of the register (and the fees, charges and mandates built on it).

  Time Now() const;
  // The marina's zone; null (UTC) when it cannot be read or loaded.
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope) const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  // One audit entry, then the events in order; an event failure is "<type> event: <cause>".
  void Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, const Change& change) const;
  // Display names by customer id; nothing read unless `allowed`.
  std::map<std::string, std::string> Names(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope, bool allowed,
                                           const std::vector<std::string>& customer_ids) const;
  // SumError with the sum given unless the shares are valid.
  static void CheckShares(const std::vector<Share>& holders);
  void CheckCustomers(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const std::vector<std::string>& customer_ids) const;
  std::vector<store::BerthRightHolder> HolderRows(const std::vector<Share>& holders,
                                                  Time now) const;
  // The rows of the vessel inputs, with the primary vessel id (empty for none).
  std::vector<store::BerthRightVessel> VesselRows(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  const std::vector<VesselInput>& in, Time now,
                                                  std::string& primary) const;
  // The day before the marina's concession expiry; nullopt without one.
  std::optional<calendar::Date> DefaultEnd(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope) const;
  // Allocates first..last of the right's berth to the owner and links it; nullopt when last is
  // before first. The ledger's errors pass unchanged.
  std::optional<store::Allocation> AllocateOwner(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const store::BerthRight& right,
                                                  std::string_view vessel_id,
                                                  calendar::Date first, calendar::Date last,
                                                  const occupancy::FitOverride* fit_override,
                                                  std::string_view user_id) const;
  // The vessel id of the right's primary vessel; empty when it has none.
  std::string PrimaryOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view right_id) const;
  store::BerthRight CreateRightTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const Principal* p,
                                  RightInput in, std::string_view transfer_id) const;
  std::vector<Right> LoadRights(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, const Principal* p,
                                const std::vector<store::BerthRight>& rights) const;
  Right LoadRight(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const Principal* p, const store::BerthRight& right) const;
  // Frees the owner nights of the right from `first`; returns the "occupancy.released" events.
  std::vector<std::shared_ptr<const event::Payload>> TruncateOwner(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      std::string_view right_id, calendar::Date first, std::string_view reason) const;
  // Ends (or cancels) the right's active mandates from the closing night.
  void CloseMandatesFrom(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view right_id, calendar::Date first, Time now) const;
  History HistoryTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const Principal* p, std::string_view berth_id) const;

  Transfer TransferView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const Principal* p, const store::RightTransfer& t) const;
  // What the outgoing customers owe, overdue on `today`: one issue per customer and kind.
  std::vector<RequirementIssue> RequirementIssues(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  const std::vector<std::string>& customer_ids,
                                                  calendar::Date today) const;
  // "block" when the marina's settings say so, else "warn".
  std::string RequirementPolicy(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope) const;
  // The price of the takeover item on `on`: 0 without an item or a base rule in force.
  int64_t TakeoverFee(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view item_id, calendar::Date on) const;
  // Completes `t` as read by the caller (the old right locked first): the old right becomes
  // "transferred", the new one is created, the owner nights and fee instalments move.
  void CompleteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const audit::Actor& actor, store::RightTransfer t, std::string_view suffix,
                  std::string_view signed_document_id) const;
  // The signature subject "right_transfer", registered with the signature service.
  std::shared_ptr<signature::Subject> SignatureSubject() const;
  // The signed request completes an awaiting transfer as the system, its document replaced by
  // the signed one; a completed transfer is left alone, a draft or cancelled one refuses.
  void OnTransferSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          std::string_view transfer_id, std::string_view signed_document_id) const;
  // A declined, expired or cancelled request sends an awaiting transfer back to draft; a
  // missing transfer or any other status changes nothing.
  void OnTransferSignatureFailedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, std::string_view transfer_id,
                                   std::string_view request_status) const;
  // Moves the old right's scheduled management-fee instalments due from the effective date by
  // the transfer's fees policy.
  void MoveFeeInstallments(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const store::BerthRight& old_right, const store::BerthRight& new_right,
                           const store::RightTransfer& t, const std::vector<Share>& outgoing,
                           calendar::Date today, Time now) const;

 private:
  Right CloseRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view right_id, int64_t version, std::optional<calendar::Date> on,
                   std::string_view reason) const;
  void AuthorizeOverride(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view reason) const;
  // Fills in the marina's today and trims the reference; every field problem in one error.
  void CheckSettle(const Context& ctx, const store::MarinaScope& scope, SettleInput& in) const;
  // The settlement through the instalment's charge; false when there is no settler or charge.
  bool SettleViaPaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Principal* p, const store::HolderInstallment& inst,
                          const SettleInput& in) const;
  void SettleOneTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const Principal* p, const store::HolderInstallment& inst, int64_t expected,
                   const SettleInput& in) const;
  void SettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const Principal* p, store::HolderInstallment inst, int64_t expected,
                std::string_view source, const SettleInput& in) const;
  void UnsettleTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const Principal* p, const store::HolderInstallment& inst,
                  std::string_view target, const SettlementPayment& pay) const;

  Mandate CloseMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id, int64_t version, calendar::Date on,
                       std::string_view reason, bool cancel) const;
  ChangeEvents RemoveOwnerNights(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const store::BerthRight& right,
                                 calendar::Date from, calendar::Date to, Time now) const;
  // Gives the free nights of from..to back to the owner; returns the nights kept by others.
  int64_t RestoreOwnerNights(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::BerthRight& right,
                             calendar::Date from, calendar::Date to, Time now,
                             std::string_view user_id, ChangeEvents& events) const;
  int64_t AccrueMarina(const Context& ctx, const store::MarinaScope& scope,
                       const audit::Actor& actor) const;

  Deps d_;
  mutable std::mutex mu_;  // guards accrued_, the mandate accrual's state
  mutable std::map<std::string, calendar::Date> accrued_;
  BillingHooks* billing_ = nullptr;
  std::shared_ptr<ChargeSettler> settler_;
};

// The payload of "rights.changed": what changed (entity and id) and how.
std::shared_ptr<const event::Payload> RightsChanged(std::string_view entity, std::string_view id,
                                                    std::string_view change);

// The user id of a user principal; empty for keys, devices and the system.
std::string UserOf(const Principal* p);

// "" for an anonymised customer, the company name of a company, else "<last> <first>" trimmed.
std::string DisplayName(const store::Customer& c);

}  // namespace vorlo::rights
