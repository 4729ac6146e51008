/*
 * Exercises the settings store through a parameterised database fixture: defaults before a row
 * exists, version counting over successive saves, values the table's checks refuse, and two
 * threads racing for the first insert. The first test is one long sequence on the same marina,
 * whose version goes 1, 2, 3, 4, so its steps depend on their order. The last test needs no
 * database: it feeds hand-built engine errors to IsGuardViolation.
 */
#include "store/contract_settings.h"

#include <atomic>
#include <thread>

#include "store/db/conn.h"
#include "store/db/errors.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class ContractSettingsTest : public StoreTest {};

TEST_P(ContractSettingsTest, DefaultsUntilTheFirstSaveThenVersionedRows) {
  ContractSettings d = GetContractSettings(ctx_, db(), marina_, now_);
  EXPECT_FALSE(d.stored);
  EXPECT_EQ(d, DefaultContractSettings(marina_.ID(), now_));
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.signature_driver, "paper");
  EXPECT_TRUE(d.require_paper_scan);
  EXPECT_EQ(d.default_policy.bytes(), "{}");
  EXPECT_EQ(d.required_fields.bytes(), "[]");

  // The defaults equal the columns' own defaults.
  db().Exec(ctx_,
            "INSERT INTO contract_settings (marina_id, created_at, updated_at) VALUES (?, ?, ?)",
            {other_.ID(), now_, now_});
  // The bare insert named only the marina and the times, so the other fields read here come from
  // the schema's defaults. This is what catches a default changed on one side only.
  ContractSettings cols = GetContractSettings(ctx_, db(), other_, now_);
  ContractSettings want = DefaultContractSettings(other_.ID(), now_);
  want.stored = true;
  // Compacted so that the comparison does not hang on how an engine spaces the JSON it returns.
  cols.default_policy = cols.default_policy.Compact();
  cols.required_fields = cols.required_fields.Compact();
  EXPECT_EQ(cols, want);

  // A first save against the defaults (or without a version) stores version 2.
  ContractSettings s = d;
  // The other marina already has a row, so a save that went by this field would update the wrong
  // one instead of inserting.
  s.marina_id = other_.ID();  // the scope decides the marina
  s.created_at = Time{};
  s.signature_driver = "otp";
  s.bank_details_enc = "v1:sealed-bank";
  s.office_email_enc = "v1:sealed-mail";
  s.required_fields = JSON(R"(["address","fiscal_code"])");
  Time later = now_ + std::chrono::hours(1);
  // A separate copy, because a refused save has already overwritten marina_id and updated_at in
  // the struct it was given.
  ContractSettings stale = s;
  ExpectErr([&] { SaveContractSettings(ctx_, db(), marina_, 3, stale, later); },
            kErrVersionMismatch, "version 3 without a row");
  EXPECT_FALSE(GetContractSettings(ctx_, db(), marina_, now_).stored);
  SaveContractSettings(ctx_, db(), marina_, 1, s, later);
  EXPECT_EQ(s.version, 2);
  EXPECT_TRUE(s.stored);
  EXPECT_EQ(s.marina_id, marina_.ID());
  EXPECT_EQ(s.created_at, later);
  ContractSettings got = GetContractSettings(ctx_, db(), marina_, now_);
  got.required_fields = got.required_fields.Compact();
  s.required_fields = s.required_fields.Compact();
  EXPECT_EQ(got, s);

  // A stale version changes nothing; created_at never changes; no version overwrites.
  ContractSettings old = s;
  s.arrears_days = 0;
  // The update does not write created_at, so this shifted value stays in the struct while the row
  // keeps the first one, as the last check of this block shows.
  s.created_at = now_ - std::chrono::hours(100);
  // The row is at version 2, so a save expecting 1 matches nothing and the stored threshold stays
  // at 30.
  ExpectErr([&] { SaveContractSettings(ctx_, db(), marina_, 1, s, later); }, kErrVersionMismatch);
  EXPECT_EQ(GetContractSettings(ctx_, db(), marina_, now_).arrears_days, 30);
  SaveContractSettings(ctx_, db(), marina_, 2, s, later);
  EXPECT_EQ(s.version, 3);
  // Expecting 0 drops the version test: the row goes from 3 to 4 whatever the caller last saw.
  SaveContractSettings(ctx_, db(), marina_, 0, s, later);
  EXPECT_EQ(s.version, 4) << "the row's version read back";
  got = GetContractSettings(ctx_, db(), marina_, now_);
  EXPECT_EQ(got.version, 4);
  EXPECT_EQ(got.arrears_days, 0);
  EXPECT_EQ(got.created_at, old.created_at);

  // A first save without a version on another marina also stores version 2.
  MarinaScope third = AddMarina("porto-tre");
  ContractSettings t = DefaultContractSettings("", now_);
  SaveContractSettings(ctx_, db(), third, 0, t, later);
  EXPECT_EQ(t.version, 2);
}

// The save does not validate values itself; the refusals come from the table's checks and reach
// the caller as Error.
TEST_P(ContractSettingsTest, ChecksRefuseBadValuesAndWriteNothing) {
  struct Case {
    const char* what;
    void (*change)(ContractSettings&);
  };
  // Each case spoils one thing in otherwise valid defaults. The numeric ones sit just outside
  // their range, such as 0 and 91 for 1 to 90, so a bound that is off by one shows up.
  const Case cases[] = {
      {"provider without code", [](ContractSettings& s) { s.signature_driver = "provider"; }},
      {"unknown driver", [](ContractSettings& s) { s.signature_driver = "fax"; }},
      {"signature days 0", [](ContractSettings& s) { s.signature_days = 0; }},
      {"signature days 91", [](ContractSettings& s) { s.signature_days = 91; }},
      {"reminder days 31", [](ContractSettings& s) { s.signature_reminder_days = 31; }},
      {"renewal days 366", [](ContractSettings& s) { s.renewal_deadline_days = 366; }},
      {"arrears -1", [](ContractSettings& s) { s.arrears_days = -1; }},
      {"insurance policy", [](ContractSettings& s) { s.insurance_policy = "ignore"; }},
      {"empty policy", [](ContractSettings& s) { s.default_policy = JSON(); }},
  };
  for (const Case& k : cases) {
    ContractSettings s = DefaultContractSettings(marina_.ID(), now_);
    k.change(s);
    // Expecting version 1 with no row leads to the insert, so the refusal is not a version
    // mismatch. The read after it shows that no row was left behind.
    EXPECT_THROW(SaveContractSettings(ctx_, db(), marina_, 1, s, now_), Error) << k.what;
    EXPECT_FALSE(GetContractSettings(ctx_, db(), marina_, now_).stored) << k.what;
  }
  ContractSettings ok = DefaultContractSettings(marina_.ID(), now_);
  ok.signature_driver = "provider";
  ok.provider_code = "acme-sign";
  SaveContractSettings(ctx_, db(), marina_, 1, ok, now_);
  ok.provider_code.clear();
  // The same check on the update path. The stored version is 2 and 2 is expected, so the version
  // test passes and the cleared code, written as NULL, is what gets refused.
  EXPECT_THROW(SaveContractSettings(ctx_, db(), marina_, 2, ok, now_), Error);
  EXPECT_EQ(GetContractSettings(ctx_, db(), marina_, now_).provider_code, "acme-sign");
}

TEST_P(ContractSettingsTest, TwoFirstSavesOneLoses) {
  const MarinaScope scope = marina_;
  std::atomic<int> ready{0}, ok{0}, mismatch{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs;
    // the rest is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      Context ctx;
      // Neither thread saves until both have started, to make the saves overlap. Both
      // interleavings must end alike: if both probes find no row, the loser hits the unique key;
      // if one sees the other's committed row, its expected 1 misses version 2.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
          ContractSettings s = DefaultContractSettings(scope.ID(), now_);
          s.arrears_days = 10 + i;
          SaveContractSettings(c, tx, scope, 1, s, now_);
        });
        // Counted after RunInTx has returned, so an error thrown while the transaction finishes is
        // not taken for a success.
        ++ok;
      } catch (const Error& e) {
        if (errors::Is(e, kErrVersionMismatch)) {
          ++mismatch;
        } else {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(mismatch.load(), 1);
  // Version 2 means one insert and no update on top of it.
  EXPECT_EQ(GetContractSettings(ctx_, db(), marina_, now_).version, 2);
}

// The guard-trigger test the contract stores share (IsGuardViolation), over engine errors as
// each engine reports them.
TEST(ContractGuardViolation, RecognisesOnlyTriggerErrorsNamingTheGuard) {
  auto pg = [](std::string sqlstate, std::string message) {
    DBError info;
    info.engine = DBError::Engine::kPostgres;
    info.sqlstate = std::move(sqlstate);
    info.message = std::move(message);
    return internal::EngineError(info);
  };
  auto lite = [](int code, std::string message) {
    DBError info;
    info.sqlite_code = code;
    info.message = std::move(message);
    return internal::EngineError(info);
  };
  struct Case {
    const char* what;
    Error err;
    bool want;
  };
  // Code, engine and guard name must all agree. The guard's name in a unique or foreign key error
  // does not count, nor does SQLite's trigger code 1811 given as a PostgreSQL state; extra text
  // around the name and a wrapped error still do.
  const Case cases[] = {
      {"pg P0001 naming the guard", pg("P0001", "charge_immutable"), true},
      {"pg P0001 naming another guard", pg("P0001", "template_version_immutable"), false},
      {"pg unique violation", pg("23505", "charge_immutable"), false},
      {"pg code as sqlite", pg("1811", "charge_immutable"), false},
      {"sqlite trigger with more text", lite(1811, "guard: charge_immutable (row 3)"), true},
      {"sqlite foreign key", lite(787, "charge_immutable"), false},
      {"plain error", Error("charge_immutable"), false},
      {"wrapped trigger", errors::Wrap("store: charges", pg("P0001", "charge_immutable")), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGuardViolation(c.err, "charge_immutable"), c.want) << c.what;
  }
}

VORLO_STORE_SUITE(ContractSettingsTest);

}  // namespace
}  // namespace vorlo::store
