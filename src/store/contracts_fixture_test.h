// The fixture of the contract store tests: the store fixture plus a customer, a second
// customer, two vessels and a factory for contracts of every kind.
#pragma once

#include <string>

#include "store/contracts.h"
#include "store/fixture_test.h"

namespace vorlo::store {

// Fixed to 2025, the year that NewContract also gives its contracts.
inline calendar::Date ContractDay(int month, int day) {
  return calendar::Date::FromCivil(2025, month, day);
}

// Tests take a record from NewContract or NewLine, change it and insert it themselves; AddContract
// does both steps for a contract that needs no change. The Add helpers for vessels, maps and
// berths write plain SQL and return the new id.
class ContractStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the customers and vessels below are rows of its marina.
    StoreTest::SetUp();
    customer_ = AddCustomer(marina_);
    customer2_ = AddCustomer(marina_);
    vessel_ = AddContractVessel(marina_, "aria ab123");
    vessel2_ = AddContractVessel(marina_, "brezza cd456");
  }

  // Each vessel is named Aria and measures the same; search_text is what tells them apart in a
  // search, and it is stored exactly as passed.
  std::string AddContractVessel(const MarinaScope& scope, std::string_view search_text) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?, ?)",
              {id, scope.ID(), search_text, now_, now_});
    return id;
  }

  std::string AddContractMap(const MarinaScope& scope) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
              {id, scope.ID(), now_, now_});
    return id;
  }

  // The limits of 1200 by 390 cm leave room for the fixture's vessels of 1000 by 350 cm.
  std::string AddContractBerth(const MarinaScope& scope, const std::string& map_id,
                               std::string_view code, bool active = true) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "active, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1300, 1200, 390, 'finger', ?, ?, ?)",
              {id, scope.ID(), map_id, code, active, now_, now_});
    return id;
  }

  // A contract of the marina, ready to insert: a mooring for the year unless changed.
  Contract NewContract(std::string kind = "mooring", int64_t number = 0) {
    Contract c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.kind = std::move(kind);
    if (c.kind == "mooring") c.term = "annual";
    // Without a number the next one is drawn from numbers_, so contracts built this way in one
    // test never repeat a number among themselves. A number passed in does not move the counter.
    c.number = number > 0 ? number : ++numbers_;
    c.year = 2025;
    // The database knows no draft transit and no held storage contract, so the starting status
    // depends on the kind.
    c.status = c.kind == "transit" ? "held" : "draft";
    c.customer_id = customer_;
    c.vessel_id = vessel_;
    c.starts_on = ContractDay(1, 1);
    c.ends_on = ContractDay(12, 31);
    c.channel = "desk";
    // An empty JSON value would be written as NULL, which the column refuses; an empty object is
    // the least it takes.
    c.policy = JSON("{}");
    c.created_at = c.updated_at = now_;
    return c;
  }

  Contract AddContract(std::string kind = "mooring") {
    Contract c = NewContract(std::move(kind));
    InsertContract(ctx_, db(), c);
    return c;
  }

  ContractLine NewLine(const Contract& c, int64_t seq, std::string resource_type = "",
                       std::string resource_id = "") {
    ContractLine l;
    l.id = NewID();
    l.marina_id = c.marina_id;
    l.contract_id = c.id;
    l.seq = seq;
    l.line_kind = resource_type.empty() ? "service" : "resource";
    l.resource_type = std::move(resource_type);
    // A resource line without an id gets a fresh one that belongs to no real berth or area; a
    // service line keeps the id it was given, normally empty.
    l.resource_id = resource_id.empty() && !l.resource_type.empty() ? NewID() : resource_id;
    l.created_at = l.updated_at = now_;
    return l;
  }

  // The contract as stored JSON compares: PostgreSQL re-spaces jsonb documents.
  static Contract Normalized(Contract c) {
    // Tests pass the stored side through here and compare it with their own record, so the JSON
    // literals in that record must already be compact.
    c.price_snapshot = c.price_snapshot.Compact();
    c.policy = c.policy.Compact();
    return c;
  }

  std::string customer_, customer2_, vessel_, vessel2_;
  int64_t numbers_ = 0;
};

}  // namespace vorlo::store
