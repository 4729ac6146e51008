// Storage scenarios: what-if layouts of one area over a window of nights. A scenario starts as
// a copy of the real placements, is edited as a working copy under its row lock and version,
// and is refreshed after every change (planned moves, figures, staleness). Nothing here touches
// an allocation.
#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/storage/scenario_state.h"
#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::storage {
namespace {

// Counted in code points after trimming, not in bytes, so accented letters cost no more than
// others.
constexpr size_t kMaxNameRunes = 80;
// Counted with both ends: 5 July to 5 July is one night.
constexpr int64_t kMaxWindowNights = 400;

}  // namespace

// A scenario row of the marina, for the caller: a miss is "auth: not found".
store::StorageScenario ScenarioRow(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, std::string_view id,
                                   bool lock) {
  try {
    // With the lock, a second edit of the same scenario waits until the first transaction ends. It
    // is therefore only of use inside a transaction; plain reads pass false.
    return lock ? store::LockScenario(ctx, r, scope, id) : store::GetScenario(ctx, r, scope, id);
  } catch (const Error& e) {
    // Callers know the error of the auth layer, not that of the store. Other failures pass through
    // as they are.
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// The refusals every change of a draft shares.
void RequireDraft(const store::StorageScenario& sc, int64_t expected_version) {
  // Status before version: a scenario already applied or discarded answers "not draft" even when
  // the caller's version is outdated too. An expected version of 0 skips the second check.
  if (sc.status != "draft") throw Error(kErrScenarioNotDraft);
  if (expected_version != 0 && expected_version != sc.version) throw Error(kErrVersionMismatch);
}

void CheckWindow(Date from, Date to) {
  // The order counts: absent dates and a reversed window are ruled out before the nights are
  // counted. 5 July plus 399 days gives 399 + 1 = 400 nights and passes; one day more is refused.
  if (from.IsZero() || to.IsZero() || to < from || from.DaysUntil(to) + 1 > kMaxWindowNights) {
    throw Error(kErrScenarioWindowInvalid);
  }
}

// Returns the trimmed name even when it is refused, and only notes the fault in v. The caller must
// call ThrowIfAny before the name is stored.
std::string CheckName(auth::ValidationError& v, std::string_view name) {
  std::string trimmed(TrimSpace(name));
  if (trimmed.empty() || CountRunes(trimmed) > kMaxNameRunes) v.Add("name", "invalid");
  return trimmed;
}

// Builds the whole state anew from the database, so nothing can be left over from an earlier call.
// The items are read before the snapshot because their allocation ids decide what it has to
// contain.
ScenarioState Service::LoadScenario(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    const store::StorageScenario& row) const {
  ScenarioState st;
  st.sc = row;
  st.area = LoadArea(ctx, r, scope, row.area_id);
  st.items = store::ScenarioItems(ctx, r, scope, row.id);
  std::vector<std::string> ids;
  std::set<std::string> held;
  for (const store::ScenarioItem& it : st.items) {
    ids.push_back(it.allocation_id);
    held.insert(it.allocation_id);
  }
  // The ids make the snapshot include the items' allocations wherever they lie now. Without them a
  // tray boat on another area, or one moved away since, would be missing.
  st.snap = ReadSnapshot(ctx, r, scope, st.area, row.from_on, row.to_on, ids);
  st.base = DecodeBase(row.base);
  for (const SnapshotItem& it : st.snap.items) {
    // Boats that came onto the area after the scenario was made. They are not added as items, but
    // count as obstacles and make the scenario stale.
    if (it.on_area && it.allocation.status == "active" && !held.count(it.allocation.id)) {
      st.extras.push_back(it.allocation.id);
    }
  }
  return st;
}

namespace {

// The evaluation of the working copy with its staleness.
EvalResult Judge(const ScenarioState& st) {
  // The extras take part as obstacles, so a layout that ignores a newly arrived boat shows the
  // clash in its figures.
  EvalResult ev = Evaluate(st.area, SnapWithExtras(st), ScenarioLayout(st));
  std::vector<std::string> stale = StaleIDs(st);
  ev.ind.stale = !stale.empty();
  // Appended after the issues of the evaluation. The ids are moved out here, so the list is not to
  // be read after the loop.
  for (std::string& id : stale) ev.issues.push_back({std::move(id), "stale", {}, {}});
  return ev;
}

}  // namespace

// Reads the moves as stored but evaluates the layout afresh. A caller that changed the state must
// therefore refresh first, or the answer would show old moves next to new figures.
ScenarioDetail Service::view(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, const ScenarioState& st) const {
  ScenarioDetail d;
  d.moves = store::ScenarioMoves(ctx, r, scope, st.sc.id);
  EvalResult ev = Judge(st);
  d.scenario = st.sc;
  d.indicators = std::move(ev.ind);
  d.issues = std::move(ev.issues);
  d.access = std::move(ev.access);
  std::map<std::string, const SnapshotItem*> byid;
  for (const SnapshotItem& it : st.snap.items) byid[it.allocation.id] = &it;
  for (const store::ScenarioItem& item : st.items) {
    ScenarioItemView v;
    v.item = item;
    if (auto b = st.base.find(item.allocation_id); b != st.base.end()) v.base_version = b->second;
    // An item whose allocation is not in the snapshot is still listed, only without snapshot and
    // current version.
    if (auto s = byid.find(item.allocation_id); s != byid.end()) {
      v.snapshot = *s->second;
      v.current_version = s->second->allocation.version;
    }
    d.items.push_back(std::move(v));
  }
  return d;
}

// Stores the new moves at once, but puts the score only into st.sc. A caller that changes an
// existing row must write it afterwards, as mutate does.
void Service::refresh(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      ScenarioState& st, Date today) const {
  std::vector<store::ScenarioMove> moves;
  for (PlannedMove& m : ComputeMoves(st, today)) moves.push_back(std::move(m.move));
  store::ReplaceScenarioMoves(ctx, r, scope, st.sc.id, moves);
  st.sc.score = EncodeIndicators(Judge(st).ind);
}

ScenarioPage Service::ListScenarios(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, const ScenarioFilter& f) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  store::Page<store::StorageScenario> page =
      store::ListScenarios(ctx, *d_.db, scope, f.area_id, f.status, f.cursor, f.limit);
  ScenarioPage out;
  out.next_cursor = page.next_cursor;
  for (store::StorageScenario& sc : page.items) {
    // Decoded before the row is moved into the result on the next line. These are the stored
    // figures of the last change, so the stale flag may lag behind what GetScenario reports.
    std::optional<Indicators> ind = DecodeIndicators(sc.score);
    out.items.push_back({std::move(sc), std::move(ind)});
  }
  return out;
}

// Name and window are checked before the area is read, so bad input costs no query. Snapshot,
// items, moves and audit entry share one transaction.
ScenarioDetail Service::CreateScenario(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, const ScenarioInput& in) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  auth::ValidationError v;
  std::string name = CheckName(v, in.name);
  v.ThrowIfAny();
  CheckWindow(in.from, in.to);
  ScenarioState st;
  st.area = LoadArea(ctx, *d_.db, scope, in.area_id);
  store::StorageScenario& sc = st.sc;
  sc.id = store::NewID();
  sc.marina_id = scope.ID();
  sc.area_id = st.area.row.area.id;
  sc.name = std::move(name);
  sc.author_user_id = p.user_id;
  sc.from_on = in.from;
  sc.to_on = in.to;
  sc.status = "draft";
  sc.version = 1;
  sc.created_at = sc.updated_at = Now();
  sc.seed = static_cast<int64_t>(SeedOf(sc.id));
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Works on a copy, so the captured state stays as prepared and the body could start again from
    // it.
    ScenarioState work = st;
    work.snap = ReadSnapshot(c, tx, scope, work.area, in.from, in.to, {});
    for (const SnapshotItem& it : work.snap.items) {
      if (!it.on_area) continue;
      work.items.push_back(AreaItem(work.sc, it));
      // The version at the time of loading; comparing it with the current one later is what shows
      // that a boat has changed.
      work.base[it.allocation.id] = it.allocation.version;
    }
    // Base and score must be in place before the insert, because the row is not written again in
    // this transaction. The refresh below computes the same score from the same layout and is
    // needed here for the moves.
    work.sc.base = EncodeBase(work.base);
    work.sc.score = EncodeIndicators(Judge(work).ind);
    store::InsertScenario(c, tx, work.sc);
    store::ReplaceScenarioItems(c, tx, scope, work.sc.id, work.items);
    refresh(c, tx, scope, work, Today(c, tx, scope));
    json::Writer w;
    w.BeginObject();
    w.Key("area_id").String(work.sc.area_id);
    w.Key("from").String(work.sc.from_on.String());
    w.Key("to").String(work.sc.to_on.String());
    w.Key("items").Int(static_cast<int64_t>(work.items.size()));
    w.EndObject();
    WriteAudit(c, tx, scope, &p, "storage.scenario_create", "storage_scenario", work.sc.id,
               w.Take());
    return view(c, tx, scope, work);
  });
}

// Takes no lock and writes nothing. The figures are judged on the allocations of the moment, so a
// draft can turn stale between two reads while its version stays the same.
ScenarioDetail Service::GetScenario(const Context& ctx, const Principal& p,
                                    std::string_view marina_id,
                                    std::string_view scenario_id) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  store::StorageScenario row = ScenarioRow(ctx, *d_.db, scope, scenario_id, false);
  return view(ctx, *d_.db, scope, LoadScenario(ctx, *d_.db, scope, row));
}

ScenarioState Service::draftTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                               std::string_view scenario_id, int64_t expected_version) const {
  store::StorageScenario row = ScenarioRow(ctx, tx, scope, scenario_id, true);
  // Checked on the locked row. On a row read before the lock, another edit could have come in
  // between and the check would prove nothing.
  RequireDraft(row, expected_version);
  return LoadScenario(ctx, tx, scope, row);
}

// The frame of an edit: lock and load, let the step change the state in memory, then write items,
// moves and row and return the fresh view. A step that throws ends the transaction before any of
// these writes.
ScenarioDetail Service::mutate(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view scenario_id, int64_t expected_version,
                               const EditStep& step) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  try {
    return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      ScenarioState st = draftTx(c, tx, scope, scenario_id, expected_version);
      // Remembered before the step runs, since the step has the whole row in its hands; the update
      // below must find this version in the table.
      const int64_t seen = st.sc.version;
      step(c, tx, scope, st);
      // Steps may add items without filling in the owner, so scenario and marina are set for all
      // of them here.
      for (store::ScenarioItem& it : st.items) {
        it.scenario_id = st.sc.id;
        it.marina_id = st.sc.marina_id;
      }
      // Replaces the full list, so a step must leave every item in st.items and not just the
      // changed ones.
      store::ReplaceScenarioItems(c, tx, scope, st.sc.id, st.items);
      // Has to come before the update of the row, which is what saves the new score.
      refresh(c, tx, scope, st, Today(c, tx, scope));
      store::UpdateScenario(c, tx, scope, st.sc, seen, Now());
      return view(c, tx, scope, st);
    });
  } catch (const Error& e) {
    // The store's own mismatch error is turned into the one of this service, so callers see a
    // single kind however the conflict was found.
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

ScenarioDetail Service::UpdateScenario(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view scenario_id,
                                       int64_t expected_version,
                                       const ScenarioPatch& patch) const {
  return mutate(ctx, p, marina_id, scenario_id, expected_version,
                [&](const Context& c, store::Tx& tx, const store::MarinaScope& scope,
                    ScenarioState& st) {
                  if (patch.name) {
                    auth::ValidationError v;
                    // The name is set before it is known to be good. That does no harm, because
                    // the throw on the next line drops the whole state.
                    st.sc.name = CheckName(v, *patch.name);
                    v.ThrowIfAny();
                  }
                  // A rename ends here with the items untouched, but mutate still raises the
                  // version.
                  if (!patch.from && !patch.to) return;
                  // An end that is not given keeps its present value, so the check below sees the
                  // window as it will be.
                  Date from = patch.from ? *patch.from : st.sc.from_on;
                  Date to = patch.to ? *patch.to : st.sc.to_on;
                  CheckWindow(from, to);
                  st.sc.from_on = from;
                  st.sc.to_on = to;

                  // Untouched boats of the area are reloaded from the new window; moved,
                  // pinned and tray boats, and those whose allocation is gone, stay.
                  std::map<std::string, const SnapshotItem*> now;
                  for (const SnapshotItem& it : st.snap.items) now[it.allocation.id] = &it;
                  std::map<std::string, store::ScenarioItem> kept;
                  for (const store::ScenarioItem& item : st.items) {
                    auto found = now.find(item.allocation_id);
                    // The test for a missing allocation must come before the placement is
                    // compared, because that reads through the iterator. A half turn at the same
                    // corner counts as untouched: (0, 0, 1800) equals (0, 0, 0).
                    if (item.origin == "tray" || item.pinned || found == now.end() ||
                        !SamePlacement(ItemPlacement(item), found->second->Placement())) {
                      kept.emplace(item.allocation_id, item);
                    }
                  }
                  std::vector<std::string> ids;
                  for (const auto& [id, item] : kept) ids.push_back(id);
                  // The ids of the kept boats are passed along so that a tray boat lying on
                  // another area is found as well.
                  Snapshot snap = ReadSnapshot(c, tx, scope, st.area, from, to, ids);
                  std::vector<store::ScenarioItem> items;
                  std::map<std::string, int64_t> base;
                  for (const SnapshotItem& it : snap.items) {
                    const std::string& id = it.allocation.id;
                    if (auto k = kept.find(id); k != kept.end()) {
                      items.push_back(k->second);
                      // Kept boats hold on to their old base version. Taking the current one would
                      // hide that the allocation has changed since the user placed it.
                      if (auto b = st.base.find(id); b != st.base.end()) base[id] = b->second;
                    } else if (it.on_area && it.allocation.status == "active") {
                      items.push_back(AreaItem(st.sc, it));
                      // A reloaded boat shows the real state of now, so its base is the current
                      // version and it is no longer stale.
                      base[id] = it.allocation.version;
                    }
                  }
                  // Restores the order by allocation id that the state promises, whatever the
                  // order of the snapshot.
                  std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) {
                    return x.allocation_id < y.allocation_id;
                  });
                  st.items = std::move(items);
                  st.base = std::move(base);
                  st.sc.base = EncodeBase(st.base);
                  st.snap = std::move(snap);
                  // Each active allocation on the area is now an item, either kept or reloaded, so
                  // no extra can remain.
                  st.extras.clear();
                });
}

// Does not go through mutate: items, moves and score stay as they were, so a discarded scenario
// can still be listed with its figures.
void Service::DiscardScenario(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view scenario_id, int64_t expected_version) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::StorageScenario sc = ScenarioRow(c, tx, scope, scenario_id, true);
      RequireDraft(sc, expected_version);
      sc.status = "discarded";
      store::UpdateScenario(c, tx, scope, sc, sc.version, Now());
      json::Writer w;
      w.BeginObject().Key("area_id").String(sc.area_id).EndObject();
      // Written in the same transaction, so there is no audit entry without the change of status.
      WriteAudit(c, tx, scope, &p, "storage.scenario_discard", "storage_scenario", sc.id,
                 w.Take());
    });
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

}  // namespace vorlo::storage
