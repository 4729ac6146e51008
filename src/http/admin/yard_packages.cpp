// The work-package operations of the admin API. The yard-quote service checks the lines against
// the catalogue and keeps the versions; these handlers decode, convert and answer. The ETag is
// the package row's version, not the number of its current content.
#include <nlohmann/json.hpp>

#include "domain/yardquote/catalog.h"
#include "domain/yardquote/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/pricing.h"

namespace vorlo::http::admin {
namespace {

namespace yq = yardquote;

// Throws kErrInvalidFormulaValue for a test-case value that is not a formula value.
std::vector<yq::PackageLine> YardPackageLines(const std::vector<api::WorkPackageLine>& lines) {
  // The input order of the lines is kept, and seq is copied as sent; nothing here sorts, renumbers
  // or looks for duplicates.
  std::vector<yq::PackageLine> out;
  out.reserve(lines.size());
  for (const api::WorkPackageLine& l : lines) {
    // The domain line has no notion of a missing text, so an absent work type, price formula or
    // note becomes "". An omitted note and one sent as "" are the same from here on.
    yq::PackageLine line{.seq = l.seq,
                         .item_id = l.item_id,
                         .work_type_id = l.work_type_id.value_or(""),
                         .qty_formula = l.qty_formula,
                         .price_formula = l.price_formula.value_or(""),
                         .notes = l.notes.value_or(""),
                         .test_case = YardTestCaseOf(l.test_case)};
    // A line without a task leaves line.task unset, while a task without a checklist gets an empty
    // one. A missing checklist and an empty one therefore reach the service alike.
    if (l.task) {
      line.task = yq::PackageTask{.title_it = l.task->title.it,
                                  .title_en = l.task->title.en,
                                  .checklist = l.task->checklist.value_or(
                                      std::vector<std::string>{})};
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Goes the other way from YardPackageLines: an empty text or checklist is left out of the answer
// instead of being written as "" or []. A line stored with notes "" is answered with no notes
// field.
std::vector<api::WorkPackageLine> ApiYardPackageLines(const std::vector<yq::PackageLine>& lines) {
  std::vector<api::WorkPackageLine> out;
  out.reserve(lines.size());
  for (const yq::PackageLine& l : lines) {
    api::WorkPackageLine line{.item_id = l.item_id, .qty_formula = l.qty_formula, .seq = l.seq,
                              .test_case = ApiYardTestCase(l.test_case)};
    if (!l.work_type_id.empty()) line.work_type_id = l.work_type_id;
    if (!l.price_formula.empty()) line.price_formula = l.price_formula;
    if (!l.notes.empty()) line.notes = l.notes;
    if (l.task) {
      api::WorkPackageLineTask task{.title = {.en = l.task->title_en, .it = l.task->title_it}};
      if (!l.task->checklist.empty()) task.checklist = l.task->checklist;
      line.task = std::move(task);
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Builds the API record in three layers: the row's fields are always set, the content only when
// the view holds one, and the version list only when the caller asks for it.
api::WorkPackage ApiYardPackage(const yq::PackageView& v, bool with_versions) {
  const store::WorkPackage& r = v.row;
  // Two counters stand side by side here. current_version numbers the content, while version
  // belongs to the row and is the one a client sends back with its next change.
  api::WorkPackage out{.active = r.active,
                       .code = r.code,
                       .created_at = r.created_at,
                       .current_version = r.current_version,
                       .id = r.id,
                       .name = YardText(r.name),
                       .updated_at = r.updated_at,
                       .version = r.version,
                       .work_type_id = r.work_type_id};
  // The lines sit on the view beside the content, not inside it, so a view without content is
  // answered without its lines too.
  if (v.content) {
    const store::WorkPackageVersion& c = *v.content;
    api::WorkPackageVersion content{.created_at = c.created_at,
                                    .job_vars = std::vector<std::string>(c.job_vars.begin(),
                                                                         c.job_vars.end()),
                                    .language_version = c.language_version,
                                    .lines = ApiYardPackageLines(v.lines),
                                    .version = c.version};
    if (!c.created_by_user_id.empty()) content.created_by_user_id = c.created_by_user_id;
    out.content = std::move(content);
  }
  // The list is assigned even when it is empty, so a caller who asked gets an empty list. Without
  // the flag the field stays unset, which tells "not asked" from "none".
  if (with_versions) {
    std::vector<api::WorkPackageVersionBrief> versions;
    for (const store::WorkPackageVersionBrief& b : v.versions) {
      versions.push_back({.created_at = b.created_at, .version = b.version});
    }
    out.versions = std::move(versions);
  }
  return out;
}

// Shared by create, read, save and activate, so all four give the same record with its versions
// and take the ETag from the same place.
void WriteYardPackage(ResponseWriter& w, const yq::PackageView& v, int status) {
  WriteVersioned(w, status, v.row.version, ApiYardPackage(v, true));
}

}  // namespace

void Handler::ListWorkPackages(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id,
                               const api::ListWorkPackagesParams& params) const {
  Answer(ctx, w, req, [&] {
    yq::PackageFilter filter{.active = params.active,
                             .work_type_id = params.work_type_id.value_or("")};
    // An absent cursor goes on as "" and an absent limit as 0. No default page size and no upper
    // bound is set here; a client's limit reaches the service as it was sent.
    yq::PackagePage page =
        yard_quotes->ListPackages(ctx, Caller(ctx), marina_id, filter,
                                  params.cursor.value_or(""), params.limit.value_or(0));
    api::WorkPackagePage out;
    // The cursor is written only when the service gives one, so a page without it is the last.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    // List items go without their version lists; reading a single package gives them.
    for (const yq::PackageView& v : page.items) out.items.push_back(ApiYardPackage(v, false));
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateWorkPackage(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id) const {
  api::WorkPackageInput body;
  // A second result of the decoding, beside its return value. When YardDecode gives false the
  // handler simply stops; when it succeeds but clears this flag, the body had the right shape and
  // a formula value in it was bad, which is handled further down.
  bool values_ok = true;
  if (!YardDecode(*this, w, ctx, req, marina_id, body, &values_ok)) return;
  yq::PackageInput in{.code = body.code,
                      .name = view::I18nTextIn(body.name),
                      .work_type_id = body.work_type_id,
                      .active = body.active,
                      .job_vars = body.job_vars.value_or(std::vector<std::string>{})};
  try {
    // Thrown into the local catch on purpose: a bad value found while decoding and one found by
    // YardPackageLines end in the same answer.
    if (!values_ok) throw Error(kErrInvalidFormulaValue);
    in.lines = YardPackageLines(body.lines);
  } catch (const Error&) {
    // The caught error is dropped and BadPricingBody is not told which line failed. The return
    // matters, because in.lines is not filled at this point and must not reach the service.
    BadPricingBody(*this, w, ctx, req, marina_id);
    return;
  }
  Answer(ctx, w, req, [&] {
    WriteYardPackage(w, yard_quotes->CreatePackage(ctx, Caller(ctx), marina_id, in), 201);
  });
}

void Handler::GetWorkPackage(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view package_id,
                             const api::GetWorkPackageParams& params) const {
  Answer(ctx, w, req, [&] {
    // No version in the query goes to the service as 0. The ETag still comes from the row when an
    // older content is read: content 2 of a package whose row is at 7 is answered with 7, which is
    // what a later change needs.
    WriteYardPackage(w,
                     yard_quotes->GetPackage(ctx, Caller(ctx), marina_id, package_id,
                                             params.version.value_or(0)),
                     200);
  });
}

void Handler::SaveWorkPackageVersion(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id, std::string_view package_id,
                                     const api::SaveWorkPackageVersionParams& params) const {
  api::WorkPackageVersionInput body;
  bool values_ok = true;
  if (!YardDecode(*this, w, ctx, req, marina_id, body, &values_ok)) return;
  // Checked after the body has decoded but before its lines are converted. A request with both a
  // bad formula value and no usable If-Match is therefore answered for the If-Match.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  yq::VersionInput in{.work_type_id = body.work_type_id,
                      .job_vars = body.job_vars.value_or(std::vector<std::string>{})};
  // Unlike on creation the name is optional here. Left unset, it lets the service tell "no name
  // sent" from a new one.
  if (body.name) in.name = view::I18nTextIn(*body.name);
  try {
    if (!values_ok) throw Error(kErrInvalidFormulaValue);
    in.lines = YardPackageLines(body.lines);
  } catch (const Error&) {
    BadPricingBody(*this, w, ctx, req, marina_id);
    return;
  }
  Answer(ctx, w, req, [&] {
    // The number passed on is the row version the client last read, not the number of the content
    // being saved. The answer is 201 because saving adds a content version.
    WriteYardPackage(
        w, yard_quotes->SaveVersion(ctx, Caller(ctx), marina_id, package_id, *version, in), 201);
  });
}

void Handler::SetWorkPackageActive(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view package_id,
                                   const api::SetWorkPackageActiveParams& params) const {
  api::ActiveFlag body;
  // The body is one flag with no formula values in it, so there is no values_ok to ask for.
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteYardPackage(w,
                     yard_quotes->SetPackageActive(ctx, Caller(ctx), marina_id, package_id,
                                                   *version, body.active),
                     200);
  });
}

void AddWorkPackageOperations(const Handler& handler, OperationTable& ops) {
  // The handlers above use yard_quotes without a null check; leaving their operations out of the
  // table is what keeps them from being called when the service is not there.
  if (handler.yard_quotes == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and work on the handler given at call time, so that one must have
  // the service as well. The type named in ParamsOf has to be the parameter type of the same
  // operation.
  ops["listWorkPackages"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListWorkPackages(ctx, w, req, p.Get("marinaId"),
                       api::ParamsOf<api::ListWorkPackagesParams>(a));
  };
  ops["createWorkPackage"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateWorkPackage(ctx, w, req, p.Get("marinaId"));
  };
  ops["getWorkPackage"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.GetWorkPackage(ctx, w, req, p.Get("marinaId"), p.Get("packageId"),
                     api::ParamsOf<api::GetWorkPackageParams>(a));
  };
  ops["saveWorkPackageVersion"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.SaveWorkPackageVersion(ctx, w, req, p.Get("marinaId"), p.Get("packageId"),
                             api::ParamsOf<api::SaveWorkPackageVersionParams>(a));
  };
  ops["setWorkPackageActive"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.SetWorkPackageActive(ctx, w, req, p.Get("marinaId"), p.Get("packageId"),
                           api::ParamsOf<api::SetWorkPackageActiveParams>(a));
  };
}

}  // namespace vorlo::http::admin
