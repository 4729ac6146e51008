// The database fixture of the demo tests: one engine's database, an application on it with a
// settable clock at a fixed instant, and its own data directory, removed afterwards; empty, or
// a copy of the demo seeded once for the test run.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "app/components.h"
#include "base/test_dir.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "domain/auth/password.h"
#include "store/db/testdb.h"

namespace vorlo::demo {

inline constexpr const char* kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
inline constexpr const char* kPassword = "demo-password-1";

// Wednesday 18 March 2026, 10:00 in Rome: inside the season, far from a year's end, a working
// day outside July and August.
inline Time DemoNow() {
  return Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 18}) + std::chrono::hours(9);
}

// The creation run's result, as the seeding program leaves it beside the demo for the programs
// that copy the demo instead of seeding it.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(
    SeedResult, created, organization_id, marina_id, owner_email, password, users, maps, berths,
    customers, vessels, documents, items, price_lists, price_rules, contracts, transits, quotes,
    inquiries, allocations, berth_rows, cell_rows, land_rows, releases, presences, installments,
    renewal_campaigns, renewal_proposals, charters, addenda, waitlist_entries, rights, mandates,
    transfers, fee_runs, millesimal_tables, common_charge_runs, holder_installments, templates,
    generated_documents, communications, deadlines, charges, charge_exports, opening_balances,
    payments, refunds, customers_credit, cash_sessions, counter_sales, fiscal_documents,
    payment_requests, reminder_items, dunning_exclusion, online_sellable, history_contracts,
    history_transits, history_payments)

// An application on `db` with the clock `clock` and the data directory `dir`, migrated.
inline std::unique_ptr<app::App> NewDemoApp(std::shared_ptr<store::DB> db,
                                            const std::filesystem::path& dir,
                                            std::shared_ptr<clock::Fake> clock) {
  std::map<std::string, std::string> env = {{"VORLO_SECRET_KEY", kKey},
                                            {"VORLO_DATA_DIR", dir.string()}};
  config::Config cfg = config::Load([env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  ext::Options o;
  o.clock = std::move(clock);
  o.db = std::move(db);
  o.argon2 = std::make_shared<auth::Argon2Params>(
      auth::Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1});
  auto a = app::App::NewWithOptions(Context(), std::move(cfg), "v1.0.0", log::Logger(), {},
                                    std::move(o));
  a->Prepare(Context());
  return a;
}

// The demo seeded at DemoNow(), once per engine for the whole test run: the database as a
// template (PostgreSQL's template database, SQLite's kept file) and the data directory beside
// it. Under ctest the entry demo_seeded_test_<engine> makes it in VORLO_TEST_DEMO_DIR before
// the tests that copy it start; without that variable a test program makes its own.
struct SeededDemo {
  store::TestTemplate from;
  std::filesystem::path data;
  std::filesystem::path result;  // the creation run's SeedResult as JSON

  // What the creation run that made the demo returned. Call it after a copy of the demo was
  // made, which seeds it when no other program has.
  SeedResult Result() const {
    std::ifstream in(result);
    EXPECT_TRUE(in.good()) << "no seed result at " << result;
    return in.good() ? nlohmann::json::parse(in).get<SeedResult>() : SeedResult{};
  }

  static const SeededDemo& Of(store::Kind kind) {
    static const SeededDemo sqlite = Make(store::Kind::kSQLite);
    static const SeededDemo postgres = Make(store::Kind::kPostgres);
    return kind == store::Kind::kPostgres ? postgres : sqlite;
  }

 private:
  static SeededDemo Make(store::Kind kind) {
    const char* shared = std::getenv("VORLO_TEST_DEMO_DIR");
    const bool kept = shared != nullptr && *shared != '\0';
    const std::filesystem::path base =
        kept ? std::filesystem::path(shared)
             : std::filesystem::temp_directory_path() /
                   fmt::format("vorlo-demo-seeded-{}", ::getpid());
    SeededDemo d;
    d.data = base / store::KindName(kind) / "data";
    d.result = base / store::KindName(kind) / "seed-result.json";
    d.from.name = kept ? "vorlo_demo_seeded" : fmt::format("vorlo_demo_seeded_{}", ::getpid());
    if (kept) d.from.sqlite_file = (base / store::KindName(kind) / "vorlo.db").string();
    d.from.prepare = [data = d.data, result = d.result](store::DB& db) {
      std::filesystem::remove_all(data);
      std::filesystem::remove(result);
      auto a = NewDemoApp(std::shared_ptr<store::DB>(&db, [](store::DB*) {}), data,
                          std::make_shared<clock::Fake>(DemoNow()));
      const SeedResult r = SeedDemo(Context(), *a, kPassword);
      std::ofstream(result) << nlohmann::json(r).dump();
    };
    return d;
  }
};

// A directory of the running test's own: "<tmp>/vorlo-demo-<tag>-<pid>-<test>".
inline std::filesystem::path TestDir(std::string_view tag) {
  return vorlo::TestDir(fmt::format("vorlo-demo-{}", tag));
}

inline auth::CreateOwnerResult MakeOwner(app::App& a, std::string org, std::string marina,
                                         std::string slug, std::string email = "o@example.com") {
  return a.components().accounts->CreateOwner(
      Context(), auth::CreateOwnerInput{.email = std::move(email),
                                        .name = "Owner",
                                        .password = kPassword,
                                        .organization = std::move(org),
                                        .marina_name = std::move(marina),
                                        .marina_slug = std::move(slug)});
}

// A database of one engine, an application on it with a fixed clock, and its data directory.
class DemoDBTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  struct Env {
    // An empty database, or with `seeded` a copy of the demo seeded for the run.
    Env(store::Kind kind, std::filesystem::path dir, const SeededDemo* seeded = nullptr)
        : tdb(seeded != nullptr ? std::make_unique<store::TestDB>(kind, seeded->from)
                                : std::make_unique<store::TestDB>(kind)),
          db(&tdb->db(), [](store::DB*) {}),
          dir(std::move(dir)) {
      std::filesystem::remove_all(this->dir);
      if (seeded != nullptr) {
        std::filesystem::copy(seeded->data, this->dir, std::filesystem::copy_options::recursive);
      }
      clock = std::make_shared<clock::Fake>(DemoNow());
      app = NewApp();
    }
    ~Env() {
      app.reset();
      std::filesystem::remove_all(dir);
    }
    std::unique_ptr<app::App> NewApp() { return NewDemoApp(db, dir, clock); }
    std::unique_ptr<store::TestDB> tdb;
    std::shared_ptr<store::DB> db;
    std::filesystem::path dir;
    std::shared_ptr<clock::Fake> clock;
    std::unique_ptr<app::App> app;
  };

  std::unique_ptr<Env> NewEnv(std::string_view tag) {
    return std::make_unique<Env>(GetParam(), TestDir(fmt::format("{}-{}", tag,
                                                                 store::KindName(GetParam()))));
  }
  // A copy of the demo seeded for the run, with its own data directory.
  std::unique_ptr<Env> SeededEnv(std::string_view tag) {
    return std::make_unique<Env>(
        GetParam(), TestDir(fmt::format("{}-{}", tag, store::KindName(GetParam()))),
        &SeededDemo::Of(GetParam()));
  }
};

}  // namespace vorlo::demo
