// Management-fee tables and fee runs over the admin API. The rights service holds the rules
// and the permission; these handlers carry the records to it and shape its answers, the fee
// tables and the CSV file of a run's lines here, the rest through the views.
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

// Hands out the service as const, which is why the member pointer type FeeRunStep names const
// methods.
const rights::Service& FeeRights(const Handler& h) { return *h.rights; }

// Converts the rows of a request for creating and for changing a table, in the order sent. A row
// without a category gets the empty category id.
std::vector<rights::FeeRow> FeeRowsIn(const std::vector<api::FeeTableRow>& rows) {
  std::vector<rights::FeeRow> out;
  out.reserve(rows.size());
  for (const api::FeeTableRow& r : rows) {
    // The values are matched to FeeRow by position, so their order has to follow the fields of
    // that struct. Swapping two of the numbers, such as from_cm and to_cm, would still compile.
    out.push_back({r.category_id.value_or(""), r.from_cm, r.to_cm, r.amount_cents,
                   r.rate_cents_per_m2});
  }
  return out;
}

// Every fee table in an answer is built here, so the list and the single-table operations show the
// same fields.
api::FeeTable FeeTableOut(const rights::FeeTable& t) {
  api::FeeTable out;
  out.id = t.ID;
  out.year = t.Year;
  out.name = t.Name;
  // Basis and status are plain text in the service and are wrapped in the API's enumeration types
  // here.
  out.basis = api::FeeBasis(t.Basis);
  out.istat_bp = t.IstatBP;
  out.status = api::FeeTableStatus(t.Status);
  out.version = t.Version;
  out.rows.reserve(t.Rows.size());
  for (const rights::FeeRow& r : t.Rows) {
    api::FeeTableRow row;
    // The reverse of FeeRowsIn: an empty category id is left out of the answer. A row sent without
    // category_id therefore comes back without it.
    if (!r.CategoryID.empty()) row.category_id = r.CategoryID;
    row.from_cm = r.FromCm;
    row.to_cm = r.ToCm;
    row.amount_cents = r.AmountCents;
    row.rate_cents_per_m2 = r.RateCentsPerM2;
    out.rows.push_back(std::move(row));
  }
  return out;
}

void ListFeeTablesOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any& a) {
  // Params refers to data held by the request's parameter object, which has to outlive the lambda
  // below.
  const auto& params = api::ParamsOf<api::ListFeeTablesParams>(a);
  Answer(ctx, w, req, [&] {
    api::FeeTableList out;
    // Without a year the service is asked for year 0, its sign for "no year given". The tables
    // come back complete, with their rows and without paging.
    for (const rights::FeeTable& t : FeeRights(h).ListFeeTables(
             ctx, Caller(ctx), p.Get("marinaId"), params.year.value_or(0))) {
      out.items.push_back(FeeTableOut(t));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateFeeTableOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any&) {
  api::FeeTableInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Fields are filled by position here too. A missing istat_bp becomes 0 and missing rows become
  // an empty list, so a table can be sent without rows and the service decides on it.
  rights::FeeTableInput in{body.year, body.name, std::string(body.basis.value()),
                           body.istat_bp.value_or(0), FeeRowsIn(body.rows.value_or(
                                                          std::vector<api::FeeTableRow>{}))};
  Answer(ctx, w, req, [&] {
    rights::FeeTable t =
        FeeRights(h).CreateFeeTable(ctx, Caller(ctx), p.Get("marinaId"), std::move(in));
    WriteVersioned(w, 201, t.Version, FeeTableOut(t));
  });
}

void GetFeeTableOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::FeeTable t =
        FeeRights(h).GetFeeTable(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeTableId"));
    WriteVersioned(w, 200, t.Version, FeeTableOut(t));
  });
}

void UpdateFeeTableOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateFeeTableParams>(a);
  // If-Match comes before the body, as in the other fee operations that change an existing record,
  // so a request without a usable version is answered before its body is read.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::FeeTablePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  rights::FeeTablePatch patch{body.name, body.istat_bp, std::nullopt};
  // Rows are replaced as a whole, not merged. Without the field patch.Rows stays nullopt and the
  // rows are left alone; with "rows": [] it holds an empty list, which is a different request to
  // the service.
  if (body.rows) patch.Rows = FeeRowsIn(*body.rows);
  Answer(ctx, w, req, [&] {
    rights::FeeTable t = FeeRights(h).UpdateFeeTable(ctx, Caller(ctx), p.Get("marinaId"),
                                                     p.Get("feeTableId"), *version,
                                                     std::move(patch));
    WriteVersioned(w, 200, t.Version, FeeTableOut(t));
  });
}

void DeleteFeeTableOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::DeleteFeeTableParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Deleting also takes the version the client last saw, so the service can refuse when the
    // table has changed since. Success has no record to show and is answered with 204.
    FeeRights(h).DeleteFeeTable(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeTableId"),
                                *version);
    WriteEmpty(w, 204);
  });
}

void ActivateFeeTableOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ActivateFeeTableParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // Activating needs no body: the table is named by the path and the state the client has seen
    // by the version. The table returned carries its new status and version.
    rights::FeeTable t = FeeRights(h).ActivateFeeTable(ctx, Caller(ctx), p.Get("marinaId"),
                                                       p.Get("feeTableId"), *version);
    WriteVersioned(w, 200, t.Version, FeeTableOut(t));
  });
}

void ListFeeRunsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListFeeRunsParams>(a);
  Answer(ctx, w, req, [&] {
    api::FeeRunList out;
    // As with the tables, a missing year goes on as 0 and the runs are returned in one list
    // without a cursor.
    for (const rights::FeeRun& r : FeeRights(h).ListFeeRuns(ctx, Caller(ctx), p.Get("marinaId"),
                                                            params.year.value_or(0))) {
      out.items.push_back(view::FeeRun(r));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateFeeRunOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any&) {
  api::FeeRunInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The plan is turned back into encoded text because the service takes it as a string. A missing
  // plan gives an empty string, not an encoded empty record.
  const std::string plan = body.plan ? api::EncodeRecord(*body.plan) : "";
  Answer(ctx, w, req, [&] {
    rights::FeeRun r = FeeRights(h).CreateFeeRun(ctx, Caller(ctx), p.Get("marinaId"), body.year,
                                                 body.table_id, plan);
    // A run keeps its version in its Row, whereas a fee table has it as a field of its own.
    WriteVersioned(w, 201, r.Row.version, view::FeeRun(r));
  });
}

void GetFeeRunOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::FeeRun r =
        FeeRights(h).GetFeeRun(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeRunId"));
    WriteVersioned(w, 200, r.Row.version, view::FeeRun(r));
  });
}

// Simulates a run against the version the client has seen and answers with the totals, not with
// the run. The run is therefore read again to learn its version.
void SimulateFeeRunOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::SimulateFeeRunParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    const rights::Service& svc = FeeRights(h);
    rights::FeeTotals totals =
        svc.SimulateFeeRun(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeRunId"), *version);
    // The new version only for the ETag: a failed re-read leaves the answer without one.
    try {
      // The ETag has to be set before the record is written, as headers go out ahead of the body.
      // Just this re-read sits in the try; an error from the simulation itself still reaches
      // Answer.
      respond::SetETag(
          w, svc.GetFeeRun(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeRunId")).Row.version);
    } catch (const Error&) {
    }
    WriteRecord(w, 200, view::FeeSimulation(totals));
  });
}

using FeeRunStep = rights::FeeRun (rights::Service::*)(const Context&, const auth::Principal&,
                                                       std::string_view, std::string_view,
                                                       int64_t) const;

// Issuing and discarding differ in their parameter type and in the service method, so both are
// template arguments. Each pair gives an ordinary function with the same signature as the other
// operations.
template <class Params, FeeRunStep step>
void FeeRunStepOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<Params>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The parentheses around the member access are required: a call binds tighter than .* and the
    // expression would not compile without them.
    rights::FeeRun r =
        (FeeRights(h).*step)(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeRunId"), *version);
    WriteVersioned(w, 200, r.Row.version, view::FeeRun(r));
  });
}

// Answers the lines of a run either as a page of records or as one CSV file, chosen by the format
// parameter.
void ListFeeRunLinesOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListFeeRunLinesParams>(a);
  // A missing format, like one other than csv, selects the paged records.
  const bool csv = params.format && params.format->value() == "csv";
  Answer(ctx, w, req, [&] {
    const rights::Service& svc = FeeRights(h);
    // Limit and cursor count just in this branch. The CSV below ignores them and takes all lines
    // of the run.
    if (!csv) {
      rights::FeeLinePage page =
          svc.ListFeeLines(ctx, Caller(ctx), p.Get("marinaId"), p.Get("feeRunId"),
                           params.limit.value_or(0), params.cursor.value_or(""));
      api::FeeLinePage out;
      for (const rights::FeeLine& l : page.Items) out.items.push_back(view::FeeLine(l));
      if (!page.NextCursor.empty()) out.next_cursor = page.NextCursor;
      // Returning here keeps the CSV part from running after the page has been written.
      return WriteRecord(w, 200, out);
    }
    std::vector<std::vector<std::string>> rows;
    // The rows are gathered completely before RcCSV is called, so an error while reading the lines
    // leaves the lambda with nothing yet written.
    for (const rights::FeeLine& l : svc.AllFeeLines(ctx, Caller(ctx), p.Get("marinaId"),
                                                    p.Get("feeRunId"))) {
      // The columns of the line are repeated in each of its rows and just the holder's three
      // differ. A line of 900.00 with two holders at 450.00 gives two rows that both show 900.00
      // as amount, so a sum over the line's amount counts it twice; holder_amount holds the parts.
      auto row = [&](std::string customer, std::string share, std::string part) {
        rows.push_back({l.Row.right_id, l.Row.berth_id, l.Row.category,
                        RcCents(l.Row.base_cents), std::to_string(l.Row.days),
                        RcCents(l.Row.amount_cents), std::move(customer), std::move(share),
                        std::move(part), l.Row.excluded ? "true" : "false",
                        l.Row.exclusion_reason});
      };
      // A line without holders still gets one row, with the three holder columns empty, so it does
      // not vanish from the file.
      if (l.HolderShares.empty()) row("", "", "");
      for (const rights::LineHolder& x : l.HolderShares) {
        // The share is printed as the bare integer, as the column name share_millis says, while
        // the amounts go through RcCents.
        row(x.CustomerID, std::to_string(x.ShareMillis), RcCents(x.AmountCents));
      }
    }
    // The eleven headings follow the order of the values pushed in row above; a column added or
    // moved in one place has to be changed in the other as well.
    RcCSV(w, "fee-run-lines.csv",
          {"right_id", "berth_id", "category", "base", "days", "amount", "customer_id",
           "share_millis", "holder_amount", "excluded", "exclusion_reason"},
          rows, {false, false, true});
  });
}

}  // namespace

// The handler is not needed at this point, as each operation receives one with the call. The
// functions already have the table's signature, so they are entered directly, without lambdas.
void AddFeeOperations(const Handler& h, OperationTable& ops) {
  (void)h;
  ops["listFeeTables"] = ListFeeTablesOp;
  ops["createFeeTable"] = CreateFeeTableOp;
  ops["getFeeTable"] = GetFeeTableOp;
  ops["updateFeeTable"] = UpdateFeeTableOp;
  ops["deleteFeeTable"] = DeleteFeeTableOp;
  ops["activateFeeTable"] = ActivateFeeTableOp;
  ops["listFeeRuns"] = ListFeeRunsOp;
  ops["createFeeRun"] = CreateFeeRunOp;
  ops["getFeeRun"] = GetFeeRunOp;
  ops["simulateFeeRun"] = SimulateFeeRunOp;
  // The parameter type and the method have to belong to the same operation. The function's address
  // is a template argument, so the step is fixed when compiling.
  ops["issueFeeRun"] = FeeRunStepOp<api::IssueFeeRunParams, &rights::Service::IssueFeeRun>;
  ops["discardFeeRun"] = FeeRunStepOp<api::DiscardFeeRunParams, &rights::Service::DiscardFeeRun>;
  ops["listFeeRunLines"] = ListFeeRunLinesOp;
}

}  // namespace vorlo::http::admin
