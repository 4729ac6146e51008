// The payments ledger: the only writer of payments. It records money received (payments,
// deposits, credit notes), matches it to charges with the VAT content of each match, and hands
// paid instalment charges back to their owners. Built once at start-up from its Deps; the
// wiring then sets the hooks of the cash, fiscal and online collection services, which are
// built later, and never changes them afterwards, so the service is shared by every thread.
// Operations named ...Tx run in the caller's transaction and check no permission; the others
// authorise the principal first and run their whole body in one transaction.
//
// Money is applied to charges under one lock order everywhere: the contracts, then the berth
// rights owning the charges' origins (each ascending), then the payment, then the charges
// (ascending). The store's guarded updates hold the limits on their own as well.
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
#include "calendar/date.h"
#include "domain/audit/actor.h"
#include "domain/auth/principal.h"
#include "domain/charge/service.h"
#include "domain/contract/service.h"
#include "domain/payment/collectibles.h"
#include "domain/payment/dashboard.h"
#include "domain/payment/errors.h"
#include "domain/payment/receivables.h"
#include "domain/payment/statement.h"
#include "domain/payment/vatsplit.h"
#include "store/catalog.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/fiscal_documents.h"
#include "store/payment_matches.h"
#include "store/payments.h"
#include "store/refunds.h"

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
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify
namespace vorlo::docs {
class Service;
}  // namespace vorlo::docs
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar

namespace vorlo::payment {

// The cash desk: the session a payment at the desk goes through.
class CashSessions {
 public:
  virtual ~CashSessions() = default;
  // The open session of the register (empty: the marina's default register); empty when none
  // is open and none is `required`.
  virtual std::string SessionForPaymentTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          std::string_view register_id, bool required) = 0;
};

// The fiscal documents of what a payment covers of a receipt-mode charge.
class FiscalRecorder {
 public:
  virtual ~FiscalRecorder() = default;
  virtual void RecordTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, const store::Payment& payment,
                        const store::Charge& charge) = 0;
};

// The online collection: refunds through the provider that took the payment.
class ProviderRefunder {
 public:
  virtual ~ProviderRefunder() = default;
  virtual bool RefundSupported(const Context& ctx, const store::MarinaScope& scope,
                               std::string_view provider_code) = 0;
  virtual void SendRefund(const Context& ctx, const store::MarinaScope& scope,
                          std::string_view refund_id) = 0;
};

// The online collection: closes as paid the open payment requests whose charges a payment has
// just settled, whichever way it was taken (the desk, a transfer, the pay page), so that no
// request stays open over nothing due.
class RequestCloser {
 public:
  virtual ~RequestCloser() = default;
  virtual void CloseSettledRequestsTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      const std::vector<std::string>& charge_ids) = 0;
};

// What following the origin hands to the owner of a paid instalment.
struct SettlementPayment {
  std::string payment_id;
  std::string method;
  calendar::Date received_on;
  std::string reference;  // the payer's reference in the clear; only for a paid charge
};

// The owner of instalments (the contracts, the berth rights) hearing that the charge of one of
// its instalments changed status.
class InstallmentOwner {
 public:
  virtual ~InstallmentOwner() = default;
  virtual void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       const auth::Principal* p, std::string_view installment_id,
                                       std::string_view charge_status,
                                       const SettlementPayment& payment) = 0;
};

// Confirms a transit as paid (the contract service): "manual", "provider" or "channel"; a
// transit already confirmed, arrived or departed is left as it is.
class TransitConfirmer {
 public:
  virtual ~TransitConfirmer() = default;
  virtual void ConfirmTransitPaidTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const auth::Principal* p,
                                    std::string_view transit_id, std::string_view source) = 0;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  const crypto::KeyRing* keys = nullptr;      // absent: references are refused
  InstallmentOwner* contracts = nullptr;      // absent: contract instalments are not followed
  InstallmentOwner* rights = nullptr;         // absent: holder instalments are not followed
  notify::Service* notify = nullptr;          // absent: no receipt mail
  const charge::Service* charges = nullptr;   // absent: deposits are not retained
  // Transits are confirmed through `transits` when set, else through the contract service;
  // with neither, transits are not confirmed here.
  TransitConfirmer* transits = nullptr;
  const contract::Service* contract_service = nullptr;
  docs::Service* docs = nullptr;  // absent: no statement PDF
  log::Logger log;
};

// One charge to pay with a payment.
struct MatchInput {
  std::string charge_id;
  int64_t amount = 0;
};

// A payment to record. Field order is that of the input hash.
struct RecordInput {
  std::string customer_id;
  std::string kind;
  std::string method;
  std::string source;  // empty: "manual"
  int64_t amount = 0;
  std::optional<calendar::Date> received_on;  // absent: the marina's today
  std::string reference;
  std::string notes;
  std::optional<std::vector<MatchInput>> matches;
  std::string auto_match;  // "" or "oldest_due_first"
  std::string cash_register_id;
  std::string idempotency_key;
  bool send_receipt = false;
  std::string provider_code;
  std::string provider_ref;
  std::string intent_id;
  int64_t fee = 0;
  std::string adjustment_charge_id;
  std::string release_id;
  std::string mandate_id;
};

// What one mandate settlement moved to the holders.
struct SettleMandateResult {
  int64_t credited = 0;
  int64_t paid_out = 0;
};

// The options of one matching.
struct MatchOptions {
  bool automatic = false;  // plan over the customer's open charges, oldest due first
  std::optional<std::vector<std::string>> only_charge_ids;
  bool allow_deposit = false;
  bool issue_receipts = false;
};

// A match of the refunded payment to reverse first; amount 0 reverses all that is left.
struct UnmatchInput {
  std::string match_id;
  int64_t amount = 0;
};

// Money of a payment given back.
struct RefundInput {
  int64_t amount = 0;
  bool via_provider = false;
  std::string method;  // manual methods only; empty: the payment's, else "bank_transfer"
  std::string reason;
  std::vector<UnmatchInput> unmatch;
  std::string cash_register_id;
  std::string idempotency_key;
};

// A credit the office grants.
struct CreditInput {
  int64_t amount = 0;
  std::string reason;
  std::string source;  // "goodwill" or "release"
  std::string release_id;
};

// What a customer holds: unallocated payments and credits, and deposits.
struct CreditRow {
  std::string customer_id;
  std::string customer_name;  // empty without customers.read
  int64_t credit = 0;
  int64_t deposits = 0;
};

struct CreditPage {
  std::vector<CreditRow> rows;
  std::string next_cursor;
};

// One customer's credit with the payments that still hold money.
struct CustomerCreditView {
  CreditRow row;
  std::vector<store::Payment> unallocated_payments;
};

// One payment as the office sees it; the list form leaves matches, charge numbers, refunds
// and fiscal documents empty.
struct Detail {
  store::Payment payment;
  std::string customer_name;  // empty without customers.read
  std::vector<VATBucket> vat_split;
  std::vector<store::PaymentMatch> matches;
  std::map<std::string, std::string> charge_numbers;  // of the matched charges
  std::vector<store::Refund> refunds;
  std::vector<store::FiscalDocument> fiscal_documents;
};

// The customer dashboard; the billing part only with charges.manage (Billing then true).
struct Dashboard {
  std::string CustomerID;
  std::string CustomerName;
  std::vector<DashboardVessel> Vessels;
  std::vector<DashboardContract> Contracts;  // with contracts.read
  std::vector<DashboardResource> BerthsToday;  // with contracts.read
  std::vector<DashboardDocument> Documents;
  std::vector<DashboardMessage> Communications;
  std::string Notes;
  bool Billing = false;
  Ageing Arrears;
  int64_t Balance = 0;
  int64_t Credit = 0;
  std::vector<Receivable> FutureInstallments;
  std::vector<Detail> RecentPayments;
};

struct PaymentPage {
  std::vector<Detail> items;
  std::string next_cursor;
};

struct RefundPage {
  std::vector<store::Refund> items;
  std::string next_cursor;
};

// Part of a deposit the office keeps.
struct RetainInput {
  int64_t amount = 0;
  std::string item_id;  // empty: the marina's item for "deposit_retention"
  std::string reason;
};

// A deposit left at the desk for a rental; no customer for a walk-in renter.
struct RentalDepositInput {
  std::string customer_id;
  std::string method;  // "cash" or "card_pos"
  int64_t amount = 0;
  std::string cash_register_id;
  std::string idempotency_key;
  std::string notes;
};

// Part of a rental deposit kept at check-in.
struct RetainDepositInput {
  std::string deposit_payment_id;
  int64_t amount = 0;
  std::string fiscal_mode;  // "receipt" (empty) or "invoice"
  std::string item_id;
  std::string customer_id;  // when given, the deposit's customer
  std::string booking_id;
  std::string reason;
};

// The money taken at the desk when a transit is confirmed.
struct TransitPayment {
  std::string method;
  int64_t amount = 0;  // 0: all that is open
  std::string cash_register_id;
  std::string reference;
  std::string idempotency_key;
};

class Service final : public contract::ChargeSettler,
                      public charge::CreditGranter,
                      public charge::BackfillPayer,
                      public charge::OriginFollower,
                      public contract::TransitPaymentConfirmer {
 public:
  explicit Service(Deps deps);

  void SetCash(std::shared_ptr<CashSessions> cash);
  void SetFiscal(std::shared_ptr<FiscalRecorder> fiscal);
  void SetProviderRefunder(std::shared_ptr<ProviderRefunder> refunder);
  void SetRequestCloser(std::shared_ptr<RequestCloser> closer);

  // The desk's payment: needs payments.collect, or payments.collect_cash for cash only; the
  // input is forced to a manual payment or deposit. A race lost on the same key is answered
  // with the winner's payment.
  Detail Record(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                RecordInput in, bool offline_replay = false) const;
  // Writes one payment (matched as asked) in the caller's transaction; returns the row as read
  // back after matching.
  store::Payment RecordTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, RecordInput in) const;

  // Pays the holders of a mandate's right what the owners are still owed up to `through`
  // (refunds.issue): as credits (mode "credit") or payouts in the "R" series ("payout"). The
  // minimum guarantee counts only in a settlement through the mandate's end.
  SettleMandateResult SettleMandate(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view mandate_id,
                                    calendar::Date through, std::string_view mode) const;
  SettleMandateResult SettleMandateTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      std::string_view mandate_id, calendar::Date through,
                                      std::string_view mode) const;

  // The customer's statement of account over from..to (charges.manage): a zero `to` is the
  // marina's today, a zero `from` 1 January of the year of `to`. The name is empty for a
  // reader without customers.read.
  Statement CustomerStatement(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view customer_id,
                              calendar::Date from, calendar::Date to) const;
  // The same statement rendered as the document kind "statement_of_account"; nothing stored.
  std::string StatementPDF(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id, std::string_view customer_id,
                           calendar::Date from, calendar::Date to) const;
  // What the customer owes on open charges less the money it holds unallocated, and that
  // money: (balance, credit).
  std::pair<int64_t, int64_t> BalanceTx(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        std::string_view customer_id) const;
  std::pair<int64_t, int64_t> Balance(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id,
                                      std::string_view customer_id) const;
  // The due list (charges.manage): a page after the cursor's line with the totals of the whole
  // selection, or every line for the downloads (at most kMaxReceivablesDownload).
  ReceivablePage ListReceivables(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, std::string_view cursor,
                                 int64_t limit, const ReceivableFilter& f) const;
  std::pair<std::vector<Receivable>, Ageing> AllReceivables(const Context& ctx,
                                                            const auth::Principal& p,
                                                            std::string_view marina_id,
                                                            const ReceivableFilter& f) const;
  // The open charges of every customer by age, beside the customer's credit.
  AgeingReport ReceivablesAgeing(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id) const;
  // The lines the filter selects, with the totals of them all; only the window's lines are
  // read out in full and returned, and `more` tells whether lines follow them.
  std::pair<std::vector<Receivable>, Ageing> Receivables(const Context& ctx, store::Runner& r,
                                                         const store::MarinaScope& scope,
                                                         const auth::Principal* p,
                                                         const ReceivableFilter& f,
                                                         const ReceivableWindow& window = {},
                                                         bool* more = nullptr) const;
  // The open charges of the vessels in port on `date` (today when absent), newest first
  // (payments.collect or payments.collect_cash).
  CollectiblePage Collectibles(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, std::optional<calendar::Date> date,
                               std::string_view cursor, int64_t limit) const;
  // The payment state of every place allocated on the map on `date` (zero: today), against
  // today's dues (map.view); amounts only for readers with charges.manage.
  payment::MapPaymentStatus MapPaymentStatus(const Context& ctx, const auth::Principal& p,
                                             std::string_view marina_id,
                                             std::string_view map_id,
                                             calendar::Date date) const;
  // The customer dashboard (customers.read); the parts that need contracts.read or
  // charges.manage stay empty without them, never failing the call.
  payment::Dashboard CustomerDashboard(const Context& ctx, const auth::Principal& p,
                                       std::string_view marina_id,
                                       std::string_view customer_id) const;
  // Every movement of the customer's account, in the order read.
  std::vector<Entry> LedgerEntries(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope,
                                   std::string_view customer_id) const;

  // Matches a recorded payment to charges (payments.collect); the detail after commit.
  Detail Match(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
               std::string_view payment_id, std::vector<MatchInput> matches) const;
  std::vector<store::PaymentMatch> MatchTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const audit::Actor& actor, std::string_view payment_id,
                                           std::vector<MatchInput> matches) const;

  // Undoes `amount` cents of a positive match (0: all of it not yet reversed) with a negative
  // match row; returns that row.
  store::PaymentMatch ReverseMatchTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const audit::Actor& actor,
                                     std::string_view match_id, int64_t amount) const;
  // The office's full reversal of one match of the payment (refunds.issue).
  Detail ReverseMatch(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                      std::string_view payment_id, std::string_view match_id) const;

  // Gives back unallocated money of a payment, after the reversals asked for: done at once
  // when manual, pending when sent through the provider (the caller sends it after commit).
  store::Refund RefundTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, std::string_view payment_id,
                         RefundInput in) const;
  // The office's refund (refunds.issue); a provider refund is sent after the commit.
  store::Refund Refund(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::string_view payment_id, RefundInput in) const;
  // Finish a pending provider refund; a refund no longer pending comes back unchanged.
  store::Refund CompleteProviderRefundTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const audit::Actor& actor, std::string_view refund_id,
                                         std::string_view provider_ref) const;
  store::Refund FailProviderRefundTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const audit::Actor& actor,
                                     std::string_view refund_id,
                                     std::string_view failure_code) const;

  // The finish of a pending refund to `status` ("succeeded" or "failed"), the payment locked
  // before the refund; a failed one gives its amount back to the payment.
  store::Refund FinishRefundTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const audit::Actor& actor,
                              std::string_view refund_id, std::string_view status,
                              std::string_view provider_ref, std::string_view failure_code) const;

  // Credits: the office's grant (refunds.issue; a key already used answers with its credit
  // when customer, amount and source agree), the grant in the caller's transaction, and the
  // credit a negative charge leaves after offsetting.
  Detail GrantCredit(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     std::string_view customer_id, CreditInput in,
                     std::string_view idempotency_key) const;
  store::Payment GrantCreditTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               std::string_view customer_id, CreditInput in,
                               std::string_view idempotency_key = {}) const;
  void GrantAdjustmentCreditTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               const store::Charge& negative, int64_t amount_cents) override;
  // Applies the customer's unallocated money, oldest first, to its open charges (all of them
  // when `charge_ids` is empty); returns the amount matched.
  int64_t ApplyCredit(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                      std::string_view customer_id, std::vector<std::string> charge_ids) const;
  int64_t ApplyCreditTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, std::string_view customer_id,
                        const std::vector<std::string>& charge_ids) const;
  // Who holds money (charges.manage).
  CreditPage ListCredits(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                         std::string_view cursor, int64_t limit) const;
  CustomerCreditView CustomerCredit(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id,
                                    std::string_view customer_id) const;
  // Customer id → display name, empty names without customers.read.
  std::map<std::string, std::string> CustomerNames(const Context& ctx, store::Runner& r,
                                                   const store::MarinaScope& scope,
                                                   const auth::Principal* p,
                                                   const std::vector<std::string>& ids) const;

  // Locks the contracts, then the berth rights owning the charges' instalment origins.
  void LockChargeParentsTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const std::vector<std::string>& charge_ids) const;

  // Pays the charge's whole residual with a new manual payment; returns its id.
  std::string SettleChargeTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const auth::Principal* p,
                             std::string_view charge_id, const contract::SettleCharge& s) override;
  std::string SettleHolderChargeTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const auth::Principal* p,
                                   std::string_view charge_id, const contract::SettleCharge& s);

  // The reads need payments.collect, or charges.manage when that is forbidden.
  // The payment's detail in full.
  Detail Get(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
             std::string_view payment_id) const;
  // One page of payments, newest first, in list form.
  PaymentPage List(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                   std::string_view cursor, int64_t limit,
                   const store::PaymentFilter& filter) const;
  // One page of refunds, newest first, as stored.
  RefundPage ListRefunds(const Context& ctx, const auth::Principal& p,
                         std::string_view marina_id, std::string_view cursor, int64_t limit,
                         const store::RefundFilter& filter) const;
  Detail DetailOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const auth::Principal* p, std::string_view payment_id) const;
  // The details of the payments in their order; `full` adds matches, refunds and fiscal
  // documents, each read once for all of them.
  std::vector<Detail> Details(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, const auth::Principal* p,
                              const std::vector<store::Payment>& payments, bool full) const;

  // Deposits: the office keeps part of one (charges.manage) as a "deposit_retention" charge
  // that the deposit pays at once; the charge as the ledger reads it.
  store::Charge Retain(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::string_view payment_id, RetainInput in) const;
  // The one line of a charge of `gross` cents of the item, its VAT taken out of the gross.
  charge::LineInput GrossLine(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, const store::Item& item,
                              int64_t gross, std::string_view description) const;
  // The rental handover's deposit, also of a walk-in renter without customer.
  store::Payment RecordRentalDepositTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       const audit::Actor& actor, RentalDepositInput in) const;
  // The rental handover's retention, the charge's origin being the booking.
  store::Charge RetainDepositTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                RetainDepositInput in) const;

  // The payment of an instalment settled before its charge existed, matched to that charge.
  void RecordBackfillPaymentTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               const store::Charge& charge,
                               const charge::BackfillPayment& payment) override;
  // Brings the instalment behind the charge in line with the charge's status.
  void FollowChargeOriginTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            std::string_view charge_id) override;
  // Confirms the transit (transits.desk) and takes its money (payments.collect, or
  // payments.collect_cash for cash) in one transaction; `expected` 0 compares no version.
  store::Payment ConfirmTransitWithPayment(const Context& ctx, const auth::Principal& p,
                                           std::string_view marina_id,
                                           std::string_view transit_id, int64_t expected,
                                           TransitPayment in) const;
  // The same for the transit handlers: no principal is unauthenticated.
  void ConfirmTransitWithPayment(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view contract_id,
                                 int64_t expected,
                                 const contract::TransitPayment& payment) const override;

  // The SHA-256 (lowercase hex) of the normalised input, key and receipt flag left out.
  static std::string InputHash(const RecordInput& in);
  // Normalises the input in place and throws one validation error of every fault found.
  static void CheckRecord(RecordInput& in);
  // The list's count, amounts and duplicates (ids compared lower-cased).
  static void CheckMatches(const std::vector<MatchInput>& matches);
  // Spreads `amount` over the open charges in order.
  static std::vector<MatchInput> PlanOldestFirst(const std::vector<store::Charge>& open,
                                                 int64_t amount);

  std::vector<store::PaymentMatch> MatchTxWith(const Context& ctx, store::Runner& tx,
                                               const store::MarinaScope& scope,
                                               const audit::Actor& actor,
                                               std::string_view payment_id,
                                               std::vector<MatchInput> matches,
                                               const MatchOptions& opts) const;

  // Hands a charge's new status to the owner of its instalment.
  void FollowOrigin(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, const store::Charge& charge,
                    const store::Payment& payment) const;

 private:
  Time Now() const;
  calendar::Date TodayTx(const Context& ctx, store::Runner& r,
                         const store::MarinaScope& scope) const;
  // The marina's zone; null (UTC) when it cannot be read or loaded.
  std::shared_ptr<const calendar::Location> LocationTx(const Context& ctx, store::Runner& r,
                                                       const store::MarinaScope& scope) const;
  Statement StatementOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const auth::Principal* p, std::string_view customer_id,
                        calendar::Date from, calendar::Date to) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_id,
             std::string data) const;
  std::vector<store::PaymentMatch> ApplyMatches(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                const audit::Actor& actor, store::Payment& payment,
                                                const std::map<std::string, store::Charge>& locked,
                                                const std::vector<MatchInput>& list,
                                                const MatchOptions& opts) const;
  void LockParents(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const std::vector<store::Charge>& charges) const;
  void CheckOffline(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const RecordInput& in) const;
  // Confirms the locked transit as paid at the desk unless it is confirmed already.
  void ConfirmPaidTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const auth::Principal* p, store::Contract& transit) const;
  void QueueReceiptTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Payment& p) const;
  // Locks the deposit, checks it holds `amount`, creates the charge and pays it with the
  // deposit; the charge as created.
  store::Charge RetainCoreTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             std::string_view payment_id, int64_t amount,
                             std::string_view item_id, charge::CreateInput in,
                             std::string& item_used) const;

  Deps d_;
  std::shared_ptr<CashSessions> cash_;
  std::shared_ptr<FiscalRecorder> fiscal_;
  std::shared_ptr<ProviderRefunder> refunder_;
  std::shared_ptr<RequestCloser> requests_;
};

// The user id of an actor of kind "user", else empty.
std::string UserOf(const audit::Actor& a);
// "system", the id alone, "kind:id" or the kind alone.
std::string ActorString(const audit::Actor& a);
// "%s%04d-%06d".
std::string LedgerNumber(std::string_view prefix, int year, int64_t counter);

}  // namespace vorlo::payment
