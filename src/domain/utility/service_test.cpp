/*
 * Database-backed tests for splitting meter readings into consumption shares, charging those
 * shares, and the reading photos. The fixture stores a berth held by X and then Y, plus two
 * readings of one meter. Most tests add or alter readings, let the service recompute, and compare
 * the meter's rows as short sorted strings. Readings put in through the store helpers bypass the
 * service, so a test that does this must ask for the recompute itself. A derived fixture adds the
 * real charge ledger and a priced item, so that runs, cancellations and corrections go through
 * both services. All tests share the base fixture's clock, and those that depend on the date set
 * it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "clock/clock.h"
#include "domain/utility/service.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/charge/service.h"
#include "crypto/keyring.h"
#include "filestore/store.h"
#include "store/allocations.h"
#include "store/charges.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/utility_consumptions.h"
#include "store/utility_meters.h"

namespace vorlo::utility {
namespace {

using std::chrono::hours;

// All dates here sit in July 2025, so expected values can be worked out from the day number alone.
calendar::Date July(int day) { return calendar::Date::FromCivil(2025, 7, day); }

// Base scenario: the meter goes from 0 at noon on 1 July to 1000000 at noon on 11 July, which
// spans the ten nights 1 to 10. X holds six of them and Y four, so the expected split is 600000 to
// 400000. Many literals below depend on these numbers, so a change to the nights or values here
// shifts them.
class UtilityServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // This service gets no charge service, keyring or file store. Tests that need one of those
    // replace svc_ with a service built from fuller dependencies.
    svc_ = NewService(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    harbour_ = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
    berth_ = harbour_.berths.at(0);
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'Aria', 1000, 350, 'aria', ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    owner_ = AddUser("o@porto.it", auth::Role::kOwner);
    // The meter is attached to berth_, so the harbour must have been added by now. The occupied
    // nights of that same berth decide who bears the consumption.
    meter_ = AddMeter("P-1");
    // X holds the berth for the nights 1 to 6 July, Y for 7 to 10 July.
    x_ = Occupy(1, 6);
    y_ = Occupy(7, 10);
    // These go straight to the store, so no consumption row exists after SetUp. Each test starts
    // from an empty set until it calls Recompute or a service method that does.
    a_ = AddReading(meter_, Noon(1), 0);
    b_ = AddReading(meter_, Noon(11), 1000000);
  }

  // Only the users row is stored. The role exists just in the returned principal's grants, scoped
  // to the fixture's organisation and marina, so callers must pass this principal on to the
  // service.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'U', ?, ?)",
              {id, email, now_, now_});
    return auth::Principal{.kind = "user", .user_id = id,
                           .grants = {{org_id_, marina_.ID(), role}}};
  }

  // For queries without parameters that return one row with an integer in its first column.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  // "ok", the sentinel's text, or the "field:code" pairs of a validation error.
  template <class F>
  std::string Outcome(F&& fn) {
    // Only Error is caught here; an exception of another type escapes and fails the test. That
    // keeps an unexpected failure from being taken for one of the expected texts.
    try {
      fn();
      return "ok";
    } catch (const Error& e) {
      // A validation error can carry several fields, and they are joined by spaces in the order
      // the service reports them. A mode and a kind problem would thus read "mode:invalid
      // kind:invalid", and expected strings must keep that order.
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

  // Noon is well inside the calendar day. A reading at Noon(4) closes the interval that ends with
  // the night of 3 July and opens the one that begins with the night of 4 July.
  Time Noon(int july_day) { return July(july_day).Time(nullptr) + hours(12); }

  store::UtilityMeter AddMeter(std::string_view code, std::string_view kind = "power",
                               std::string_view unit = "kwh") {
    // The row is written directly, so none of the checks of CreateMeter apply. This is how an
    // hours meter can be tied to a berth below, which the service itself refuses with
    // resource_type:not_chargeable.
    store::UtilityMeter m;
    m.id = store::NewID();
    m.code = std::string(code);
    m.kind = std::string(kind);
    m.unit = std::string(unit);
    m.resource_type = "berth";
    m.resource_id = berth_;
    m.created_at = m.updated_at = now_;
    store::InsertUtilityMeter(ctx_, db(), marina_, m);
    return m;
  }

  store::MeterReading NewReading(const store::UtilityMeter& m, Time at, int64_t value) {
    store::MeterReading r;
    r.id = store::NewID();
    r.meter_id = m.id;
    r.read_at = at;
    // The date is derived with the same null zone that Noon uses, so read_on and the day number
    // given by the test agree.
    r.read_on = calendar::In(at, nullptr);
    r.value_milli = value;
    r.created_at = r.updated_at = now_;
    return r;
  }

  store::MeterReading AddReading(const store::UtilityMeter& m, Time at, int64_t value) {
    store::MeterReading r = NewReading(m, at, value);
    // The insert reports false when the reading is already there. Checking the result stops a test
    // from going on with a reading that was silently not stored.
    EXPECT_TRUE(store::InsertMeterReadingIfAbsent(ctx_, db(), marina_, r));
    return r;
  }

  store::Contract AddContract(std::string status = "active", std::string billing = {}) {
    store::Contract c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "mooring";
    c.term = "annual";
    // Each contract takes the next number, so several can exist in the same marina and year.
    c.number = ++numbers_;
    c.year = 2025;
    c.status = "active";
    c.customer_id = customer_;
    c.vessel_id = vessel_;
    c.starts_on = calendar::Date::FromCivil(2025, 1, 1);
    c.ends_on = calendar::Date::FromCivil(2025, 12, 31);
    c.channel = "desk";
    c.policy = store::JSON("{}");
    c.status = std::move(status);
    // Empty by default. The review test sets it to show that an assigned consumption is billed to
    // this customer instead of the contract's own customer_id.
    c.billing_customer_id = std::move(billing);
    c.created_at = c.updated_at = now_;
    store::InsertContract(ctx_, db(), c);
    return c;
  }

  // An active allocation of the berth under a new mooring contract, with its nights.
  store::Allocation Occupy(int first, int last) {
    // Contract, line, allocation and nights are written in this order because each one refers to
    // the id of the one before it.
    const store::Contract c = AddContract();
    store::ContractLine l;
    l.id = store::NewID();
    l.marina_id = c.marina_id;
    l.contract_id = c.id;
    l.seq = 1;
    l.line_kind = "resource";
    l.resource_type = "berth";
    l.resource_id = berth_;
    l.created_at = l.updated_at = now_;
    store::InsertContractLines(ctx_, db(), {l});
    store::Allocation a;
    a.id = store::NewID();
    a.contract_line_id = l.id;
    a.vessel_id = vessel_;
    a.resource_type = "berth";
    a.resource_id = berth_;
    a.map_id = harbour_.map_id;
    a.first_night = July(first);
    a.last_night = July(last);
    a.kind = "contract";
    a.status = "active";
    a.created_at = a.updated_at = now_;
    store::InsertAllocation(ctx_, db(), marina_, a);
    // Both ends are included: Occupy(1, 6) writes six rows, for the nights 1, 2, 3, 4, 5 and 6.
    // These rows are what make X and Y differ in the split, so they have to match first_night and
    // last_night.
    for (int d = first; d <= last; ++d) {
      db().Exec(ctx_,
                "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
                "VALUES (?, ?, ?, ?, 'contract')",
                {marina_.ID(), berth_, July(d), a.id});
    }
    return a;
  }

  store::MeterReading AddStatusReading(int july_day, int64_t value, std::string status) {
    // Unlike AddReading, this lets a test choose the status up front, for example an anomaly still
    // waiting for a decision. No consumption changes until a recompute follows.
    store::MeterReading r = NewReading(meter_, Noon(july_day), value);
    r.status = std::move(status);
    EXPECT_TRUE(store::InsertMeterReadingIfAbsent(ctx_, db(), marina_, r));
    return r;
  }

  void SetStatus(store::MeterReading& r, std::string status) {
    // The caller's object is changed as well, so the same reading can be taken through several
    // states, such as anomaly, confirmed and then void.
    r.status = std::move(status);
    store::UpdateMeterReading(ctx_, db(), marina_, r, r.version, now_);
  }

  int64_t Recompute(const store::UtilityMeter& m) {
    // The service expects to run inside a caller's transaction, so this opens one for the single
    // call. The result counts the rows touched, removed ones as well as new or updated ones; zero
    // means the stored rows were already right.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->Recompute(c, tx, marina_, m);
    });
  }

  // "share qty status" of every row of the meter, sorted.
  std::vector<std::string> Rows() {
    std::vector<store::UtilityConsumption> rows =
        store::ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id);
    std::vector<std::string> out;
    for (const auto& c : rows) {
      // Ids are generated anew for each test, so allocation ids are turned into X and Y to allow
      // fixed expectations. Other keys, such as "unassigned", are passed through unchanged.
      std::string key = c.share_key == x_.id ? "X" : c.share_key == y_.id ? "Y" : c.share_key;
      // A correction key ends with the id of the allocation it applies to. Whatever does not end
      // with X's id is labelled Y, which is enough as the fixture has just these two.
      if (key.starts_with("corr:")) key = key.ends_with(x_.id) ? "corr:X" : "corr:Y";
      out.push_back(key + " " + std::to_string(c.qty_milli) + " " + c.status);
    }
    // Sorting is by text, not by number or date, and capitals come before small letters. Expected
    // lists must therefore put "X" rows first, then "Y", then "corr:" or "unassigned".
    std::sort(out.begin(), out.end());
    return out;
  }

  // The service is given pointers to these two objects. They are declared before svc_, so they are
  // destroyed after it.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  occupancy::testing::LedgerHarbour harbour_;
  std::string berth_, customer_, vessel_;
  // Last contract number handed out; AddContract increments it before use, so the first contract
  // gets 1.
  int64_t numbers_ = 0;
  store::UtilityMeter meter_;
  store::Allocation x_, y_;
  store::MeterReading a_, b_;
};

using Want = std::vector<std::string>;

TEST_P(UtilityServiceTest, SplitsByNightsAndRebuildsOnlyWhatChanged) {
  // No rows existed yet, so the count of 2 is the two inserted shares.
  EXPECT_EQ(Recompute(meter_), 2);
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending"}));
  const auto before = store::ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id);
  EXPECT_EQ(before[0].contract_id.empty(), false);
  EXPECT_EQ(Recompute(meter_), 0);  // nothing changed: no write

  // A reading in between splits the interval; its anomaly holds back the rows ending at it.
  store::MeterReading mid = AddStatusReading(4, 500000, "anomaly");
  // The two old rows are removed and three are written. Nights 1 to 3 belong to X alone and take
  // 500000. The other 500000 covers seven nights: X has three, 500000 x 3 / 7 = 214286 rounded,
  // and Y has four, 285714, so the parts still add up to the whole.
  EXPECT_EQ(Recompute(meter_), 2 + 3);
  EXPECT_EQ(Rows(), (Want{"X 214286 pending", "X 500000 anomaly", "Y 285714 pending"}));
  // The id of the held row is kept to prove that confirming updates that very row instead of
  // replacing it.
  std::string held;
  for (const auto& c : store::ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id)) {
    if (c.status == "anomaly") held = c.id;
  }

  // Confirming releases them in place.
  SetStatus(mid, "confirmed");
  // Only the row that ends at the confirmed reading changes. The interval after it was pending
  // already, so it is not counted.
  EXPECT_EQ(Recompute(meter_), 1);
  EXPECT_EQ(store::GetUtilityConsumption(ctx_, db(), marina_, held).status, "pending");

  // Voiding it joins the neighbours again, with new rows.
  SetStatus(mid, "void");
  // The bounds of the intervals change, so nothing can be updated in place: three rows go and the
  // two shares of the joined interval come back.
  EXPECT_EQ(Recompute(meter_), 3 + 2);
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending"}));

  // Counters of hours have no consumptions.
  store::UtilityMeter hours_meter = AddMeter("H-1", "hours", "h");
  AddReading(hours_meter, Noon(1), 0);
  AddReading(hours_meter, Noon(3), 5000);
  EXPECT_EQ(Recompute(hours_meter), 0);
}

TEST_P(UtilityServiceTest, ChargedIntervalsStayAndAreCorrected) {
  // The rows must exist before the statement further down can mark them as charged.
  Recompute(meter_);
  // Charged: the rows are bound to a charge (as the charging run leaves them).
  store::Charge ch;
  // The base service has no charge ledger, so the charge is built by hand. Net 1000 plus VAT 220
  // gives the gross 1220, and the single line repeats those totals so that the two agree.
  ch.id = store::NewID();
  ch.marina_id = marina_.ID();
  ch.number = "U2025-000001";
  ch.customer_id = customer_;
  ch.origin_type = "utility";
  ch.origin_id = store::NewID();
  ch.issued_on = July(12);
  ch.due_on = July(31);
  ch.total_cents = 1220;
  ch.net_cents = 1000;
  ch.vat_cents = 220;
  ch.created_at = ch.updated_at = now_;
  store::ChargeLine line;
  line.id = store::NewID();
  line.marina_id = ch.marina_id;
  line.charge_id = ch.id;
  line.seq = 1;
  line.description = "Energia";
  line.unit_cents = line.gross_cents = 1220;
  line.net_cents = 1000;
  line.vat_cents = 220;
  line.vat_rate_bp = 2200;
  line.revenue_class_code = "BERTH";
  line.created_at = line.updated_at = now_;
  store::InsertCharge(ctx_, db(), ch, {line});
  // There is no WHERE clause, so both X's and Y's row are bound to the charge. The whole interval
  // from a_ to b_ is thereby frozen.
  db().Exec(ctx_, "UPDATE utility_consumptions SET status = 'charged', charge_id = ?",
            {ch.id});

  // A reading inside the charged interval does not split it.
  store::MeterReading late = AddStatusReading(7, 300000, "anomaly");
  // Without the charge this reading would split the interval at 7 July. Here the count stays zero,
  // since rebuilding would alter amounts that were already billed.
  EXPECT_EQ(Recompute(meter_), 0);
  SetStatus(late, "confirmed");
  // With the reading confirmed, the true shares are 300000 for nights 1 to 6 and 700000 for nights
  // 7 to 10. Correct leaves the charged rows alone and adds the differences as new rows: 300000 -
  // 600000 = -300000 for X, and 700000 - 400000 = +300000 for Y.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->Recompute(c, tx, marina_, meter_);
    svc_->Correct(c, tx, marina_, meter_, late);
  });
  EXPECT_EQ(Rows(), (Want{"X 600000 charged", "Y 400000 charged", "corr:X -300000 pending",
                          "corr:Y 300000 pending"}));
  for (const auto& c : store::ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id)) {
    if (c.share_key.starts_with("corr:")) {
      // The key is "corr:", the id of the reading that caused the correction, a colon, and then
      // the allocation. The length is 5 for the prefix, the id, and 1 for the colon.
      EXPECT_EQ(c.share_key.substr(0, 5 + late.id.size() + 1), "corr:" + late.id + ":");
      EXPECT_FALSE(c.contract_id.empty());
      // A correction spans the same bounds as the charged interval it amends, not the late
      // reading.
      EXPECT_EQ(c.from_reading_id, a_.id);
      EXPECT_EQ(c.to_reading_id, b_.id);
    }
  }
  // The corrections are not rebuilt by a later recompute.
  EXPECT_EQ(Recompute(meter_), 0);

  // Cancelling the charge reopens its rows once.
  for (int i = 0; i < 2; ++i) {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      svc_->OnChargeCancelledTx(c, tx, marina_, owner_.Actor(), ch);
    });
  }
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending", "corr:X -300000 pending",
                          "corr:Y 300000 pending"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'utility.charge_cancelled'"), 1);
  // Binds the original rows again so that the interval is frozen once more; the corrections are
  // left out and stay pending.
  db().Exec(ctx_,
            "UPDATE utility_consumptions SET status = 'charged', charge_id = ? "
            "WHERE share_key NOT LIKE 'corr:%'",
            {ch.id});

  // A bound of the charged interval that goes void cannot be recomputed.
  SetStatus(b_, "void");
  EXPECT_THROW(
      {
        try {
          // EXPECT_THROW checks only the exception's type. The inner handler therefore checks
          // which error it is and rethrows, so that both checks apply.
          Recompute(meter_);
        } catch (const Error& e) {
          EXPECT_TRUE(errors::Is(e, kErrFrozenBoundLost)) << e.what();
          throw;
        }
      },
      Error);
}

TEST_P(UtilityServiceTest, RecordingValidatesReplaysAndRefusesWithoutTrace) {
  clock_.Set(Noon(20));
  const std::string m = marina_.ID();
  // Counts are taken before the refused attempts, so the later comparison holds however many rows
  // the fixture inserted.
  const int64_t readings = Count("SELECT COUNT(*) FROM meter_readings");
  const int64_t rows = Count("SELECT COUNT(*) FROM utility_consumptions");
  struct Case {
    ReadingInput in;
    std::string want;
  };
  // Quantities are stored in thousandths, so a fourth decimal is refused, as are a sign and an
  // exponent. The read_at cases try 301 seconds ahead of the clock and the exact instant of b_.
  const Case cases[] = {
      {{.meter_id = meter_.id, .value = "1.2345"}, "value:invalid"},
      {{.meter_id = meter_.id, .value = "-1"}, "value:invalid"},
      {{.meter_id = meter_.id, .value = "1e3"}, "value:invalid"},
      {{.meter_id = meter_.id, .value = "5", .kind = "other"}, "kind:invalid"},
      {{.meter_id = meter_.id, .value = "5", .read_at = Noon(20) + std::chrono::seconds(301)},
       "read_at:future"},
      {{.meter_id = meter_.id, .value = "5", .read_at = Noon(11)}, "read_at:duplicate"},
      {{.meter_id = store::NewID(), .value = "5"}, "auth: not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->RecordReading(ctx_, owner_, m, c.in); }), c.want) << c.want;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM meter_readings"), readings);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM utility_consumptions"), rows);
  // The fixture's direct writes leave no audit entries, so zero here shows that a refused
  // recording logs nothing either.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);

  // Offline: recorded at the queued instant, and a replay gives the same reading back.
  ReadingInput queued{.meter_id = meter_.id, .value = "1200,5", .client_ref = "dev-1",
                      .queued_at = Noon(20) - hours(1)};
  ReadingView first = svc_->RecordReading(ctx_, owner_, m, queued);
  EXPECT_EQ(first.row.read_at, Noon(20) - hours(1));
  // A decimal comma is accepted: "1200,5" becomes 1200500 thousandths. The previous reading is
  // 1000000, which gives the delta of 200500.
  EXPECT_EQ(first.row.value_milli, 1200500);
  EXPECT_EQ(first.row.status, "valid");
  EXPECT_EQ(first.delta, 200500);
  // The replay carries a different value on purpose. The client reference decides, so the stored
  // reading comes back and 1300 is not recorded.
  queued.value = "1300";
  EXPECT_EQ(svc_->RecordReading(ctx_, owner_, m, queued).row.id, first.row.id);
  // The same reference on another meter is not a replay.
  store::UtilityMeter other = AddMeter("P-2");
  queued.meter_id = other.id;
  EXPECT_EQ(Outcome([&] { svc_->RecordReading(ctx_, owner_, m, queued); }),
            "client_ref:duplicate");
  // Of the three calls with this reference, only the first added a reading and an audit entry.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM meter_readings"), readings + 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 1);
}

TEST_P(UtilityServiceTest, AnomaliesAreConfirmedOrVoided) {
  clock_.Set(Noon(20));
  const std::string m = marina_.ID();
  Recompute(meter_);
  // 900 is 900000 thousandths, below the last value of 1000000. A counter that goes back is
  // recorded as an anomaly with a delta of zero, not refused.
  ReadingView low = svc_->RecordReading(ctx_, owner_, m, {.meter_id = meter_.id, .value = "900"});
  EXPECT_EQ(low.row.status, "anomaly");
  EXPECT_EQ(AnomalyCodesOf(low.row), std::vector<std::string>{"negative"});
  EXPECT_EQ(low.delta, 0);
  // The new interval begins on 11 July, when nobody holds the berth any more, so its share has no
  // allocation. While the reading is an anomaly the row is held in that status; confirming the
  // reading turns it into "unassigned".
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending", "unassigned 0 anomaly"}));

  // The version is checked before the change, so this refused call leaves the reading ready for
  // the confirmation that follows.
  EXPECT_EQ(Outcome([&] { svc_->ConfirmReading(ctx_, owner_, m, low.row.id, 9); }),
            "utility: version mismatch");
  ReadingView ok = svc_->ConfirmReading(ctx_, owner_, m, low.row.id, low.row.version);
  EXPECT_EQ(ok.row.status, "confirmed");
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending", "unassigned 0 unassigned"}));
  EXPECT_EQ(Outcome([&] { svc_->ConfirmReading(ctx_, owner_, m, ok.row.id, ok.row.version); }),
            "utility: invalid transition");

  // A reason made only of blanks counts as missing. A real one is trimmed, so " misread " is
  // stored as "misread".
  EXPECT_EQ(Outcome([&] { svc_->VoidReading(ctx_, owner_, m, ok.row.id, ok.row.version, " "); }),
            "reason:invalid");
  ReadingView gone = svc_->VoidReading(ctx_, owner_, m, ok.row.id, ok.row.version, " misread ");
  EXPECT_EQ(gone.row.void_reason, "misread");
  EXPECT_FALSE(gone.delta.has_value());
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending"}));

  // A bound of an excluded interval cannot be voided, as if it were charged.
  db().Exec(ctx_, "UPDATE utility_consumptions SET status = 'excluded', exclude_reason = 'x'",
            {});
  store::MeterReading b = store::GetMeterReading(ctx_, db(), marina_, b_.id);
  EXPECT_EQ(Outcome([&] { svc_->VoidReading(ctx_, owner_, m, b.id, b.version, "wrong"); }),
            "utility: reading charged");
  // The refusal must also undo any change already made to the reading, so its status is read back
  // from the database.
  EXPECT_EQ(store::GetMeterReading(ctx_, db(), marina_, b_.id).status, "valid");
}

TEST_P(UtilityServiceTest, ReviewExcludesAndAssigns) {
  clock_.Set(Noon(20));
  const std::string m = marina_.ID();
  Recompute(meter_);
  // The rise from 1000000 to 1100000 falls on nights after Y has left. This gives the test an
  // unassigned row next to X's pending one.
  svc_->RecordReading(ctx_, owner_, m, {.meter_id = meter_.id, .value = "1100"});
  std::string pending, unassigned;
  for (const auto& c : store::ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id)) {
    if (c.status == "unassigned") unassigned = c.id;
    if (c.share_key == x_.id) pending = c.id;
  }
  ASSERT_FALSE(unassigned.empty());

  // New rows start at version 1 and each change raises it. Version 7 is therefore stale, 1
  // succeeds, and the next call uses 2, so it is refused for the row's status and not for its
  // version.
  EXPECT_EQ(Outcome([&] { svc_->ExcludeConsumption(ctx_, owner_, m, pending, 7, ""); }),
            "utility: version mismatch");
  ConsumptionView ex = svc_->ExcludeConsumption(ctx_, owner_, m, pending, 1, "  guasto ");
  EXPECT_EQ(ex.row.status, "excluded");
  EXPECT_EQ(ex.row.exclude_reason, "guasto");
  EXPECT_EQ(ex.meter_code, "P-1");
  ASSERT_TRUE(ex.contract.has_value());
  EXPECT_EQ(Outcome([&] { svc_->ExcludeConsumption(ctx_, owner_, m, pending, 2, "x"); }),
            "utility: consumption frozen");

  // A draft contract exists but cannot take a consumption, and it gives the same error as an id
  // that does not exist.
  const store::Contract draft = AddContract("draft");
  const std::string payer = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Bianchi', ?, ?)",
            {payer, marina_.ID(), now_, now_});
  const store::Contract billed = AddContract("active", payer);
  EXPECT_EQ(Outcome([&] { svc_->AssignConsumption(ctx_, owner_, m, unassigned, 1, draft.id); }),
            "utility: element invalid");
  EXPECT_EQ(Outcome([&] { svc_->AssignConsumption(ctx_, owner_, m, unassigned, 1, "nope"); }),
            "utility: element invalid");
  ConsumptionView as = svc_->AssignConsumption(ctx_, owner_, m, unassigned, 1, billed.id);
  EXPECT_EQ(as.row.status, "pending");
  EXPECT_EQ(as.row.customer_id, payer);
  // The version is the current one here, so the refusal comes from the row no longer being
  // unassigned.
  EXPECT_EQ(Outcome([&] { svc_->AssignConsumption(ctx_, owner_, m, as.row.id, 2, billed.id); }),
            "utility: invalid transition");
  // An assigned row keeps its contract through a recompute that changes nothing.
  Recompute(meter_);
  EXPECT_EQ(store::GetUtilityConsumption(ctx_, db(), marina_, unassigned).contract_id, billed.id);

  EXPECT_EQ(Outcome([&] { svc_->ListConsumptions(ctx_, owner_, m, {.status = "void", .kind = "gas"}); }),
            "status:invalid kind:invalid");
  // An unknown meter in the filter gives an empty page, while an unknown status or kind is a
  // validation error.
  EXPECT_TRUE(svc_->ListConsumptions(ctx_, owner_, m, {.meter_id = "x"}).first.empty());
  // Both bounds are inclusive and compared with the nights of a row. Only X's row reaches 6 July;
  // Y's begins on the 7th, and the assigned row lies later still. The excluded status does not
  // hide X's row.
  auto [page, next] =
      svc_->ListConsumptions(ctx_, owner_, m, {.from = July(6), .to = July(6)});
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].row.id, pending);
}

TEST_P(UtilityServiceTest, SettingsAndMeters) {
  const std::string m = marina_.ID();
  // No settings were stored by the test, yet a version 1 is returned, and that is the version the
  // first update must name.
  store::UtilitySettings s = svc_->GetSettings(ctx_, owner_, m);
  EXPECT_EQ(s.mode, "with_installment");
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateSettings(ctx_, owner_, m, 1,
                                   {.mode = "weekly", .power_daily_threshold_milli = 0});
            }),
            "mode:invalid power_daily_threshold_milli:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateSettings(ctx_, owner_, m, 1,
                                   {.power_item_id = store::NewID(), .mode = "monthly"});
            }),
            "utility: element invalid");
  s = svc_->UpdateSettings(ctx_, owner_, m, 1,
                           {.mode = "monthly", .water_daily_threshold_milli = 5000});
  EXPECT_EQ(s.version, 2);
  EXPECT_EQ(s.water_daily_threshold_milli, 5000);
  EXPECT_EQ(Outcome([&] { svc_->UpdateSettings(ctx_, owner_, m, 1, {.mode = "monthly"}); }),
            "utility: version mismatch");

  struct Case {
    MeterInput in;
    std::string want;
  };
  std::string multi;
  // The letter takes two bytes in UTF-8, so the code is 32 characters but 64 bytes. It is accepted
  // while 33 plain letters are not, which shows that the limit counts characters.
  for (int i = 0; i < 32; ++i) multi += "è";
  const Case cases[] = {
      {{.code = "W-1", .kind = "water", .unit = "kwh"}, "unit:invalid"},
      {{.code = "G-1", .kind = "gas", .unit = "kwh"}, "kind:invalid"},
      {{.code = std::string(33, 'c'), .kind = "power", .unit = "kwh"}, "code:invalid"},
      {{.code = "H-1", .kind = "hours", .unit = "h", .resource_type = "berth",
        .resource_id = berth_},
       "resource_type:not_chargeable"},
      {{.code = "P-1", .kind = "power", .unit = "kwh"}, "utility: code taken"},
      {{.code = "P-9", .kind = "power", .unit = "kwh", .pedestal_id = store::NewID()},
       "utility: element invalid"},
      {{.code = multi, .kind = "water", .unit = "m3"}, "ok"},
      {{.code = "H-2", .kind = "hours", .unit = "h", .active = false}, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateMeter(ctx_, owner_, m, c.in); }), c.want) << c.want;
  }
  // Meters are looked up by id; the printed code is not a substitute for it.
  EXPECT_EQ(Outcome([&] { svc_->GetMeter(ctx_, owner_, m, "P-1"); }), "auth: not found");

  // A new multiplier reaches the open consumptions; the kind never changes.
  Recompute(meter_);
  MeterPatch patch;
  // The attempt to change the kind is ignored without an error, and the other fields of the same
  // patch still take effect.
  patch.set.emplace("kind", store::JSON("\"water\""));
  patch.set.emplace("multiplier_milli", store::JSON("2000"));
  patch.set.emplace("serial", store::JSON("\"SN-1\""));
  MeterView v = svc_->UpdateMeter(ctx_, owner_, m, meter_.id, 1, patch);
  EXPECT_EQ(v.row.kind, "power");
  EXPECT_EQ(v.row.multiplier_milli, 2000);
  EXPECT_EQ(v.row.version, 2);
  ASSERT_TRUE(v.last.has_value());
  EXPECT_EQ(v.last->id, b_.id);
  // The multiplier is in thousandths, so 2000 means twice the counted value: 600000 becomes
  // 1200000 and 400000 becomes 800000. UpdateMeter recomputes by itself; the test makes no such
  // call.
  EXPECT_EQ(Rows(), (Want{"X 1200000 pending", "Y 800000 pending"}));
  MeterPatch clear;
  // A JSON null resets a field: the multiplier returns to 1000, which is a factor of one, and the
  // serial becomes empty.
  clear.set.emplace("multiplier_milli", store::JSON("null"));
  clear.set.emplace("serial", store::JSON("null"));
  v = svc_->UpdateMeter(ctx_, owner_, m, meter_.id, 2, clear);
  EXPECT_EQ(v.row.multiplier_milli, 1000);
  EXPECT_TRUE(v.row.serial.empty());
  EXPECT_EQ(Outcome([&] { svc_->UpdateMeter(ctx_, owner_, m, meter_.id, 2, clear); }),
            "utility: version mismatch");

  auto [dock, next] = svc_->ListMeters(ctx_, owner_, m, {.route = "dock"});
  std::vector<std::string> codes;
  // The vector collects kinds, not codes. The fixture's power meter and the new water meter are
  // listed, and the inactive hours meter H-2 is not.
  for (const MeterView& mv : dock) codes.push_back(mv.row.kind);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"power", "water"}));
  EXPECT_EQ(Outcome([&] { svc_->ListMeters(ctx_, owner_, m, {.kind = "gas", .route = "x"}); }),
            "kind:invalid route:invalid");
}

// A TEST_P body runs only if its suite is instantiated. gtest combines the two at start-up, so
// tests of this fixture that come later in the file are included.
VORLO_DB_SUITE(UtilityServiceTest);

// The charging run against the real charge ledger: an item of the catalogue priced 0.25 EUR
// per unit by an active list, and the power meter of the fixture.
class UtilityChargingTest : public UtilityServiceTest {
 protected:
  void SetUp() override {
    UtilityServiceTest::SetUp();
    // The ledger must exist before svc_ is built again, because the new service receives a pointer
    // to it.
    charges_ = std::make_unique<charge::Service>(
        charge::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    svc_ = NewService(Deps{.db = &db(),
                           .clock = &clock_,
                           .audit = &audit_,
                           .outbox = &outbox_,
                           .charges = charges_.get()});
    // The hook is stored under the origin type that utility charges carry, so cancelling such a
    // charge reopens its rows in the same transaction. It captures the raw pointer of the current
    // svc_; replacing svc_ later would leave the hook pointing at a destroyed service.
    charges_->SetCancelHook("utility", [s = svc_.get()](const Context& c, store::Runner& tx,
                                                         const store::MarinaScope& scope,
                                                         const audit::Actor& actor,
                                                         const store::Charge& ch) {
      s->OnChargeCancelledTx(c, tx, scope, actor, ch);
    });
    item_ = AddPricedItem("KWH", 25);
    // This first update takes the settings from version 1 to 2, which is where later tests have to
    // continue.
    svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1,
                         {.power_item_id = item_, .mode = "with_installment"});
    Recompute(meter_);
  }

  std::string AddPricedItem(std::string_view code, int64_t unit_cents) {
    const std::string rc = store::NewID(), item = store::NewID(), list = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Utenze\"}', ?, ?)",
              {rc, marina_.ID(), std::string(code), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Energia\"}', 'utility', 'kwh', 2200, ?, ?, ?)",
              {item, marina_.ID(), std::string(code), rc, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
              "created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"L\"}', 'draft', ?, ?, ?, ?)",
              {list, marina_.ID(), std::string(code), calendar::Date::FromCivil(2025, 1, 1),
               calendar::Date::FromCivil(2025, 12, 31), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
              "priority, body, created_at, updated_at) VALUES (?, ?, ?, 1, 'base', 'R', ?, 0, ?, "
              "?, ?)",
              {store::NewID(), marina_.ID(), list, item,
               "{\"unit_cents\": " + std::to_string(unit_cents) + "}", now_, now_});
    // The list is added as a draft and made active only once its rule is in place, so there is
    // never an active list without a price.
    db().Exec(ctx_, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
              {list});
    return item;
  }

  std::string ContractOf(const store::Allocation& a) {
    return db()
        .QueryRow(ctx_,
                  "SELECT cl.contract_id FROM contract_lines cl JOIN allocations a "
                  "ON a.contract_line_id = cl.id WHERE a.id = ?",
                  {a.id})
        ->Text(0);
  }

  // "contract/consumption-or-dash/reason" of each skip.
  std::vector<std::string> Skips(const RunResult& r) {
    std::vector<std::string> out;
    for (const RunSkip& s : r.skipped) {
      // The contracts are created by Occupy, which returns just the allocation, so each skip is
      // matched by looking the contract up. A dash in the middle means the skip concerns the whole
      // contract and not a single row.
      const std::string who = s.contract_id == ContractOf(x_)   ? "X"
                              : s.contract_id == ContractOf(y_) ? "Y"
                                                                : "?";
      out.push_back(who + "/" + (s.consumption_id.empty() ? "-" : "row") + "/" + s.reason);
    }
    return out;
  }

  std::unique_ptr<charge::Service> charges_;
  std::string item_;
};

TEST_P(UtilityChargingTest, ChargesDueContractsAndForcedOnes) {
  const std::string m = marina_.ID();
  // Neither contract is due in June under the instalment schedule.
  RunResult r = svc_->Run(ctx_, owner_, m, "");
  EXPECT_TRUE(r.charges.empty());
  EXPECT_EQ(Skips(r), (Want{"X/-/not_due", "Y/-/not_due"}));
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending"}));

  // Asked for one contract, it is charged at once.
  r = svc_->Run(ctx_, owner_, m, ContractOf(x_));
  ASSERT_EQ(r.charges.size(), 1u);
  EXPECT_TRUE(r.skipped.empty());
  const RunCharge made = r.charges[0];
  EXPECT_EQ(made.lines, 1);
  EXPECT_FALSE(made.adjustment);
  // 600 x 25 cents gives 15000 net, and 22 % of that is 3300, so the list price is taken as net of
  // VAT.
  EXPECT_EQ(made.total_cents, 18300);  // 600 kWh at 0.25 EUR, 22 % VAT on top
  EXPECT_EQ(Rows(), (Want{"X 600000 charged", "Y 400000 pending"}));
  const store::Charge ch = store::GetCharge(ctx_, db(), marina_, made.charge_id);
  EXPECT_EQ(ch.origin_type, "utility");
  EXPECT_EQ(ch.origin_id, made.billing_id);
  // The comma is a decimal mark, so 600,000 means 600 kWh with three decimals. The dates are the
  // first and last night of X's share, not the dates of the readings.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT description FROM charge_lines WHERE charge_id = ?",
                          {made.charge_id})->Text(0),
            "Energia 600,000 kWh 01/07\u201306/07, P-1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM utility_billings WHERE kind = 'primary'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'utility.charge'"), 1);

  // A contract with nothing pending gives empty lists; one of another marina is not found.
  r = svc_->Run(ctx_, owner_, m, ContractOf(x_));
  EXPECT_TRUE(r.charges.empty() && r.skipped.empty());
  EXPECT_EQ(Outcome([&] { svc_->Run(ctx_, owner_, m, store::NewID()); }), "auth: not found");
  EXPECT_EQ(Outcome([&] { svc_->Run(ctx_, owner_, m, "nope"); }), "auth: not found");

  // Cancelling the charge reopens its rows once, with one audit entry.
  charges_->Cancel(ctx_, owner_, m, made.charge_id, ch.version, "errore");
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'utility.charge_cancelled'"), 1);
  // The hook already ran during the cancellation. Calling it again by hand shows that a repeat
  // finds no bound rows and adds no audit entry.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->OnChargeCancelledTx(c, tx, marina_, owner_.Actor(), ch);
  });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'utility.charge_cancelled'"), 1);
}

TEST_P(UtilityChargingTest, DueRulesAndRowsThatCannotBeCharged) {
  const std::string m = marina_.ID();
  struct Case {
    std::string status;
    std::string mode;
    calendar::Date ends_on;
    bool due;
  };
  const calendar::Date today = calendar::In(now_, nullptr);
  // The end date is exclusive: a contract with ends_on equal to today had its last day yesterday
  // and is due, while one ending tomorrow is not. An expired contract is due in either case, even
  // with an end date still ahead.
  const Case cases[] = {
      {"active", "with_installment", calendar::Date::FromCivil(2025, 12, 31), false},
      {"active", "monthly", calendar::Date::FromCivil(2025, 12, 31), false},
      {"active", "monthly", today, true},  // ended yesterday
      {"active", "monthly", today.AddDays(1), false},
      {"expired", "with_installment", calendar::Date::FromCivil(2025, 12, 31), true},
  };
  // Starts at 2 because SetUp has already updated the settings once; each case then names the
  // version left by the one before.
  int64_t version = 2;
  const std::string x = ContractOf(x_);
  for (const Case& c : cases) {
    db().Exec(ctx_, "UPDATE contracts SET status = ?, ends_on = ? WHERE id = ?",
              {c.status, c.ends_on, x});
    svc_->UpdateSettings(ctx_, owner_, m, version++, {.power_item_id = item_, .mode = c.mode});
    const RunResult r = svc_->Run(ctx_, owner_, m, "");
    bool charged = false;
    for (const RunCharge& rc : r.charges) charged = charged || rc.contract_id == x;
    EXPECT_EQ(charged, c.due) << c.status << " " << c.mode << " " << c.ends_on.String();
    if (charged) {
      // Cancelling makes the rows pending again, so the next case starts from the same state. Y's
      // contract stays active until 31 December and is not due in these modes, so the first charge
      // is X's.
      charges_->Cancel(ctx_, owner_, m, r.charges[0].charge_id,
                       store::GetCharge(ctx_, db(), marina_, r.charges[0].charge_id).version,
                       "di nuovo");
    }
  }

  // Without a water item the water rows stay pending, one skip each; a zero row is excluded.
  store::UtilityMeter water = AddMeter("W-1", "water", "m3");
  AddReading(water, Noon(1), 5000);
  AddReading(water, Noon(5), 5000);
  AddReading(water, Noon(11), 9000);
  Recompute(water);
  const RunResult r = svc_->Run(ctx_, owner_, m, x);
  ASSERT_EQ(r.charges.size(), 1u);  // the power row of X
  EXPECT_EQ(Skips(r), (Want{"X/row/no_price"}));
  std::vector<std::string> water_rows;
  for (const auto& c : store::ConsumptionsOfMeter(ctx_, db(), marina_, water.id)) {
    water_rows.push_back(std::to_string(c.qty_milli) + " " + c.status + " " + c.exclude_reason);
  }
  std::sort(water_rows.begin(), water_rows.end());
  // X's nights 1 to 4 used nothing; of 5 to 10 X held two nights, Y four.
  EXPECT_EQ(water_rows, (Want{"0 excluded zero_quantity", "1333 pending ", "2667 pending "}));
}

TEST_P(UtilityChargingTest, CorrectionsGoOnAnAdjustmentOfTheirCharge) {
  const std::string m = marina_.ID();
  const RunResult first = svc_->Run(ctx_, owner_, m, ContractOf(x_));
  ASSERT_EQ(first.charges.size(), 1u);
  // A reading inside the charged interval, confirmed, moves part of X's share to Y.
  store::MeterReading mid = AddStatusReading(6, 700000, "anomaly");
  // Confirming through the service also creates the correction; the test does not call Correct.
  // X's original row is already charged, so the second run has only the correction to bill.
  svc_->ConfirmReading(ctx_, owner_, m, mid.id, mid.version);
  const RunResult r = svc_->Run(ctx_, owner_, m, ContractOf(x_));
  ASSERT_EQ(r.charges.size(), 1u);
  EXPECT_TRUE(r.charges[0].adjustment);
  const store::Charge adj = store::GetCharge(ctx_, db(), marina_, r.charges[0].charge_id);
  // The second charge points back to the first one and is marked as a difference, which leaves the
  // original charge as issued.
  EXPECT_EQ(adj.corrects_charge_id, first.charges[0].charge_id);
  EXPECT_EQ(adj.correction_kind, "delta");
  EXPECT_TRUE(db().QueryRow(ctx_, "SELECT description FROM charge_lines WHERE charge_id = ?",
                            {adj.id})->Text(0).starts_with("Rettifica Energia "));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM utility_billings WHERE kind = 'adjustment'"), 1);
}

TEST_P(UtilityChargingTest, RowsClaimedMeanwhileAreRetriedOnceThenNotDue) {
  // Whenever a billing row is written, another writer takes the contract's pending rows
  // first: both attempts fall short of their claim and roll back.
  if (db().kind() == store::Kind::kSQLite) {
    db().Exec(ctx_,
              "CREATE TRIGGER steal AFTER INSERT ON utility_billings BEGIN "
              "UPDATE utility_consumptions SET status = 'anomaly' "
              "WHERE contract_id = NEW.contract_id AND status = 'pending'; END");
  } else {
    db().Exec(ctx_,
              "CREATE FUNCTION steal() RETURNS trigger AS $$ BEGIN "
              "UPDATE utility_consumptions SET status = 'anomaly' "
              "WHERE contract_id = NEW.contract_id AND status = 'pending'; RETURN NEW; END "
              "$$ LANGUAGE plpgsql");
    db().Exec(ctx_,
              "CREATE TRIGGER steal AFTER INSERT ON utility_billings FOR EACH ROW "
              "EXECUTE FUNCTION steal()");
  }
  // The trigger fires inside the run's own transaction, so rolling back also undoes the theft. The
  // second attempt therefore meets pending rows again and fails in the same way.
  const RunResult r = svc_->Run(ctx_, owner_, marina_.ID(), ContractOf(x_));
  EXPECT_TRUE(r.charges.empty());
  EXPECT_EQ(Skips(r), (Want{"X/-/not_due"}));
  // Rows back at pending and both counts at zero show that neither attempt left a partial charge
  // or billing behind.
  EXPECT_EQ(Rows(), (Want{"X 600000 pending", "Y 400000 pending"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM utility_billings"), 0);
}

VORLO_DB_SUITE(UtilityChargingTest);

// A 16 × 9 JPEG as far as sniffing reads it; `fill` varies the bytes.
std::string UtlJPEG(char fill = 0) {
  // Explicit lengths are needed because the pieces contain zero bytes, and a string built from a
  // plain literal would stop at the first one.
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00", 17);
  s.push_back(fill);
  s += std::string("\xFF\xC0\x00\x11\x08\x00\x09\x00\x10", 9);
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return s + "\xFF\xD9";
}

TEST_P(UtilityServiceTest, ReadingPhotosAndTheirLinks) {
  std::string dir = (std::filesystem::temp_directory_path() / "vorlo-utl-XXXXXX").string();
  // mkdtemp replaces the trailing X characters in the buffer itself, so dir holds the real path
  // from here on.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  filestore::Store files = filestore::Store::New(dir, keys);
  // The new service is given pointers to the local keys and files, so it must not be used once
  // this test body has ended.
  svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_,
                         .keys = &keys, .files = &files});
  const std::string m = marina_.ID();
  EXPECT_EQ(Outcome([&] { svc_->GetPhotoLink(ctx_, owner_, m, a_.id); }), "auth: not found");
  // The declared type is compared without regard to case or to parameters after the semicolon.
  // Uploading the same bytes again returns the existing id and adds no audit entry.
  const std::string first =
      svc_->UploadPhoto(ctx_, owner_, m, a_.id, {"Image/JPEG; q=1", UtlJPEG()});
  EXPECT_EQ(svc_->UploadPhoto(ctx_, owner_, m, a_.id, {"image/jpeg", UtlJPEG()}), first);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'meter_reading.photo'"), 1);
  struct Bad {
    PhotoUpload up;
    std::string want;
  };
  // The type must be one of the accepted ones and must also fit the content: JPEG bytes declared
  // as PNG are an invalid file. The size limit is tried one byte over.
  const Bad bads[] = {
      {{"image/webp", "RIFF0000WEBPVP8 "}, "document: unsupported media type"},
      {{"image/svg+xml", "<svg/>"}, "document: unsupported media type"},
      {{"", UtlJPEG()}, "document: unsupported media type"},
      {{"image/png", UtlJPEG()}, "document: invalid file"},
      {{"image/jpeg", ""}, "document: invalid file"},
      {{"image/jpeg", std::string(kMaxPhotoBytes + 1, 'x')}, "document: file too large"},
  };
  for (const Bad& b : bads) {
    EXPECT_EQ(Outcome([&] { svc_->UploadPhoto(ctx_, owner_, m, a_.id, b.up); }), b.want) << b.want;
  }
  std::string big = UtlJPEG();
  // Padded to exactly the maximum size, which must still be accepted.
  big.resize(kMaxPhotoBytes, 'x');
  // Replaced twice: one live record is left, the newest.
  svc_->UploadPhoto(ctx_, owner_, m, a_.id, {"image/jpeg", big});
  const std::string last = svc_->UploadPhoto(ctx_, owner_, m, a_.id, {"image/jpeg", UtlJPEG(7)});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(store::GetMeterReading(ctx_, db(), marina_, a_.id).photo_file_id, last);

  const PhotoLink link = svc_->GetPhotoLink(ctx_, owner_, m, a_.id);
  const int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(link.expires_at.time_since_epoch()).count();
  // The signature is copied from the link itself, so this comparison fixes the path and the
  // expiry, not the signature's value.
  EXPECT_EQ(link.url, "/api/admin/v1/marinas/" + m + "/meter-readings/" + a_.id +
                          "/photo/file?exp=" + std::to_string(exp) +
                          link.url.substr(link.url.find("&sig=")));
  const std::string sig = link.url.substr(link.url.find("sig=") + 4);
  EXPECT_EQ(sig.size(), 43u);
  const auth::Principal other = AddUser("b@porto.it", auth::Role::kOwner);
  // One second before expiry the link still works. At the expiry instant itself, tested last, it
  // no longer does, so the end is exclusive.
  clock_.Set(link.expires_at - std::chrono::seconds(1));
  const Photo photo = svc_->OpenPhoto(ctx_, owner_, m, a_.id, exp, sig);
  EXPECT_EQ(photo.content, UtlJPEG(7));
  EXPECT_EQ(photo.content_type, "image/jpeg");
  EXPECT_EQ(photo.file_name, "meter-reading.jpg");
  const std::string invalid = "document: download link expired or invalid";
  // These three run while the link is still valid, so time is not the cause. The other user has
  // the same role, which shows that the link is bound to the user it was made for; the changed
  // expiry shows that the signature covers it.
  EXPECT_EQ(Outcome([&] { svc_->OpenPhoto(ctx_, other, m, a_.id, exp, sig); }), invalid);
  EXPECT_EQ(Outcome([&] { svc_->OpenPhoto(ctx_, owner_, m, a_.id, exp + 1, sig); }), invalid);
  EXPECT_EQ(Outcome([&] { svc_->OpenPhoto(ctx_, owner_, m, a_.id, exp, ""); }), invalid);
  clock_.Set(link.expires_at);
  EXPECT_EQ(Outcome([&] { svc_->OpenPhoto(ctx_, owner_, m, a_.id, exp, sig); }), invalid);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorlo::utility
