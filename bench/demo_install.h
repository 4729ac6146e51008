// A fresh installation for the demo benchmarks: an application on a data directory of its own
// and the demo marina's owner, as `vorlo seed demo` makes them before its steps.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/app.h"
#include "app/components.h"
#include "config/config.h"
#include "demo/seed.h"
#include "domain/auth/service.h"

namespace vorlo::bench {

inline constexpr std::string_view kDemoBenchKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// An application on the fresh data directory `dir` (emptied first), prepared.
inline std::unique_ptr<app::App> NewDemoApp(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::map<std::string, std::string> env = {{"VORLO_SECRET_KEY", std::string(kDemoBenchKey)},
                                            {"VORLO_DATA_DIR", dir.string()},
                                            {"VORLO_ADDR", "127.0.0.1:0"},
                                            {"VORLO_LOG_LEVEL", "error"}};
  config::Config cfg = config::Load([env](std::string_view n) -> std::optional<std::string> {
    auto it = env.find(std::string(n));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  const Context ctx;
  std::unique_ptr<app::App> a = app::App::New(ctx, std::move(cfg), "v1.0.0", log::Logger());
  a->Prepare(ctx);
  return a;
}

// The owner of a new organisation and its marina "porto-demo" followed by `suffix`, written
// into `r`; returns the seeding principal.
inline auth::Principal NewDemoOwner(const Context& ctx, app::App& app, demo::SeedResult& r,
                                    std::string_view suffix = "") {
  auth::CreateOwnerResult created = app.components().accounts->CreateOwner(
      ctx, auth::CreateOwnerInput{.email = fmt::format("owner{}@demo.example", suffix),
                                  .name = "Owner",
                                  .password = "bench-password-1",
                                  .organization = fmt::format("Demo{}", suffix),
                                  .marina_name = fmt::format("Porto Demo{}", suffix),
                                  .marina_slug = fmt::format("porto-demo{}", suffix),
                                  .timezone = "Europe/Rome", .locale = "it"});
  r.organization_id = created.organization_id;
  r.marina_id = created.marina_id;
  return demo::SeedPrincipal(created.user_id, created.organization_id);
}

}  // namespace vorlo::bench
