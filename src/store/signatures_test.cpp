/*
 * Runs the signature store's functions against a live database and checks both what they return
 * and what the tables hold afterwards. The fixture's helpers build records stamped with the shared
 * `now_`: a request brings its own generated document, a signer its own customer, and a code hangs
 * on an inserted signer, so rows are made in that order. The tests then drive requests, signers
 * and codes through guarded updates and read them back, often comparing whole records so that an
 * unexpected change of version or timestamp shows. Later tests race transactions against one row
 * and carry rows from SQLite to PostgreSQL and back.
 */
#include "store/signatures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "crypto/keyring.h"
#include "migrations/runner.h"
#include "store/access_links.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/communications.h"
#include "store/mail.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/fixture_test.h"
#include "store/generated_documents.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;
using idtest::ExpectErr;

// The accepted starting statuses are named arrays because the transition functions take a
// `std::span`, which an array converts to implicitly. A braced list written at the call would not
// convert under C++20.
constexpr std::string_view kSigSentOrPartial[] = {"sent", "partially_signed"};
constexpr std::string_view kSigPending[] = {"pending_document"};
constexpr std::string_view kSigWaiting[] = {"waiting"};
constexpr std::string_view kSigInvited[] = {"invited"};

// Builders named Add insert what they return, while `NewSigRequest` and `NewSigSigner` leave the
// main row to the caller so that a test can spoil a field first. Defaults such as version 1 stay
// as the structs declare them, which is what lets a freshly inserted record compare equal to the
// one read back.
class SignatureStoreTest : public StoreTest {
 protected:
  // Serves both as the document to be signed and as the signed copy of a finished request. The
  // document gets a subject of its own, unrelated to the request's, since these tests link the two
  // by document id alone.
  std::string AddSigDocument(const MarinaScope& scope) {
    GeneratedDocument d;
    d.id = NewID();
    d.marina_id = scope.ID();
    d.kind = "contract";
    d.builtin_ref = "it/contract@" + std::string(64, 'a');
    d.subject_type = "contract";
    d.subject_id = NewID();
    d.status = "pending";
    d.created_at = d.updated_at = now_;
    InsertGeneratedDocument(ctx_, db(), d);
    return d.id;
  }
  // Inserts the file's row without writing any content. Using the id as storage key keeps the keys
  // distinct although the files share one hash and size.
  std::string AddSigFile(const MarinaScope& scope) {
    StoredFile f;
    f.id = NewID();
    f.marina_id = scope.ID();
    f.purpose = "document";
    f.content_type = "application/pdf";
    f.size_bytes = 10;
    f.sha256 = std::string(64, 'f');
    f.storage_key = f.id;
    f.created_at = f.updated_at = now_;
    InsertStoredFile(ctx_, db(), f);
    return f.id;
  }
  // Without a subject the request gets a fresh one, so that several requests can be open together.
  // Passing a subject is how a test makes two requests compete for the one open place.
  SignatureRequest NewSigRequest(const MarinaScope& scope, std::string subject = "") {
    SignatureRequest r;
    r.id = NewID();
    r.marina_id = scope.ID();
    r.subject_type = "contract";
    r.subject_id = subject.empty() ? NewID() : subject;
    // This inserts a row even though the request itself is not inserted yet, so a test whose
    // request is later refused still leaves the document behind.
    r.document_id = AddSigDocument(scope);
    r.driver = "otp";
    r.expires_at = now_ + 24h * 14;
    r.created_by_user_id = user_id_;
    r.created_at = r.updated_at = now_;
    return r;
  }
  SignatureRequest AddSigRequest(const MarinaScope& scope, std::string subject = "") {
    SignatureRequest r = NewSigRequest(scope, std::move(subject));
    InsertSignatureRequest(ctx_, db(), r);
    return r;
  }
  // The caller chooses `seq` freely, including values the table must refuse, such as 0 or a number
  // already taken in the request. A customer row is added as a side effect; the signer row is not.
  SignatureSigner NewSigSigner(const SignatureRequest& r, int64_t seq) {
    SignatureSigner s;
    s.id = NewID();
    s.marina_id = r.marina_id;
    s.request_id = r.id;
    s.seq = seq;
    s.role = "customer";
    s.customer_id = AddCustomer(MarinaScope::Unchecked(r.marina_id, org_id_));
    // Plain text is enough in the sealed columns here because the store passes them through
    // unopened. The backup test replaces the name and e-mail with really encrypted values.
    s.display_name_enc = "v1.k.name";
    s.email_enc = "v1.k.mail";
    s.email_hash = std::string(64, 'e');
    s.created_at = s.updated_at = now_;
    return s;
  }
  // The creation time drives the other times: a code created at now_ - 15min expired at now_ -
  // 5min. Such a code still counts as sent, because the send count looks at creation and not at
  // expiry.
  SignatureOTP AddSigOTP(const SignatureSigner& s, Time created) {
    SignatureOTP o;
    o.id = NewID();
    o.marina_id = s.marina_id;
    o.signer_id = s.id;
    o.code_hmac = std::string(64, '0');
    o.expires_at = created + 10min;
    o.sent_at = o.created_at = o.updated_at = created;
    InsertSignatureOTP(ctx_, db(), o);
    return o;
  }
  // A request with one signer, inserted.
  std::pair<SignatureRequest, SignatureSigner> AddSigPair() {
    SignatureRequest r = AddSigRequest(marina_);
    SignatureSigner s = NewSigSigner(r, 1);
    InsertSignatureSigners(ctx_, db(), {s});
    return {r, s};
  }
};
// The send limit counts a signer's recent codes through the (signer_id, created_at) index, not
// by scanning every code of the marina.
TEST_P(SignatureStoreTest, SendCountReadsTheSignerIndex) {
  // Many recent codes of another signer of the marina, so that the marina's index would be
  // the worse choice.
  SignatureSigner busy = AddSigPair().second;
  // These 300 codes share the marina and the time window but not the signer. A lookup by marina
  // would have to read past them, while a lookup by the second signer finds nothing to read.
  for (int i = 0; i < 300; ++i) AddSigOTP(busy, now_ - 1min);
  const std::string signer = AddSigPair().second.id;
  // Refreshes PostgreSQL's statistics so that the planner knows how the 300 new rows are spread
  // over signers; without it the chosen plan could rest on stale estimates.
  if (pg()) db().Exec(ctx_, "ANALYZE signature_otps");
  std::string plan;
  // On SQLite the unary plus keeps the marina term as a filter but bars it from choosing an index,
  // which leaves the signer index to the planner. The plan is taken from this text and not from a
  // call to `CountSignatureOTPsSince`, so a change to that query has to be carried over here.
  const std::string count =
      std::string("SELECT COUNT(*) FROM signature_otps WHERE ") +
      (pg() ? "marina_id = ?" : "+marina_id = ?") + " AND signer_id = ? AND created_at >= ?";
  const Time since = now_ - 15min;
  // The setting and the EXPLAIN must share one transaction: `SET LOCAL` ends with it and would
  // have no effect on a statement run outside.
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    if (pg()) {
      // On a table this small PostgreSQL may prefer to read it whole whatever indexes exist.
      // Discouraging that makes the test ask which index is used, not whether one pays off at this
      // size.
      tx.Exec(c, "SET LOCAL enable_seqscan = off");
      tx.QueryEach(c, Statement("EXPLAIN " + count, {marina_.ID(), signer, since}),
                   [&](const Row& r) { plan += r.Text(0) + "\n"; });
    } else {
      // SQLite answers with four columns per plan step and the readable detail, which names the
      // index, is the last, hence column 3. PostgreSQL returns its plan as a single text column.
      tx.QueryEach(c, Statement("EXPLAIN QUERY PLAN " + count, {marina_.ID(), signer, since}),
                   [&](const Row& r) { plan += r.Text(3) + "\n"; });
    }
  });
  EXPECT_NE(plan.find("signature_otps_signer_idx"), std::string::npos) << plan;
}

VORLO_STORE_SUITE(SignatureStoreTest);

// Checks the plain reads from both sides: full records come back unchanged, and a wrong marina, a
// malformed id or a missing row yields nothing.
TEST_P(SignatureStoreTest, RequestsSignersAndReads) {
  SignatureRequest r = AddSigRequest(marina_);
  SignatureSigner b = NewSigSigner(r, 2);
  SignatureSigner a = NewSigSigner(r, 1);
  // With the address and its hash empty, the comparison below also proves that NULL columns read
  // back as empty strings. The other signer keeps both values filled.
  a.email_enc.clear();
  a.email_hash.clear();
  // The second signer goes in first, so the order checked below must come from `seq` and cannot be
  // the order of insertion.
  InsertSignatureSigners(ctx_, db(), {b, a});
  InsertSignatureSigners(ctx_, db(), {});

  EXPECT_EQ(GetSignatureRequest(ctx_, db(), marina_, r.id), r);
  EXPECT_EQ(GetSignatureSigner(ctx_, db(), marina_, a.id), a);
  // The malformed id is dropped without spoiling the lookup of the good one beside it, so both
  // signers of the request still come back.
  std::vector<SignatureSigner> signers = SignersOf(ctx_, db(), marina_, {r.id, "bad"});
  ASSERT_EQ(signers.size(), 2u);
  EXPECT_EQ(signers[0].id, a.id);
  EXPECT_EQ(signers[1], b);
  EXPECT_TRUE(SignersOf(ctx_, db(), other_, {r.id}).empty());

  // Malformed ids, other marinas and missing rows all read "not found"; malformed ones
  // without a statement.
  CountingRunner counting(db());
  ExpectErr([&] { GetSignatureRequest(ctx_, counting, marina_, "nope"); }, kErrNotFound);
  ExpectErr([&] { GetSignatureSigner(ctx_, counting, marina_, "nope"); }, kErrNotFound);
  EXPECT_TRUE(SignersOf(ctx_, counting, marina_, {"x"}).empty());
  // Covers the three malformed reads above together: if one of them had reached the database, the
  // counter would no longer be 0.
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { GetSignatureRequest(ctx_, db(), other_, r.id); }, kErrNotFound);
  ExpectErr([&] { GetSignatureSigner(ctx_, db(), marina_, NewID()); }, kErrNotFound);

  EXPECT_EQ(OpenSignatureRequestOf(ctx_, db(), marina_, "contract", r.subject_id).id, r.id);
  ExpectErr([&] { OpenSignatureRequestOf(ctx_, db(), marina_, "addendum", r.subject_id); },
            kErrNotFound);
  ASSERT_EQ(SignatureRequestsWithDocument(ctx_, db(), marina_.ID(), r.document_id).size(), 1u);
  EXPECT_TRUE(SignatureRequestsWithDocument(ctx_, db(), other_.ID(), r.document_id).empty());
}

// A subject has one open request at a time; a final one makes room for the next.
TEST_P(SignatureStoreTest, OneOpenRequestPerSubject) {
  for (std::string_view final_status : {"signed", "declined", "expired", "cancelled"}) {
    SCOPED_TRACE(final_status);
    SignatureRequest first = AddSigRequest(marina_);
    // Shares the subject but has its own id and document, so the refusal can be put down to the
    // open-request index and not to a repeated primary key.
    SignatureRequest second = NewSigRequest(marina_, first.subject_id);
    // Caught by hand because the type alone is not enough: the error must also be recognised as a
    // unique violation, which `EXPECT_THROW` cannot inspect.
    try {
      InsertSignatureRequest(ctx_, db(), second);
      ADD_FAILURE() << "second open request inserted";
    } catch (const Error& e) {
      EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
    }
    SignatureColumns extra = {{"completed_at", now_}};
    // The table refuses a signed request that has no signed copy, so this one status needs the
    // extra column. The other three final statuses are stored with the completion time alone.
    if (final_status == "signed") extra["signed_document_id"] = AddSigDocument(marina_);
    ASSERT_TRUE(TransitionSignatureRequest(ctx_, db(), marina_, first.id, kSignatureOpenStatuses,
                                           final_status, now_, extra));
    ExpectErr([&] { OpenSignatureRequestOf(ctx_, db(), marina_, "contract", first.subject_id); },
              kErrNotFound);
    // The very record refused above is accepted now. That shows both that the failed insert left
    // no row with its id and that the final status freed the subject.
    InsertSignatureRequest(ctx_, db(), second);
    EXPECT_EQ(OpenSignatureRequestOf(ctx_, db(), marina_, "contract", first.subject_id).id,
              second.id);
  }
}

// Walks one request and one signer through their statuses and tries refused moves in between.
// Successful moves raise the version by one and refused ones leave it alone, so the version counts
// the moves: 1 at insert, 2 when sent or invited, 3 when signed.
TEST_P(SignatureStoreTest, GuardedTransitions) {
  std::pair<SignatureRequest, SignatureSigner> sig_pair = AddSigPair();
  SignatureRequest r = sig_pair.first;
  SignatureSigner signer = sig_pair.second;
  std::string signed_doc = AddSigDocument(marina_);
  // Still pending_document: no move, nothing changed (version included).
  EXPECT_FALSE(TransitionSignatureRequest(ctx_, db(), marina_, r.id, kSigSentOrPartial, "signed",
                                          now_ + 1s, {{"signed_document_id", signed_doc}}));
  EXPECT_EQ(GetSignatureRequest(ctx_, db(), marina_, r.id), r);
  // Other marina, missing and malformed ids: false, no error.
  EXPECT_FALSE(TransitionSignatureRequest(ctx_, db(), other_, r.id, kSigPending, "sent", now_));
  EXPECT_FALSE(TransitionSignatureRequest(ctx_, db(), marina_, NewID(), kSigPending, "sent", now_));
  EXPECT_FALSE(TransitionSignatureRequest(ctx_, db(), marina_, "x", kSigPending, "sent", now_));

  // `Value::OrNull("")` writes NULL, and the empty `envelope_ref` read further down shows that
  // NULL and the empty string look the same to callers.
  ASSERT_TRUE(TransitionSignatureRequest(ctx_, db(), marina_, r.id, kSigPending, "sent", now_ + 1s,
                                         {{"envelope_ref", Value::OrNull("")}}));
  // Signed without a signed copy: the table refuses, nothing written.
  EXPECT_THROW(TransitionSignatureRequest(ctx_, db(), marina_, r.id, kSigSentOrPartial, "signed",
                                          now_ + 2s),
               Error);
  EXPECT_EQ(GetSignatureRequest(ctx_, db(), marina_, r.id).status, "sent");
  ASSERT_TRUE(TransitionSignatureRequest(
      ctx_, db(), marina_, r.id, kSigSentOrPartial, "signed", now_ + 2s,
      {{"signed_document_id", signed_doc}, {"completed_at", now_ + 2s}}));
  // Version 3 also proves that the attempt rejected by the table left no trace, since it ran
  // between the two successful moves.
  SignatureRequest got = GetSignatureRequest(ctx_, db(), marina_, r.id);
  EXPECT_EQ(got.status, "signed");
  EXPECT_EQ(got.version, 3);
  EXPECT_EQ(got.signed_document_id, signed_doc);
  EXPECT_EQ(got.completed_at, now_ + 2s);
  EXPECT_EQ(got.updated_at, now_ + 2s);
  EXPECT_EQ(got.envelope_ref, "");
  // The request is the only one in this test, so an empty scan means that the signed status has
  // dropped it from the open ones.
  EXPECT_TRUE(OpenSignatureRequests(ctx_, db(), "", 10).empty());

  // Signers: waiting → invited → signed; declined only from invited.
  std::string link = NewID();
  // The signer is still waiting, and a move that names invited as its start must not happen,
  // although the signer exists and belongs to this marina.
  EXPECT_FALSE(TransitionSigner(ctx_, db(), marina_, signer.id, kSigInvited, "declined", now_));
  // The link id is fresh and no access link is created for it, so this step relies on the column
  // accepting an id without a matching link.
  ASSERT_TRUE(TransitionSigner(ctx_, db(), marina_, signer.id, kSigWaiting, "invited", now_,
                               {{"invited_at", now_}, {"link_id", link}}));
  std::string scan = AddSigFile(marina_);
  ASSERT_TRUE(TransitionSigner(ctx_, db(), marina_, signer.id, kSigInvited, "signed", now_ + 1s,
                               {{"signed_at", now_ + 1s},
                                {"evidence_enc", "v1.k.evidence"},
                                {"paper_scan_file_id", scan}}));
  SignatureSigner s = GetSignatureSigner(ctx_, db(), marina_, signer.id);
  EXPECT_EQ(s.status, "signed");
  EXPECT_EQ(s.version, 3);
  EXPECT_EQ(s.link_id, link);
  EXPECT_EQ(s.invited_at, now_);
  EXPECT_EQ(s.signed_at, now_ + 1s);
  EXPECT_EQ(s.evidence_enc, "v1.k.evidence");
  EXPECT_EQ(s.paper_scan_file_id, scan);
  // The same call as before the invitation fails again for the opposite reason: the signer has
  // moved past invited, so a late refusal cannot undo a signature.
  EXPECT_FALSE(TransitionSigner(ctx_, db(), marina_, signer.id, kSigInvited, "declined", now_));
}

// Column names reach the statement text, so only the fixed lists pass; anything else is a
// programming error caught before any SQL is built.
TEST_P(SignatureStoreTest, ExtraColumnsOnlyFromFixedLists) {
  std::pair<SignatureRequest, SignatureSigner> sig_pair = AddSigPair();
  SignatureRequest r = sig_pair.first;
  SignatureSigner s = sig_pair.second;
  CountingRunner counting(db());
  // The cases cover a real column that belongs to the transition itself, a valid name followed by
  // more SQL, a name from the other table's list and an empty name. The second case is why names
  // have to match whole; comparing only the beginning would let it through.
  const SignatureColumns bad[] = {
      {{"status", "signed"}},
      {{"completed_at = NULL, marina_id", now_}},
      {{"evidence_enc", "x"}},  // a signer column on a request
      {{"", 1}},
  };
  for (const SignatureColumns& cols : bad) {
    EXPECT_THROW(TransitionSignatureRequest(ctx_, counting, marina_, r.id, kSigPending, "sent",
                                            now_, cols),
                 Panic);
    EXPECT_THROW(TouchSignatureRequest(ctx_, counting, marina_, 1, r.id, cols, now_), Panic);
  }
  // The mirror of the signer column tried on a request above: this name is allowed for requests,
  // so the two lists must be kept apart.
  const SignatureColumns bad_signer = {{"completed_at", now_}};
  EXPECT_THROW(TransitionSigner(ctx_, counting, marina_, s.id, kSigWaiting, "invited", now_,
                                bad_signer),
               Panic);
  // Version is refused here as well, otherwise a caller could set by hand the number that the
  // guarded updates compare.
  EXPECT_THROW(SetSignerColumns(ctx_, counting, marina_, s.id, {{"version", 9}}, now_), Panic);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_EQ(GetSignatureRequest(ctx_, db(), marina_, r.id), r);
}

// Contrasts the two ways to set columns without changing status: touching a request demands the
// expected version and raises it, while setting signer columns asks for no version and leaves it
// at 1.
TEST_P(SignatureStoreTest, TouchAndSetSignerColumns) {
  std::pair<SignatureRequest, SignatureSigner> sig_pair = AddSigPair();
  SignatureRequest r = sig_pair.first;
  SignatureSigner s = sig_pair.second;
  ExpectErr([&] {
    TouchSignatureRequest(ctx_, db(), marina_, 2, r.id, {{"reminders_sent", 1}}, now_);
  }, kErrVersionMismatch);
  // An empty column map is a valid touch, so the failure here and in the next call comes from the
  // row not being found in the marina, not from having nothing to set.
  ExpectErr([&] { TouchSignatureRequest(ctx_, db(), marina_, 1, NewID(), {}, now_); },
            kErrVersionMismatch);
  ExpectErr([&] { TouchSignatureRequest(ctx_, db(), other_, 1, r.id, {}, now_); },
            kErrVersionMismatch);
  // The row is still at version 1 after the three failed touches, which is why 1 is accepted here;
  // had one of them written, this call would fail too.
  TouchSignatureRequest(ctx_, db(), marina_, 1, r.id,
                        {{"reminders_sent", 1}, {"last_reminder_at", now_ + 1h}}, now_ + 1h);
  SignatureRequest got = GetSignatureRequest(ctx_, db(), marina_, r.id);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.reminders_sent, 1);
  EXPECT_EQ(got.last_reminder_at, now_ + 1h);
  // Negative reminder counts are refused by the table.
  EXPECT_THROW(TouchSignatureRequest(ctx_, db(), marina_, 2, r.id, {{"reminders_sent", -1}}, now_),
               Error);

  // Another marina: nothing changes, no error; neither version nor status moves.
  SetSignerColumns(ctx_, db(), other_, s.id, {{"opened_at", now_}}, now_ + 5s);
  // Equality of the whole record shows that not even `updated_at` took the later time passed with
  // the other marina's scope.
  EXPECT_EQ(GetSignatureSigner(ctx_, db(), marina_, s.id), s);
  std::string link = NewID();
  SetSignerColumns(ctx_, db(), marina_, s.id,
                   {{"link_id", link}, {"opened_at", now_ + 5s}, {"evidence_enc", "v1.e"}},
                   now_ + 5s);
  SignatureSigner after = GetSignatureSigner(ctx_, db(), marina_, s.id);
  EXPECT_EQ(after.link_id, link);
  EXPECT_EQ(after.opened_at, now_ + 5s);
  EXPECT_EQ(after.evidence_enc, "v1.e");
  EXPECT_EQ(after.updated_at, now_ + 5s);
  EXPECT_EQ(after.version, 1);
  EXPECT_EQ(after.status, "waiting");
}

TEST_P(SignatureStoreTest, ListAndScanRequests) {
  std::vector<SignatureRequest> made;
  // The requests share one creation time, so their order rests on the ids alone. The checks on the
  // first and last item therefore also depend on `NewID` giving rising values.
  for (int i = 0; i < 53; ++i) made.push_back(AddSigRequest(marina_));
  AddSigRequest(other_);
  // A limit of 0 selects the default page size, which the next line pins at 50. Of the 53
  // requests, 3 remain for the second page, and that page ends with an empty cursor.
  Page<SignatureRequest> first = ListSignatureRequests(ctx_, db(), marina_, 0, "", "", "", "");
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, made.back().id);
  Page<SignatureRequest> rest =
      ListSignatureRequests(ctx_, db(), marina_, 0, "", "", "", first.next_cursor);
  ASSERT_EQ(rest.items.size(), 3u);
  EXPECT_EQ(rest.items.back().id, made.front().id);
  EXPECT_EQ(rest.next_cursor, "");
  // The large limit is accepted without an error, and the result is empty because no request has
  // been sent yet.
  EXPECT_EQ(ListSignatureRequests(ctx_, db(), marina_, 500, "sent", "", "", "").items.size(), 0u);
  Page<SignatureRequest> one =
      ListSignatureRequests(ctx_, db(), marina_, 5, "pending_document", "contract",
                            made[7].subject_id, "");
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one.items[0].id, made[7].id);
  // A malformed subject id used as a filter gives an empty page, unlike the malformed cursor in
  // the next check, which is an error.
  EXPECT_TRUE(ListSignatureRequests(ctx_, db(), marina_, 5, "", "", "bad", "").items.empty());
  ExpectErr([&] { ListSignatureRequests(ctx_, db(), marina_, 5, "", "", "", "zz"); },
            kErrInvalidCursor);

  // The sync scan crosses marinas in id order.
  std::vector<SignatureRequest> page = OpenSignatureRequests(ctx_, db(), "", 20);
  ASSERT_EQ(page.size(), 20u);
  // The last id of one page is the exclusive start of the next. There are 54 open requests, 53
  // here and 1 in the other marina, so after the first 20 exactly 34 are left, and the count would
  // be 33 if the scan kept to one marina.
  std::vector<SignatureRequest> next = OpenSignatureRequests(ctx_, db(), page.back().id, 100);
  EXPECT_EQ(next.size(), 34u);
  EXPECT_GT(next.front().id, page.back().id);

  // Envelopes: the newest of the marina with that provider and reference.
  SignatureRequest p1 = NewSigRequest(marina_);
  p1.driver = "provider";
  p1.provider_code = "acme";
  p1.envelope_ref = "env-1";
  InsertSignatureRequest(ctx_, db(), p1);
  // The first request must be closed before its copy goes in, because both have the same subject
  // and only one of them may be open.
  ASSERT_TRUE(TransitionSignatureRequest(ctx_, db(), marina_, p1.id, kSignatureOpenStatuses,
                                         "cancelled", now_, {{"completed_at", now_}}));
  // The local record was not changed by the transition, so the copy still says pending_document
  // and version 1. Creation times are equal as well, which leaves the greater id to decide which
  // of the two is newest.
  SignatureRequest p2 = p1;
  p2.id = NewID();
  InsertSignatureRequest(ctx_, db(), p2);
  EXPECT_EQ(SignatureRequestByEnvelope(ctx_, db(), marina_, "acme", "env-1").id, p2.id);
  ExpectErr([&] { SignatureRequestByEnvelope(ctx_, db(), other_, "acme", "env-1"); },
            kErrNotFound);
  ExpectErr([&] { SignatureRequestByEnvelope(ctx_, db(), marina_, "other", "env-1"); },
            kErrNotFound);
}

// What the tables refuse: the database's error and nothing written.
TEST_P(SignatureStoreTest, TablesRefuseBadRows) {
  // The cases are kept as functions and run later from one table. The setup of each succeeds and
  // only its final insert should fail, so the counts at the end can tell whether a refused row
  // slipped in.
  auto provider_without_code = [&] {
    SignatureRequest r = NewSigRequest(marina_);
    r.driver = "provider";
    InsertSignatureRequest(ctx_, db(), r);
  };
  auto code_on_paper = [&] {
    SignatureRequest r = NewSigRequest(marina_);
    r.driver = "paper";
    r.provider_code = "acme";
    InsertSignatureRequest(ctx_, db(), r);
  };
  auto signed_without_copy = [&] {
    SignatureRequest r = NewSigRequest(marina_);
    r.status = "signed";
    InsertSignatureRequest(ctx_, db(), r);
  };
  // Supplies a valid request and signer for the cases below, which capture them by reference. They
  // are also the single request and single signer that the final counts expect.
  std::pair<SignatureRequest, SignatureSigner> sig_pair = AddSigPair();
  SignatureRequest req = sig_pair.first;
  SignatureSigner signer = sig_pair.second;
  auto seq_zero = [&] {
    SignatureSigner s = NewSigSigner(req, 0);
    InsertSignatureSigners(ctx_, db(), {s});
  };
  // The pair's signer already holds position 1 of this request, so a second signer there must be
  // refused even though its id and customer are new.
  auto seq_taken = [&] {
    SignatureSigner s = NewSigSigner(req, 1);
    InsertSignatureSigners(ctx_, db(), {s});
  };
  auto six_attempts = [&] {
    SignatureOTP o;
    o.id = NewID();
    o.marina_id = signer.marina_id;
    o.signer_id = signer.id;
    o.code_hmac = "h";
    o.expires_at = o.created_at = o.updated_at = now_;
    // One above the highest number of wrong entries a code may record, so the table itself must
    // hold the bound even when a caller skips the counting function.
    o.attempts = 6;
    InsertSignatureOTP(ctx_, db(), o);
  };
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"provider without code", provider_without_code},
      {"provider code on paper", code_on_paper},
      {"signed without signed copy", signed_without_copy},
      {"seq 0", seq_zero},
      {"seq taken", seq_taken},
      {"6 attempts", six_attempts},
  };
  for (const auto& [name, fn] : cases) {
    EXPECT_THROW(fn(), Error) << name;
  }
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM signature_requests")->Int(0), 1);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM signature_signers")->Int(0), 1);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM signature_otps")->Int(0), 0);
}

TEST_P(SignatureStoreTest, OneTimePasswords) {
  std::pair<SignatureRequest, SignatureSigner> sig_pair = AddSigPair();
  SignatureRequest r = sig_pair.first;
  SignatureSigner s = sig_pair.second;
  AddSigOTP(s, now_ - 20min);
  AddSigOTP(s, now_ - 15min);
  SignatureOTP twin = AddSigOTP(s, now_);
  SignatureOTP newest = AddSigOTP(s, now_);  // same microsecond, greater id
  // The window includes its start: of the codes at 20, 15, 0 and 0 minutes ago, the one exactly 15
  // minutes old counts, giving 3.
  EXPECT_EQ(CountSignatureOTPsSince(ctx_, db(), marina_, s.id, now_ - 15min), 3);
  EXPECT_EQ(CountSignatureOTPsSince(ctx_, db(), other_, s.id, now_ - 15min), 0);
  // The last two codes were created at the same instant, so only the id can settle which is
  // latest. Without that second sort key the result could differ from run to run.
  EXPECT_EQ(LatestSignatureOTP(ctx_, db(), marina_, s.id), newest);
  ExpectErr([&] { LatestSignatureOTP(ctx_, db(), other_, s.id); }, kErrNotFound);
  ExpectErr([&] { LatestSignatureOTP(ctx_, db(), marina_, "bad"); }, kErrNotFound);

  // Counting up to the limit: from 4 attempts one more is counted, then none.
  db().Exec(ctx_, "UPDATE signature_otps SET attempts = 4 WHERE id = ?", {newest.id});
  OTPAttempt a = CountOTPAttempt(ctx_, db(), newest.id, 5, now_ + 1s);
  EXPECT_TRUE(a.counted);
  EXPECT_EQ(a.attempts, 5);
  a = CountOTPAttempt(ctx_, db(), newest.id, 5, now_ + 2s);
  EXPECT_FALSE(a.counted);
  EXPECT_EQ(a.attempts, 0);
  // An exhausted code can no longer be consumed either, so entering the right code after five
  // wrong ones does not help.
  EXPECT_FALSE(ConsumeOTP(ctx_, db(), newest.id, 5, now_ + 3s));
  // The time is still that of the one counted entry; the refused count and the refused consumption
  // after it wrote nothing.
  EXPECT_EQ(LatestSignatureOTP(ctx_, db(), marina_, s.id).updated_at, now_ + 1s);

  // Consumed once; a consumed code is never counted again.
  EXPECT_TRUE(ConsumeOTP(ctx_, db(), twin.id, 5, now_ + 4s));
  EXPECT_FALSE(ConsumeOTP(ctx_, db(), twin.id, 5, now_ + 5s));
  EXPECT_FALSE(CountOTPAttempt(ctx_, db(), twin.id, 5, now_).counted);
  EXPECT_FALSE(CountOTPAttempt(ctx_, db(), NewID(), 5, now_).counted);
  EXPECT_FALSE(ConsumeOTP(ctx_, db(), "bad", 5, now_));
  // Read straight from the table because the newest code, not this one, is what the store's read
  // returns. The time must be that of the first consumption, not of the repeated call a second
  // later.
  std::optional<Row> row = db().QueryRow(
      ctx_, "SELECT consumed_at FROM signature_otps WHERE id = ?", {twin.id});
  EXPECT_EQ(row->TimeAt(0), now_ + 4s);

  // The daily cleanup removes codes older than the cut-off, of every marina.
  EXPECT_EQ(DeleteOldOTPs(ctx_, db(), now_ - 15min), 1);
  EXPECT_EQ(CountSignatureOTPsSince(ctx_, db(), marina_, s.id, Time{}), 3);
}

TEST_P(SignatureStoreTest, SettingsSaveWithVersion) {
  ExpectErr([&] { GetSignatureSettings(ctx_, db(), marina_); }, kErrNotFound);
  SignatureSettings set;
  set.provider_code = "acme";
  set.credentials_enc = "v1.k.creds";
  set.created_at = set.updated_at = now_;
  // A deliberately wrong version, to show that an insert ignores the record's own number and
  // stores 1. The marina is left empty for the same reason and is filled in from the scope.
  set.version = 7;
  SaveSignatureSettings(ctx_, db(), marina_, 0, set);
  EXPECT_EQ(set.version, 1);
  EXPECT_EQ(set.marina_id, marina_.ID());
  EXPECT_EQ(GetSignatureSettings(ctx_, db(), marina_), set);
  // Expected version 0 means "no settings yet", so using it again must fail and not overwrite the
  // existing row.
  ExpectErr([&] { SaveSignatureSettings(ctx_, db(), marina_, 0, set); }, kErrVersionMismatch);
  ExpectErr([&] { GetSignatureSettings(ctx_, db(), other_); }, kErrNotFound);

  set.webhook_secret_enc = "v1.k.hook";
  // Clearing the credentials while adding the webhook secret shows that an update replaces the
  // stored fields as given: an empty value erases the old one and does not mean "keep".
  set.credentials_enc.clear();
  set.updated_at = now_ + 1s;
  ExpectErr([&] { SaveSignatureSettings(ctx_, db(), marina_, 2, set); }, kErrVersionMismatch);
  SaveSignatureSettings(ctx_, db(), marina_, 1, set);
  EXPECT_EQ(set.version, 2);
  SignatureSettings got = GetSignatureSettings(ctx_, db(), marina_);
  EXPECT_EQ(got, set);
  EXPECT_EQ(got.created_at, now_);
  EXPECT_EQ(got.credentials_enc, "");
  SignatureSettings other = set;
  // The other marina has no row, so an update finds nothing to match and reports a version
  // mismatch, not a missing record.
  ExpectErr([&] { SaveSignatureSettings(ctx_, db(), other_, 1, other); }, kErrVersionMismatch);
}

TEST_P(SignatureStoreTest, MarinaMemberUser) {
  auto add_user = [&](std::string email, bool active) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, active, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {id, email, "U", active, now_, now_});
    return id;
  };
  // An empty marina is stored as NULL, which makes the membership valid throughout the
  // organization; the first user below relies on that to be found in this marina.
  auto add_membership = [&](const std::string& user, std::string_view org,
                            std::string_view marina) {
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 'office', ?, ?)",
              {NewID(), user, org, Value::OrNull(marina), now_, now_});
  };
  std::string org_wide = add_user("org@example.org", true);
  add_membership(org_wide, org_id_, "");
  std::string here = add_user("here@example.org", true);
  add_membership(here, org_id_, marina_.ID());
  std::string elsewhere = add_user("there@example.org", true);
  add_membership(elsewhere, org_id_, other_.ID());
  std::string inactive = add_user("gone@example.org", false);
  add_membership(inactive, org_id_, marina_.ID());

  EXPECT_EQ(store::MarinaMemberUser(ctx_, db(), marina_, org_wide).email, "org@example.org");
  EXPECT_EQ(store::MarinaMemberUser(ctx_, db(), marina_, here).id, here);
  // The refused ids fail for different reasons: membership in another marina, an inactive account
  // despite a fitting membership, the fixture's own user, for whom this test adds none, and a
  // malformed id.
  for (const std::string& id : {elsewhere, inactive, user_id_, std::string("bad")}) {
    ExpectErr([&] { store::MarinaMemberUser(ctx_, db(), marina_, id); }, kErrNotFound);
  }
}

// Races: every guarded statement lets exactly one contender through.
TEST_P(SignatureStoreTest, ConcurrentGuards) {
  std::pair<SignatureRequest, SignatureSigner> sig_pair = AddSigPair();
  SignatureRequest r = sig_pair.first;
  SignatureSigner s = sig_pair.second;
  SignatureOTP fresh = AddSigOTP(s, now_);
  // The race yields the number of contenders that answered true. Sixteen transactions try to
  // consume one code, and a check made separately from the update could let two of them succeed.
  EXPECT_EQ(idtest::Race(db(), 16,
                         [&](const Context& c, Tx& tx) {
                           return ConsumeOTP(c, tx, fresh.id, 5, now_);
                         }),
            1);

  // Dated one second after the first code so that it is the newest, which the read of its attempts
  // below depends on.
  SignatureOTP counted = AddSigOTP(s, now_ + 1s);
  // With a limit of 5, five of the sixteen wrong entries are counted and eleven refused. A lost
  // update would leave the stored number below 5 although five callers had been told they counted.
  EXPECT_EQ(idtest::Race(db(), 16,
                         [&](const Context& c, Tx& tx) {
                           return CountOTPAttempt(c, tx, counted.id, 5, now_).counted;
                         }),
            5);
  EXPECT_EQ(LatestSignatureOTP(ctx_, db(), marina_, s.id).attempts, 5);
  EXPECT_FALSE(ConsumeOTP(ctx_, db(), counted.id, 5, now_));

  // Two openings for one subject: one unique violation.
  std::string subject = NewID();
  SignatureRequest one = NewSigRequest(marina_, subject);
  SignatureRequest two = NewSigRequest(marina_, subject);
  std::atomic<int> violations{0};
  std::atomic<int> opening{0};
  int inserted = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    // The shared counter hands the two contenders 0 and 1, hence different records. Their ids
    // differ, so the clash comes from the common subject.
    const SignatureRequest& mine = opening.fetch_add(1) % 2 == 0 ? one : two;
    try {
      InsertSignatureRequest(c, tx, mine);
      return true;
    } catch (const Error& e) {
      // Other database errors are passed on, so an unrelated failure cannot be mistaken for the
      // expected loss of the race.
      if (!IsUniqueViolation(e)) throw;
      ++violations;
      return false;
    }
  });
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(violations.load(), 1);

  // sent → signed racing sent → cancelled: exactly one moves.
  ASSERT_TRUE(TransitionSignatureRequest(ctx_, db(), marina_, r.id, kSigPending, "sent", now_));
  std::string signed_doc = AddSigDocument(marina_);
  std::atomic<int> turn{0};
  EXPECT_EQ(idtest::Race(db(), 2,
                         [&](const Context& c, Tx& tx) {
                           // The two moves overlap in their starting status sent, but neither
                           // final status is a permitted start for the other. Whichever commits
                           // first therefore leaves the second with nothing to update.
                           if (turn.fetch_add(1) % 2 == 0) {
                             return TransitionSignatureRequest(
                                 c, tx, marina_, r.id, kSigSentOrPartial, "signed", now_,
                                 {{"signed_document_id", signed_doc}, {"completed_at", now_}});
                           }
                           return TransitionSignatureRequest(c, tx, marina_, r.id,
                                                             kSignatureOpenStatuses, "cancelled",
                                                             now_, {{"completed_at", now_}});
                         }),
            1);
  // Version 1 at insert, 2 when sent and 3 for the single winner; a 4 would mean that both moves
  // were applied.
  EXPECT_EQ(GetSignatureRequest(ctx_, db(), marina_, r.id).version, 3);
}

// Signatures and campaigns survive a backup's journey SQLite → PostgreSQL → SQLite row for row,
// sealed columns still open with their contexts, and one-time passwords are never carried.
TEST_P(SignatureStoreTest, BackupRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The journey starts from this fixture's database, which must be SQLite, and needs PostgreSQL as
  // its middle stop, so the test is skipped in other setups.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  for (std::string_view table : {"signature_requests", "signature_signers", "signature_settings",
                                 "comm_campaigns", "comm_recipients", "customer_messages"}) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
  }
  EXPECT_FALSE(IsBackupTable("signature_otps"));
  for (std::string_view column : {"audience", "channels", "attachments", "counts"}) {
    EXPECT_TRUE(IsJSONColumn("comm_campaigns", column)) << column;
  }

  const crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  // A signed paper request with a scan and evidence.
  SignatureRequest done = NewSigRequest(marina_);
  done.driver = "paper";
  InsertSignatureRequest(ctx_, db(), done);
  SignatureSigner paper = NewSigSigner(done, 1);
  // The signer's id is part of the context the text is sealed under, so the id has to be fixed
  // before encrypting. The text opens again only if the id survives the copy unchanged.
  paper.display_name_enc = keys.EncryptString("Mario Rossi", "signer:" + paper.id);
  paper.email_enc = keys.EncryptString("mario@example.org", "signer:" + paper.id);
  InsertSignatureSigners(ctx_, db(), {paper});
  // Goes from waiting straight to signed, without an invitation. The store has no list of allowed
  // paths: the statuses the caller names decide which moves are possible.
  ASSERT_TRUE(TransitionSigner(
      ctx_, db(), marina_, paper.id, kSigWaiting, "signed", now_ + 1s,
      {{"signed_at", now_ + 1s},
       {"evidence_enc", keys.EncryptString(R"({"ip":"10.0.0.1"})", "evidence:" + paper.id)},
       {"paper_scan_file_id", AddSigFile(marina_)}}));
  ASSERT_TRUE(TransitionSignatureRequest(
      ctx_, db(), marina_, done.id, kSignatureOpenStatuses, "signed", now_ + 1s,
      {{"signed_document_id", AddSigDocument(marina_)}, {"completed_at", now_ + 1s}}));
  // An open request whose signer holds codes.
  SignatureRequest open = AddSigRequest(marina_);
  SignatureSigner waiting = NewSigSigner(open, 1);
  InsertSignatureSigners(ctx_, db(), {waiting});
  // Codes must exist in the source, otherwise finding none in the copies would prove nothing about
  // their being left out.
  AddSigOTP(waiting, now_);
  AddSigOTP(waiting, now_ + 1s);
  SignatureSettings set;
  set.provider_code = "acme";
  set.credentials_enc = keys.EncryptString(R"({"key":"k"})", "signature-credentials:" + marina_.ID());
  set.webhook_secret_enc = keys.EncryptString("whsec", "signature-webhook:" + marina_.ID());
  set.created_at = set.updated_at = now_;
  SaveSignatureSettings(ctx_, db(), marina_, 0, set);
  // A sent campaign with recipients of every status, one with its mail and registry row.
  CommCampaign campaign;
  campaign.id = NewID();
  campaign.marina_id = marina_.ID();
  campaign.name = "Estate";
  campaign.category = "promotional";
  campaign.audience = JSON(R"({"groups":["a"],"from":"2025-06-01"})");
  campaign.channels = Strings{"email"};
  campaign.attachments = JSON(R"(["x"])");
  campaign.status = "sent";
  campaign.counts = JSON(R"({"queued":1,"pending":1})");
  campaign.sent_at = now_;
  campaign.created_at = campaign.updated_at = now_;
  InsertCommCampaign(ctx_, db(), campaign);
  Message mail;
  mail.id = NewID();
  mail.marina_id = marina_.ID();
  mail.template_name = "campaign";
  mail.recipient_hash = std::string(64, 'c');
  mail.recipient_enc = "v1.r";
  mail.payload_enc = "v1.p";
  mail.dedupe_key = "campaign:" + campaign.id;
  mail.created_at = mail.updated_at = now_;
  ASSERT_TRUE(InsertMessage(ctx_, db(), mail));
  std::vector<CommRecipient> recipients;
  // The order matters: the queued recipient is second and the only one tied to the mail, and the
  // registry row below picks its customer by that position.
  for (std::string_view status :
       {"pending", "queued", "skipped_no_consent", "skipped_no_email", "failed"}) {
    CommRecipient r;
    r.id = NewID();
    r.marina_id = marina_.ID();
    r.campaign_id = campaign.id;
    r.customer_id = AddCustomer(marina_);
    r.status = status;
    if (status == "queued") r.message_id = mail.id;
    r.created_at = r.updated_at = now_;
    recipients.push_back(r);
  }
  InsertCommRecipients(ctx_, db(), recipients);
  CustomerMessage cm;
  cm.id = NewID();
  cm.marina_id = marina_.ID();
  cm.customer_id = recipients[1].customer_id;
  cm.message_id = mail.id;
  cm.category = "promotional";
  cm.source_type = "campaign";
  cm.source_id = campaign.id;
  cm.template_name = "campaign";
  cm.created_at = now_;
  InsertCustomerMessage(ctx_, db(), cm);

  TestDB pg_db(Kind::kPostgres);
  // Both target databases start without the schema, so migrations run before rows are copied into
  // them.
  migrations::Migrate(ctx_, pg_db.db());
  CopyBackupTables(ctx_, db(), pg_db.db());
  TestDB back(Kind::kSQLite);
  migrations::Migrate(ctx_, back.db());
  // The source of this second copy is PostgreSQL, not the original, so a value altered on the
  // first leg would show up here too.
  CopyBackupTables(ctx_, pg_db.db(), back.db());

  for (std::string_view table : {"signature_requests", "signature_signers", "signature_settings",
                                 "comm_campaigns", "comm_recipients", "customer_messages"}) {
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    // Guards the two comparisons that follow, which would also hold if a table were empty in all
    // three databases.
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx_, pg_db.db(), table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back.db(), table), want) << table << " back on SQLite";
  }
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM signature_otps")->Int(0), 2);
  for (DB* copy : {&pg_db.db(), &back.db()}) {
    EXPECT_EQ(copy->QueryRow(ctx_, "SELECT COUNT(*) FROM signature_otps")->Int(0), 0)
        << "codes are not backed up";
  }
  SignatureSigner restored = GetSignatureSigner(ctx_, back.db(), marina_, paper.id);
  // Opening the copied texts under the original contexts checks more than equal lines do: key,
  // context and sealed text still fit together after both copies.
  EXPECT_EQ(keys.DecryptString(restored.display_name_enc, "signer:" + paper.id), "Mario Rossi");
  EXPECT_EQ(keys.DecryptString(restored.email_enc, "signer:" + paper.id), "mario@example.org");
  EXPECT_EQ(keys.DecryptString(restored.evidence_enc, "evidence:" + paper.id),
            R"({"ip":"10.0.0.1"})");
  SignatureSettings restored_set = GetSignatureSettings(ctx_, back.db(), marina_);
  EXPECT_EQ(keys.DecryptString(restored_set.credentials_enc,
                               "signature-credentials:" + marina_.ID()),
            R"({"key":"k"})");
  EXPECT_EQ(keys.DecryptString(restored_set.webhook_secret_enc, "signature-webhook:" + marina_.ID()),
            "whsec");
  // Compares through the store's own read as well, so the times and the NULL columns are checked
  // in the form callers see.
  EXPECT_EQ(GetSignatureRequest(ctx_, back.db(), marina_, done.id),
            GetSignatureRequest(ctx_, db(), marina_, done.id));
}

}  // namespace
}  // namespace vorlo::store
