/*
 * Exercises merging and anonymising through the service, on a test database and a file store in a
 * temporary directory. Customers and consents are made by the service; vessels, links, documents,
 * deadlines and file rows are inserted with plain SQL. Each test first makes the operation fail at
 * its last write and compares the tables with a snapshot taken before, then runs it for real and
 * counts what moved or went. The refusals that depend on the new version or state follow at the
 * end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "domain/auth/errors.h"
#include "domain/customer/service.h"
#include "domain/event/testing_test.h"
#include "store/customers.h"
#include "store/db/errors.h"

namespace vorlo::customer {
namespace {

// Every table a merge or an anonymisation touches, read back whole for before/after checks.
constexpr std::string_view kMergeTables[] = {"customers",      "consents",     "vessels",
                                             "vessel_parties", "documents",    "deadlines",
                                             "stored_files",   "audit_log",    "outbox_events"};

// The service is given pointers to the file store, outbox and audit writer, so these are declared
// before it and destroyed after it.
class CustomerMergeTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ may be
    // set only after the call.
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "vorlo-merge-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.keys = keys_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.files = files_.get();
    svc_ = std::make_unique<Service>(std::move(deps));
    user_id_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_id_, "office@example.org", "Anna Ufficio", now_, now_});
    office_ = auth::Principal{.kind = "user",
                              .user_id = user_id_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Every person gets the same fiscal code, so the tests rely on Create accepting duplicates. The
  // contact data, IBAN, notes and tag give the erasure something to remove.
  std::string Person(std::string last, std::string first = "Mario") {
    Patch p;
    p.kind = "person";
    p.last_name = std::move(last);
    p.first_name = std::move(first);
    p.fiscal_code = "RSSMRA85T10A562S";
    p.emails = std::vector<Contact>{{"", p.last_name->substr(0, 3) + "@example.it"}};
    p.phones = std::vector<Contact>{{"", "333 123 4567"}};
    p.iban = "IT60X0542811101000000123456";
    p.notes = "secret note";
    p.tags = std::vector<std::string>{"vip"};
    return svc_->Create(ctx_, office_, marina_.ID(), p).customer.id;
  }
  // No version is given here; the tests count on the column starting at 1.
  std::string Vessel(std::string name) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
              "VALUES (?, ?, ?, 1000, 300, ?, ?)",
              {id, marina_.ID(), name, now_, now_});
    return id;
  }
  // A share of 0 is stored as NULL, as for the skipper link, which has no share.
  void Link(const std::string& vessel, const std::string& customer, std::string role,
            int64_t share = 0) {
    db().Exec(ctx_,
              "INSERT INTO vessel_parties (id, marina_id, vessel_id, customer_id, role, "
              "share_millis, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), vessel, customer, role,
               share > 0 ? store::Value(share) : store::Value(), now_, now_});
  }
  // A stored file with a sealed blob; answers the file id.
  std::string File(std::string* key = nullptr) {
    // The id is made first because the file store takes it; the row then records the storage key
    // that came back.
    std::string id = store::NewID();
    std::istringstream in("%PDF-1.4 scan");
    filestore::Blob b = files_->Put(ctx_, marina_.ID(), id, in, 1 << 20);
    db().Exec(ctx_,
              "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
              "sha256, storage_key, created_at, updated_at) "
              "VALUES (?, ?, 'document', 'application/pdf', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), b.size, b.sha256, b.storage_key, now_, now_});
    if (key) *key = b.storage_key;
    return id;
  }
  // A document of the customer (or, with owner_type "vessel", of the vessel) with an expiry
  // deadline; answers the document id.
  std::string Doc(const std::string& owner, std::string owner_type, std::string file_id = "") {
    std::string id = store::NewID();
    bool customer = owner_type == "customer";
    // Exactly one of customer_id and vessel_id is set and the other is NULL. The sealed number is
    // just a plain word, so no test may try to decrypt it.
    db().Exec(ctx_,
              "INSERT INTO documents (id, marina_id, owner_type, customer_id, vessel_id, type, "
              "number_enc, file_id, file_name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, 'passport', 'sealed', ?, ?, ?, ?)",
              {id, marina_.ID(), owner_type, customer ? store::Value(owner) : store::Value(),
               customer ? store::Value() : store::Value(owner),
               file_id.empty() ? store::Value() : store::Value(file_id),
               file_id.empty() ? store::Value() : store::Value("scan.pdf"), now_, now_});
    // The deadline follows the document's owner: that of a vessel document has no customer id,
    // which is why it outlives the customer's anonymisation.
    Deadline("document", id, customer ? owner : "", customer ? "" : owner);
    return id;
  }
  void Deadline(std::string source_type, const std::string& source, const std::string& customer,
                const std::string& vessel = "") {
    db().Exec(ctx_,
              "INSERT INTO deadlines (id, marina_id, source_type, source_id, kind, customer_id, "
              "vessel_id, due_on, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'identity_document', ?, ?, '2027-01-01', ?, ?)",
              {store::NewID(), marina_.ID(), source_type, source,
               customer.empty() ? store::Value() : store::Value(customer),
               vessel.empty() ? store::Value() : store::Value(vessel), now_, now_});
  }
  void Consent(const std::string& customer) {
    svc_->RecordConsent(ctx_, office_, marina_.ID(), customer,
                        {"privacy", "v1", true, "desk"});
  }

  // Each table's rows, every cell as text, in id order (audit_log and outbox by all columns).
  std::map<std::string, std::vector<std::string>> Snapshot() {
    std::map<std::string, std::vector<std::string>> out;
    for (std::string_view t : kMergeTables) {
      std::vector<std::string>& rows = out[std::string(t)];
      db().QueryEach(ctx_, "SELECT * FROM " + std::string(t), {}, [&](const store::Row& r) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
          const store::Cell& c = r.cell(i);
          line += c.type == store::Cell::Type::kNull   ? "NULL"
                  : c.type == store::Cell::Type::kInt ? std::to_string(c.int_value)
                                                       : c.text;
          line += "|";
        }
        rows.push_back(std::move(line));
      });
      // The query asks for no order, so the rows are sorted as text to make two snapshots
      // comparable.
      std::sort(rows.begin(), rows.end());
    }
    return out;
  }
  int64_t Scalar(const std::string& sql, std::initializer_list<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // Runs fn with the outbox table out of the way, so the operation fails at its very end.
  template <class F>
  void FailingAtTheEnd(F&& fn) {
    // Both operations write to the outbox last, so all their other changes have already been made
    // when the missing table stops them.
    db().Exec(ctx_, "ALTER TABLE outbox_events RENAME TO outbox_events_away");
    EXPECT_THROW(fn(), Error);
    // Reached even when fn throws nothing, since EXPECT_THROW does not end the function. The table
    // must be back before Snapshot reads it.
    db().Exec(ctx_, "ALTER TABLE outbox_events_away RENAME TO outbox_events");
  }
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }
  std::string Texts(std::string_view table, std::string_view marker_cond = "1 = 1") {
    std::string all;
    db().QueryEach(ctx_,
                   "SELECT * FROM " + std::string(table) + " WHERE " + std::string(marker_cond),
                   {}, [&](const store::Row& r) {
                     for (size_t i = 0; i < r.size(); ++i) all += r.cell(i).text + "|";
                   });
    // PostgreSQL keeps JSONB in a layout of its own, with blanks after ":" and ",".
    std::erase(all, ' ');
    // With the blanks gone, "333 123 4567" would appear as "3331234567", so text to search for has
    // to be written without blanks.
    return all;
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  std::unique_ptr<Service> svc_;
  std::string user_id_;
  auth::Principal office_;
};

TEST_P(CustomerMergeTest, MergeMovesEverythingOnceAndRollsBackWhole) {
  std::string target = Person("Rossi");
  std::string s1 = Person("Russo");
  std::string s2 = Person("Rosi");
  std::string shared = Vessel("Shared");  // target and s1 own 400 each; s1 also skipper
  std::string pair = Vessel("Pair");      // s1 and s2 own 700 and 500: capped at 1000
  Link(shared, target, "owner", 400);
  Link(shared, s1, "owner", 400);
  Link(shared, s1, "skipper");
  Link(pair, s1, "owner", 700);
  Link(pair, s2, "owner", 500);
  // Of the three documents one has a file, one has none, and one belongs to the vessel and must
  // not be counted for the target.
  std::string d1 = Doc(s1, "customer", File());
  std::string d2 = Doc(s2, "customer");
  Doc(pair, "vessel");
  Deadline("import", store::NewID(), s2);
  Consent(s1);
  Consent(s2);
  // Ten seconds on, so a row stamped by the failed attempt would differ from the fixtures and show
  // in the snapshot.
  clock_.Set(now_ + std::chrono::seconds(10));

  auto before = Snapshot();
  FailingAtTheEnd([&] { svc_->Merge(ctx_, office_, marina_.ID(), target, 1, {s1, s2}); });
  EXPECT_EQ(Snapshot(), before) << "a failed merge leaves every table as it was";

  // Version 1 is still right, as the failed attempt raised nothing. The sources come in another
  // order and s2 comes twice, to show that repeats count once.
  Customer got = svc_->Merge(ctx_, office_, marina_.ID(), target, 1, {s2, s1, s2});
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.last_name, "Rossi");
  // The sources stay as archived rows that point to the target, one version on, with none of their
  // records left in the four tables.
  for (const std::string& s : {s1, s2}) {
    for (std::string_view t : {"documents", "deadlines", "consents", "vessel_parties"}) {
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + std::string(t) + " WHERE customer_id = ?", {s}),
                0)
          << t;
    }
    store::Customer row = store::GetCustomer(ctx_, db(), marina_, s);
    EXPECT_EQ(row.merged_into_id, target);
    EXPECT_FALSE(IsZero(row.archived_at));
    EXPECT_EQ(row.version, 2);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM documents WHERE customer_id = ?", {target}), 2);
  // Two belong to the documents and one to the import; the vessel document's deadline has no
  // customer.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM deadlines WHERE customer_id = ?", {target}), 3);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM consents WHERE customer_id = ?", {target}), 2);
  EXPECT_EQ(Scalar("SELECT share_millis FROM vessel_parties WHERE vessel_id = ? AND role = "
                   "'owner'", {shared}), 800);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM vessel_parties WHERE vessel_id = ?", {shared}), 2)
      << "owner and skipper";
  // Neither link was the target's at first. Whichever moves first takes in the other, and the sum
  // of 1200 is cut to 1000.
  EXPECT_EQ(Scalar("SELECT share_millis FROM vessel_parties WHERE vessel_id = ?", {pair}), 1000);
  EXPECT_EQ(Scalar("SELECT version FROM vessels WHERE id = ?", {shared}), 2) << "raised once";
  EXPECT_EQ(Scalar("SELECT version FROM vessels WHERE id = ?", {pair}), 2);
  // A document that changes customers keeps its own version.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM documents WHERE id IN (?, ?) AND version = 1",
                   {d1, d2}), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM audit_log WHERE action = 'customer.merged_into'"), 2);
  std::vector<std::string> sorted{s1, s2};
  std::sort(sorted.begin(), sorted.end());
  // Texts has removed the blanks, so the two ids stand with only quotes and a comma between them,
  // however the database spaces its JSON.
  std::string payload = Texts("outbox_events", "type = 'customer.merged'");
  EXPECT_NE(payload.find(sorted[0] + "\",\"" + sorted[1]), std::string::npos) << payload;

  // The target is at version 2 since the merge, so the refusal comes from the state of s1 and not
  // from a stale version.
  ExpectErr([&] { svc_->Merge(ctx_, office_, marina_.ID(), target, 2, {s1}); }, kErrMerged);
  // The source is a fresh customer, which leaves the stale version 1 as the only ground for
  // refusal.
  ExpectErr([&] { svc_->Merge(ctx_, office_, marina_.ID(), target, 1, {Person("X")}); },
            kErrVersionMismatch);
  // No source at all, the target itself, and one source more than the ten allowed.
  struct Case {
    std::vector<std::string> sources;
  } refused[] = {{{}}, {{target}}, {std::vector<std::string>(11)}};
  // The ids must differ: eleven empty strings would collapse into one source and stay under the
  // limit.
  for (int i = 0; i < 11; ++i) refused[2].sources[i] = store::NewID();
  for (const Case& c : refused) {
    ExpectErr([&] { svc_->Merge(ctx_, office_, marina_.ID(), target, 2, c.sources); },
              auth::kErrInvalidInput);
  }
  ExpectErr([&] { svc_->Merge(ctx_, office_, marina_.ID(), target, 2, {store::NewID()}); },
            auth::kErrNotFound);
}

TEST_P(CustomerMergeTest, AnonymizeErasesPersonalDataAndFilesAfterCommit) {
  std::string who = Person("Esposito", "Gennaro");
  // The co-owner of the boat, whose link has to survive.
  std::string co = Person("Verdi");
  std::string boat = Vessel("Shared");
  Link(boat, who, "owner", 500);
  Link(boat, co, "owner", 500);
  std::string key1, key2;
  std::string f1 = File(&key1);
  std::string f2 = File(&key2);
  // Two documents with files and one without, so the number of deleted documents, 3, differs from
  // the number of files, 2.
  Doc(who, "customer", f1);
  Doc(who, "customer", f2);
  Doc(who, "customer");
  std::string boat_doc = Doc(boat, "vessel");
  Deadline("import", store::NewID(), who);
  Consent(who);
  clock_.Set(now_ + std::chrono::seconds(10));

  // The id is unknown and the confirmation missing as well, which shows that the id is judged
  // first.
  ExpectErr([&] { svc_->Anonymize(ctx_, office_, marina_.ID(), store::NewID(), false); },
            auth::kErrNotFound);
  ExpectErr([&] { svc_->Anonymize(ctx_, office_, marina_.ID(), who, false); },
            auth::kErrInvalidInput);
  auto before = Snapshot();
  FailingAtTheEnd([&] { svc_->Anonymize(ctx_, office_, marina_.ID(), who, true); });
  EXPECT_EQ(Snapshot(), before);
  // The snapshot covers only tables, so the blob has to be checked on disk.
  EXPECT_TRUE(std::filesystem::exists(files_->Path(key1))) << "kept after a rollback";

  svc_->Anonymize(ctx_, office_, marina_.ID(), who, true);
  store::Customer row = store::GetCustomer(ctx_, db(), marina_, who);
  EXPECT_TRUE(row.first_name.empty() && row.last_name.empty() && row.company_name.empty());
  EXPECT_TRUE(row.fiscal_code.empty() && row.vat_number.empty() && row.sdi_code.empty());
  EXPECT_TRUE(row.pec.empty() && row.nationality.empty() && row.notes.empty());
  EXPECT_TRUE(row.search_text.empty() && row.iban_enc.empty() && row.iban_last4.empty());
  EXPECT_TRUE(row.tags.empty());
  EXPECT_EQ(row.emails.Compact(), store::JSON("[]"));
  EXPECT_EQ(row.phones.Compact(), store::JSON("[]"));
  // Compared as parsed JSON, so that key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(row.billing_address.bytes()),
            nlohmann::json::parse(R"({"line1":"","line2":"","postal_code":"","city":"",)"
                                  R"("province":"","country":""})"));
  EXPECT_EQ(row.kind, "person");
  EXPECT_EQ(row.locale, "it");
  EXPECT_EQ(row.anonymized_at, now_ + std::chrono::seconds(10));
  EXPECT_EQ(row.version, 2);

  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM documents WHERE customer_id = ?", {who}), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM documents WHERE id = ?", {boat_doc}), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM deadlines"), 1) << "only the vessel document's";
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM vessel_parties WHERE vessel_id = ?", {boat}), 1);
  // Unlike a merge, removing the customer's link leaves the vessel's version alone.
  EXPECT_EQ(Scalar("SELECT version FROM vessels WHERE id = ?", {boat}), 1);
  // The consent row stays with the blanked customer.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM consents WHERE customer_id = ?", {who}), 1);
  // Retired rows keep their storage keys, so a sweep can still find a blob a crash left.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM stored_files WHERE deleted_at IS NOT NULL AND "
                   "storage_key IN (?, ?)", {key1, key2}), 2);
  EXPECT_FALSE(std::filesystem::exists(files_->Path(key1)));
  EXPECT_FALSE(std::filesystem::exists(files_->Path(key2)));
  EXPECT_NE(Texts("audit_log", "action = 'customer.anonymize'").find("\"documents_deleted\":3"),
            std::string::npos);

  // The audit and outbox rows remain after the erasure, so none of the erased values may appear in
  // them.
  std::string written = Texts("audit_log", "action = 'customer.anonymize'") +
                        Texts("outbox_events", "type = 'customer.anonymized'");
  for (std::string_view personal :
       {"Esposito", "Gennaro", "RSSMRA85T10A562S", "esp@example.it", "3331234567", "IT60X0542811101000000123456"}) {
    EXPECT_EQ(written.find(personal), std::string::npos) << personal;
  }
  // Confirmed this time, so the refusal comes from the row's state alone.
  ExpectErr([&] { svc_->Anonymize(ctx_, office_, marina_.ID(), who, true); }, kErrAnonymized);
}

VORLO_DB_SUITE(CustomerMergeTest);

}  // namespace
}  // namespace vorlo::customer
