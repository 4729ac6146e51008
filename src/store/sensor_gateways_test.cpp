/*
 * Checks the gateway and source functions against a real store, through records that are inserted,
 * changed and read back. The tests follow one row through several versions, so their steps depend
 * on order: each expected version is the result of the successful edits before it. A second marina
 * shows that rows do not leak between scopes, and times offset from now_ show which write was the
 * last to take effect.
 */
#include "store/sensor_gateways.h"

#include "store/sensor_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::minutes;

// Both factories return the record as inserted, so a test can compare it as a whole with what the
// store reads back.
class SensorGatewaysStoreTest : public SensorStoreTest {
 protected:
  SensorGateway AddGateway(const MarinaScope& scope, std::string code, std::string key_id) {
    SensorGateway g;
    g.id = NewID();
    g.marina_id = scope.ID();
    g.code = std::move(code);
    // Reads g.code and not the parameter, which has been moved from by now.
    g.name = "Gateway " + g.code;
    g.kind = "lorawan";
    g.key_id = std::move(key_id);
    g.key_hash = "hash";
    g.key_verifier_enc = "v1.sealed";
    g.key_issued_at = now_;
    g.created_at = g.updated_at = now_;
    InsertSensorGateway(ctx_, db(), g);
    return g;
  }

  // Leaves poll_seconds at the record's default, which the last test expects to be 60.
  SensorSource AddSource(const MarinaScope& scope, std::string name, bool enabled) {
    SensorSource s;
    s.id = NewID();
    s.marina_id = scope.ID();
    s.code = "fake";
    s.name = std::move(name);
    s.config_enc = "v1.config";
    s.enabled = enabled;
    s.created_at = s.updated_at = now_;
    InsertSensorSource(ctx_, db(), s);
    return s;
  }
};

TEST_P(SensorGatewaysStoreTest, GatewayKeysContactAndVersions) {
  SensorGateway g = AddGateway(marina_, "G2", "gk_1");
  // Added second but first by code, so finding G2 at index 1 below proves the sorting.
  AddGateway(marina_, "G1", "gk_9");
  EXPECT_EQ(ListSensorGateways(ctx_, db(), marina_)[1], g);
  EXPECT_TRUE(ListSensorGateways(ctx_, db(), other_).empty());

  // This contact time has to survive the edit below, whose record carries now_ instead.
  EXPECT_EQ(TouchSensorGateway(ctx_, db(), marina_, g.id, now_ + minutes(3)),
            std::optional<bool>(true));
  // Nothing to touch: no error, and no gateway to tell of.
  EXPECT_EQ(TouchSensorGateway(ctx_, db(), marina_, NewID(), now_), std::nullopt);
  EXPECT_EQ(TouchSensorGateway(ctx_, db(), marina_, "bad", now_), std::nullopt);
  // The right id under the wrong marina. Had it written, the later check would find nine minutes
  // and not three.
  EXPECT_EQ(TouchSensorGateway(ctx_, db(), other_, g.id, now_ + minutes(9)), std::nullopt);

  // Rotates the key: gk_1 moves to the previous slot and gk_2 takes its place, after which both
  // must lead to this gateway.
  SensorGateway rotated = g;
  rotated.prev_key_id = "gk_1";
  rotated.prev_key_hash = "hash";
  rotated.prev_valid_until = now_ + minutes(60);
  rotated.key_id = "gk_2";
  rotated.last_contact_at = now_;  // not the update's to write
  rotated.updated_at = now_ + minutes(4);
  UpdateSensorGateway(ctx_, db(), marina_, rotated, 1);
  EXPECT_EQ(rotated.version, 2);
  SensorGateway stored = GetSensorGateway(ctx_, db(), marina_, g.id);
  EXPECT_EQ(stored.last_contact_at, now_ + minutes(3));
  EXPECT_EQ(stored.key_id, "gk_2");
  EXPECT_EQ(stored.version, 2);
  EXPECT_EQ(SensorGatewayByKeyID(ctx_, db(), "gk_1").id, g.id) << "by the previous key";
  ExpectErr([&] { SensorGatewayByKeyID(ctx_, db(), ""); }, kErrNotFound);

  // The row is at version 2 now, so the same call with 1 is out of date and must change nothing.
  ExpectErr([&] { UpdateSensorGateway(ctx_, db(), marina_, rotated, 1); }, kErrVersionMismatch);
  EXPECT_EQ(GetSensorGateway(ctx_, db(), marina_, g.id).version, 2);
  // The version is right but the marina is not, which must read as not found and not as a version
  // conflict.
  ExpectErr([&] { UpdateSensorGateway(ctx_, db(), other_, rotated, 2); }, kErrNotFound);

  // Revoking clears the key columns; a duplicate code is the database's unique violation.
  SensorGateway revoked = stored;
  // Clears the current key only; gk_1 stays in the record as the previous key.
  revoked.key_id = revoked.key_hash = revoked.key_verifier_enc = "";
  revoked.code = "G1";
  try {
    UpdateSensorGateway(ctx_, db(), marina_, revoked, 2);
    // Reached only if the update did not throw. Without it the test would pass when the duplicate
    // is accepted.
    ADD_FAILURE() << "duplicate code accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
  }
  revoked.code = "G2";
  // Passing 2 again works because the rejected update did not raise the version. This one takes
  // the row to 3.
  UpdateSensorGateway(ctx_, db(), marina_, revoked, 2);
  ExpectErr([&] { SensorGatewayByKeyID(ctx_, db(), "gk_2"); }, kErrNotFound, "revoked");

  // A deactivated gateway is still touched, and says so.
  revoked.active = false;
  UpdateSensorGateway(ctx_, db(), marina_, revoked, 3);
  EXPECT_EQ(TouchSensorGateway(ctx_, db(), marina_, g.id, now_ + minutes(5)),
            std::optional<bool>(false));
  EXPECT_EQ(GetSensorGateway(ctx_, db(), marina_, g.id).last_contact_at, now_ + minutes(5));
}

TEST_P(SensorGatewaysStoreTest, GatewayOfKeyCarriesItsMarina) {
  // Placed in the other marina, so the scope checked below can only come from the gateway's row
  // and not from the fixture's default.
  SensorGateway g = AddGateway(other_, "G1", "gk_5");
  SensorGatewayOfKey found = SensorGatewayOfKeyID(ctx_, db(), "gk_5");
  EXPECT_EQ(found.gateway, g);
  ASSERT_TRUE(found.scope.has_value());
  EXPECT_EQ(found.scope->ID(), other_.ID());
  EXPECT_EQ(found.scope->OrgID(), other_.OrgID());
  ExpectErr([&] { SensorGatewayOfKeyID(ctx_, db(), "gk_6"); }, kErrNotFound);
  ExpectErr([&] { SensorGatewayOfKeyID(ctx_, db(), ""); }, kErrNotFound);

  // The gateway of an archived marina is still found, without a scope.
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {UTC(now_), other_.ID()});
  found = SensorGatewayOfKeyID(ctx_, db(), "gk_5");
  EXPECT_EQ(found.gateway.id, g.id);
  EXPECT_FALSE(found.scope.has_value());
}

TEST_P(SensorGatewaysStoreTest, SourcesKeepTheirPollOutcome) {
  SensorSource s = AddSource(marina_, "Beta", true);
  // Disabled and added after Beta, yet expected first: the list sorts by name and includes
  // disabled sources.
  SensorSource off = AddSource(marina_, "Alpha", false);
  // Has the same name in the other marina and must stay out of the list of the first.
  SensorSource far = AddSource(other_, "Beta", true);
  EXPECT_EQ(ListSensorSources(ctx_, db(), marina_), (std::vector<SensorSource>{off, s}));

  // Recorded before the edit on purpose. It leaves the version at 1, so the edit below still
  // succeeds with 1.
  SetSensorSourcePoll(ctx_, db(), marina_, s.id, "c-7", now_ + minutes(1), "timeout");
  SensorSource edited = s;
  edited.name = "Gamma";
  edited.poll_seconds = 120;
  // The cursor, error and poll time set here must be ignored; the stored values stay those of the
  // poll above.
  edited.cursor = "mine";
  edited.last_error_code = "auth";
  edited.last_polled_at = now_;
  edited.updated_at = now_ + minutes(2);
  UpdateSensorSource(ctx_, db(), marina_, edited, 1);
  SensorSource stored = GetSensorSource(ctx_, db(), marina_, s.id);
  EXPECT_EQ(stored.name, "Gamma");
  EXPECT_EQ(stored.poll_seconds, 120);
  EXPECT_EQ(stored.cursor, "c-7");
  EXPECT_EQ(stored.last_error_code, "timeout");
  EXPECT_EQ(stored.last_polled_at, now_ + minutes(1));
  ExpectErr([&] { UpdateSensorSource(ctx_, db(), marina_, edited, 1); }, kErrVersionMismatch);

  // An empty error code clears the timeout, and the empty cursor replaces c-7 instead of keeping
  // it.
  SetSensorSourcePoll(ctx_, db(), marina_, s.id, "", now_ + minutes(3), "");
  stored = GetSensorSource(ctx_, db(), marina_, s.id);
  EXPECT_EQ(stored.last_error_code, "");
  EXPECT_EQ(stored.cursor, "");
  EXPECT_EQ(stored.version, 2) << "the poll outcome is no edit";

  std::vector<DueSensorSource> due = EnabledSensorSources(ctx_, db());
  // The first interval comes from the edit and the second is the default. The disabled source is
  // missing, and the one never polled has no time.
  std::vector<DueSensorSource> want = {{s.id, marina_.ID(), 120, now_ + minutes(3)},
                                       {far.id, other_.ID(), 60, std::nullopt}};
  // Marina ids are generated, so which of the two sorts first differs between runs.
  if (other_.ID() < marina_.ID()) std::swap(want[0], want[1]);
  EXPECT_EQ(due, want);
}

// Parameterised tests run only for an instantiated suite, so the tests above depend on this line.
VORLO_STORE_SUITE(SensorGatewaysStoreTest);

}  // namespace
}  // namespace vorlo::store
