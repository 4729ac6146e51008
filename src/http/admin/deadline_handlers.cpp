// The deadline operations of the admin API: the office's list of deadlines, closing or
// annotating one, the reminder policies of each kind and a sync on demand. The handlers parse
// the two date filters and pass everything else to the deadline service, which checks it.
#include <string>
#include <vector>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/deadline.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
// Both date filters are parsed into one error set before the service is called. The other filters
// go on as text, with an absent one turned into the empty value of its type.
void Handler::ListDeadlines(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListDeadlinesParams& params) const {
  // The lambda captures the handler's parameters by reference, so Answer has to run it before it
  // returns and must not keep it for later.
  Answer(ctx, w, req, [&] {
    // The dates are judged before anything else, the caller's rights included.
    auth::ValidationError errs;
    // The two dates share errs and the throw comes after both, so a bad due_before does not hide a
    // bad due_after: the request that gets both wrong is told of both at once.
    std::optional<calendar::Date> before = ParseDate(errs, "due_before", params.due_before);
    std::optional<calendar::Date> after = ParseDate(errs, "due_after", params.due_after);
    errs.ThrowIfAny();
    // Filter has no notion of a missing value: an absent customer_id and an empty one both arrive
    // as "", and an absent date as a default-constructed Date.
    deadline::Filter filter{.status = EnumText(params.status),
                            .kind = EnumText(params.kind),
                            .urgency = EnumText(params.urgency),
                            .due_before = before.value_or(calendar::Date()),
                            .due_after = after.value_or(calendar::Date()),
                            .customer_id = params.customer_id.value_or(""),
                            .vessel_id = params.vessel_id.value_or("")};
    // A missing limit goes on as 0 and a missing cursor as "". The handler sets no page size of
    // its own, so the default and the upper bound are up to the service.
    deadline::Page page = deadlines->List(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                                          params.limit.value_or(0), filter);
    WriteRecord(w, 200, api::DeadlinePage{.items = view::Deadlines(page.items),
                                          .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

void Handler::UpdateDeadline(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view deadline_id,
                             const api::UpdateDeadlineParams& params) const {
  // The version is read before the body, so a request that fails on both is answered for its
  // If-Match. On an empty result the handler writes nothing itself and leaves the answer to
  // IfMatch.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::DeadlinePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // An absent status stays nullopt and so remains distinct from a sent one. The enumeration's
    // text is copied out because the service takes a plain string.
    std::optional<std::string> status;
    if (body.status) status = std::string(body.status->value());
    deadline::Deadline d = deadlines->Update(ctx, Caller(ctx), marina_id, deadline_id, *version,
                                             status, body.note);
    // The version written is the one of the returned deadline, not the one the client sent, so it
    // matches the record in the same answer.
    WriteVersioned(w, 200, d.version, view::Deadline(d));
  });
}

void Handler::ListDeadlinePolicies(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    std::vector<deadline::Policy> list = deadlines->ListPolicies(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::DeadlinePolicyList{.items = view::DeadlinePolicies(list)});
  });
}

void Handler::ReplaceDeadlinePolicies(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id) const {
  // The body has the same record type as the answer of ListDeadlinePolicies, so a client can read
  // the list, change it and send it back. No If-Match is read here.
  api::DeadlinePolicyList body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The limits of the description are the service's to check, item by item.
    std::vector<deadline::Policy> in;
    in.reserve(body.items.size());
    for (const api::DeadlinePolicy& item : body.items) {
      deadline::Policy p{.kind = std::string(item.kind.value()), .lead_days = item.lead_days};
      // A missing channels field and an empty list both leave p.channels empty; the service cannot
      // tell them apart.
      if (item.channels) {
        for (const api::DeadlineChannel& c : *item.channels) p.channels.emplace_back(c.value());
      }
      in.push_back(std::move(p));
    }
    // The answer is built from the list the service returns, not from the one sent in, so it shows
    // the policies as the service reports them.
    std::vector<deadline::Policy> list = deadlines->ReplacePolicies(ctx, Caller(ctx), marina_id, in);
    WriteRecord(w, 200, api::DeadlinePolicyList{.items = view::DeadlinePolicies(list)});
  });
}

void Handler::SyncDeadlines(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    // Closed, created and updated are handed through as the service reports them; a sync that
    // changes something is still a plain 200.
    deadline::SyncResult r = deadlines->Sync(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200,
                api::DeadlineSyncResult{.closed = r.closed, .created = r.created, .updated = r.updated});
  });
}

void AddDeadlineOperations(const Handler& handler, OperationTable& ops) {
  // Without a deadline service none of the five operations enters the table. The lambdas use the
  // handler given with each call, not this one, so that handler needs its deadlines set too.
  if (handler.deadlines == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambda captures nothing and gets what it needs as arguments. The parameter type named in
  // ParamsOf has to agree with what the binding stored for this operation.
  ops["listDeadlines"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListDeadlines(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListDeadlinesParams>(a));
  };
  ops["updateDeadline"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateDeadline(ctx, w, req, p.Get("marinaId"), p.Get("deadlineId"),
                     api::ParamsOf<api::UpdateDeadlineParams>(a));
  };
  ops["listDeadlinePolicies"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ListDeadlinePolicies(ctx, w, req, p.Get("marinaId"));
  };
  ops["replaceDeadlinePolicies"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ReplaceDeadlinePolicies(ctx, w, req, p.Get("marinaId"));
  };
  ops["syncDeadlines"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.SyncDeadlines(ctx, w, req, p.Get("marinaId"));
  };
}

}  // namespace vorlo::http::admin
