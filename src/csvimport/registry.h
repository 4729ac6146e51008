// Import runs: a registry of import handlers, one per importable entity, and the run that
// parses and maps an uploaded file, lets the entity's handler check it (dry run) or write it
// (apply) in one transaction, and records every run with its report so that an applied run
// can be undone. Whatever the file, a run writes all its rows or none.
//
// The caller's permission checks and the audit writer come in through two small interfaces
// (Caller, AuditWriter), implemented over the accounts service's principal and audit writer by
// the wiring.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "csvimport/errors.h"
#include "csvimport/parse.h"
#include "csvimport/report.h"
#include "store/db/db.h"
#include "store/db/types.h"
#include "store/imports.h"

namespace vorlo::clock {
class Clock;
}

namespace vorlo::csvimport {

// One record made by an apply.
struct Created {
  std::string entity_type;
  std::string entity_id;
  bool operator==(const Created&) const = default;
};

// What a domain implements to make its records importable.
class EntityHandler {
 public:
  virtual ~EntityHandler() = default;
  // Writes the rows inside the run's transaction; records problems with report.Reject and
  // report.Duplicate; returns every record it created. May run more than once when the
  // transaction is retried (each attempt gets a fresh report).
  virtual std::vector<Created> Apply(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const std::vector<Row>& rows,
                                     Report& report) = 0;
  // The same checks without writing, outside any transaction.
  virtual void DryRun(const Context& ctx, store::Runner& db, const store::MarinaScope& scope,
                      const std::vector<Row>& rows, Report& report) = 0;
  // The name the handler is registered under ("customers_vessels", "contracts", ...).
  virtual std::string Entity() const = 0;
  // The field names a mapping may use.
  virtual std::vector<std::string> Fields() const = 0;
  // Removes what a run created, inside the undo's transaction, or throws to refuse.
  virtual void Undo(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const std::vector<Created>& created) = 0;
};

// The audit actor: "user", "api_key", "device" or "system" (with an empty id).
struct Actor {
  std::string type;
  std::string id;
};

// The acting principal as the import needs it. The wiring implements it over the accounts
// service's principal; a missing principal is a Caller whose checks all refuse.
class Caller {
 public:
  virtual ~Caller() = default;
  // The marina (id or slug) when the principal holds `permission` on it. Throws the accounts
  // service's errors: "auth: unauthenticated", "auth: totp enrolment required", "auth: not
  // found" (no such marina, or none the principal may see), "auth: forbidden".
  virtual store::MarinaScope Authorize(const Context& ctx, store::Runner& runner,
                                       std::string_view marina_ref,
                                       std::string_view permission) const = 0;
  // Whether the principal holds `permission` in that organisation and marina.
  virtual bool Can(std::string_view org_id, std::string_view marina_id,
                   std::string_view permission) const = 0;
  // The principal's user, empty for principals without one.
  virtual std::string UserID() const = 0;
  virtual Actor AuditActor() const = 0;
  // The accounts service's "auth: not found" and "auth: forbidden", so that a run of another
  // marina and a missing right read exactly like the other refusals.
  virtual Error NotFound() const = 0;
  virtual Error Forbidden() const = 0;
};

// One audit row, written inside the caller's transaction.
struct AuditRecord {
  std::string organization_id;
  std::string marina_id;
  Actor actor;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::string diff;  // a JSON object
};

class AuditWriter {
 public:
  virtual ~AuditWriter() = default;
  virtual void Write(const Context& ctx, store::Runner& runner, const AuditRecord& record) = 0;
};

// What every operation works with; borrowed, not owned.
struct Env {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  AuditWriter* audit = nullptr;
};

struct Input {
  std::string entity;
  std::string csv;        // CSV text or an XLSX data URL
  std::string delimiter;  // "", "semicolon", "comma" or "tab"
  bool has_header = false;
  Mapping mapping;
  bool dry_run = false;
};

struct RunView {
  store::ImportRun run;
  Report decoded;    // the stored report
  Mapping map_of;    // the stored mapping
  bool undoable = false;  // status "applied"
};

// The permissions of an entity's runs, by the accounts service's names.
std::string_view RunPermission(std::string_view entity);
std::string_view ReadPermission(std::string_view entity);

// The handler table. Register takes the write lock, Handler and Entities the read lock; the
// operations run handlers without holding it, so all methods may be called from any thread.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Stores `handler` under its Entity(); a second handler of the same name replaces the first.
  void Register(std::shared_ptr<EntityHandler> handler);
  // Throws kErrUnknownEntity ("csvimport: unknown entity: <name>").
  std::shared_ptr<EntityHandler> Handler(std::string_view entity) const;
  // The registered names in ascending byte order.
  std::vector<std::string> Entities() const;

  // Checks, parses and maps the file, then lets the handler dry-run or apply it and stores the
  // run with its report. Checks come in this order: "marina.read" on the marina, the entity
  // (kErrUnknownEntity), the entity's run permission, the delimiter ("csvimport: invalid csv:
  // delimiter"), parsing, the mapping's fields ("...: unknown field <f>") and columns. A dry
  // run stores a "dry_run" run. An apply writes everything in one transaction and stores an
  // "applied" run with its records; when the handler rejected rows nothing it wrote stays, a
  // "failed" run is stored and its report returned without error. A handler's own error, and
  // storage and audit errors of the apply, are thrown with nothing stored.
  Report Run(const Context& ctx, const Env& env, const Caller& caller, std::string_view marina_ref,
             const Input& in) const;

  // The marina's runs newest first, of `entity` when not empty, those the caller may read;
  // the cursor advances over runs left out as well.
  store::Page<RunView> List(const Context& ctx, const Env& env, const Caller& caller,
                            int64_t limit, std::string_view marina_ref, std::string_view entity,
                            std::string_view cursor) const;

  // One run; the caller's NotFound for a malformed id or another marina's run, its Forbidden
  // without the entity's read permission.
  RunView Get(const Context& ctx, const Env& env, const Caller& caller, std::string_view marina_ref,
              std::string_view run_id) const;

  // Undoes an applied run in one transaction: the handler removes the records, the run becomes
  // "undone". Throws the caller's NotFound/Forbidden, "store: version mismatch" when
  // `expected_version` > 0 differs, kErrNotUndoable for a run that is not applied (also when a
  // concurrent undo came first), kErrUnknownEntity, or the handler's error.
  RunView Undo(const Context& ctx, const Env& env, const Caller& caller, int64_t expected_version,
               std::string_view marina_ref, std::string_view run_id) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<EntityHandler>, std::less<>> handlers_;
};

}  // namespace vorlo::csvimport
