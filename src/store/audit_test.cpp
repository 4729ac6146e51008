/*
 * Checks the audit store against the fixture's database: what is stored for filled and empty
 * fields, filtering and marina scope, paging, and the refusal of changes to stored rows. Entries
 * are built by one helper and told apart by their ids, with times set as offsets from now_.
 * Expected lists run newest first, the reverse of insertion.
 */
#include "store/audit.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

class AuditTest : public StoreTest {
 protected:
  // Leaves diff, request_id and ip empty, so a test sets them only where they matter.
  AuditEntry Entry(const MarinaScope& scope, Time at) {
    AuditEntry e;
    e.id = NewID();
    e.organization_id = org_id_;
    e.marina_id = scope.ID();
    e.actor_type = "user";
    e.actor_id = user_id_;
    e.action = "customer.updated";
    e.entity_type = "customer";
    e.entity_id = "c1";
    e.created_at = at;
    return e;
  }
  // Inserts `n` entries of the marina one second apart from now_, in one transaction.
  std::vector<AuditEntry> InsertMany(int n) {
    std::vector<AuditEntry> entries;
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      for (int i = 0; i < n; ++i) {
        // Ids are drawn in the same order as the times grow, so sorting by id and by time agree.
        entries.push_back(Entry(marina_, now_ + std::chrono::seconds(i)));
        InsertAudit(c, tx, entries.back());
      }
    });
    return entries;
  }
};
VORLO_STORE_SUITE(AuditTest);

TEST_P(AuditTest, InsertedAsFilled) {
  AuditEntry full = Entry(marina_, now_);
  full.diff = JSON(R"({"name":["a","b"]})");
  full.request_id = "req-1";
  full.ip = "192.0.2.1";
  InsertAudit(ctx_, db(), full);
  // Clears each optional id to exercise the NULL path; request_id and ip were never set and must
  // come back as ''.
  AuditEntry bare = Entry(marina_, now_ + 1s);
  bare.organization_id.clear();
  bare.actor_type = "system";
  bare.actor_id.clear();
  bare.entity_id.clear();
  InsertAudit(ctx_, db(), bare);

  // A limit of 0 selects the default page size, ample for two entries.
  Page<AuditEntry> page = ListAudit(ctx_, db(), marina_, {}, "", 0);
  ASSERT_EQ(page.items.size(), 2u);
  const AuditEntry& got_bare = page.items[0];  // newest first
  EXPECT_EQ(got_bare.id, bare.id);
  EXPECT_EQ(got_bare.actor_type, "system");
  EXPECT_TRUE(got_bare.organization_id.empty());
  EXPECT_TRUE(got_bare.diff.empty());
  EXPECT_EQ(got_bare.request_id, "");
  const AuditEntry& got_full = page.items[1];
  EXPECT_EQ(got_full.id, full.id);
  EXPECT_EQ(got_full.organization_id, org_id_);
  EXPECT_EQ(got_full.actor_id, user_id_);
  // The stored JSON is compacted before the comparison, so spacing added by the database does not
  // matter.
  EXPECT_EQ(got_full.diff.Compact(), full.diff);
  EXPECT_EQ(got_full.request_id, "req-1");
  EXPECT_EQ(got_full.ip, "192.0.2.1");
  EXPECT_EQ(got_full.created_at, now_);
  // An empty text read back could be '' or NULL, so SQL itself is asked. Only the bare entry has
  // all four columns NULL.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM audit_log WHERE actor_id IS NULL AND "
                                "entity_id IS NULL AND organization_id IS NULL AND diff IS NULL")
                ->Int(0),
            1)
      << "empty optional columns are NULL";
}

TEST_P(AuditTest, FiltersAndMarinaScope) {
  AuditEntry a = Entry(marina_, now_);
  AuditEntry b = Entry(marina_, now_ + 1min);
  b.entity_id = "c2";
  b.actor_id = "key-1";
  b.actor_type = "api_key";
  AuditEntry c = Entry(marina_, now_ + 2min);
  c.entity_type = "vessel";
  // This entry and the next share the time of `a` but lie in another marina or in none, so they
  // must appear in no case below.
  AuditEntry elsewhere = Entry(other_, now_);
  AuditEntry no_marina = Entry(marina_, now_);
  no_marina.marina_id.clear();
  for (const AuditEntry* e : {&a, &b, &c, &elsewhere, &no_marina}) InsertAudit(ctx_, db(), *e);

  struct Case {
    std::string name;
    AuditFilter filter;
    std::vector<std::string> want;
  };
  // The entries lie at 0, 1 and 2 minutes. The window from 1 to 2 keeps only `b`: its own time is
  // included, that of `c` is not.
  const Case cases[] = {
      {"none", {}, {c.id, b.id, a.id}},
      {"entity type", {.entity_type = "customer"}, {b.id, a.id}},
      {"entity", {.entity_type = "customer", .entity_id = "c2"}, {b.id}},
      {"actor", {.actor_id = "key-1"}, {b.id}},
      {"from is inclusive", {.from = now_ + 1min}, {c.id, b.id}},
      {"to is exclusive", {.to = now_ + 1min}, {a.id}},
      {"window", {.from = now_ + 1min, .to = now_ + 2min}, {b.id}},
  };
  for (const Case& tc : cases) {
    std::vector<std::string> got;
    for (const AuditEntry& e : ListAudit(ctx_, db(), marina_, tc.filter, "", 10).items) {
      got.push_back(e.id);
    }
    EXPECT_EQ(got, tc.want) << tc.name;
  }
}

TEST_P(AuditTest, PagesAndLimits) {
  // 205 entries exceed the largest page of 200, so the clamp of 500 shows, and pages of 100 end
  // with a short one of 5.
  std::vector<AuditEntry> entries = InsertMany(205);
  EXPECT_EQ(ListAudit(ctx_, db(), marina_, {}, "", 0).items.size(), 50u);
  EXPECT_EQ(ListAudit(ctx_, db(), marina_, {}, "", 500).items.size(), 200u);

  std::vector<std::string> seen;
  std::string cursor;
  // The empty cursor starts at the newest entry, and an empty next_cursor ends the walk, so the
  // body has to run before the test.
  do {
    Page<AuditEntry> page = ListAudit(ctx_, db(), marina_, {}, cursor, 100);
    for (const AuditEntry& e : page.items) seen.push_back(e.id);
    cursor = page.next_cursor;
  } while (!cursor.empty());
  ASSERT_EQ(seen.size(), entries.size());
  // The order is reversed: seen[0] must be entries[204]. With the equal sizes checked above, this
  // rules out gaps and repeats between pages.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], entries[entries.size() - 1 - i].id);

  try {
    ListAudit(ctx_, db(), marina_, {}, "not-a-cursor", 10);
    ADD_FAILURE() << "a malformed cursor was accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidCursor)) << e.what();
  }
}

TEST_P(AuditTest, RowsCannotBeChangedOrDeleted) {
  AuditEntry e = Entry(marina_, now_);
  InsertAudit(ctx_, db(), e);
  const char* statements[] = {
      "UPDATE audit_log SET action = 'rewritten' WHERE id = ?",
      "DELETE FROM audit_log WHERE id = ?",
  };
  for (const char* sql : statements) {
    try {
      db().Exec(ctx_, sql, {e.id});
      ADD_FAILURE() << sql << " was allowed";
    } catch (const Error& err) {
      // Matching the guard's message shows that the trigger refused the statement, not some
      // unrelated SQL error.
      EXPECT_TRUE(IsGuardViolation(err, "audit_log is insert-only")) << sql << ": " << err.what();
    }
  }
  // Reading the entry again confirms that it survived both attempts with its first action.
  Page<AuditEntry> page = ListAudit(ctx_, db(), marina_, {}, "", 10);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].action, e.action);
}

}  // namespace
}  // namespace vorlo::store
