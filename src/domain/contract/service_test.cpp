/*
 * Checks the contract service from the outside. Code formatting, error mapping and the passing
 * through of errors are tested without a database, and the rest runs on a fixture that has one.
 * There, one service shares a test clock, an audit writer and an outbox with the test. A test
 * calls the service, or emits a transition inside a transaction, and then looks at the returned
 * value, the thrown error, or the rows left in outbox_events and audit_log. Expected and stored
 * events both pass through the same normalisation before they are compared.
 */
#include "domain/contract/service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::contract {
namespace {

// "type payload" with the payload's keys sorted: PostgreSQL stores JSONB in its own key order.
std::string Norm(const std::string& event) {
  // The split is at the first space, so spaces inside the payload do no harm, but the type itself
  // must contain none. For example, t {"b":1, "a":2} becomes t {"a":2,"b":1}. A payload that is
  // not valid JSON makes parse throw and fails the test.
  size_t space = event.find(' ');
  return event.substr(0, space) + " " + nlohmann::json::parse(event.substr(space + 1)).dump();
}

std::vector<std::string> NormAll(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) out.push_back(Norm(e));
  return out;
}

TEST(ContractCodeTest, PrefixesAndPadding) {
  struct Case {
    std::string kind;
    int64_t year, number;
    std::string want;
  };
  // Year and number are padded to at least four digits and never cut: 7 becomes 0007, 999 becomes
  // 0999, and 12345 keeps its five digits. The empty kind gets the same CTR prefix as rental.
  const std::vector<Case> cases = {
      {"mooring", 2025, 7, "ORM-2025-0007"},  {"transit", 2025, 1, "TRN-2025-0001"},
      {"quote", 2025, 12345, "PRV-2025-12345"}, {"charter", 2026, 42, "CHR-2026-0042"},
      {"storage", 2025, 9999, "RIM-2025-9999"}, {"rental", 2025, 3, "CTR-2025-0003"},
      {"", 999, 3, "CTR-0999-0003"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContractCode(c.kind, c.year, c.number), c.want);
  EXPECT_EQ(CodeKind("charter"), "charter");
  EXPECT_EQ(CodeKind("transit"), "transit");
  EXPECT_EQ(CodeKind("storage"), "storage");
  EXPECT_EQ(CodeKind("mooring"), "mooring");
  // A kind that is not one of the four above can fold into one of them: seasonal is coded as
  // mooring.
  EXPECT_EQ(CodeKind("seasonal"), "mooring");
}

TEST(ContractVersionErrTest, MapsStoreErrors) {
  EXPECT_TRUE(errors::Is(VersionErr(Error(store::kErrVersionMismatch)), kErrVersionMismatch));
  EXPECT_TRUE(errors::Is(VersionErr(Error(store::kErrNotFound)), auth::kErrNotFound));
  // The not-found error is replaced, not wrapped. Callers must match auth::kErrNotFound, because a
  // check for the store's own error no longer succeeds.
  EXPECT_FALSE(errors::Is(VersionErr(Error(store::kErrNotFound)), store::kErrNotFound));
  // An error that is neither of the two store errors keeps both its message and its identity.
  Error other = Error(kErrRepriceRefused);
  EXPECT_EQ(VersionErr(other).message(), other.message());
  EXPECT_TRUE(errors::Is(VersionErr(other), kErrRepriceRefused));
}

TEST(ContractAlternativesTest, ErrorsPassUnchangedWithoutAnOccupancyService) {
  // Nothing is wired into this service, so both calls below must return without needing a database
  // or an occupancy service.
  Service bare(Deps{});
  auth::Principal p{.kind = "user", .user_id = "u"};
  Error other(kErrRepriceRefused);
  EXPECT_TRUE(errors::Is(bare.WithAlternatives(Context(), &p, "m", "v", other), kErrRepriceRefused));

  // Even a real conflict, the one kind of error that could be given alternatives, comes back with
  // its message intact and an empty list.
  occupancy::ConflictError c;
  c.resource_id = "r-1";
  c.from = calendar::Parse("2025-06-01");
  c.to = calendar::Parse("2025-06-03");
  Error conflict = occupancy::MakeConflictError(c);
  Error back = bare.WithAlternatives(Context(), &p, "m", "v", conflict);
  EXPECT_EQ(back.message(), conflict.message());
  // This has to be an ASSERT, since the next line dereferences the same pointer.
  ASSERT_NE(errors::As<occupancy::ConflictError>(back), nullptr);
  EXPECT_TRUE(errors::As<occupancy::ConflictError>(back)->alternatives.empty());
}

// The fixture's service has no occupancy service and no key ring, so a test that needs either must
// build its own. The contract is held in memory only and never inserted; it just supplies the ids
// and fields that events and audit entries are made from.
class ContractServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The base SetUp must run first, because db() and marina_ are used from here on. The service
    // receives pointers to the fixture's own members.
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    contract_.id = store::NewID();
    contract_.marina_id = marina_.ID();
    contract_.kind = "mooring";
    contract_.term = "annual";
    contract_.status = "active";
    contract_.starts_on = calendar::Parse("2025-06-01");
    // The end date is exclusive: 2026-06-01 appears in the event payloads as "to" 2026-05-31, the
    // last day covered.
    contract_.ends_on = calendar::Parse("2026-06-01");
  }

  // The events written so far, oldest first, as "type payload".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const store::Row& row :
         db().Query(ctx_, "SELECT type, payload FROM outbox_events ORDER BY id", {})) {
      out.push_back(Norm(row.Text(0) + " " + row.Text(1)));
    }
    return out;
  }

  // Each call has a transaction of its own. Its events are committed before Events() reads them,
  // and an exception from EmitTransition leaves through RunInTx and takes the events of that call
  // with it.
  void Emit(const TransitionEmit& e) {
    db().RunInTx(ctx_, [&](const Context& ctx, store::Tx& tx) {
      svc_->EmitTransition(ctx, tx, marina_, e);
    });
  }

  // The outbox and the audit writer are declared before svc_, so they are destroyed after the
  // service that points to them.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  store::Contract contract_;
};
VORLO_DB_SUITE(ContractServiceTest);

TEST_P(ContractServiceTest, ConflictsGetAlternativesFromTheOccupancyService) {
  occupancy::Service occupancy(occupancy::Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                               .outbox = &outbox_});
  // A second service is needed here because the fixture's own is built without an occupancy
  // service.
  Service svc(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_,
                   .occupancy = &occupancy});
  occupancy::testing::LedgerHarbour h = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
  std::string vessel = store::NewID();
  // The vessel is 10 m long and 3.5 m wide. Its id goes into the calls below.
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  auth::Principal owner{.kind = "user", .user_id = "",
                        .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  occupancy::ConflictError c;
  c.resource_type = "berth";
  c.resource_id = h.berths[0];
  c.from = calendar::Parse("2025-06-20");
  c.to = calendar::Parse("2025-06-22");
  Error conflict = occupancy::MakeConflictError(c);

  Error filled = svc.WithAlternatives(ctx_, &owner, marina_.ID(), vessel, conflict);
  const auto* payload = errors::As<occupancy::ConflictError>(filled);
  ASSERT_NE(payload, nullptr);
  EXPECT_FALSE(payload->alternatives.empty());
  // The list is capped at five suggestions. The checks that follow show that filling it changes
  // neither the conflicting resource nor the message.
  EXPECT_LE(payload->alternatives.size(), 5u);
  EXPECT_EQ(payload->resource_id, h.berths[0]);
  EXPECT_EQ(filled.message(), conflict.message());

  // Alternatives already present stay as they are.
  Error again = svc.WithAlternatives(ctx_, &owner, marina_.ID(), vessel, filled);
  EXPECT_EQ(errors::As<occupancy::ConflictError>(again)->alternatives.size(),
            payload->alternatives.size());
  // A principal without map.view gets none, and the conflict comes back unchanged.
  auth::Principal stranger{.kind = "user", .user_id = "", .grants = {}};
  // This starts from the conflict that was never filled. Passing the filled one would prove
  // nothing, as its alternatives would already be there.
  EXPECT_TRUE(errors::As<occupancy::ConflictError>(
                  svc.WithAlternatives(ctx_, &stranger, marina_.ID(), vessel, conflict))
                  ->alternatives.empty());
}

TEST_P(ContractServiceTest, TodayFollowsTheMarinaZoneAndFallsBackToUTC) {
  using namespace std::chrono;
  clock_.Set(Time(sys_days(2025y / 6 / 15) + 22h + 30min));  // 00:30 on the 16th in Rome
  EXPECT_EQ(svc_->Today(ctx_, db(), marina_), calendar::Parse("2025-06-16"));
  // With a zone name that cannot be resolved, Location returns null and Today uses the UTC date.
  // The clock still stands at 22:30 UTC on the 15th, so the answer moves back from the 16th to the
  // 15th.
  db().Exec(ctx_, "UPDATE marinas SET timezone = 'Nowhere/Atlantis' WHERE id = ?", {marina_.ID()});
  EXPECT_EQ(svc_->Location(ctx_, db(), marina_), nullptr);
  EXPECT_EQ(svc_->Today(ctx_, db(), marina_), calendar::Parse("2025-06-15"));
}

TEST_P(ContractServiceTest, FitOverrideNeedsItsPermissionEvenWithAnEmptyReason) {
  std::string user = store::NewID();
  db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                  "(?, 'c@porto.it', 'Clerk', ?, ?)",
            {user, now_, now_});
  auth::Principal clerk{.kind = "user", .user_id = user,
                        .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
  auth::Principal owner{.kind = "user", .user_id = user,
                        .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  FitOverrideInput empty{""};
  // A null override means none was asked for, so even the clerk passes without the special
  // permission.
  EXPECT_NO_THROW(svc_->AuthorizeOverride(ctx_, &clerk, marina_.ID(), nullptr));
  EXPECT_NO_THROW(svc_->AuthorizeOverride(ctx_, &owner, marina_.ID(), &empty));
  try {
    // The presence of the input asks for the permission, not its text. An empty reason from the
    // office role is therefore refused just as a written one would be, while the owner above is
    // let through.
    svc_->AuthorizeOverride(ctx_, &clerk, marina_.ID(), &empty);
    ADD_FAILURE() << "no error";
  } catch (const Error& err) {
    EXPECT_TRUE(errors::Is(err, occupancy::kErrFitOverrideForbidden)) << err.what();
  }
  try {  // another organisation's marina stays not found
    auth::Principal stranger{.kind = "user", .user_id = user,
                             .grants = {{store::NewID(), "", auth::Role::kOwner}}};
    // The owner role does not help here, as the grant belongs to another organisation. The answer
    // is not found, not forbidden, so the two cases must stay separate errors.
    svc_->AuthorizeOverride(ctx_, &stranger, marina_.ID(), &empty);
    ADD_FAILURE() << "no error";
  } catch (const Error& err) {
    EXPECT_TRUE(errors::Is(err, auth::kErrNotFound)) << err.what();
  }
}

TEST_P(ContractServiceTest, AuditEntriesCarryTheActingParty) {
  // A Who without a principal is recorded as the system, with no actor id. For a device the actor
  // id is its device id, "dev-1", and not the user id "u" that the principal also carries.
  Who system;
  Who device;
  device.principal = auth::Principal{.kind = "device", .user_id = "u", .device_id = "dev-1"};
  db().RunInTx(ctx_, [&](const Context& ctx, store::Tx& tx) {
    svc_->WriteAudit(ctx, tx, marina_, system, "contract.expire", "contract", contract_.id, "");
    svc_->WriteAudit(ctx, tx, marina_, device, "contract.update", "contract", contract_.id,
                     R"({"notes":true})");
  });
  // Sorting by action makes the row numbers below stable: contract.expire comes before
  // contract.update. COALESCE lets a missing actor id be compared as an empty string.
  auto rows = db().Query(ctx_,
                         "SELECT action, actor_type, COALESCE(actor_id, ''), organization_id, "
                         "marina_id FROM audit_log WHERE entity_id = ? ORDER BY action",
                         {contract_.id});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Text(0), "contract.expire");
  EXPECT_EQ(rows[0].Text(1), "system");
  EXPECT_EQ(rows[0].Text(2), "");
  EXPECT_EQ(rows[1].Text(1), "device");
  EXPECT_EQ(rows[1].Text(2), "dev-1");
  EXPECT_EQ(rows[1].Text(3), org_id_);
  EXPECT_EQ(rows[1].Text(4), marina_.ID());
}

TEST_P(ContractServiceTest, TransitionEventsAndTheirPayloads) {
  const std::string id = contract_.id;
  // Four transitions give six events, because one row may list several. The comparison below fixes
  // their order as well as their content. The status shown is the contract's own, which is
  // "active" throughout, whatever state the row starts from.
  Emit({.row = &FindContractTransition("", "create_active"), .contract = &contract_});
  Emit({.row = &FindContractTransition("draft", "activate"), .contract = &contract_});
  Emit({.row = &FindContractTransition("active", "update"), .contract = &contract_,
        .change = "notes"});
  Emit({.row = &FindContractTransition("active", "expire_renewed"), .contract = &contract_,
        .successor = "next-1"});
  EXPECT_EQ(Events(), NormAll({
      "contract.created {\"contract_id\":\"" + id + "\",\"kind\":\"mooring\",\"term\":\"annual\","
      "\"status\":\"active\",\"from\":\"2025-06-01\",\"to\":\"2026-05-31\"}",
      "contract.activated {\"contract_id\":\"" + id + "\",\"kind\":\"mooring\",\"term\":\"annual\","
      "\"status\":\"active\",\"from\":\"2025-06-01\",\"to\":\"2026-05-31\"}",
      "contract.signed {\"contract_id\":\"" + id + "\",\"kind\":\"mooring\",\"term\":\"annual\","
      "\"status\":\"active\",\"driver\":\"paper\"}",
      "contract.activated {\"contract_id\":\"" + id + "\",\"kind\":\"mooring\",\"term\":\"annual\","
      "\"status\":\"active\",\"from\":\"2025-06-01\",\"to\":\"2026-05-31\"}",
      "contract.changed {\"contract_id\":\"" + id + "\",\"change\":\"notes\"}",
      "contract.renewed {\"contract_id\":\"" + id + "\",\"successor_contract_id\":\"next-1\","
      "\"kind\":\"mooring\",\"term\":\"annual\",\"from\":\"2025-06-01\",\"to\":\"2026-05-31\","
      "\"tacit\":false}",
  }));
}

TEST_P(ContractServiceTest, HoldExpiredIsSkippedWhenEmptyAndUnknownTypesStopTheWalk) {
  // No expired allocations are passed, so the first event type is skipped without an error and the
  // walk goes on to the second. One event remains.
  Transition row{"draft", "flag", "draft", {"occupancy.hold_expired", "contract.changed"}};
  Emit({.row = &row, .contract = &contract_, .change = "hold_lost"});
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].substr(0, 16), "contract.changed");

  store::Allocation a, b;
  a.id = "a-1";
  a.resource_id = "r-1";
  a.map_id = "m-1";
  a.first_night = calendar::Parse("2025-07-03");
  a.last_night = calendar::Parse("2025-07-09");
  // The copy keeps the same resource and map, so the two allocations differ only in id and nights.
  b = a;
  b.id = "a-2";
  b.first_night = calendar::Parse("2025-07-01");
  b.last_night = calendar::Parse("2025-07-05");
  Transition expired_row{"draft", "flag", "draft", {"occupancy.hold_expired"}};
  Emit({.row = &expired_row, .contract = &contract_, .expired = {a, b}});
  // The id lists keep one entry per allocation, which is why r-1 appears twice. The dates span all
  // the allocations: the earliest first night, 1 July from a-2, and the latest last night, 9 July
  // from a-1.
  EXPECT_EQ(Events().back(),
            Norm("occupancy.hold_expired {\"allocation_ids\":[\"a-1\",\"a-2\"],\"resource_ids\":"
            "[\"r-1\",\"r-1\"],\"map_id\":\"m-1\",\"from\":\"2025-07-01\",\"to\":\"2025-07-09\","
            "\"contract_id\":\"" + contract_.id + "\"}"));

  // The event before the unknown one is written in the transaction, which then rolls back.
  Transition bad{"draft", "flag", "draft", {"contract.changed", "contract.mystery"}};
  const size_t before = Events().size();
  try {
    Emit({.row = &bad, .contract = &contract_});
    ADD_FAILURE() << "no error";
  } catch (const Error& err) {
    EXPECT_EQ(err.message(), "contract: no payload for event contract.mystery");
  }
  // An unchanged count shows that contract.changed, listed ahead of the unknown type, did not
  // survive the failed call.
  EXPECT_EQ(Events().size(), before);
}

}  // namespace
}  // namespace vorlo::contract
