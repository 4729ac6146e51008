// Common-charge budgets, their items and actual amounts, and the runs that bill them, over the
// admin API: the allocations of a run as JSON or CSV and its statements per holder or per item
// as PDF or CSV. The rights service holds the rules and the permission.
#include "domain/rights/docsource.h"
#include "domain/rights/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/rights_handlers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/rights.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// The handler's rights pointer must be set by the time a request arrives: it is dereferenced on
// each call and not looked at when the operations are registered.
const rights::Service& BudRights(const Handler& h) { return *h.rights; }

// Copies the stored row, except for the advances, which the service supplies beside the row.
// Amounts stay whole cents here; just the CSV answers turn them into text.
api::BudgetItem BudItem(const rights::BudgetItem& i) {
  api::BudgetItem out;
  out.id = i.Row.id;
  out.budget_id = i.Row.budget_id;
  out.name = i.Row.name;
  out.table_id = i.Row.table_id;
  out.budget_cents = i.Row.budget_cents;
  out.actual_cents = i.Row.actual_cents;
  out.advances_cents = i.AdvancesCents;
  out.sort = i.Row.sort;
  out.version = i.Row.version;
  return out;
}

// Shared by the item listing and by the answer to setting actuals. It keeps the service's order,
// and no items give an empty list.
api::BudgetItemList BudItems(const std::vector<rights::BudgetItem>& items) {
  api::BudgetItemList out;
  out.items.reserve(items.size());
  for (const rights::BudgetItem& i : items) out.items.push_back(BudItem(i));
  return out;
}

// The list is complete before WriteRecord runs, so an Error from the service is thrown while
// nothing has been written yet and Answer can still turn it into a problem answer.
void ListBudgetsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    api::BudgetList out;
    for (const rights::Budget& b : BudRights(h).ListBudgets(ctx, Caller(ctx), p.Get("marinaId"))) {
      out.items.push_back(view::Budget(b));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateBudgetOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any&) {
  api::BudgetInput body;
  // On false the refusal has already been written, so the handler must return without writing
  // anything more. The same holds for the other DecodeBody calls.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // A missing name reaches the service as an empty text, and the rules on it are left to the
    // service.
    rights::Budget b = BudRights(h).CreateBudget(ctx, Caller(ctx), p.Get("marinaId"), body.year,
                                                 body.name.value_or(""));
    WriteVersioned(w, 201, b.Row.version, view::Budget(b));
  });
}

void GetBudgetOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::Budget b =
        BudRights(h).GetBudget(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"));
    // The version sent along with the budget is what the caller has to present in If-Match to
    // rename, approve, close or delete it.
    WriteVersioned(w, 200, b.Row.version, view::Budget(b));
  });
}

// The answer shared by the budget's rename, approval and closing.
template <class F>
void WriteBudget(const Context& ctx, ResponseWriter& w, Request& req, F&& step) {
  // The step runs inside Answer, so what it throws is answered like any other service error. It
  // must return the budget as it stands after the change, because the version in the answer is
  // taken from there.
  Answer(ctx, w, req, [&] {
    rights::Budget b = step();
    WriteVersioned(w, 200, b.Row.version, view::Budget(b));
  });
}

void UpdateBudgetOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateCommonChargeBudgetParams>(a);
  // The header is checked before the body is read. An empty result means the refusal is already
  // written, so the handler just returns; the other versioned operations do the same.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::BudgetPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  WriteBudget(ctx, w, req, [&] {
    // The name goes on as decoded, with no default put in for a missing one as there is on
    // creation.
    return BudRights(h).UpdateBudget(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"),
                                     *version, body.name);
  });
}

// Approving and closing take no body: the path and the If-Match version are the whole request, and
// the changed budget comes back with its new version for the next step.
void ApproveBudgetOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ApproveCommonChargeBudgetParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  WriteBudget(ctx, w, req, [&] {
    return BudRights(h).ApproveBudget(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"),
                                      *version);
  });
}

void CloseBudgetOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::CloseCommonChargeBudgetParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  WriteBudget(ctx, w, req, [&] {
    return BudRights(h).CloseBudget(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"),
                                    *version);
  });
}

void DeleteBudgetOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::DeleteCommonChargeBudgetParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    BudRights(h).DeleteBudget(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"), *version);
    // Nothing is left to describe, so neither a record nor a version goes out.
    WriteEmpty(w, 204);
  });
}

void SetBudgetActualsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::SetBudgetActualsParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ActualsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The request may bring the actuals as a list, as CSV text or as both. Without a list this stays
  // empty, and the list and the CSV go to the service together, which decides between them.
  std::vector<rights::BudgetActual> actuals;
  if (body.items) {
    for (const api::BudgetActual& x : *body.items) actuals.push_back({x.item_id, x.actual_cents});
  }
  Answer(ctx, w, req, [&] {
    const rights::Service& svc = BudRights(h);
    // The version given here is the budget's, while the result holds its items, whose own versions
    // travel inside the records.
    std::vector<rights::BudgetItem> items =
        svc.SetBudgetActuals(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"), *version,
                             std::move(actuals), body.csv);
    // The budget's new version only for the ETag: a failed re-read leaves it out.
    try {
      // The actuals are saved by now, so a failure here must not turn the answer into an error.
      // The header also has to be set before WriteRecord starts the answer.
      respond::SetETag(
          w, svc.GetBudget(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId")).Row.version);
    } catch (const Error&) {
    }
    WriteRecord(w, 200, BudItems(items));
  });
}

void ListBudgetItemsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                BudItems(BudRights(h).ListBudgetItems(ctx, Caller(ctx), p.Get("marinaId"),
                                                      p.Get("budgetId"))));
  });
}

void CreateBudgetItemOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any&) {
  api::BudgetItemInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Filled by position: name, table, cents, sort. A missing name or table becomes an empty text
  // and a missing amount 0, while the sort is passed on as decoded.
  rights::BudgetItemInput in{body.name.value_or(""), body.table_id.value_or(""),
                             body.budget_cents.value_or(0), body.sort};
  Answer(ctx, w, req, [&] {
    rights::BudgetItem i = BudRights(h).CreateBudgetItem(ctx, Caller(ctx), p.Get("marinaId"),
                                                         p.Get("budgetId"), std::move(in));
    // This is the new item's version, not that of the budget it belongs to.
    WriteVersioned(w, 201, i.Row.version, BudItem(i));
  });
}

void UpdateBudgetItemOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateBudgetItemParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::BudgetItemPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Unlike on creation, no defaults are filled in. With value_or(0) here, a patch that leaves out
  // the amount would reach the service as a change to 0 cents.
  rights::BudgetItemInput in{body.name, body.table_id, body.budget_cents, body.sort};
  Answer(ctx, w, req, [&] {
    rights::BudgetItem i =
        BudRights(h).UpdateBudgetItem(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"),
                                      *version, p.Get("budgetItemId"), std::move(in));
    WriteVersioned(w, 200, i.Row.version, BudItem(i));
  });
}

void DeleteBudgetItemOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::DeleteBudgetItemParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Same argument order as in the update: budget, version, then item.
    BudRights(h).DeleteBudgetItem(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"),
                                  *version, p.Get("budgetItemId"));
    WriteEmpty(w, 204);
  });
}

void ListCommonRunsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    api::CommonChargeRunList out;
    // Runs are listed and created under a budget, but read, issued and discarded by their own id
    // within the marina, with no budget id in those calls.
    for (const rights::CommonRun& r :
         BudRights(h).ListCommonRuns(ctx, Caller(ctx), p.Get("marinaId"), p.Get("budgetId"))) {
      out.items.push_back(view::CommonRun(r));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateCommonRunOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any&) {
  api::CommonRunInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The service takes the plan as text, so the decoded record is encoded again here. An empty text
  // stands for a request without a plan.
  const std::string plan = body.plan ? api::EncodeRecord(*body.plan) : "";
  Answer(ctx, w, req, [&] {
    rights::CommonRun r = BudRights(h).CreateCommonRun(ctx, Caller(ctx), p.Get("marinaId"),
                                                       p.Get("budgetId"), body.kind.value(),
                                                       body.share_bp, plan);
    WriteVersioned(w, 201, r.Row.version, view::CommonRun(r));
  });
}

void GetCommonRunOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::CommonRun r =
        BudRights(h).GetCommonRun(ctx, Caller(ctx), p.Get("marinaId"), p.Get("commonRunId"));
    WriteVersioned(w, 200, r.Row.version, view::CommonRun(r));
  });
}

using CommonRunStep = rights::CommonRun (rights::Service::*)(const Context&,
                                                             const auth::Principal&,
                                                             std::string_view, std::string_view,
                                                             int64_t) const;

// The step is a template argument, so each instantiation is a plain function with the signature
// that the operation table takes. Params needs an if_match member, and CommonRunStep pins the
// shape of the step: a const service method taking marina, run and version and returning the run.
template <class Params, CommonRunStep step>
void CommonRunStepOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<Params>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The marina comes before the run and both are text, so the compiler would not notice an
    // exchange.
    rights::CommonRun r = (BudRights(h).*step)(ctx, Caller(ctx), p.Get("marinaId"),
                                               p.Get("commonRunId"), *version);
    WriteVersioned(w, 200, r.Row.version, view::CommonRun(r));
  });
}

// JSON answers one page at a time; CSV fetches all allocations that match the filters in one go
// and pays no heed to limit and cursor.
void ListCommonAllocationsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListCommonChargeAllocationsParams>(a);
  // A missing format means JSON here, whereas the statements below fall back to PDF.
  const bool csv = params.format && params.format->value() == "csv";
  // A filter that was not given reaches the service as an empty text, in both formats.
  const std::string item = params.item_id.value_or("");
  const std::string customer = params.customer_id.value_or("");
  Answer(ctx, w, req, [&] {
    const rights::Service& svc = BudRights(h);
    if (!csv) {
      // A missing limit is passed as 0 and a missing cursor as an empty text, which leaves the
      // page size and the starting point to the service.
      rights::CommonAllocationPage page = svc.ListCommonAllocations(
          ctx, Caller(ctx), p.Get("marinaId"), p.Get("commonRunId"), params.limit.value_or(0),
          item, customer, params.cursor.value_or(""));
      api::CommonAllocationPage out;
      for (const rights::CommonAllocation& x : page.Items) {
        out.items.push_back(view::CommonAllocation(x));
      }
      // Set just when the service names a next page, so a client can stop once the member is
      // absent.
      if (!page.NextCursor.empty()) out.next_cursor = page.NextCursor;
      return WriteRecord(w, 200, out);
    }
    std::vector<std::vector<std::string>> rows;
    for (const rights::CommonAllocation& x : svc.AllCommonAllocations(
             ctx, Caller(ctx), p.Get("marinaId"), p.Get("commonRunId"), item, customer)) {
      // The cells must keep the order of the header names given to RcCSV below; nothing ties the
      // two lists together.
      rows.push_back({x.Row.item_id, x.BerthCode, x.Row.right_id, x.Row.customer_id,
                      RcCents(x.Row.berth_share_cents), RcCents(x.Row.amount_cents)});
    }
    // The flags line up with the first columns: false for item_id, true for berth_code. In the
    // other two CSVs true falls on names and codes too. A column added in front has to shift them.
    RcCSV(w, "common-charge-allocations.csv",
          {"item_id", "berth_code", "right_id", "customer_id", "berth_share", "amount"}, rows,
          {false, true});
  });
}

// Picks one of four answers, per holder or per item and each as PDF or CSV. Just the service call
// runs inside Answer; the document is written afterwards, outside it, since RcPDF and RcCSV take
// the response writer themselves.
void GetCommonStatementsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::GetCommonChargeStatementsParams>(a);
  // Without parameters the answer is the PDF per holder, as both tests are then false.
  const bool csv = params.format && params.format->value() == "csv";
  const bool by_item = params.by && params.by->value() == "item";
  const std::string marina(p.Get("marinaId"));
  const std::string run(p.Get("commonRunId"));
  if (by_item) {
    rights::ItemsStatement s;
    // Answer returns in the same way whether the service call worked or failed. The flag is set as
    // the last step inside it, so false means an error has been answered and a second answer must
    // not follow.
    bool ok = false;
    Answer(ctx, w, req, [&] {
      s = BudRights(h).ItemsStatementOf(ctx, Caller(ctx), marina, run);
      ok = true;
    });
    if (!ok) return;
    if (!csv) {
      return RcPDF(h, w, ctx, req, marina, "common-charges-items.pdf", "common_charges_items",
                   rights::ItemsStatementDocView(s));
    }
    std::vector<std::vector<std::string>> rows;
    for (const rights::CommonChargeItemTotal& i : s.Items) {
      // One row per item of the run, in the order of the header below, with the three amounts
      // turned from cents into text.
      rows.push_back({i.Item, i.Table, RcCents(i.AmountCents), RcCents(i.AllocatedCents),
                      RcCents(i.MarinaShareCents)});
    }
    return RcCSV(w, "common-charges-items.csv",
                 {"item", "table", "amount", "allocated", "marina_share"}, rows, {true, true});
  }
  std::vector<rights::HolderStatement> all;
  bool ok = false;
  Answer(ctx, w, req, [&] {
    // Without a customer the service is asked with an empty text, and the result may then hold
    // several holders.
    all = BudRights(h).HolderStatements(ctx, Caller(ctx), marina, run,
                                        params.customer_id.value_or(""));
    ok = true;
  });
  if (!ok) return;
  if (!csv) {
    // The PDF shows a single holder, so none or several are refused with a hint at customer_id.
    // The count decides, not the parameter: a run with one holder gives a PDF even without
    // customer_id, a run with three does not. The CSV below has no such limit.
    if (all.size() != 1) {
      return respond::Error(w, ctx, req, auth::MakeValidationError("customer_id", "required"));
    }
    return RcPDF(h, w, ctx, req, marina, "common-charges-holder.pdf", "common_charges_holder",
                 rights::HolderStatementDocView(all.front()));
  }
  std::vector<std::vector<std::string>> rows;
  // Flattens the statements to one row per line and repeats the holder's name on each. Two holders
  // with 3 and 1 lines give 4 rows, and a holder without lines does not appear.
  for (const rights::HolderStatement& s : all) {
    for (const rights::CommonChargeLine& l : s.Lines) {
      // The millis are printed as a bare whole number, while the amounts go through RcCents.
      rows.push_back({s.Holder.DisplayName, l.Item, l.Table, l.Berth, std::to_string(l.Millis),
                      RcCents(l.ItemAmountCents), RcCents(l.BerthShareCents),
                      RcCents(l.HolderAmountCents)});
    }
  }
  RcCSV(w, "common-charges-holders.csv",
        {"holder", "item", "table", "berth", "millis", "item_amount", "berth_share",
         "holder_amount"},
        rows, {true, true, true, true});
}

}  // namespace

// Fills the table that maps an operation's name to its function. The handler is not needed yet,
// because each function is passed one when it is called. Assigning to a name that is already there
// would replace its function.
void AddBudgetOperations(const Handler& h, OperationTable& ops) {
  (void)h;
  ops["listCommonChargeBudgets"] = ListBudgetsOp;
  ops["createCommonChargeBudget"] = CreateBudgetOp;
  ops["getCommonChargeBudget"] = GetBudgetOp;
  ops["updateCommonChargeBudget"] = UpdateBudgetOp;
  ops["deleteCommonChargeBudget"] = DeleteBudgetOp;
  ops["approveCommonChargeBudget"] = ApproveBudgetOp;
  ops["closeCommonChargeBudget"] = CloseBudgetOp;
  ops["setBudgetActuals"] = SetBudgetActualsOp;
  ops["listBudgetItems"] = ListBudgetItemsOp;
  ops["createBudgetItem"] = CreateBudgetItemOp;
  ops["updateBudgetItem"] = UpdateBudgetItemOp;
  ops["deleteBudgetItem"] = DeleteBudgetItemOp;
  ops["listCommonChargeRuns"] = ListCommonRunsOp;
  ops["createCommonChargeRun"] = CreateCommonRunOp;
  ops["getCommonChargeRun"] = GetCommonRunOp;
  // The parameter type and the service method must belong to the same operation. The compiler does
  // not check the pairing, so mixing up issue and discard would still build.
  ops["issueCommonChargeRun"] =
      CommonRunStepOp<api::IssueCommonChargeRunParams, &rights::Service::IssueCommonRun>;
  ops["discardCommonChargeRun"] =
      CommonRunStepOp<api::DiscardCommonChargeRunParams, &rights::Service::DiscardCommonRun>;
  ops["listCommonChargeAllocations"] = ListCommonAllocationsOp;
  ops["getCommonChargeStatements"] = GetCommonStatementsOp;
}

}  // namespace vorlo::http::admin
