// The fixture of the rights service tests: the ledger harbour (berths B1–B3 of one map), an
// owner, an API key that may manage rights only, three customers and two vessels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "domain/rights/service.h"
#include "store/customers.h"
#include "store/vessels.h"

namespace vorlo::rights::testing {

inline calendar::Date D(std::string_view s) { return calendar::Parse(s); }

// Tests get a service wired to a real occupancy service, outbox and audit writer on one database
// and clock, so they can check the rows and events a call leaves. SetUp adds the user, the
// harbour, the customers and the vessels, but no right.
class RightsTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    user_id_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                    "(?, 'o@porto.it', 'Owner', ?, ?)",
              {user_id_, now_, now_});
    owner_ = auth::Principal{.kind = "user", .user_id = user_id_,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // The role grants nothing, so the key can do only what its scope lists. That lets it create
    // rights while lacking customers.read and occupancy.override_fit, the two permissions the
    // tests want to see missing.
    key_ = auth::Principal{.kind = "api_key", .user_id = user_id_, .api_key_id = store::NewID(),
                           .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                           .scopes = {auth::Permission::kRightsManage}};
    // Built before the rights service, which keeps a plain pointer to it.
    occ_ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .occupancy = occ_.get()});
    harbour_ = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
    a_ = AddCustomer("Rossi", "Anna");
    b_ = AddCustomer("Bianchi", "Bruno");
    c_ = AddCustomer("Verdi", "Carla");
    v1_ = AddVessel("Aurora");
    v2_ = AddVessel("Brezza");
  }

  // The display name puts the last name first, so this customer's arguments come in the order in
  // which the tests read them back, as in "Rossi Anna".
  std::string AddCustomer(std::string last, std::string first) {
    store::Customer c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = std::move(last);
    c.first_name = std::move(first);
    c.billing_address = store::JSON("{}");
    c.locale = "it";
    c.emails = store::JSON("[]");
    c.phones = store::JSON("[]");
    c.created_at = c.updated_at = now_;
    store::InsertCustomer(ctx_, db(), c);
    return c.id;
  }

  std::string AddVessel(std::string name) {
    store::Vessel v;
    v.id = store::NewID();
    v.marina_id = marina_.ID();
    v.name = std::move(name);
    // Reads v.name because the parameter has already been moved from.
    v.registration = "GE " + v.name;
    v.hull_type = "other";
    // Lengths are in centimetres: 9 m long and 3 m wide.
    v.loa_cm = 900;
    v.beam_cm = 300;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
    return v.id;
  }

  // A right on B1 (or the berth given) for A 600 and B 400 with vessel 1 as primary, from
  // 2025-01-01 to 2030-12-31.
  RightInput Input(int berth = 0) {
    RightInput in;
    in.BerthID = harbour_.berths[berth];
    in.Kind = "ownership_share";
    // Lies before the tests' today, 2025-06-15, so that the allocation has to start later than the
    // right does.
    in.FromOn = D("2025-01-01");
    in.ToOn = D("2030-12-31");
    in.Title.Deed = "Rogito";
    in.Holders = {{a_, 600}, {b_, 400}};
    in.Vessels = {{v1_, true}};
    return in;
  }

  // For statements without parameters that return at least one row, as COUNT(*) does: the row is
  // dereferenced unchecked and its first column read.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql), {})->Int(0); }

  // Sorted by id, and tests compare the whole list, so an extra, missing or reordered event fails
  // them.
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const store::Row& row :
         db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(row.Text(0));
    }
    return out;
  }

  // The field errors (or the error text) that fn fails with.
  template <class F>
  std::vector<std::string> Fields(F&& fn) {
    // Only Error is caught; another exception leaves the helper and fails the test. A validation
    // error becomes one "field/code" entry per fault, in the order they were added, and other
    // errors become their text.
    try {
      fn();
    } catch (const Error& e) {
      std::vector<std::string> out;
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      } else {
        out.push_back(e.what());
      }
      return out;
    }
    // A marker rather than an empty list, so that a call which wrongly succeeds shows up plainly
    // in the comparison.
    return {"<no error>"};
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // Members are destroyed in reverse order, so the rights service goes before the occupancy
  // service it points to, and both go before the outbox and audit writer declared above.
  std::unique_ptr<occupancy::Service> occ_;
  std::unique_ptr<Service> svc_;
  occupancy::testing::LedgerHarbour harbour_;
  auth::Principal owner_, key_;
  std::string user_id_, a_, b_, c_, v1_, v2_;
};

}  // namespace vorlo::rights::testing
