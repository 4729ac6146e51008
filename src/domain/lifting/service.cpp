// Lift bookings: the day board, requests and bookings, rescheduling, cancellation and
// completion, and the slot check every booked window goes through.
#include "domain/lifting/service.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/lifting.h"
#include "store/maintenance_tasks.h"
#include "store/work_orders.h"

namespace vorlo::lifting {
namespace {

// Counted in characters by CountRunes, not in bytes, so a note in a non-Latin script gets the same
// room as an English one.
constexpr size_t kMaxNote = 500;

bool validPurpose(std::string_view p) {
  return p == "haul_out" || p == "launch" || p == "move" || p == "other";
}

bool validStatus(std::string_view s) {
  return s == "requested" || s == "booked" || s == "done" || s == "cancelled";
}

// A slot key that collided while a window was written: the machine's or the operator's. It
// never leaves the service: explain turns it into the conflict the caller sees.
struct SlotConflict final : ErrorPayload {
  // Says whose key collided, and so how to read id: an employee when true, a machine when false.
  bool operator_slots = false;
  std::string id;
  calendar::Date date;
  // The whole range that was being written, not just the slots that collided; explain narrows it
  // down when it can look up the holders.
  std::vector<int64_t> slots;
};

// Wraps the collision in an Error whose payload explain finds by type. The text is internal, since
// explain builds a new error for the caller.
Error slotConflict(bool operator_slots, std::string id, calendar::Date date,
                   std::vector<int64_t> slots) {
  auto c = std::make_shared<SlotConflict>();
  c->operator_slots = operator_slots;
  c->id = std::move(id);
  c->date = date;
  c->slots = std::move(slots);
  return Error("lifting: slot conflict").WithPayload(c);
}

// Translates the store's "not found" into the one callers of the service know. Other errors pass
// through unchanged, so a database failure is not mistaken for a missing row.
Error notFound(const Error& err) {
  if (errors::Is(err, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return err;
}

// For errors of a row update: a version mismatch becomes the service's own error, and the rest
// goes through notFound.
Error versionErr(const Error& err) {
  if (errors::Is(err, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  return notFound(err);
}

}  // namespace

Service::Service(Deps deps) : d_(std::move(deps)) {}

std::unique_ptr<Service> NewService(Deps deps) {
  return std::make_unique<Service>(std::move(deps));
}

// Trims before counting, so 500 characters with spaces around them still pass.
std::string CleanNote(std::string_view note) {
  std::string out(TrimSpace(note));
  if (CountRunes(out) > kMaxNote) throw auth::MakeValidationError("note", "too_long");
  return out;
}

Time Service::now() const { return store::UTC(d_.clock->Now()); }

// The date depends on the marina's time zone, not the server's: at 23:30 UTC a marina two hours
// ahead is already on the next day. book uses it to refuse past dates and ListDay as its default
// day.
calendar::Date Service::today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  std::shared_ptr<const calendar::Location> loc;
  try {
    loc = calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    // A zone that cannot be read or loaded counts as UTC.
    loc = calendar::LoadLocation("UTC");
  }
  return calendar::In(now(), loc.get());
}

// Authorizes a change and yields the scope that the store calls then work in. Either of the two
// permissions is enough.
store::MarinaScope Service::write(const Context& ctx, const Principal& p,
                                  std::string_view marina_id) const {
  return p.AuthorizeAny(ctx, *d_.db, marina_id,
                        {auth::Permission::kYardManage, auth::Permission::kStorageManage})
      .first;
}

// Reads through the database handle, not a transaction. The changing methods call it after RunInTx
// has returned, so the view they hand back comes from the committed row.
store::BookingView Service::GetBooking(const Context& ctx, const store::MarinaScope& scope,
                                       std::string_view id) const {
  try {
    return store::GetBookingView(ctx, *d_.db, scope, id);
  } catch (const Error& err) {
    throw notFound(err);
  }
}

// Writes through the caller's runner, so the entry commits or rolls back together with the change
// it describes. Call it once b has its final values, because the diff is taken from b as it
// stands.
void Service::audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    const store::EquipmentBooking& b) const {
  nlohmann::ordered_json diff = {{"status", b.status}, {"purpose", b.purpose}, {"source", b.source}};
  if (!b.equipment_id.empty()) diff["equipment_id"] = b.equipment_id;
  if (!b.date.IsZero()) diff["date"] = b.date.String();
  // Tests for presence, not for a non-zero value: slot 0 is a valid start and must appear in the
  // diff.
  if (b.from_slot && b.to_slot) {
    diff["from_slot"] = *b.from_slot;
    diff["to_slot"] = *b.to_slot;
  }
  if (!b.operator_employee_id.empty()) diff["operator_employee_id"] = b.operator_employee_id;
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, "equipment_booking", b.id, diff.dump()));
}

// Queues the event through the same runner as the row change, so a rolled-back change announces
// nothing.
void Service::changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const store::EquipmentBooking& b) const {
  if (d_.outbox == nullptr) return;
  event::EquipmentBookingChangedData data;
  data.booking_id = b.id;
  data.equipment_id = b.equipment_id;
  // A request may have no date yet; the payload's date then keeps its default.
  if (!b.date.IsZero()) data.date = b.date.String();
  data.status = b.status;
  d_.outbox->Write(ctx, r, scope, "equipment.booking_changed", data);
}

// Checks a complete booking and takes its slots, but does not write the booking row. The caller
// must have inserted that row already, must update it afterwards, and must run all of it in one
// transaction: the old slots are deleted before the new ones go in, so a collision has to roll
// back to restore them.
void Service::book(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   const store::EquipmentBooking& b) const {
  // Missing members are gathered and reported together. The checks below dereference the slots and
  // compare the date, so they have to wait until ThrowIfAny has passed.
  auth::ValidationError v;
  if (b.equipment_id.empty()) v.Add("equipment_id", "required");
  if (b.date.IsZero()) v.Add("date", "required");
  if (!b.from_slot || !b.to_slot) v.Add("from_slot", "required");
  v.ThrowIfAny();
  if (b.date.Before(today(ctx, r, scope))) throw auth::MakeValidationError("date", "in_the_past");

  store::Equipment machine;
  try {
    // Locked before its flags and capacity are read, so that they still hold when the slots are
    // written.
    machine = store::LockEquipment(ctx, r, scope, b.equipment_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) {
      // The machine id comes from the input, so a missing machine is reported against that field;
      // a plain "not found" would read as if the booking were missing.
      throw auth::MakeValidationError("equipment_id", "not_found");
    }
    throw;
  }
  if (!machine.active || !machine.bookable) {
    throw auth::MakeValidationError("equipment_id", "not_bookable");
  }
  const store::LiftSettings settings = store::GetLiftSettings(ctx, r, scope);
  // The stored window goes through SafeWindow before it is enforced, whereas ListDay returns it as
  // stored.
  const slots::Window window =
      slots::SafeWindow(slots::Window{settings.from_slot, settings.to_slot});
  const int64_t from = *b.from_slot, to = *b.to_slot;
  // The end is excluded, so it may equal kSlotsPerDay. From 32 to 36 takes slots 32, 33, 34 and
  // 35; from 32 to 32 would take none and is refused. This comes before the window check, so that
  // a malformed range is a field error and a well-formed one outside lifting hours is
  // kErrOutsideWindow.
  if (from < 0 || to > slots::kSlotsPerDay || from >= to) {
    throw auth::MakeValidationError("to_slot", "invalid");
  }
  if (!slots::Within(from, to, window)) throw Error(kErrOutsideWindow);
  // Looked up for the booking's own date, so a machine that is out today can still be booked for a
  // day when it is back.
  if (store::EquipmentOutOfService(ctx, r, scope, b.date).contains(machine.id)) {
    throw Error(kErrOutOfService);
  }
  // A boat without a recorded displacement passes: there is nothing to weigh it against.
  if (!b.vessel_id.empty() && machine.capacity_kg) {
    int64_t kg = 0;
    try {
      kg = store::VesselDisplacement(ctx, r, scope, b.vessel_id);
    } catch (const Error& err) {
      throw notFound(err);
    }
    // A boat at exactly the limit passes: a capacity of 20000 kg lifts 20000 kg and refuses 20001
    // kg.
    if (*machine.capacity_kg < kg) throw Error(kErrCapacityExceeded);
  }
  // An operator is optional. One that is named must be enabled on this very machine, so changing
  // the machine in a reschedule checks the operator kept from before again.
  if (!b.operator_employee_id.empty() &&
      !store::IsEquipmentOperator(ctx, r, scope, machine.id, b.operator_employee_id)) {
    throw Error(kErrOperatorNotEnabled);
  }

  // The booking's own slots go first, so that a reschedule never collides with itself.
  store::DeleteBookingSlots(ctx, r, scope, b.id);
  const std::vector<int64_t> range = slots::Range(from, to);
  try {
    store::InsertEquipmentSlots(ctx, r, scope, b.id, machine.id, b.date, range);
  } catch (const Error& err) {
    // A unique violation means another booking holds at least one of these slots. Relying on the
    // key also settles two requests racing for the same window, which a prior read could not.
    if (store::IsUniqueViolation(err)) throw slotConflict(false, machine.id, b.date, range);
    throw;
  }
  try {
    store::InsertOperatorSlots(ctx, r, scope, b.id, b.operator_employee_id, b.date, range);
  } catch (const Error& err) {
    // The machine was free but the operator is busy, perhaps on another machine. The machine slots
    // just inserted go away with the caller's rollback.
    if (store::IsUniqueViolation(err)) {
      throw slotConflict(true, b.operator_employee_id, b.date, range);
    }
    throw;
  }
}

// Turns a SlotConflict into the public error and returns anything else unchanged. It is called
// after RunInTx has thrown and reads through the database handle, so the holders it names are
// those found at that moment, not at the moment of the collision.
Error Service::explain(const Context& ctx, const store::MarinaScope& scope,
                       const Error& err) const {
  const auto* c = errors::As<SlotConflict>(err);
  if (c == nullptr) return err;
  store::SlotHolding held;
  try {
    held = store::SlotHolders(ctx, *d_.db, scope, c->operator_slots, c->id, c->date, c->slots);
  } catch (const Error&) {
    // The holders are a courtesy; the conflict stands without them.
  }
  // If the lookup failed, or the holder has let go in the meantime, the whole attempted range is
  // reported. For an attempt on 32 to 36 against a holder of 34 and 35, the caller sees 34 and 35,
  // or 32 through 35 when no holder is found.
  std::vector<int64_t> taken = held.slots.empty() ? c->slots : held.slots;
  if (c->operator_slots) {
    auto p = std::make_shared<OperatorBusyError>();
    p->employee_id = c->id;
    p->date = c->date;
    p->slots = std::move(taken);
    p->booking_ids = std::move(held.booking_ids);
    return Error(kErrOperatorBusy).WithPayload(p);
  }
  auto p = std::make_shared<SlotTakenError>();
  p->equipment_id = c->id;
  p->date = c->date;
  p->slots = std::move(taken);
  p->booking_ids = std::move(held.booking_ids);
  return Error(kErrSlotTaken).WithPayload(p);
}

// Checks the optional references within the marina's scope and reports all missing ones at once.
// Machine and operator are not covered here: book checks both, and CreateBooking looks up a
// request's machine itself.
void Service::checkRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const BookingInput& in) const {
  // The table names are literals: RefExists refuses any other.
  struct Ref {
    const std::string* id;
    const char* table;
    const char* field;
  };
  const Ref refs[] = {{&in.vessel_id, "vessels", "vessel_id"},
                      {&in.work_order_id, "work_orders", "work_order_id"},
                      {&in.contract_id, "contracts", "contract_id"},
                      {&in.storage_movement_id, "storage_movements", "storage_movement_id"}};
  auth::ValidationError v;
  for (const Ref& ref : refs) {
    if (!ref.id->empty() && !store::RefExists(ctx, r, scope, ref.table, *ref.id)) {
      v.Add(ref.field, "not_found");
    }
  }
  v.ThrowIfAny();
}

// Open to readers as well as managers, unlike the changing methods, which go through write.
DayView Service::ListDay(const Context& ctx, const Principal& p, std::string_view marina_id,
                         const DayFilter& f) const {
  const store::MarinaScope scope =
      p.AuthorizeAny(ctx, *d_.db, marina_id,
                     {auth::Permission::kYardRead, auth::Permission::kYardManage,
                      auth::Permission::kStorageRead, auth::Permission::kStorageManage,
                      auth::Permission::kYardTimesheets})
          .first;
  if (!f.status.empty() && !validStatus(f.status)) {
    throw auth::MakeValidationError("status", "invalid");
  }
  store::DB& r = *d_.db;
  DayView out;
  out.date = f.date.IsZero() ? today(ctx, r, scope) : f.date;
  const store::LiftSettings settings = store::GetLiftSettings(ctx, r, scope);
  out.window = slots::Window{settings.from_slot, settings.to_slot};

  // Presence of the machine's id is what counts; the mapped bool is not looked at.
  const std::map<std::string, bool> held = store::EquipmentOutOfService(ctx, r, scope, out.date);
  for (store::Equipment& e : store::BookableEquipment(ctx, r, scope)) {
    if (!f.equipment_id.empty() && e.id != f.equipment_id) continue;
    // Taken before the row is moved into the view, because e.id must not be read after the move.
    const bool off = held.contains(e.id);
    out.equipment.push_back(DayEquipment{.row = std::move(e), .out_of_service = off});
  }

  store::EquipmentBookingFilter bookings{.equipment_id = f.equipment_id,
                                         .work_order_id = f.work_order_id};
  // A day's board shows booked and done jobs; a work order's list drops the date and adds
  // cancelled ones. An explicit status replaces these defaults, so "cancelled" without an order
  // lists that day's cancellations.
  if (f.work_order_id.empty()) {
    bookings.date = out.date;
    if (f.status.empty()) bookings.statuses = {"booked", "done"};
  } else if (f.status.empty()) {
    bookings.statuses = {"booked", "done", "cancelled"};
  }
  bookings.status = f.status;
  out.bookings = store::ListEquipmentBookings(ctx, r, scope, bookings);
  // Requests are narrowed by work order alone. The date, machine and status filters do not apply,
  // since a request may have neither date nor machine and would drop off the board.
  out.requests = store::ListEquipmentBookings(
      ctx, r, scope,
      store::EquipmentBookingFilter{.work_order_id = f.work_order_id, .requests_only = true});
  return out;
}

store::BookingView Service::CreateBooking(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          const BookingInput& in) const {
  const store::MarinaScope scope = write(ctx, p, marina_id);
  auth::ValidationError v;
  if (!validPurpose(in.purpose)) v.Add("purpose", "invalid");
  // A work order is enough in place of a vessel, because its vessel is filled in below.
  if (in.purpose != "other" && in.vessel_id.empty() && in.work_order_id.empty()) {
    v.Add("vessel_id", "required");
  }
  const std::string note = CleanNote(in.note);
  v.ThrowIfAny();
  checkRefs(ctx, *d_.db, scope, in);

  store::EquipmentBooking b;
  b.vessel_id = in.vessel_id;
  if (!in.work_order_id.empty()) {
    store::WorkOrderVesselRow wo;
    try {
      wo = store::WorkOrderVessel(ctx, *d_.db, scope, in.work_order_id);
    } catch (const Error& err) {
      throw notFound(err);
    }
    // A vessel given along with a work order must be the order's own; the two are not reconciled
    // silently.
    if (!in.vessel_id.empty() && in.vessel_id != wo.vessel_id) {
      throw auth::MakeValidationError("vessel_id", "not_of_work_order");
    }
    if (in.vessel_id.empty()) b.vessel_id = wo.vessel_id;
  }
  // The first match wins: a booking with both a work order and a contract counts as "work_order".
  b.source = !in.work_order_id.empty()                                   ? "work_order"
             : (!in.contract_id.empty() || !in.storage_movement_id.empty()) ? "storage"
                                                                            : "office";
  b.id = store::NewID();
  b.equipment_id = in.equipment_id;
  b.date = in.date;
  b.purpose = in.purpose;
  b.work_order_id = in.work_order_id;
  b.contract_id = in.contract_id;
  b.storage_movement_id = in.storage_movement_id;
  b.operator_employee_id = in.operator_employee_id;
  b.status = "requested";
  b.note = note;
  b.created_by_user_id = p.user_id;
  b.created_at = b.updated_at = now();
  // Without the flag, input is a request when machine, start and end are all absent; a date alone
  // does not change that. A machine without slots, or a start without an end, counts as an attempt
  // to book, and book then reports what is missing.
  const bool request =
      in.request_only || (in.equipment_id.empty() && !in.from_slot && !in.to_slot);
  if (!request) {
    b.from_slot = in.from_slot;
    b.to_slot = in.to_slot;
    b.status = "booked";
  }

  const audit::Actor actor = p.Actor();
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // A copy, so that the body leaves b alone and starts from the same values whenever it is
      // run.
      store::EquipmentBooking row = b;
      if (!row.work_order_id.empty()) {
        store::WorkOrder wo;
        try {
          // Locked here although the order was read above: that read was outside the transaction,
          // and the order could have been closed since.
          wo = store::LockWorkOrder(c, tx, scope, row.work_order_id);
        } catch (const Error& err) {
          throw notFound(err);
        }
        if (wo.status == "cancelled" || wo.status == "invoiced") throw Error(kErrWorkOrderClosed);
      }
      if (request) {
        if (!row.equipment_id.empty()) {
          try {
            // The row is discarded; the call just proves that the machine exists. A request takes
            // no slots, so availability and capacity are left until it is booked.
            store::GetEquipment(c, tx, scope, row.equipment_id);
          } catch (const Error&) {
            throw auth::MakeValidationError("equipment_id", "not_found");
          }
        }
        // A request reserves nobody, so an operator named in the input is dropped.
        row.operator_employee_id.clear();
        store::InsertEquipmentBooking(c, tx, scope, row);
      } else {
        // The row exists before its slots, which refer to it.
        store::EquipmentBooking first = row;
        // The placeholder is stored as a plain request without machine, slots or operator, so the
        // row makes no claim to a window before book has secured it.
        first.equipment_id.clear();
        first.from_slot.reset();
        first.to_slot.reset();
        first.operator_employee_id.clear();
        first.status = "requested";
        store::InsertEquipmentBooking(c, tx, scope, first);
        book(c, tx, scope, row);
        // Expects the placeholder's version, as that is the row now in the table. Both writes are
        // in one transaction, so readers do not see the interim request, and a single audit entry
        // and event describe the final state.
        store::UpdateEquipmentBooking(c, tx, scope, row, first.version, row.updated_at);
      }
      audit(c, tx, scope, actor, "equipment_booking.create", row);
      changed(c, tx, scope, row);
    });
  } catch (const Error& err) {
    throw explain(ctx, scope, err);
  }
  return GetBooking(ctx, scope, b.id);
}

store::EquipmentBooking Service::lockAt(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope, std::string_view id,
                                        int64_t expected_version) const {
  store::EquipmentBooking b;
  try {
    b = store::LockEquipmentBooking(ctx, r, scope, id);
  } catch (const Error& err) {
    throw notFound(err);
  }
  // Compared after locking, so the version cannot move between this check and the caller's update.
  // A client that read version 3 is turned away once the row is at 4, instead of overwriting that
  // change.
  if (b.version != expected_version) throw Error(kErrVersionMismatch);
  return b;
}

store::BookingView Service::UpdateBooking(const Context& ctx, const Principal& p,
                                          std::string_view marina_id, std::string_view id,
                                          int64_t expected_version,
                                          const BookingPatch& patch) const {
  const store::MarinaScope scope = write(ctx, p, marina_id);
  const audit::Actor actor = p.Actor();
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::EquipmentBooking b = lockAt(c, tx, scope, id, expected_version);
      if (b.status != "requested" && b.status != "booked") throw Error(kErrInvalidTransition);
      // Chosen before the status is overwritten below; afterwards a request could no longer be
      // told from a reschedule.
      const char* action =
          b.status == "requested" ? "equipment_booking.book" : "equipment_booking.reschedule";
      // An empty string is a value here, not an absence: it clears the machine, and book then
      // reports it as required.
      if (patch.equipment_id) b.equipment_id = *patch.equipment_id;
      if (patch.date) b.date = *patch.date;
      if (patch.from_slot) b.from_slot = patch.from_slot;
      if (patch.to_slot) b.to_slot = patch.to_slot;
      if (patch.operator_employee_id) b.operator_employee_id = *patch.operator_employee_id;
      if (patch.clear_operator) b.operator_employee_id.clear();
      if (patch.note) b.note = CleanNote(*patch.note);
      // Looks at the merged row, so it applies when neither the patch nor the stored booking has
      // an end, as with a request. A reschedule that moves just the start keeps the stored end.
      if (b.from_slot && !b.to_slot && !b.equipment_id.empty()) {
        // A start alone ends after the machine's usual job; past the day's end book refuses.
        try {
          const store::Equipment m = store::GetEquipment(c, tx, scope, b.equipment_id);
          // The end is excluded: from slot 32, a job of 4 slots ends at 36 and occupies 32 to 35.
          b.to_slot = *b.from_slot + slots::Duration(m.default_minutes);
        } catch (const Error&) {
          // book reports the missing end.
        }
      }
      b.status = "booked";
      // Slots before row: if the window is refused, the exception leaves the transaction and the
      // booking keeps its former window and status.
      book(c, tx, scope, b);
      try {
        store::UpdateEquipmentBooking(c, tx, scope, b, expected_version, now());
      } catch (const Error& err) {
        throw versionErr(err);
      }
      audit(c, tx, scope, actor, action, b);
      changed(c, tx, scope, b);
    });
  } catch (const Error& err) {
    throw explain(ctx, scope, err);
  }
  return GetBooking(ctx, scope, id);
}

// Needs the caller's transaction and a row carrying its current version, which the update is
// checked against. It changes b in place. Done and cancelled bookings are refused, so a repeated
// cancel fails instead of writing a second audit entry.
void Service::cancelTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const audit::Actor& actor, store::EquipmentBooking& b,
                       const std::string& reason) const {
  if (b.status != "requested" && b.status != "booked") throw Error(kErrInvalidTransition);
  // Frees the window for others. The row itself keeps its machine, date and slot numbers, so the
  // audit entry still tells what was given up.
  store::DeleteBookingSlots(ctx, r, scope, b.id);
  const Time t = now();
  b.status = "cancelled";
  b.cancelled_at = t;
  // Without a reason the existing note survives.
  if (!reason.empty()) b.note = reason;
  try {
    store::UpdateEquipmentBooking(ctx, r, scope, b, b.version, t);
  } catch (const Error& err) {
    throw versionErr(err);
  }
  audit(ctx, r, scope, actor, "equipment_booking.cancel", b);
  changed(ctx, r, scope, b);
}

store::BookingView Service::CancelBooking(const Context& ctx, const Principal& p,
                                          std::string_view marina_id, std::string_view id,
                                          int64_t expected_version,
                                          std::string_view reason) const {
  const store::MarinaScope scope = write(ctx, p, marina_id);
  std::string why;
  try {
    why = CleanNote(reason);
  } catch (const Error&) {
    // CleanNote names the field "note", but the caller sent "reason", so the error is raised again
    // under that name.
    throw auth::MakeValidationError("reason", "too_long");
  }
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::EquipmentBooking b = lockAt(c, tx, scope, id, expected_version);
    cancelTx(c, tx, scope, actor, b, why);
  });
  return GetBooking(ctx, scope, id);
}

store::BookingView Service::CompleteBooking(const Context& ctx, const Principal& p,
                                            std::string_view marina_id, std::string_view id,
                                            int64_t expected_version) const {
  const store::MarinaScope scope = write(ctx, p, marina_id);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::EquipmentBooking b = lockAt(c, tx, scope, id, expected_version);
    // A request has to be booked first, and a booking that is already done cannot be completed
    // again.
    if (b.status != "booked") throw Error(kErrInvalidTransition);
    // One reading of the clock serves both done_at and the update time, so the two agree.
    const Time t = now();
    b.status = "done";
    b.done_at = t;
    try {
      store::UpdateEquipmentBooking(c, tx, scope, b, expected_version, t);
    } catch (const Error& err) {
      throw versionErr(err);
    }
    audit(c, tx, scope, actor, "equipment_booking.complete", b);
    changed(c, tx, scope, b);
  });
  return GetBooking(ctx, scope, id);
}

}  // namespace vorlo::lifting
