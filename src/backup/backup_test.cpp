/*
 * Drives whole backups and restores in memory and checks the result at three depths: database rows
 * and files, the archive's raw tar bytes, and the exact error text of a refusal. A source database
 * is filled, backed up to a string and restored into a fresh target, and both are then dumped in
 * portable form and compared. The refusal cases instead unpack a good archive into a list of
 * entries, change one thing, pack it again and require that the target stays empty. A fixed clock
 * makes the archives repeatable, and the order in which rows are inserted matters because triggers
 * in the schema freeze some of them.
 */
#include "backup/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backup/archive.h"
#include "backup/files.h"
#include "backup/manifest.h"
#include "backup/tar.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "migrations/runner.h"
#include "migrations/testdb.h"
#include "store/backup/backup_tables.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::backup {
namespace {

namespace fs = std::filesystem;
using store::Kind;

// The fraction is not zero, so a step that cuts times to seconds or milliseconds changes the dump.
// In an archive this instant reads 2026-01-02T03:04:05.123456Z.
constexpr std::string_view kT0 = "2026-01-02 03:04:05.123456+00:00";

vorlo::Time At(std::string_view text) { return store::ParseTime(text); }

// Replaces a file that already exists, which the changed-file test relies on. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the next reader finds the
// full content.
void WriteFile(const std::string& path, std::string_view content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened yields an empty string rather than an exception, so a missing file
// shows up as a failed comparison with the expected content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tables of the fixture that later schema versions bring; the test creates simple stand-ins
// (with the self-reference and the charge guard that matter here) while they are missing.
bool CreateStandIns(const Context& ctx, store::DB& db) {
  // One existing table is enough to leave the schema alone, since creating the pair would then
  // collide with it. The result tells the caller which layout of customers and charges it has.
  if (store::TableExists(ctx, db, db.kind(), "customers") ||
      store::TableExists(ctx, db, db.kind(), "charges")) {
    return false;
  }
  if (db.IsPostgres()) {
    db.Exec(ctx,
            "CREATE TABLE customers (id UUID PRIMARY KEY, name TEXT NOT NULL, photo BYTEA, "
            "merged_into_id UUID REFERENCES customers (id) DEFERRABLE INITIALLY DEFERRED)");
    db.Exec(ctx,
            "CREATE TABLE charges (id UUID PRIMARY KEY, customer_id UUID NOT NULL REFERENCES "
            "customers (id), payment_status TEXT NOT NULL, invoicing_status TEXT NOT NULL, "
            "total_cents BIGINT NOT NULL)");
    // The guard compares the row before and after an update. A cancelled row refuses every change,
    // and a row that has left 'to_invoice' cannot return to it. Going from open and to_invoice to
    // cancelled and exported therefore works in one statement, but not by setting payment_status
    // first: the second update would then find an old row that is already cancelled.
    db.Exec(ctx,
            "CREATE FUNCTION test_charges_guard() RETURNS trigger AS $$ BEGIN "
            "IF OLD.payment_status = 'cancelled' OR (OLD.invoicing_status <> 'to_invoice' AND "
            "NEW.invoicing_status = 'to_invoice') THEN RAISE EXCEPTION 'charge_immutable'; "
            "END IF; RETURN NEW; END; $$ LANGUAGE plpgsql");
    db.Exec(ctx,
            "CREATE TRIGGER charges_immutable BEFORE UPDATE ON charges FOR EACH ROW "
            "EXECUTE FUNCTION test_charges_guard()");
    return true;
  }
  db.Exec(ctx,
          "CREATE TABLE customers (id TEXT PRIMARY KEY, name TEXT NOT NULL, photo BLOB, "
          "merged_into_id TEXT REFERENCES customers (id) DEFERRABLE INITIALLY DEFERRED)");
  db.Exec(ctx,
          "CREATE TABLE charges (id TEXT PRIMARY KEY, customer_id TEXT NOT NULL REFERENCES "
          "customers (id), payment_status TEXT NOT NULL, invoicing_status TEXT NOT NULL, "
          "total_cents INTEGER NOT NULL)");
  // The same condition as the PostgreSQL function, placed in the WHEN clause so that the body runs
  // only for a forbidden change. RAISE(ABORT) undoes the statement that fired it.
  db.Exec(ctx,
          "CREATE TRIGGER charges_immutable_update BEFORE UPDATE ON charges "
          "WHEN OLD.payment_status = 'cancelled' OR (OLD.invoicing_status <> 'to_invoice' AND "
          "NEW.invoicing_status = 'to_invoice') BEGIN SELECT RAISE(ABORT, 'charge_immutable'); "
          "END");
  return true;
}

// Owns its database and can be moved but not copied. db() dereferences test_db, so it may be
// called only once NewDatabase has filled the fixture; RefusalTest holds an empty one until its
// SetUp runs.
struct Fixture {
  std::unique_ptr<store::TestDB> test_db;
  bool stand_ins = false;
  store::DB& db() { return test_db->db(); }
};

Fixture NewDatabase(const Context& ctx, Kind kind) {
  Fixture f;
  f.test_db = migrations::MigratedTestDB(kind);
  f.stand_ins = CreateStandIns(ctx, f.db());
  return f;
}

// Puts everything in one transaction, parents before the rows that refer to them, and changes a
// row's status only after its children exist. The ids are new on each call, so tests compare a
// database with its own restored copy and not with fixed text.
void Fill(const Context& ctx, Fixture& f) {
  std::string org = store::NewID(), marina = store::NewID(), user = store::NewID();
  f.db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    tx.Exec(c, "INSERT INTO organizations (id, name, billing_address, created_at, updated_at) "
               "VALUES (?, 'Porto & Co', '{\"a\": \"x<y\", \"b\": [1, {\"c\": 3, \"d\": 2}]}', ?, ?)",
            {org, At(kT0), At(kT0)});
    tx.Exec(c,
            "INSERT INTO marinas (id, organization_id, slug, name, booking_enabled, "
            "concession_expires_on, created_at, updated_at) VALUES (?, ?, 'porto', 'Porto', ?, "
            "'2030-12-31', ?, ?)",
            {marina, org, true, At(kT0), At(kT0)});
    tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, "
               "'a@b.it', 'Anna \"Zeta\"', ?, ?)",
            {user, At(kT0), At(kT0)});
    // The later year goes in first, so insertion order differs from the order of the values. These
    // are the two rows that the round trip expects in the manifest for number_sequences.
    for (int year : {2026, 2025}) {
      tx.Exec(c, "INSERT INTO number_sequences (marina_id, series, year, next_number) "
                 "VALUES (?, 'mooring', ?, 3)",
              {marina, year});
    }
    // The number 1.50 has a trailing zero that a detour through a floating-point value would lose.
    // Together with the 300 rows below, this row makes the 301 that the manifest must report for
    // audit_log.
    tx.Exec(c, "INSERT INTO audit_log (id, marina_id, actor_type, action, entity_type, diff, "
               "created_at) VALUES (?, ?, 'system', 'x.created', 'x', '{\"n\": 1.50}', ?)",
            {store::NewID(), marina, At(kT0)});
    // More rows than one statement of the restore carries, and not a multiple of it.
    for (int i = 0; i < 300; ++i) {
      // Doubled braces are literal ones for fmt, so i = 7 gives {"n": 7}. Each row has its own
      // document, and a lost or swapped row changes the dump.
      tx.Exec(c, "INSERT INTO audit_log (id, marina_id, actor_type, action, entity_type, diff, "
                 "created_at) VALUES (?, ?, 'system', 'x.updated', 'x', ?, ?)",
              {store::NewID(), marina, fmt::format("{{\"n\": {}}}", i), At(kT0)});
    }
    // A published price list with its children and item snapshot: the guards refuse every
    // child row under an active list, so the restore must load the status last.
    std::string rc = store::NewID(), item = store::NewID(), list = store::NewID();
    tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
               "VALUES (?, ?, 'berths', '{\"it\": \"Posti\"}', ?, ?)",
            {rc, marina, At(kT0), At(kT0)});
    tx.Exec(c, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'MOORING', "
               "'{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
            {item, marina, rc, At(kT0), At(kT0)});
    // The status is left out, so the list starts with the column's default and can still take its
    // rules and items. It turns active only in the UPDATE that follows them.
    tx.Exec(c, "INSERT INTO price_lists (id, marina_id, code, name, valid_from, valid_to, "
               "created_at, updated_at) VALUES (?, ?, 'P26', '{\"it\": \"Listino\"}', "
               "'2026-01-01', '2026-12-31', ?, ?)",
            {list, marina, At(kT0), At(kT0)});
    tx.Exec(c, "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
               "body, created_at, updated_at) VALUES (?, ?, ?, 1, 'base', 'Base', ?, '{}', ?, ?)",
            {store::NewID(), marina, list, item, At(kT0), At(kT0)});
    tx.Exec(c, "INSERT INTO price_list_items (id, marina_id, price_list_id, item_id, code, "
               "item_type, unit, vat_rate_bp, price_includes_vat, active, created_at) VALUES "
               "(?, ?, ?, ?, 'MOORING', 'berth_fee', 'night', 2200, ?, ?, ?)",
            {store::NewID(), marina, list, item, false, true, At(kT0)});
    // Publishing comes last and sets the status, the content hash, the time and the user in one
    // statement. Moved above the child inserts, it would make the triggers refuse them.
    tx.Exec(c, "UPDATE price_lists SET status = 'active', content_sha256 = ?, activated_at = ?, "
               "activated_by_user_id = ? WHERE id = ?",
            {std::string(64, 'a'), At(kT0), user, list});
    // Charges in every guarded state, with what hangs on them: the restore must bring the
    // lines in before an exported or cancelled charge freezes them.
    std::string cu = store::NewID(), a = store::NewID(), b = store::NewID(),
                cr = store::NewID(), d = store::NewID(), f_ob = store::NewID(),
                exp = store::NewID(), imp = store::NewID();
    tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, last_name, fiscal_code, created_at, "
               "updated_at) VALUES (?, ?, 'person', 'Rossi', 'RSSMRA80A01H501U', ?, ?)",
            {cu, marina, At(kT0), At(kT0)});
    // Writes a charge and its single line with the same amounts: no VAT, so net and gross both
    // equal the total. A null `corrects` stores NULL in both corrects_charge_id and
    // correction_kind; otherwise the kind is 'delta'. The line goes in while the charge is neither
    // exported nor cancelled, so the charges have to reach those states later by UPDATE.
    auto charge = [&](const std::string& id, const char* number, const char* origin,
                      const std::string& origin_id, int64_t total, const char* status,
                      int64_t credited, const char* corrects) {
      tx.Exec(c, "INSERT INTO charges (id, marina_id, number, customer_id, origin_type, "
                 "origin_id, issued_on, due_on, total_cents, net_cents, vat_cents, "
                 "credited_cents, payment_status, corrects_charge_id, correction_kind, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, '2026-02-01', '2026-03-01', "
                 "?, ?, 0, ?, ?, ?, ?, ?, ?)",
              {id, marina, number, cu, origin, origin_id, total, total, credited, status,
               corrects == nullptr ? store::Value() : store::Value(corrects),
               corrects == nullptr ? store::Value() : store::Value("delta"), At(kT0), At(kT0)});
      tx.Exec(c, "INSERT INTO charge_lines (id, marina_id, charge_id, seq, item_id, net_cents, "
                 "vat_cents, gross_cents, vat_rate_bp, vat_nature, price_includes_vat, "
                 "service_from, created_at, updated_at) VALUES (?, ?, ?, 1, ?, ?, 0, ?, 0, "
                 "'N4', ?, '2026-01-01', ?, ?)",
              {store::NewID(), marina, id, item, total, total, false, At(kT0), At(kT0)});
    };
    // These five cover the different life stories. The first is exported and then cancelled, the
    // second corrects it by -100, the third is a credit of -500 that is fully used, the fourth
    // receives that credit, and the fifth comes from an import and is cancelled when that import
    // is undone. A manual charge names itself as its origin.
    charge(a, "A2026-000001", "manual", a, 1000, "open", 0, nullptr);
    charge(b, "A2026-000002", "adjustment", a, -100, "paid", -100, a.c_str());
    charge(cr, "A2026-000003", "manual", cr, -500, "paid", -500, nullptr);
    charge(d, "A2026-000004", "manual", d, 1000, "open", 0, nullptr);
    charge(f_ob, "A2026-000005", "opening_balance", imp, 700, "open", 0, nullptr);
    // The amounts have to agree with the offset inserted next: 500 of the 1000 is covered by the
    // credit of -500, which leaves 500 open and makes the status 'partially_paid'.
    tx.Exec(c, "UPDATE charges SET credited_cents = 500, payment_status = 'partially_paid' "
               "WHERE id = ?", {d});
    tx.Exec(c, "INSERT INTO charge_offsets (id, marina_id, negative_charge_id, "
               "target_charge_id, amount_cents, created_at) VALUES (?, ?, ?, ?, 500, ?)",
            {store::NewID(), marina, cr, d, At(kT0)});
    // The export has to exist before its item and before the charge's first_export_id can point to
    // it. Its count of 1 and gross of 1000 match the single charge it contains.
    tx.Exec(c, "INSERT INTO charge_exports (id, marina_id, number, period_from, period_to, "
               "filters, totals, charge_count, created_by_user_id, created_at, updated_at) "
               "VALUES (?, ?, 'E2026-0001', '2026-02-01', '2026-02-28', "
               "'{\"period_from\": \"2026-02-01\"}', '{\"gross_cents\": 1000}', 1, ?, ?, ?)",
            {exp, marina, user, At(kT0), At(kT0)});
    tx.Exec(c, "INSERT INTO charge_export_items (id, marina_id, export_id, charge_id, is_first, "
               "row_snapshot_enc, created_at) VALUES (?, ?, ?, ?, ?, 'v1.k.sealed', ?)",
            {store::NewID(), marina, exp, a, true, At(kT0)});
    // Exporting precedes cancelling because a cancelled charge no longer accepts updates. In the
    // reverse order this statement would be refused and the whole transaction rolled back.
    tx.Exec(c, "UPDATE charges SET invoicing_status = 'exported', first_export_id = ?, "
               "exported_at = ? WHERE id = ?",
            {exp, At(kT0), a});
    tx.Exec(c, "UPDATE charges SET payment_status = 'cancelled', cancel_reason = 'x', "
               "cancelled_at = ? WHERE id = ?",
            {At(kT0), a});
    tx.Exec(c, "INSERT INTO invoice_reconciliations (id, marina_id, source, export_id, dry_run, "
               "row_count, report, created_at, updated_at) VALUES (?, ?, 'exporter', ?, ?, 1, "
               "'[{\"row\": 1}]', ?, ?)",
            {store::NewID(), marina, exp, false, At(kT0), At(kT0)});
    // The import is stored as already undone, and its id is the origin_id that the opening-balance
    // charge was given earlier. That charge is cancelled next, so the pair describes one finished
    // undo.
    tx.Exec(c, "INSERT INTO charge_imports (id, marina_id, status, file_sha256, format, "
               "charge_count, undone_at, version, created_at, updated_at) VALUES (?, ?, "
               "'undone', 'ab', 'csv', 1, ?, 2, ?, ?)",
            {imp, marina, At(kT0), At(kT0), At(kT0)});
    tx.Exec(c, "UPDATE charges SET payment_status = 'cancelled', cancelled_at = ? WHERE id = ?",
            {At(kT0), f_ob});
    // Documents of one member each: a restore writes members sorted by name, PostgreSQL keeps
    // them sorted by length first.
    tx.Exec(c, "INSERT INTO billing_settings (marina_id, auto_payment_request, reminder_policy, "
               "arrears_policy, created_at, updated_at) VALUES (?, ?, '{\"levels\": []}', "
               "'{\"enabled\": false}', ?, ?)",
            {marina, false, At(kT0), At(kT0)});
    tx.Exec(c, "INSERT INTO charge_origin_items (id, marina_id, origin_key, item_id, created_at, "
               "updated_at) VALUES (?, ?, 'opening_balance', ?, ?, ?)",
            {store::NewID(), marina, item, At(kT0), At(kT0)});
    // Five charges carry the numbers 000001 to 000005, so the next one to hand out is 6.
    tx.Exec(c, "INSERT INTO billing_sequences (marina_id, series, period, next_number) "
               "VALUES (?, 'charge', '2026', 6)",
            {marina});
    if (!f.stand_ins) return;
    // The first customer points to one that comes later in id order.
    std::string c1 = store::NewID(), c2 = store::NewID();
    tx.Exec(c, "INSERT INTO customers (id, name, merged_into_id) VALUES (?, 'Old', ?)", {c1, c2});
    tx.Exec(c, "INSERT INTO customers (id, name, photo) VALUES (?, 'New', ?)",
            {c2, store::Value::Bytes(std::string("\x00\x01\xfe", 3))});
    const char* states[][2] = {{"paid", "invoiced"}, {"cancelled", "exported"},
                               {"open", "to_invoice"}};
    for (auto& s : states) {
      // Written as the ledger would: created open and to invoice, then moved on.
      std::string id = store::NewID();
      tx.Exec(c, "INSERT INTO charges (id, customer_id, payment_status, invoicing_status, "
                 "total_cents) VALUES (?, ?, 'open', 'to_invoice', 1000)",
              {id, c2});
      tx.Exec(c, "UPDATE charges SET invoicing_status = ?, payment_status = ? WHERE id = ?",
              {s[1], s[0], id});
    }
  });
}

// Every backed-up table's rows in their portable form.
std::map<std::string, std::vector<std::string>> DumpAll(const Context& ctx, store::DB& db) {
  std::map<std::string, std::vector<std::string>> out;
  // One read transaction covers all tables, so the dump describes a single state of the database.
  db.ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    for (const std::string& t : store::BackupTables()) {
      // A table that is absent gets no key in the result, while an empty one gets a key with no
      // lines, because `out[t]` below creates it before any row is read. Comparing two dumps thus
      // tells a missing table from an empty one.
      if (!store::TableExists(c, tx, tx.kind(), t)) continue;
      auto cols = store::TableColumns(c, tx, tx.kind(), t);
      auto& lines = out[t];
      // Each row becomes one string, and the lines keep the order in which DumpTable delivers
      // them. Equality of two dumps therefore demands the same row order as well as the same
      // values, also between two different databases.
      store::DumpTable(c, tx, t, cols, [&](std::span<const store::PortableValue> values) {
        std::string line;
        for (const auto& v : values) {
          line += ' ';
          store::AppendPortableValue(line, v);
        }
        lines.push_back(line);
      });
    }
  });
  return out;
}

// path() names a child of the temporary directory that is not created here. It comes into being
// with the first file written beneath it, which lets the refusal tests take its absence as proof
// that a restore wrote no files.
class FilesDir {
 public:
  FilesDir() : tmp_("vorlo-test-files-") {}
  std::string path() const { return tmp_.path() + "/files"; }

 private:
  TempDir tmp_;
};

// Makes four entries of which a backup takes two. The unfinished .tmp-123 and the symbolic link
// are left out, while .cache/kept.bin shows that a leading dot alone does not exclude a file. The
// explicit length 8 (a zero byte, six letters and 0xff) is needed because a plain literal would
// end at its leading zero byte. The link comes after the files because its directory m1 has to
// exist.
void FillFiles(const std::string& dir) {
  WriteFile(dir + "/m1/doc.bin", std::string("\x00sealed\xff", 8));
  WriteFile(dir + "/m1/.tmp-123", "partial");
  WriteFile(dir + "/.cache/kept.bin", "kept");
  fs::create_symlink("/etc/hostname", dir + "/m1/link");
}

// Each call uses the same fixed time, so two backups of unchanged data can be compared byte by
// byte. The time ends in .7 seconds to show that the manifest cuts it to 09:30:00 and does not
// round up to 09:30:01.
std::string RunBackup(const Context& ctx, store::DB& db, const std::string& files_dir,
                      Manifest* manifest = nullptr) {
  clock::Fake clock(At("2026-03-01 09:30:00.700000+00:00"));
  std::ostringstream out;
  Manifest m = Backup(ctx, db, out, "v1.0.0", files_dir, clock);
  if (manifest != nullptr) *manifest = m;
  return out.str();
}

// Each call reads the archive through a new stream from its first byte, so the same string can be
// restored repeatedly.
Manifest RunRestore(const Context& ctx, store::DB& db, const std::string& archive, bool force,
                    const std::string& files_dir) {
  std::istringstream in(archive);
  return Restore(ctx, db, in, force, files_dir);
}

struct Direction {
  Kind from;
  Kind to;
};

// SQLite to SQLite is there in each run. When a second kind of database is available, the two
// mixed directions join it, which makes three. They show that an archive does not depend on the
// database that wrote it.
std::vector<Direction> Directions() {
  std::vector<Direction> out = {{Kind::kSQLite, Kind::kSQLite}};
  if (store::TestKinds().size() > 1) {
    out.push_back({Kind::kSQLite, Kind::kPostgres});
    out.push_back({Kind::kPostgres, Kind::kSQLite});
  }
  return out;
}

// Each TEST_P below runs once per direction, so a failure names the pair of databases it belongs
// to.
class RoundTripTest : public ::testing::TestWithParam<Direction> {};

TEST_P(RoundTripTest, RestoresEveryTableAndFile) {
  Context ctx;
  Fixture source = NewDatabase(ctx, GetParam().from);
  Fill(ctx, source);
  FilesDir files;
  FillFiles(files.path());
  Manifest written;
  std::string archive = RunBackup(ctx, source.db(), files.path(), &written);
  EXPECT_EQ(written.dialect, store::KindName(GetParam().from));
  // The number is compared with the SQLite migrations even when the source is PostgreSQL: both
  // dialects have to end at the same version, or an archive of one could not be restored into the
  // other.
  EXPECT_EQ(written.schema_version, migrations::Latest("sqlite"));
  EXPECT_EQ(written.Rows("number_sequences"), 2);
  EXPECT_EQ(written.Rows("audit_log"), 301);
  for (const Table& t : written.tables) {
    EXPECT_TRUE(store::TableExists(ctx, source.db(), source.db().kind(), t.name)) << t.name;
  }
  ASSERT_EQ(written.files.size(), 2u);
  // Paths are listed in byte order, and '.' sorts before 'm'. The manifest lists them the same way
  // on each run, whatever order the file system returns.
  EXPECT_EQ(written.files[0].path, "files/.cache/kept.bin");
  EXPECT_EQ(written.files[1].path, "files/m1/doc.bin");
  EXPECT_EQ(written.files[1].size, 8);
  EXPECT_EQ(written.files[1].sha256, crypto::SHA256Hex(std::string("\x00sealed\xff", 8)));

  Fixture target = NewDatabase(ctx, GetParam().to);
  FilesDir restored_files;
  Manifest read = RunRestore(ctx, target.db(), archive, false, restored_files.path());
  EXPECT_EQ(read.TotalRows(), written.TotalRows());
  EXPECT_EQ(read.CreatedAtText(), "2026-03-01 09:30:00Z");
  EXPECT_EQ(DumpAll(ctx, target.db()), DumpAll(ctx, source.db()));
  EXPECT_EQ(ReadFile(restored_files.path() + "/m1/doc.bin"), std::string("\x00sealed\xff", 8));
  EXPECT_EQ(ReadFile(restored_files.path() + "/.cache/kept.bin"), "kept");
  EXPECT_FALSE(fs::exists(restored_files.path() + "/m1/.tmp-123"));
  EXPECT_FALSE(fs::exists(restored_files.path() + "/m1/link"));
  // The mask removes the file-type bits and leaves the permissions. Restored files have to be
  // readable and writable by their owner alone.
  struct stat st {};
  ASSERT_EQ(::stat((restored_files.path() + "/m1/doc.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  if (source.stand_ins) {
    // The cancelled charge had been exported: restorable only when its two guarded columns
    // are set together.
    auto row = target.db().QueryRow(
        ctx, "SELECT COUNT(*) FROM charges WHERE payment_status = 'cancelled' AND "
             "invoicing_status = 'exported'");
    EXPECT_EQ(row->Int(0), 1);
    row = target.db().QueryRow(ctx, "SELECT COUNT(*) FROM customers WHERE merged_into_id IS NOT NULL");
    EXPECT_EQ(row->Int(0), 1);
  }

  // The charge guards still stand after the restore.
  for (const char* sql : {"UPDATE charges SET description = 'x' WHERE payment_status = 'cancelled'",
                          "DELETE FROM charge_offsets", "DELETE FROM charge_export_items"}) {
    // SQLite runs a trigger once per affected row, so a statement that matches no rows would pass
    // silently. The three statements can throw here because the restore brought back a cancelled
    // charge, an offset and an export item.
    EXPECT_THROW(target.db().Exec(ctx, sql), Error) << sql;
  }

  // The same archive again: refused without force, accepted with it.
  try {
    RunRestore(ctx, target.db(), archive, false, restored_files.path());
    ADD_FAILURE() << "restored into a full database";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "backup: the database is not empty (use --force to wipe it)");
    EXPECT_TRUE(errors::Is(e, kErrNotEmpty));
  }
  // A forced restore goes by this executable's migrations, and tables created by the test are not
  // among them. The second pass over a full database is therefore tried only with the migrated
  // schema.
  if (!target.stand_ins) {
    RunRestore(ctx, target.db(), archive, true, restored_files.path());
    EXPECT_EQ(DumpAll(ctx, target.db()), DumpAll(ctx, source.db()));
  }
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so the two kinds
// are joined as in "sqlite_to_postgres".
std::string DirectionName(const ::testing::TestParamInfo<Direction>& info) {
  return std::string(store::KindName(info.param.from)) + "_to_" +
         std::string(store::KindName(info.param.to));
}

INSTANTIATE_TEST_SUITE_P(Dialects, RoundTripTest, ::testing::ValuesIn(Directions()),
                         DirectionName);

// Unpacks with zlib directly and not through TarGzReader, so the layout test sees the bytes as
// they are and a mistake shared by the project's reader and writer cannot hide.
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  // 31 is the largest window, 15 bits, plus 16, which makes zlib accept a gzip header and nothing
  // else.
  EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // inflate lowers avail_out by what it produced, so the difference is the number of valid bytes
    // in the buffer. The loop ends at the first result other than Z_OK; input that stops early
    // ends it without Z_STREAM_END and fails the check below.
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keeps the entries in archive order and keeps duplicates, which a map would merge. Tests depend
// on this: entry 0 is the manifest of a good archive, and some of them repeat an entry on purpose.
// Next() moves to an entry, and Read() is called until it returns 0.
Entries ReadEntries(const std::string& archive) {
  std::istringstream in(archive);
  TarGzReader r(in);
  EXPECT_TRUE(r.Open());
  Entries out;
  while (auto name = r.Next()) {
    std::string content;
    char buf[4096];
    while (size_t n = r.Read(buf, sizeof buf)) content.append(buf, n);
    out.emplace_back(*name, content);
  }
  return out;
}

// Packs whatever it is given, without comparing it with the manifest, which is how the tests
// obtain archives whose tar structure is sound but whose content is not. The size has to be
// announced in Begin before the content, and Close ends the archive, so the string is read only
// afterwards.
std::string Build(const Entries& entries) {
  std::ostringstream out;
  TarGzWriter w(out);
  for (const auto& [name, content] : entries) {
    w.Begin(name, static_cast<int64_t>(content.size()), At("2026-03-01 09:30:00.000000+00:00"));
    w.Write(content);
  }
  w.Close();
  return out.str();
}

// Times over the whole calendar the system stores, including those past where 64 bits of
// nanoseconds end (1677-09-21 and 2262-04-11), keep their exact value through backup and restore.
TEST_P(RoundTripTest, TimesOverTheWholeCalendar) {
  // Each pair holds a time as the test parses it and as the archive must spell it: trailing zeros
  // of the fraction are dropped, so .500000 becomes .5 and a zero fraction disappears. Signed
  // 64-bit nanoseconds around 1970 reach from 1677-09-21 00:12:43.145224192 to 2262-04-11
  // 23:47:16.854775807. So .854775 still fits and .854776 does not, and .145224 at the lower end
  // is already just outside.
  const std::pair<std::string_view, std::string_view> times[] = {
      {"0001-01-01 00:00:00.000000+00:00", "0001-01-01T00:00:00Z"},
      {"1677-09-21 00:12:43.145224+00:00", "1677-09-21T00:12:43.145224Z"},
      {"1677-09-20 23:59:59.999999+00:00", "1677-09-20T23:59:59.999999Z"},
      {"1678-01-01 00:00:00.000001+00:00", "1678-01-01T00:00:00.000001Z"},
      {"2262-04-11 23:47:16.854775+00:00", "2262-04-11T23:47:16.854775Z"},
      {"2262-04-11 23:47:16.854776+00:00", "2262-04-11T23:47:16.854776Z"},
      {"2263-01-01 00:00:00.000000+00:00", "2263-01-01T00:00:00Z"},
      {"4052-01-02 12:00:00.500000+00:00", "4052-01-02T12:00:00.5Z"},
      {"9999-12-31 23:59:59.999999+00:00", "9999-12-31T23:59:59.999999Z"},
  };
  Context ctx;
  Fixture source = NewDatabase(ctx, GetParam().from);
  source.db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    int n = 0;
    for (const auto& [text, portable] : times) {
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'T', ?, ?)",
              {store::NewID(), "u" + std::to_string(n++) + "@b.it", At(text), At(kT0)});
    }
  });
  std::string archive = RunBackup(ctx, source.db(), "");
  std::string users;
  for (const auto& [name, content] : ReadEntries(archive)) {
    if (name == "tables/users.jsonl") users = content;
  }
  for (const auto& [text, portable] : times) {
    // The search includes the key and both quotes. Without the key, updated_at could match as
    // well, and without the closing quote a longer fraction would pass unnoticed.
    EXPECT_NE(users.find("\"created_at\":\"" + std::string(portable) + "\""), std::string::npos)
        << portable << " missing from " << users;
  }
  Fixture target = NewDatabase(ctx, GetParam().to);
  RunRestore(ctx, target.db(), archive, false, "");
  EXPECT_EQ(DumpAll(ctx, target.db()), DumpAll(ctx, source.db()));
  for (const auto& [text, portable] : times) {
    // Looks each time up in the target by a bound value, in the form that database stores and
    // compares. Equal dumps alone would not show a time that both sides misread in the same way.
    auto row = target.db().QueryRow(ctx, "SELECT COUNT(*) FROM users WHERE created_at = ?", {At(text)});
    EXPECT_EQ(row->Int(0), 1) << text;
  }
}

TEST(BackupTimes, ManifestDateAndTheCalendarsEdges) {
  for (std::string_view when : {"0001-01-01T00:00:00Z", "1677-09-21T00:12:43Z", "2263-01-01T00:00:00Z",
                                "9999-12-31T23:59:59Z"}) {
    Manifest m;
    m.format = std::string(kFormat);
    m.created_at = store::ParseBackupTime(when).Micros();
    Manifest back = DecodeManifest(EncodeManifest(m));
    EXPECT_EQ(back.created_at, m.created_at) << when;
    std::string text = back.CreatedAtText();
    // The expected text is the input with its 'T' at position 10 replaced by a space:
    // 2263-01-01T00:00:00Z becomes 2263-01-01 00:00:00Z.
    EXPECT_EQ(text, std::string(when.substr(0, 10)) + " " + std::string(when.substr(11)));
  }
  // Written with an offset that carries it outside years 0001 to 9999: refused, never wrapped.
  for (std::string_view bad : {"9999-12-31T23:30:00-01:00", "0001-01-01T00:30:00+01:00"}) {
    try {
      // Converted to UTC, the first time is 00:30 on 1 January 10000 and the second 23:30 on the
      // last day of the year before 0001, although both look valid as written.
      store::ParseBackupTime(bad);
      ADD_FAILURE() << bad << " parsed";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "time out of range \"" + std::string(bad) + "\"");
    }
  }
  // Backup times keep nine digits, more than the microseconds used elsewhere in these tests, and
  // the last nanosecond of year 9999 is still in range.
  EXPECT_EQ(store::FormatBackupTime(store::ParseBackupTime("9999-12-31T23:59:59.999999999Z")),
            "9999-12-31T23:59:59.999999999Z");
  // Subtracting the offset of 59 minutes gives exactly the first instant of year 0001, so this one
  // is accepted. The offset itself is not kept here: the text comes back in UTC.
  EXPECT_EQ(store::FormatBackupTime(store::ParseBackupTime("0001-01-01T00:59:00+00:59")),
            "0001-01-01T00:00:00Z");
}

TEST(ArchiveFormat, LayoutAndDeterministicBytes) {
  Context ctx;
  Fixture f = NewDatabase(ctx, Kind::kSQLite);
  Fill(ctx, f);
  std::string a = RunBackup(ctx, f.db(), "");
  // An empty directory name and one that does not exist both mean that there are no files. The
  // archives have to match to the last byte, which also rules out anything that varies between
  // runs, such as the real time or an unordered listing.
  EXPECT_EQ(a, RunBackup(ctx, f.db(), "/nonexistent/files"));

  std::string tar = Gunzip(a);
  ASSERT_GE(tar.size(), 1024u);
  EXPECT_EQ(tar.size() % 512, 0u);
  // The offsets are those of a tar header: name at 0, mode at 100, owner and group ids at 108 and
  // 116, time at 136, type at 156, the format mark at 257 and the owner and group names from 265.
  // Ids of zero and empty names keep the archive independent of the account that made it.
  EXPECT_EQ(tar.substr(0, 14), std::string("manifest.json\0", 14));
  EXPECT_EQ(tar.substr(100, 8), std::string("0000600\0", 8));
  // The literal is split because digits straight after \0 would be read as part of the octal
  // escape and yield fewer bytes than the stated 16. The "ustar" literal below is split for the
  // same reason.
  EXPECT_EQ(tar.substr(108, 16), std::string("0000000\0" "0000000\0", 16));
  // 2026-03-01T09:30:00Z, the manifest's time, truncated to the second.
  EXPECT_EQ(tar.substr(136, 12), fmt::format("{:011o}", 1772357400) + std::string(1, '\0'));
  EXPECT_EQ(tar[156], '0');
  EXPECT_EQ(tar.substr(257, 8), std::string("ustar\0" "00", 8));
  EXPECT_EQ(tar.substr(265, 64), std::string(64, '\0'));
  // Two blocks of 512 zero bytes end a tar archive. The earlier size check ensures that this
  // subtraction cannot wrap around.
  EXPECT_EQ(tar.substr(tar.size() - 1024), std::string(1024, '\0'));

  Entries entries = ReadEntries(a);
  ASSERT_GT(entries.size(), 1u);
  const std::string& manifest = entries[0].second;
  EXPECT_TRUE(manifest.starts_with("{\n  \"format\": \"vorlo-backup/1\",\n  \"vorlo_version\": "
                                   "\"v1.0.0\",\n  \"schema_version\": "))
      << manifest.substr(0, 200);
  EXPECT_NE(manifest.find("\"dialect\": \"sqlite\",\n  \"created_at\": \"2026-03-01T09:30:00Z\",\n"
                          "  \"tables\": [\n    {\n      \"name\": \"organizations\",\n"
                          "      \"file\": \"tables/organizations.jsonl\",\n      \"rows\": 1,"),
            std::string::npos);
  // Without stored files the member is left out altogether and not written as an empty list.
  EXPECT_EQ(manifest.find("\"files\""), std::string::npos);
  EXPECT_NE(manifest.back(), '\n');
  EXPECT_EQ(entries[1].first, "tables/organizations.jsonl");
  const std::string& org = entries[1].second;
  // Columns come in byte order of their names, a JSON column is embedded as an object and not as a
  // quoted string, and an absent value is written as null.
  EXPECT_TRUE(org.starts_with("{\"billing_address\":{\"a\":\"x\\u003cy\",\"b\":[1,{\"c\":3,\"d\":2}]},\"created_at\":"
                              "\"2026-01-02T03:04:05.123456Z\",\"fiscal_code\":null,\"id\":"))
      << org;
  EXPECT_TRUE(org.ends_with("}\n"));
  Manifest m = DecodeManifest(manifest);
  // The checksum covers the uncompressed entry as it stands, including the final newline.
  EXPECT_EQ(m.tables[0].sha256, crypto::SHA256Hex(org));
  for (size_t i = 0; i < m.tables.size(); ++i) {
    // Tables follow the manifest in the order it lists them, so table i is entry i + 1.
    EXPECT_EQ(entries[i + 1].first, m.tables[i].file);
  }
}

// Every test gets a new instance and so its own good archive and empty target. Tests copy entries_
// and damage the copy, which leaves the original usable for the next case in the same test.
class RefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fixture source = NewDatabase(ctx_, Kind::kSQLite);
    Fill(ctx_, source);
    FillFiles(source_files_.path());
    // Only the entries outlive SetUp; the source database goes away at its end. What a test
    // restores can come from the archive alone.
    entries_ = ReadEntries(RunBackup(ctx_, source.db(), source_files_.path()));
    target_ = NewDatabase(ctx_, Kind::kSQLite);
  }

  Manifest manifest() const { return DecodeManifest(entries_[0].second); }
  // Swaps the manifest and leaves the other entries as they were. A case that also changes an
  // entry's content and wants to get past the checksum has to put the new checksum into `m`
  // itself.
  Entries WithManifest(const Manifest& m) const {
    Entries e = entries_;
    e[0].second = EncodeManifest(m);
    return e;
  }
  // After reporting an unknown name it returns 0, the manifest's position, so that the caller's
  // indexing stays within the vector.
  size_t Index(std::string_view name) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == name) return i;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }

  // Restores `archive` and expects `message`; the target database and files stay untouched.
  void ExpectRefused(const std::string& archive, std::string_view message,
                     const Sentinel& sentinel, bool force = false) {
    try {
      RunRestore(ctx_, target_.db(), archive, force, target_files_.path());
      ADD_FAILURE() << "restored; wanted " << message;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
      EXPECT_TRUE(errors::Is(e, sentinel)) << e.what();
    }
    // The check is meaningful only while the target is still empty: a successful load of this
    // archive would leave one organization. Tests that have already restored something have to
    // count for themselves.
    EXPECT_EQ(store::CountRows(ctx_, target_.db(), "organizations"), 0) << message;
    EXPECT_FALSE(fs::exists(target_files_.path())) << message;
  }

  Context ctx_;
  FilesDir source_files_, target_files_;
  Entries entries_;
  Fixture target_;
};

TEST_F(RefusalTest, CorruptArchivesTouchNothing) {
  const std::string corrupt = "backup: archive is corrupt: ";
  const std::string not_backup = "backup: not a Vorlo backup";
  ExpectRefused("plain text, not gzip", not_backup, kErrNotBackup);
  ExpectRefused(Gunzip(Build(entries_)), not_backup, kErrNotBackup);  // tar without gzip

  // All tables and files are intact here, but the manifest is gone. Since it has to be the first
  // entry, the archive is not even recognized as a backup.
  Entries table_first(entries_.begin() + 1, entries_.end());
  ExpectRefused(Build(table_first), not_backup, kErrNotBackup);

  Manifest other = manifest();
  other.format = "vorlo-backup/2";
  ExpectRefused(Build(WithManifest(other)), not_backup, kErrNotBackup);

  Entries big = entries_;
  // Whitespace after a JSON document does not change its meaning, so the extra mebibyte matters
  // for its size alone.
  big[0].second += std::string(1 << 20, ' ');
  ExpectRefused(Build(big), not_backup, kErrNotBackup);

  Manifest unknown = manifest();
  unknown.tables[0].name = "secrets";
  ExpectRefused(Build(WithManifest(unknown)), corrupt + "unexpected table \"secrets\"", kErrCorrupt);

  Manifest renamed = manifest();
  // The file name has to be the one that belongs to the table's name. It is refused although the
  // table itself is known, and the message names the table and not the path.
  renamed.tables[0].file = "tables/../organizations.jsonl";
  ExpectRefused(Build(WithManifest(renamed)), corrupt + "unexpected table \"organizations\"",
                kErrCorrupt);

  // Paths have to be in their simplest form already. "files/a/../b" is refused even though it
  // would end up inside the directory as files/b, so no path is tidied up and then accepted.
  for (std::string bad : {"files/../etc/passwd", "files/a/../b", "files/", "files//a", "/etc/x",
                          "files/./a"}) {
    Manifest m = manifest();
    m.files[0].path = bad;
    ExpectRefused(Build(WithManifest(m)), corrupt + "unexpected file \"" + bad + "\"",
                  kErrCorrupt);
  }

  Entries extra = entries_;
  extra.emplace_back("notes.txt", "hello");
  ExpectRefused(Build(extra), corrupt + "unexpected entry \"notes.txt\"", kErrCorrupt);

  Entries climbing = entries_;
  climbing.emplace_back("../../etc/cron.d/x", "boom");
  ExpectRefused(Build(climbing), corrupt + "unexpected entry \"../../etc/cron.d/x\"", kErrCorrupt);

  // The repeated table arrives after the stored files and is reported as unexpected, while the
  // repeated file below is reported as a duplicate. The two cases therefore need different
  // messages.
  Entries twice_table = entries_;
  twice_table.push_back(entries_[1]);
  ExpectRefused(Build(twice_table), corrupt + "unexpected entry \"tables/organizations.jsonl\"",
                kErrCorrupt);

  Entries twice_file = entries_;
  twice_file.push_back(entries_.back());
  ExpectRefused(Build(twice_file), corrupt + "duplicate entry \"" + entries_.back().first + "\"",
                kErrCorrupt);

  Entries flipped = entries_;
  size_t users = Index("tables/users.jsonl");
  // Flipping one bit keeps the length and the number of lines, so the checksum is what has to
  // notice it.
  flipped[users].second[5] ^= 1;
  ExpectRefused(Build(flipped), corrupt + "checksum of users.jsonl", kErrCorrupt);

  Entries file_flipped = entries_;
  file_flipped.back().second[0] ^= 1;
  ExpectRefused(Build(file_flipped), corrupt + "checksum of doc.bin", kErrCorrupt);

  // A stored file longer than the manifest says is cut off at that size, not written out.
  Entries grown = entries_;
  grown.back().second += std::string(1 << 20, 'x');
  ExpectRefused(Build(grown), corrupt + "checksum of doc.bin", kErrCorrupt);

  Entries missing = entries_;
  missing.erase(missing.begin() + static_cast<long>(users));
  ExpectRefused(Build(missing), corrupt + "missing table files", kErrCorrupt);

  Entries truncated = entries_;
  std::string cut = Build(truncated);
  // A gzip stream ends with an 8-byte trailer, so cutting 20 bytes removes that and the end of the
  // compressed data. The point at which reading fails depends on the compression, so only the kind
  // of error is checked and not its text.
  cut.resize(cut.size() - 20);
  try {
    RunRestore(ctx_, target_.db(), cut, false, target_files_.path());
    ADD_FAILURE() << "restored a truncated archive";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrCorrupt)) << e.what();
  }
}

// Each case gives the manifest the checksum of the damaged table, so the archive passes the check
// before the load and fails only while rows are being inserted. An organizations table that is
// still empty afterwards shows that the transaction took every other table back with it.
TEST_F(RefusalTest, BadRowsRollBackTheWholeLoad) {
  struct Case {
    std::string line;  // replaces the users table's only line
    int64_t rows;
    std::string message;
  };
  std::string user = entries_[Index("tables/users.jsonl")].second;
  std::string no_name = user;
  // The pattern with its quotes and colon is 7 characters long, and the key is replaced together
  // with them. The row stays valid JSON but lacks a column that the table needs.
  no_name.replace(no_name.find("\"name\":"), 7, "\"nom\":");
  std::string bad_time = user;
  // The key, its quotes, the colon and the opening quote take 14 characters, so the position is
  // that of the year, and its four digits 2026 become 20x6.
  bad_time.replace(bad_time.find("\"created_at\":\"") + 14, 4, "20x6");
  // The row counts are part of the cases. A broken second line needs a count of 2 to be reached at
  // all, and the last case has a single good line under a count of 2, so only the final comparison
  // can refuse it.
  const Case cases[] = {
      {"[1,2]\n", 1, "backup: restore users: backup: archive is corrupt: line 1"},
      {user + "{\n", 2, "backup: restore users: backup: archive is corrupt: line 2"},
      {no_name, 1, "backup: restore users: backup: archive is corrupt: column name missing"},
      {bad_time, 1,
       "backup: restore users: column created_at: unparsable time \"20x6-01-02T03:04:05.123456Z\""},
      {user, 2, "backup: restore users: backup: archive is corrupt: 1 rows, manifest says 2"},
  };
  for (const Case& c : cases) {
    Manifest m = manifest();
    for (Table& t : m.tables) {
      if (t.name != "users") continue;
      t.rows = c.rows;
      t.sha256 = crypto::SHA256Hex(c.line);
    }
    Entries e = WithManifest(m);
    e[Index("tables/users.jsonl")].second = c.line;
    try {
      RunRestore(ctx_, target_.db(), Build(e), false, target_files_.path());
      ADD_FAILURE() << "restored " << c.line;
    } catch (const Error& err) {
      EXPECT_EQ(std::string(err.what()), c.message);
    }
    EXPECT_EQ(store::CountRows(ctx_, target_.db(), "organizations"), 0) << c.message;
    EXPECT_FALSE(fs::exists(target_files_.path()));
  }
}

// A table entry that claims a huge row count and expands far beyond its compressed bytes is
// cut off after a bounded multiple of the archive's size, not when the checksum fails at the end.
TEST_F(RefusalTest, ExtractionIsBoundedByTheArchivesBytes) {
  Manifest m = manifest();
  m.tables[0].rows = 1'000'000'000'000;
  Entries e = WithManifest(m);
  // 64 MiB of one letter without a newline: the row count has nothing to count, and the content
  // compresses to very little.
  e[Index(m.tables[0].file)].second = std::string(64 << 20, 'a');
  std::string archive = Build(e);
  // 128 times 512 KiB is 64 MiB, the size of the entry. A smaller archive puts that multiple below
  // what the entry expands to, so the limit is certain to matter.
  ASSERT_LT(archive.size(), 512u << 10);
  TempDir dir("vorlo-test-bound-");
  std::istringstream in(archive);
  try {
    // Called directly and not through Restore, so the test chooses the directory and can measure
    // the partial file after the failure.
    Extract(in, dir.path());
    ADD_FAILURE() << "extracted";
  } catch (const Error& err) {
    EXPECT_EQ(std::string(err.what()), "backup: archive is corrupt: " + m.tables[0].name +
                                           ".jsonl expands beyond 128 times the archive's size");
    EXPECT_TRUE(errors::Is(err, kErrCorrupt));
  }
  uintmax_t written = fs::file_size(dir.path() + "/" + m.tables[0].name + ".jsonl");
  // The limit has a fixed part of 1 MiB plus 128 times the archive. An archive of 100 KiB may thus
  // write 13.5 MiB, far less than the 64 MiB it claims.
  EXPECT_LE(written, (1u << 20) + 128 * archive.size());

  // More lines than the manifest counts: refused at the first one past it.
  m = manifest();
  m.tables[0].rows = 1;
  e = WithManifest(m);
  e[Index(m.tables[0].file)].second = std::string(2 << 20, '\n');
  ExpectRefused(Build(e), "backup: archive is corrupt: checksum of " + m.tables[0].name + ".jsonl",
                kErrCorrupt);
}

TEST_F(RefusalTest, SchemaVersionAndFilesDirectory) {
  std::string archive = Build(entries_);
  try {
    RunRestore(ctx_, target_.db(), archive, false, "");
    ADD_FAILURE() << "restored files without a directory";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "backup: the archive contains files but no files directory was given");
  }
  int64_t latest = migrations::Latest("sqlite");
  Manifest old = manifest();
  old.schema_version = 3;
  ExpectRefused(Build(WithManifest(old)),
                fmt::format("backup: schema version differs from the database: archive 3, "
                            "database {}",
                            latest),
                kErrSchemaVersion);

  // With force the archive is checked against this build's schema before anything is wiped.
  RunRestore(ctx_, target_.db(), archive, false, target_files_.path());
  int64_t orgs = store::CountRows(ctx_, target_.db(), "organizations");
  ASSERT_EQ(orgs, 1);
  try {
    RunRestore(ctx_, target_.db(), Build(WithManifest(old)), true, target_files_.path());
    ADD_FAILURE() << "forced an archive of another schema";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrSchemaVersion)) << e.what();
  }
  // The target holds real data by now. An unchanged count shows that the version was compared
  // before the forced wipe began.
  EXPECT_EQ(store::CountRows(ctx_, target_.db(), "organizations"), orgs);
}

TEST(BackupFiles, FileChangedDuringTheBackupFailsIt) {
  FilesDir files;
  WriteFile(files.path() + "/a.bin", "one");
  TempDir tmp("vorlo-test-");
  Manifest m;
  m.format = std::string(kFormat);
  // Listing records each file's size and checksum, and WriteArchive reads the files again later.
  // The overwrite between the two steps stands for a server that changes a file during a backup;
  // with the size unchanged, the content has to give it away.
  m.files = ListFiles(files.path());
  ASSERT_EQ(m.files.size(), 1u);
  WriteFile(files.path() + "/a.bin", "two");  // same size, other content
  std::ostringstream out;
  try {
    WriteArchive(out, m, tmp.path(), files.path());
    ADD_FAILURE() << "archived a changed file";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "backup: files: files/a.bin changed while the backup ran");
  }
}

TEST(BackupFiles, PathRules) {
  // The rules work on the text alone. Empty and "." steps vanish and ".." cancels the step before
  // it, so "c/.." disappears. A leading ".." stays when there is nothing to cancel, is dropped
  // directly under the root, and an empty path becomes ".".
  EXPECT_EQ(CleanPath("a//b/./c/.."), "a/b");
  EXPECT_EQ(CleanPath("../a"), "../a");
  EXPECT_EQ(CleanPath("/../a"), "/a");
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_TRUE(ValidFilePath("files/m1/doc.bin"));
  EXPECT_TRUE(ValidFilePath("files/.hidden/x"));
  // A valid path begins with "files/", names something below it and is already clean, so a
  // trailing slash is refused as well.
  for (std::string_view bad : {"files/", "files/..", "files/../x", "files/a/", "file/a", "files/a/../b",
                               "files/a//b", "tables/x"}) {
    EXPECT_FALSE(ValidFilePath(bad)) << bad;
  }
}

TEST(TarGz, LongNamesRoundTrip) {
  // A tar header has 100 bytes for the name and 155 for a prefix, divided at a slash. This name of
  // 217 characters fits when split into 126 and 90. The next one has 306 with a last part of 300,
  // so no split can hold it and it takes another way through the writer.
  std::string long_name = "files/" + std::string(120, 'd') + "/" + std::string(90, 'f');
  std::string longer = "files/" + std::string(300, 'x');
  std::string archive = Build({{"manifest.json", "{}"}, {long_name, "a"}, {longer, "bb"}});
  Entries back = ReadEntries(archive);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].first, long_name);
  EXPECT_EQ(back[1].second, "a");
  EXPECT_EQ(back[2].first, longer);
  EXPECT_EQ(back[2].second, "bb");
}

}  // namespace
}  // namespace vorlo::backup
