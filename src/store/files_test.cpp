/*
 * Checks stored-file records from insert to retirement: optional fields becoming NULL, duplicate
 * ids and storage keys, and lookups that must fail. Where the store's functions hide what is in
 * the table, the tests read it with plain SQL.
 */
#include "store/files.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

class FilesTest : public StoreTest {
 protected:
  // Builds a valid picture record without saving it. The id is new on each call, while the caller
  // picks the storage key because two records may not share one.
  StoredFile File(const MarinaScope& scope, std::string key) {
    StoredFile f;
    f.id = NewID();
    f.marina_id = scope.ID();
    f.purpose = "map_background";
    f.map_id = NewID();
    f.content_type = "image/png";
    f.size_bytes = 2048;
    // A SHA-256 digest written in hex has 64 characters.
    f.sha256 = std::string(64, 'a');
    f.storage_key = std::move(key);
    f.width_px = 800;
    f.height_px = 600;
    f.created_by_user_id = user_id_;
    f.created_at = now_;
    f.updated_at = now_;
    return f;
  }
  // ADD_FAILURE records a failure without throwing, so the handler sees errors from fn alone, and
  // an Error of another kind fails the test too.
  void ExpectNotFound(const std::function<void()>& fn, std::string_view what) {
    try {
      fn();
      ADD_FAILURE() << what << ": found";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrNotFound)) << what << ": " << e.what();
    }
  }
};
VORLO_STORE_SUITE(FilesTest);

TEST_P(FilesTest, InsertAndGet) {
  StoredFile picture = File(marina_, "ab/cd/1");
  InsertStoredFile(ctx_, db(), picture);
  StoredFile document = File(marina_, "ab/cd/2");
  document.purpose = "document";
  document.content_type = "application/pdf";
  // From here the optional fields are emptied or set to 0, the forms that the insert stores as
  // NULL.
  document.map_id.clear();
  document.width_px = 0;
  document.height_px = 0;
  document.created_by_user_id.clear();
  InsertStoredFile(ctx_, db(), document);

  StoredFile got = GetStoredFile(ctx_, db(), marina_, picture.id);
  EXPECT_EQ(got.storage_key, "ab/cd/1");
  EXPECT_EQ(got.map_id, picture.map_id);
  EXPECT_EQ(got.width_px, 800);
  EXPECT_EQ(got.height_px, 600);
  EXPECT_EQ(got.created_by_user_id, user_id_);
  EXPECT_EQ(got.size_bytes, 2048);
  EXPECT_EQ(got.created_at, now_);
  EXPECT_EQ(got.deleted_at, Time{});

  got = GetStoredFile(ctx_, db(), marina_, document.id);
  EXPECT_EQ(got.purpose, "document");
  EXPECT_TRUE(got.map_id.empty());
  EXPECT_EQ(got.width_px, 0);
  // A read returns empty or 0 for NULL, so it can't prove what was stored; SQL can. The count is 1
  // because the picture has all four columns filled.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM stored_files WHERE map_id IS NULL AND "
                                "width_px IS NULL AND height_px IS NULL AND "
                                "created_by_user_id IS NULL")
                ->Int(0),
            1);

  ExpectNotFound([&] { GetStoredFile(ctx_, db(), other_, picture.id); }, "other marina");
  ExpectNotFound([&] { GetStoredFile(ctx_, db(), marina_, "x"); }, "malformed id");
  ExpectNotFound([&] { GetStoredFile(ctx_, db(), marina_, NewID()); }, "unknown id");
}

TEST_P(FilesTest, DuplicatesConflict) {
  StoredFile f = File(marina_, "k/1");
  InsertStoredFile(ctx_, db(), f);
  // This record differs in id and marina, which shows that storage keys are unique across marinas.
  // The other one shares just the id.
  StoredFile same_key = File(other_, "k/1");
  StoredFile same_id = File(marina_, "k/2");
  same_id.id = f.id;
  for (const StoredFile* dup : {&same_key, &same_id}) {
    try {
      InsertStoredFile(ctx_, db(), *dup);
      ADD_FAILURE() << dup->storage_key << " inserted twice";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrConflict)) << e.what();
    }
  }
}

TEST_P(FilesTest, SoftDeletion) {
  StoredFile f = File(marina_, "k/1");
  InsertStoredFile(ctx_, db(), f);
  // The refused attempt must leave the file live, or the retirement below would fail.
  ExpectNotFound([&] { SoftDeleteStoredFile(ctx_, db(), other_, f.id, now_); }, "other marina");

  EXPECT_EQ(SoftDeleteStoredFile(ctx_, db(), marina_, f.id, now_ + 1h), "k/1");
  ExpectNotFound([&] { GetStoredFile(ctx_, db(), marina_, f.id); }, "retired file");
  ExpectNotFound([&] { SoftDeleteStoredFile(ctx_, db(), marina_, f.id, now_ + 2h); },
                 "retired twice");
  // GetStoredFile no longer finds the row, so SQL reads it. Both times must be one hour on, which
  // shows that the second attempt at two hours changed nothing.
  std::optional<Row> row = db().QueryRow(
      ctx_, "SELECT deleted_at, updated_at FROM stored_files WHERE id = ?", {f.id});
  ASSERT_TRUE(row) << "the record stays";
  EXPECT_EQ(row->TimeAt(0), now_ + 1h);
  EXPECT_EQ(row->TimeAt(1), now_ + 1h);
}

}  // namespace
}  // namespace vorlo::store
