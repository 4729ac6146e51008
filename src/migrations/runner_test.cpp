/*
 * Runs the migration code against real databases. Each RunnerTest case runs once for each engine
 * that store::TestKinds gives, on a database of its own. The earlier cases use three small fixture
 * files; the later ones use the embedded files and often stop at a chosen version, insert rows
 * that fit the schema of that moment, and then go up and back down, so that steps which move or
 * delete data meet some. The number 32 is the count of embedded files and changes with each one
 * added. A last test, for SQLite alone, covers databases that start from prebuilt pages.
 */
#include "migrations/runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/db/errors.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::migrations {
namespace {

using store::Kind;

TEST(VersionOf, Table) {
  EXPECT_EQ(VersionOf("00001_init.sql"), 1);
  EXPECT_EQ(VersionOf("00027_marina_profile.sql"), 27);
  EXPECT_EQ(VersionOf("7_x.sql"), 7);
  // In turn: no digits, six digits, no underscore after the digits, an underscore with no digits
  // before it, and a name that ends after its digits.
  for (std::string_view bad : {"init.sql", "000001_init.sql", "00001init.sql", "_x.sql", "00001"}) {
    try {
      VersionOf(bad);
      // Records the failure without throwing, so the handler below cannot swallow it.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with("migrations: bad file name \"")) << e.what();
    }
  }
}

TEST(FS, EmbeddedSetsAndUnknownDialect) {
  for (std::string_view dialect : {"sqlite", "postgres"}) {
    auto files = FS(dialect);
    // Asserted, because front and back need a list that is not empty. The count, the last name and
    // the latest version all move when a migration is added.
    ASSERT_EQ(files.size(), 32u) << dialect;
    EXPECT_EQ(files.front().path, "00001_init.sql");
    EXPECT_EQ(files.back().path, "00032_presence_night_page_index.sql");
    EXPECT_EQ(Latest(dialect), 32);
  }
  // Both dialects carry the same names.
  auto a = FS("sqlite"), b = FS("postgres");
  // Both lists are known to hold 32 entries here, so indexing the second by the size of the first
  // stays in range.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].path, b[i].path);
  try {
    FS("mysql");
    ADD_FAILURE() << "accepted mysql";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "migrations: unknown dialect \"mysql\"");
  }
}

// The engine is the test parameter. SetUp makes a new database for each case, so versions start at
// 0 whatever ran before.
class RunnerTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { tdb_ = std::make_unique<store::TestDB>(GetParam()); }
  store::DB& db() { return tdb_->db(); }
  bool pg() const { return GetParam() == Kind::kPostgres; }
  std::string_view dialect() const { return store::KindName(GetParam()); }
  // Asks the catalog itself, as the runner's own check is private and a test should not depend on
  // it.
  bool HasTable(std::string_view name) {
    const char* sql = pg() ? "SELECT 1 FROM pg_catalog.pg_tables "
                             "WHERE schemaname = current_schema() AND tablename = ?"
                           : "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?";
    return db().QueryRow(ctx_, sql, {name}).has_value();
  }

  // Three fixture migrations: a table with a guard trigger (a statement block), a second
  // table with a row, and an index.
  std::vector<EmbeddedFile> Fixture() {
    // A PostgreSQL trigger calls a function, so the first file creates two objects and its down
    // section drops both: the table first, since its trigger depends on the function. The function
    // body holds semicolons and is wrapped in a block.
    if (pg()) {
      return {
          {"00001_notes.sql",
           "-- notes\n-- +vorlo Up\nCREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT);\n"
           "-- +vorlo StatementBegin\n"
           "CREATE FUNCTION vorlo_notes_frozen() RETURNS trigger AS $$ BEGIN "
           "RAISE EXCEPTION 'notes_frozen'; END; $$ LANGUAGE plpgsql;\n"
           "-- +vorlo StatementEnd\n"
           "CREATE TRIGGER notes_frozen BEFORE DELETE ON notes FOR EACH ROW "
           "EXECUTE FUNCTION vorlo_notes_frozen();\n"
           "-- +vorlo Down\nDROP TABLE notes;\nDROP FUNCTION vorlo_notes_frozen();\n"},
          {"00002_tags.sql",
           "-- +vorlo Up\nCREATE TABLE tags (name TEXT PRIMARY KEY);\n"
           "INSERT INTO tags VALUES ('a;b');\n-- +vorlo Down\nDROP TABLE tags;\n"},
          {"00003_index.sql",
           "-- +vorlo Up\nCREATE INDEX notes_body_idx ON notes (body);\n"
           "-- +vorlo Down\nDROP INDEX notes_body_idx;\n"},
      };
    }
    // In SQLite the trigger disappears with its table, so one DROP undoes the first file. The
    // block keeps the semicolon inside the trigger body from splitting it, and the value 'a;b' in
    // the second file tries the same with a string literal.
    return {
        {"00001_notes.sql",
         "-- notes\n-- +vorlo Up\nCREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT);\n"
         "-- +vorlo StatementBegin\n"
         "CREATE TRIGGER notes_frozen_delete BEFORE DELETE ON notes\n"
         "BEGIN\n  SELECT RAISE(ABORT, 'notes_frozen');\nEND;\n"
         "-- +vorlo StatementEnd\n"
         "-- +vorlo Down\nDROP TABLE notes;\n"},
        {"00002_tags.sql",
         "-- +vorlo Up\nCREATE TABLE tags (name TEXT PRIMARY KEY);\n"
         "INSERT INTO tags VALUES ('a;b');\n-- +vorlo Down\nDROP TABLE tags;\n"},
        {"00003_index.sql",
         "-- +vorlo Up\nCREATE INDEX notes_body_idx ON notes (body);\n"
         "-- +vorlo Down\nDROP INDEX notes_body_idx;\n"},
    };
  }

  // Every call in the fixture shares this context, which is given no deadline; the test of the
  // schema lock derives one that has.
  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
};

TEST_P(RunnerTest, UpStatusPendingAndReset) {
  Runner r(db(), dialect(), Fixture());
  // Nothing has run, so there is no version table yet; that has to read as version 0 and not as an
  // error.
  EXPECT_EQ(r.Version(ctx_), 0);
  EXPECT_FALSE(r.Aligned(ctx_));
  auto before = r.Status(ctx_);
  // Asserted, because an entry is read by index further down.
  ASSERT_EQ(before.size(), 3u);
  for (const auto& s : before) {
    EXPECT_FALSE(s.applied);
    EXPECT_EQ(s.applied_at, "");
  }
  EXPECT_EQ(before[1].name, "00002_tags.sql");

  // Leaves the database between versions: one file applied, two pending.
  r.UpTo(ctx_, 1);
  EXPECT_EQ(r.Version(ctx_), 1);
  EXPECT_FALSE(r.Aligned(ctx_));
  auto mid = r.Status(ctx_);
  EXPECT_TRUE(mid[0].applied);
  EXPECT_FALSE(mid[1].applied);
  // The guard trigger of the statement block is in place.
  db().Exec(ctx_, "INSERT INTO notes (id) VALUES ('n')");
  // Both triggers fire for each row, so the delete needs the row inserted above; on an empty table
  // it would succeed without a word.
  try {
    db().Exec(ctx_, "DELETE FROM notes");
    ADD_FAILURE() << "guard did not fire";
  } catch (const Error& e) {
    EXPECT_TRUE(store::IsGuardViolation(e, "notes_frozen")) << e.what();
  }

  // Version 1 is not in the list, since an earlier call applied it. The second call finds nothing
  // pending and returns an empty list.
  EXPECT_EQ(r.Up(ctx_), (std::vector<int64_t>{2, 3}));
  EXPECT_TRUE(r.Up(ctx_).empty());
  EXPECT_EQ(r.Version(ctx_), 3);
  EXPECT_TRUE(r.Aligned(ctx_));
  // Shows that the semicolon inside the literal did not split the INSERT.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT name FROM tags")->Text(0), "a;b");
  for (const auto& s : r.Status(ctx_)) {
    EXPECT_TRUE(s.applied) << s.name;
    // Nineteen characters of date and time plus the "Z". Asserted, because index 10 is read next.
    ASSERT_EQ(s.applied_at.size(), 20u) << s.applied_at;
    EXPECT_EQ(s.applied_at[10], 'T');
    EXPECT_EQ(s.applied_at.back(), 'Z');
  }

  // A database ahead of the files is not aligned.
  auto fewer = Fixture();
  // The files now end at 2 while the database is at 3. Each remaining file is applied, so only the
  // comparison of versions can give false.
  fewer.pop_back();
  EXPECT_FALSE(Runner(db(), dialect(), fewer).Aligned(ctx_));

  // The fixture's down sections have to work in reverse order: the index goes before the table it
  // is built on.
  r.Reset(ctx_);
  EXPECT_EQ(r.Version(ctx_), 0);
  EXPECT_FALSE(HasTable("notes"));
  EXPECT_FALSE(HasTable("tags"));
}

TEST_P(RunnerTest, FailingMigrationStopsAndResumes) {
  auto files = Fixture();
  // The first statement is valid and the second is not, so a table exists inside the transaction
  // at the moment of failure and its absence later proves the rollback.
  files[1].data = "-- +vorlo Up\nCREATE TABLE tags (name TEXT PRIMARY KEY);\nNOT SQL;\n"
                  "-- +vorlo Down\nDROP TABLE tags;\n";
  Runner bad(db(), dialect(), files);
  try {
    bad.Up(ctx_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The prefix shows both layers of wrapping: the operation outside, the file's name inside.
    EXPECT_TRUE(std::string_view(e.what()).starts_with("migrations: up: 00002_tags.sql: "))
        << e.what();
  }
  // The first file was committed in its own transaction and stays.
  EXPECT_EQ(bad.Version(ctx_), 1);
  EXPECT_FALSE(HasTable("tags")) << "the failed migration's own changes roll back";

  // A new runner with a valid second file goes on from version 1 without any repair of the
  // database.
  Runner good(db(), dialect(), Fixture());
  EXPECT_EQ(good.Up(ctx_), (std::vector<int64_t>{2, 3}));
}

TEST_P(RunnerTest, BadFiles) {
  std::vector<EmbeddedFile> no_up = {{"00001_x.sql", "CREATE TABLE x (id TEXT);\n"}};
  // The constructor accepts this file, since SQL is parsed only when a file is applied. The bad
  // name below fails earlier, in the constructor, because versions are read there.
  EXPECT_THROW(Runner(db(), dialect(), no_up).Up(ctx_), Error);
  std::vector<EmbeddedFile> bad_name = {{"x.sql", "-- +vorlo Up\n"}};
  EXPECT_THROW(Runner(db(), dialect(), bad_name), Error);
}

TEST_P(RunnerTest, ConcurrentRunnersApplyEachMigrationOnce) {
  std::vector<int64_t> a, b;
  // The threads share the handle but not the runner, which serves one thread at a time. Each
  // result is written by one thread and read after the joins.
  std::thread t1([&] { a = Runner(db(), dialect(), Fixture()).Up(ctx_); });
  std::thread t2([&] { b = Runner(db(), dialect(), Fixture()).Up(ctx_); });
  t1.join();
  t2.join();
  // How the three versions divide between the two depends on timing; only the sum is fixed. A file
  // counted by both runners would push it above 3.
  EXPECT_EQ(a.size() + b.size(), 3u);
  EXPECT_EQ(Runner(db(), dialect(), Fixture()).Version(ctx_), 3);
}

TEST_P(RunnerTest, EmbeddedMigrations) {
  Runner r = Migrator(db());
  // SQLite may fill its empty database from prebuilt pages here while PostgreSQL runs the files,
  // yet both have to report every version in ascending order.
  auto applied = r.Up(ctx_);
  ASSERT_EQ(applied.size(), 32u);
  for (int64_t v = 1; v <= 32; ++v) EXPECT_EQ(applied[static_cast<size_t>(v - 1)], v);
  EXPECT_TRUE(r.Up(ctx_).empty());
  EXPECT_TRUE(r.Aligned(ctx_));
  EXPECT_EQ(r.Version(ctx_), 32);
  Migrate(ctx_, db());  // nothing pending: no error
  // Runs the down section of every embedded file. On SQLite this also shows that a schema copied
  // as pages can be taken down step by step.
  r.Reset(ctx_);
  EXPECT_EQ(r.Version(ctx_), 0);
}

// An organisation with one marina, for tests that write marina rows between migration steps.
void SeedRunnerMarina(const Context& ctx, store::DB& db, const std::string& org,
                      const std::string& marina, const std::string& at) {
  // The organisation goes in first because the marina refers to it through a foreign key.
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
          {org, at, at});
  db.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, 'porto', 'porto', ?, ?)",
          {marina, org, at, at});
}

// The down steps that narrow the subject types of generated documents and signature requests
// first delete the rows of the removed types, also rendered ones that the guard protects.
TEST_P(RunnerTest, DownStepsRemoveRowsOfNarrowedTypes) {
  Runner r = Migrator(db());
  r.Up(ctx_);
  // One fixed time for all rows, written out with microseconds and offset, so that both engines
  // receive the same text.
  const std::string t = "2025-06-15 10:00:00.000000+00:00";
  std::string org = store::NewID(), marina = store::NewID(), file = store::NewID();
  SeedRunnerMarina(ctx_, db(), org, marina, t);
  db().Exec(ctx_,
            "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, sha256, "
            "storage_key, created_at, updated_at) "
            "VALUES (?, ?, 'document', 'application/pdf', 10, 'f', ?, ?, ?)",
            {file, marina, file, t, t});
  std::vector<std::string> docs;
  // All three documents are 'ready' and have a file and a hash, so the down steps meet finished
  // documents and not just empty ones.
  for (const char* subject : {"rental_booking", "yard_quote", "quote"}) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO generated_documents (id, marina_id, kind, builtin_ref, subject_type, "
              "subject_id, status, file_id, sha256, created_at, updated_at) "
              "VALUES (?, ?, 'k', 'it/k@x', ?, ?, 'ready', ?, 'h', ?, ?)",
              {id, marina, subject, store::NewID(), file, t, t});
    docs.push_back(id);
  }
  // Refers to the first document, so the down steps also have to deal with a signature request
  // that depends on one.
  db().Exec(ctx_,
            "INSERT INTO signature_requests (id, marina_id, subject_type, subject_id, document_id, "
            "driver, expires_at, created_at, updated_at) "
            "VALUES (?, ?, 'rental', ?, ?, 'screen', ?, ?, ?)",
            {store::NewID(), marina, store::NewID(), docs[0], t, t, t});
  // Reverts from version 32 to 0. A row left behind that a narrowed check refuses would make one
  // of the steps throw.
  r.Reset(ctx_);
  EXPECT_EQ(r.Version(ctx_), 0);
  EXPECT_FALSE(HasTable("generated_documents"));
  // The version table outlives the reset, so SQLite runs the files one by one here instead of
  // copying pages. Anything a down step had left behind could collide with them.
  EXPECT_EQ(r.Up(ctx_).size(), 32u) << "the schema comes back whole";
}

// Matches reversed before partial reversals existed carry the sum of their reversal rows; the
// guard then admits only a growing reversed part; a match reversed in two parts cannot go back.
TEST_P(RunnerTest, PartialMatchReversals) {
  Runner r = Migrator(db());
  // Stops below version 17, the step that refuses to go down at the end of this test, so the first
  // matches are written under the older rules.
  r.UpTo(ctx_, 16);
  const std::string t = "2025-06-15 10:00:00.000000+00:00";
  std::string org = store::NewID(), marina = store::NewID(), charge = store::NewID();
  std::string payment = store::NewID(), match = store::NewID();
  SeedRunnerMarina(ctx_, db(), org, marina, t);
  // The total of 1000 is 820 net plus 180 VAT. The payment below has the same amount, so a single
  // match can cover the whole charge.
  db().Exec(ctx_,
            "INSERT INTO charges (id, marina_id, number, origin_type, origin_id, issued_on, due_on, "
            "total_cents, net_cents, vat_cents, fiscal_mode, created_at, updated_at) "
            "VALUES (?, ?, 'A2025-000001', 'manual', ?, '2025-06-15', '2025-06-15', 1000, 820, "
            "180, 'receipt', ?, ?)",
            {charge, marina, charge, t, t});
  db().Exec(ctx_,
            "INSERT INTO payments (id, marina_id, number, kind, method, source, amount_cents, "
            "received_on, created_at, updated_at) VALUES (?, ?, 'P2025-000001', 'payment', "
            "'card_pos', 'manual', 1000, '2025-06-15', ?, ?)",
            {payment, marina, t, t});
  // A reversal is a row of its own with a negative amount and the id of the match it reverses; an
  // empty `reverses` makes a plain match.
  auto add_match = [&](const std::string& id, int64_t amount, const std::string& reverses) {
    db().Exec(ctx_,
              "INSERT INTO payment_matches (id, marina_id, payment_id, charge_id, amount_cents, "
              "reverses_match_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {id, marina, payment, charge, amount, store::Value::OrNull(reverses), t});
  };
  add_match(match, 1000, "");
  // Reverses 400 of 1000, which gives the step on the way up a sum to carry over.
  add_match(store::NewID(), -400, match);
  EXPECT_THROW(add_match(store::NewID(), -100, match), Error) << "one reversal per match";
  // At version 16 even a column unrelated to amounts cannot be changed on an existing match.
  EXPECT_THROW(db().Exec(ctx_, "UPDATE payment_matches SET created_by_actor = 'x' WHERE id = ?",
                         {match}),
               Error);

  r.Up(ctx_);
  auto reversed = [&] {
    return db().QueryRow(ctx_, "SELECT reversed_cents FROM payment_matches WHERE id = ?", {match})
        ->Int(0);
  };
  // Nothing in the test wrote this value: the step derived it from the reversal row of -400.
  EXPECT_EQ(reversed(), 400);
  // The same insert was refused at version 16. The reversed part is then raised by a statement of
  // its own, from 400 to 400 + 100 = 500.
  add_match(store::NewID(), -100, match);
  db().Exec(ctx_, "UPDATE payment_matches SET reversed_cents = 500 WHERE id = ?", {match});
  EXPECT_EQ(reversed(), 500);
  // In turn: a smaller reversed part, another amount, another actor, and removal of the row. The
  // guard must refuse each of them although it let the growth to 500 pass.
  const char* const refused[] = {
      "UPDATE payment_matches SET reversed_cents = 300 WHERE id = ?",
      "UPDATE payment_matches SET amount_cents = 900 WHERE id = ?",
      "UPDATE payment_matches SET created_by_actor = 'x' WHERE id = ?",
      "DELETE FROM payment_matches WHERE id = ?",
  };
  for (const char* sql : refused) {
    try {
      db().Exec(ctx_, sql, {match});
      ADD_FAILURE() << sql << " was accepted";
    } catch (const Error& e) {
      // Checks the name of the guard, so that a statement failing for some other reason, such as a
      // misspelt column, does not count as refused.
      EXPECT_TRUE(store::IsGuardViolation(e, "insert_only")) << sql << ": " << e.what();
    }
  }
  // The check backs the guard: never more than the match.
  EXPECT_THROW(db().Exec(ctx_, "UPDATE payment_matches SET reversed_cents = 1001 WHERE id = ?",
                         {match}),
               Error);
  // The refused statements, and the attempt at 1001, changed nothing.
  EXPECT_EQ(reversed(), 500);

  try {
    r.Reset(ctx_);
    ADD_FAILURE() << "the schema went down with a match reversed in two parts";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("migrations: down: ")) << e.what();
  }
  // Steps 32 to 18 were reverted, each in its own transaction, and stay so. Step 17 failed and
  // rolled back whole, which keeps its version row.
  EXPECT_EQ(r.Version(ctx_), 17);
}

// Maintenance tasks may name a sensor only once the sensor step is in; its down step removes
// the sensor tasks and their files before it narrows the checks again.
TEST_P(RunnerTest, SensorStepWidensMaintenanceTasks) {
  Runner r = Migrator(db());
  // The last version at which a maintenance task cannot name a sensor.
  r.UpTo(ctx_, 25);
  const std::string t = "2025-06-15 10:00:00.000000+00:00";
  std::string org = store::NewID(), marina = store::NewID(), plan = store::NewID();
  SeedRunnerMarina(ctx_, db(), org, marina, t);
  // Takes the element type and the source as separate arguments, since a sensor can appear in
  // either column.
  auto add_task = [&](std::string_view element_type, std::string_view source,
                      const std::string& follows) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maintenance_tasks (id, marina_id, element_type, element_id, source, "
              "title, follows_task_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'T', ?, ?, ?)",
              {id, marina, element_type, store::NewID(), source, store::Value::OrNull(follows), t,
               t});
    return id;
  };
  // One call for each column, with an accepted value in the other, so that neither refusal can
  // hide behind the other.
  EXPECT_THROW(add_task("sensor", "office", ""), vorlo::Error);
  EXPECT_THROW(add_task("berth", "sensor", ""), vorlo::Error);
  r.Up(ctx_);
  std::string sensor_task = add_task("sensor", "sensor", "");
  // An ordinary task that follows the sensor task. It fits the narrowed checks, but the row it
  // refers to is one the down step removes, so that reference must not block the step.
  add_task("berth", "office", sensor_task);
  std::string file = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, sha256, "
            "storage_key, created_at, updated_at) "
            "VALUES (?, ?, 'document', 'image/png', 10, 'f', ?, ?, ?)",
            {file, marina, file, t, t});
  // Hangs a photo on the sensor task, so that the down step also meets a row that depends on a
  // task it deletes.
  db().Exec(ctx_,
            "INSERT INTO maintenance_task_files (id, marina_id, task_id, file_id, kind, created_at) "
            "VALUES (?, ?, ?, ?, 'photo', ?)",
            {store::NewID(), marina, sensor_task, file, t});
  EXPECT_THROW(db().Exec(ctx_,
                         "INSERT INTO maintenance_plans (id, marina_id, name, intervention, "
                         "period_kind, period_every, created_at, updated_at) VALUES (?, ?, 'P', "
                         "'general', 'months', 1, ?, ?)",
                         {plan, marina, t, t});
               db().Exec(ctx_,
                         "INSERT INTO maintenance_plan_targets (plan_id, marina_id, element_type, "
                         "element_id) VALUES (?, ?, 'sensor', ?)",
                         {plan, marina, store::NewID()}),
               vorlo::Error)
      << "plans never target sensors";
  r.Reset(ctx_);
  EXPECT_EQ(r.Version(ctx_), 0);
  // Going up again shows that the widened checks can be put back after the down step narrowed
  // them.
  EXPECT_EQ(r.Up(ctx_).size(), 32u);
}

// The storage movement of a lift booking becomes a key: a dangling reference is cleared on the
// way up, the slots the bookings hold survive the rebuild of the table (SQLite), and afterwards
// a booking naming a movement the marina does not have is refused. Down and up again work.
TEST_P(RunnerTest, BookingMovementKeyStep) {
  Runner r = Migrator(db());
  // At this version a booking may still name a movement that does not exist, which the first
  // booking below does.
  r.UpTo(ctx_, 27);
  const std::string t = "2025-06-15 10:00:00.000000+00:00";
  std::string org = store::NewID(), marina = store::NewID(), lift = store::NewID();
  SeedRunnerMarina(ctx_, db(), org, marina, t);
  db().Exec(ctx_,
            "INSERT INTO equipment (id, marina_id, code, name, kind, bookable, created_at, "
            "updated_at) VALUES (?, ?, 'TL', 'Travel lift', 'travel_lift', ?, ?, ?)",
            {lift, marina, true, t, t});
  // Writes the booking and then its slots, since the slots refer to it. Every call uses the same
  // lift, day and slots.
  auto book = [&](const std::string& movement) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO equipment_bookings (id, marina_id, equipment_id, date, from_slot, "
              "to_slot, purpose, storage_movement_id, status, source, created_at, updated_at) "
              "VALUES (?, ?, ?, '2025-06-16', 30, 32, 'other', ?, 'booked', 'storage', ?, ?)",
              {id, marina, lift, store::Value::OrNull(movement), t, t});
    // A booking from 30 to 32 holds slots 30 and 31: the end is not included.
    db().Exec(ctx_,
              "INSERT INTO equipment_slots (equipment_id, date, slot, marina_id, booking_id) "
              "VALUES (?, '2025-06-16', 30, ?, ?), (?, '2025-06-16', 31, ?, ?)",
              {lift, marina, id, lift, marina, id});
    return id;
  };
  const std::string dangling = book(store::NewID());
  auto count = [&](std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); };

  r.Up(ctx_);
  EXPECT_EQ(r.Version(ctx_), 32);
  // Both slots are still there, so the table of bookings was changed without its slots being
  // deleted along the way.
  EXPECT_EQ(count("SELECT COUNT(*) FROM equipment_slots"), 2);
  // The booking itself is kept; only its reference to the unknown movement was cleared.
  EXPECT_EQ(count("SELECT COUNT(*) FROM equipment_bookings WHERE storage_movement_id IS NULL"), 1);
  EXPECT_THROW(book(store::NewID()), vorlo::Error);
  // The slots still belong to their booking: deleting it takes them along.
  db().Exec(ctx_, "DELETE FROM equipment_bookings WHERE id = ?", {dangling});
  // The test deletes no slot itself, so zero shows that the link from slots to bookings still
  // works after the step.
  EXPECT_EQ(count("SELECT COUNT(*) FROM equipment_slots"), 0);

  // Made without a movement, so that the steps down have a booking with slots to carry. The delete
  // above freed the slots it takes.
  book("");
  r.Reset(ctx_);
  EXPECT_EQ(r.Version(ctx_), 0);
  EXPECT_EQ(r.Up(ctx_).size(), 32u);
}

// The schema lock belongs to one schema: while a session holds it for one schema, a migration of
// another schema of the same database goes ahead (it would wait out the deadline otherwise).
TEST_P(RunnerTest, SchemaLockOfOneSchemaDoesNotHoldUpAnother) {
  if (!pg()) GTEST_SKIP() << "SQLite has no schema lock";
  db().WithConn(ctx_, [&](store::Runner& conn) {
    // The same statement and key as the runner's own lock, spelled out because those constants are
    // local to its source file. Holding it here stands for a migration under way in this schema.
    conn.Exec(ctx_, "SELECT pg_advisory_lock(hashtextextended(current_schema(), ?))",
              {int64_t{0x766f726c6f6d6967}});
    // Has a schema of its own, so the hash of its name leads to a different lock.
    store::TestDB other(Kind::kPostgres);
    // Turns an endless wait into a failure, should the two schemas ever share a lock.
    auto [limited, cancel] = ctx_.WithTimeout(std::chrono::seconds(60));
    EXPECT_EQ(Runner(other.db(), dialect(), Fixture()).Up(limited).size(), 3u);
    cancel();
    // A session's lock outlasts the statement that took it, so it is released before the
    // connection is given back.
    conn.Exec(ctx_, "SELECT pg_advisory_unlock_all()");
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, RunnerTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

// Every object of an SQLite schema, one line each.
std::vector<std::string> SQLiteSchema(const Context& ctx, store::Runner& db) {
  // Sorted by type and name, so two databases compare equal whatever the order in which their
  // objects were created.
  std::vector<std::string> out;
  for (const store::Row& row :
       db.Query(ctx, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) {
    out.push_back(row.Text(0) + " " + row.Text(1) + " " + row.Text(2));
  }
  return out;
}

// A fresh SQLite database gets a copy of the built schema's pages: the same schema and version
// rows, in memory and in a WAL file (read again through a second handle), and a database whose
// foreign keys and triggers work.
TEST(FreshSQLiteCopy, SameSchemaInMemoryAndInAFile) {
  Context ctx;
  store::TestDB first(Kind::kSQLite);
  Migrate(ctx, first.db());
  const std::vector<std::string> want = SQLiteSchema(ctx, first.db());
  // Keeps the comparisons below from passing on two lists that are both empty.
  ASSERT_GT(want.size(), 100u);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    store::TestDB copy(Kind::kSQLite, file);
    Runner runner = Migrator(copy.db());
    // All versions are reported even though the pages were copied in one go, and the version rows
    // inside them make the second Up find nothing to do.
    EXPECT_EQ(runner.Up(ctx).size(), 32u);
    EXPECT_EQ(SQLiteSchema(ctx, copy.db()), want);
    EXPECT_TRUE(runner.Aligned(ctx));
    EXPECT_TRUE(runner.Up(ctx).empty());
    // Lets SQLite check the structure of the copied pages, which a comparison of schema text would
    // not reveal.
    EXPECT_EQ(copy.db().QueryRow(ctx, "PRAGMA integrity_check")->Text(0), "ok");
    // No organisation has the id 'nobody', so the insert must fail on its foreign key.
    EXPECT_THROW(copy.db().Exec(ctx,
                                "INSERT INTO marinas (id, organization_id, slug, name, "
                                "created_at, updated_at) VALUES ('m', 'nobody', 's', 'n', "
                                "'2026-01-01', '2026-01-01')"),
                 Error);
    if (file) {
      EXPECT_EQ(copy.db().QueryRow(ctx, "PRAGMA journal_mode")->Text(0), "wal");
      // Opened while the first handle is still in use, to show that the schema can be read from
      // the file and not just through the connection that wrote it.
      store::DB again = store::DB::Open(ctx, "", copy.path(), false);
      EXPECT_EQ(SQLiteSchema(ctx, again), want);
    }
  }
}

}  // namespace
}  // namespace vorlo::migrations
