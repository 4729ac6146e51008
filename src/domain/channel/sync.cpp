// Pulls, pushes and dirty marks. A pull stores its new cursor only when every message it
// returned was applied, so nothing is skipped; a push takes the connection's dirty mark when it
// starts, so a change marked while it runs is pushed by the next run. A driver failure is kept
// only as the connection's last error code.
#include "domain/auth/principal.h"
#include "domain/booking/channel.h"
#include "domain/channel/service.h"
#include "store/db/errors.h"

namespace vorlo::channel {

namespace {

// Rates go out only with a full push, that is on a connection's first push, in the first run after
// this interval, or on a manual sync. Dirty marks alone send availability.
constexpr auto kFullPushEvery = std::chrono::hours(6);

// The dot is part of each prefix, so "occupancy.allocated" marks and "customer.created" does not.
// A new family of events reaches the channels only once its prefix is listed here.
bool Marks(std::string_view type) {
  for (std::string_view prefix : {"occupancy.", "transit.", "config.", "closure."}) {
    if (type.starts_with(prefix)) return true;
  }
  return false;
}

// Needs the context returned by Credentials, not the caller's. Credentials without a "marina_ref"
// give an empty text.
std::string MarinaRef(const Context& ctx) {
  std::map<std::string, std::string> creds = ext::ChannelCredentials(ctx);
  auto it = creds.find("marina_ref");
  return it == creds.end() ? "" : it->second;
}

}  // namespace

void ThrowJoined(const std::vector<Error>& errs) {
  if (errs.empty()) return;
  if (errs.size() == 1) throw errs.front();
  std::string message;
  for (const Error& e : errs) message += (message.empty() ? "" : "\n") + e.message();
  throw errors::Join(message, errs);
}

// Connections are handled one after another, and an Error from one is collected so that the others
// still get their turn.
void Service::EachConnection(const Context& ctx, const Due& due, const Step& step) const {
  std::vector<Error> errs;
  for (const store::ChannelConnection& c : store::EnabledChannelConnections(ctx, *d_.db)) {
    std::shared_ptr<ext::BookingChannel> drv;
    try {
      // A stored connection can outlive its driver's registration; it is passed over without an
      // error.
      drv = Driver(c.channel_code);
    } catch (const Error&) {
      continue;
    }
    // Asked before the marina is looked up, so connections with nothing to do cost no further
    // query.
    if (!due(*drv, c)) continue;
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, c.marina_id);
    } catch (const Error&) {
      continue;
    }
    try {
      step(scope, *drv, c);
    } catch (const Error& e) {
      // Another run already has this connection in hand, so this is no failure of the job.
      if (!errors::Is(e, kErrSyncRunning)) errs.push_back(e);
    }
  }
  ThrowJoined(errs);
}

void Service::RunPull(const Context& ctx) const {
  EachConnection(
      ctx,
      [](const ext::BookingChannel& drv, const store::ChannelConnection&) {
        return drv.Capabilities().pull;
      },
      [&](const store::MarinaScope& scope, ext::BookingChannel& drv,
          const store::ChannelConnection& c) { Pull(ctx, scope, drv, c); });
}

void Service::RunPush(const Context& ctx) const {
  // Taken once for the whole run, so `full` gives the same answer when it admits a connection and
  // when it is passed to Push.
  Time now = Now();
  auto full = [now](const store::ChannelConnection& c) {
    // A zero time means the connection never had a full push, which makes it due even without a
    // mark.
    return c.last_full_push_at == Time{} || now - c.last_full_push_at >= kFullPushEvery;
  };
  EachConnection(
      ctx,
      [&](const ext::BookingChannel& drv, const store::ChannelConnection& c) {
        return drv.Capabilities().push && c.push_enabled && (c.push_dirty || full(c));
      },
      [&](const store::MarinaScope& scope, ext::BookingChannel& drv,
          const store::ChannelConnection& c) { Push(ctx, scope, drv, c, full(c)); });
}

SyncResult Service::Sync(const Context& ctx, const auth::Principal& p, std::string_view marina,
                         std::string_view code) const {
  // Rights are checked before the driver or the connection is looked up, so a caller without them
  // learns nothing about either.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::shared_ptr<ext::BookingChannel> drv = Driver(code);
  store::ChannelConnection c;
  try {
    c = store::GetChannelConnection(ctx, *d_.db, scope, code);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrNoConnection);
    throw;
  }
  if (!c.enabled) throw Error(kErrNoConnection);
  SyncResult out;
  if (drv->Capabilities().pull) {
    // A driver failure comes back as zero counts and the push still follows; a message that fails
    // to apply throws, and the push is not reached.
    Pulled got = Pull(ctx, scope, *drv, c);
    out.pulled = got.pulled;
    out.booked = got.booked;
    out.rejected = got.rejected;
  }
  if (drv->Capabilities().push && c.push_enabled) {
    Push(ctx, scope, *drv, c, true);
    out.pushed = true;
  }
  return out;
}

Service::Pulled Service::Pull(const Context& ctx, const store::MarinaScope& scope,
                              ext::BookingChannel& driver,
                              const store::ChannelConnection& c) const {
  // The prefix keeps pulls and pushes apart: one of each may run on a connection at the same time,
  // but not two pulls. The guard is held until the method returns or throws.
  Guard guard(*this, "pull:" + c.id);
  Context cx = Credentials(ctx, c);
  // `c` was read before the guard was taken, and a pull that ended in between may have moved the
  // cursor. Starting from the old one would fetch its messages again.
  store::ChannelConnection fresh = store::GetChannelConnection(ctx, *d_.db, scope, c.channel_code);
  std::pair<std::vector<ext::ChannelReservation>, std::string> got;
  try {
    got = driver.PullReservations(cx, fresh.pull_cursor);
  } catch (const Error&) {
    // Writes the old cursor back with the error code and returns normally, so the jobs do not
    // report a driver failure.
    store::SetChannelPullState(ctx, *d_.db, scope, c.id, fresh.pull_cursor,
                               ErrorCode(std::current_exception()), Now());
    return {};
  }
  Pulled out;
  std::optional<Error> failed;
  for (const ext::ChannelReservation& r : got.first) {
    try {
      Outcome o = Apply(ctx, scope, c.channel_code, r);
      // Repeats are not counted: three messages with one already applied give `pulled` 2.
      if (o.duplicate) continue;
      ++out.pulled;
      if (o.booked) ++out.booked;
      if (o.ack && o.ack->outcome == "rejected") ++out.rejected;
    } catch (const Error& e) {
      // A message without usable ids can never be applied; holding the cursor for it would
      // stop the channel's later messages for ever.
      if (errors::Is(e, kErrInvalidReservation)) {
        d_.log.Warn("channel message skipped",
                    {{"marina_id", scope.ID()}, {"channel", c.channel_code}, {"code", "invalid"}});
        continue;
      }
      // The loop goes on, so later messages are still applied. The cursor stays, the next pull
      // brings them all again, and those already applied are then duplicates. With several
      // failures the last one is thrown.
      failed = e;
    }
  }
  if (failed) {
    try {
      store::SetChannelPullState(ctx, *d_.db, scope, c.id, fresh.pull_cursor, "apply_failed",
                                 Now());
    } catch (const Error&) {
      // The failure of the messages is what the caller hears about.
    }
    throw *failed;
  }
  // The cursor moves only after the loop; if the process stops earlier, the messages are fetched
  // again and the applied ones are recognised.
  store::SetChannelPullState(ctx, *d_.db, scope, c.id, got.second, "", Now());
  return out;
}

void Service::Push(const Context& ctx, const store::MarinaScope& scope,
                   ext::BookingChannel& driver, const store::ChannelConnection& c,
                   bool full) const {
  Guard guard(*this, "push:" + c.id);
  Context cx = Credentials(ctx, c);
  std::map<std::string, std::string> map = DecodeCategoryMap(c.category_map.bytes());
  // Must come before the nights are read. If the mark were cleared afterwards, a change made
  // between the two would lose its mark without being sent. `took` remembers whether there was a
  // mark to give back.
  bool took = store::BeginChannelPush(ctx, *d_.db, scope, c.id);
  // Without mapped categories there is nothing to send, so the push counts as done and the driver
  // is not called.
  if (map.empty()) {
    store::SetChannelPushState(ctx, *d_.db, scope, full, c.id, "", Now());
    return;
  }
  std::map<std::string, std::vector<booking::ChannelNight>> nights;
  try {
    nights = d_.booking->ChannelNights(ctx, scope.ID(), scope.OrgID(), push_days_, full,
                                       booking::Vessel{kRefLOACm, kRefBeamCm, 0, ""});
  } catch (const Error&) {
    // The mark is already taken, so it is set again before the error goes to the caller; otherwise
    // the change would wait for the next full push.
    if (took) MarkDirty(ctx, scope.ID());
    throw;
  }
  ext::ChannelAvailability avail;
  avail.marina_ref = MarinaRef(cx);
  ext::ChannelRates rates;
  rates.marina_ref = avail.marina_ref;
  rates.currency = "EUR";
  rates.ref_loa_cm = kRefLOACm;
  rates.ref_beam_cm = kRefBeamCm;
  // The channel's code is what gets sent, the marina's code only finds the nights. Two channel
  // codes may share one marina category and then get the same nights.
  for (const auto& [channel_code, marina_code] : map) {
    ext::ChannelCategory a{channel_code, {}};
    ext::ChannelCategory r{channel_code, {}};
    // A mapped category the marina does not have is still sent, with an empty list of nights.
    if (auto it = nights.find(marina_code); it != nights.end()) {
      for (const booking::ChannelNight& n : it->second) {
        std::string night = n.night.String();
        a.nights.push_back(ext::ChannelNight{night, n.units > 0, n.units, 0});
        r.nights.push_back(ext::ChannelNight{night, n.units > 0, n.units, n.cents});
      }
    }
    avail.categories.push_back(std::move(a));
    rates.categories.push_back(std::move(r));
  }
  std::exception_ptr err;
  try {
    driver.PushAvailability(cx, avail);
    // Skipped when the availability push throws, since both calls share one try block.
    if (full) driver.PushRates(cx, rates);
  } catch (const Error&) {
    err = std::current_exception();
  }
  // A driver failure ends here as a stored code and is not thrown. Passing `took` lets a failed
  // push keep its mark for the next run.
  store::SetChannelPushState(ctx, *d_.db, scope, full, c.id, ErrorCode(err), Now(), took);
}

void Service::MarkDirty(const Context& ctx, std::string_view marina_id) const {
  // ValidID alone is not enough here: only ids of exactly 36 characters reach the store.
  if (marina_id.size() != 36 || !store::ValidID(marina_id)) return;
  store::MarkChannelsDirty(ctx, *d_.db, marina_id);
}

void Service::Handle(const Context& ctx, const ext::Event& event) {
  // These checks need no database, so events that do not concern the channels cost no query.
  if (event.marina_id.empty() || d_.channels.empty() || !Marks(event.type)) return;
  MarkDirty(ctx, event.marina_id);
}

}  // namespace vorlo::channel
