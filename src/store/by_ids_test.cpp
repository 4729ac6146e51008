// Reads by lists of ids: any number of ids, on both engines, whatever their parameter limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "store/catalog.h"
#include "store/charges.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/files.h"
#include "store/fixture_test.h"
#include "store/identity_sql.h"
#include "store/installments.h"
#include "store/millesimal.h"
#include "store/occupancy_search.h"
#include "store/organizations.h"
#include "store/outbox.h"
#include "store/payment_matches.h"
#include "store/payments.h"
#include "store/registry_documents.h"
#include "store/rental_fleet.h"
#include "store/sensor_devices.h"
#include "store/users.h"
#include "store/vessels.h"
#include "store/waitlist.h"
#include "store/webhooks.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"
#include "store/yard_catalog.h"
#include "store/yard_planner.h"

namespace vorlo::store {
namespace {

// Unpacks a list value into plain strings, so that a batch can be compared and printed.
std::vector<std::string> Texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.list()) out.push_back(v.text());
  return out;
}

// Each case gives the ids, the batch size and the expected batches. Five distinct ids in batches
// of 2 make three lists, the last with one id; a repeated id is kept once; no ids make no batch at
// all, so a caller would run no statement.
TEST(IDBatches, DistinctSortedAndCut) {
  struct Case {
    std::vector<std::string> ids;
    size_t batch;
    std::vector<std::vector<std::string>> want;
  };
  const Case cases[] = {
      {{}, 3, {}},
      {{"c", "a", "b", "a"}, 3, {{"a", "b", "c"}}},
      {{"e", "d", "c", "b", "a"}, 2, {{"a", "b"}, {"c", "d"}, {"e"}}},
      // Upper-case ids sort as their lower-case form, as PostgreSQL orders UUIDs.
      {{"B", "a", "c"}, 2, {{"a", "B"}, {"c"}}},
      // A batch of 0 is a batch of 1.
      {{"b", "a"}, 0, {{"a"}, {"b"}}},
  };
  // Collects all batches before comparing, so a wrong cut, a wrong order and a missing batch all
  // show in one failure message.
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> got;
    for (const Value& list : internal::IDBatches(c.ids, c.batch)) got.push_back(Texts(list));
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.ids) << " by " << c.batch;
  }
}

// `n` well-formed ids that name no row.
std::vector<std::string> UnknownIDs(size_t n) {
  // Freshly generated ids pass as valid but match nothing stored, so they fill up a list without
  // adding to the expected rows.
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(NewID());
  return out;
}

class ByIDsStoreTest : public StoreTest {};

// A small batch injected: the rows of every batch come back once each, in id order overall.
TEST_P(ByIDsStoreTest, BatchesJoinInIDOrder) {
  std::vector<std::string> real;
  for (int i = 0; i < 5; ++i) real.push_back(AddCustomer(marina_));
  std::vector<std::string> asked = real;
  // A repeated id must neither return its row twice nor count towards the number of batches.
  asked.push_back(real[2]);
  for (const std::string& id : UnknownIDs(3)) asked.push_back(id);
  // The fixed seed keeps the shuffled order the same from run to run with one standard library.
  // The input has to be out of order, or the sorting would go untested.
  std::shuffle(asked.begin(), asked.end(), std::mt19937(7));
  CountingRunner counting(db());
  // The statement is built once per batch with that batch's list. Its own ORDER BY sorts only
  // within the batch; the overall order comes from the batches being cut from sorted ids, so the
  // builder needs both the IN list and the ordering.
  std::vector<std::string> got = internal::QueryAllByIDs(
      ctx_, counting, asked,
      [&](const Value& list) {
        Statement s("SELECT id FROM customers");
        s.Where("marina_id = ?", {marina_.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      [](const Row& r) { return r.Text(0); }, 2);
  EXPECT_EQ(counting.statements, 4);  // eight distinct ids, two at a time
  // The three unknown ids and the duplicate leave no trace: only the five customers are expected,
  // sorted.
  std::vector<std::string> want = real;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// More ids than PostgreSQL binds in one statement (65,535), and far more than SQLite's 32,766:
// every read by ids answers, and finds the rows among them.
TEST_P(ByIDsStoreTest, EveryReadByIDsTakesMoreIDsThanOneStatementBinds) {
  const std::string customer = AddCustomer(marina_);
  std::vector<std::string> ids = UnknownIDs(70000);
  // Four ids of real rows are spread through the list. Two of them, at 65600 and 69000, lie past
  // 65,535, so a read that simply cut its list at that limit would lose them.
  ids[69000] = customer;
  ids[123] = user_id_;
  ids[40000] = org_id_;
  ids[65600] = marina_.ID();
  const MarinaScope& m = marina_;
  // Holds the call as a function, so that nothing runs while the table is built and each read runs
  // inside the try block below.
  struct Read {
    const char* name;
    std::function<size_t()> rows;
    size_t want;
  };
  auto& c = ctx_;
  Runner& r = db();
  // The expected count is 1 only for customers, organizations, marinas and users, the kinds whose
  // ids were placed in the list. For the others a 0 shows that the statements ran without error on
  // a list this long. A new read by ids belongs in this table.
  const Read reads[] = {
      {"items", [&] { return ItemsByIDs(c, r, m, ids).size(); }, 0},
      {"charges", [&] { return ChargesByIDs(c, r, m, ids).size(); }, 0},
      {"collect charges", [&] { return CollectChargesByIDs(c, r, m, ids).size(); }, 0},
      {"contracts", [&] { return ContractsByIDs(c, r, m, ids).size(); }, 0},
      {"allocations", [&] { return AllocationsByIDs(c, r, m, ids).size(); }, 0},
      {"customers", [&] { return CustomersByIDs(c, r, m, ids).size(); }, 1},
      {"files", [&] { return StoredFilesByIDs(c, r, m, ids).size(); }, 0},
      {"installments", [&] { return InstallmentsByIDs(c, r, m, ids).size(); }, 0},
      {"rights berths", [&] { return RightsBerthsByIDs(c, r, m, ids).size(); }, 0},
      {"day allocations", [&] { return DayAllocationsByIDs(c, r, m, ids).size(); }, 0},
      {"organizations", [&] { return OrganizationsByIDs(c, r, ids).size(); }, 1},
      {"marinas", [&] { return ActiveMarinasByIDs(c, r, ids).size(); }, 1},
      {"outbox", [&] { return OutboxEventsByIDs(c, r, ids).size(); }, 0},
      {"ledger charges", [&] { return LedgerChargesByIDs(c, r, m, ids).size(); }, 0},
      {"payments", [&] { return PaymentsByIDs(c, r, m, ids).size(); }, 0},
      {"document types", [&] { return DocumentTypesByIDs(c, r, m, ids).size(); }, 0},
      {"rental extras", [&] { return RentalExtrasByIDs(c, r, m, ids).size(); }, 0},
      {"sensor devices", [&] { return SensorDevicesByIDs(c, r, m, ids).size(); }, 0},
      {"users", [&] { return UsersByIDs(c, r, ids).size(); }, 1},
      {"vessels", [&] { return VesselsByIDs(c, r, m, ids).size(); }, 0},
      {"berth dims", [&] { return BerthDimsByIDs(c, r, m, ids).size(); }, 0},
      {"webhook endpoints", [&] { return WebhookEndpointsByIDs(c, r, ids).size(); }, 0},
      {"work orders", [&] { return WorkOrdersByIDs(c, r, m, ids).size(); }, 0},
      {"work tasks", [&] { return WorkTasksByIDs(c, r, m, ids).size(); }, 0},
      {"yard item settings", [&] { return YardItemSettingsByIDs(c, r, m, ids).size(); }, 0},
      {"plan tasks", [&] { return PlanTasksByIDs(c, r, m, ids).size(); }, 0},
  };
  // Reports an exception under the name of its read and goes on, so one read that exceeds a
  // parameter limit does not hide the results of those after it.
  for (const Read& read : reads) {
    try {
      EXPECT_EQ(read.rows(), read.want) << read.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << read.name << ": " << e.what();
    }
  }
}

VORLO_STORE_SUITE(ByIDsStoreTest);

}  // namespace
}  // namespace vorlo::store
