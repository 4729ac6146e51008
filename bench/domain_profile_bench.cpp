// The public profile. BM_ProfileReencode re-encodes a PNG of 20 and of 40 million pixels into
// the 2400-pixel photo: the time should grow with the pixels (at most about 2.2× for twice the
// pixels) and the peak resident size (counter peak_rss_mb, read after the run; run each size
// alone with --benchmark_filter to compare) hardly at all, since the decoder feeds the shrink one
// row at a time and only one target row of accumulators is held. BM_ProfileOccupancyHit times
// the public occupancy answered from its cache, beside BM_ProfileResolve, the reads of the slug
// resolution in the read transaction that every public read costs: a hit should stay within
// about 1.5× of it. BM_ProfileOccupancyMiss counts the statements of a computation for 200 and
// 2,000 berths (the count stays the same, the rows grow). SQLite on a file.
#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>

#include "statement_counter.h"
#include "clock/clock.h"
#include "domain/profile/image.h"
#include "domain/profile/service.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/marina_profile.h"
#include "store/organizations.h"

namespace {

using namespace vorlo;

void BenchPNGWrite(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void BenchPNGFlush(png_structp) {}

// A smooth PNG of w × h pixels with alpha, written row by row (so that making it leaves the
// peak resident size to the re-encoding), made once per size.
const std::string& BigPNG(int64_t w, int64_t h) {
  static std::map<int64_t, std::string> made;
  auto it = made.find(w * h);
  if (it != made.end()) return it->second;
  std::string& out = made[w * h];
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, BenchPNGWrite, BenchPNGFlush);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = &row[static_cast<size_t>(x * 4)];
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 128;
      p[3] = static_cast<uint8_t>(128 + x % 128);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_ProfileReencode(benchmark::State& state) {
  int64_t mpx = state.range(0);
  int64_t w = mpx == 20 ? 5000 : 8000, h = mpx == 20 ? 4000 : 5000;
  const std::string& png = BigPNG(w, h);
  for (auto _ : state) {
    profile::Encoded out = profile::reencode(png, "image/png");
    benchmark::DoNotOptimize(out.bytes.data());
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ProfileReencode)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(2);

struct ProfileBenchMarina {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  clock::Fake clock{Time(std::chrono::seconds(1735689600))};  // 1 January 2025
  std::unique_ptr<profile::Service> svc;

  std::string marina_id, org_id;

  explicit ProfileBenchMarina(int berths = 0) {
    tdb = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = tdb->db();
    migrations::Migrate(ctx, db);
    svc = std::make_unique<profile::Service>(profile::Deps{.db = &db, .clock = &clock});
    Time now = clock.Now();
    std::string org = store::NewID(), marina = store::NewID();
    marina_id = marina;
    org_id = org;
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org, "Porto", now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'porto-uno', 'Porto', ?, ?)",
            {marina, org, now, now});
    db.Exec(ctx,
            "INSERT INTO berth_categories (id, marina_id, code, name, applies_to, created_at, "
            "updated_at) VALUES (?, ?, 'T1', '{\"it\":\"T1\"}', '[\"berth\"]', ?, ?)",
            {store::NewID(), marina, now, now});
    std::string map = store::NewID();
    db.Exec(ctx,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 100000, 100000, ?, ?)",
            {map, marina, now, now});
    for (int i = 0; i < berths; ++i) {
      db.Exec(ctx,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "price_class, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1000, 900, 400, "
              "1200, 1200, 400, 'finger', 'T1', ?, ?)",
              {store::NewID(), marina, map, "B" + std::to_string(i), int64_t{500} * (i % 100),
               now, now});
    }
    // A closure of today, so that the structure and group reads run too.
    db.Exec(ctx,
            "INSERT INTO closures (id, marina_id, scope_type, scope_id, from_date, to_date, "
            "reason, created_at, updated_at) VALUES (?, ?, 'map', ?, '2025-01-01', '2025-01-01', "
            "'Lavori', ?, ?)",
            {store::NewID(), marina, map, now, now});
    auth::Principal owner{.kind = "user", .grants = {{org, marina, auth::Role::kOwner}}};
    profile::Input in;
    in.entrance_lat_e7 = 1;
    in.entrance_lon_e7 = 1;
    in.phone = "1";
    in.show_occupancy = true;
    in.occupancy_categories = {"T1"};
    svc->Put(ctx, owner, marina, 0, in);
    svc->Publish(ctx, owner, marina, 1);
    svc->PublicOccupancy(ctx, "porto-uno");
  }
};

// The statements of one occupancy computation (a cache miss) for 200 and 2,000 berths: the
// same number, more rows each.
void BM_ProfileOccupancyMiss(benchmark::State& state) {
  ProfileBenchMarina m(static_cast<int>(state.range(0)));
  store::MarinaScope scope = store::MarinaScope::Unchecked(m.marina_id, m.org_id);
  int64_t statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(m.tdb->db());
    nlohmann::ordered_json data = profile::occupancyOf(
        m.ctx, counter, scope, calendar::Date::FromCivil(2025, 1, 1), {"T1"}, m.clock.Now());
    benchmark::DoNotOptimize(data);
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_ProfileOccupancyMiss)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ProfileOccupancyHit(benchmark::State& state) {
  ProfileBenchMarina m;
  for (auto _ : state) benchmark::DoNotOptimize(m.svc->PublicOccupancy(m.ctx, "porto-uno"));
}
BENCHMARK(BM_ProfileOccupancyHit);

// The reads of the service's slug resolution, in the read transaction every public read opens.
void BM_ProfileResolve(benchmark::State& state) {
  ProfileBenchMarina m;
  for (auto _ : state) {
    bool published = m.tdb->db().ReadTx(m.ctx, [&](const Context& cx, store::Tx& tx) {
      store::Marina marina = store::MarinaBySlug(cx, tx, "porto-uno");
      store::MarinaScope scope = store::SystemMarinaScope(cx, tx, marina.id);
      return store::GetMarinaProfile(cx, tx, scope).published;
    });
    benchmark::DoNotOptimize(published);
  }
}
BENCHMARK(BM_ProfileResolve);

}  // namespace
