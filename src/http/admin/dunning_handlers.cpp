// The dunning operations of the admin API: reminder runs and their items, reminders sent by
// hand, the office's decision on final notices, dunning exclusions and SEPA mandates. The collection service
// authorises the caller (charges.manage) and checks every value; none of these operations reads
// If-Match or answers an ETag.
#include <optional>
#include <set>
#include <string>

#include "domain/collect/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/dunning.h"

namespace vorlo::http::admin {

namespace {

// The display names of the items' customers, for callers allowed to read customers.
view::CustomerNameMap ItemNames(const collect::Service& svc, const Context& ctx,
                                std::string_view marina_id,
                                const std::vector<collect::ItemView>& items) {
  // One id is collected per item, in order and with repeats: three items of one customer put the
  // same id in the list three times.
  std::vector<std::string> ids;
  for (const auto& v : items) ids.push_back(v.item.customer_id);
  // The caller goes along with the lookup, so the service can decide which names this caller gets;
  // the handler itself tests no permission.
  return svc.CustomerNames(ctx, Caller(ctx), marina_id, ids);
}

// Collects the customers of the given exclusions and asks the service for their names, like
// ItemNames but with a test for records that carry no customer.
view::CustomerNameMap ExclusionNames(const collect::Service& svc, const Context& ctx,
                                     std::string_view marina_id,
                                     const std::vector<store::DunningExclusion>& xs) {
  std::vector<std::string> ids;
  for (const auto& x : xs) {
    // An exclusion can come without a customer id, as its input has both a customer and a charge,
    // each optional. Such a record adds nothing to the lookup, and a list of them asks for the
    // names of no one.
    if (!x.customer_id.empty()) ids.push_back(x.customer_id);
  }
  return svc.CustomerNames(ctx, Caller(ctx), marina_id, ids);
}

void ListReminderRuns(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                      Request& req, std::string_view marina_id,
                      const api::ListReminderRunsParams& params) {
  Answer(ctx, w, req, [&] {
    // Missing paging values become "" and 0. Here the cursor comes before the limit, while GetRun
    // takes them the other way round.
    auto page = svc.ListRuns(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                             params.limit.value_or(0));
    WriteRecord(w, 200, view::ReminderRunPage(page));
  });
}

// Starts a run at once for the marina. There is no body to decode, and the run comes back with
// 200, not with the 201 that the create operations for exclusions and mandates use.
void CreateReminderRun(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                       Request& req, std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    store::ReminderRun run = svc.RunNow(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, view::ReminderRun(run));
  });
}

void GetReminderRun(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                    Request& req, std::string_view marina_id, std::string_view run_id,
                    const api::GetReminderRunParams& params) {
  Answer(ctx, w, req, [&] {
    // Limit and cursor page through the items of the run, not through runs, and the limit comes
    // first in this call.
    auto [run, items] = svc.GetRun(ctx, Caller(ctx), marina_id, run_id, params.limit.value_or(0),
                                   params.cursor.value_or(""));
    // The view gets the whole page object, while the name lookup needs just its items. The lookup
    // runs inside the lambda, so an error from it still goes through Answer, before anything is
    // written.
    WriteRecord(w, 200,
                view::ReminderRunDetail(run, items, ItemNames(svc, ctx, marina_id, items.items)));
  });
}

void SendReminders(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                   Request& req, std::string_view marina_id) {
  // Decoding happens outside Answer: a body that cannot be read ends the handler before the
  // service is called and before any reminder is queued.
  api::SendRemindersInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Missing charge_ids and an empty list look the same to the service, and so do a missing level
    // and an empty one. What either means is for the service to say.
    collect::SendResult r =
        svc.SendReminders(ctx, Caller(ctx), marina_id, body.charge_ids.value_or(std::vector<std::string>{}),
                          body.level.value_or(""));
    // The answer holds the service's two results, queued and skipped; it does not list the charges
    // behind them.
    WriteRecord(w, 200, api::SendRemindersResult{.queued = r.queued, .skipped = r.skipped});
  });
}

// Serves both approving and dismissing, which differ just in the service call. The flag is fixed
// by the operation that was registered and is not read from the request.
void DecideReminderItem(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                        Request& req, std::string_view marina_id, std::string_view item_id,
                        bool approve) {
  Answer(ctx, w, req, [&] {
    collect::ItemView v = approve ? svc.ApproveItem(ctx, Caller(ctx), marina_id, item_id)
                                  : svc.DismissItem(ctx, Caller(ctx), marina_id, item_id);
    // The single item is wrapped in a one-element list so that ItemNames serves here as well. The
    // view takes the names first and the item second, the reverse of the run detail.
    WriteRecord(w, 200, view::ReminderItem(ItemNames(svc, ctx, marina_id, {v}), v));
  });
}

void ListDunningExclusions(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                           Request& req, std::string_view marina_id,
                           const api::ListDunningExclusionsParams& params) {
  Answer(ctx, w, req, [&] {
    // Customer and charge narrow the list together or alone; an absent one is an empty string in
    // the filter.
    store::DunningExclusionFilter filter;
    filter.customer_id = params.customer_id.value_or("");
    filter.charge_id = params.charge_id.value_or("");
    // The service returns its current day along with the page, and the view is given that same day
    // instead of reading a clock of its own. A missing active parameter counts as false.
    auto [page, today] =
        svc.ListExclusions(ctx, Caller(ctx), marina_id, params.active.value_or(false),
                           params.cursor.value_or(""), filter, params.limit.value_or(0));
    WriteRecord(w, 200, view::DunningExclusionPage(
                            page, today, ExclusionNames(svc, ctx, marina_id, page.items)));
  });
}

// Turns the optional fields of the body into the service's input. The date is parsed here, so a
// malformed one is answered before the service sees the request and checks the caller.
void CreateDunningExclusion(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                            Request& req, std::string_view marina_id) {
  api::DunningExclusionInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  collect::ExclusionInput in;
  // An empty until counts as none: for "" as for a missing field, in.until keeps its default value
  // and no error is raised.
  if (body.until && !body.until->empty()) {
    CtrDates dates;
    std::optional<calendar::Date> until = dates.Parse(*body.until, "until");
    // This check runs outside Answer, so the error is written directly and the handler has to
    // return. Going on would write a second answer for the same request.
    if (!dates.ok || !until) {
      respond::Error(w, ctx, req, dates.Err());
      return;
    }
    in.until = *until;
  }
  // Absent text fields become empty strings without complaint here; whether a customer, a charge
  // or a kind is required is the service's decision.
  in.customer_id = body.customer_id.value_or("");
  in.charge_id = body.charge_id.value_or("");
  in.kind = body.kind.value_or("");
  in.note = body.note.value_or("");
  Answer(ctx, w, req, [&] {
    auto [x, today] = svc.CreateExclusion(ctx, Caller(ctx), marina_id, in);
    // The new record goes through ExclusionNames as a list of one, so an exclusion without a
    // customer takes the same path as in the list. The day is again the one the service returned.
    WriteRecord(w, 201,
                view::DunningExclusion(x, today, ExclusionNames(svc, ctx, marina_id, {x})));
  });
}

void DeleteDunningExclusion(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                            Request& req, std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    // A refused or failed removal has to leave this call as an exception, because the next line
    // answers 204 without looking at a result.
    svc.RemoveExclusion(ctx, Caller(ctx), marina_id, id);
    WriteEmpty(w, 204);
  });
}

void ListSepaMandates(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                      Request& req, std::string_view marina_id, std::string_view customer_id) {
  Answer(ctx, w, req, [&] {
    // The mandates are listed per customer, without cursor or limit, so the whole result goes out
    // in a single answer.
    auto ms = svc.ListMandates(ctx, Caller(ctx), marina_id, customer_id);
    WriteRecord(w, 200, api::SepaMandateList{.items = view::SepaMandates(ms)});
  });
}

void CreateSepaMandate(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                       Request& req, std::string_view marina_id, std::string_view customer_id) {
  api::SepaMandateCreate body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    // A missing send counts as false, so sending has to be asked for explicitly; a missing
    // provider_code is passed as an empty string.
    collect::MandateSetup m =
        svc.RequestMandate(ctx, Caller(ctx), marina_id, customer_id, body.send.value_or(false),
                           body.provider_code.value_or(""));
    // The setup address stands beside the mandate in this answer. The list and revoke operations
    // return the mandate view without it.
    WriteRecord(w, 201, api::SepaMandateCreated{.mandate = view::SepaMandate(m.mandate),
                                                .setup_url = m.setup_url});
  });
}

void RevokeSepaMandate(const collect::Service& svc, const Context& ctx, ResponseWriter& w,
                       Request& req, std::string_view marina_id, std::string_view customer_id,
                       std::string_view mandate_id) {
  Answer(ctx, w, req, [&] {
    // Marina, customer and mandate ids all go to the service, and the revoked mandate comes back
    // with 200, unlike a deleted exclusion, which is answered with an empty 204.
    store::SEPAMandate m = svc.RevokeMandate(ctx, Caller(ctx), marina_id, customer_id, mandate_id);
    WriteRecord(w, 200, view::SepaMandate(m));
  });
}

}  // namespace

void AddDunningOperations(const Handler& handler, OperationTable& ops) {
  // The operations below dereference the handler's collect pointer without testing it again. This
  // test keeps them out of the table when there is no collection service.
  if (handler.collect == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The path and parameter values are unpacked here, so the functions above work with typed
  // arguments. The names given to Get have to match the placeholders of the route.
  ops["listReminderRuns"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ListReminderRuns(*h.collect, ctx, w, req, p.Get("marinaId"),
                     api::ParamsOf<api::ListReminderRunsParams>(a));
  };
  ops["createReminderRun"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateReminderRun(*h.collect, ctx, w, req, p.Get("marinaId"));
  };
  ops["getReminderRun"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    GetReminderRun(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("runId"),
                   api::ParamsOf<api::GetReminderRunParams>(a));
  };
  ops["sendReminders"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    SendReminders(*h.collect, ctx, w, req, p.Get("marinaId"));
  };
  ops["approveReminderItem"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    // The last argument is the decision: true approves and, in the operation after this one, false
    // dismisses. Swapping the two would compile and reverse both operations.
    DecideReminderItem(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("reminderItemId"), true);
  };
  ops["dismissReminderItem"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    DecideReminderItem(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("reminderItemId"),
                       false);
  };
  ops["listDunningExclusions"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ListDunningExclusions(*h.collect, ctx, w, req, p.Get("marinaId"),
                          api::ParamsOf<api::ListDunningExclusionsParams>(a));
  };
  ops["createDunningExclusion"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateDunningExclusion(*h.collect, ctx, w, req, p.Get("marinaId"));
  };
  ops["deleteDunningExclusion"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    DeleteDunningExclusion(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("exclusionId"));
  };
  ops["listSepaMandates"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ListSepaMandates(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
  ops["createSepaMandate"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    CreateSepaMandate(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
  ops["revokeSepaMandate"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    RevokeSepaMandate(*h.collect, ctx, w, req, p.Get("marinaId"), p.Get("customerId"),
                      p.Get("sepaMandateId"));
  };
}

}  // namespace vorlo::http::admin
