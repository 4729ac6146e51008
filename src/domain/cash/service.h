// The cash desk: the marina's registers (one of them the default, created on first use), the
// sessions of a register (opened with a float, cash put in and taken out, closed with the
// amounts counted by payment method) and the session a desk payment is attached to (the
// payments ledger's CashSessions hook). Every change runs in one transaction with its audit
// entry and its "cash.changed" event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "domain/cash/errors.h"
#include "base/log.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "domain/audit/actor.h"
#include "domain/auth/principal.h"
#include "domain/cash/summary/summary.h"
#include "domain/payment/service.h"
#include "store/cash.h"
#include "store/charges.h"
#include "store/fiscal_documents.h"
#include "store/payments.h"
#include "store/db/db.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::charge {
class Service;
}  // namespace vorlo::charge
namespace vorlo::fiscal {
class Service;
}  // namespace vorlo::fiscal
namespace vorlo::docs {
class Service;
}  // namespace vorlo::docs

namespace vorlo::cash {


struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  // The counter sale's collaborators: it prices and creates the charge, records the payment
  // and reads the fiscal document of that payment.
  const charge::Service* charges = nullptr;
  const payment::Service* payments = nullptr;
  const fiscal::Service* fiscal = nullptr;
  // Renders the A4 receipt; without it the A4 form is not found.
  const docs::Service* docs = nullptr;
  log::Logger log;
};

// A register with the id of its open session (empty: none open).
struct Register {
  store::CashRegister reg;
  std::string open_session_id;
};

struct RegisterInput {
  std::string code;
  std::string name;
  bool active = true;
};

// Absent fields leave the register as it is.
struct RegisterPatch {
  std::optional<std::string> name;
  std::optional<bool> active;
  std::optional<bool> is_default;
};

// A session with its register's code, its summary from the current payments, refunds and
// movements, and its movements (empty in lists).
struct Session {
  store::CashSession session;
  std::string register_code;
  summary::Result summary;
  std::vector<store::CashMovement> movements;
};

struct CountedInput {
  std::string method;
  int64_t amount = 0;
};

// One line of a counter sale: a catalogue item, its quantity in thousandths, a unit price
// given by hand (absent: the item's price) and a discount.
struct CounterSaleLine {
  std::string item_id;
  int64_t qty_milli = 0;
  std::optional<int64_t> unit;
  int64_t discount = 0;
};

struct CounterSaleInput {
  std::string customer_id;  // empty: a walk-in buyer
  std::string vessel_id;
  std::vector<CounterSaleLine> lines;
  std::string method;
  std::optional<int64_t> amount;  // absent: the charge total
  std::string register_id;        // empty: the default register
  bool fiscal_document = false;
  std::string receipt;  // "none" (also empty), "print", "email"
  std::string idempotency_key;
};

struct CounterSaleResult {
  store::Charge charge;
  std::vector<store::ChargeLine> lines;
  store::Payment payment;
  std::optional<store::FiscalDocument> fiscal_document;
};

// The closing report of one session, open or closed.
struct ZReport {
  std::string marina_name;
  std::string marina_legal_name;
  std::string marina_address;
  std::string marina_vat_number;
  // The marina's time zone: every time prints in it (null prints UTC).
  std::shared_ptr<const calendar::Location> zone;
  std::string register_code;
  std::string register_name;
  store::CashSession session;
  std::string opened_by;
  std::string closed_by;
  summary::Result summary;
  std::vector<summary::VATRow> vat;
  std::string fiscal_first;
  std::string fiscal_last;
  int64_t fiscal_count = 0;
  std::vector<store::CashMovement> movements;
  std::string locale = "it";

  // For an 80 mm receipt printer; every value escaped.
  std::string HTML() const;
  // An A4 note.
  std::string PDF() const;
};

struct SessionFilter {
  std::string register_id;
  std::string status;
  calendar::Date from;
  calendar::Date to;
};

class Service final : public payment::CashSessions {
 public:
  explicit Service(Deps deps);

  // Registers: the list needs a collect permission and creates the default register; changes
  // need marina.configure.
  std::vector<Register> ListRegisters(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id) const;
  Register CreateRegister(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, RegisterInput in) const;
  Register UpdateRegister(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, std::string_view register_id,
                          int64_t version, const RegisterPatch& patch) const;
  // The marina's default register, created when missing, on the caller's runner.
  store::CashRegister EnsureDefaultRegister(const Context& ctx, store::Runner& r,
                                            const store::MarinaScope& scope) const;

  // Sessions: payments.collect or payments.collect_cash.
  Session OpenSession(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                      std::string_view register_id, int64_t float_cents) const;
  Session CurrentSession(const Context& ctx, const auth::Principal& p,
                         std::string_view marina_id, std::string_view register_id) const;
  Session GetSession(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     std::string_view session_id) const;
  store::Page<Session> ListSessions(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view cursor,
                                    int64_t limit, const SessionFilter& filter) const;
  store::CashMovement AddMovement(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id, std::string_view session_id,
                                  std::string_view kind, int64_t amount_cents,
                                  std::string_view reason) const;
  Session CloseSession(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::string_view session_id, int64_t version,
                       const std::vector<CountedInput>& counted, std::string_view notes) const;

  // A sale at the desk: the charge, its payment (matched) and, when asked, the fiscal document,
  // in one transaction. A key already used returns the sale recorded under it.
  CounterSaleResult CounterSale(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id, CounterSaleInput in) const;
  CounterSaleResult CounterSaleTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  CounterSaleInput in) const;

  // The courtesy receipt of a payment in `format` ("80" when empty, "58", "a4", "json"): the
  // bytes and their content type. A cash-only caller sees cash payments only; charges.manage
  // is enough when no collect permission is held.
  std::pair<std::string, std::string> Receipt(const Context& ctx, const auth::Principal& p,
                                              std::string_view marina_id,
                                              std::string_view payment_id,
                                              std::string format) const;

  // The Z report of a session: payments.collect or payments.collect_cash. Every fiscal document
  // of the session's payments is counted, however many there are.
  ZReport ZReportOf(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    std::string_view session_id) const;

  // The open session a desk payment goes through (empty register id: the default register).
  std::string SessionForPaymentTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, std::string_view register_id,
                                  bool required) override;

  // A session's view; an empty code is read from the register.
  Session SessionView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const store::CashSession& s, std::string_view register_code) const;

  // The scope and whether only cash may be taken (payments.collect_cash without
  // payments.collect).
  std::pair<store::MarinaScope, bool> AuthorizeCollect(const Context& ctx,
                                                       const auth::Principal& p,
                                                       std::string_view marina_id) const;

 private:
  Time Now() const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string detail) const;
  void Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            std::string_view register_id, std::string_view session_id,
            std::string_view change) const;
  std::string DefaultRegisterName(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope) const;
  void EnsureDefault(const Context& ctx, const store::MarinaScope& scope) const;
  CounterSaleResult SaleOfPayment(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  const store::Payment& payment) const;
  store::CashRegister ResolveRegister(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view register_id) const;

  Deps d_;
};

// Method → cents of a JSON object of integers; what cannot be read is left out.
std::map<std::string, money::Cents> DecodeAmounts(std::string_view json);

}  // namespace vorlo::cash
