// The fixture of the sales store tests: the contract fixture plus factories for quotes with
// options and placements, inquiries, renewal proposals and waiting entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/contracts_fixture_test.h"
#include "store/identity_test.h"
#include "store/inquiries.h"
#include "store/quotes.h"
#include "store/renewals.h"
#include "store/waitlist.h"

namespace vorlo::store {

// Checks that the statement throws an Error that Is the sentinel.
#define EXPECT_THROW_IS(stmt, sentinel) \
  ::vorlo::store::idtest::ExpectErr([&] { stmt; }, sentinel, #stmt)

// Builds rows for tests of quotes, inquiries, renewals and the waiting list, on top of the marina,
// customer, vessel and clock that the base fixture supplies. The New methods only fill a struct,
// so a test can change a field before inserting it; the Add methods also write rows through db().
// Parents come first: an option copies its marina and quote id from the quote it is given, and a
// placement copies its marina and option id from the option. The quote counter is the only state
// added here.
class SalesStoreTest : public ContractStoreTest {
 protected:
  // A draft mooring quote of the marina, ready to insert.
  Quote NewQuote(std::string kind = "mooring") {
    Quote q;
    q.id = NewID();
    q.marina_id = marina_.ID();
    // Counts up from 1 within one fixture object, so the quotes of a test are numbered 1, 2, 3
    // within the same year without a clash.
    q.number = ++quote_numbers_;
    q.year = 2025;
    q.status = "draft";
    q.kind = std::move(kind);
    // Only a mooring quote is given a term here; a test that wants one on another kind sets it on
    // the returned struct.
    if (q.kind == "mooring") q.term = "annual";
    q.customer_id = customer_;
    q.vessel_id = vessel_;
    q.starts_on = ContractDay(1, 1);
    q.ends_on = ContractDay(12, 31);
    q.valid_until = ContractDay(1, 10);
    q.expires_at = now_ + std::chrono::hours(24);
    q.channel = "desk";
    q.policy = JSON("{}");
    q.created_at = q.updated_at = now_;
    return q;
  }

  Quote AddQuote(std::string kind = "mooring") {
    Quote q = NewQuote(std::move(kind));
    InsertQuote(ctx_, db(), q);
    return q;
  }

  QuoteOption NewOption(const Quote& q, int64_t seq) {
    QuoteOption o;
    o.id = NewID();
    o.marina_id = q.marina_id;
    o.quote_id = q.id;
    o.seq = seq;
    o.label = "Option " + std::to_string(seq);
    // Follows seq so that the options of one quote differ in price: seq 1 gives 1000 cents, seq 3
    // gives 3000.
    o.total_cents = 1000 * seq;
    o.created_at = o.updated_at = now_;
    return o;
  }

  QuoteOptionPlacement NewPlacement(const QuoteOption& o, int64_t seq, std::string resource_id,
                                    std::string allocation_id = "") {
    QuoteOptionPlacement p;
    p.id = NewID();
    p.marina_id = o.marina_id;
    p.option_id = o.id;
    p.seq = seq;
    p.resource_type = "berth";
    p.resource_id = std::move(resource_id);
    // The nights are fixed at 1 to 5 January whatever the resource. AddHold with month 1 covers
    // the same nights, so the id of that hold fits as allocation_id.
    p.first_night = ContractDay(1, 1);
    p.last_night = ContractDay(1, 5);
    p.allocation_id = std::move(allocation_id);
    p.created_at = p.updated_at = now_;
    return p;
  }

  // An active hold allocation of the berth, for placements that hold.
  Allocation AddHold(const std::string& map, const std::string& berth, int month) {
    Allocation a;
    a.id = NewID();
    a.vessel_id = vessel_;
    a.resource_type = "berth";
    a.resource_id = berth;
    a.map_id = map;
    a.first_night = ContractDay(month, 1);
    a.last_night = ContractDay(month, 5);
    a.kind = "hold";
    // With now_ unchanged this is 24 hours after the expiry NewQuote sets, so the hold outlasts
    // the quote.
    a.expires_at = now_ + std::chrono::hours(48);
    a.created_at = a.updated_at = now_;
    InsertAllocation(ctx_, db(), marina_, a);
    // The marina reaches the insert as a separate argument; the field is filled here so that the
    // returned struct carries it too.
    a.marina_id = marina_.ID();
    return a;
  }

  Inquiry NewInquiry() {
    Inquiry i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.channel = "desk";
    i.source = "phone";
    i.purpose = "contract";
    i.term = "annual";
    i.customer_id = customer_;
    i.vessel_id = vessel_;
    i.loa_cm = 1000;
    i.beam_cm = 350;
    i.arrival = ContractDay(6, 1);
    i.departure = ContractDay(6, 8);
    i.outcome = "open";
    i.created_at = i.updated_at = now_;
    return i;
  }

  RenewalProposal NewProposal(const std::string& source, std::string status = "proposed",
                              std::string campaign = "") {
    RenewalProposal p;
    p.id = NewID();
    p.marina_id = marina_.ID();
    p.campaign_id = std::move(campaign);
    p.source_contract_id = source;
    p.status = std::move(status);
    // A reason goes with the excluded status alone; for other statuses the field is left
    // untouched.
    if (p.status == "excluded") p.exclusion_reason = "manual";
    p.old_total_cents = 100000;
    p.deadline_on = ContractDay(11, 30);
    p.created_at = p.updated_at = now_;
    return p;
  }

  RenewalCampaign NewCampaign() {
    RenewalCampaign c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.name = "Rinnovi 2026";
    c.filter = JSON(R"({"terms":["annual"]})");
    c.target_starts_rule = "next_term";
    c.deadline_on = ContractDay(11, 30);
    c.status = "draft";
    c.counts = JSON("{}");
    c.created_at = c.updated_at = now_;
    return c;
  }

  WaitlistEntry NewEntry(int64_t priority = 0) {
    WaitlistEntry e;
    e.id = NewID();
    e.marina_id = marina_.ID();
    e.customer_id = customer_;
    e.loa_cm = 1000;
    e.beam_cm = 350;
    e.term = "annual";
    e.requested_from = ContractDay(4, 1);
    e.priority = priority;
    e.status = "waiting";
    e.created_at = e.updated_at = now_;
    return e;
  }

  // A berth group of the marina holding the berths.
  std::string AddGroupOf(const std::string& map, const std::vector<std::string>& berths,
                         std::string_view code) {
    std::string group = NewID();
    db().Exec(ctx_,
              "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '\"G\"', ?, ?)",
              {group, marina_.ID(), code, now_, now_});
    // The group row is already written, so each member names an existing group. An empty list
    // leaves a group without members.
    for (const std::string& berth : berths) {
      db().Exec(ctx_,
                "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
                "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
                {NewID(), marina_.ID(), group, map, berth, now_});
    }
    return group;
  }

  int64_t quote_numbers_ = 0;
};

}  // namespace vorlo::store
