// The fixture of the berth-rights store tests: the contract fixture (customers, vessels,
// contracts) plus a map with two berths and factories for rights and the rows that hang on
// them.
#pragma once

#include <string>
#include <vector>

#include "store/berth_rights.h"
#include "store/common_charges.h"
#include "store/contracts_fixture_test.h"
#include "store/holder_installments.h"
#include "store/management_fees.h"
#include "store/mandates.h"
#include "store/millesimal.h"

namespace vorlo::store {

inline calendar::Date RightsDay(int month, int day, int year = 2025) {
  return calendar::Date::FromCivil(year, month, day);
}

class RightsStoreTest : public ContractStoreTest {
 protected:
  void SetUp() override {
    // The base goes first because it sets up the marina, and the map must exist before the two
    // berths are placed on it.
    ContractStoreTest::SetUp();
    map_ = AddContractMap(marina_);
    berth_ = AddContractBerth(marina_, map_, "A1");
    berth2_ = AddContractBerth(marina_, map_, "A2");
  }

  // Only builds the object; nothing is stored until it is inserted. A test can therefore change
  // fields first, which AddRight doesn't allow.
  BerthRight NewRight(const std::string& berth, calendar::Date from, calendar::Date to) {
    BerthRight r;
    r.id = NewID();
    r.berth_id = berth;
    r.kind = "ownership_share";
    r.from_on = from;
    r.to_on = to;
    r.title = JSON(R"({"deed":"rogito"})");
    r.status = "active";
    r.created_at = r.updated_at = now_;
    return r;
  }

  // An empty berth stands for berth_, since a default argument can't name a non-static member.
  BerthRight AddRight(const std::string& berth = {}, calendar::Date from = RightsDay(1, 1),
                      calendar::Date to = RightsDay(12, 31, 2030)) {
    BerthRight r = NewRight(berth.empty() ? berth_ : berth, from, to);
    InsertBerthRight(ctx_, db(), marina_, r);
    return r;
  }

  // Without a source id each call gets a fresh one, so installments meant to belong to the same
  // source must be given the same id. The issue day is ten days before the due day: due on 20
  // June, issued on 10 June.
  HolderInstallment NewHolderInst(const std::string& customer, int64_t seq,
                                  calendar::Date due, int64_t amount = 1000,
                                  std::string source_id = {}) {
    HolderInstallment h;
    h.id = NewID();
    h.source_type = "management_fee";
    h.source_id = source_id.empty() ? NewID() : source_id;
    h.customer_id = customer;
    h.seq = seq;
    h.kind = "installment";
    h.issue_on = due.AddDays(-10);
    h.due_on = due;
    h.amount_cents = amount;
    h.status = "scheduled";
    h.created_at = h.updated_at = now_;
    return h;
  }

  // Takes only the id from the right and doesn't compare the dates, so a test can build a mandate
  // reaching beyond its right. The caller inserts it.
  ManagementMandate NewMandate(const BerthRight& r, calendar::Date from, calendar::Date to) {
    ManagementMandate m;
    m.id = NewID();
    m.right_id = r.id;
    m.from_on = from;
    m.to_on = to;
    m.owner_share_bp = 7000;
    m.channels = Strings({"transit", "period"});
    m.settlement = "credit";
    m.status = "active";
    m.created_at = m.updated_at = now_;
    return m;
  }

  // An active allocation of the berth under a contract line of a new contract.
  Allocation AddSoldAllocation(const std::string& berth, calendar::Date first,
                               calendar::Date last, std::string kind = "contract",
                               std::string resource_type = "berth") {
    // Every kind except "transit", a hold included, goes under a mooring contract.
    Contract c = AddContract(kind == "transit" ? "transit" : "mooring");
    ContractLine l = NewLine(c, 1, resource_type, berth);
    // The line is stored first because the allocation refers to it by id.
    InsertContractLines(ctx_, db(), {l});
    Allocation a;
    a.id = NewID();
    a.contract_line_id = l.id;
    a.vessel_id = vessel_;
    a.resource_type = resource_type;
    a.resource_id = berth;
    a.map_id = map_;
    a.first_night = first;
    a.last_night = last;
    a.kind = std::move(kind);
    a.status = "active";
    // Tests a.kind, as the kind parameter has already been moved from. Only a hold gets an expiry,
    // one hour after the fixture's now_.
    if (a.kind == "hold") a.expires_at = now_ + std::chrono::hours(1);
    a.created_at = a.updated_at = now_;
    InsertAllocation(ctx_, db(), marina_, a);
    return a;
  }

  // The statement must return a row with a number in its first column, as a COUNT does, because
  // the result is dereferenced directly.
  int64_t CountRows(std::string_view sql_count) {
    return db().QueryRow(ctx_, sql_count)->Int(0);
  }

  std::string map_, berth_, berth2_;
};

}  // namespace vorlo::store
