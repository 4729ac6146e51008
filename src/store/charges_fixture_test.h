// The fixture of the charge store tests: the berth-rights fixture (customers, vessels,
// contracts, a berth and its rights) plus factories for charges, lines and catalogue items.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "store/charges.h"
#include "store/installments.h"
#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {

// Checks that the statement throws an Error that Is the sentinel.
#define EXPECT_CHARGE_ERR(stmt, sentinel) \
  ::vorlo::store::idtest::ExpectErr([&] { stmt; }, sentinel, #stmt)

class ChargeStoreTest : public RightsStoreTest {
 protected:
  // An open manual charge of 122.00 (100.00 net) issued on 2026-03-01, due 2026-03-31, with
  // the next number "A2026-00000n".
  Charge NewCharge(int64_t total = 12200, std::string origin_type = "manual",
                   std::string origin_id = {}) {
    Charge c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.number = fmt::format("A2026-{:06d}", ++charge_numbers_);
    c.customer_id = customer_;
    c.origin_type = std::move(origin_type);
    c.origin_id = origin_id.empty() ? c.id : std::move(origin_id);
    c.issued_on = ChargeDay(3, 1);
    c.due_on = ChargeDay(3, 31);
    c.total_cents = total;
    c.net_cents = total * 100 / 122;
    c.vat_cents = total - c.net_cents;
    if (total < 0) {
      c.payment_status = "paid";
      c.credited_cents = total;
    }
    c.created_at = c.updated_at = now_;
    return c;
  }

  ChargeLine NewChargeLine(const Charge& c, int64_t seq, int64_t gross) {
    ChargeLine l;
    l.id = NewID();
    l.marina_id = c.marina_id;
    l.charge_id = c.id;
    l.seq = seq;
    l.description = "Ormeggio";
    l.unit_cents = gross;
    l.gross_cents = gross;
    l.net_cents = gross * 100 / 122;
    l.vat_cents = gross - l.net_cents;
    l.vat_rate_bp = 2200;
    l.revenue_class_code = "BERTH";
    l.created_at = l.updated_at = now_;
    return l;
  }

  // Inserts the charge with one line of its total.
  Charge AddCharge(Charge c) {
    InsertCharge(ctx_, db(), c, {NewChargeLine(c, 1, c.total_cents)});
    return c;
  }
  Charge AddCharge(int64_t total = 12200) { return AddCharge(NewCharge(total)); }

  // Sets columns of a charge directly (no guard of the store in the way), e.g. "paid_amount_cents
  // = 100".
  void SetChargeColumns(const Charge& c, std::string_view assignments) {
    db().Exec(ctx_, fmt::format("UPDATE charges SET {} WHERE id = ?", assignments), {c.id});
  }

  // An item of the marina's catalogue.
  std::string AddChargeItem(std::string_view code = "MOOR") {
    std::string rc = NewID(), item = NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Posti\"}', ?, ?)",
              {rc, marina_.ID(), code, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, marina_.ID(), code, rc, now_, now_});
    return item;
  }

  // An instalment of the contract, settled by hand when "paid".
  Installment AddIssuedInstallment(const Contract& c, int64_t seq, std::string status = "issued") {
    Installment i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.contract_id = c.id;
    i.seq = seq;
    i.kind = "installment";
    i.issue_on = ContractDay(1, 1);
    i.due_on = ContractDay(2, 1);
    i.amount_cents = 1000;
    i.status = std::move(status);
    if (i.status == "paid") {
      i.settlement_source = "manual";
      i.settled_at = now_;
    }
    i.created_at = i.updated_at = now_;
    InsertInstallments(ctx_, db(), {i});
    return i;
  }

  // Draws a number in each of `n` transactions started together and returns the numbers in
  // ascending order; a failed draw fails the test.
  std::vector<int64_t> DrawConcurrently(int n,
                                        const std::function<int64_t(const Context&, Tx&)>& draw) {
    std::mutex mu;
    std::vector<int64_t> drawn;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        Context ctx;
        ready.fetch_add(1);
        while (ready.load() < n) std::this_thread::yield();
        try {
          int64_t number = db().RunInTx(ctx, draw);
          std::lock_guard lock(mu);
          drawn.push_back(number);
        } catch (const Error& e) {
          ADD_FAILURE() << e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    std::sort(drawn.begin(), drawn.end());
    return drawn;
  }

  static calendar::Date ChargeDay(int month, int day, int year = 2026) {
    return calendar::Date::FromCivil(year, month, day);
  }

  static std::vector<std::string> ChargeIDsOf(const std::vector<Charge>& charges) {
    std::vector<std::string> out;
    for (const Charge& c : charges) out.push_back(c.id);
    return out;
  }

  int64_t charge_numbers_ = 0;
};

}  // namespace vorlo::store
