// The poll, silence and retention jobs, and the poll of one source.
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/sensor/service.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/sensor_devices.h"
#include "store/sensor_gateways.h"

namespace vorlo::sensor {

using namespace std::chrono_literals;

namespace {

// Bounds the driver's Poll call alone; the database work before and after it runs on the caller's
// context.
constexpr Duration kPollLimit = 20s;
constexpr int kPollMaxReadings = 500;
constexpr int64_t kSilenceBatch = 500;
constexpr int64_t kRetentionBatch = 5000;
// Together with the batch size this caps one retention run at 200 * 5000 = 1,000,000 rows. What is
// left waits for the next run.
constexpr int kRetentionRounds = 200;

std::string ErrClass(const Error& e) {
  if (errors::Is(e, kErrDeadlineExceeded)) return "timeout";
  if (errors::Is(e, kErrCanceled)) return "canceled";
  return "error";
}

// Takes a source id out of the set on every way out of a poll, an exception included.
class PollingGuard {
 public:
  // The caller must have put the id into the set already; the guard only takes it out. The mutex
  // and the set are held by reference and must outlive it.
  PollingGuard(std::mutex& mu, std::set<std::string, std::less<>>& set, std::string id)
      : mu_(mu), set_(set), id_(std::move(id)) {}
  // Takes the mutex itself, so the guard must not end while its own thread holds that mutex.
  ~PollingGuard() {
    std::lock_guard lock(mu_);
    set_.erase(id_);
  }
  // A copy would erase the id a second time and could free a source that another poll has claimed
  // by then.
  PollingGuard(const PollingGuard&) = delete;
  PollingGuard& operator=(const PollingGuard&) = delete;

 private:
  std::mutex& mu_;
  std::set<std::string, std::less<>>& set_;
  std::string id_;
};

}  // namespace

void Service::RunPoll(const Context& ctx) {
  if (d_.sources.empty()) return;
  std::vector<store::DueSensorSource> sources = store::EnabledSensorSources(ctx, *d_.db);
  Time now = d_.clock->Now();
  for (const auto& s : sources) {
    // A source never polled is due at once. With poll_seconds = 60 it is due again after exactly
    // 60 seconds, not after 59.
    bool due = !s.last_polled_at || now - *s.last_polled_at >= std::chrono::seconds(s.poll_seconds);
    if (!due) continue;
    try {
      PollSource(ctx, s.marina_id, s.id, false);
    } catch (const Error& e) {
      // Busy means another poll of this source is under way, so it is passed over without a log
      // line. Other errors are logged by class and the loop goes on.
      if (!errors::Is(e, kErrSourceBusy)) {
        d_.log.Warn("sensor source poll failed", {{"marina_id", s.marina_id},
                                                  {"source_id", s.id},
                                                  {"error_class", ErrClass(e)}});
      }
    }
    // The catch above also swallows errors caused by cancellation, so the context is checked here
    // to stop the loop.
    ctx.ThrowIfDone();
  }
}

// Claims the source, loads it, asks its driver for readings and hands them to IngestSource. An
// empty `code` means no failure so far; a set one skips the remaining steps and is stored with the
// source.
PollResult Service::PollSource(const Context& ctx, std::string_view marina_id,
                               std::string_view source_id, bool force) {
  {
    std::lock_guard lock(polling_mu_);
    // insert reports false when the id is already there. The throw comes before the guard exists,
    // so a refused caller cannot release the claim of the running poll. The lock ends with this
    // block, which lets other sources be polled meanwhile.
    if (!polling_.insert(std::string(source_id)).second) throw Error(kErrSourceBusy);
  }
  PollingGuard guard(polling_mu_, polling_, std::string(source_id));

  store::MarinaScope scope;
  store::SensorSource source;
  try {
    scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
    source = store::GetSensorSource(ctx, *d_.db, scope, source_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // Nothing is written for a skipped source, so its last poll time stays as it was.
  if (!source.enabled && !force) return {};

  std::string code;
  std::vector<ext::SensorReading> readings;
  std::string next_cursor;
  std::shared_ptr<ext::SensorSource> driver = Driver(source.code);
  ext::SourceConfig config;
  if (!driver) {
    code = "unavailable";
  } else {
    try {
      config.values = DecryptSourceConfig(source);
    } catch (const Error&) {
      code = "auth";
    }
  }
  if (code.empty()) {
    config.marina_id = scope.ID();
    config.http = d_.http;
    auto [pctx, cancel] = ctx.WithTimeout(kPollLimit);
    bool ended = false;
    try {
      auto polled = driver->Poll(pctx, config, source.cursor, kPollMaxReadings);
      // Read before cancel(), so that the cancellation below is not taken for an expired limit.
      // Readings that arrive after the context has ended are dropped as "timeout".
      ended = pctx.Done();
      readings = std::move(polled.first);
      next_cursor = std::move(polled.second);
      if (ended) code = "timeout";
    } catch (const Error& e) {
      ended = pctx.Done();
      code = ended || errors::Is(e, kErrDeadlineExceeded) ? "timeout" : "unavailable";
    }
    cancel();
    // A driver that exceeds the limit loses the whole batch: with 501 readings nothing is ingested
    // and the cursor stays.
    if (code.empty() && readings.size() > static_cast<size_t>(kPollMaxReadings)) {
      code = "bad_response";
    }
  }
  if (code.empty()) return IngestSource(ctx, scope.ID(), source.id, next_cursor, readings);

  // Writes the old cursor back, so the next poll asks from the same place. The poll time still
  // moves, which makes RunPoll wait a full interval before it tries again.
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SetSensorSourcePoll(c, tx, scope, source.id, source.cursor, d_.clock->Now(), code);
  });
  PollResult out;
  out.error_code = code;
  return out;
}

// The source id is part of the encryption context, so a configuration sealed for one source does
// not open for another. PollSource turns an Error from here into "auth".
std::map<std::string, std::string> Service::DecryptSourceConfig(
    const store::SensorSource& source) const {
  std::map<std::string, std::string> out;
  if (source.config_enc.empty()) return out;
  std::string plain =
      d_.keys->DecryptString(source.config_enc, std::string(kSourceConfigContext) + source.id);
  nlohmann::ordered_json doc = json::Parse(plain);
  if (!doc.is_object()) throw Error("sensor: source configuration is not an object");
  for (const auto& [k, v] : doc.items()) {
    // Values are not converted: a number such as {"port": 80} is refused, while {"port": "80"}
    // passes.
    if (!v.is_string()) throw Error("sensor: source configuration value is not a text");
    out[k] = v.get<std::string>();
  }
  return out;
}

void Service::RunSilence(const Context& ctx) {
  std::vector<std::string> marinas = store::MarinasWithKnownSensorStates(ctx, *d_.db);
  // A marina that fails does not hold up the others; the first error is returned at the end.
  std::optional<Error> first;
  for (const auto& id : marinas) {
    try {
      SilenceMarina(ctx, id);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// Works in batches of up to 500 devices, one transaction per batch, until no silent device is
// found or a batch shows that going on is pointless.
void Service::SilenceMarina(const Context& ctx, std::string_view marina_id) {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  store::SensorSettings settings = store::LoadSensorSettings(ctx, *d_.db, scope);
  Duration delay = std::chrono::minutes(settings.offline_after_minutes);
  while (true) {
    Time now = d_.clock->Now();
    Time cutoff = now - std::chrono::duration_cast<std::chrono::microseconds>(delay);
    std::vector<std::string> ids =
        store::SilentSensorDevices(ctx, *d_.db, scope.ID(), cutoff, kSilenceBatch);
    if (ids.empty()) return;
    int64_t changed = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      int64_t n = 0;
      // The ids were read outside this transaction, so a reading may have come in since. The
      // states are locked and judged again by hysteresis::Silence before anything is written.
      auto states = store::LockSensorDeviceStates(c, tx, scope.ID(), ids);
      auto devices = store::SensorDevicesByIDs(c, tx, scope, ids);
      for (const auto& id : ids) {
        auto st = states.find(id);
        auto dev = devices.find(id);
        if (st == states.end() || dev == devices.end()) continue;
        hysteresis::Transition t = hysteresis::Silence(now, delay, ToHysteresis(st->second));
        if (!t.change) continue;
        FromHysteresis(t.state, st->second);
        st->second.updated_at = now;
        store::UpsertSensorDeviceState(c, tx, st->second);
        WriteChange(c, tx, scope, dev->second, *t.change, now);
        ++n;
      }
      // Wakes after the commit, when the changes can be seen by others, and not at all if nothing
      // changed.
      if (n > 0) store::AfterCommit(c, [this] { Wake(); });
      return n;
    });
    metrics_.changes.fetch_add(changed);
    // A short batch was the last one. A full batch without a change would be found again, so
    // without the second test the loop might never end.
    if (static_cast<int64_t>(ids.size()) < kSilenceBatch || changed == 0) return;
  }
}

void Service::RunRetention(const Context& ctx) {
  Time cutoff =
      d_.clock->Now() - std::chrono::duration_cast<std::chrono::microseconds>(d_.raw_retention);
  for (int i = 0; i < kRetentionRounds; ++i) {
    int64_t deleted = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      return store::DeleteSensorReadingsBefore(c, tx, cutoff, kRetentionBatch);
    });
    // With 12,000 old rows the rounds delete 5000, 5000 and 2000, and the short third one ends the
    // run. A cancelled context leaves through ThrowIfDone instead.
    if (deleted < kRetentionBatch || ctx.Done()) {
      ctx.ThrowIfDone();
      return;
    }
  }
}

}  // namespace vorlo::sensor
