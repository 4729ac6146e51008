// The fixture of the charge service tests: two marinas of one organisation, an owner, the
// service on a fake clock, and factories for charges, items and customers.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "store/charges.h"

namespace vorlo::charge::testing {

// Prepares a database-backed test with a charge Service wired to the fixture's database, clock,
// audit writer and outbox, plus a stored user who holds the owner role. Tests act through svc_ as
// owner_ or as a Member with another role, then check the outcome with Count, ExpectErr and
// Refusal. InsertPlainCharge and AddItem write rows through the store or plain SQL instead of the
// service, so a test can start from a known state without the service's audit entries and events.
class ChargeDBTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The service keeps pointers to clock_, audit_ and outbox_, so svc_ is declared after the
    // latter two and is destroyed before them. No keyring is passed.
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    user_id_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                    "(?, 'o@porto.it', 'Owner', ?, ?)",
              {user_id_, now_, now_});
    owner_ = auth::Principal{.kind = "user", .user_id = user_id_,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }

  // A principal of the marina with one role.
  auth::Principal Member(auth::Role role) {
    // Shares user_id_ with owner_, so a test that swaps the two changes the role and nothing else.
    return auth::Principal{.kind = "user", .user_id = user_id_,
                           .grants = {{org_id_, marina_.ID(), role}}};
  }

  int64_t Count(std::string_view sql, std::initializer_list<store::Value> args = {}) {
    // The row is dereferenced unchecked, so the query must return one, as SELECT COUNT(*) does.
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }

  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      // Non-fatal, so the rest of the test still runs.
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }

  // "field:code" of a validation error, the text of another error, or "<no error>".
  template <class F>
  std::string Refusal(F&& fn) {
    try {
      fn();
      return "<no error>";
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        for (const auth::FieldError& f : v->fields) {
          // Two refused fields come out in order as "lines:required,origin_id:required".
          out += (out.empty() ? "" : ",") + f.field + ":" + f.code;
        }
        return out;
      }
      return e.what();
    }
  }

  // A walk-in receipt charge of the marina with one line of its total, written directly.
  std::string InsertPlainCharge(int64_t total) {
    store::Charge c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    // The first number is A2025-900001, far above the low numbers of a fresh 2025 counter.
    c.number = fmt::format("A2025-{:06d}", 900000 + ++plain_numbers_);
    c.origin_type = "manual";
    c.origin_id = c.id;
    c.fiscal_mode = "receipt";
    c.issued_on = calendar::Parse("2025-06-01");
    c.due_on = calendar::Parse("2025-06-30");
    c.total_cents = total;
    c.net_cents = total;
    // A negative charge starts settled, as in CreateTx: for -5000, credited is -5000 and nothing
    // stays open.
    if (total < 0) {
      c.payment_status = "paid";
      c.credited_cents = total;
    }
    c.created_by_actor = "system";
    c.created_at = c.updated_at = now_;
    store::ChargeLine l;
    l.id = store::NewID();
    l.marina_id = c.marina_id;
    l.charge_id = c.id;
    l.seq = 1;
    l.description = "Varie";
    l.net_cents = l.gross_cents = total;
    // The VAT rate stays 0, and CreateTx demands a nature for that rate, so the row keeps the same
    // pairing.
    l.vat_nature = "N4";
    l.created_at = l.updated_at = now_;
    store::InsertCharge(ctx_, db(), c, {l});
    return c.id;
  }

  // An item of the marina's catalogue (VAT 22 %).
  std::string AddItem(const store::MarinaScope& scope, std::string_view code) {
    // The revenue class goes in first because the item row refers to its id.
    std::string rc = store::NewID(), item = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Posti\"}', ?, ?)",
              {rc, scope.ID(), std::string(code), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Ormeggio\", \"en\": \"Mooring\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, scope.ID(), std::string(code), rc, now_, now_});
    return item;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string user_id_;
  int plain_numbers_ = 0;
};

}  // namespace vorlo::charge::testing
