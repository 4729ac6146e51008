/*
 * Tests the generated document store on each engine under test: reads and paging, the queue's
 * state changes, superseding, and the database triggers that freeze rows. The fixture adds helpers
 * that compose a pending document, store a file and carry a document through claim and completion.
 * Tests pass times explicitly as offsets from now_, so leases and retries run out without waiting.
 * Refusals that throw are compared as short words from DocErrorOf, while refused state changes
 * show as a false return and an unchanged row.
 */
#include "store/generated_documents.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/db/errors.h"
#include "store/files.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

// Gives one word for the kind of store error that `f` throws and an empty string when it throws
// nothing, so an expected success and an expected failure can be checked by the same comparison.
// An unexpected Error keeps its message for the test output; exceptions of other types pass
// through.
std::string DocErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    if (errors::Is(e, kErrNotFound)) return "not found";
    if (errors::Is(e, kErrInvalidCursor)) return "invalid cursor";
    if (IsGuardViolation(e, kGeneratedDocumentGuard)) return "guard";
    return std::string("other: ") + e.what();
  }
  return "";
}

class GeneratedDocumentStoreTest : public StoreTest {
 protected:
  // Returns the record as inserted, not as read back, so it goes stale once the row changes; use
  // Read for the current state. subject_type is "quote" even when `kind` is not. All rows share
  // created_at, so the order the tests see comes from the ids.
  GeneratedDocument Compose(const MarinaScope& scope, std::string_view subject,
                            std::string_view kind = "quote") {
    GeneratedDocument d;
    d.id = NewID();
    d.marina_id = scope.ID();
    d.kind = kind;
    d.builtin_ref = "it/quote@" + std::string(64, 'a');
    d.locale = "it";
    d.subject_type = "quote";
    d.subject_id = subject;
    d.status = "pending";
    d.data_enc = "v1.x.data";
    d.created_by_user_id = user_id_;
    d.created_at = now_;
    d.updated_at = now_;
    InsertGeneratedDocument(ctx_, db(), d);
    return d;
  }
  // The id is also the storage key, which gives each file a key of its own.
  std::string AddFile(const MarinaScope& scope) {
    StoredFile f;
    f.id = NewID();
    f.marina_id = scope.ID();
    f.purpose = "document";
    f.content_type = "application/pdf";
    f.size_bytes = 100;
    f.sha256 = std::string(64, 'f');
    f.storage_key = f.id;
    f.created_at = now_;
    f.updated_at = now_;
    InsertStoredFile(ctx_, db(), f);
    return f.id;
  }
  // Claims and completes `d`, so that it is ready with a file.
  std::string Render(const GeneratedDocument& d) {
    // The claim is made at now_, so the document must be due at that instant. The file is stored
    // under marina_, so the helper is meant for documents of that marina.
    EXPECT_TRUE(ClaimDocument(ctx_, db(), d.id, now_, 120s));
    std::string file = AddFile(marina_);
    EXPECT_TRUE(MarkDocumentReady(ctx_, db(), d.id, file, std::string(64, 'b'), 2, now_));
    return file;
  }
  GeneratedDocument Read(const std::string& id) { return GetGeneratedDocumentAny(ctx_, db(), id); }
};
VORLO_STORE_SUITE(GeneratedDocumentStoreTest);

TEST_P(GeneratedDocumentStoreTest, ReadAndList) {
  std::string subject = NewID();
  GeneratedDocument a = Compose(marina_, subject);
  GeneratedDocument b = Compose(marina_, subject, "letter");
  GeneratedDocument c = Compose(marina_, NewID());
  // Same subject in the other marina: the lists and lookups below must not return it.
  Compose(other_, subject);

  GeneratedDocument read = GetGeneratedDocument(ctx_, db(), marina_, a.id);
  EXPECT_EQ(read.builtin_ref, a.builtin_ref);
  EXPECT_EQ(read.template_version_id, "");
  EXPECT_EQ(read.file_id, "");
  EXPECT_EQ(read.lease_until, Time{});
  EXPECT_EQ(read.status, "pending");
  EXPECT_EQ(read.data_enc, "v1.x.data");
  EXPECT_FALSE(read.is_signed);
  EXPECT_EQ(DocErrorOf([&] { GetGeneratedDocument(ctx_, db(), other_, a.id); }), "not found");
  // A malformed id is refused by ValidID before a query runs and looks the same as an unknown one.
  EXPECT_EQ(DocErrorOf([&] { GetGeneratedDocumentAny(ctx_, db(), "nope"); }), "not found");
  EXPECT_EQ(Read(a.id).marina_id, marina_.ID());

  Page<GeneratedDocument> first =
      ListGeneratedDocuments(ctx_, db(), marina_, 2, "", "", "", "");
  // Three rows match and the limit is 2, so the first page holds c and b with a cursor, and the
  // second holds a with an empty cursor.
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, c.id);
  EXPECT_EQ(first.items[1].id, b.id);
  Page<GeneratedDocument> second =
      ListGeneratedDocuments(ctx_, db(), marina_, 2, "", "", "", first.next_cursor);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, a.id);
  EXPECT_EQ(second.next_cursor, "");
  // A limit of 0 does not mean an empty page: ClampLimit turns it into a usable size, so both
  // documents of the subject come back.
  EXPECT_EQ(ListGeneratedDocuments(ctx_, db(), marina_, 0, "quote", subject, "pending", "")
                .items.size(),
            2u);
  EXPECT_TRUE(
      ListGeneratedDocuments(ctx_, db(), marina_, 0, "", "", "ready", "").items.empty());
  EXPECT_EQ(DocErrorOf([&] { ListGeneratedDocuments(ctx_, db(), marina_, 0, "", "", "", "x"); }),
            "invalid cursor");

  // Without a kind the newest document of the subject is the letter b; asking for "quote" skips it
  // and finds the older a.
  EXPECT_EQ(LatestDocumentOf(ctx_, db(), marina_, "quote", subject, "", false).id, b.id);
  EXPECT_EQ(LatestDocumentOf(ctx_, db(), marina_, "quote", subject, "quote", false).id, a.id);
  EXPECT_EQ(DocErrorOf([&] { LatestDocumentOf(ctx_, db(), marina_, "quote", subject, "", true); }),
            "not found");
}

// The render queue against its state table: due, claim, lease, completion, failure, reset.
TEST_P(GeneratedDocumentStoreTest, QueueStates) {
  // Composed before doc but due after it, so the order of the due list shows whether it sorts by
  // id or by due time.
  GeneratedDocument later = Compose(marina_, NewID());
  db().Exec(ctx_, "UPDATE generated_documents SET next_attempt_at = ? WHERE id = ?",
            {now_ + 10s, later.id});
  GeneratedDocument doc = Compose(marina_, NewID());

  EXPECT_EQ(DueDocumentIDs(ctx_, db(), now_, 20), (std::vector<std::string>{doc.id}));
  EXPECT_FALSE(ClaimDocument(ctx_, db(), later.id, now_, 120s)) << "not due yet";
  // The retry time is inclusive, so `later` is due at exactly now_ + 10s, and it comes first
  // because its id is the older one.
  EXPECT_EQ(DueDocumentIDs(ctx_, db(), now_ + 10s, 20),
            (std::vector<std::string>{later.id, doc.id}));
  EXPECT_EQ(DueDocumentIDs(ctx_, db(), now_ + 10s, 1).size(), 1u);

  ASSERT_TRUE(ClaimDocument(ctx_, db(), doc.id, now_, 120s));
  Time lease1 = now_ + 120s;
  EXPECT_EQ(Read(doc.id).status, "rendering");
  EXPECT_EQ(Read(doc.id).lease_until, lease1);
  EXPECT_FALSE(ClaimDocument(ctx_, db(), doc.id, now_ + 119s, 120s)) << "lease still held";
  EXPECT_FALSE(ClaimDocument(ctx_, db(), NewID(), now_, 120s));
  // At the end of the lease the row is due again and a second renderer takes it.
  EXPECT_EQ(DueDocumentIDs(ctx_, db(), lease1, 20).size(), 2u);
  // Claims at exactly the lease end, so the new lease runs to now_ + 240s while the first renderer
  // still believes in now_ + 120s.
  ASSERT_TRUE(ClaimDocument(ctx_, db(), doc.id, lease1, 120s));
  Time lease2 = lease1 + 120s;

  // The first renderer's failure no longer touches the row the second one holds.
  EXPECT_FALSE(
      MarkDocumentRetry(ctx_, db(), doc.id, lease1, "render_failed", lease1 + 30s, lease1 + 1s));
  GeneratedDocument held = Read(doc.id);
  EXPECT_EQ(held.status, "rendering");
  // The rejected report must not count as an attempt either.
  EXPECT_EQ(held.attempts, 0);
  EXPECT_EQ(held.lease_until, lease2);

  // The holder fails with a retry time: back to pending, error kept.
  EXPECT_TRUE(
      MarkDocumentRetry(ctx_, db(), doc.id, lease2, "render_failed", lease1 + 30s, lease1 + 1s));
  GeneratedDocument retry = Read(doc.id);
  EXPECT_EQ(retry.status, "pending");
  EXPECT_EQ(retry.attempts, 1);
  EXPECT_EQ(retry.error_code, "render_failed");
  EXPECT_EQ(retry.next_attempt_at, lease1 + 30s);
  EXPECT_EQ(retry.lease_until, Time{});
  // Repeats the holder's own report. The row is pending with no lease by now, so neither the
  // status nor the lease matches.
  MarkDocumentRetry(ctx_, db(), doc.id, lease2, "render_failed", lease1 + 60s, lease1 + 2s);
  EXPECT_EQ(Read(doc.id).attempts, 1) << "a row that is not rendering is left alone";

  // Claimed again and given up: failed, no next attempt.
  ASSERT_TRUE(ClaimDocument(ctx_, db(), doc.id, lease1 + 30s, 120s));
  // Claimed at lease1 + 30s for 120 s, which ends at lease1 + 150s. The report below must name
  // this exact instant to match.
  Time lease3 = lease1 + 150s;
  MarkDocumentRetry(ctx_, db(), doc.id, lease3, "template_invalid", Time{}, lease1 + 31s);
  GeneratedDocument failed = Read(doc.id);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.attempts, 2);
  EXPECT_EQ(failed.next_attempt_at, Time{});
  // Long after the last lease end, so the refusal comes from the failed status and not from the
  // time.
  EXPECT_FALSE(ClaimDocument(ctx_, db(), doc.id, lease1 + 300s, 120s));

  EXPECT_FALSE(ResetFailedDocument(ctx_, db(), other_, doc.id, now_)) << "another marina";
  EXPECT_FALSE(ResetFailedDocument(ctx_, db(), marina_, later.id, now_)) << "not failed";
  // The row has no next attempt time after this, which lets Render claim it at now_ although that
  // lies before the times used above.
  ASSERT_TRUE(ResetFailedDocument(ctx_, db(), marina_, doc.id, lease1 + 40s));
  GeneratedDocument reset = Read(doc.id);
  EXPECT_EQ(reset.status, "pending");
  EXPECT_EQ(reset.attempts, 0);
  EXPECT_EQ(reset.error_code, "");

  // Completion: the first wins and clears the error; a second changes nothing.
  std::string file = Render(doc);
  GeneratedDocument ready = Read(doc.id);
  EXPECT_EQ(ready.status, "ready");
  EXPECT_EQ(ready.file_id, file);
  EXPECT_EQ(ready.pages, 2);
  EXPECT_EQ(ready.rendered_at, now_);
  EXPECT_EQ(ready.error_code, "");
  // Offers a different file, hash and page count, so an overwrite would show in the file_id read
  // next.
  EXPECT_FALSE(MarkDocumentReady(ctx_, db(), doc.id, AddFile(marina_), "c", 1, now_));
  EXPECT_EQ(Read(doc.id).file_id, file);
  EXPECT_FALSE(ClaimDocument(ctx_, db(), doc.id, lease1 + 900s, 120s)) << "ready is no work";
}

TEST_P(GeneratedDocumentStoreTest, SupersedeSparesDocumentsOthersDependOn) {
  std::string subject = NewID();
  GeneratedDocument plain = Compose(marina_, subject);
  GeneratedDocument rendering = Compose(marina_, subject);
  // Claimed but not completed, so superseding must leave it to its renderer.
  ASSERT_TRUE(ClaimDocument(ctx_, db(), rendering.id, now_, 120s));
  GeneratedDocument signed_src = Compose(marina_, subject);
  std::string file = Render(signed_src);
  // signed_src still holds the values from before Render, so the copy's status, file and hash are
  // set by hand.
  GeneratedDocument copy = signed_src;
  copy.id = NewID();
  copy.status = "ready";
  copy.is_signed = true;
  copy.signed_from_id = signed_src.id;
  copy.data_enc = "";
  copy.file_id = file;
  copy.sha256 = std::string(64, 'b');
  InsertGeneratedDocument(ctx_, db(), copy);
  GeneratedDocument requested = Compose(marina_, subject);
  // The request is already cancelled, which shows that a request in any status keeps its document
  // from being superseded.
  db().Exec(ctx_,
            "INSERT INTO signature_requests (id, marina_id, subject_type, subject_id, "
            "document_id, driver, status, expires_at, created_at, updated_at) "
            "VALUES (?, ?, 'contract', ?, ?, 'paper', 'cancelled', ?, ?, ?)",
            {NewID(), marina_.ID(), NewID(), requested.id, now_, now_, now_});
  // These two differ from the superseded document in one respect each, the kind and the marina.
  GeneratedDocument letter = Compose(marina_, subject, "letter");
  GeneratedDocument other_marina = Compose(other_, subject);

  GeneratedDocument fresh = Compose(marina_, subject);
  // The later time lets the check on updated_at tell a row changed here from one untouched since
  // now_.
  SupersedeDocuments(ctx_, db(), marina_, "quote", subject, "quote", fresh.id, now_ + 1s);
  EXPECT_EQ(Read(plain.id).status, "superseded");
  EXPECT_EQ(Read(plain.id).updated_at, now_ + 1s);
  EXPECT_EQ(Read(rendering.id).status, "rendering");
  EXPECT_EQ(Read(signed_src.id).status, "ready");
  EXPECT_EQ(Read(copy.id).status, "ready");
  EXPECT_EQ(Read(requested.id).status, "pending");
  EXPECT_EQ(Read(letter.id).status, "pending");
  EXPECT_EQ(Read(other_marina.id).status, "pending");
  EXPECT_EQ(Read(fresh.id).status, "pending");
  // The signed copy remains the answer for signed lookups after the unsigned documents were
  // retired.
  EXPECT_EQ(LatestDocumentOf(ctx_, db(), marina_, "quote", subject, "quote", true).id, copy.id);
}

// The guard triggers: a signed copy never changes, a rendered row keeps its file and hash
// and is never deleted, an unrendered unsigned row may go.
TEST_P(GeneratedDocumentStoreTest, RenderedAndSignedRowsAreFrozen) {
  std::string subject = NewID();
  GeneratedDocument rendered = Compose(marina_, subject);
  std::string file = Render(rendered);
  GeneratedDocument copy = rendered;
  copy.id = NewID();
  copy.status = "ready";
  copy.is_signed = true;
  copy.signed_from_id = rendered.id;
  copy.file_id = file;
  copy.sha256 = std::string(64, 'b');
  InsertGeneratedDocument(ctx_, db(), copy);
  GeneratedDocument pending = Compose(marina_, subject);
  GeneratedDocument failed = Compose(marina_, subject);
  // Sets the status directly instead of going through a claim and a failure. The row has no file,
  // so it counts as unrendered and may be deleted below.
  db().Exec(ctx_, "UPDATE generated_documents SET status = 'failed' WHERE id = ?", {failed.id});
  std::string other_file = AddFile(marina_);

  // `sql` is a statement without its WHERE clause, which the loop adds with `id`; `want` is the
  // word DocErrorOf should give, empty when the statement must succeed.
  struct Case {
    std::string sql;
    std::string id;
    std::string want;
  };
  // The cases run in order on the same rows. The refused changes to `rendered` come first, while
  // it is still ready, and only then is it superseded. That last update passes although a signed
  // copy refers to the row: sparing such documents is the work of SupersedeDocuments, not of the
  // triggers.
  std::vector<Case> cases = {
      {"UPDATE generated_documents SET status = 'superseded'", copy.id, "guard"},
      {"DELETE FROM generated_documents", copy.id, "guard"},
      {"UPDATE generated_documents SET sha256 = 'c'", rendered.id, "guard"},
      {"UPDATE generated_documents SET file_id = '" + other_file + "'", rendered.id, "guard"},
      {"DELETE FROM generated_documents", rendered.id, "guard"},
      {"UPDATE generated_documents SET status = 'superseded'", rendered.id, ""},
      {"DELETE FROM generated_documents", pending.id, ""},
      {"DELETE FROM generated_documents", failed.id, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DocErrorOf([&] { db().Exec(ctx_, c.sql + " WHERE id = ?", {c.id}); }), c.want)
        << c.sql;
  }
}

}  // namespace
}  // namespace vorlo::store
