/*
 * Takes an import from permission check to stored result, and lists, shows and undoes stored runs.
 * Run finds the handler, parses and maps the file, and either has the handler check the rows or
 * has it write them in one transaction with the run, its items and the audit entry. Those items
 * are what Undo later hands back to the entity's handler. The run's status links the operations:
 * Undo accepts "applied" alone. The registry's lock covers just the handler table and is released
 * before a handler works on rows.
 */
#include "csvimport/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/json.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "store/db/errors.h"

namespace vorlo::csvimport {
namespace {

constexpr std::string_view kRunEntityType = "import_run";

std::string MappingJSON(const Mapping& m) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [field, col] : m) w.Key(field).Int(col);
  w.EndObject();
  return w.Take();
}

// Text that does not parse, is not an object or holds a value that get<int> refuses yields an
// empty mapping, not the fields read so far. View therefore still works for such a run, and List
// does not fail because of its mapping.
Mapping MappingOf(std::string_view text) {
  Mapping m;
  try {
    auto v = json::Parse(text);
    if (!v.is_object()) return {};
    for (auto it = v.begin(); it != v.end(); ++it) m[it.key()] = it.value().get<int>();
  } catch (const std::exception&) {
    return {};
  }
  return m;
}

RunView View(store::ImportRun run) {
  RunView v;
  v.decoded = Report::FromJSON(run.report.bytes());
  v.map_of = MappingOf(run.mapping.bytes());
  v.undoable = run.status == "applied";
  // The move comes last because the lines above still read the run's report, mapping and status.
  v.run = std::move(run);
  return v;
}

// Stores the run, its items and its audit entry inside `tx`.
void SaveRunTx(const Context& ctx, store::Runner& tx, const Env& env, const Caller& caller,
               const store::MarinaScope& scope, store::ImportRun run, const Report& report,
               const std::vector<Created>& created, std::string_view action) {
  // The report is serialised here, so its counts must be final before the call. The run is a copy,
  // and the caller's stays as it was.
  run.report = store::JSON(report.ToJSON());
  store::InsertImportRun(ctx, tx, run);
  if (!created.empty()) {
    Time now = store::UTC(env.clock->Now());
    std::vector<store::ImportRunItem> items;
    items.reserve(created.size());
    for (const Created& c : created) {
      items.push_back({store::NewID(), scope.ID(), run.id, c.entity_type, c.entity_id, now});
    }
    store::InsertImportRunItems(ctx, tx, items);
  }
  // "rejected" counts report entries, so a row rejected twice adds two, whereas report.valid is
  // worked out from rows.
  json::Writer diff;
  diff.BeginObject()
      .Key("entity").String(run.entity)
      .Key("status").String(run.status)
      .Key("rows").Int(run.row_count)
      .Key("rejected").Int(static_cast<int64_t>(report.rejected.size()))
      .Key("file_sha256").String(run.file_sha256)
      .EndObject();
  env.audit->Write(ctx, tx,
                   AuditRecord{scope.OrgID(), scope.ID(), caller.AuditActor(), std::string(action),
                               std::string(kRunEntityType), run.id, diff.Take()});
}

void SaveRun(const Context& ctx, const Env& env, const Caller& caller,
             const store::MarinaScope& scope, const store::ImportRun& run, const Report& report,
             std::string_view action) {
  env.db->RunInTx(ctx, [&](const Context& tctx, store::Tx& tx) {
    SaveRunTx(tctx, tx, env, caller, scope, run, report, {}, action);
  });
}

store::ImportRun GetRunOr(const Context& ctx, store::Runner& runner, const Caller& caller,
                          const store::MarinaScope& scope, std::string_view id) {
  try {
    return store::GetImportRun(ctx, runner, scope, id);
  } catch (const Error& e) {
    // Only the store's not-found is translated; other storage errors pass on unchanged.
    if (errors::Is(e, store::kErrNotFound)) throw caller.NotFound();
    throw;
  }
}

}  // namespace

// An entity without a branch falls back to the customers permission, so one with its own rights
// needs a branch here and in ReadPermission.
std::string_view RunPermission(std::string_view entity) {
  if (entity == "rights") return "rights.manage";
  if (entity == "contracts") return "contracts.write";
  return "customers.write";
}

std::string_view ReadPermission(std::string_view entity) {
  if (entity == "rights") return "rights.manage";
  if (entity == "contracts") return "contracts.read";
  return "customers.read";
}

void Registry::Register(std::shared_ptr<EntityHandler> handler) {
  // The name is read before the lock, so the handler's own code does not run under it, and before
  // the pointer is moved away.
  std::string name = handler->Entity();
  std::unique_lock lock(mu_);
  handlers_[name] = std::move(handler);
}

std::shared_ptr<EntityHandler> Registry::Handler(std::string_view entity) const {
  std::shared_lock lock(mu_);
  auto it = handlers_.find(entity);
  if (it == handlers_.end()) throw errors::Detail(Error(kErrUnknownEntity), entity);
  // The returned shared_ptr keeps the handler alive for its user even if Register replaces it
  // right after the lock is released.
  return it->second;
}

std::vector<std::string> Registry::Entities() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> out;
  for (const auto& [name, h] : handlers_) out.push_back(name);
  return out;
}

Report Registry::Run(const Context& ctx, const Env& env, const Caller& caller,
                     std::string_view marina_ref, const Input& in) const {
  // The order matters: without "marina.read" a caller learns nothing about which entities are
  // registered, and an unknown entity is reported before any entity permission is asked for.
  caller.Authorize(ctx, *env.db, marina_ref, "marina.read");
  std::shared_ptr<EntityHandler> handler = Handler(in.entity);
  store::MarinaScope scope = caller.Authorize(ctx, *env.db, marina_ref, RunPermission(in.entity));

  std::optional<char> delim;
  if (!in.delimiter.empty()) {
    delim = DelimiterByName(in.delimiter);
    if (!delim) throw errors::Detail(Error(kErrInvalidCSV), "delimiter");
  }
  Table table = Parse(in.csv, delim, in.has_header);
  std::vector<std::string> fields = handler->Fields();
  // Names are checked before Mapped looks at columns, so an unknown field with a column out of
  // range is reported as an unknown field.
  for (const auto& [key, col] : in.mapping) {
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) {
      throw errors::Detail(Error(kErrInvalidCSV), "unknown field " + key);
    }
  }
  std::vector<Row> rows = Mapped(table, in.mapping);

  Report report;
  report.entity = in.entity;
  report.dry_run = in.dry_run;
  report.rows = static_cast<int64_t>(rows.size());
  Time now = store::UTC(env.clock->Now());
  store::ImportRun run;
  run.id = store::NewID();
  run.marina_id = scope.ID();
  run.entity = in.entity;
  run.mapping = store::JSON(MappingJSON(in.mapping));
  // The hash covers the text as received; for a workbook that is the data URL, not the decoded
  // bytes.
  run.file_sha256 = crypto::SHA256Hex(in.csv);
  run.row_count = report.rows;
  run.created_by_user_id = caller.UserID();
  run.version = 1;
  run.created_at = now;
  run.updated_at = now;
  report.run_id = run.id;

  if (in.dry_run) {
    handler->DryRun(ctx, *env.db, scope, rows, report);
    // A row with several rejections counts once: three entries over two of three rows leave one
    // valid row.
    report.valid = report.rows - report.RejectedRows();
    run.status = "dry_run";
    SaveRun(ctx, env, caller, scope, run, report, "import.dry_run");
    return report;
  }

  // Taken once the run id is set, because each attempt is reset to this copy.
  const Report fresh = report;
  try {
    env.db->RunInTx(ctx, [&](const Context& tctx, store::Tx& tx) {
      // A retried attempt starts from the report as it was before the first one.
      report = fresh;
      std::vector<Created> created = handler->Apply(tctx, tx, scope, rows, report);
      // Throwing is what rolls back the handler's writes. The rejections survive because the
      // report lives outside the transaction, and the catch below picks up this sentinel.
      if (!report.rejected.empty()) throw Error(kErrRowsRejected);
      report.valid = report.rows;
      report.created.clear();
      for (const Created& c : created) ++report.created[c.entity_type];
      // A copy again, so that the outer run carries no "applied" status or time into a retry or
      // into the failed branch.
      store::ImportRun applied = run;
      applied.status = "applied";
      applied.applied_at = now;
      SaveRunTx(tctx, tx, env, caller, scope, applied, report, created, "import.apply");
    });
  } catch (const Error& e) {
    if (!errors::Is(e, kErrRowsRejected)) throw;
    // Here the rows' transaction is already rolled back, so the failed run goes into one of its
    // own, under the same id. Anything listed as created no longer exists and is cleared.
    report.valid = report.rows - report.RejectedRows();
    report.created.clear();
    run.status = "failed";
    SaveRun(ctx, env, caller, scope, run, report, "import.apply");
  }
  return report;
}

store::Page<RunView> Registry::List(const Context& ctx, const Env& env, const Caller& caller,
                                    int64_t limit, std::string_view marina_ref,
                                    std::string_view entity, std::string_view cursor) const {
  // An empty entity takes the fallback of ReadPermission, so an unfiltered list asks for
  // "customers.read" first and then filters run by run.
  store::MarinaScope scope = caller.Authorize(ctx, *env.db, marina_ref, ReadPermission(entity));
  store::Page<store::ImportRun> page =
      store::ListImportRuns(ctx, *env.db, scope, entity, cursor, limit);
  store::Page<RunView> out;
  out.next_cursor = page.next_cursor;
  for (auto& run : page.items) {
    if (!caller.Can(scope.OrgID(), scope.ID(), ReadPermission(run.entity))) continue;
    out.items.push_back(View(std::move(run)));
  }
  return out;
}

RunView Registry::Get(const Context& ctx, const Env& env, const Caller& caller,
                      std::string_view marina_ref, std::string_view run_id) const {
  store::MarinaScope scope = caller.Authorize(ctx, *env.db, marina_ref, "marina.read");
  store::ImportRun run = GetRunOr(ctx, *env.db, caller, scope, run_id);
  // The run has to be loaded first, since its entity decides which permission is needed.
  if (!caller.Can(scope.OrgID(), scope.ID(), ReadPermission(run.entity))) throw caller.Forbidden();
  return View(std::move(run));
}

RunView Registry::Undo(const Context& ctx, const Env& env, const Caller& caller,
                       int64_t expected_version, std::string_view marina_ref,
                       std::string_view run_id) const {
  store::MarinaScope scope = caller.Authorize(ctx, *env.db, marina_ref, "marina.read");
  return env.db->RunInTx(ctx, [&](const Context& tctx, store::Tx& tx) {
    store::ImportRun run = GetRunOr(tctx, tx, caller, scope, run_id);
    if (!caller.Can(scope.OrgID(), scope.ID(), RunPermission(run.entity))) {
      throw caller.Forbidden();
    }
    // An expected version of 0 or less skips this check.
    if (expected_version > 0 && expected_version != run.version) {
      throw Error(store::kErrVersionMismatch);
    }
    if (run.status != "applied") throw Error(kErrNotUndoable);
    std::shared_ptr<EntityHandler> handler = Handler(run.entity);
    std::vector<store::ImportRunItem> items = store::ImportRunItems(tctx, tx, scope, run.id);
    std::vector<Created> created;
    created.reserve(items.size());
    for (const auto& item : items) created.push_back({item.entity_type, item.entity_id});
    handler->Undo(tctx, tx, scope, created);
    // The version read above guards the update. When the run cannot be marked, the throw rolls
    // back the removals the handler has just made.
    if (!store::MarkImportUndone(tctx, tx, scope, run.version, run.id,
                                 store::UTC(env.clock->Now()))) {
      throw Error(kErrNotUndoable);
    }
    json::Writer diff;
    diff.BeginObject()
        .Key("entity").String(run.entity)
        .Key("records").Int(static_cast<int64_t>(items.size()))
        .EndObject();
    env.audit->Write(tctx, tx,
                     AuditRecord{scope.OrgID(), scope.ID(), caller.AuditActor(), "import.undo",
                                 std::string(kRunEntityType), run.id, diff.Take()});
    // Read again because marking changed the stored status and version, while the local run still
    // holds the old ones.
    return View(GetRunOr(tctx, tx, caller, scope, run.id));
  });
}

}  // namespace vorlo::csvimport
