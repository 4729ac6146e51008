// Thousandths tables over the admin API. The rights service holds the rules and the permission;
// these handlers carry the records to it and shape its answers.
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

// Dereferences without a check: the operations that call it are put in the table only when
// `rights` is set.
const rights::Service& MillRights(const Handler& h) { return *h.rights; }

// The functions named Op have the very signature the operation table calls, so they are registered
// directly, without a lambda around them. Those with no query or header parameters leave the last
// argument unnamed.
void ListMillesimalTablesOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                            const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    api::MillesimalTableList out;
    for (const rights::MillesimalTable& t :
         MillRights(h).ListMillesimalTables(ctx, Caller(ctx), p.Get("marinaId"))) {
      out.items.push_back(view::MillesimalTable(t));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateMillesimalTableOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any&) {
  api::MillesimalTableInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The name and code are passed as decoded, with no default filled in here.
    rights::MillesimalTable t = MillRights(h).CreateMillesimalTable(
        ctx, Caller(ctx), p.Get("marinaId"), body.name, body.code);
    // The client gets the new table's version at once and can update, activate or delete it
    // without a read in between.
    WriteVersioned(w, 201, t.Row.version, view::MillesimalTable(t));
  });
}

void GetMillesimalTableOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::MillesimalTable t = MillRights(h).GetMillesimalTable(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("millesimalTableId"));
    WriteVersioned(w, 200, t.Row.version, view::MillesimalTable(t));
  });
}

void UpdateMillesimalTableOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateMillesimalTableParams>(a);
  // The version is read before the body, and both before the service call, so a refused request
  // leaves the table as it was.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::MillesimalTablePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Only the fact that a status was sent goes to the service, not its value: any status in the
  // body gives true, none gives false. The braces fill the struct by position, so the name must
  // stay first and the flag second.
  rights::MillesimalTablePatch patch{body.name, body.status.has_value()};
  Answer(ctx, w, req, [&] {
    rights::MillesimalTable t = MillRights(h).UpdateMillesimalTable(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("millesimalTableId"), *version,
        std::move(patch));
    WriteVersioned(w, 200, t.Row.version, view::MillesimalTable(t));
  });
}

void DeleteMillesimalTableOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::DeleteMillesimalTableParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The version from If-Match goes along with the delete, as it does with an update, so the
    // service can tell a client that is working from an old copy.
    MillRights(h).DeleteMillesimalTable(ctx, Caller(ctx), p.Get("marinaId"),
                                        p.Get("millesimalTableId"), *version);
    // The table is gone, so there is neither a record nor a version to return.
    WriteEmpty(w, 204);
  });
}

void ActivateMillesimalTableOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                               Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ActivateMillesimalTableParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Activation reads no body: the path names the table and If-Match gives the version, and that is
  // the whole input.
  Answer(ctx, w, req, [&] {
    rights::MillesimalTable t = MillRights(h).ActivateMillesimalTable(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("millesimalTableId"), *version);
    WriteVersioned(w, 200, t.Row.version, view::MillesimalTable(t));
  });
}

void GetMillesimalEntriesOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                            const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::GetMillesimalEntriesParams>(a);
  // Only the exact value "csv" selects the file; a missing format or any other value gives JSON.
  const bool csv = params.format && params.format->value() == "csv";
  Answer(ctx, w, req, [&] {
    rights::MillesimalEntries e = MillRights(h).GetMillesimalEntries(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("millesimalTableId"));
    if (!csv) return WriteRecord(w, 200, view::MillesimalEntries(e));
    std::vector<std::vector<std::string>> rows;
    rows.reserve(e.Entries.size());
    for (const rights::MillesimalEntry& x : e.Entries) {
      // Millis is printed as the plain integer it is stored as, so 125 is written as 125 with no
      // separator or unit.
      rows.push_back({x.BerthCode, std::to_string(x.Millis)});
    }
    // The header, the rows and the flags are matched by position, berth code first and millis
    // second; a new column has to be added to all three.
    RcCSV(w, "millesimal-entries.csv", {"berth_code", "millis"}, rows, {true, false});
  });
}

void ReplaceMillesimalEntriesOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ReplaceMillesimalEntriesParams>(a);
  // The version is that of the table, as entries are replaced under their table's version.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::MillesimalEntriesInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  rights::MillesimalEntriesInput in;
  // Entries and CSV text are both handed on as sent. The handler does not choose between them, and
  // a body without entries leaves the list empty.
  if (body.entries) {
    in.Entries.reserve(body.entries->size());
    for (const api::MillesimalEntry& e : *body.entries) in.Entries.push_back({e.berth_id, e.millis});
  }
  in.CSV = body.csv;
  Answer(ctx, w, req, [&] {
    const rights::Service& svc = MillRights(h);
    // The replacement is done once this returns; `in` is moved from and must not be used
    // afterwards.
    rights::MillesimalEntries e = svc.ReplaceMillesimalEntries(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("millesimalTableId"), *version, std::move(in));
    // The ETag is the version as it now stands; a failed re-read only leaves it out.
    try {
      // The entries carry no version that is used here, so the table is read again for it. By now
      // the replacement has succeeded, and letting the error out would report a failure for a
      // change that was made.
      respond::SetETag(w, svc.GetMillesimalTable(ctx, Caller(ctx), p.Get("marinaId"),
                                                 p.Get("millesimalTableId"))
                              .Row.version);
    } catch (const Error&) {
    }
    // This must follow the ETag, because a header has to be set before the answer is written.
    WriteRecord(w, 200, view::MillesimalEntries(e));
  });
}

}  // namespace

// Order matters here: the mandate operations are added before the null check and so do not depend
// on the rights service, while the tables, budgets and fees are added only when it is set.
void AddCommonChargeOperations(const Handler& h, OperationTable& ops) {
  AddMandateOperations(h, ops);
  if (h.rights == nullptr) return;
  ops["listMillesimalTables"] = ListMillesimalTablesOp;
  ops["createMillesimalTable"] = CreateMillesimalTableOp;
  ops["getMillesimalTable"] = GetMillesimalTableOp;
  ops["updateMillesimalTable"] = UpdateMillesimalTableOp;
  ops["deleteMillesimalTable"] = DeleteMillesimalTableOp;
  ops["activateMillesimalTable"] = ActivateMillesimalTableOp;
  ops["getMillesimalEntries"] = GetMillesimalEntriesOp;
  ops["replaceMillesimalEntries"] = ReplaceMillesimalEntriesOp;
  AddBudgetOperations(h, ops);
  AddFeeOperations(h, ops);
}

}  // namespace vorlo::http::admin
