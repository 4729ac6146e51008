// The CSV import operations of the admin API: a dry run or an apply of a file sent as text in a
// JSON body, the list of runs, one run, and the undo of an applied run. Parsing, mapping, the
// entity's checks, the stored run and the undo are the import registry's.
#include <climits>
#include <memory>
#include <string>

#include "domain/auth/import_access.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/deadline.h"

namespace vorlo::http::admin {
namespace {

// A column index the registry cannot hold is out of every file, and refused as such.
int ImportColumn(int64_t index) {
  // The range is checked before the cast because a plain cast would cut the value: on a 32-bit
  // int, 4294967296 would become 0 and silently pick the first column. Here it gives -1, as any
  // negative index does.
  if (index < 0 || index > INT_MAX) return -1;
  return static_cast<int>(index);
}

}  // namespace

void Handler::ListImports(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, const api::ListImportsParams& params) const {
  Answer(ctx, w, req, [&] {
    // The lambda owns the caller and the registry only borrows it by reference, so it has to stay
    // alive until List returns. It is built anew for each request from the principal.
    std::unique_ptr<csvimport::Caller> caller = auth::ImportCallerFor(Principal(ctx));
    // An omitted filter is passed on as an empty string, as is an omitted cursor; an omitted limit
    // becomes 0.
    std::string entity = params.entity ? std::string(params.entity->value()) : std::string();
    store::Page<csvimport::RunView> page =
        imports->List(ctx, import_env, *caller, params.limit.value_or(0), marina_id, entity,
                      params.cursor.value_or(""));
    WriteRecord(w, 200, view::ImportRuns(page.items, page.next_cursor));
  });
}

void Handler::CreateImport(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const {
  api::ImportInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    csvimport::Input in;
    in.entity = std::string(body.entity.value());
    // Moved to avoid a second copy of the whole file text. body.csv must not be read after this
    // line.
    in.csv = std::move(body.csv);
    // An absent delimiter leaves the field of csvimport::Input as constructed.
    if (body.delimiter) in.delimiter = std::string(body.delimiter->value());
    in.has_header = body.has_header.value_or(false);
    if (body.mapping) {
      // Each field name is mapped to its checked column: 3 stays 3, while -5 becomes -1.
      for (const auto& [field, column] : *body.mapping) in.mapping[field] = ImportColumn(column);
    }
    // An absent flag means apply, so a trial run has to be asked for.
    in.dry_run = body.dry_run.value_or(false);
    std::unique_ptr<csvimport::Caller> caller = auth::ImportCallerFor(Principal(ctx));
    // A dry run and an apply take the same path and both answer 200 with a report; in.dry_run is
    // the only difference.
    csvimport::Report report = imports->Run(ctx, import_env, *caller, marina_id, in);
    WriteRecord(w, 200, view::ImportReport(report));
  });
}

void Handler::GetImport(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view run_id) const {
  Answer(ctx, w, req, [&] {
    std::unique_ptr<csvimport::Caller> caller = auth::ImportCallerFor(Principal(ctx));
    csvimport::RunView run = imports->Get(ctx, import_env, *caller, marina_id, run_id);
    // The version belongs to the run inside the view. UndoImport asks for a version through
    // params.if_match, and this reply supplies it.
    WriteVersioned(w, 200, run.run.version, view::ImportRun(run));
  });
}

void Handler::UndoImport(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view run_id,
                         const api::UndoImportParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    std::unique_ptr<csvimport::Caller> caller = auth::ImportCallerFor(Principal(ctx));
    // The version comes before the two ids here. The ids are both string views, so swapping them
    // would still compile.
    csvimport::RunView run = imports->Undo(ctx, import_env, *caller, *version, marina_id, run_id);
    WriteVersioned(w, 200, run.run.version, view::ImportRun(run));
  });
}

void AddImportOperations(const Handler& handler, OperationTable& ops) {
  // Without a registry nothing is added, so the handlers above can use imports without a check of
  // their own.
  if (handler.imports == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listImports"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListImports(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListImportsParams>(a));
  };
  ops["createImport"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateImport(ctx, w, req, p.Get("marinaId"));
  };
  ops["getImport"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetImport(ctx, w, req, p.Get("marinaId"), p.Get("importRunId"));
  };
  ops["undoImport"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UndoImport(ctx, w, req, p.Get("marinaId"), p.Get("importRunId"),
                 api::ParamsOf<api::UndoImportParams>(a));
  };
}

}  // namespace vorlo::http::admin
