/*
 * Checks how audit entries are redacted, dated and stored. Two plain tests cover the key filter
 * and the timestamp text; the WriterTest cases run once per database kind, write through a Writer
 * and read the row back, mostly as the newest entry of the fixture's marina. The fixture and the
 * writer share one fake clock, so the loops move it on before each write to make "newest" well
 * defined. Expected diffs are either spelled out in a table or computed with the same Parse,
 * Redact and Encode calls.
 */
#include "domain/audit/audit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "clock/clock.h"
#include "migrations/testdb.h"
#include "reqctx/reqctx.h"
#include "store/audit.h"
#include "store/db/testdb.h"

namespace vorlo::audit {
namespace {

using namespace std::chrono;
using nlohmann::ordered_json;

// The two lists pin down how names match: case is ignored, and a near miss is kept.
// "password_hash" goes but "old_password" stays, and "Email" goes but "email_address" stays.
TEST(Redact, DropsSensitiveKeysAtEveryDepth) {
  const std::string_view kDropped[] = {"Password", "password_hash", "TOTP_Secret", "refresh_token",
                                       "webhookSecretRef", "Email", "code", "phone"};
  const std::string_view kKept[] = {"old_password", "customer_email", "email_address",
                                    "phone_number", "item_code", "postcode", "name"};
  for (auto k : kDropped) EXPECT_TRUE(SensitiveKey(k)) << k;
  for (auto k : kKept) EXPECT_FALSE(SensitiveKey(k)) << k;

  // Only member names are tested, so the array element "code" survives while a member called
  // "code" would not. An object that loses its last member stays as {} and is not removed from its
  // parent.
  ordered_json in = json::Parse(
      R"({"name":"n","password":"p","nested":[{"api_token":"t","n":1},"code"],"x":{"email":"e"}})");
  EXPECT_EQ(json::Encode(Redact(in)), R"({"name":"n","nested":[{"n":1},"code"],"x":{}})");
  EXPECT_EQ(json::Encode(Redact(json::Parse(R"(["a",{"secret":1}])"))), R"(["a",{}])");
  EXPECT_EQ(json::Encode(Redact(json::Parse("42"))), "42");
  // Neighbouring sensitive keys, first and last, all go; the input stays as it was.
  ordered_json row = json::Parse(R"({"password":1,"token":2,"a":{"code":3,"phone":4},"email":5})");
  EXPECT_EQ(json::Encode(Redact(row)), R"({"a":{}})");
  // Still password, token, a and email: four members, so Redact worked on a copy.
  EXPECT_EQ(row.size(), 4u);
}

TEST(FormatOfflineTime, TrimsFraction) {
  Time t = Time(sys_days(year(2025) / 5 / 1) + 10h + 15min + 30s);
  // A whole second prints no fraction at all, 500 ms prints as .5 without trailing zeros, and 1 us
  // needs all six digits.
  EXPECT_EQ(FormatOfflineTime(t), "2025-05-01T10:15:30Z");
  EXPECT_EQ(FormatOfflineTime(t + 500ms), "2025-05-01T10:15:30.5Z");
  EXPECT_EQ(FormatOfflineTime(t + 1us), "2025-05-01T10:15:30.000001Z");
}

// Gives each test a migrated database of the kind under test, with one organisation and one marina
// in it.
class WriterTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    tdb_ = migrations::MigratedTestDB(GetParam());
    clock_.Set(now_);
    org_ = store::NewID();
    marina_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {org_, "Org", now_, now_});
    db().Exec(ctx_,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {marina_, org_, "porto", "Porto", now_, now_});
  }
  store::DB& db() { return tdb_->db(); }
  // A complete entry that Write accepts, so a test can change or clear just the field it is about.
  Entry Base(std::string diff = "") {
    return Entry{.organization_id = org_,
                 .marina_id = marina_,
                 .actor = {"user", "u-1"},
                 .action = "customer.update",
                 .entity_type = "customer",
                 .entity_id = "c-1",
                 .diff = std::move(diff)};
  }
  // The newest entry of the marina.
  store::AuditEntry Last() {
    // The scope is built straight from the two ids, with no principal involved. EXPECT_FALSE does
    // not stop the test, so the next line must avoid calling front() on an empty page.
    auto page = store::ListAudit(ctx_, db(), store::MarinaScope::Unchecked(marina_, org_), {}, "", 1);
    EXPECT_FALSE(page.items.empty());
    return page.items.empty() ? store::AuditEntry{} : page.items.front();
  }
  // The stored diff as one canonical text (PostgreSQL's JSONB reorders and spaces it).
  std::string DiffOf(const store::AuditEntry& e) {
    // "NULL" in capitals marks a missing diff; a stored JSON null would come out of dump() as
    // "null", so the two stay apart.
    if (e.diff.empty()) return "NULL";
    return json::Parse(e.diff.bytes()).dump();
  }
  // Context of an HTTP-like request. A zero `queued` stands for a request that was not queued
  // offline.
  Context Request(std::string ip, Time queued) {
    auto info = std::make_shared<reqctx::Info>();
    info->request_id = "req-7";
    info->client_ip = std::move(ip);
    info->offline_queued_at = queued;
    return reqctx::With(ctx_, info);
  }

  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  // Must be declared after clock_, which its initialiser uses: members are initialised in
  // declaration order.
  Writer writer_{clock_};
  // The odd microseconds make the created_at check fail if the store rounds to milliseconds or
  // seconds.
  Time now_ = Time(sys_days(year(2025) / 6 / 15) + 9h + 123456us);
  std::string org_, marina_;
};

TEST_P(WriterTest, WritesTheRowOutsideARequest) {
  Entry e = Base(R"({"name":"x","password":"p","nested":[{"api_token":"t","n":1}]})");
  // An empty actor is written as "system" with no id.
  e.actor = {};
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { writer_.Write(c, tx, e); });
  store::AuditEntry got = Last();
  EXPECT_EQ(got.actor_type, "system");
  EXPECT_EQ(got.actor_id, "");
  EXPECT_EQ(got.action, "customer.update");
  EXPECT_EQ(got.entity_type, "customer");
  EXPECT_EQ(got.entity_id, "c-1");
  EXPECT_EQ(got.organization_id, org_);
  EXPECT_EQ(got.created_at, now_);
  // 36 characters is the length of a UUID in text form.
  EXPECT_EQ(got.id.size(), 36u);
  EXPECT_EQ(nlohmann::json::parse(DiffOf(got)),
            nlohmann::json::parse(R"({"name":"x","nested":[{"n":1}]})"));
  // Outside a request the two texts are empty, not NULL.
  auto row = db().Query(ctx_,
                        "SELECT request_id IS NULL, ip IS NULL, actor_id IS NULL, request_id, ip "
                        "FROM audit_log WHERE id = ?",
                        {got.id});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_FALSE(row[0].Bool(0));
  EXPECT_FALSE(row[0].Bool(1));
  // The actor id is a real NULL here although got.actor_id read as "" above, which is why this
  // test needs the raw query.
  EXPECT_TRUE(row[0].Bool(2));
  EXPECT_EQ(row[0].Text(3), "");
  EXPECT_EQ(row[0].Text(4), "");
}

TEST_P(WriterTest, Diffs) {
  Time queued = Time(sys_days(year(2025) / 5 / 1) + 10h + 15min + 30s + 500ms);
  struct Case {
    std::string name;
    std::string diff;
    Time queued;
    std::string want;
  };
  // Text that is not JSON gives a NULL diff and does not fail the write, while a diff with only
  // sensitive members becomes {}. For queued requests the time is added to an object unless it
  // already has that member; an array cannot hold it, so it moves under "diff".
  const Case kCases[] = {
      {"absent", "", Time{}, "NULL"},
      {"only sensitive", R"({"token":"t"})", Time{}, "{}"},
      {"not JSON", "{oops", Time{}, "NULL"},
      {"offline, none", "", queued, R"({"offline_queued_at":"2025-05-01T10:15:30.5Z"})"},
      {"offline, array", R"([1,{"secret":2}])", queued,
       R"({"diff":[1,{}],"offline_queued_at":"2025-05-01T10:15:30.5Z"})"},
      {"offline, kept", R"({"offline_queued_at":"mine","a":1})", queued,
       R"({"a":1,"offline_queued_at":"mine"})"},
      {"offline, added", R"({"a":1})", queued,
       R"({"a":1,"offline_queued_at":"2025-05-01T10:15:30.5Z"})"},
  };
  for (const Case& c : kCases) {
    clock_.Advance(1s);  // keeps the ids' order and the newest entry unambiguous
    writer_.Write(Request("2001:DB8::1", c.queued), db(), Base(c.diff));
    store::AuditEntry got = Last();
    // Compared as unordered JSON: PostgreSQL's JSONB keeps no member order.
    EXPECT_EQ(nlohmann::json::parse(DiffOf(got) == "NULL" ? "null" : DiffOf(got)),
              nlohmann::json::parse(c.want == "NULL" ? "null" : c.want))
        << c.name;
    // The comparison above turns "NULL" into a JSON null on both sides, so a stored JSON null
    // would pass for a missing diff; this line tells them apart.
    EXPECT_EQ(DiffOf(got) == "NULL", c.want == "NULL") << c.name;
    EXPECT_EQ(got.request_id, "req-7");
    // The address was passed as 2001:DB8::1, so it is stored in its normalised lower-case form.
    EXPECT_EQ(got.ip, "2001:db8::1");
  }
  writer_.Write(Request("not-an-ip", Time{}), db(), Base());
  EXPECT_EQ(Last().ip, "");
}

// Whatever the shape of the diff, the stored text is the parsed, redacted and re-encoded one:
// diffs already in that form are stored as given, the rest go through the parser.
TEST_P(WriterTest, StoresTheDiffAsReEncoded) {
  // 65 nested arrays. Whether this depth is accepted is left to json::Parse, because the expected
  // value below comes from the same call.
  const std::string kDeep = std::string(65, '[') + std::string(65, ']');
  // Besides plain objects, the list holds what a shortcut around the parser could get wrong:
  // repeated names, escapes, extra spaces, unusual numbers, non-object values, trailing text and
  // broken JSON.
  const std::string kCases[] = {
      R"({"status":"active","created":["a","b"],"n":-12,"ok":true,"x":null,"e":{},"l":[]})",
      R"({"nested":[{"api_token":"t","n":1}],"k":0})",
      R"({"Password2":"p","a":1})",
      R"({"a":1,"a":2,"b":3})",
      R"({"a":"x\"y","b":"\u0041"})",
      R"({"html":"<b>&"})",
      "{\"name\":\"Gr\u00fcn\"}",
      R"({"a": 1})",
      R"({"n":-0,"m":1.50,"e":1e3,"big":12345678901234567890})",
      R"({"n":007})",
      R"([1,"two",false])",
      R"("text")",
      "42",
      R"({"a":1}x)",
      R"({"a":})",
      kDeep,
  };
  for (const std::string& diff : kCases) {
    clock_.Advance(1s);
    writer_.Write(ctx_, db(), Base(diff));
    store::AuditEntry got = Last();
    // Stays "NULL" when Parse throws, matching what the writer stores for text it cannot parse.
    std::string want = "NULL";
    try {
      want = json::Encode(Redact(json::Parse(diff)));
    } catch (const Error&) {
    }
    if (GetParam() == store::Kind::kSQLite) {
      // SQLite gives the text back unchanged, so this compares bytes and also catches differences
      // in spacing, member order and escapes.
      EXPECT_EQ(got.diff.empty() ? "NULL" : got.diff.bytes(), want) << diff;
    } else {
      EXPECT_EQ(DiffOf(got) == "NULL" ? nlohmann::json() : nlohmann::json::parse(DiffOf(got)),
                want == "NULL" ? nlohmann::json() : nlohmann::json::parse(want))
          << diff;
    }
  }
}

TEST_P(WriterTest, Failures) {
  Entry no_action = Base();
  no_action.action.clear();
  Entry no_type = Base();
  no_type.entity_type.clear();
  // An entry without an action or an entity type is refused with kErrEntryIncomplete, and the
  // empty table afterwards shows that no row was left behind.
  for (const Entry& e : {no_action, no_type}) {
    try {
      writer_.Write(ctx_, db(), e);
      ADD_FAILURE() << "written";
    } catch (const Error& err) {
      EXPECT_TRUE(errors::Is(err, kErrEntryIncomplete));
    }
  }
  EXPECT_TRUE(db().Query(ctx_, "SELECT id FROM audit_log").empty());

  // The table refuses an unknown actor type; the caller's transaction rolls back with it.
  Entry bad = Base();
  bad.actor = {"robot", "r"};
  try {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      // A visible change made before the failing write, so that the final query can prove the
      // rollback.
      tx.Exec(c, "UPDATE marinas SET name = 'changed' WHERE id = ?", {marina_});
      writer_.Write(c, tx, bad);
    });
    ADD_FAILURE() << "written";
  } catch (const Error& err) {
    // rfind with start position 0 can only match at the very beginning, so this tests for the
    // prefix.
    EXPECT_EQ(std::string(err.message()).rfind("audit: write: ", 0), 0u) << err.what();
  }
  auto name = db().Query(ctx_, "SELECT name FROM marinas WHERE id = ?", {marina_});
  EXPECT_EQ(name[0].Text(0), "Porto");
}

INSTANTIATE_TEST_SUITE_P(Engines, WriterTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::audit
