// Time entries in the admin API: the list, entries by hand, timers, changes, approval,
// rejection, voiding and the worker's own days. The work-order service holds every rule; the
// handlers decode, convert and answer. The offline queue instant reaches the service through
// the request context only.
#include "base/error.h"
#include "domain/auth/errors.h"
#include "domain/workorder/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/server/request.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

// Shared by every answer that shows an entry: list, single entry, approval and running timer.
// Optional columns go through the view helpers, and a zero work date becomes empty text instead of
// a formatted zero date. The initialisers must follow the declaration order of api::Timesheet, so
// a new field has to go in at its place there.
api::Timesheet woEntry(const workorder::EntryView& v) {
  const store::Timesheet& r = v.row;
  api::Timesheet out{.approved_at = view::OptionalTime(r.approved_at),
                     .cost_cents = r.cost_cents,
                     .cost_rate_cents = r.cost_rate_cents,
                     .created_at = r.created_at,
                     .employee_id = r.employee_id,
                     .ended_at = view::OptionalTime(r.ended_at),
                     .hours_milli = r.hours_milli,
                     .id = r.id,
                     .late = r.late,
                     .note = r.note,
                     .reject_reason = view::OptionalText(r.reject_reason),
                     .source = api::TimesheetSource(r.source),
                     .started_at = view::OptionalTime(r.started_at),
                     .status = api::TimesheetStatus(r.status),
                     .task_id = view::OptionalText(r.task_id),
                     .updated_at = r.updated_at,
                     .version = r.version,
                     .voids_id = view::OptionalText(r.voids_id),
                     .work_date = r.work_date.IsZero() ? std::string() : r.work_date.String(),
                     .work_order_id = r.work_order_id,
                     .work_order_number = view::OptionalText(v.order_number)};
  // Warnings come from the view and not from the row; the member stays unset when there are none,
  // so an entry without warnings doesn't carry an empty list.
  if (!v.warnings.empty()) out.warnings = v.warnings;
  return out;
}

// Sends the row's version along with the body. Update, reject and void expect the caller to return
// a version through If-Match, so the two must come from the same view.
void writeEntry(ResponseWriter& w, const workorder::EntryView& v, int status) {
  WriteVersioned(w, status, v.row.version, woEntry(v));
}

// One of a start and an end without the other is refused by the handler itself.
bool entryInstantsPaired(const Context& ctx, ResponseWriter& w, Request& req,
                         const std::optional<Time>& start, const std::optional<Time>& end) {
  // Both present or both absent passes. A start alone compares true with false and is refused, and
  // so is an end alone.
  if (start.has_value() == end.has_value()) return true;
  // Throwing inside Answer sends this refusal down the same path as errors from the service. The
  // field named is ended_at in either case, also when the start is the one missing. The false
  // result tells the caller that the request has been answered.
  Answer(ctx, w, req, [] { throw auth::MakeValidationError("ended_at", "required"); });
  return false;
}

void EntryList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListTimesheetsParams& params) {
  // One collector takes both dates and is checked once after the second parse, so a bad "from"
  // doesn't keep "to" from being looked at.
  CtrDates dates;
  const std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  const std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Parameters that were not sent become empty text, a default Date or a limit of 0. No default
  // page size or upper bound is applied here; the service receives these values as they are.
  workorder::EntryFilter f{.employee_id = params.employee_id.value_or(""),
                           .work_order_id = params.work_order_id.value_or(""),
                           .status = EnumText(params.status),
                           .from = from.value_or(calendar::Date{}),
                           .to = to.value_or(calendar::Date{}),
                           .cursor = params.cursor.value_or(""),
                           .limit = params.limit.value_or(0)};
  // The lambda captures by reference, filter included, so it relies on running before EntryList
  // returns.
  Answer(ctx, w, req, [&] {
    // The service call comes before any write. If it throws, nothing has been sent yet and Answer
    // is still free to produce the error response.
    workorder::EntryPage page = h.work_orders->ListEntries(ctx, Caller(ctx), marina_id, f);
    api::TimesheetPage out;
    for (const auto& e : page.items) out.items.push_back(woEntry(e));
    out.next_cursor = view::NextCursor(page.next_cursor);
    WriteRecord(w, 200, out);
  });
}

// Checks run from cheap to costly: decode, date, pair of instants, then the service. Each failed
// step has already answered, so the handler just returns; writing again after one would answer
// twice.
void EntryCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::TimeEntryInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  CtrDates dates;
  const std::optional<calendar::Date> day = dates.Parse(body.work_date.value_or(""), "work_date");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  if (!entryInstantsPaired(ctx, w, req, body.started_at, body.ended_at)) return;
  // Hours and instants are handed over as optionals, exactly as sent. Whether an entry may carry
  // hours, instants or both isn't decided here; the handler has only made sure that the instants
  // come as a pair.
  workorder::EntryInput in{.client_ref = body.client_ref,
                           .employee_id = body.employee_id.value_or(""),
                           .task_id = body.task_id.value_or(""),
                           .work_order_id = body.work_order_id.value_or(""),
                           .work_date = day.value_or(calendar::Date{}),
                           .hours = body.hours_milli,
                           .started_at = body.started_at,
                           .ended_at = body.ended_at,
                           .note = body.note.value_or("")};
  Answer(ctx, w, req, [&] {
    writeEntry(w, h.work_orders->CreateEntry(ctx, Caller(ctx), marina_id, in), 201);
  });
}

// The answer is 201 because starting a timer creates an entry. The start instant passes through
// unchanged, with no default filled in from a clock here, while missing employee, task and work
// order ids become empty text.
void TimerStart(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) {
  api::TimerStartInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  Answer(ctx, w, req, [&] {
    writeEntry(w,
               h.work_orders->StartTimer(ctx, Caller(ctx), marina_id, body.client_ref,
                                         body.employee_id.value_or(""),
                                         body.task_id.value_or(""),
                                         body.work_order_id.value_or(""), body.started_at),
               201);
  });
}

// Takes no If-Match, unlike the other changes to a single entry, so a timer can be stopped without
// knowing its version. A missing client_ref becomes empty text.
void TimerStop(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view entry_id) {
  api::TimerStopInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body, true)) return;
  Answer(ctx, w, req, [&] {
    writeEntry(w,
               h.work_orders->StopTimer(ctx, Caller(ctx), marina_id, entry_id,
                                        body.client_ref.value_or(""), body.ended_at, body.note),
               200);
  });
}

// The body is decoded before If-Match is read, so a request with both a broken body and no version
// is answered for the body. The work date and the instants are checked only once a version is
// there.
void EntryUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view entry_id,
                 const api::UpdateTimeEntryParams& params) {
  api::TimeEntryPatch body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Members keep their optional form, so the service can tell a member that was not sent from one
  // that was. Falling back to empty values here, as EntryCreate does, would turn every omission
  // into a change.
  workorder::EntryPatch patch{.task_id = body.task_id,
                              .hours = body.hours_milli,
                              .started_at = body.started_at,
                              .ended_at = body.ended_at,
                              .note = body.note};
  // An empty work date counts as not sent and leaves patch.work_date unset. With "2025-06-15" the
  // parsed date goes into the patch; text that fails to parse ends the request here.
  if (body.work_date && !body.work_date->empty()) {
    CtrDates dates;
    patch.work_date = dates.Parse(*body.work_date, "work_date");
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  }
  // The pair rule looks at the patch alone, not at the stored entry. To move only the end of an
  // entry, the caller has to send its start again as well.
  if (!entryInstantsPaired(ctx, w, req, body.started_at, body.ended_at)) return;
  Answer(ctx, w, req, [&] {
    writeEntry(w,
               h.work_orders->UpdateEntry(ctx, Caller(ctx), marina_id, entry_id, *version, patch),
               200);
  });
}

// Works on many entries at once, so the versions travel in the body, one per entry, and no
// If-Match is read.
void EntriesApprove(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) {
  api::TimesheetApproveInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::vector<workorder::EntryVersion> entries;
  entries.reserve(body.entries.size());
  for (const auto& e : body.entries) entries.push_back({e.id, e.version});
  Answer(ctx, w, req, [&] {
    api::TimesheetList out;
    // All entries go to the service in a single call, not one by one, so a throw leaves no
    // half-filled answer. The response follows the order in which the service returns them, which
    // need not be the order of the request.
    for (const auto& e : h.work_orders->Approve(ctx, Caller(ctx), marina_id, entries)) {
      out.items.push_back(woEntry(e));
    }
    WriteRecord(w, 200, out);
  });
}

// The reason is passed on just as decoded, with no fallback, while EntryVoid replaces a missing
// one with empty text.
void EntryReject(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view entry_id,
                 const api::RejectTimeEntryParams& params) {
  api::TimesheetRejectInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    writeEntry(w,
               h.work_orders->Reject(ctx, Caller(ctx), marina_id, entry_id, *version, body.reason),
               200);
  });
}

// Follows the order of EntryReject: body, version, then the service. Voiding goes through the
// service as a versioned change and answers 200 with the entry it returns, not with an empty body
// as a delete would.
void EntryVoid(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view entry_id,
               const api::VoidTimeEntryParams& params) {
  api::TimesheetVoidInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    writeEntry(w,
               h.work_orders->Void(ctx, Caller(ctx), marina_id, entry_id, *version,
                                   body.reason.value_or("")),
               200);
  });
}

// Takes no employee from the request. Whose work is shown follows from the caller alone, so a
// client can't ask for another worker's days through this route.
void MyWorkGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    const workorder::MyWork mine = h.work_orders->MyWork(ctx, Caller(ctx), marina_id);
    // The current day is taken from the service's result and not worked out here, so it belongs to
    // the same answer as the assignments below.
    api::MyYardWork out{.employee_id = view::OptionalText(mine.employee_id),
                        .today = mine.today.String()};
    for (const workorder::MyAssignment& a : mine.assignments) {
      api::MyYardAssignment item{.assignment_id = a.row.assignment_id,
                                 .hours_milli = a.row.hours_milli,
                                 .position = view::OptionalText(a.position),
                                 .progress_bp = a.row.progress_bp,
                                 .task_id = a.row.task_id,
                                 .task_status = api::WorkTaskStatus(a.row.task_status),
                                 .task_title = a.row.task_title,
                                 .task_version = a.row.task_version,
                                 .vessel_name = view::OptionalText(a.row.vessel_name),
                                 .work_date = a.row.work_date.String(),
                                 .work_order_id = a.row.work_order_id,
                                 .work_order_number = a.order_number};
      // The checklist is filled before the item is moved into the output; after the move below,
      // item must not be used again.
      for (const workorder::ChecklistItem& c : a.checklist) {
        item.checklist.push_back({.done = c.done, .key = c.key, .label = c.label});
      }
      out.assignments.push_back(std::move(item));
    }
    // Stays unset when no timer is running. Otherwise the timer has the same form as any other
    // entry, version included, which a client needs for a later versioned change.
    if (mine.running_timer) out.running_timer = woEntry(*mine.running_timer);
    WriteRecord(w, 200, out);
  });
}

}  // namespace

// Binds operation names to the handlers above. The lambdas capture nothing and get the Handler
// with each call, so the table holds no pointer to a service. Assigning through [] replaces an
// entry of the same name without notice, so names must be unique across all functions that fill
// the table.
void AddTimesheetOperations(OperationTable& ops) {
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The parameters arrive as std::any, so the type given to ParamsOf has to be the one stored for
  // this operation. The compiler can't check that match; a mistake shows up only when the route is
  // called.
  ops["listTimesheets"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EntryList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListTimesheetsParams>(a));
  };
  ops["createTimeEntry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    EntryCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["startTimer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TimerStart(h, ctx, w, req, p.Get("marinaId"));
  };
  // Path values are looked up by text, so "marinaId" and "timesheetId" must be spelt as in the
  // route. Both reach the handler as string views of neighbouring parameters, and swapping them
  // would still compile.
  ops["stopTimer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TimerStop(h, ctx, w, req, p.Get("marinaId"), p.Get("timesheetId"));
  };
  ops["updateTimeEntry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EntryUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("timesheetId"),
                api::ParamsOf<api::UpdateTimeEntryParams>(a));
  };
  // Has no timesheetId, since the entries are named in the body. Its last parameter is unnamed
  // because the handler takes no query or header parameters.
  ops["approveTimeEntries"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    EntriesApprove(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["rejectTimeEntry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EntryReject(h, ctx, w, req, p.Get("marinaId"), p.Get("timesheetId"),
                api::ParamsOf<api::RejectTimeEntryParams>(a));
  };
  ops["voidTimeEntry"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    EntryVoid(h, ctx, w, req, p.Get("marinaId"), p.Get("timesheetId"),
              api::ParamsOf<api::VoidTimeEntryParams>(a));
  };
  ops["getMyYardWork"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    MyWorkGet(h, ctx, w, req, p.Get("marinaId"));
  };
}

}  // namespace vorlo::http::admin
