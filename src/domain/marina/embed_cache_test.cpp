/*
 * Drives the cache with a fake clock, first over a counting lookup and then over the real service
 * and a database. The call counter shows whether an answer came from the map or from the lookup,
 * and Size shows what an insertion into a full map evicted. The last suite checks that an update
 * made through the service stays hidden until the entry expires.
 */
#include "domain/marina/embed_cache.h"

#include <gtest/gtest.h>

#include <map>

#include "domain/auth/errors.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::marina {
namespace {

using namespace std::chrono_literals;
using Answer = std::pair<std::vector<std::string>, bool>;
constexpr Sentinel kEmbedTestDBDown{"store: connection refused"};

// A lookup over a table of slugs that counts its calls; "broken" fails like a database error.
struct CountingLookup {
  std::map<std::string, std::vector<std::string>, std::less<>> marinas;
  int calls = 0;
  // The returned function holds a pointer to this object, so the object must outlive the cache;
  // the tests declare it first for that reason.
  EmbedOriginCache::Lookup Fn() {
    return [this](const Context&, std::string_view slug) {
      ++calls;
      if (slug == "broken") throw Error(kEmbedTestDBDown);
      auto it = marinas.find(slug);
      if (it == marinas.end()) throw Error(auth::kErrNotFound);
      PublicMarina m;
      m.slug = std::string(slug);
      m.embed_origins = it->second;
      return m;
    };
  }
};

TEST(EmbedOriginCache, CachesAnswersForTheTimeToLive) {
  clock::Fake clock;
  clock.Set(Time(std::chrono::seconds(1700000000)));
  CountingLookup lookup;
  lookup.marinas["porto"] = {"https://porto.example"};
  lookup.marinas["vuoto"] = {};
  EmbedOriginCache cache(lookup.Fn(), clock);
  Context ctx;

  EXPECT_EQ(cache.EmbedOrigins(ctx, "porto"), (Answer{{"https://porto.example"}, true}));
  clock.Advance(59s);
  auto copy = cache.EmbedOrigins(ctx, "porto");
  copy.first.push_back("changed by the caller");
  EXPECT_EQ(cache.EmbedOrigins(ctx, "porto"), (Answer{{"https://porto.example"}, true}));
  EXPECT_EQ(lookup.calls, 1);
  // Now exactly 60 s after the fill. Freshness needs now to be before the expiry, so this instant
  // already counts as expired and the lookup runs a second time.
  clock.Advance(1s);
  lookup.marinas["porto"].push_back("https://new.example");
  EXPECT_EQ(cache.EmbedOrigins(ctx, "porto").first.size(), 2u);
  EXPECT_EQ(lookup.calls, 2);

  // Unknown slugs are remembered; failures are not.
  EXPECT_EQ(cache.EmbedOrigins(ctx, "nessuno"), (Answer{{}, false}));
  EXPECT_EQ(cache.EmbedOrigins(ctx, "nessuno"), (Answer{{}, false}));
  EXPECT_EQ(lookup.calls, 3);
  EXPECT_EQ(cache.EmbedOrigins(ctx, "broken"), (Answer{{}, false}));
  EXPECT_EQ(cache.EmbedOrigins(ctx, "broken"), (Answer{{}, false}));
  EXPECT_EQ(lookup.calls, 5);
  // A marina with no origins is still known: the flag, not the empty list, tells it from a missing
  // one.
  EXPECT_EQ(cache.EmbedOrigins(ctx, "vuoto"), (Answer{{}, true}));
}

TEST(EmbedOriginCache, AFloodOfUnknownSlugsCannotGrowItPastItsLimit) {
  clock::Fake clock;
  CountingLookup lookup;
  EmbedOriginCache cache(lookup.Fn(), clock, 60s, 8);
  Context ctx;
  for (int i = 0; i < 8; ++i) cache.EmbedOrigins(ctx, "slug-" + std::to_string(i));
  EXPECT_EQ(cache.Size(), 8u);
  // Full and nothing expired: the map is dropped and the new entry stands alone.
  cache.EmbedOrigins(ctx, "one-more");
  EXPECT_EQ(cache.Size(), 1u);
  for (int i = 0; i < 3; ++i) cache.EmbedOrigins(ctx, "early-" + std::to_string(i));
  // Four entries (one-more and three early ones) expire at 60 s; the four added after this step
  // expire at 90 s.
  clock.Advance(30s);
  for (int i = 0; i < 4; ++i) cache.EmbedOrigins(ctx, "late-" + std::to_string(i));
  EXPECT_EQ(cache.Size(), 8u);
  // Full with four expired entries: only those go.
  clock.Advance(31s);
  // At 61 s the four older entries are erased, the four late ones stay, and this one makes five.
  cache.EmbedOrigins(ctx, "after");
  EXPECT_EQ(cache.Size(), 5u);
  for (int i = 0; i < 10000; ++i) cache.EmbedOrigins(ctx, "flood-" + std::to_string(i));
  EXPECT_LE(cache.Size(), 8u);
}

class EmbedOriginsOverServiceTest : public tenancytest::TenancyDBTest {};

// An origin added through the marina update is honoured once the cached entry has expired.
TEST_P(EmbedOriginsOverServiceTest, UpdatedOriginIsHonouredAfterTheTimeToLive) {
  Service svc(Deps{&db(), &clock_, &audit_, &outbox_, {}});
  EmbedOriginCache cache(
      [&svc](const Context& c, std::string_view slug) { return svc.PublicBySlug(c, slug); },
      clock_);
  EXPECT_EQ(cache.EmbedOrigins(ctx_, "porto-uno"), (Answer{{}, true}));
  auth::Principal owner = Owner();
  MarinaPatch patch;
  patch.allowed_embed_origins = {"https://Porto.example/"};
  svc.UpdateMarina(ctx_, &owner, marina_.ID(), 1, patch);
  // The update is committed, yet the entry filled before it still answers.
  EXPECT_EQ(cache.EmbedOrigins(ctx_, "porto-uno"), (Answer{{}, true}));
  clock_.Advance(kEmbedOriginTTL);
  EXPECT_EQ(cache.EmbedOrigins(ctx_, "porto-uno"), (Answer{{"https://porto.example"}, true}));
  // Slugs are compared as written, so this spelling misses the cached entry and the service finds
  // no marina for it.
  EXPECT_EQ(cache.EmbedOrigins(ctx_, "Porto-Uno"), (Answer{{}, false}));
}

VORLO_TENANCY_SUITE(EmbedOriginsOverServiceTest);

}  // namespace
}  // namespace vorlo::marina
