// The demo data's steps on SQLite (the application's own database in a fresh data directory),
// counted through SQLite itself: every statement the process starts is seen by `sqlite3_step`,
// whichever runner or application sent it. Each case seeds its own database once per process;
// run one case at a time (--benchmark_filter) since a seed takes minutes under the sanitizer.
//
// - BM_SettleInstallments: the instalment settlement of the contracts step over the demo's
//   contracts. "outside_tx_per_day" is what the step reads on each listed day outside the
//   transactions of the issues ("issued") and settlements ("settled", "statements_per_settle"
//   each, "outside_tx_per_settle" of them before their transaction); it must stay the same
//   whatever the number of contracts.
// - BM_HistoryPayments: weekly payment runs of the history; "open_charge_reads_per_run" must be
//   1.
// - BM_ContractSteps: the steps from contracts to seasonal renewals, once on an installation
//   with the demo's contracts (argument 1) and once on one with twice as many (argument 2: the
//   occupancy step's season made again on a copy of the water map's berths and a twin of every
//   vessel); the second must stay within 2.2 times the first ("times_single", when both run).
//   One counter per step gives its seconds.
// - BM_OperationStepsPerRecord: storage through sensor alerts on fresh installations of one
//   demo marina and of two in one database (twice the records); the statements per row added
//   must stay the same, over all the steps and step by step, and the yard orders read the
//   employees' trades once per run.
// - BM_GatewayBatch against BM_GatewayBatchRaw: one signed gateway batch of the sensor step's
//   readings through the ingest, and the same rows inserted in one plain transaction; the batch
//   must stay within 1.5 times the raw one, and twice the readings (in batches of at most the
//   ingest's limit, as a gateway sends them) within 2.2 times the batch.
// - BM_RerunOperationSteps against BM_RerunOperationStepsRaw: storage through sensor alerts
//   run again on the whole demo, which finds each step done; one counter per step gives its
//   statements (one each is the aim), and the raw case sends the same statements, arguments
//   written in, straight to the database: the re-run must stay within 1.5 times of it.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "app/app.h"
#include "demo_install.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "config/config.h"
#include "demo/rand.h"
#include "demo/seed.h"
#include "demo/seed_history.h"
#include "demo/seed_money.h"
#include "demo/seed_occupancy.h"
#include "domain/auth/service.h"
#include "domain/contract/service.h"
#include "domain/contract/settings.h"
#include "domain/contract/settle.h"
#include "domain/contract/installment_list.h"
#include "domain/harbor/maps.h"
#include "domain/vessel/service.h"
#include "store/collections.h"
#include "store/employees.h"
#include "store/db/types.h"
#include "store/installments.h"
#include "store/users.h"
#include "store/sensor_devices.h"
#include "store/sensors.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"

// --- Statements seen by SQLite -------------------------------------------------------------

namespace {

// A statement counts once, at its first step; its reset or finalisation ends it.
struct StatementLog {
  bool on = false;
  int64_t count = 0;
  bool in_tx = false;
  int64_t outside_tx = 0;  // statements sent outside any transaction
  std::set<sqlite3_stmt*> running;
  std::vector<std::string> texts;     // the statements' texts while on
  std::vector<std::string> expanded;  // with their arguments written in
};

StatementLog& Log() {
  static StatementLog* log = new StatementLog();
  return *log;
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int sqlite3_step(sqlite3_stmt* stmt) {
  static auto real = Real<int (*)(sqlite3_stmt*)>("sqlite3_step");
  StatementLog& log = Log();
  if (log.on && log.running.insert(stmt).second) {
    ++log.count;
    const char* sql = sqlite3_sql(stmt);
    const std::string_view text = sql != nullptr ? sql : "";
    if (text.starts_with("BEGIN")) {
      log.in_tx = true;
    } else if (text.starts_with("COMMIT") || text.starts_with("ROLLBACK")) {
      log.in_tx = false;
    } else if (!log.in_tx) {
      ++log.outside_tx;
    }
    log.texts.emplace_back(text);
    char* full = sqlite3_expanded_sql(stmt);
    log.expanded.emplace_back(full != nullptr ? full : "");
    sqlite3_free(full);
  }
  return real(stmt);
}

int sqlite3_reset(sqlite3_stmt* stmt) {
  static auto real = Real<int (*)(sqlite3_stmt*)>("sqlite3_reset");
  Log().running.erase(stmt);
  return real(stmt);
}

int sqlite3_finalize(sqlite3_stmt* stmt) {
  static auto real = Real<int (*)(sqlite3_stmt*)>("sqlite3_finalize");
  Log().running.erase(stmt);
  return real(stmt);
}

}  // extern "C"

namespace vorlo {
namespace {


// The statements of fn, with their texts.
struct Counted {
  int64_t statements = 0;
  int64_t outside_tx = 0;
  std::vector<std::string> texts;
  std::vector<std::string> expanded;
};
template <class F>
Counted Count(F&& fn) {
  StatementLog& log = Log();
  log.count = 0;
  log.outside_tx = 0;
  log.in_tx = false;
  log.texts.clear();
  log.expanded.clear();
  log.running.clear();
  log.on = true;
  try {
    fn();
  } catch (...) {
    log.on = false;
    throw;
  }
  log.on = false;
  return Counted{log.count, log.outside_tx, std::move(log.texts), std::move(log.expanded)};
}

// The data directories of the fixtures, which live as long as the process: removed at exit.
std::vector<std::filesystem::path>& DataDirs() {
  static auto* dirs = new std::vector<std::filesystem::path>();
  return *dirs;
}

// An application on a fresh data directory `dir`, prepared; the directory goes at exit.
std::unique_ptr<app::App> NewApp(const std::filesystem::path& dir) {
  if (DataDirs().empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const std::filesystem::path& d : DataDirs()) std::filesystem::remove_all(d, ec);
    });
  }
  DataDirs().push_back(dir);
  return bench::NewDemoApp(dir);
}

// The steps of the demo before `stop`, for the marina of `r`.
void RunStepsBefore(const Context& ctx, app::App& a, const auth::Principal& p,
                    demo::SeedResult& r, demo::SeedStep stop) {
  const std::vector<demo::SeedStepRow>& steps = demo::SeedSteps();
  for (size_t i = 0; i < steps.size() && steps[i].run != stop; ++i) steps[i].run(ctx, a, p, r);
}

// The steps of the demo from `first` to `last`, both included.
std::vector<demo::SeedStepRow> StepsFromTo(demo::SeedStep first, demo::SeedStep last) {
  std::vector<demo::SeedStepRow> steps;
  bool in = false;
  for (const demo::SeedStepRow& row : demo::SeedSteps()) {
    if (row.run == first) in = true;
    if (in && row.run != nullptr) steps.push_back(row);
    if (row.run == last) break;
  }
  return steps;
}

struct Demo {
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  demo::SeedResult r;
  auth::Principal p;
  store::MarinaScope scope;

  // A fresh installation through the steps before `stop`; before the contracts step, with the
  // contract settings and the instalment plans that step makes before it settles them unless
  // `plan` is false.
  Demo(std::string_view name, demo::SeedStep stop, bool plan = true) {
    dir = std::filesystem::temp_directory_path() /
          fmt::format("vorlo-demo-bench-{}-{}", name, ::getpid());
    app = NewApp(dir);
    const Context ctx;
    p = bench::NewDemoOwner(ctx, *app, r);
    RunStepsBefore(ctx, *app, p, r, stop);
    scope = store::ResolveMarinaScope(ctx, app->db(), r.marina_id);
    if (stop == &demo::seedContractsM4 && plan) Plan(ctx);
  }
  ~Demo() {
    app.reset();
    std::filesystem::remove_all(dir);
  }

  void Plan(const Context& ctx) {
    const contract::Service& contracts = *app->components().contracts;
    contract::SettingsPatch patch;
    patch.default_policy = contract::PolicyInput{.payment = demo::seedDemoPaymentPolicy()};
    contracts.UpdateContractSettings(ctx, &p, r.marina_id, 0, patch);
    for (const contract::Summary& s :
         contracts.ListContracts(ctx, &p, r.marina_id, "", 200,
                                 contract::ListFilter{.status = "active"}).items) {
      contracts.ReplanInstallments(
          ctx, &p, r.marina_id, s.row.id, s.row.version,
          contract::ReplanInput{.plan = "standard", .payment = demo::seedDemoPaymentPolicy()});
      ++contracts_planned;
    }
  }

  std::vector<store::Installment> Installments(std::string_view status) {
    store::InstallmentRowFilter f;
    f.status = std::string(status);
    return store::AllInstallmentRows(Context(), app->db(), scope, 100000, f);
  }

  int64_t contracts_planned = 0;
};

Demo& SettleDemo() {
  static Demo* d = new Demo("settle", &demo::seedContractsM4);
  return *d;
}

void BM_SettleInstallments(benchmark::State& state) {
  Demo& d = SettleDemo();
  const Context ctx;
  const calendar::Date today = demo::calendarToday(*d.app, d.scope);
  const int64_t days =
      static_cast<int64_t>(demo::seedInstallmentDays(ctx, *d.app, d.scope, today).size());
  const size_t paid_before = d.Installments("paid").size();
  const size_t scheduled_before = d.Installments("scheduled").size();
  Counted run;
  for (auto _ : state) {
    demo::Rand rnd(41, 5);
    run = Count([&] { demo::seedSettleInstallments(ctx, *d.app, d.p, d.scope, rnd); });
  }
  const int64_t settled = static_cast<int64_t>(d.Installments("paid").size() - paid_before);
  const int64_t issued =
      static_cast<int64_t>(scheduled_before - d.Installments("scheduled").size());
  // One settlement of an instalment the step left issued, as the step would send it.
  Counted settle;
  std::vector<store::Installment> left = d.Installments("issued");
  if (!left.empty()) {
    const store::Installment& inst = left.front();
    settle = Count([&] {
                   d.app->components().contracts->SettleInstallment(
                       ctx, &d.p, d.scope.ID(), inst.id, inst.version,
                       contract::SettleInput{.method = "bank_transfer", .reference = "",
                                             .settled_on = inst.due_on});
    });
  }
  state.counters["contracts"] = static_cast<double>(d.contracts_planned);
  state.counters["days"] = static_cast<double>(days);
  state.counters["settled"] = static_cast<double>(settled);
  state.counters["statements"] = static_cast<double>(run.statements);
  state.counters["statements_per_settle"] = static_cast<double>(settle.statements);
  state.counters["issued"] = static_cast<double>(issued);
  // The reads of each day outside the issue's and the settlements' own transactions, the
  // settlements' own reads ahead of theirs taken off.
  state.counters["outside_tx_per_day"] =
      days > 0 ? static_cast<double>(run.outside_tx - settled * settle.outside_tx) /
                     static_cast<double>(days)
               : 0;
  state.counters["outside_tx_per_settle"] = static_cast<double>(settle.outside_tx);
  state.counters["statements_per_issue_and_day"] =
      days > 0 && issued > 0
          ? static_cast<double>(run.statements - settled * settle.statements) /
                static_cast<double>(issued + days)
          : 0;
}
BENCHMARK(BM_SettleInstallments)->Iterations(1)->Unit(benchmark::kMillisecond);

// Argument: the weekly runs, each on the next week's day, paying what is due by then.
void BM_HistoryPayments(benchmark::State& state) {
  Demo& d = SettleDemo();
  const Context ctx;
  const calendar::Date today = demo::calendarToday(*d.app, d.scope);
  // The texts of one open-charge read.
  const std::vector<std::string> read =
      Count([&] { store::OpenPositiveCharges(ctx, d.app->db(), d.scope, "", std::nullopt); })
          .texts;
  const int64_t runs = state.range(0);
  Counted counted;
  demo::SeedResult r;
  for (auto _ : state) {
    demo::Rand rnd(2025, 51);
    std::set<std::string> paid;
    counted = Count([&] {
      for (int64_t k = 0; k < runs; ++k) {
        demo::seedHistoryPayments(ctx, *d.app, d.p, d.scope, paid,
                                  today.AddDays(7 * (k - runs + 1)), today.AddDays(1), rnd, r);
      }
    });
  }
  int64_t reads = 0;
  for (const std::string& t : counted.texts) {
    if (!read.empty() && t == read.back()) ++reads;
  }
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["payments"] = static_cast<double>(r.history_payments);
  state.counters["statements"] = static_cast<double>(counted.statements);
  state.counters["open_charge_reads_per_run"] =
      static_cast<double>(reads) / static_cast<double>(runs);
}
BENCHMARK(BM_HistoryPayments)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// A second harbour on the installation of `d`: a copy of its water map's structures and
// berths, codes prefixed "X", without pedestals, areas or decorations; answers the copies'
// berth codes.
std::set<std::string> MirrorWaterMap(const Context& ctx, Demo& d) {
  harbor::MapService& maps = *d.app->components().maps;
  const std::string& m = d.r.marina_id;
  std::string water;
  for (const harbor::Summary& s : maps.ListMaps(ctx, d.p, m)) {
    if (s.kind == "water" && water.empty()) water = s.id;
  }
  const harbor::Document from = maps.GetMap(ctx, d.p, m, water);
  harbor::Document made = maps.CreateMap(
      ctx, d.p, m,
      harbor::MapCreate{.kind = "water",
                        .name = harbor::I18nText{"Specchio acqueo X", "Water area X"},
                        .width_cm = from.meta.width_cm,
                        .height_cm = from.meta.height_cm});
  harbor::SaveRequest req{made.meta, {}};
  req.meta.water_polygons = from.meta.water_polygons;
  req.meta.land_polygons = from.meta.land_polygons;
  // A saved document names its elements by identifier, a request its new elements by key:
  // each copy is keyed after its original.
  auto key = [](const std::string& id) { return id.empty() ? id : "x-" + id; };
  std::set<std::string> codes;
  for (harbor::Structure st : from.elements.structures) {
    st.key = key(st.id);
    st.id.clear();
    st.code = "X" + st.code;
    st.parent_id = key(st.parent_id);
    req.elements.structures.push_back(std::move(st));
  }
  for (harbor::Berth b : from.elements.berths) {
    b.key = key(b.id);
    b.id.clear();
    b.code = "X" + b.code;
    b.structure_id = key(b.structure_id);
    b.pedestal_id.clear();
    b.pedestal_socket.clear();
    codes.insert(b.code);
    req.elements.berths.push_back(std::move(b));
  }
  maps.SaveMap(ctx, d.p, m, made.id, made.version, req);
  return codes;
}

// A twin of every vessel of the installation of `d` (same measures and parties, name suffixed
// " X", no registration); answers the twins.
std::vector<store::Vessel> TwinVessels(const Context& ctx, Demo& d) {
  const std::vector<store::Vessel> vessels = store::AllVessels(ctx, d.app->db(), d.scope);
  std::vector<std::string> ids;
  for (const store::Vessel& v : vessels) ids.push_back(v.id);
  std::map<std::string, std::vector<vessel::PartyInput>> parties;
  for (const store::VesselParty& party : store::PartiesOfVessels(ctx, d.app->db(), d.scope, ids)) {
    parties[party.vessel_id].push_back(vessel::PartyInput{
        party.customer_id, party.role,
        party.share_millis > 0 ? std::optional<int64_t>(party.share_millis) : std::nullopt});
  }
  std::vector<std::string> twins;
  for (const store::Vessel& v : vessels) {
    vessel::Patch patch;
    patch.name = v.name + " X";
    patch.flag = v.flag;
    patch.hull_type = v.hull_type;
    patch.model = v.model;
    if (v.year_built > 0) patch.year_built = v.year_built;
    patch.loa_cm = v.loa_cm;
    patch.beam_cm = v.beam_cm;
    if (v.draft_cm > 0) patch.draft_cm = v.draft_cm;
    if (!v.fuel.empty()) patch.fuel = v.fuel;
    if (v.power_required_a > 0) patch.power_required_a = v.power_required_a;
    twins.push_back(
        d.app->components().vessels->Create(ctx, d.p, d.r.marina_id, parties[v.id], patch).row.id);
  }
  std::vector<store::Vessel> out;
  const std::set<std::string> wanted(twins.begin(), twins.end());
  for (store::Vessel& v : store::AllVessels(ctx, d.app->db(), d.scope)) {
    if (wanted.count(v.id) > 0) out.push_back(std::move(v));
  }
  return out;
}

// An installation through the documents step for the steps from contracts to seasonal
// renewals: the demo's own, or with twice its contracts (`doubled`): the occupancy step's
// season made a second time, on a copy of the water map's berths with a twin of every vessel.
struct ContractSteps {
  Demo d;
  int64_t contracts = 0;

  ContractSteps(std::string_view name, bool doubled) : d(name, &demo::seedContractsM4, false) {
    const Context ctx;
    if (doubled) {
      const std::set<std::string> codes = MirrorWaterMap(ctx, d);
      std::vector<store::Berth> berths;
      for (store::Berth& b : store::SeedResources(ctx, d.app->db(), d.scope).berths) {
        if (codes.count(b.code) > 0) berths.push_back(std::move(b));
      }
      const std::vector<store::Vessel> twins = TwinVessels(ctx, d);
      const Time now = d.app->clock().Now();
      demo::ClockApp past = demo::seedClockApp(ctx, *d.app, now);
      demo::SeedResult counted;  // the second season's counters, apart from the demo's
      demo::seedOcc o;
      o.a = d.app.get();
      o.ctx = ctx;
      o.p = &d.p;
      o.m = d.r.marina_id;
      o.loc = calendar::LoadLocation(store::MarinaTimezone(ctx, d.app->db(), d.scope));
      o.today = calendar::In(now, o.loc.get());
      o.yearEnd = calendar::Date::FromCivil(o.today.Year(), 12, 31);
      o.res = &counted;
      o.past = past.app.get();
      o.fake = past.clock;
      // No area or parking: the demo's season holds them.
      o.run(d.scope, berths, o.owners(d.scope, twins), {}, {}, twins);
    }
    contracts = store::CountContracts(ctx, d.app->db(), d.scope);
  }
};

// Argument: 1 for the demo's own contracts, 2 for twice as many. Each installation goes through
// the steps once; one counter per step gives its seconds.
void BM_ContractSteps(benchmark::State& state) {
  static ContractSteps* installs[2] = {};
  const bool doubled = state.range(0) == 2;
  ContractSteps*& s = installs[doubled ? 1 : 0];
  if (s == nullptr) s = new ContractSteps(doubled ? "steps-doubled" : "steps", doubled);
  const std::vector<demo::SeedStepRow> steps =
      StepsFromTo(&demo::seedContractsM4, &demo::seedSeasonalRenewals);
  const Context ctx;
  static double single = 0;  // the seconds of the demo's own contracts in this run
  double total = 0;
  for (auto _ : state) {
    for (const demo::SeedStepRow& row : steps) {
      const auto start = std::chrono::steady_clock::now();
      row.run(ctx, *s->d.app, s->d.p, s->d.r);
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.counters[std::string(row.wrap.substr(row.wrap.find(':') + 2))] = took;
      total += took;
    }
  }
  if (!doubled) single = total;
  if (doubled && single > 0) state.counters["times_single"] = total / single;
  state.counters["contracts"] = static_cast<double>(s->contracts);
  state.counters["installments"] = static_cast<double>(
      store::AllInstallmentRows(ctx, s->d.app->db(), s->d.scope, 100000, {}).size());
}
BENCHMARK(BM_ContractSteps)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// The sensor step's gateway: ten radar devices on the first berths of the demo harbour, their
// readings posted in one signed batch as the gateway sends them.
struct Gateway {
  Demo d{"sensors", &demo::seedRegistry};
  std::string key;  // in memory only
  std::vector<std::string> devices;  // external identifiers
  std::vector<std::string> device_ids;
  int posted = 0, raw = 0;  // rounds so far

  Gateway() {
    const Context ctx;
    sensor::Service& svc = *d.app->components().sensors;
    sensor::GatewayWithKey g = svc.CreateGateway(
        ctx, d.p, d.r.marina_id,
        sensor::GatewayInput{.code = "GW-NORD", .name = "Gateway", .kind = "lorawan"});
    key = g.key;
    const std::vector<store::SensorSeedBerth> berths =
        store::SensorSeedCandidates(ctx, d.app->db(), d.scope).berths;
    for (size_t i = 0; i < 10 && i < berths.size(); ++i) {
      sensor::DeviceInput in{.external_id = fmt::format("A8175800DE{:06X}", i + 1),
                             .code = fmt::format("S-BENCH-{}", i),
                             .kind = "radar",
                             .model = "US-200",
                             .resource_type = "berth",
                             .resource_id = berths[i].id};
      in.gateway_id = g.gateway.gateway.id;
      sensor::DeviceWithKey made = svc.CreateDevice(ctx, d.p, d.r.marina_id, std::move(in));
      devices.push_back(made.device.device.external_id);
      device_ids.push_back(made.device.device.id);
    }
  }

  // Reading j of a round: device j mod 10, three minutes apart per device; each round of the
  // ingest two seconds on, each raw round one second past one of them, so that no reading is
  // ever a duplicate (fewer than 90 rounds of each).
  Time At(int j, int shift) const {
    return std::chrono::floor<std::chrono::seconds>(d.app->clock().Now()) -
           std::chrono::hours(4) + std::chrono::minutes(3 * (j / 10)) +
           std::chrono::seconds(shift);
  }

  // Readings `first` to `first` + n − 1 of a round.
  sensor::IngestResult Post(int n, int first) {
    if (first == 0) ++posted;
    const int shift = 2 * (posted - 1);
    std::string body = R"({"readings":[)";
    for (int j = first; j < first + n; ++j) {
      body += fmt::format(
          R"({}{{"device_id":"{}","observed_at":"{:%Y-%m-%dT%H:%M:%S}Z","state":"{}","battery_pct":80,"rssi":-95}})",
          j > first ? "," : "", devices[static_cast<size_t>(j) % devices.size()],
          std::chrono::floor<std::chrono::seconds>(At(j, shift)),
          j % 3 ? "free" : "occupied");
    }
    body += "]}";
    sensor::IngestRequest req;
    req.method = "POST";
    req.path = std::string(sensor::kIngestPath);
    req.body = std::move(body);
    req.vorlo_key = sensor::ingestauth::KeyIDOf(key).first;
    const int64_t t = std::chrono::floor<std::chrono::seconds>(d.app->clock().Now())
                          .time_since_epoch()
                          .count();
    req.vorlo_signature = fmt::format(
        "t={},v1={}", t, sensor::ingestauth::Sign(key, t, req.method, req.path, req.body));
    req.secure = true;
    return d.app->components().sensors->Ingest(Context(), req);
  }

  // The same rows in one plain transaction, half a minute off the ingested ones.
  void Raw(int n) {
    const int shift = 2 * raw++ + 1;
    std::vector<store::SensorReading> rows;
    const Time now = d.app->clock().Now();
    for (int j = 0; j < n; ++j) {
      rows.push_back(store::SensorReading{
          .device_id = device_ids[static_cast<size_t>(j) % device_ids.size()],
          .observed_at = At(j, shift),
          .marina_id = d.r.marina_id,
          .received_at = now,
          .state = j % 3 ? "free" : "occupied",
          .battery_pct = 80,
          .rssi = -95,
          .origin = "gateway"});
    }
    d.app->db().RunInTx(Context(), [&](const Context& c, store::Tx& tx) {
      store::InsertSensorReadings(c, tx, rows);
    });
  }
};

Gateway& TheGateway() {
  static Gateway* g = new Gateway();
  return *g;
}

// Argument: the readings of the batch (337 and twice as many).
void BM_GatewayBatch(benchmark::State& state) {
  Gateway& g = TheGateway();
  const int n = static_cast<int>(state.range(0));
  int64_t accepted = 0, rejected = 0, batches = 0;
  for (auto _ : state) {
    accepted = rejected = batches = 0;
    // A gateway sends at most kMaxBatchReadings in one request.
    for (int done = 0; done < n; done += static_cast<int>(sensor::kMaxBatchReadings)) {
      sensor::IngestResult res =
          g.Post(std::min(n - done, static_cast<int>(sensor::kMaxBatchReadings)), done);
      accepted += res.accepted;
      rejected += static_cast<int64_t>(res.rejected.size());
      ++batches;
    }
  }
  state.counters["batches"] = static_cast<double>(batches);
  // The statements of one more batch of the same size.
  state.counters["statements_per_batch"] = static_cast<double>(
      Count([&] { g.Post(std::min(n, static_cast<int>(sensor::kMaxBatchReadings)), 0); })
          .statements);
  state.counters["readings"] = n;
  state.counters["accepted"] = static_cast<double>(accepted);
  state.counters["rejected"] = static_cast<double>(rejected);
}
BENCHMARK(BM_GatewayBatch)->Arg(337)->Arg(674)->Iterations(20)->Unit(benchmark::kMillisecond);

// Argument: the readings inserted.
void BM_GatewayBatchRaw(benchmark::State& state) {
  Gateway& g = TheGateway();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) g.Raw(n);
  state.counters["readings"] = n;
}
BENCHMARK(BM_GatewayBatchRaw)->Arg(337)->Arg(674)->Iterations(20)->Unit(benchmark::kMillisecond);

// The whole demo, seeded once, for the re-run of the operations' steps.
struct Seeded {
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  std::vector<demo::SeedStepRow> steps;  // storage through sensor alerts
  auth::Principal p;
  demo::SeedResult r;

  Seeded() {
    dir = std::filesystem::temp_directory_path() / fmt::format("vorlo-demo-bench-full-{}", ::getpid());
    app = NewApp(dir);
    const Context ctx;
    r = demo::SeedDemo(ctx, *app, "bench-password-1");
    p = demo::SeedPrincipal(store::UserByEmail(ctx, app->db(), r.owner_email).id,
                            r.organization_id);
    steps = StepsFromTo(&demo::seedStorage, &demo::seedSensorAlerts);
  }
  void Rerun() {
    for (const demo::SeedStepRow& row : steps) row.run(Context(), *app, p, r);
  }
};

Seeded& FullDemo() {
  static Seeded* s = new Seeded();
  return *s;
}

void BM_RerunOperationSteps(benchmark::State& state) {
  Seeded& s = FullDemo();
  int64_t most = 0, total = 0;
  for (const demo::SeedStepRow& row : s.steps) {
    const int64_t n = Count([&] { row.run(Context(), *s.app, s.p, s.r); }).statements;
    state.counters[std::string(row.wrap.substr(row.wrap.find(':') + 2))] = static_cast<double>(n);
    most = std::max(most, n);
    total += n;
  }
  for (auto _ : state) s.Rerun();
  state.counters["steps"] = static_cast<double>(s.steps.size());
  state.counters["statements"] = static_cast<double>(total);
  state.counters["most_per_step"] = static_cast<double>(most);
}
BENCHMARK(BM_RerunOperationSteps)->Unit(benchmark::kMillisecond);

// The statements of the re-run, with their arguments, sent straight to the database.
void BM_RerunOperationStepsRaw(benchmark::State& state) {
  Seeded& s = FullDemo();
  const std::vector<std::string> sql = Count([&] { s.Rerun(); }).expanded;
  for (auto _ : state) {
    for (const std::string& q : sql) s.app->db().QueryEach(Context(), q, {}, [](const store::Row&) {});
  }
  state.counters["statements"] = static_cast<double>(sql.size());
}
BENCHMARK(BM_RerunOperationStepsRaw)->Unit(benchmark::kMillisecond);

// The rows of every table of the database of `a`.
int64_t Rows(app::App& a) {
  std::vector<std::string> tables;
  a.db().QueryEach(Context(),
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                   {}, [&](const store::Row& row) { tables.push_back(row.Text(0)); });
  int64_t n = 0;
  for (const std::string& t : tables) {
    a.db().QueryEach(Context(), fmt::format("SELECT COUNT(*) FROM \"{}\"", t), {},
                     [&](const store::Row& row) { n += row.Int(0); });
  }
  return n;
}

// `marinas` demo marinas in one fresh database, each through the online bookings, for the
// operations' steps that follow.
struct OperationSeed {
  struct Marina {
    auth::Principal p;
    demo::SeedResult r;
  };
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  std::vector<Marina> marinas;

  OperationSeed(std::string_view name, int n) {
    dir = std::filesystem::temp_directory_path() /
          fmt::format("vorlo-demo-bench-{}-{}", name, ::getpid());
    app = NewApp(dir);
    const Context ctx;
    for (int i = 0; i < n; ++i) {
      Marina& mm = marinas.emplace_back();
      mm.p = bench::NewDemoOwner(ctx, *app, mm.r, i == 0 ? "" : fmt::format("-{}", i + 1));
      RunStepsBefore(ctx, *app, mm.p, mm.r, &demo::seedStorage);
    }
  }
};

// Argument: the demo marinas seeded together, 1 or 2 (twice the records). Storage through
// sensor alerts run once on each marina of a fresh installation; "statements_per_record" is
// their statements over the rows they add to the database, and one counter per step gives the
// same of that step: each must stay the same for twice the records. "trade_reads_per_run"
// counts the yard orders' reads of the employees' trades, once per run being the aim.
void BM_OperationStepsPerRecord(benchmark::State& state) {
  static OperationSeed* seeds[2] = {};
  const int n = static_cast<int>(state.range(0));
  OperationSeed*& s = seeds[n - 1];
  if (s == nullptr) s = new OperationSeed(fmt::format("ops-{}", n), n);
  const std::vector<demo::SeedStepRow> steps =
      StepsFromTo(&demo::seedStorage, &demo::seedSensorAlerts);
  constexpr std::string_view kTradeRead =
      "SELECT employee_id, qualification_id FROM employee_qualifications";
  const Context ctx;
  std::map<std::string, std::pair<int64_t, int64_t>> per_step;  // statements, rows
  int64_t statements = 0, records = 0, trade_reads = 0;
  for (auto _ : state) {
    for (OperationSeed::Marina& mm : s->marinas) {
      for (const demo::SeedStepRow& row : steps) {
        const int64_t before = Rows(*s->app);
        const Counted c = Count([&] { row.run(ctx, *s->app, mm.p, mm.r); });
        const int64_t added = Rows(*s->app) - before;
        auto& [st, rows] = per_step[std::string(row.wrap.substr(row.wrap.find(':') + 2))];
        st += c.statements;
        rows += added;
        statements += c.statements;
        records += added;
        if (row.run != &demo::seedYardOrders) continue;
        for (const std::string& t : c.texts) {
          if (t.starts_with(kTradeRead)) ++trade_reads;
        }
      }
    }
  }
  for (const auto& [name, sr] : per_step) {
    state.counters[name] =
        sr.second > 0 ? static_cast<double>(sr.first) / static_cast<double>(sr.second) : 0;
  }
  state.counters["marinas"] = n;
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["records"] = static_cast<double>(records);
  state.counters["statements_per_record"] =
      records > 0 ? static_cast<double>(statements) / static_cast<double>(records) : 0;
  state.counters["trade_reads_per_run"] =
      static_cast<double>(trade_reads) / static_cast<double>(n);
}
BENCHMARK(BM_OperationStepsPerRecord)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vorlo
