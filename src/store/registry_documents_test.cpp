/*
 * Checks the document store on rows owned by a customer or a vessel of the fixture's marina, with
 * a second marina to prove the scoping. The tests build a record in memory, insert it, then
 * compare what the store reads back after each change. Version numbers are followed step by step,
 * so an added or removed write shifts the later expectations. File lookups by id are covered here
 * too.
 */
#include "store/registry_documents.h"

#include "store/files.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::seconds;

class RegistryDocumentStoreTest : public StoreTest {
 protected:
  // Only builds the record; the test inserts it after setting further fields. The vessel document
  // below starts from here as well, with an empty customer.
  Document NewCustomerDoc(const std::string& customer, std::string type = "passport") {
    Document d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.owner_type = "customer";
    d.customer_id = customer;
    d.type = std::move(type);
    d.created_at = d.updated_at = now_;
    return d;
  }
  // Inserts a stored file in the given marina and returns its id, so tests can make files for
  // either marina. The hash is filler with the 64 characters of a SHA-256 in hex.
  std::string AddDocFile(const MarinaScope& scope) {
    StoredFile f;
    f.id = NewID();
    f.marina_id = scope.ID();
    f.purpose = "document";
    f.content_type = "application/pdf";
    f.size_bytes = 10;
    f.sha256 = std::string(64, 'b');
    f.storage_key = NewID();
    f.created_at = f.updated_at = now_;
    InsertStoredFile(ctx_, db(), f);
    return f.id;
  }
};

TEST_P(RegistryDocumentStoreTest, RoundTripUpdateAndDelete) {
  std::string customer = AddCustomer(marina_);
  Document d = NewCustomerDoc(customer);
  d.number_enc = "sealed";
  d.issued_on = Date::FromCivil(2020, 1, 2);
  d.expires_on = Date::FromCivil(2030, 1, 2);
  d.file_id = AddDocFile(marina_);
  d.file_name = "scan.pdf";
  InsertDocument(ctx_, db(), d);

  Document got = GetDocument(ctx_, db(), marina_, d.id);
  EXPECT_EQ(got.number_enc, "sealed");
  EXPECT_EQ(got.expires_on, Date::FromCivil(2030, 1, 2));
  EXPECT_EQ(got.file_name, "scan.pdf");
  EXPECT_TRUE(got.vessel_id.empty());
  EXPECT_TRUE(got.retention_until.IsZero());
  // A document of another marina gives the same error as one that does not exist.
  ExpectErr([&] { GetDocument(ctx_, db(), other_, d.id); }, kErrNotFound);

  // Expected version 0 stands for the version the record was read with.
  db().Exec(ctx_, "UPDATE documents SET version = 3 WHERE id = ?", {d.id});
  // Read again so that the record carries version 3; the update below then tests for 3 and leaves
  // 4.
  got = GetDocument(ctx_, db(), marina_, d.id);
  // Cleared fields must go back as NULL and read as empty, not keep the earlier file.
  got.file_id.clear();
  got.file_name.clear();
  got.issuer = "Questura";
  UpdateDocument(ctx_, db(), marina_, 0, got);
  EXPECT_EQ(got.version, 4);
  Document after = GetDocument(ctx_, db(), marina_, d.id);
  EXPECT_TRUE(after.file_id.empty());
  EXPECT_EQ(after.issuer, "Questura");
  Document stale = after;
  // The row is at 4 by now, so falling back to the record's own 3 must be refused.
  stale.version = 3;
  ExpectErr([&] { UpdateDocument(ctx_, db(), marina_, 0, stale); }, kErrVersionMismatch);
  UpdateDocument(ctx_, db(), marina_, 4, after);
  EXPECT_EQ(after.version, 5);

  // The row is at 5; the wrong version must leave it in place for the unguarded delete below.
  ExpectErr([&] { DeleteDocument(ctx_, db(), marina_, 1, d.id); }, kErrVersionMismatch);
  ExpectErr([&] { DeleteDocument(ctx_, db(), marina_, 0, "bad"); }, kErrNotFound);
  DeleteDocument(ctx_, db(), marina_, 0, d.id);  // unguarded
  ExpectErr([&] { DeleteDocument(ctx_, db(), marina_, 0, d.id); }, kErrNotFound);
}

TEST_P(RegistryDocumentStoreTest, ListsTypesAndFiles) {
  std::string customer = AddCustomer(marina_);
  std::string vessel = NewID();
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'V', 1000, 300, ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  Document on_day = NewCustomerDoc(customer, "identity_card");
  on_day.expires_on = Date::FromCivil(2025, 6, 1);
  InsertDocument(ctx_, db(), on_day);
  Document no_expiry = NewCustomerDoc(customer);
  InsertDocument(ctx_, db(), no_expiry);
  Document boat = NewCustomerDoc("", "insurance_policy");
  boat.owner_type = "vessel";
  boat.vessel_id = vessel;
  boat.expires_on = Date::FromCivil(2025, 5, 1);
  InsertDocument(ctx_, db(), boat);

  // Returns just the ids of the first page, so that content and order are compared at once. The
  // limit of 0 is left to the store to turn into a page size.
  auto ids = [&](const DocumentFilter& f) {
    std::vector<std::string> out;
    for (const Document& d : ListDocuments(ctx_, db(), marina_, f, 0, "").items) {
      out.push_back(d.id);
    }
    return out;
  };
  // The list sorts by id, so this order needs NewID to give later documents greater ids.
  EXPECT_EQ(ids({}), (std::vector<std::string>{boat.id, no_expiry.id, on_day.id}));
  EXPECT_EQ(ids({.expires_before = Date::FromCivil(2025, 6, 1)}),
            (std::vector<std::string>{boat.id, on_day.id}))
      << "the day itself counts, no expiry never";
  EXPECT_EQ(ids({.customer_id = customer}),
            (std::vector<std::string>{no_expiry.id, on_day.id}));
  EXPECT_EQ(ids({.vessel_id = vessel}), (std::vector<std::string>{boat.id}));
  EXPECT_TRUE(ids({.vessel_id = "nope"}).empty());
  EXPECT_EQ(ids({.type = "insurance_policy"}), (std::vector<std::string>{boat.id}));
  EXPECT_EQ(DocumentsOfCustomer(ctx_, db(), marina_, customer).size(), 2u);
  EXPECT_EQ(DocumentsOfVessel(ctx_, db(), marina_, vessel).size(), 1u);
  EXPECT_TRUE(DocumentsOfVessel(ctx_, db(), marina_, "x").empty());

  // The malformed id and the unknown one are both left out without an error.
  auto types = DocumentTypesByIDs(ctx_, db(), marina_, {boat.id, "bad", NewID()});
  EXPECT_EQ(types.size(), 1u);
  EXPECT_EQ(types[boat.id], "insurance_policy");
  EXPECT_TRUE(DocumentTypesByIDs(ctx_, db(), other_, {boat.id}).empty());

  std::string live = AddDocFile(marina_);
  std::string gone = AddDocFile(marina_);
  std::string foreign = AddDocFile(other_);
  SoftDeleteStoredFile(ctx_, db(), marina_, gone, now_);
  // Only the live file comes back: one is soft-deleted, one belongs to the other marina and one id
  // is malformed.
  std::vector<StoredFile> files = StoredFilesByIDs(ctx_, db(), marina_, {live, gone, foreign, "x"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].id, live);
}

TEST_P(RegistryDocumentStoreTest, VerificationMarkRaisesVersion) {
  Document d = NewCustomerDoc(AddCustomer(marina_));
  InsertDocument(ctx_, db(), d);
  // The user id is no UUID, so the mark is set with its time but without a verifier.
  SetDocumentVerified(ctx_, db(), marina_, true, d.id, "not-a-user", now_ + seconds(1));
  Document got = GetDocument(ctx_, db(), marina_, d.id);
  EXPECT_EQ(got.verified_at, now_ + seconds(1));
  EXPECT_TRUE(got.verified_by_user_id.empty());
  EXPECT_EQ(got.version, 2);
  SetDocumentVerified(ctx_, db(), marina_, true, d.id, user_id_, now_);
  EXPECT_EQ(GetDocument(ctx_, db(), marina_, d.id).verified_by_user_id, user_id_);
  // Clearing ignores the user and the time as a mark: both columns become NULL.
  SetDocumentVerified(ctx_, db(), marina_, false, d.id, user_id_, now_);
  got = GetDocument(ctx_, db(), marina_, d.id);
  EXPECT_TRUE(IsZero(got.verified_at));
  EXPECT_TRUE(got.verified_by_user_id.empty());
  // Version 1 from the insert plus three calls, two marking and one clearing; each raises it by
  // one.
  EXPECT_EQ(got.version, 4);
  ExpectErr([&] { SetDocumentVerified(ctx_, db(), other_, true, d.id, "", now_); },
            kErrNotFound);
}

VORLO_STORE_SUITE(RegistryDocumentStoreTest);

}  // namespace
}  // namespace vorlo::store
