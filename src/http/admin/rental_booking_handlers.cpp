// Rental bookings, the planner, the availability search, the day board and blocks of the admin
// API. The reservation service holds every rule; these handlers read the slot points, report
// malformed input after the marina check, read If-Match and convert the records.
#include <algorithm>
#include <cctype>

#include "domain/rental/reservation/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/rental_bookings.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

namespace reservation = rental::reservation;

// A YYYY-MM-DD text; an absent or empty one is the zero date. False: not a date.
bool BookingDate(const std::optional<std::string>& text, calendar::Date& out) {
  // `out` is overwritten before any check, so an absent or empty text yields the zero date and
  // true, and a default set by the caller never survives. A caller for which the date is mandatory
  // has to test for it separately.
  out = calendar::Date();
  if (!text || text->empty()) return true;
  try {
    // calendar::Parse reports a bad text by throwing. The catch turns that into false, so a
    // handler can go on to its other fields and gather several errors in one answer.
    out = calendar::Parse(*text);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Reads a slot point under `prefix`; an absent point gives none and no error. A date that is
// not a calendar day is reported alone: its slot is not looked at. End slots may be 48.
std::optional<rental::slots::Point> SlotPointIn(auth::ValidationError& v, std::string_view prefix,
                                                const std::optional<api::RentalSlotPoint>& p) {
  // No value can mean two things here: the point was absent, which leaves `v` untouched, or it was
  // refused, which adds an entry to `v`. Callers tell the two apart with v.Empty().
  if (!p) return std::nullopt;
  rental::slots::Point out;
  // The test for empty comes first because BookingDate accepts an empty text. A default-built
  // point therefore fails on its date, which is how the create handlers report a point that was
  // not sent.
  if (p->date.empty() || !BookingDate(p->date, out.date)) {
    v.Add(std::string(prefix) + ".date", "invalid");
    return std::nullopt;
  }
  // Start and end share the range 0 to 48 inclusive, so 48 passes and 49 is refused. The two
  // points are not compared with each other here, nor is a start of 48 refused.
  if (p->slot < 0 || p->slot > 48) {
    v.Add(std::string(prefix) + ".slot", "invalid");
    return std::nullopt;
  }
  out.slot = p->slot;
  return out;
}

// Both points, each examined; a range only when both came back.
std::optional<rental::slots::Range> RangeIn(auth::ValidationError& v,
                                            const std::optional<api::RentalSlotPoint>& start,
                                            const std::optional<api::RentalSlotPoint>& end,
                                            std::string_view start_name = "start",
                                            std::string_view end_name = "end") {
  // Both reads run before either result is tested, so one answer can name both ends. A start slot
  // of -1 with an end slot of 49 on valid days gives start.slot and then end.slot.
  std::optional<rental::slots::Point> s = SlotPointIn(v, start_name, start);
  std::optional<rental::slots::Point> e = SlotPointIn(v, end_name, end);
  // An absent point ends here without an entry in `v`, so an empty `v` alone does not prove that
  // there is a range. Callers rule out absence first, either by passing empty points or by
  // checking that both were sent.
  if (!s || !e) return std::nullopt;
  return rental::slots::Range{.start = *s, .end = *e};
}

// Refused input: the caller's access error to the marina first, else `refusal`.
void RentalBad(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const Error& refusal) {
  // The refusal is thrown inside the callback so that it leaves through Answer, on the same path
  // as an error from the service. CheckAccess has to stay first: if it throws, `refusal` is never
  // reached and the reply says nothing about the input.
  Answer(ctx, w, req, [&] {
    h.rental_bookings->CheckAccess(ctx, Caller(ctx), marina_id);
    throw refusal;
  });
}

// Turns the collected field errors into one Error and hands it to the overload above. With an
// empty `v` nothing would be written to the response, so handlers call this only after testing
// v.Empty().
void RentalBad(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const auth::ValidationError& v) {
  if (std::optional<Error> e = v.Err()) RentalBad(h, ctx, w, req, marina_id, *e);
}

// Decodes the body strictly; any failure is answered as a malformed body after the marina
// check. With `fields`, also the top-level members sent, each with its JSON text.
template <class R>
bool RentalDecode(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, R& out,
                  std::map<std::string, std::string>* fields = nullptr) {
  try {
    respond::Decode(
        req,
        [&out, fields](const nlohmann::ordered_json& value) {
          // The raw members are recorded before the typed decoding, because an optional in `out`
          // is empty both for a null and for a member that was not sent. Only the JSON text kept
          // in `fields` can separate the two later.
          if (fields != nullptr) *fields = api::SentMembers(value, MemberNames(out));
          Decode(value, out);
        },
        false);
    // True leaves the response untouched. After false the answer has already been given, so the
    // caller must return at once and write nothing more.
    return true;
  } catch (const Error& e) {
    RentalBad(h, ctx, w, req, marina_id, e);  // names the member that failed
    return false;
  }
}

// Whether the member was sent as an explicit null.
bool SentNull(const std::map<std::string, std::string>& fields, const std::string& name) {
  // A member that was not sent has no entry in the map and gives false, which keeps "leave it as
  // it is" apart from "remove it".
  auto it = fields.find(name);
  if (it == fields.end()) return false;
  std::string_view text = it->second;
  // The stored text may have white space around the value, so both ends are trimmed before the
  // comparison. The cast is needed because std::isspace is undefined for negative char values.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  // The comparison is with the bare JSON word. A string holding the word null still has its quotes
  // in the text, is six characters long and does not match.
  return text == "null";
}

// Members that were not sent become empty texts, and nothing is merged with a stored renter here.
// A patch whose renter holds only a phone therefore passes on that phone with an empty name and an
// empty email.
reservation::Renter RenterIn(const api::RentalRenter& r) {
  return {.name = r.name.value_or(""), .phone = r.phone.value_or(""),
          .email = r.email.value_or("")};
}

// Keeps the order and any duplicates of the request. An extra sent without a quantity is passed on
// with 0 and is not dropped, so judging it is left to the service.
std::vector<reservation::ExtraQty> ExtrasIn(const std::vector<api::RentalExtraQty>& extras) {
  std::vector<reservation::ExtraQty> out;
  out.reserve(extras.size());
  for (const api::RentalExtraQty& x : extras) {
    out.push_back({.extra_id = x.extra_id, .qty_milli = x.qty_milli.value_or(0)});
  }
  return out;
}

// Passes the booking's own version along with the record. Update and Transition take such a number
// back as `version`, read from the If-Match header.
void WriteRentalBooking(ResponseWriter& w, const reservation::BookingView& v, int status) {
  WriteVersioned(w, status, v.booking.version, view::RentalBooking(v));
}

void BookingList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListRentalBookingsParams& params) {
  auth::ValidationError v;
  // Filters that were not sent become empty texts and a limit of 0, so the service cannot tell an
  // absent filter from an empty one. The two dates are filled in below, since they can fail.
  reservation::ListFilter f{.status = params.status ? params.status->value() : "",
                            .unit_id = params.unit_id.value_or(""),
                            .customer_id = params.customer_id.value_or(""),
                            .cursor = params.cursor.value_or(""),
                            .limit = params.limit.value_or(0)};
  // Each date is checked on its own, so a request with two bad days gets both reported in one
  // answer.
  if (!BookingDate(params.from, f.from)) v.Add("from", "invalid");
  if (!BookingDate(params.to, f.to)) v.Add("to", "invalid");
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  Answer(ctx, w, req, [&] {
    auto [views, cursor] = h.rental_bookings->List(ctx, Caller(ctx), marina_id, f);
    api::RentalBookingList list;
    list.items = view::Map<api::RentalBooking>(views, view::RentalBooking);
    list.next_cursor = view::NextCursor(cursor);
    WriteRecord(w, 200, list);
  });
}

// Order of work: decode the body, check the two points, then call the service. The body {} decodes
// without error and fails on start.date and end.date, because both missing points are replaced by
// empty ones.
void BookingCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) {
  api::RentalBookingInput b;
  if (!RentalDecode(h, ctx, w, req, marina_id, b)) return;
  auth::ValidationError v;
  // An absent point counts as an empty one.
  std::optional<rental::slots::Range> range = RangeIn(v, b.start.value_or(api::RentalSlotPoint{}),
                                                      b.end.value_or(api::RentalSlotPoint{}));
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  // Dereferencing `range` relies on the return above: with both points supplied, RangeIn gives no
  // range only after adding to `v`. Missing texts and flags become empty and false, while
  // party_size stays optional so that "not given" still reaches the service.
  reservation::CreateInput in{.unit_id = b.unit_id.value_or(""),
                              .formula_id = b.formula_id.value_or(""),
                              .skipper_id = b.skipper_id.value_or(""),
                              .range = *range,
                              .hold = b.hold.value_or(false),
                              .customer_id = b.customer_id.value_or(""),
                              .party_size = b.party_size,
                              .invoice_requested = b.invoice_requested.value_or(false),
                              .allow_outside_hours = b.allow_outside_hours.value_or(false),
                              .note = b.note.value_or("")};
  // The renter and the extras are set only when they were sent; otherwise the defaults of
  // CreateInput stand.
  if (b.renter) in.renter = RenterIn(*b.renter);
  if (b.extras) in.extras = ExtrasIn(*b.extras);
  Answer(ctx, w, req, [&] {
    // `in` is moved into Create, so this callback can do its work only once.
    WriteRentalBooking(
        w, h.rental_bookings->Create(ctx, Caller(ctx), marina_id, std::move(in)), 201);
  });
}

void BookingGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view id) {
  // There is no input to examine, so RentalBad is not needed: both ids go to the service just as
  // they came in the path.
  Answer(ctx, w, req, [&] {
    WriteRentalBooking(w, h.rental_bookings->Get(ctx, Caller(ctx), marina_id, id), 200);
  });
}

// The body and the points are judged before the If-Match header is read. A bad start date without
// the header is thus answered as a validation error, while {} without the header is answered for
// the missing header.
void BookingUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view id,
                   const api::UpdateRentalBookingParams& params) {
  api::RentalBookingPatch b;
  std::map<std::string, std::string> fields;
  if (!RentalDecode(h, ctx, w, req, marina_id, b, &fields)) return;
  auth::ValidationError v;
  // An optional without a value means "not sent" and is copied as such, so null and absent are the
  // same for these members. The members that a null can clear are handled further down with
  // `fields`.
  reservation::Patch patch{.unit_id = b.unit_id,
                           .formula_id = b.formula_id,
                           .invoice_requested = b.invoice_requested,
                           .allow_outside_hours = b.allow_outside_hours,
                           .keep_price = b.keep_price.value_or(false),
                           .note = b.note};
  // A null point counts as absent.
  if (b.start.has_value() != b.end.has_value()) {
    // The error is filed under "end" whichever of the two points is missing, so a request with
    // only an end also gets end/required_with_start.
    v.Add("end", "required_with_start");
  } else if (b.start) {
    // Both points are present here, so a missing range always comes with an entry in `v`. If
    // neither point was sent, patch.range stays unset.
    patch.range = RangeIn(v, b.start, b.end);
  }
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  // The empty text and null both remove the skipper, the customer, the party size.
  if (SentNull(fields, "skipper_id") || (b.skipper_id && b.skipper_id->empty())) {
    // An unset skipper_id in the patch already stands for "not sent", so removal needs a flag of
    // its own. {"skipper_id":null} and {"skipper_id":""} set the flag, a filled id is copied, and
    // {} leaves both unset.
    patch.clear_skipper = true;
  } else {
    patch.skipper_id = b.skipper_id;
  }
  if (SentNull(fields, "customer_id") || (b.customer_id && b.customer_id->empty())) {
    // Works as for the skipper: the flag and the id are never both set, since each branch fills
    // just one.
    patch.clear_customer = true;
  } else {
    patch.customer_id = b.customer_id;
  }
  // Null is the one form tested for here. A sent value is copied, and an absent member leaves both
  // the flag and the size unset.
  if (SentNull(fields, "party_size")) {
    patch.clear_party_size = true;
  } else {
    patch.party_size = b.party_size;
  }
  if (b.renter) patch.renter = RenterIn(*b.renter);
  if (b.extras) {
    patch.extras = ExtrasIn(*b.extras);
    // Tells an empty list from no list: {"extras":[]} gives an empty vector with the flag set,
    // while a body without the member leaves the flag alone.
    patch.extras_set = true;
  }
  // No version means that IfMatch has already answered the request, for instance with 428 when the
  // header is missing, so the handler just returns.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteRentalBooking(w,
                       h.rental_bookings->Update(ctx, Caller(ctx), marina_id, id, *version,
                                                 std::move(patch)),
                       200);
  });
}

void BookingTransition(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view id,
                       const api::TransitionRentalBookingParams& params) {
  api::RentalTransitionInput b;
  if (!RentalDecode(h, ctx, w, req, marina_id, b)) return;
  auth::ValidationError v;
  // SlotPointIn runs inside this initialiser and may add to `v`, so `v` has to be declared before
  // it and tested after it. An end that was not sent adds no error, as not every transition must
  // carry one. An absent action is passed on as an empty text, and an absent `until` as a default
  // Time.
  reservation::TransitionInput in{.action = b.action.value_or(""),
                                  .reason = b.reason.value_or(""),
                                  .until = b.until ? store::UTC(*b.until) : Time{},
                                  .end = SlotPointIn(v, "end", b.end),
                                  .formula_id = b.formula_id.value_or("")};
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  // Read after the input check, so an end slot of 50 is reported even when the header is missing.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteRentalBooking(w,
                       h.rental_bookings->Transition(ctx, Caller(ctx), marina_id, id, *version,
                                                     std::move(in)),
                       200);
  });
}

void Planner(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, const api::GetRentalPlannerParams& params) {
  auth::ValidationError v;
  // An absent view, category or day reaches the service as an empty text or the zero date; no
  // default period is chosen here.
  reservation::PlannerQuery q{.view = params.view ? params.view->value() : "",
                              .category = params.category ? params.category->value() : ""};
  if (!BookingDate(params.from, q.from)) v.Add("from", "invalid");
  if (!BookingDate(params.to, q.to)) v.Add("to", "invalid");
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalPlanner(h.rental_bookings->Planner(ctx, Caller(ctx), marina_id, q)));
  });
}

void Availability(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, const api::SearchRentalAvailabilityParams& params) {
  auth::ValidationError v;
  reservation::AvailabilityQuery q{
      .formula_id = params.formula_id.value_or(""),
      .category = params.category ? params.category->value() : "",
      .skippers = params.skipper.value_or(false)};
  // An absent date passes BookingDate, so no field is reported as both invalid and required. With
  // starts_on=2026-02-30, a good ends_on and no end_slot, the answer lists starts_on/invalid and
  // then end_slot/required.
  if (!BookingDate(params.starts_on, q.range.start.date)) v.Add("starts_on", "invalid");
  if (!BookingDate(params.ends_on, q.range.end.date)) v.Add("ends_on", "invalid");
  if (!params.starts_on) v.Add("starts_on", "required");
  if (!params.ends_on) v.Add("ends_on", "required");
  if (!params.start_slot) v.Add("start_slot", "required");
  if (!params.end_slot) v.Add("end_slot", "required");
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  // The slots may be dereferenced only after the return above, which covers the case where either
  // is missing. Their numbers are passed on as sent.
  q.range.start.slot = *params.start_slot;
  q.range.end.slot = *params.end_slot;
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalAvailability(
                    h.rental_bookings->Availability(ctx, Caller(ctx), marina_id, q)));
  });
}

void Day(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
         std::string_view marina_id, const api::GetRentalDayParams& params) {
  calendar::Date date;
  // Only one field can fail, so the error is built directly and not collected. An absent date is
  // no error: the zero date goes to the service.
  if (!BookingDate(params.date, date)) {
    return RentalBad(h, ctx, w, req, marina_id, auth::MakeValidationError("date", "invalid"));
  }
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::RentalDay(h.rental_bookings->Day(ctx, Caller(ctx), marina_id, date)));
  });
}

// Counterpart of WriteRentalBooking for blocks: the version passed here is the number that
// BlockUpdate and BlockDelete expect back through If-Match.
void WriteBlock(ResponseWriter& w, const store::RentalBlock& b, int status) {
  WriteVersioned(w, status, b.version, view::RentalBlock(b));
}

void BlockList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListRentalBlocksParams& params) {
  auth::ValidationError v;
  rental::reservation::BlockFilter f{.unit_id = params.unit_id.value_or(""),
                                     .skipper_id = params.skipper_id.value_or("")};
  if (!BookingDate(params.from, f.from)) v.Add("from", "invalid");
  if (!BookingDate(params.to, f.to)) v.Add("to", "invalid");
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  Answer(ctx, w, req, [&] {
    api::RentalBlockList list;
    // Unlike the booking list, this one has no limit and no cursor: everything ListBlocks returns
    // goes into one answer.
    for (const auto& b : h.rental_bookings->ListBlocks(ctx, Caller(ctx), marina_id, f)) {
      list.items.push_back(view::RentalBlock(b));
    }
    WriteRecord(w, 200, list);
  });
}

void BlockCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::RentalBlockInput b;
  if (!RentalDecode(h, ctx, w, req, marina_id, b)) return;
  auth::ValidationError v;
  // The unit and the skipper are both optional at this level; absent ones become empty texts, and
  // no combination of the two is refused here.
  rental::reservation::BlockInput in{.unit_id = b.unit_id.value_or(""),
                                     .skipper_id = b.skipper_id.value_or(""),
                                     .reason = b.reason.value_or(""),
                                     .note = b.note.value_or("")};
  // An absent point counts as an empty one.
  std::optional<rental::slots::Range> range =
      RangeIn(v, b.from.value_or(api::RentalSlotPoint{}), b.to.value_or(api::RentalSlotPoint{}),
              "from", "to");
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  // There is a range whenever `v` is empty, because both points were supplied, if need be as empty
  // ones. Their errors carry the names of this body, such as from.date and to.slot.
  in.range = *range;
  Answer(ctx, w, req, [&] {
    WriteBlock(w, h.rental_bookings->CreateBlock(ctx, Caller(ctx), marina_id, in), 201);
  });
}

void BlockUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::UpdateRentalBlockParams& params) {
  api::RentalBlockPatch b;
  if (!RentalDecode(h, ctx, w, req, marina_id, b)) return;
  auth::ValidationError v;
  // A patch built here can change the reason, the note and the period only; it sets neither a unit
  // nor a skipper.
  rental::reservation::BlockPatch patch{.reason = b.reason, .note = b.note};
  if (b.from.has_value() != b.to.has_value()) {
    // As with bookings, one point without the other is refused, and the error is always filed
    // under the second name, "to".
    v.Add("to", "required_with_from");
  } else if (b.from) {
    patch.range = RangeIn(v, b.from, b.to, "from", "to");
  }
  if (!v.Empty()) return RentalBad(h, ctx, w, req, marina_id, v);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteBlock(w, h.rental_bookings->UpdateBlock(ctx, Caller(ctx), marina_id, id, *version, patch),
               200);
  });
}

void BlockDelete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::DeleteRentalBlockParams& params) {
  // There is no body to decode, so the header is the only thing that can end the request before
  // the service is called.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.rental_bookings->DeleteBlock(ctx, Caller(ctx), marina_id, id, *version);
    WriteEmpty(w, 204);
  });
}

}  // namespace

void AddRentalBookingOperations(const Handler& handler, OperationTable& ops) {
  // Without the service none of these operations is registered, which is why the handlers use
  // h.rental_bookings without testing it. The lambdas capture nothing and receive a Handler on
  // every call, so that one must hold the service as well.
  if (handler.rental_bookings == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The type given to ParamsOf has to belong to the operation named in the key, since std::any
  // hides a mismatch from the compiler. Operations without such parameters leave that argument
  // unnamed.
  ops["listRentalBookings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListRentalBookingsParams>(a));
  };
  ops["createRentalBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BookingCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getRentalBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BookingGet(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"));
  };
  ops["updateRentalBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"),
                  api::ParamsOf<api::UpdateRentalBookingParams>(a));
  };
  ops["transitionRentalBooking"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BookingTransition(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBookingId"),
                      api::ParamsOf<api::TransitionRentalBookingParams>(a));
  };
  ops["getRentalPlanner"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    Planner(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetRentalPlannerParams>(a));
  };
  ops["searchRentalAvailability"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    Availability(h, ctx, w, req, p.Get("marinaId"),
                 api::ParamsOf<api::SearchRentalAvailabilityParams>(a));
  };
  ops["getRentalDay"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    Day(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetRentalDayParams>(a));
  };
  ops["listRentalBlocks"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BlockList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListRentalBlocksParams>(a));
  };
  ops["createRentalBlock"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BlockCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateRentalBlock"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BlockUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBlockId"),
                api::ParamsOf<api::UpdateRentalBlockParams>(a));
  };
  ops["deleteRentalBlock"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BlockDelete(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalBlockId"),
                api::ParamsOf<api::DeleteRentalBlockParams>(a));
  };
}

}  // namespace vorlo::http::admin
