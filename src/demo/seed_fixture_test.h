// The database fixture of the demo tests: one engine's database, an application on it with a
// settable clock at a fixed instant, and its own data directory, removed afterwards.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/components.h"
#include "clock/clock.h"
#include "domain/auth/password.h"
#include "store/db/testdb.h"

namespace vorlo::demo {

inline constexpr const char* kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
inline constexpr const char* kPassword = "demo-password-1";

// 15 March 2026, 10:00 UTC: inside the season, far from a year's end.
inline Time DemoNow() {
  return Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 15}) + std::chrono::hours(10);
}

inline std::filesystem::path TestDir(std::string_view tag) {
  return std::filesystem::temp_directory_path() /
         fmt::format("vorlo-demo-{}-{}-{}", ::getpid(), tag,
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    explicit Env(store::Kind kind, std::filesystem::path dir)
        : tdb(kind), db(&tdb.db(), [](store::DB*) {}), dir(std::move(dir)) {
      std::filesystem::remove_all(this->dir);
      clock = std::make_shared<clock::Fake>(DemoNow());
      app = NewApp();
    }
    ~Env() {
      app.reset();
      std::filesystem::remove_all(dir);
    }
    std::unique_ptr<app::App> NewApp() {
      std::map<std::string, std::string> env = {{"VORLO_SECRET_KEY", kKey},
                                                {"VORLO_DATA_DIR", dir.string()}};
      config::Config cfg = config::Load([env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
      });
      ext::Options o;
      o.clock = clock;
      o.db = db;
      o.argon2 = std::make_shared<auth::Argon2Params>(
          auth::Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1});
      auto a = app::App::NewWithOptions(Context(), std::move(cfg), "v1.0.0", log::Logger(), {},
                                        std::move(o));
      a->Prepare(Context());
      return a;
    }
    store::TestDB tdb;
    std::shared_ptr<store::DB> db;
    std::filesystem::path dir;
    std::shared_ptr<clock::Fake> clock;
    std::unique_ptr<app::App> app;
  };

  std::unique_ptr<Env> NewEnv(std::string_view tag) {
    return std::make_unique<Env>(GetParam(), TestDir(fmt::format("{}-{}", tag,
                                                                 store::KindName(GetParam()))));
  }
};

}  // namespace vorlo::demo
