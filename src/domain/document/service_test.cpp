/*
 * Runs the document service against a database and a blob directory on disk, with a clock that
 * tests can set. The fixture prepares an office user, a customer and an archived vessel, and its
 * helpers turn thrown errors into values to compare. The tests follow a document through creation,
 * updates, verification and deletion, then cover file uploads, rollbacks and signed links. Many of
 * them count rows and blobs after a refusal, to show that nothing was left behind. The last test
 * checks file name cleaning and needs no database.
 */
#include "domain/document/service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>

#include "domain/auth/errors.h"
#include "domain/customer/errors.h"
#include "domain/event/testing_test.h"
#include "store/audit.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/files.h"

namespace vorlo::document {
namespace {

using calendar::Date;

// Appends the value with its highest byte first, as PNG requires: 800 becomes 00 00 03 20.
void DocBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Builds only the start of a PNG: the signature and one IHDR chunk with a correct checksum. The
// text after it is not a valid chunk, so uploads of this image pass only as long as the content
// check stops at the header.
std::string DocPNG(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  // The length of the chunk data: 4 bytes of width, 4 of height and the 5 bytes added below. The
  // chunk type is not counted.
  DocBE32(s, 13);
  std::string chunk = "IHDR";
  DocBE32(chunk, w);
  DocBE32(chunk, h);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the 4 bytes of chunk type and the 13 of data, hence 17, but not the length
  // field.
  DocBE32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + "rest of the file";
}

class DocumentServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-docs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the final path can be copied only after the
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The store and the service get the same key ring.
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.keys = keys_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.files = files_.get();
    svc_ = std::make_unique<Service>(std::move(deps));
    user_id_ = AddUser("office@example.org");
    office_ = Office(user_id_);
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    // The vessel has archived_at set, so each test that uses it also shows that archived vessels
    // accept documents.
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, archived_at, "
              "created_at, updated_at) VALUES (?, ?, 'V', 1000, 300, ?, ?, ?)",
              {vessel_, marina_.ID(), now_, now_, now_});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string AddUser(std::string email) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {id, email, "Anna Ufficio", now_, now_});
    return id;
  }
  auth::Principal Office(const std::string& user) {
    return auth::Principal{.kind = "user",
                           .user_id = user,
                           .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
  }
  // A valid vessel document that tests change one field at a time. The spaces around the number
  // are there to show that it is trimmed.
  Input Insurance() {
    Input in;
    in.owner_type = "vessel";
    in.vessel_id = vessel_;
    in.type = "insurance_policy";
    in.number = " POL-123 ";
    in.issued_on = Date::FromCivil(2026, 1, 1);
    in.expires_on = Date::FromCivil(2027, 1, 1);
    return in;
  }
  Document Create(const Input& in) { return svc_->Create(ctx_, office_, marina_.ID(), in); }
  Document Upload(const std::string& id, std::string_view type, const std::string& bytes,
                  std::string_view name = "") {
    std::istringstream in(bytes);
    return svc_->UploadFile(ctx_, office_, marina_.ID(), id, type, name, in);
  }
  std::vector<store::Deadline> Deadlines(const std::string& doc) {
    return store::DeadlinesOfSource(ctx_, db(), marina_, "document", doc);
  }
  template <class F>
  std::vector<std::string> Refusal(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      auto* v = errors::As<auth::ValidationError>(e);
      EXPECT_NE(v, nullptr) << e.what();
      std::vector<std::string> out;
      if (v) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      }
      return out;
    }
    return {};
  }
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want, std::string_view what = "") {
    try {
      fn();
      ADD_FAILURE() << what << ": no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << what << ": " << e.what() << ", want " << want.text();
    }
  }
  // Counts all rows of the table, including those marked as deleted. The name is joined into the
  // SQL because a table name cannot be a bound parameter.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + std::string(table))->Int(0);
  }
  // Counts regular files at any depth, so a leftover partial file would be noticed as well.
  size_t Blobs() {
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file()) ++n;
    }
    return n;
  }

  // The key is generated anew for each test, so expectations cannot rely on fixed sealed bytes or
  // signatures.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  // Holds raw pointers to the writers and the file store above, so it is declared after them and
  // destroyed before them.
  std::unique_ptr<Service> svc_;
  std::string user_id_, customer_, vessel_;
  auth::Principal office_;
};

// Follows one document through its versions: created as 1, three updates bring it to 4, the
// repeated number to 5 and the verification to 6. The refused updates in between do not count.
TEST_P(DocumentServiceTest, DocumentAndItsDeadlineChangeTogether) {
  Document d = Create(Insurance());  // an archived vessel still takes documents
  EXPECT_EQ(d.number, "POL-123");
  EXPECT_EQ(d.row.number_enc.find("POL"), std::string::npos) << "sealed at rest";
  std::vector<store::Deadline> dl = Deadlines(d.row.id);
  ASSERT_EQ(dl.size(), 1u);
  EXPECT_EQ(dl[0].kind, "insurance");
  EXPECT_EQ(dl[0].vessel_id, vessel_);
  EXPECT_EQ(dl[0].due_on, Date::FromCivil(2027, 1, 1));
  // With a limit of 1 this reads the newest audit entry, the one written by the call just made.
  auto audit = store::ListAudit(ctx_, db(), marina_, {}, "", 1).items.front();
  EXPECT_EQ(audit.action, "document.create");
  EXPECT_EQ(audit.diff.bytes().find("POL"), std::string::npos) << "no values in the diff";

  // A moved expiry moves the deadline; a type change swaps its kind; no expiry removes it.
  Patch later;
  later.expires_on = Date::FromCivil(2028, 1, 1);
  d = svc_->Update(ctx_, office_, marina_.ID(), d.row.id, 1, later);
  EXPECT_EQ(Deadlines(d.row.id).at(0).due_on, Date::FromCivil(2028, 1, 1));
  Patch retype;
  // The type is not checked against the owner, so a vessel's document may become a passport.
  retype.type = "passport";
  d = svc_->Update(ctx_, office_, marina_.ID(), d.row.id, 2, retype);
  ASSERT_EQ(Deadlines(d.row.id).size(), 1u);
  EXPECT_EQ(Deadlines(d.row.id)[0].kind, "identity_document");
  Patch clear;
  clear.expires_on = Date();
  d = svc_->Update(ctx_, office_, marina_.ID(), d.row.id, 3, clear);
  EXPECT_TRUE(Deadlines(d.row.id).empty());

  // Field errors come before the version; the same number is a change again.
  Patch bad;
  // One character over the limit of 200 for the issuer. The dates are one day in the wrong order,
  // which gives the second error.
  bad.issuer = std::string(201, 'x');
  bad.issued_on = Date::FromCivil(2030, 1, 2);
  bad.expires_on = Date::FromCivil(2030, 1, 1);
  // Version 99 is wrong as well, but SetFields throws before the version is compared.
  EXPECT_EQ(Refusal([&] { svc_->Update(ctx_, office_, marina_.ID(), d.row.id, 99, bad); }),
            (std::vector<std::string>{"issuer/too_long", "expires_on/before_issued_on"}));
  // An empty patch has no field errors, so here the version decides.
  ExpectErr([&] { svc_->Update(ctx_, office_, marina_.ID(), d.row.id, 99, {}); },
            kErrVersionMismatch);
  Patch same;
  same.number = "POL-123";
  d = svc_->Update(ctx_, office_, marina_.ID(), d.row.id, 4, same);
  audit = store::ListAudit(ctx_, db(), marina_, {}, "", 1).items.front();
  EXPECT_NE(audit.diff.bytes().find("number"), std::string::npos);

  Verification v = svc_->Verify(ctx_, office_, marina_.ID(), d.row.id, true);
  EXPECT_TRUE(v.verified);
  ASSERT_TRUE(v.verified_by.has_value());
  EXPECT_EQ(v.verified_by->id, user_id_);
  // Verifying raises the version too, so a caller must delete with 6 and not with the 5 of the
  // last update.
  EXPECT_EQ(svc_->Get(ctx_, office_, marina_.ID(), d.row.id).row.version, 6);

  svc_->Delete(ctx_, office_, marina_.ID(), d.row.id, 6);
  ExpectErr([&] { svc_->Get(ctx_, office_, marina_.ID(), d.row.id); }, auth::kErrNotFound);
  EXPECT_EQ(Count("deadlines"), 0);
}

// Covers the order of the checks in CreateTx: owner shape, then fields, then the owner record.
TEST_P(DocumentServiceTest, CreationRefusals) {
  Input both = Insurance();
  // The vessel id from Insurance() is still set, so the input names two owners.
  both.owner_type = "customer";
  both.customer_id = customer_;
  Input boat = Insurance();
  boat.owner_type = "boat";
  // The empty type would be an error too, but it is not reported because the owner type is refused
  // first.
  boat.type = "";
  Input fields = Insurance();
  fields.type = "";
  fields.number = std::string(65, '1');
  // One day before the issue date of 2026-01-01.
  fields.expires_on = Date::FromCivil(2025, 12, 31);
  Input sixty_four = Insurance();
  sixty_four.number = std::string(64, '1');
  struct Case {
    const char* name;
    Input in;
    std::vector<std::string> want;
  } cases[] = {
      {"customer with vessel", both, {"customer_id/required"}},
      {"owner type", boat, {"owner_type/invalid"}},
      {"fields", fields, {"type/invalid", "number/too_long", "expires_on/before_issued_on"}},
      {"64 characters", sixty_four, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal([&] { Create(c.in); }), c.want) << c.name;
  // Only the case with 64 characters was stored.
  EXPECT_EQ(Count("documents"), 1);

  Input merged;
  merged.owner_type = "customer";
  merged.customer_id = customer_;
  merged.type = "passport";
  // Pointing the customer at itself is enough, since the owner check only looks at whether
  // merged_into_id is empty.
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = id WHERE id = ?", {customer_});
  ExpectErr([&] { Create(merged); }, customer::kErrMerged);
  merged.customer_id = store::NewID();
  ExpectErr([&] { Create(merged); }, auth::kErrNotFound);
  EXPECT_EQ(Count("documents"), 1);
  EXPECT_EQ(Refusal([&] { svc_->List(ctx_, office_, marina_.ID(), "", 0, {.type = "x"}); }),
            (std::vector<std::string>{"type/invalid"}));
  // A malformed id gives an empty list here, not an error.
  EXPECT_TRUE(svc_->OfVessel(ctx_, office_, marina_.ID(), "x").empty());
}

// Covers refused uploads, a rollback, the exact size limit, replacement and removal. The blob
// count is compared with the database throughout, since the two are changed by separate steps.
TEST_P(DocumentServiceTest, FilesAreCheckedReplacedAndRemoved) {
  Document d = Create(Insurance());
  std::string png = DocPNG(800, 600);
  struct Case {
    const char* name;
    std::string type;
    std::string bytes;
    const Sentinel* want;
  } refused[] = {
      {"png as jpeg", "image/jpeg", png, &kErrInvalidFile},
      {"svg", "image/svg+xml", "<svg/>", &kErrUnsupportedMediaType},
      {"gif", "image/gif", png, &kErrUnsupportedMediaType},
      {"no type", "", png, &kErrUnsupportedMediaType},
      {"empty", "image/png", "", &kErrInvalidFile},
      {"too wide", "image/png", DocPNG(16385, 10), &kErrInvalidFile},
      {"too large", "application/pdf", "%PDF-1.7\n" + std::string(kMaxFileBytes, ' '),
       &kErrFileTooLarge},
  };
  for (const Case& c : refused) {
    ExpectErr([&] { Upload(d.row.id, c.type, c.bytes); }, *c.want, c.name);
  }
  // The vessel document exists throughout, so a blob or a stored_files row could only come from
  // one of the refused uploads.
  EXPECT_EQ(Blobs(), 0u) << "a refused upload leaves no blob";
  EXPECT_EQ(Count("stored_files"), 0);

  // A failing transaction removes the blob it wrote.
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = id WHERE id = ?", {customer_});
  Input mine;
  mine.owner_type = "customer";
  mine.customer_id = customer_;
  mine.type = "passport";
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = NULL WHERE id = ?", {customer_});
  Document cd = Create(mine);
  // The customer is merged after the document exists, so the refusal comes from the upload and not
  // from the creation.
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = id WHERE id = ?", {customer_});
  ExpectErr([&] { Upload(cd.row.id, "image/png", png); }, customer::kErrMerged);
  EXPECT_EQ(Blobs(), 0u);

  // The PDF header takes 9 bytes, so this file has exactly kMaxFileBytes and is accepted. The
  // refused one above puts the full limit after the header and is 9 bytes over.
  std::string exact = "%PDF-1.7\n" + std::string(kMaxFileBytes - 9, ' ');
  Document first = Upload(d.row.id, "application/pdf", exact, "C:\\scans\\po:licy.pdf");
  EXPECT_TRUE(first.has_file);
  EXPECT_EQ(first.size_bytes, kMaxFileBytes);
  EXPECT_EQ(first.row.file_name, "policy.pdf");
  EXPECT_EQ(first.row.version, 2);
  // The parameter after the media type is ignored. A name of spaces cleans to nothing, so the
  // stored name falls back to one made for the content type.
  Document second = Upload(d.row.id, "image/png; charset=binary", png, "   ");
  EXPECT_EQ(second.row.file_name, "document.png");
  EXPECT_EQ(second.content_type, "image/png");
  EXPECT_EQ(second.row.version, 3);
  EXPECT_EQ(Blobs(), 1u) << "the replaced blob is gone after the commit";
  // The row of the replaced file stays in the table, marked as deleted; only its blob is removed.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM stored_files WHERE deleted_at IS NOT NULL "
                                "AND id = ?", {first.row.file_id})->Int(0), 1);

  svc_->DeleteFile(ctx_, office_, marina_.ID(), d.row.id);
  EXPECT_EQ(Blobs(), 0u);
  // The document still exists, but it has no file left to delete.
  ExpectErr([&] { svc_->DeleteFile(ctx_, office_, marina_.ID(), d.row.id); },
            auth::kErrNotFound);
}

// Stages a file first, then creates the document and attaches the file in one transaction owned by
// the test, once with a rollback and once with a commit.
TEST_P(DocumentServiceTest, ADocumentAndItsFileCommitTogether) {
  Input mine;
  mine.owner_type = "customer";
  mine.customer_id = customer_;
  mine.type = "passport";
  const std::string png = DocPNG(20, 20);
  // The upload finds the new document by its id before the commit because both calls use the same
  // transaction. The optional throw comes last, when both have already written.
  auto create_with_file = [&](StagedFile& staged, bool fail) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      Document d = svc_->CreateTx(c, tx, marina_, office_, mine);
      d = svc_->UploadFileTx(c, tx, marina_, office_, d.row.id, staged);
      if (fail) throw Error("test: refused after the file");
      return d;
    });
  };
  {
    std::istringstream in(png);
    StagedFile staged = svc_->StageFile(ctx_, marina_, "image/png", "scan.png", in);
    // Staging stores the blob before a transaction exists, so a rollback alone could not remove
    // it.
    EXPECT_EQ(Blobs(), 1u);
    EXPECT_THROW(create_with_file(staged, true), Error);
  }
  // Must stand outside the block above: the blob is removed when the stage is destroyed at its
  // end.
  EXPECT_EQ(Blobs(), 0u) << "the blob of a rolled-back upload is removed";
  EXPECT_EQ(Count("documents"), 0);
  EXPECT_EQ(Count("stored_files"), 0);
  {
    std::istringstream in(png);
    StagedFile staged = svc_->StageFile(ctx_, marina_, "image/png", "../scan.png", in);
    Document d = create_with_file(staged, false);
    // Called only after the commit. Without it the end of the block would remove the blob of a
    // committed document.
    staged.Keep();
    EXPECT_TRUE(d.has_file);
    EXPECT_EQ(d.row.file_name, "scan.png");
  }
  EXPECT_EQ(Blobs(), 1u);
  EXPECT_EQ(Count("documents"), 1);
}

TEST_P(DocumentServiceTest, DownloadLinksAreSignedForTheCallerAndExpire) {
  Document d = Create(Insurance());
  std::string png = DocPNG(10, 10);
  Upload(d.row.id, "image/png", png, "scan.png");
  // The 700 milliseconds show that the expiry is cut to whole seconds: a link made at 10:00:00.700
  // expires at 10:05:00 exactly.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year{2026} / 3 / 1) + std::chrono::hours(10) +
                  std::chrono::milliseconds(700)));
  FileURL link = svc_->MakeFileURL(ctx_, office_, marina_.ID(), d.row.id);
  int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(
                    link.expires_at.time_since_epoch()).count();
  EXPECT_EQ(link.expires_at,
            Time(std::chrono::sys_days(std::chrono::year{2026} / 3 / 1) + std::chrono::hours(10) +
                 std::chrono::minutes(5)));
  // The offset of 5 skips the text "&sig=" itself.
  std::string sig = link.url.substr(link.url.find("&sig=") + 5);
  EXPECT_EQ(sig.size(), 43u);
  EXPECT_NE(link.url.find("/documents/" + d.row.id + "/file?exp=" + std::to_string(exp)),
            std::string::npos);

  // The last second in which the link works. The refusals below run at this same time, so they are
  // caused by the signature and not by the expiry.
  clock_.Set(link.expires_at - std::chrono::seconds(1));
  File f = svc_->OpenFile(ctx_, office_, marina_.ID(), d.row.id, exp, sig);
  EXPECT_EQ(f.content, png);
  EXPECT_EQ(f.content_type, "image/png");
  EXPECT_EQ(f.file_name, "scan.png");

  std::string altered = sig;
  // Picks a letter that differs from the one in place, so the signature is changed whatever it
  // was.
  altered[5] = altered[5] == 'A' ? 'B' : 'A';
  auth::Principal colleague = Office(AddUser("other@example.org"));
  struct Case {
    const char* name;
    const auth::Principal* who;
    int64_t exp;
    std::string sig;
  } refused[] = {
      {"altered", &office_, exp, altered},
      {"truncated", &office_, exp, sig.substr(0, 42)},
      {"empty", &office_, exp, ""},
      {"longer expiry", &office_, exp + 60, sig},
      {"another user", &colleague, exp, sig},
  };
  for (const Case& c : refused) {
    ExpectErr([&] { svc_->OpenFile(ctx_, *c.who, marina_.ID(), d.row.id, c.exp, c.sig); },
              kErrLinkInvalid, c.name);
  }
  // At the expiry itself the unaltered link is refused, so the end of its lifetime is exclusive.
  clock_.Set(link.expires_at);
  ExpectErr([&] { svc_->OpenFile(ctx_, office_, marina_.ID(), d.row.id, exp, sig); },
            kErrLinkInvalid, "at the expiry second");
}

// Covers the link for a customer's own document. Here the customer id travels in the link and no
// principal is passed when it is opened.
TEST_P(DocumentServiceTest, PortalLinksAreBoundToTheCustomer) {
  Input in;
  in.owner_type = "customer";
  in.customer_id = customer_;
  in.type = "identity_card";
  Document d = Create(in);
  // No file yet, or not the customer's: nothing to link.
  ExpectErr([&] { svc_->CustomerFileURL(ctx_, db(), marina_, "porto uno", customer_, d.row.id); },
            auth::kErrNotFound, "without a file");
  std::string png = DocPNG(4, 4);
  Upload(d.row.id, "image/png", png, "id.png");
  ExpectErr([&] {
    svc_->CustomerFileURL(ctx_, db(), marina_, "porto uno", store::NewID(), d.row.id);
  }, auth::kErrNotFound, "another customer");

  FileURL link = svc_->CustomerFileURL(ctx_, db(), marina_, "porto uno", customer_, d.row.id);
  int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(
                    link.expires_at.time_since_epoch()).count();
  // The search from position 0 returns 0 only if the address starts with this text. The space in
  // the slug must appear escaped as %20.
  EXPECT_EQ(link.url.rfind("/api/public/v1/porto%20uno/account/documents/" + d.row.id +
                               "/file?c=" + customer_ + "&exp=" + std::to_string(exp) + "&sig=",
                           0),
            0u)
      << link.url;
  std::string sig = link.url.substr(link.url.find("&sig=") + 5);
  File f = svc_->OpenCustomerFile(ctx_, marina_, customer_, d.row.id, exp, sig);
  EXPECT_EQ(f.content, png);
  EXPECT_EQ(f.file_name, "id.png");

  // An office link's signature is not a customer's, and the customer's expires.
  FileURL office = svc_->MakeFileURL(ctx_, office_, marina_.ID(), d.row.id);
  std::string office_sig = office.url.substr(office.url.find("&sig=") + 5);
  ExpectErr([&] { svc_->OpenCustomerFile(ctx_, marina_, customer_, d.row.id, exp, office_sig); },
            kErrLinkInvalid, "office signature");
  // Another customer id answers not found rather than an invalid link, so whose document it is
  // gets decided before the signature.
  ExpectErr([&] {
    svc_->OpenCustomerFile(ctx_, marina_, store::NewID(), d.row.id, exp, sig);
  }, auth::kErrNotFound, "c changed");
  clock_.Set(link.expires_at);
  ExpectErr([&] { svc_->OpenCustomerFile(ctx_, marina_, customer_, d.row.id, exp, sig); },
            kErrLinkInvalid, "at the expiry second");
}

// Both kinds of slash separate path elements, and a trailing one is ignored, so "/a/b/" gives "b".
// Names with nothing usable left, such as "." or "///", become empty. The last two cases show that
// the limit of 120 counts characters: the accented letter takes two bytes but counts once, which
// leaves room for 119 more.
TEST(SanitizeFileNameTest, KeepsTheLastElementCleaned) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"scan.pdf", "scan.pdf"},
      {"C:\\Users\\me\\po:licy.pdf", "policy.pdf"},
      {"/a/b/", "b"},
      {"   ", ""},
      {"///", ""},
      {".", ""},
      {" a\x01<b>|\"c\"?.png ", "abc.png"},
      {std::string(130, 'x'), std::string(120, 'x')},
      {"\xC3\xA8" + std::string(125, 'y'), "\xC3\xA8" + std::string(119, 'y')},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeFileName(c.in), c.want) << c.in;
}

VORLO_DB_SUITE(DocumentServiceTest);

}  // namespace
}  // namespace vorlo::document
