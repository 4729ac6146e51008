// Listing the members of a marina with 500 of them: one query for all members with their
// users (no query per member), so the cost per member is the scan of one joined row. SQLite
// in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/team/team.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace {

using namespace vorlo;

// Measures how long the team service takes to list the members of one marina as their number
// grows. The set-up migrates an in-memory database, inserts an organization, a marina and the
// requested number of users with one membership each, then builds the service and a principal with
// an owner grant on the organization. This all runs before the loop, so the timing covers the
// ListMembers call and its count check.
void BM_ListMembers(benchmark::State& state) {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  migrations::Migrate(ctx, db);
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  Time now = clock.Now();
  std::string org = store::NewID();
  std::string marina = store::NewID();
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
          {org, "Porto", now, now});
  db.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, 'porto-uno', 'Porto', ?, ?)",
          {marina, org, now, now});
  const int members = static_cast<int>(state.range(0));
  std::string owner;
  for (int i = 0; i < members; ++i) {
    std::string user = store::NewID();
    if (i == 0) owner = user;
    db.Exec(ctx,
            "INSERT INTO users (id, email, name, locale, active, created_at, updated_at) "
            "VALUES (?, ?, ?, 'it', 1, ?, ?)",
            {user, "m" + std::to_string(i) + "@porto.it", "Member " + std::to_string(i), now, now});
    // The first membership has the owner role and a null marina_id, the others are dock members of
    // the marina. The listing has to return both kinds: with 50 members, 1 row without a marina
    // and 49 with it.
    db.Exec(ctx,
            "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {store::NewID(), user, org, i == 0 ? store::Value() : store::Value(marina),
             i == 0 ? "owner" : "dock", now, now});
  }
  audit::Writer audit(clock);
  event::Outbox outbox(clock);
  team::Service svc(team::Deps{&db, &clock, nullptr, &audit, &outbox, {}});
  auth::Principal p;
  p.kind = "user";
  p.user_id = owner;
  p.grants.push_back(auth::Grant{org, "", auth::Role::kOwner});
  for (auto _ : state) {
    auto list = svc.ListMembers(ctx, &p, marina);
    // A short or long list ends the run with an error, so no time is reported for the wrong amount
    // of work.
    if (static_cast<int>(list.size()) != members) state.SkipWithError("wrong member count");
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_ListMembers)->Arg(50)->Arg(500);

}  // namespace
