/*
 * Runs the store functions for API keys, devices and pairing codes against the fixture's database
 * and reads the rows back. Each test builds records with the fixture's helpers, inserts them
 * through the store, then checks scoping by marina, uniqueness, revocation and lookups. Times are
 * fixed offsets from now_, so stored stamps are compared exactly, and steps within a test build on
 * rows left by earlier steps.
 */
#include "store/apikeys.h"

#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using idtest::Race;
using std::chrono::hours;
using std::chrono::seconds;

// The builders only fill a record and leave the insert to the test, so a test can change one field
// first and know which rule it hits.
class CredentialStoreTest : public StoreTest {
 protected:
  // The hash is derived from the prefix: "vk_a" gives "hash-vk_a". Two keys built with one prefix
  // therefore collide on both columns, and a test that wants only one collision must overwrite the
  // other field.
  APIKey NewKey(const MarinaScope& scope, std::string prefix) {
    APIKey k;
    k.id = NewID();
    k.marina_id = scope.ID();
    k.name = "Gestionale";
    k.prefix = prefix;
    k.key_hash = "hash-" + prefix;
    k.scopes = Strings{"berths.read", "charges.read"};
    k.created_by_user_id = user_id_;
    k.created_at = k.updated_at = now_;
    return k;
  }

  // An empty `access` is left for InsertDevice to fill in. As with keys, the token hash follows
  // from the prefix, so prefixes must differ between devices that are meant to coexist.
  Device NewDevice(const MarinaScope& scope, std::string prefix, std::string access = "") {
    Device d;
    d.id = NewID();
    d.marina_id = scope.ID();
    d.user_id = user_id_;
    d.name = "Tablet banchina";
    d.platform = "ios";
    d.kind = "mobile";
    d.token_prefix = prefix;
    d.token_hash = "hash-" + prefix;
    d.access = std::move(access);
    d.created_at = d.updated_at = now_;
    return d;
  }

  // Codes belong to marina_ and leave `kind` empty, which is stored as NULL. The hash is taken as
  // given and has to be unique within a test.
  PairingCode NewCode(std::string hash, Time expires_at) {
    PairingCode c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.user_id = user_id_;
    c.created_by_user_id = user_id_;
    c.code_hash = std::move(hash);
    c.expires_at = expires_at;
    c.created_at = c.updated_at = now_;
    return c;
  }
};

TEST_P(CredentialStoreTest, APIKeys) {
  APIKey first = NewKey(marina_, "vk_a");
  APIKey second = NewKey(marina_, "vk_b");
  // The key has already expired when it is inserted; the store takes it unchanged, and the listing
  // below must still show it.
  second.expires_at = now_ - hours(1);
  InsertAPIKey(ctx_, db(), first);
  InsertAPIKey(ctx_, db(), second);
  // This key lies in the other marina, so a listing of two keys also proves that the scope
  // filters.
  InsertAPIKey(ctx_, db(), NewKey(other_, "vk_c"));
  ExpectErr([&] { InsertAPIKey(ctx_, db(), NewKey(marina_, "vk_a")); }, kErrConflict, "prefix");
  // A fresh prefix with the first key's hash isolates the unique hash from the unique prefix.
  APIKey same_hash = NewKey(marina_, "vk_d");
  same_hash.key_hash = first.key_hash;
  ExpectErr([&] { InsertAPIKey(ctx_, db(), same_hash); }, kErrConflict, "hash");
  APIKey long_name = NewKey(marina_, "vk_e");
  // A length violation is an error too, but not a unique-key one, so it must not come back as
  // kErrConflict.
  long_name.name = std::string(101, 'n');
  try {
    InsertAPIKey(ctx_, db(), long_name);
    ADD_FAILURE() << "a name of 101 characters was accepted";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict)) << e.what();
  }

  EXPECT_TRUE(RevokeAPIKey(ctx_, db(), marina_, first.id, now_ + seconds(1)));
  auto keys = ListAPIKeys(ctx_, db(), marina_);
  ASSERT_EQ(keys.size(), 2u) << "revoked and expired keys are listed";
  // Both keys have created_at equal to now_, so the time alone cannot decide this order; the tie
  // must be broken by something that follows creation order.
  EXPECT_EQ(keys[0].id, second.id) << "newest first";
  EXPECT_EQ(keys[0].expires_at, now_ - hours(1));
  EXPECT_EQ(keys[1].scopes, (Strings{"berths.read", "charges.read"}));

  // A second revocation succeeds and keeps the first time.
  EXPECT_FALSE(RevokeAPIKey(ctx_, db(), marina_, first.id, now_ + seconds(9)));
  APIKey got = GetAPIKey(ctx_, db(), marina_, first.id);
  EXPECT_EQ(got.revoked_at, now_ + seconds(1));
  EXPECT_EQ(got.updated_at, now_ + seconds(1));
  ExpectErr([&] { RevokeAPIKey(ctx_, db(), other_, second.id, now_); }, kErrNotFound,
            "a key of another marina");
  // The error alone would not show that the row was left untouched, so the key is read again
  // through its own marina.
  EXPECT_TRUE(IsZero(GetAPIKey(ctx_, db(), marina_, second.id).revoked_at));
  ExpectErr([&] { GetAPIKey(ctx_, db(), marina_, "abc"); }, kErrNotFound);

  APIKey by_prefix = APIKeyByPrefix(ctx_, db(), "vk_a");
  EXPECT_EQ(by_prefix.id, first.id);
  EXPECT_EQ(by_prefix.revoked_at, now_ + seconds(1)) << "whatever its state";
  ExpectErr([&] { APIKeyByPrefix(ctx_, db(), "vk_z"); }, kErrNotFound);

  TouchAPIKey(ctx_, db(), second.id, now_ + hours(3));
  got = GetAPIKey(ctx_, db(), marina_, second.id);
  EXPECT_EQ(got.last_used_at, now_ + hours(3));
  EXPECT_EQ(got.updated_at, now_) << "a touch is no update";
  EXPECT_NO_THROW(TouchAPIKey(ctx_, db(), NewID(), now_));
}

TEST_P(CredentialStoreTest, Devices) {
  Device plain = NewDevice(marina_, "dt_a");
  InsertDevice(ctx_, db(), plain);
  EXPECT_EQ(plain.access, "token") << "an empty access becomes token in the caller's record";
  Device browser = NewDevice(marina_, "dt_b", "browser");
  InsertDevice(ctx_, db(), browser);
  Device elsewhere = NewDevice(other_, "dt_c");
  InsertDevice(ctx_, db(), elsewhere);
  // "radio" is none of the accepted access values. The insert has to fail, and not as a conflict,
  // since no unique key is involved.
  Device bad_access = NewDevice(marina_, "dt_d", "radio");
  try {
    InsertDevice(ctx_, db(), bad_access);
    ADD_FAILURE() << "access radio accepted";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict)) << e.what();
  }
  Device bad_platform = NewDevice(marina_, "dt_e");
  bad_platform.platform = "beos";
  EXPECT_THROW(InsertDevice(ctx_, db(), bad_platform), Error);
  // The id is new, but prefix and derived hash both repeat those of the first device.
  Device same_prefix = NewDevice(marina_, "dt_a");
  ExpectErr([&] { InsertDevice(ctx_, db(), same_prefix); }, kErrConflict, "token prefix");

  // Two rows remain of the five inserts tried for this marina, so the refused ones left nothing
  // behind.
  auto rows = ListDevices(ctx_, db(), marina_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, browser.id);
  EXPECT_EQ(rows[0].access, "browser");
  EXPECT_EQ(rows[0].user_name, "Office");
  EXPECT_EQ(rows[1].access, "token");

  ExpectErr([&] { RevokeDevice(ctx_, db(), marina_, elsewhere.id, now_); }, kErrNotFound,
            "a device of another marina");
  // DeviceByID takes no scope, which lets the test see that the refused revocation did not touch
  // the other marina's device.
  EXPECT_TRUE(IsZero(DeviceByID(ctx_, db(), elsewhere.id).revoked_at));
  EXPECT_TRUE(RevokeDevice(ctx_, db(), marina_, plain.id, now_ + seconds(1)));
  EXPECT_FALSE(RevokeDevice(ctx_, db(), marina_, plain.id, now_ + seconds(2)));
  EXPECT_EQ(GetDevice(ctx_, db(), marina_, plain.id).revoked_at, now_ + seconds(1));
  EXPECT_EQ(ListDevices(ctx_, db(), marina_).size(), 2u) << "revoked devices stay listed";

  EXPECT_EQ(DeviceByPrefix(ctx_, db(), "dt_c").id, elsewhere.id);
  EXPECT_EQ(DeviceByPrefix(ctx_, db(), "dt_a").revoked_at, now_ + seconds(1));
  ExpectErr([&] { DeviceByPrefix(ctx_, db(), "dt_z"); }, kErrNotFound);
  // The wrapper counts the statements sent through it. Malformed ids, "abc" and a real id short of
  // its first character, must be refused before any SQL runs, hence zero.
  CountingRunner counting(db());
  ExpectErr([&] { DeviceByID(ctx_, counting, "abc"); }, kErrNotFound);
  ExpectErr([&] { GetDevice(ctx_, counting, marina_, plain.id.substr(1)); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { DeviceByID(ctx_, db(), NewID()); }, kErrNotFound);

  TouchDevice(ctx_, db(), browser.id, now_ + hours(1));
  Device touched = DeviceByID(ctx_, db(), browser.id);
  EXPECT_EQ(touched.last_used_at, now_ + hours(1));
  EXPECT_EQ(touched.updated_at, now_);
}

TEST_P(CredentialStoreTest, PairingCodesAreConsumedOnce) {
  PairingCode code = NewCode("pc-1", now_ + hours(1));
  code.kind = "desktop";
  InsertPairingCode(ctx_, db(), code);
  ExpectErr([&] { InsertPairingCode(ctx_, db(), NewCode("pc-1", now_)); }, kErrConflict);
  // This code expires at now_ and is consumed at now_, which pins the boundary: a code is open
  // only while expires_at is later than the given time.
  InsertPairingCode(ctx_, db(), NewCode("pc-exp", now_));

  ExpectErr([&] { ConsumePairingCode(ctx_, db(), "pc-exp", now_); }, kErrNotFound,
            "expiring at the given time");
  ExpectErr([&] { ConsumePairingCode(ctx_, db(), "pc-none", now_); }, kErrNotFound);
  PairingCode got = ConsumePairingCode(ctx_, db(), "pc-1", now_ + seconds(1));
  EXPECT_EQ(got.id, code.id);
  EXPECT_EQ(got.kind, "desktop");
  EXPECT_EQ(got.used_at, now_ + seconds(1));
  EXPECT_EQ(got.updated_at, now_ + seconds(1));
  EXPECT_EQ(got.device_id, "");
  ExpectErr([&] { ConsumePairingCode(ctx_, db(), "pc-1", now_ + seconds(2)); }, kErrNotFound,
            "second use");

  InsertPairingCode(ctx_, db(), NewCode("pc-race", now_ + hours(1)));
  // Six contenders try for one code. The lambda yields true only for a call that got the code, and
  // exactly one may.
  EXPECT_EQ(Race(db(), 6,
                 [&](const Context& c, Tx& tx) {
                   return ConsumePairingCode(c, tx, "pc-race", now_).code_hash == "pc-race";
                 }),
            1);

  // The device created with the code is linked to it; the link clears when it goes.
  Device d = NewDevice(marina_, "dt_paired");
  // Code and device refer to each other, so the order matters: the code already exists, the device
  // is inserted naming it, and the link back is set last.
  d.pairing_code_id = code.id;
  InsertDevice(ctx_, db(), d);
  SetPairingDevice(ctx_, db(), code.id, d.id, now_ + seconds(3));
  EXPECT_NO_THROW(SetPairingDevice(ctx_, db(), NewID(), d.id, now_));
  // The column is read with plain SQL because the code is already used and ConsumePairingCode
  // would no longer return it.
  auto linked = [&] {
    return db()
        .QueryRow(ctx_, "SELECT device_id FROM pairing_codes WHERE id = ?", {code.id})
        ->Text(0);
  };
  EXPECT_EQ(linked(), d.id);
  EXPECT_EQ(DeviceByID(ctx_, db(), d.id).pairing_code_id, code.id);
  // The store only revokes devices, so the row is deleted directly. The link then reads as empty
  // without any further store call.
  db().Exec(ctx_, "DELETE FROM devices WHERE id = ?", {d.id});
  EXPECT_EQ(linked(), "");
}

// Places codes on and just past the cut-off of now_ + 2h. "used" would expire at 9h but is used at
// the cut-off, "expired" ends exactly there, and "open" ends one microsecond later, so two rows
// go.
TEST_P(CredentialStoreTest, DeleteStalePairingCodes) {
  const Time cut = now_ + hours(2);
  InsertPairingCode(ctx_, db(), NewCode("used", now_ + hours(9)));
  ConsumePairingCode(ctx_, db(), "used", cut);  // used exactly at the cut-off
  InsertPairingCode(ctx_, db(), NewCode("expired", cut));
  InsertPairingCode(ctx_, db(), NewCode("open", cut + std::chrono::microseconds(1)));
  EXPECT_EQ(DeleteStalePairingCodes(ctx_, db(), cut), 2);
  // The count could be right with the wrong rows gone; consuming the open code shows that it is
  // the survivor.
  EXPECT_EQ(ConsumePairingCode(ctx_, db(), "open", now_).code_hash, "open");
}

VORLO_STORE_SUITE(CredentialStoreTest);

}  // namespace
}  // namespace vorlo::store
