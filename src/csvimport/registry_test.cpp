/*
 * Drives Registry against a migrated test database, once per store kind, with small
 * implementations of Caller, AuditWriter and EntityHandler. FakeHandler decides by cell values
 * whether a row is rejected or a duplicate, and its writes are audit rows, so counting
 * "fake.created" shows whether a rollback took place. SetUp makes one organisation with two
 * marinas, registers the handler and fills Env. The tests then build an Input with Apply, call the
 * registry as a caller with chosen permissions and compare reports, stored runs and error texts.
 */
#include "csvimport/registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>

#include "clock/clock.h"
#include "migrations/testdb.h"
#include "store/audit.h"
#include "store/db/errors.h"
#include "store/db/testdb.h"

namespace vorlo::csvimport {
namespace {

using namespace std::chrono;

// The same texts that registry.h names for the accounts service, so the tests can compare messages
// without that service.
inline constexpr Sentinel kTestNotFound{"auth: not found"};
inline constexpr Sentinel kTestForbidden{"auth: forbidden"};

// A principal holding a fixed set of permissions on every marina of one organisation.
class FakeCaller final : public Caller {
 public:
  FakeCaller(std::string user, std::set<std::string> perms)
      : user_(std::move(user)), perms_(std::move(perms)) {}
  // The marina is resolved before the permission is looked up, so an unknown marina gives "auth:
  // not found" even to a caller lacking the permission. Only the store's not-found is translated.
  store::MarinaScope Authorize(const Context& ctx, store::Runner& runner, std::string_view ref,
                               std::string_view perm) const override {
    store::MarinaScope scope;
    try {
      scope = store::ResolveMarinaScope(ctx, runner, ref);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(kTestNotFound);
      throw;
    }
    if (!perms_.contains(std::string(perm))) throw Error(kTestForbidden);
    return scope;
  }
  // Organisation and marina are ignored, so the set holds everywhere. That a run stays within its
  // marina is therefore tested through the scoped store lookup, not through this answer.
  bool Can(std::string_view, std::string_view, std::string_view perm) const override {
    return perms_.contains(std::string(perm));
  }
  std::string UserID() const override { return user_; }
  Actor AuditActor() const override { return {"user", user_}; }
  Error NotFound() const override { return Error(kTestNotFound); }
  Error Forbidden() const override { return Error(kTestForbidden); }

 private:
  std::string user_;
  std::set<std::string> perms_;
};

class StoreAudit final : public AuditWriter {
 public:
  explicit StoreAudit(const clock::Clock& clock) : clock_(clock) {}
  // Writes through the runner it is given, so the entry belongs to the import's transaction and
  // goes with it on rollback. The id and time are made here because AuditRecord carries neither.
  void Write(const Context& ctx, store::Runner& runner, const AuditRecord& r) override {
    store::AuditEntry e;
    e.id = store::NewID();
    e.organization_id = r.organization_id;
    e.marina_id = r.marina_id;
    e.actor_type = r.actor.type;
    e.actor_id = r.actor.id;
    e.action = r.action;
    e.entity_type = r.entity_type;
    e.entity_id = r.entity_id;
    e.diff = store::JSON(r.diff);
    e.created_at = clock_.Now();
    store::InsertAudit(ctx, runner, e);
  }

 private:
  const clock::Clock& clock_;
};

// Rejects the rows whose "name" is "bad" (twice for "worse"), reports "dup" rows as
// duplicates, creates a customer per row plus a vessel when "boat" is set; each creation is an
// audit row of action "fake.created", so that rolled-back writes can be counted.
class FakeHandler final : public EntityHandler {
 public:
  explicit FakeHandler(std::string entity = "customers_vessels") : entity_(std::move(entity)) {}
  std::vector<Created> Apply(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                             const std::vector<Row>& rows, Report& report) override {
    ++apply_calls;
    std::vector<Created> out;
    // Checking does not stop the loop below: rejected rows are written too, which gives the
    // registry something real to roll back.
    Check(rows, report);
    for (const Row& r : rows) {
      // Compares with Row::Line, not with an index, and 0 turns it off. Rows before the chosen one
      // have already been written when this throws.
      if (fail_on_line != 0 && r.Line() == fail_on_line) throw Error("fake: handler failed");
      for (std::string type : {"customer", "vessel"}) {
        if (type == "vessel" && r.Get("boat").empty()) continue;
        std::string id = store::NewID();
        // Goes through tx, so the row shares the fate of the run's transaction. One id serves both
        // as the row's key and as the entity id that ends up in the run's items.
        tx.Exec(ctx,
                "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, action, "
                "entity_type, entity_id, request_id, ip, created_at) VALUES (?, ?, ?, 'system', "
                "'fake.created', ?, ?, '', '', ?)",
                {id, scope.OrgID(), scope.ID(), type, id, Time{}});
        out.push_back({type, id});
      }
    }
    return out;
  }
  void DryRun(const Context&, store::Runner&, const store::MarinaScope&, const std::vector<Row>& rows,
              Report& report) override {
    Check(rows, report);
  }
  std::string Entity() const override { return entity_; }
  std::vector<std::string> Fields() const override { return {"name", "boat"}; }
  void Undo(const Context&, store::Runner&, const store::MarinaScope&,
            const std::vector<Created>& created) override {
    undone = created;
    if (refuse_undo) throw Error("fake: cannot undo");
  }

  int apply_calls = 0;
  int64_t fail_on_line = 0;
  bool refuse_undo = false;
  std::vector<Created> undone;

 private:
  // Apply and DryRun share this, so both report the same problems. "worse" meets two conditions
  // and gets two entries for one row, which tells counting entries from counting rows. "dup" is
  // not a rejection, so such a row stays valid and is written.
  static void Check(const std::vector<Row>& rows, Report& report) {
    for (const Row& r : rows) {
      std::string name = r.Get("name");
      if (name == "bad" || name == "worse") report.Reject(r.Line(), "invalid", "name");
      if (name == "worse") report.Reject(r.Line(), "missing", "boat", "B-1");
      if (name == "dup") report.Duplicate(r.Line(), "exists", "C-9");
    }
  }
  std::string entity_;
};

class ImportRunTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    tdb_ = migrations::MigratedTestDB(GetParam());
    clock_.Set(Time(sys_days(2025y / 6 / 15) + 10h));
    Time now = clock_.Now();
    org_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {org_, "Org", now, now});
    // Each marina's id doubles as its slug. The second marina exists so that a run can be asked
    // for through the wrong one.
    for (auto* m : {&marina_, &other_}) {
      *m = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                {*m, org_, *m, "M", now, now});
    }
    user_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Office", now, now});
    handler_ = std::make_shared<FakeHandler>();
    registry_.Register(handler_);
    env_ = Env{&db(), &clock_, &audit_};
  }
  store::DB& db() { return tdb_->db(); }
  int64_t Count(std::string_view where) {
    auto row = db().QueryRow(ctx_, "SELECT COUNT(*) FROM audit_log WHERE " + std::string(where));
    return row->Int(0);
  }
  // The diff of the one audit entry with `action`.
  nlohmann::json DiffOf(std::string_view action) {
    auto rows = db().Query(ctx_, "SELECT CAST(diff AS TEXT) FROM audit_log WHERE action = ?", {action});
    EXPECT_EQ(rows.size(), 1u) << action;
    // EXPECT_EQ does not end the function, so this guards rows[0] when there is no entry.
    if (rows.size() != 1) return {};
    return nlohmann::json::parse(rows[0].Text(0));
  }
  // Only builds the input; nothing is applied until Run gets it. The entity must match
  // FakeHandler's default name and the mapping keys its Fields, or Run refuses the input before
  // parsing is of any use.
  Input Apply(std::string csv, bool dry_run = false) {
    Input in;
    in.entity = "customers_vessels";
    in.csv = std::move(csv);
    in.has_header = true;
    in.mapping = {{"name", 0}, {"boat", 1}};
    in.dry_run = dry_run;
    return in;
  }
  // An empty result means that nothing was thrown.
  static std::string ErrorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.message();
    }
    return "";
  }

  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  // Keeps a reference to clock_, so it must be declared after it; members are built in declaration
  // order and destroyed in reverse.
  StoreAudit audit_{clock_};
  std::string org_, marina_, other_, user_;
  std::shared_ptr<FakeHandler> handler_;
  Registry registry_;
  Env env_;
  FakeCaller writer_{user_, {"marina.read", "customers.read", "customers.write"}};
};

TEST_P(ImportRunTest, ApplyAndUndo) {
  FakeCaller caller(user_, {"marina.read", "customers.read", "customers.write"});
  Report r = registry_.Run(ctx_, env_, caller, marina_, Apply("name;boat\nRossi;Aurora\nBianchi;Vela\ndup;\n"));
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.valid, 3);
  EXPECT_EQ(r.created, (std::map<std::string, int64_t>{{"customer", 3}, {"vessel", 2}}));
  EXPECT_EQ(r.duplicates, (std::vector<Issue>{{4, "exists", "", "C-9"}}));
  EXPECT_EQ(Count("action = 'fake.created'"), 5);

  RunView v = registry_.Get(ctx_, env_, caller, marina_, r.run_id);
  EXPECT_EQ(v.run.status, "applied");
  EXPECT_TRUE(v.undoable);
  EXPECT_EQ(v.run.row_count, 3);
  EXPECT_EQ(v.run.created_by_user_id, user_);
  // A SHA-256 digest has 32 bytes, which makes 64 hex digits.
  EXPECT_EQ(v.run.file_sha256.size(), 64u);
  EXPECT_EQ(v.decoded.run_id, r.run_id);
  EXPECT_EQ(v.decoded.created, r.created);
  EXPECT_EQ(v.map_of, (Mapping{{"name", 0}, {"boat", 1}}));
  EXPECT_EQ(store::ImportRunItems(ctx_, db(), store::MarinaScope::Unchecked(marina_, org_), r.run_id).size(), 5u);
  EXPECT_EQ(Count("action = 'import.apply' AND entity_type = 'import_run'"), 1);

  // A new run has version 1, so 7 is refused before the handler is called. Undoing with 1 then
  // raises the version to 2. The last call passes 0, which skips the version check and so reaches
  // the status check.
  EXPECT_EQ(ErrorOf([&] { registry_.Undo(ctx_, env_, caller, 7, marina_, r.run_id); }), "store: version mismatch");
  RunView undone = registry_.Undo(ctx_, env_, caller, 1, marina_, r.run_id);
  EXPECT_EQ(undone.run.status, "undone");
  EXPECT_EQ(undone.run.version, 2);
  EXPECT_FALSE(undone.undoable);
  ASSERT_EQ(handler_->undone.size(), 5u);
  EXPECT_EQ(handler_->undone[0].entity_type, "customer");
  EXPECT_EQ(DiffOf("import.undo"), nlohmann::json::parse(R"({"entity":"customers_vessels","records":5})"));
  EXPECT_EQ(ErrorOf([&] { registry_.Undo(ctx_, env_, caller, 0, marina_, r.run_id); }),
            "csvimport: import not undoable");
}

TEST_P(ImportRunTest, RejectedApplyStoresAFailedRunAndNothingElse) {
  // The fake writes four records here, a customer for each of the three rows and one vessel,
  // before the rejection of "bad" rolls them back. Valid is 3 - 1 = 2.
  Report r = registry_.Run(ctx_, env_, writer_, marina_, Apply("name;boat\nok;X\nbad;\nok;\n"));
  EXPECT_EQ(r.valid, 2);
  EXPECT_TRUE(r.created.empty());
  EXPECT_EQ(r.rejected.size(), 1u);
  EXPECT_EQ(Count("action = 'fake.created'"), 0);
  // The failed run can be read because it was stored in a second transaction, after the first was
  // rolled back.
  RunView v = registry_.Get(ctx_, env_, writer_, marina_, r.run_id);
  EXPECT_EQ(v.run.status, "failed");
  EXPECT_TRUE(store::ImportRunItems(ctx_, db(), store::MarinaScope::Unchecked(marina_, org_), r.run_id).empty());
  EXPECT_EQ(ErrorOf([&] { registry_.Undo(ctx_, env_, writer_, 0, marina_, r.run_id); }),
            "csvimport: import not undoable");

  // A handler failing on row 4,000 of 4,500 leaves nothing applied and no run.
  std::string big = "name;boat\n";
  for (int i = 0; i < 4500; ++i) big += "n" + std::to_string(i) + ";\n";
  handler_->fail_on_line = 4001;
  EXPECT_EQ(ErrorOf([&] { registry_.Run(ctx_, env_, writer_, marina_, Apply(big)); }), "fake: handler failed");
  EXPECT_EQ(Count("action = 'fake.created'"), 0);
  // The one run left is the failed one from the first half; an error thrown by the handler itself
  // stores no run.
  EXPECT_EQ(store::ListImportRuns(ctx_, db(), store::MarinaScope::Unchecked(marina_, org_), "", "", 50).items.size(), 1u);
}

TEST_P(ImportRunTest, DryRun) {
  Report r = registry_.Run(ctx_, env_, writer_, marina_, Apply("name;boat\nworse;\nok;\nbad;\n", true));
  EXPECT_TRUE(r.dry_run);
  EXPECT_EQ(r.rows, 3);
  // "worse" gives two entries and "bad" one: three rejections over two rows, so one of the three
  // rows is valid. The audit diff below counts the entries.
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.rejected.size(), 3u);
  EXPECT_EQ(handler_->apply_calls, 0);
  RunView v = registry_.Get(ctx_, env_, writer_, marina_, r.run_id);
  EXPECT_EQ(v.run.status, "dry_run");
  EXPECT_FALSE(v.undoable);
  nlohmann::json diff = DiffOf("import.dry_run");
  EXPECT_EQ(diff["rejected"], 3);
  EXPECT_EQ(diff["rows"], 3);
  EXPECT_EQ(diff["status"], "dry_run");
  EXPECT_EQ(diff["entity"], "customers_vessels");
  EXPECT_EQ(diff["file_sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(ErrorOf([&] { registry_.Undo(ctx_, env_, writer_, 0, marina_, r.run_id); }),
            "csvimport: import not undoable");
}

TEST_P(ImportRunTest, RefusalsInOrder) {
  FakeCaller reader(user_, {"marina.read", "customers.read"});
  FakeCaller nobody(user_, {});
  struct Case {
    std::string name;
    // A pointer, because Caller is abstract and cannot be held by value.
    const Caller* caller;
    std::string marina;
    Input in;
    std::string err;
  };
  // No handler has this name. The reader lacks the write permission too, so getting the unknown
  // entity error shows that the lookup comes first; the caller without any permission is stopped
  // even earlier.
  Input unknown = Apply("name\nx\n");
  unknown.entity = "boats";
  Input bad_field = Apply("name\nx\n");
  // The field "email" is unknown and its column 1 lies outside the one-column table; the expected
  // error names the field because that check runs first.
  bad_field.mapping = {{"name", 0}, {"email", 1}};
  Input bad_delim = Apply("name\nx\n");
  // Delimiters are given by name, so the character itself is refused.
  bad_delim.delimiter = ";";
  Input wide = Apply("name\nx\n");
  wide.mapping = {{"boat", 2}};
  const Case cases[] = {
      {"no marina.read", &nobody, marina_, unknown, "auth: forbidden"},
      {"unknown marina", &writer_, "nope", Apply("name\nx\n"), "auth: not found"},
      {"unknown entity before its permission", &reader, marina_, unknown, "csvimport: unknown entity: boats"},
      {"entity permission", &reader, marina_, Apply("name\nx\n"), "auth: forbidden"},
      {"delimiter", &writer_, marina_, bad_delim, "csvimport: invalid csv: delimiter"},
      {"field", &writer_, marina_, bad_field, "csvimport: invalid csv: unknown field email"},
      {"column", &writer_, marina_, wide, "csvimport: invalid csv: field boat maps to column 2 of 1"},
      {"parse", &writer_, marina_, Apply("name\n\"x\n"), "csvimport: invalid csv: parse error on line 2, column 4: extraneous or missing \" in quoted-field"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { registry_.Run(ctx_, env_, *c.caller, c.marina, c.in); }), c.err) << c.name;
  }
  // Each refusal comes before a run is stored, so the list is still empty after all the cases.
  EXPECT_EQ(store::ListImportRuns(ctx_, db(), store::MarinaScope::Unchecked(marina_, org_), "", "", 50).items.size(), 0u);
  Input empty_mapping = Apply("name\nx\n");
  empty_mapping.mapping.clear();
  // With no field to refuse and no column to check, an empty mapping passes, and the rows are
  // still counted.
  EXPECT_EQ(registry_.Run(ctx_, env_, writer_, marina_, empty_mapping).rows, 1);
}

TEST_P(ImportRunTest, ListAndGetRespectReadPermissions) {
  auto contracts = std::make_shared<FakeHandler>("contracts");
  registry_.Register(contracts);
  // The names come back sorted although "contracts" was registered second, since the table is an
  // ordered map.
  EXPECT_EQ(registry_.Entities(), (std::vector<std::string>{"contracts", "customers_vessels"}));
  FakeCaller all(user_, {"marina.read", "customers.read", "customers.write", "contracts.read", "contracts.write"});
  Input c = Apply("name;boat\nx;\n", true);
  c.entity = "contracts";
  std::string contract_run = registry_.Run(ctx_, env_, all, marina_, c).run_id;
  registry_.Run(ctx_, env_, all, marina_, Apply("name;boat\nx;\n", true));
  registry_.Run(ctx_, env_, all, marina_, c);

  FakeCaller customers_only(user_, {"marina.read", "customers.read"});
  // Of the three runs the newest two are a contract run and a customer run. The limit applies
  // before the permission filter, so one item remains and the cursor still leads on to the oldest
  // run.
  store::Page<RunView> page = registry_.List(ctx_, env_, customers_only, 2, marina_, "", "");
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].run.entity, "customers_vessels");
  EXPECT_FALSE(page.next_cursor.empty());
  page = registry_.List(ctx_, env_, customers_only, 2, marina_, "", page.next_cursor);
  EXPECT_TRUE(page.items.empty()) << "the oldest run is a contract run";
  // Naming an entity makes List ask for that entity's permission at once, so the caller is refused
  // instead of getting an empty page.
  EXPECT_EQ(ErrorOf([&] { registry_.List(ctx_, env_, customers_only, 0, marina_, "contracts", ""); }),
            "auth: forbidden");
  EXPECT_EQ(ErrorOf([&] { registry_.Get(ctx_, env_, customers_only, marina_, contract_run); }), "auth: forbidden");
  // This caller may read contracts, but the lookup is scoped to the other marina and finds no such
  // run there. A malformed id ends in the same error.
  EXPECT_EQ(ErrorOf([&] { registry_.Get(ctx_, env_, all, other_, contract_run); }), "auth: not found");
  EXPECT_EQ(ErrorOf([&] { registry_.Get(ctx_, env_, all, marina_, "not-an-id"); }), "auth: not found");
}

// Runs each test of the fixture once for every kind that TestKinds returns; a parameterised suite
// runs nothing until it is instantiated.
INSTANTIATE_TEST_SUITE_P(Engines, ImportRunTest, ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::csvimport
