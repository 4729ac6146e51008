// The undo of a move, swap or layout: what the operation created is superseded, what it changed
// gets its former nights, status and night rows back, and the releases it cut or copied are
// restored or revoked. Offered for 24 hours, once, and only while nothing has touched the
// allocations since.
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/allocation_views.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/move_run.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;
using nlohmann::ordered_json;

// Internal signal that a stored payload has a missing or mistyped member. The helpers below throw
// it and DecodeUndoPayload turns it into an empty result.
struct UndoDecodeError {};

// The returned reference points into `obj`, so it is valid only as long as the parsed document
// lives.
const ordered_json& UndoMember(const ordered_json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) throw UndoDecodeError{};
  return *it;
}
std::string UndoText(const ordered_json& obj, const char* name) {
  const ordered_json& v = UndoMember(obj, name);
  // Testing the type first matters: get() on a wrong type would throw the JSON library's own
  // exception, which DecodeUndoPayload doesn't name in its catch clauses.
  if (!v.is_string()) throw UndoDecodeError{};
  return v.get<std::string>();
}
Date UndoDate(const ordered_json& obj, const char* name) {
  try {
    return calendar::Parse(UndoText(obj, name));
  } catch (const Error&) {
    throw UndoDecodeError{};
  }
}
int64_t UndoInt(const ordered_json& obj, const char* name) {
  const ordered_json& v = UndoMember(obj, name);
  // Accepts whole numbers only: 3 passes, while 3.0 and "3" count as damage.
  if (!v.is_number_integer()) throw UndoDecodeError{};
  return v.get<int64_t>();
}
// Checks that the member is an array and that each item is an object, before the caller reads any
// of them. An empty array passes.
const ordered_json& UndoList(const ordered_json& obj, const char* name) {
  const ordered_json& v = UndoMember(obj, name);
  if (!v.is_array()) throw UndoDecodeError{};
  for (const auto& item : v) {
    if (!item.is_object()) throw UndoDecodeError{};
  }
  return v;
}

}  // namespace

// The keys and value types written here must match what DecodeUndoPayload reads; a key renamed on
// one side only would make stored records undecodable, and Undo would refuse them.
std::string EncodeUndoPayload(const UndoPayload& p) {
  json::Writer w;
  w.BeginObject().Key("entries").BeginArray();
  for (const UndoEntry& e : p.entries) {
    w.BeginObject()
        .Key("allocation_id").String(e.allocation_id)
        .Key("status").String(e.status)
        .Key("first_night").String(e.first_night.String())
        .Key("last_night").String(e.last_night.String())
        .Key("version").Int(e.version)
        .Key("after_version").Int(e.after_version)
        .EndObject();
  }
  w.EndArray().Key("created").BeginArray();
  for (const UndoCreated& c : p.created) {
    w.BeginObject()
        .Key("allocation_id").String(c.allocation_id)
        .Key("first_night").String(c.first_night.String())
        .Key("last_night").String(c.last_night.String())
        .EndObject();
  }
  w.EndArray();
  // Left out when there are none; the decoder reads a missing key as an empty list.
  if (!p.releases.empty()) {
    w.Key("releases").BeginArray();
    for (const UndoRelease& r : p.releases) {
      w.BeginObject()
          .Key("release_id").String(r.release_id)
          .Key("from").String(r.from.String())
          .Key("to").String(r.to.String())
          .Key("status").String(r.status)
          .Key("copy").Bool(r.copy)
          .EndObject();
    }
    w.EndArray();
  }
  // The price is already JSON text and goes in unquoted, so it must be one complete JSON value.
  if (p.price) w.Key("price").Raw(*p.price);
  w.EndObject();
  return w.Take();
}

std::optional<UndoPayload> DecodeUndoPayload(std::string_view raw) {
  // Only the ledger writes these records; one that does not read back whole was damaged, and
  // restoring part of an operation would leave the ledger inconsistent.
  try {
    ordered_json doc = json::Parse(raw);
    if (!doc.is_object()) return std::nullopt;
    UndoPayload p;
    for (const auto& e : UndoList(doc, "entries")) {
      p.entries.push_back(UndoEntry{UndoText(e, "allocation_id"), UndoText(e, "status"),
                                    UndoDate(e, "first_night"), UndoDate(e, "last_night"),
                                    UndoInt(e, "version"), UndoInt(e, "after_version")});
    }
    for (const auto& c : UndoList(doc, "created")) {
      p.created.push_back(UndoCreated{UndoText(c, "allocation_id"), UndoDate(c, "first_night"),
                                      UndoDate(c, "last_night")});
    }
    if (doc.contains("releases")) {
      for (const auto& r : UndoList(doc, "releases")) {
        const ordered_json& copy = UndoMember(r, "copy");
        if (!copy.is_boolean()) return std::nullopt;
        p.releases.push_back(UndoRelease{UndoText(r, "release_id"), UndoDate(r, "from"),
                                         UndoDate(r, "to"), UndoText(r, "status"),
                                         copy.get<bool>()});
      }
    }
    // Encoded back to text, because this code doesn't look inside the price and only hands it to
    // the pricer.
    if (auto it = doc.find("price"); it != doc.end()) p.price = json::Encode(*it);
    return p;
  } catch (const UndoDecodeError&) {
    return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Computes the night rows of an allocation from its present nights, status and active releases,
// and inserts them. It doesn't remove old rows, so the caller must do that first. An allocation
// that isn't active gets no rows.
void Service::Replan(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     Time now, const store::Allocation& a) const {
  if (a.status != "active") return;
  SpecInputs in = SpecInputsOf(ctx, tx, scope, a);
  // Releases are read from the store at this point, so changes to them must be written before this
  // call to count in the plan.
  engine::AllocSpec spec = SpecOf(a, store::ActiveReleasesOf(ctx, tx, scope, {a.id}));
  std::vector<store::OccRow> rows;
  try {
    rows = engine::Plan(in.resource.area ? &*in.resource.area : nullptr, in.footprint.loa,
                        in.footprint.beam, spec);
  } catch (const Error& e) {
    std::string reason = PlacementReasonOf(e);
    // An empty reason means the error isn't about placement, so it passes on unchanged; otherwise
    // it is reported against this allocation's id.
    if (reason.empty()) throw;
    throw MakePlacementError(reason, a.id);
  }
  // Stands outside the try block, so a kErrResourceTaken raised while inserting reaches Undo as it
  // is.
  InsertPlan(ctx, tx, scope, a, now, rows);
}

// Works in one transaction: check that the record and its allocations are unchanged, retire what
// was created, put back releases and then allocations, check the chains, and only then quotes,
// price, the undone mark, audit and event. Later steps can still refuse after rows were written,
// so they must share that transaction.
std::vector<AllocationView> Service::Undo(const Context& ctx, const auth::Principal& p,
                                          std::string_view marina_id,
                                          std::string_view undo_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = NowUTC();
    store::MoveUndo rec = store::GetMoveUndo(c, tx, scope, undo_id);
    // A zero undone_at means not yet undone. The expiry instant itself is already too late: with
    // expires_at 10:00:00, 09:59:59 passes and 10:00:00 is refused.
    if (rec.undone_at != Time{} || now >= rec.expires_at) throw Error(kErrUndoUnavailable);
    std::optional<UndoPayload> payload = DecodeUndoPayload(rec.payload.bytes());
    if (!payload || payload->created.empty()) throw Error(kErrUndoUnavailable);

    // Both lists are locked in one call before any comparison, so the checks below and the writes
    // after them work on the same rows.
    std::vector<std::string> ids;
    for (const UndoEntry& e : payload->entries) ids.push_back(e.allocation_id);
    for (const UndoCreated& cr : payload->created) ids.push_back(cr.allocation_id);
    std::map<std::string, store::Allocation> locked;
    for (store::Allocation& a : store::LockAllocations(c, tx, scope, ids)) {
      locked.emplace(a.id, std::move(a));
    }
    for (const UndoCreated& cr : payload->created) {
      const store::Allocation& a = locked.at(cr.allocation_id);
      // Version 1 with the recorded nights shows that the created allocation was not changed after
      // the operation.
      if (a.status != "active" || a.version != 1 || a.first_night != cr.first_night ||
          a.last_night != cr.last_night) {
        throw Error(kErrUndoUnavailable);
      }
    }
    for (const UndoEntry& e : payload->entries) {
      // Compared with the version the operation left behind, not the one before it: with version 4
      // and after_version 5, a row now at 6 was edited later and the undo is refused.
      if (locked.at(e.allocation_id).version != e.after_version) throw Error(kErrUndoUnavailable);
    }

    std::vector<store::Allocation> retired, restored;
    std::vector<std::string> from_res, to_res, maps;
    // Created allocations go first because they may hold the very nights the originals need. After
    // a swap, each former place is occupied by the other boat's new allocation, and replanning
    // before this loop would collide with it.
    for (const UndoCreated& cr : payload->created) {
      store::Allocation& a = locked.at(cr.allocation_id);
      CancelLocked(c, tx, scope, now, a, "superseded");
      retired.push_back(a);
      from_res.push_back(a.resource_id);
      maps.push_back(a.map_id);
    }
    // Must come before the allocations are restored, since Replan reads the active releases. A
    // copy made by the operation is revoked; a release it changed gets its former range and status
    // back, with the revocation time cleared.
    for (const UndoRelease& ur : payload->releases) {
      store::Release r = store::GetRelease(c, tx, scope, ur.release_id);
      if (ur.copy) {
        r.status = "revoked";
        r.revoked_at = now;
      } else {
        r.from_night = ur.from;
        r.to_night = ur.to;
        r.status = ur.status;
        r.revoked_at = Time{};
      }
      store::UpdateRelease(c, tx, scope, r, r.version, now);
    }
    for (const UndoEntry& e : payload->entries) {
      store::Allocation& a = locked.at(e.allocation_id);
      // The present night rows are removed before the nights change and Replan inserts new ones.
      // For an allocation cut to 5–9 June whose entry says 5–14, the rows for 5–9 go and the plan
      // is made again for 5–14.
      store::DeleteAllocationRows(c, tx, scope, a, {}, {});
      a.status = e.status;
      a.first_night = e.first_night;
      a.last_night = e.last_night;
      store::UpdateAllocation(c, tx, scope, a, a.version, now);
      try {
        Replan(c, tx, scope, now, a);
      } catch (const Error& err) {
        // Someone else has taken the former nights in the meantime, so the caller is told that the
        // undo is no longer available.
        if (errors::Is(err, kErrResourceTaken)) throw Error(kErrUndoUnavailable);
        throw;
      }
      restored.push_back(a);
      to_res.push_back(a.resource_id);
      maps.push_back(a.map_id);
    }
    // A separate pass, so that each chain is checked against the final nights of all restored
    // allocations and not against a half-restored state.
    for (const store::Allocation& a : restored) {
      if (a.status != "active") continue;
      try {
        CheckChainOrder(c, tx, scope, a, a.first_night, a.last_night);
      } catch (const Error& err) {
        if (errors::Is(err, auth::kErrInvalidInput)) throw Error(kErrUndoUnavailable);
        throw;
      }
    }
    if (quotes_ != nullptr) {
      for (const UndoCreated& cr : payload->created) {
        // moved_from_id leads from the created allocation back to its source. Relinking is skipped
        // when that source is not among the locked rows or is not active after the restore.
        auto it = locked.find(locked.at(cr.allocation_id).moved_from_id);
        if (it == locked.end() || it->second.status != "active") continue;
        quotes_->RelinkQuotePlacement(c, tx, scope, it->second, cr.allocation_id, now);
      }
    }
    if (payload->price) {
      // Going on would restore the nights but keep the changed price, so a missing pricer fails
      // the whole undo.
      if (pricer_ == nullptr) {
        throw Error("occupancy: undo of a repriced move without a move pricer");
      }
      pricer_->UndoMovePriceTx(c, tx, scope, p, now, *payload->price);
    }
    try {
      store::MarkMoveUndone(c, tx, scope, rec.id, now);
    } catch (const Error& err) {
      // A conflict on the mark is reported like any other undo that is no longer possible, and the
      // work above is given up with it.
      if (errors::Is(err, store::kErrConflict)) throw Error(kErrUndoUnavailable);
      throw;
    }

    std::vector<std::string> touched;
    for (const auto& a : retired) touched.push_back(a.id);
    for (const auto& a : restored) touched.push_back(a.id);
    // An id can be both retired and restored, or appear twice, so repeats are dropped before the
    // audit entry and the event use the list.
    touched = Uniq(touched);
    json::Writer diff;
    diff.BeginObject().Key("operation").String(rec.operation).Key("allocations").BeginArray();
    for (const std::string& id : touched) diff.String(id);
    diff.EndArray().EndObject();
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = p.Actor();
    e.action = "allocation.undo";
    e.entity_type = "move_undo";
    e.entity_id = rec.id;
    e.diff = diff.Take();
    d_.audit->Write(c, tx, e);

    // The direction is that of the undo, the reverse of the original operation: after a move from
    // berth 1 to berth 2, the event says from 2 to 1.
    event::OccupancyMovedData data;
    data.allocation_ids = touched;
    data.from_resource_ids = Uniq(from_res);
    data.resource_ids = Uniq(to_res);
    data.map_ids = Uniq(maps);
    if (!restored.empty()) {
      // The single map id is that of the last restored allocation; the retired ones serve only
      // when the payload had no entries.
      data.map_id = restored.back().map_id;
    } else if (!retired.empty()) {
      data.map_id = retired.back().map_id;
    }
    // Date() stands for "not set yet", so the first entry fills both ends and later ones widen
    // them: entries of 5–14 and 8–20 June give 5 to 20 June. Without entries the loop leaves both
    // ends as they were.
    for (const UndoEntry& en : payload->entries) {
      if (data.from == Date() || en.first_night < data.from) data.from = en.first_night;
      if (data.to == Date() || en.last_night > data.to) data.to = en.last_night;
    }
    data.operation = "undo";
    data.undo = true;
    d_.outbox->Write(c, tx, scope, "occupancy.moved", data);

    // The caller gets the retired allocations first and then the restored ones, each in payload
    // order.
    std::vector<store::Allocation> rows = retired;
    rows.insert(rows.end(), restored.begin(), restored.end());
    return AllocationsOf(c, tx, scope, rows);
  });
}

}  // namespace vorlo::occupancy
