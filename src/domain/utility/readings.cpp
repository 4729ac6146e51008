// Meter readings: recording with anomaly codes (offline replays included), confirming,
// voiding, and listing with the consumption since the previous reading.
#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/audit/actor.h"
#include "domain/auth/errors.h"
#include "domain/utility/consume/consume.h"
#include "domain/utility/service.h"
#include "qty/milli.h"
#include "store/db/errors.h"

namespace vorlo::utility {
namespace {

using Json = nlohmann::ordered_json;

// How far ahead of the clock a given read_at may lie: at 12:00:00, a time of 12:05:00 is accepted
// and 12:05:01 is refused as future.
constexpr auto kFutureSlack = std::chrono::seconds(300);
// How old a queued_at may be and still serve as the reading's time; ReadAt uses the current time
// beyond that.
constexpr auto kQueueWindow = std::chrono::hours(48);

template <size_t N>
bool OneOfList(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

consume::Reading AsReading(const store::MeterReading& r) {
  return consume::Reading{r.id, r.read_at, r.read_on, qty::Milli(r.value_milli), r.kind,
                          r.status};
}

// The index as typed: a quantity of at most three decimals, not negative.
std::optional<int64_t> ParseIndex(std::string_view text) {
  try {
    const qty::Milli m = qty::Parse(text);
    // Negative numbers and text that does not parse both become nullopt, so RecordReading can
    // report the value together with the other field errors.
    if (m.value() < 0) return std::nullopt;
    return m.value();
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

// All or nothing: a stored value that is not an array of strings gives an empty list. For example,
// ["a", 3] yields no codes, not just "a".
std::vector<std::string> AnomalyCodesOf(const store::MeterReading& r) {
  std::vector<std::string> out;
  try {
    const Json j = Json::parse(r.anomaly_codes.bytes());
    if (!j.is_array()) return {};
    for (const Json& c : j) {
      if (!c.is_string()) return {};
      out.push_back(c.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// An explicit read_at comes first, then the time the entry was queued, then now. Only an explicit
// time can be refused.
Time Service::ReadAt(const ReadingInput& in, Time now) const {
  if (in.read_at) {
    if (*in.read_at > now + kFutureSlack) {
      auth::ValidationError v;
      v.Add("read_at", "future");
      v.ThrowIfAny();
    }
    return store::UTC(*in.read_at);
  }
  // An unusable queue time is passed over without an error. Queued 47 hours ago, it becomes the
  // reading's time; queued 49 hours ago or in the future, now is used.
  if (!IsZero(in.queued_at) && in.queued_at <= now && now - in.queued_at <= kQueueWindow) {
    return store::UTC(in.queued_at);
  }
  return now;
}

// Compares the reading with the one before it on the same meter and with the time of the last
// charged reading. The caller should hold the meter lock, so that neither changes before the
// reading is inserted.
std::vector<std::string> Service::Anomalies(const Context& ctx, store::Runner& r,
                                            const store::MarinaScope& scope,
                                            const store::UtilityMeter& meter,
                                            const store::MeterReading& reading) const {
  consume::Reading previous;
  // The last match in list order wins, so this relies on the readings coming in time order. The
  // strict comparison leaves out a reading taken at the same moment. With no earlier reading,
  // previous stays default constructed.
  for (const store::MeterReading& e : store::MeterReadingsOf(ctx, r, scope, meter.id)) {
    if (e.read_at < reading.read_at) previous = AsReading(e);
  }
  const Time boundary = store::LastChargedReadAt(ctx, r, scope, meter.id);
  const consume::Meter params{meter.multiplier_milli, meter.rollover_milli,
                              Threshold(ctx, r, scope, meter)};
  return consume::Check(params, boundary, previous, AsReading(reading));
}

// Validates the input, answers a replay with the stored reading, and otherwise inserts under the
// meter lock and rebuilds the meter's consumptions in the same transaction.
ReadingView Service::RecordReading(const Context& ctx, const Principal& p,
                                   std::string_view marina, const ReadingInput& in) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kPresenceWrite});
  auth::ValidationError v;
  const std::optional<int64_t> value = ParseIndex(in.value);
  if (!value) v.Add("value", "invalid");
  const std::string kind = in.kind.empty() ? "regular" : in.kind;
  if (!OneOfList(kind, kReadingKinds)) v.Add("kind", "invalid");
  const std::string note(TrimSpace(in.note));
  if (CountRunes(note) > 500) v.Add("note", "too_long");
  if (in.client_ref.size() > 100) v.Add("client_ref", "too_long");
  // Thrown only here, so the caller gets all field errors in one answer. The value is dereferenced
  // further down and must be present by then.
  v.ThrowIfAny();

  // A replay returns the stored reading. The reference is unique in the marina, so the same
  // reference on another meter is a different reading that would be lost: refuse it.
  auto replayed = [&](const store::MeterReading& found) {
    if (found.meter_id != in.meter_id) {
      auth::ValidationError dup;
      dup.Add("client_ref", "duplicate");
      dup.ThrowIfAny();
    }
    return found.id;
  };
  // Looked up before ReadAt and before the meter's active check, so a replay is still answered
  // when its time would now be refused or its meter has been switched off.
  if (!in.client_ref.empty()) {
    try {
      const store::MeterReading found =
          store::MeterReadingByClientRef(ctx, *d_.db, scope, in.client_ref);
      return ReadingViewOf(ctx, scope, replayed(found));
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  // Taken once, so the default read_at and the created and updated times of the row agree.
  const Time now = Now();
  const Time read_at = ReadAt(in, now);
  const std::string id = store::NewID();

  const std::string stored = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::UtilityMeter meter;
    try {
      // The lock comes before Anomalies and Recompute, so writers that take the same lock cannot
      // change the readings between the check and the insert.
      meter = store::LockUtilityMeter(c, tx, scope, in.meter_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (!meter.active) throw Error(kErrElementInvalid);
    auto zone = Location(c, tx, scope);
    store::MeterReading r;
    r.id = id;
    r.meter_id = meter.id;
    r.read_at = read_at;
    // The calendar date at the marina, which can differ from the UTC date: 23:30 UTC is already
    // the next day in a zone two hours ahead.
    r.read_on = calendar::In(read_at, zone.get());
    r.value_milli = *value;
    r.kind = kind;
    r.source = "staff";
    r.user_id = p.user_id;
    r.note = note;
    r.status = "valid";
    r.client_ref = in.client_ref;
    r.created_at = r.updated_at = now;
    const std::vector<std::string> codes = Anomalies(c, tx, scope, meter, r);
    // A suspicious reading is still stored. It keeps this status, and Recompute marks the
    // intervals it closes, until it is confirmed or voided.
    if (!codes.empty()) r.status = "anomaly";
    r.anomaly_codes = store::MustJSON(Json(codes));
    if (store::InsertMeterReadingIfAbsent(c, tx, scope, r)) {
      // Must follow the insert, since Recompute loads the readings through the same transaction.
      Recompute(c, tx, scope, meter);
      Audit(c, tx, scope, p.Actor(), "meter_reading.record", "meter_reading", r.id,
            Json{{"meter_id", meter.id}, {"kind", r.kind}, {"status", r.status},
                 {"anomalies", codes}}
                .dump());
      Changed(c, tx, scope, "reading", r.id, meter.id, r.status);
      return r.id;
    }
    // The insert was turned down by a row already there. The same client reference may have been
    // stored since the first lookup, so it is tried again before the conflict is reported as a
    // duplicate read_at.
    if (!in.client_ref.empty()) {
      try {
        return replayed(store::MeterReadingByClientRef(c, tx, scope, in.client_ref));
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
    }
    auth::ValidationError dup;
    dup.Add("read_at", "duplicate");
    dup.ThrowIfAny();
    // ThrowIfAny has thrown by now, because an entry was just added; the return only gives the
    // lambda a value on this path.
    return std::string();
  });
  return ReadingViewOf(ctx, scope, stored);
}

// Moves a reading from anomaly to confirmed, the only transition allowed here, and brings the
// consumptions in line with it.
ReadingView Service::ConfirmReading(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::string_view id,
                                    int64_t version) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kChargesManage});
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::MeterReading r = store::GetMeterReading(c, tx, scope, id);
      const store::UtilityMeter meter = store::LockUtilityMeter(c, tx, scope, r.meter_id);
      // The caller's version is compared before the status, so someone acting on an outdated view
      // gets a version mismatch and not a transition error.
      if (r.version != version) throw Error(kErrVersionMismatch);
      if (r.status != "anomaly") throw Error(kErrInvalidTransition);
      r.status = "confirmed";
      // Stored before Recompute, which reads the status from the database and would otherwise
      // leave the interval marked as anomaly.
      store::UpdateMeterReading(c, tx, scope, r, version, Now());
      Recompute(c, tx, scope, meter);
      // Recompute leaves charged intervals alone, even when this reading falls inside one. Correct
      // adds the difference for those as separate rows.
      Correct(c, tx, scope, meter, r);
      Audit(c, tx, scope, p.Actor(), "meter_reading.confirm", "meter_reading", r.id,
            Json{{"meter_id", meter.id}}.dump());
      Changed(c, tx, scope, "reading", r.id, meter.id, r.status);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
  });
  return ReadingViewOf(ctx, scope, id);
}

// Takes a reading out of use but keeps its row and the reason. Any status except void may be
// voided, as long as the reading is not charged.
ReadingView Service::VoidReading(const Context& ctx, const Principal& p,
                                 std::string_view marina, std::string_view id, int64_t version,
                                 std::string_view reason) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kChargesManage});
  const std::string why(TrimSpace(reason));
  // The reason is mandatory: after trimming it must have 1 to 500 characters, so one made of
  // spaces alone is refused.
  if (why.empty() || CountRunes(why) > 500) {
    auth::ValidationError v;
    v.Add("reason", "invalid");
    v.ThrowIfAny();
  }
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::MeterReading r = store::GetMeterReading(c, tx, scope, id);
      const store::UtilityMeter meter = store::LockUtilityMeter(c, tx, scope, r.meter_id);
      if (r.version != version) throw Error(kErrVersionMismatch);
      if (r.status == "void") throw Error(kErrInvalidTransition);
      if (store::ReadingCharged(c, tx, scope, r.id)) throw Error(kErrReadingCharged);
      r.status = "void";
      r.void_reason = why;
      store::UpdateMeterReading(c, tx, scope, r, version, Now());
      try {
        // Recompute throws when a bound of a frozen interval is no longer among the meter's
        // readings. The throw leaves the callback, so the status change above must not outlive it.
        Recompute(c, tx, scope, meter);
      } catch (const Error& e) {
        // The reading bounds an excluded interval: as good as charged.
        if (errors::Is(e, kErrFrozenBoundLost)) throw Error(kErrReadingCharged);
        throw;
      }
      Audit(c, tx, scope, p.Actor(), "meter_reading.void", "meter_reading", r.id,
            Json{{"meter_id", meter.id}}.dump());
      Changed(c, tx, scope, "reading", r.id, meter.id, r.status);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
  });
  return ReadingViewOf(ctx, scope, id);
}

std::pair<std::vector<ReadingView>, std::string> Service::ListReadings(
    const Context& ctx, const Principal& p, std::string_view marina,
    const ReadingFilter& f) const {
  const store::MarinaScope scope = AuthorizeAny(
      ctx, p, marina,
      {auth::Permission::kMarinaConfigure, auth::Permission::kPresenceWrite,
       auth::Permission::kChargesManage});
  // An empty status means no filter; anything else must be a known status, so a misspelt one gives
  // an error and not an empty page.
  if (!f.status.empty() && !OneOfList(f.status, kReadingStatuses)) {
    auth::ValidationError v;
    v.Add("status", "invalid");
    v.ThrowIfAny();
  }
  store::MeterReadingFilter sf;
  sf.meter_id = f.meter_id;
  sf.status = f.status;
  sf.from = f.from;
  sf.to = f.to;
  sf.cursor = f.cursor;
  store::Page<store::MeterReading> page =
      store::ListMeterReadings(ctx, *d_.db, scope, sf, f.limit);
  // Only the items are moved out of the page, so the cursor beside them is still intact.
  return {ReadingViews(ctx, *d_.db, scope, std::move(page.items)), page.next_cursor};
}

// Adds to each row the consumption since the reading before it, and keeps the order of the rows.
std::vector<ReadingView> Service::ReadingViews(const Context& ctx, store::Runner& r,
                                               const store::MarinaScope& scope,
                                               std::vector<store::MeterReading> rows) const {
  struct MeterState {
    store::UtilityMeter meter;
    std::vector<store::MeterReading> readings;
  };
  // Each meter is loaded once however many rows it has: 50 rows from two meters load two meters
  // and two reading lists.
  std::map<std::string, MeterState, std::less<>> meters;
  for (const store::MeterReading& row : rows) {
    if (meters.contains(row.meter_id)) continue;
    // The meter's full list is needed because the reading before a row may lie on another page or
    // be hidden by the filter.
    MeterState st{store::GetUtilityMeter(ctx, r, scope, row.meter_id),
                  store::MeterReadingsOf(ctx, r, scope, row.meter_id)};
    meters.emplace(row.meter_id, std::move(st));
  }
  std::vector<ReadingView> out;
  out.reserve(rows.size());
  for (store::MeterReading& row : rows) {
    ReadingView view;
    if (row.status != "void") {
      const MeterState& st = meters.at(row.meter_id);
      auto it = std::find_if(st.readings.begin(), st.readings.end(),
                             [&](const store::MeterReading& e) { return e.id == row.id; });
      // No delta for the first reading in the list, which has nothing before it, nor for the kinds
      // initial and replacement_new, even when a reading precedes them.
      if (it != st.readings.end() && it != st.readings.begin() && row.kind != "initial" &&
          row.kind != "replacement_new") {
        const consume::Meter params{st.meter.multiplier_milli, st.meter.rollover_milli,
                                    st.meter.daily_threshold_milli};
        const std::vector<consume::Interval> in =
            consume::Intervals(params, {AsReading(*(it - 1)), AsReading(*it)});
        // Two readings should give one interval. If they give none, the delta stays unset, which
        // is not the same as a consumption of zero.
        if (in.size() == 1) view.delta = in.front().delta.value();
      }
    }
    // Moved last, since the lookups above still read the row.
    view.row = std::move(row);
    out.push_back(std::move(view));
  }
  return out;
}

// Reads through the database and not a transaction, so callers use it after theirs has ended and
// the view carries the stored version. One row in gives one view out, so front() is valid.
ReadingView Service::ReadingViewOf(const Context& ctx, const store::MarinaScope& scope,
                                   std::string_view id) const {
  store::MeterReading row;
  try {
    row = store::GetMeterReading(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  std::vector<store::MeterReading> rows;
  rows.push_back(std::move(row));
  return std::move(ReadingViews(ctx, *d_.db, scope, std::move(rows)).front());
}

}  // namespace vorlo::utility
