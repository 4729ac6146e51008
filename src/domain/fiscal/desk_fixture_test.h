// The fixture of the fiscal and cash desk tests: a migrated database of the engine under test
// with an organisation, two marinas, a user of each role asked for, a customer, receipt charges
// with their lines, and payments and matches written straight into their tables (the payments
// ledger is not what these tests are about).
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "store/charges.h"
#include "store/payments.h"

namespace vorlo::fiscal::testing {

// Base for database tests that need charges and payments in place. Helpers return the structs they
// stored, so a test can pass them straight to the service. Rows are stamped with now_, and a
// helper's rows refer to marina_ and customer_, so one test works within a single marina and
// customer unless it writes its own rows.
class DeskTest : public event::testing::DBTest {
 protected:
  // DBTest::SetUp must run first, since the inserts use its database and marina. The customer has
  // to exist before AddCharge or AddPayment, which both refer to customer_.
  void SetUp() override {
    DBTest::SetUp();
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    owner_ = AddUser("owner@porto.it", auth::Role::kOwner);
  }

  // Stores the user row but no row for the grant: the role lives in the returned principal, with
  // marina_ as its one marina. A test must therefore pass this principal on rather than load the
  // user again.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'Ada', ?, ?)",
              {id, email, now_, now_});
    return auth::Principal{.kind = "user", .user_id = id,
                           .grants = {{org_id_, marina_.ID(), role}}};
  }

  // Amounts are in cents and the rate in basis points, so {12200, 10000, 2200, ""} is 122.00 gross
  // at 22%. VAT is not given but derived as gross minus net, here 2200; nothing checks that it
  // agrees with the rate.
  struct LineSpec {
    int64_t gross;
    int64_t net;
    int64_t rate_bp;
    std::string nature;
  };

  // A receipt charge of the lines (total: their gross sum).
  store::Charge AddCharge(const std::vector<LineSpec>& specs, std::string mode = "receipt") {
    store::Charge c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    // The counter is raised before use, so the first charge of a test is A2025-000001.
    c.number = fmt::format("A2025-{:06d}", ++charges_);
    c.customer_id = customer_;
    c.origin_type = "manual";
    c.origin_id = c.id;
    c.issued_on = c.due_on = calendar::Date::FromCivil(2025, 6, 15);
    c.fiscal_mode = std::move(mode);
    c.created_at = c.updated_at = now_;
    std::vector<store::ChargeLine> lines;
    for (const LineSpec& s : specs) {
      store::ChargeLine l;
      l.id = store::NewID();
      l.marina_id = c.marina_id;
      l.charge_id = c.id;
      // Read before the push_back below, so sequence numbers start at 1.
      l.seq = static_cast<int64_t>(lines.size()) + 1;
      l.description = fmt::format("Line {}", l.seq);
      l.unit_cents = s.gross;
      l.gross_cents = s.gross;
      l.net_cents = s.net;
      l.vat_cents = s.gross - s.net;
      l.vat_rate_bp = s.rate_bp;
      l.vat_nature = s.nature;
      l.revenue_class_code = "BERTH";
      l.created_at = l.updated_at = now_;
      // The totals are built from the lines, which keeps the charge equal to their sum.
      // DocumentLines relies on that: when the covered amount equals the total, it takes the line
      // amounts as they are.
      c.total_cents += s.gross;
      c.net_cents += s.net;
      c.vat_cents += s.gross - s.net;
      lines.push_back(l);
    }
    // Inserted after the loop because the totals are complete only then.
    store::InsertCharge(ctx_, db(), c, lines);
    return c;
  }

  // A payment row of the marina.
  store::Payment AddPayment(int64_t amount, std::string method = "card_pos",
                            std::string session_id = {}) {
    // The returned struct carries the fields that the tests and Record use. The payment number,
    // customer and timestamps are written to the row alone, so read the payment back if a test
    // needs them.
    store::Payment p;
    p.id = store::NewID();
    p.marina_id = marina_.ID();
    p.method = std::move(method);
    p.amount_cents = amount;
    p.received_on = calendar::Date::FromCivil(2025, 6, 15);
    p.cash_session_id = session_id;
    db().Exec(ctx_,
              "INSERT INTO payments (id, marina_id, number, customer_id, kind, method, source, "
              "amount_cents, received_on, cash_session_id, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'payment', ?, 'manual', ?, ?, ?, ?, ?)",
              {p.id, marina_.ID(), fmt::format("P2025-{:06d}", ++payments_), customer_,
               p.method, amount, p.received_on, store::Value::OrNull(session_id), now_, now_});
    return p;
  }

  // A match row (negative: a reversal of `reverses`).
  std::string AddMatch(const store::Payment& p, const store::Charge& c, int64_t amount,
                       std::string_view reverses = {}) {
    // Nothing checks the amount against the payment or the charge, so a test can build
    // over-matched or reversed states freely. A match of 12200 and a reversal of -12200 add up to
    // a covered amount of 0.
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO payment_matches (id, marina_id, payment_id, charge_id, amount_cents, "
              "reverses_match_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), p.id, c.id, amount, store::Value::OrNull(reverses), now_});
    return id;
  }

  // A plain insert, not an update, so it is meant to be called once per marina and before any
  // document is recorded.
  void SetDriver(std::string_view driver) {
    db().Exec(ctx_,
              "INSERT INTO billing_settings (marina_id, fiscal_driver, created_at, updated_at) "
              "VALUES (?, ?, ?, ?)",
              {marina_.ID(), driver, now_, now_});
  }

  // Reads the first column of the first row as an integer, so the query must return a row, as
  // COUNT(*) does.
  int64_t Count(std::string_view sql, std::initializer_list<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }

  // "ok", the error's text, or the "field:code" pairs of a validation error.
  template <class F>
  static std::string Outcome(F&& fn) {
    // Validation errors are tested first, because their field codes say more than their text.
    // Several pairs are joined by a space, as in "claim_id:invalid status:invalid". An exception
    // that is not an Error passes through and fails the test.
    try {
      fn();
      return "ok";
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        for (const auth::FieldError& f : v->fields) {
          out += (out.empty() ? "" : " ") + f.field + ":" + f.code;
        }
        return out;
      }
      return e.what();
    }
  }

  // Both are built on the base class's clock_, which is constructed before these members, so tests
  // and service share one time.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  auth::Principal owner_;
  std::string customer_;
  int charges_ = 0;
  int payments_ = 0;
};

}  // namespace vorlo::fiscal::testing
