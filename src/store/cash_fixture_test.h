// The fixture of the cash desk and fiscal document tests: the charge fixture plus registers,
// sessions, and payment and refund rows written straight into their tables (the payments
// store is not what these tests are about).
#pragma once

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/cash.h"
#include "store/charges_fixture_test.h"
#include "store/fiscal_documents.h"

namespace vorlo::store {

// A day of the cash desk tests.
inline calendar::Date CashDay(int month, int day, int year = 2026) {
  return calendar::Date::FromCivil(year, month, day);
}

class CashStoreTest : public ChargeStoreTest {
 protected:
  CashRegister AddRegister(std::string code, bool is_default = false,
                           const MarinaScope* scope = nullptr) {
    CashRegister r;
    r.id = NewID();
    r.marina_id = (scope ? *scope : marina_).ID();
    r.code = std::move(code);
    r.name = "Desk " + r.code;
    r.is_default = is_default;
    r.created_at = r.updated_at = now_;
    InsertCashRegister(ctx_, db(), r);
    return r;
  }

  CashSession NewSession(const CashRegister& reg, int64_t float_cents = 10000) {
    CashSession s;
    s.id = NewID();
    s.marina_id = reg.marina_id;
    s.register_id = reg.id;
    s.opened_by_user_id = user_id_;
    s.opened_at = now_;
    s.business_date = CashDay(3, 2);
    s.float_cents = float_cents;
    s.created_at = s.updated_at = now_;
    return s;
  }

  CashSession OpenSession(const CashRegister& reg, int64_t float_cents = 10000) {
    CashSession s = NewSession(reg, float_cents);
    InsertCashSession(ctx_, db(), s);
    return s;
  }

  // A payment row of the marina; a cash payment needs its session.
  std::string AddPaymentRow(int64_t amount, std::string_view method = "card_pos",
                            std::string_view session_id = {}) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO payments (id, marina_id, number, customer_id, kind, method, source, "
              "amount_cents, received_on, cash_session_id, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'payment', ?, 'manual', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), fmt::format("P2026-{:06d}", ++cash_payment_numbers_), customer_,
               method, amount, CashDay(3, 2), Value::OrNull(session_id), now_, now_});
    return id;
  }

  // A refund row (or, without a payment, a payout) of the marina.
  std::string AddRefundRow(std::string_view payment_id, int64_t amount, std::string_view method,
                           std::string_view status, std::string_view session_id = {},
                           calendar::Date day = CashDay(3, 2)) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO refunds (id, marina_id, number, payment_id, kind, method, source, "
              "status, amount_cents, business_date, cash_session_id, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, 'manual', ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), fmt::format("R2026-{:06d}", ++cash_refund_numbers_),
               Value::OrNull(payment_id), payment_id.empty() ? "payout" : "refund", method,
               status, amount, day, Value::OrNull(session_id), now_, now_});
    return id;
  }

  // A fiscal document of a payment of the charge, numbered by the day's counter.
  FiscalDocument NewFiscalDoc(const std::string& payment_id, const std::string& charge_id,
                              std::string status = "pending", std::string driver = "bridge",
                              calendar::Date day = CashDay(3, 2),
                              const MarinaScope* scope = nullptr) {
    const MarinaScope& m = scope ? *scope : marina_;
    FiscalDocument d;
    d.id = NewID();
    d.marina_id = m.ID();
    d.payment_id = payment_id;
    d.charge_id = charge_id;
    d.driver = std::move(driver);
    d.business_date = day;
    d.number = FiscalNumber(day, NextFiscalNumber(ctx_, db(), m, day));
    d.status = std::move(status);
    d.lines = JSON(R"([{"text":"Ormeggio","gross_cents":12200}])");
    d.vat = JSON(R"([{"vat_rate_bp":2200,"net_cents":10000,"vat_cents":2200}])");
    d.total_cents = 12200;
    if (d.status == "issued") {
      d.issued_at = now_;
      d.attempts = 1;
    }
    d.created_at = d.updated_at = now_;
    return d;
  }

  FiscalDocument AddFiscalDoc(const std::string& payment_id, const std::string& charge_id,
                              std::string status = "pending", std::string driver = "bridge",
                              calendar::Date day = CashDay(3, 2)) {
    FiscalDocument d = NewFiscalDoc(payment_id, charge_id, std::move(status), std::move(driver),
                                    day);
    InsertFiscalDocument(ctx_, db(), d);
    return d;
  }

  // PostgreSQL keeps jsonb in a form of its own: rows compare with their documents re-encoded.
  static JSON CanonJSON(const JSON& j) {
    return j.empty() ? j : JSON(nlohmann::json::parse(j.bytes()).dump());
  }
  static CashSession Canon(CashSession s) {
    s.expected = CanonJSON(s.expected);
    s.counted = CanonJSON(s.counted);
    return s;
  }
  static FiscalDocument Canon(FiscalDocument d) {
    d.lines = CanonJSON(d.lines);
    d.vat = CanonJSON(d.vat);
    return d;
  }

  int64_t cash_payment_numbers_ = 0;
  int64_t cash_refund_numbers_ = 0;
};

}  // namespace vorlo::store
