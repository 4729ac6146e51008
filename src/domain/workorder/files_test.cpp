/*
 * Drives the work task file service through upload, listing, signed links and download, against a
 * test database and a blob store in a temporary directory. The fixture builds one order with two
 * tasks, and both tests reach them through the same service. Refusals are turned into text, so
 * they can be compared with one expected string. Row counts, audit entries and files on disk are
 * checked beside the returned values, because a refused or repeated upload must add none of them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <zlib.h>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/workorder/service.h"
#include "filestore/store.h"

namespace vorlo::workorder {
namespace {

// A PNG of 4 × 3 pixels as far as its header goes; `tail` makes the bytes differ.
std::string TaskPNG(std::string_view tail = "data") {
  auto be = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  std::string s("\x89PNG\r\n\x1A\n", 8);
  be(s, 13);
  std::string chunk = "IHDR";
  be(chunk, 4);
  be(chunk, 3);
  // The length is given because the literal holds zero bytes; built from the pointer alone, the
  // string would end after two bytes.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the chunk type and its body but not the length field: 4 + 4 + 4 + 5 = 17
  // bytes, of which 13 are the body.
  be(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + std::string(tail);
}

size_t BlobCount(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) ++n;
  }
  return n;
}

class WorkTaskFilesTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    dir_ = (std::filesystem::temp_directory_path() / "vorlo-wof-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string's own buffer, so dir_ holds the real
    // path afterwards.
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    // The service gets plain pointers to fixture members. Those declared in this class stand
    // before svc_, and members are destroyed in reverse order, so the service goes first.
    svc_ = NewService(Deps{.db = &db(),
                           .clock = &clock_,
                           .audit = &audit_,
                           .outbox = &outbox_,
                           .keys = &keys_,
                           .files = files_.get()});
    manager_ = AddUser("m@porto.it", auth::Role::kYardMgr);
    const std::string customer = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', 'NRE', ?, ?)",
              {customer, marina_.ID(), now_, now_});
    const std::string vessel = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    const store::WorkOrder o =
        svc_->CreateOrder(ctx_, manager_, marina_.ID(),
                          OrderInput{.customer_id = customer, .vessel_id = vessel})
            .row;
    task_ = svc_->CreateTask(ctx_, manager_, marina_.ID(), o.id, {.title = "Hull"}).row.id;
    other_ = svc_->CreateTask(ctx_, manager_, marina_.ID(), o.id, {.title = "Deck"}).row.id;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    DBTest::TearDown();
  }

  // Only the user row is written; the role travels in the returned principal, whose single grant
  // covers the fixture's marina.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'U', ?, ?)",
              {id, email, now_, now_});
    return auth::Principal{
        .kind = "user", .user_id = id, .grants = {{org_id_, marina_.ID(), role}}};
  }

  // Folds the outcome into one string: the new or existing file id, or the error text. For a
  // validation error that is the first field and its code, as in client_ref:reused.
  std::string Upload(std::string_view task, std::string_view type, std::string_view data,
                     std::string_view ref = "", const auth::Principal* who = nullptr) {
    // One second apart, so that the task's files list in upload order.
    clock_.Set(now_ + std::chrono::seconds(++uploads_));
    try {
      return svc_->UploadFile(ctx_, who ? *who : manager_, marina_.ID(), task, type, data, ref)
          .file_id;
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        return v->fields.at(0).field + ":" + v->fields.at(0).code;
      }
      return e.what();
    }
  }

  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  std::string task_, other_;
  int uploads_ = 0;
};

TEST_P(WorkTaskFilesTest, UploadsAreKeptOnceAndRefusalsLeaveNothing) {
  const std::string first = Upload(task_, "image/PNG; q=1", TaskPNG(), "ref-1");
  ASSERT_TRUE(store::ValidID(first)) << first;
  // The same bytes, and a replay of the reference with other bytes, give the first file.
  EXPECT_EQ(Upload(task_, "image/png", TaskPNG()), first);
  EXPECT_EQ(Upload(task_, "image/png", TaskPNG("other"), "ref-1"), first);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files"), 1);
  EXPECT_EQ(BlobCount(dir_), 1u);

  struct Case {
    std::string task, type, data, ref, want;
  };
  const std::string too_long_ref(65, 'r');
  // A reference stays tied to its task, so ref-1 fails on other_. The oversized file is no PNG
  // either, yet the expected answer names the size, which fixes the order of those two checks. A
  // malformed task id must read the same as an unknown one.
  const Case cases[] = {
      {other_, "image/png", TaskPNG("x"), "ref-1", "client_ref:reused"},
      {task_, "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>", "",
       "document: unsupported media type"},
      {task_, "image/webp", "RIFF", "", "document: unsupported media type"},
      {task_, "image/jpeg", TaskPNG("y"), "", "document: invalid file"},
      {task_, "application/pdf", "", "", "document: invalid file"},
      {task_, "image/png", std::string(kMaxUploadBytes + 1, 'x'), "",
       "document: file too large"},
      {store::NewID(), "image/png", TaskPNG("z"), "", "auth: not found"},
      {"x'--", "image/png", TaskPNG("z"), "", "auth: not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(Upload(c.task, c.type, c.data, c.ref), c.want) << c.want;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_task_files"), 1);
  EXPECT_EQ(BlobCount(dir_), 1u);

  // A reference over 64 bytes counts as none; a PDF is a document; the same bytes on another
  // task are a file of their own.
  const std::string a = Upload(task_, "image/png", TaskPNG("a"), too_long_ref);
  const std::string b = Upload(task_, "image/png", TaskPNG("b"), too_long_ref);
  EXPECT_NE(a, b);
  const std::string pdf = Upload(task_, "application/pdf", "%PDF-1.4\n%%EOF\n");
  EXPECT_NE(Upload(other_, "image/png", TaskPNG()), first);
  const auto list = svc_->ListFiles(ctx_, manager_, marina_.ID(), task_);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].file_id, first);
  EXPECT_EQ(list[0].kind, "photo");
  EXPECT_EQ(list[0].client_ref, "ref-1");
  EXPECT_EQ(list[1].client_ref, "");
  EXPECT_EQ(list[3].kind, "document");
  EXPECT_EQ(list[3].file_id, pdf);
  // Four blobs for task_ and one for other_: equal bytes are shared within a task, not across
  // tasks.
  EXPECT_EQ(BlobCount(dir_), 5u);
  // Fifteen uploads have run so far but five stored a new file, and only those are audited.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.file'"), 5);

  // A worker needs an assignment of the task.
  auth::Principal worker = AddUser("w@porto.it", auth::Role::kYard);
  // The employee row ties the user to a worker, but no assignment is inserted, so that is what the
  // refusal rests on.
  db().Exec(ctx_,
            "INSERT INTO employees (id, marina_id, code, first_name, last_name, user_id, "
            "created_at, updated_at) VALUES (?, ?, 'E1', 'Mario', 'Rossi', ?, ?, ?)",
            {store::NewID(), marina_.ID(), worker.user_id, now_, now_});
  EXPECT_EQ(Upload(task_, "image/png", TaskPNG("w"), "", &worker), "auth: forbidden");
  EXPECT_EQ(BlobCount(dir_), 5u);
}

TEST_P(WorkTaskFilesTest, LinksOpenForTheirCallerUntilExpiry) {
  const std::string png = Upload(task_, "image/png", TaskPNG());
  const std::string pdf = Upload(task_, "application/pdf", "%PDF-1.4\n%%EOF\n");
  const FileLink link = svc_->FileLink(ctx_, manager_, marina_.ID(), task_, png);
  // The expiry is cut to whole seconds because the link is opened with a count of seconds, which
  // must convert back without loss.
  EXPECT_EQ(link.expires_at,
            std::chrono::floor<std::chrono::seconds>(svc_->Now() + std::chrono::minutes(5)));
  EXPECT_NE(link.url.find("/yard/tasks/" + task_ + "/files/" + png + "/file?exp="),
            std::string::npos);
  const int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(link.expires_at.time_since_epoch()).count();
  // Takes everything after sig=, which works only while the signature is the last parameter of the
  // link.
  const std::string sig = link.url.substr(link.url.find("sig=") + 4);
  const File f = svc_->OpenFile(ctx_, manager_, marina_.ID(), task_, exp, png, sig);
  EXPECT_EQ(f.content, TaskPNG());
  EXPECT_EQ(f.content_type, "image/png");
  EXPECT_EQ(f.file_name, "yard-task-file.png");
  const FileLink doc = svc_->FileLink(ctx_, manager_, marina_.ID(), task_, pdf);
  // The first link's exp serves for the PDF too: the clock did not move between the two FileLink
  // calls, so both expire at the same second.
  EXPECT_EQ(svc_->OpenFile(ctx_, manager_, marina_.ID(), task_, exp, pdf,
                           doc.url.substr(doc.url.find("sig=") + 4))
                .file_name,
            "yard-task-file.pdf");

  // Same role and marina as the manager, so only the identity of the caller can make the link
  // fail.
  auth::Principal reader = AddUser("r@porto.it", auth::Role::kYardMgr);
  auto open = [&](const auth::Principal& who, int64_t e, std::string_view file,
                  std::string_view s) -> std::string {
    try {
      svc_->OpenFile(ctx_, who, marina_.ID(), task_, e, file, s);
      return "ok";
    } catch (const Error& err) {
      return err.what();
    }
  };
  const std::string bad = "document: download link expired or invalid";
  // These calls depart from the valid link in turn: another caller, a later expiry, no expiry or
  // signature, another file. An unknown file id is answered as not found even though the signature
  // does not fit it either.
  EXPECT_EQ(open(reader, exp, png, sig), bad);
  EXPECT_EQ(open(manager_, exp + 1, png, sig), bad);
  EXPECT_EQ(open(manager_, 0, png, ""), bad);
  EXPECT_EQ(open(manager_, exp, pdf, sig), bad);
  EXPECT_EQ(open(manager_, exp, store::NewID(), sig), "auth: not found");
  // The clock moves last; earlier, it would give the refusals above expiry as a second reason.
  clock_.Set(link.expires_at + std::chrono::seconds(1));
  EXPECT_EQ(open(manager_, exp, png, sig), bad);
  EXPECT_THROW(svc_->FileLink(ctx_, manager_, marina_.ID(), other_, png), Error);
}

VORLO_DB_SUITE(WorkTaskFilesTest);

}  // namespace
}  // namespace vorlo::workorder
