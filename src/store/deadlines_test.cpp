#include "store/deadlines.h"

#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::seconds;

class DeadlineStoreTest : public StoreTest {
 protected:
  Deadline NewDeadline(const std::string& source, std::string kind, std::string customer = "") {
    Deadline d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.source_type = "document";
    d.source_id = source;
    d.kind = std::move(kind);
    d.customer_id = std::move(customer);
    d.due_on = Date::FromCivil(2026, 3, 1);
    d.status = "open";
    d.notified_at = JSON("[30]");
    d.created_at = d.updated_at = now_;
    return d;
  }
};

TEST_P(DeadlineStoreTest, InsertGetUpdateAndDelete) {
  std::string customer = AddCustomer(marina_);
  std::string source = NewID();
  Deadline d = NewDeadline(source, "insurance", customer);
  InsertDeadline(ctx_, db(), d);
  ExpectErr([&] { InsertDeadline(ctx_, db(), NewDeadline(source, "insurance")); }, kErrConflict,
            "same source and kind");
  InsertDeadline(ctx_, db(), NewDeadline(source, "other_document"));

  Deadline got = GetDeadline(ctx_, db(), marina_, d.id);
  EXPECT_EQ(got.customer_id, customer);
  EXPECT_EQ(got.due_on, Date::FromCivil(2026, 3, 1));
  EXPECT_EQ(got.notified_at.Compact(), JSON("[30]"));
  ExpectErr([&] { GetDeadline(ctx_, db(), other_, d.id); }, kErrNotFound);

  got.customer_id.clear();
  got.due_on = Date::FromCivil(2026, 4, 1);
  got.updated_at = now_ + seconds(1);
  UpdateDeadline(ctx_, db(), marina_, 1, got);
  EXPECT_EQ(got.version, 2);
  Deadline after = GetDeadline(ctx_, db(), marina_, d.id);
  EXPECT_TRUE(after.customer_id.empty());
  EXPECT_EQ(after.due_on, Date::FromCivil(2026, 4, 1));
  EXPECT_EQ(after.notified_at.Compact(), JSON("[30]")) << "notices untouched";
  ExpectErr([&] { UpdateDeadline(ctx_, db(), marina_, 1, after); }, kErrVersionMismatch);
  EXPECT_EQ(after.version, 2);
  Deadline missing = after;
  missing.id = NewID();
  ExpectErr([&] { UpdateDeadline(ctx_, db(), marina_, 2, missing); }, kErrNotFound);

  EXPECT_EQ(DeadlinesOfSource(ctx_, db(), marina_, "document", source).size(), 2u);
  EXPECT_TRUE(DeadlinesOfSource(ctx_, db(), other_, "document", source).empty());
  DeleteDeadlinesOfSource(ctx_, db(), marina_, "document", source, "insurance");
  std::vector<Deadline> kept = DeadlinesOfSource(ctx_, db(), marina_, "document", source);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, "insurance");
  DeleteDeadlinesOfSource(ctx_, db(), marina_, "document", source, "");
  EXPECT_TRUE(DeadlinesOfSource(ctx_, db(), marina_, "document", source).empty());

  InsertDeadline(ctx_, db(), NewDeadline(NewID(), "identity_document", customer));
  DeleteDeadlinesOfCustomer(ctx_, db(), other_, customer);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines")->Int(0), 1);
  DeleteDeadlinesOfCustomer(ctx_, db(), marina_, customer);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines")->Int(0), 0);
}

TEST_P(DeadlineStoreTest, MarinaSettingsReadsArchivedMarinas) {
  db().Exec(ctx_, "UPDATE marinas SET settings = ?, archived_at = ? WHERE id = ?",
            {R"({"dimension_thresholds":[]})", now_, marina_.ID()});
  EXPECT_EQ(MarinaSettings(ctx_, db(), marina_).Compact(), JSON(R"({"dimension_thresholds":[]})"));
  ExpectErr([&] { MarinaSettings(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_)); },
            kErrNotFound);
}

VORLO_STORE_SUITE(DeadlineStoreTest);

}  // namespace
}  // namespace vorlo::store
