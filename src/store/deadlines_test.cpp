/*
 * Runs the deadline store's functions against the database of StoreTest and checks what they
 * return, throw and leave behind. Tests build a Deadline in memory with NewDeadline, change the
 * fields that matter, insert it, and read it back through the store or, for a few counts, with
 * plain SQL. Several calls are repeated under other_, a second marina, to show that rows stay
 * within their own marina. The exact row counts assume that a test starts without deadlines.
 */
#include "store/deadlines.h"

#include <algorithm>
#include <map>

#include "base/base64.h"
#include "store/customers.h"
#include "store/vessels.h"

#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::seconds;

class DeadlineStoreTest : public StoreTest {
 protected:
  // Only fills the struct; nothing is stored until a test inserts it. Each call takes a fresh id,
  // so two results with the same source and kind differ in id yet still collide on insert.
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
  // The second row has its own id and no customer, so the conflict comes from source and kind
  // alone; another kind of the same source goes in.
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
  // The 1 is the version the caller expects in the store. On success the row moves to 2 and the
  // new number is written back into got.
  UpdateDeadline(ctx_, db(), marina_, 1, got);
  EXPECT_EQ(got.version, 2);
  Deadline after = GetDeadline(ctx_, db(), marina_, d.id);
  EXPECT_TRUE(after.customer_id.empty());
  EXPECT_EQ(after.due_on, Date::FromCivil(2026, 4, 1));
  EXPECT_EQ(after.notified_at.Compact(), JSON("[30]")) << "notices untouched";
  // The row is at version 2 by now, so expecting 1 fails, and the failed call leaves the version
  // in its argument alone.
  ExpectErr([&] { UpdateDeadline(ctx_, db(), marina_, 1, after); }, kErrVersionMismatch);
  EXPECT_EQ(after.version, 2);
  Deadline missing = after;
  missing.id = NewID();
  ExpectErr([&] { UpdateDeadline(ctx_, db(), marina_, 2, missing); }, kErrNotFound);

  EXPECT_EQ(DeadlinesOfSource(ctx_, db(), marina_, "document", source).size(), 2u);
  EXPECT_TRUE(DeadlinesOfSource(ctx_, db(), other_, "document", source).empty());
  // The last argument names the kind to keep, not the one to delete: of insurance and
  // other_document, only insurance remains.
  DeleteDeadlinesOfSource(ctx_, db(), marina_, "document", source, "insurance");
  std::vector<Deadline> kept = DeadlinesOfSource(ctx_, db(), marina_, "document", source);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, "insurance");
  DeleteDeadlinesOfSource(ctx_, db(), marina_, "document", source, "");
  EXPECT_TRUE(DeadlinesOfSource(ctx_, db(), marina_, "document", source).empty());

  // This is now the only deadline, so the unscoped counts show that other_ deletes nothing (1) and
  // marina_ deletes the row (0).
  InsertDeadline(ctx_, db(), NewDeadline(NewID(), "identity_document", customer));
  DeleteDeadlinesOfCustomer(ctx_, db(), other_, customer);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines")->Int(0), 1);
  DeleteDeadlinesOfCustomer(ctx_, db(), marina_, customer);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM deadlines")->Int(0), 0);
}

// Archiving does not hide the settings. The error case uses a scope for a new id that no marina
// has.
TEST_P(DeadlineStoreTest, MarinaSettingsReadsArchivedMarinas) {
  db().Exec(ctx_, "UPDATE marinas SET settings = ?, archived_at = ? WHERE id = ?",
            {R"({"dimension_thresholds":[]})", now_, marina_.ID()});
  EXPECT_EQ(MarinaSettings(ctx_, db(), marina_).Compact(), JSON(R"({"dimension_thresholds":[]})"));
  ExpectErr([&] { MarinaSettings(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_)); },
            kErrNotFound);
}

Deadline DueOn(Deadline d, Date due) {
  d.due_on = due;
  return d;
}

std::vector<std::string> DeadlineIDs(const std::vector<Deadline>& rows) {
  std::vector<std::string> out;
  for (const Deadline& d : rows) out.push_back(d.id);
  return out;
}

TEST_P(DeadlineStoreTest, ListPagesByDueDateThenIdWithItsOwnCursor) {
  Date day = Date::FromCivil(2026, 5, 10);
  std::vector<std::string> want;
  // Two rows share each due date; ids grow in insertion order.
  for (int i = 0; i < 5; ++i) {
    // i / 2 gives the day offsets 0, 0, 1, 1, 2, that is 10, 10, 11, 11 and 12 May, so want is
    // already in the listing's order.
    Deadline d = DueOn(NewDeadline(NewID(), "insurance"), day.AddDays(i / 2));
    InsertDeadline(ctx_, db(), d);
    want.push_back(d.id);
  }
  // This row is due on 1 March, before all the others, so a listing that ignored the marina would
  // put it first.
  Deadline elsewhere = NewDeadline(NewID(), "insurance");
  elsewhere.marina_id = other_.ID();
  InsertDeadline(ctx_, db(), elsewhere);
  std::vector<std::string> got;
  DeadlineFilter f;
  int pages = 0;
  // Each page's cursor goes into the next request until an empty one ends the loop. Five rows at
  // two per page give pages of 2, 2 and 1.
  do {
    Page<Deadline> page = ListDeadlines(ctx_, db(), marina_, 2, f);
    for (const Deadline& d : page.items) got.push_back(d.id);
    f.cursor = page.next_cursor;
    ++pages;
  } while (!f.cursor.empty());
  EXPECT_EQ(got, want);
  EXPECT_EQ(pages, 3);

  DeadlineFilter exact;
  // A full page has a cursor only if more rows follow. A limit of 0 does not mean an empty page;
  // here it returns all five rows.
  EXPECT_TRUE(ListDeadlines(ctx_, db(), marina_, 5, exact).next_cursor.empty()) << "exactly limit";
  EXPECT_EQ(ListDeadlines(ctx_, db(), marina_, 0, exact).items.size(), 5u);

  // The strings break the form d1:date|id in turn: another prefix without a date, a one-digit
  // month, no separator, and a malformed id.
  for (std::string raw : std::vector<std::string>{"c1:" + want[0], "d1:2024-2-01|" + want[0], "d1:2026-05-10" + want[0],
                          "d1:2026-05-10|abc"}) {
    DeadlineFilter bad;
    bad.cursor = Base64Encode(raw, kBase64RawURL);
    ExpectErr([&] { ListDeadlines(ctx_, db(), marina_, 10, bad); }, kErrInvalidCursor, raw);
  }
  // Here the content is well formed and only the trailing = is wrong, so padding is refused rather
  // than skipped.
  DeadlineFilter padded;
  padded.cursor = Base64Encode("d1:2026-05-10|" + want[0], kBase64URL) + "=";
  ExpectErr([&] { ListDeadlines(ctx_, db(), marina_, 10, padded); }, kErrInvalidCursor);

  // A malformed customer id in the filter matches nothing, whereas a malformed cursor throws.
  DeadlineFilter malformed;
  malformed.customer_id = "abc";
  EXPECT_TRUE(ListDeadlines(ctx_, db(), marina_, 10, malformed).items.empty());
}

TEST_P(DeadlineStoreTest, FiltersAndUrgencyClassesDoNotOverlap) {
  std::string customer = AddCustomer(marina_);
  Date today = Date::FromCivil(2026, 3, 31);
  struct Row {
    std::string kind;
    int offset;
    std::string urgency;
  };
  // insurance is due soon up to 60 days ahead, every other kind up to 30.
  std::vector<Row> rows = {{"insurance", -1, "overdue"},    {"insurance", 0, "due_soon"},
                           {"insurance", 60, "due_soon"},   {"insurance", 61, "later"},
                           {"contract_end", 30, "due_soon"}, {"contract_end", 31, "later"},
                           {"right_end", 45, "later"}};
  std::map<std::string, std::vector<std::string>> want;
  for (const Row& r : rows) {
    Deadline d = DueOn(NewDeadline(NewID(), r.kind, customer), today.AddDays(r.offset));
    InsertDeadline(ctx_, db(), d);
    want[r.urgency].push_back(d.id);
  }
  for (const char* urgency : {"overdue", "due_soon", "later"}) {
    DeadlineFilter f;
    f.urgency = urgency;
    f.today = today;
    // right_end has no entry of its own, so due_soon_by applies: 45 days is past 30 and counts as
    // later. Insurance at 60 days, 30 May, is still due soon; at 61 it is not.
    f.due_soon_by_kind = {{"insurance", today.AddDays(60)}, {"contract_end", today.AddDays(30)}};
    f.due_soon_by = today.AddDays(30);
    std::vector<std::string> got = DeadlineIDs(ListDeadlines(ctx_, db(), marina_, 50, f).items);
    std::sort(got.begin(), got.end());
    std::sort(want[urgency].begin(), want[urgency].end());
    EXPECT_EQ(got, want[urgency]) << urgency;
  }
  // With no per-kind limits every kind uses the general one.
  DeadlineFilter general;
  general.urgency = "due_soon";
  general.today = today;
  general.due_soon_by = today.AddDays(30);
  EXPECT_EQ(ListDeadlines(ctx_, db(), marina_, 50, general).items.size(), 2u);

  // Both date bounds are inclusive: of the insurance offsets -1, 0, 60 and 61, only 0 and 60
  // match.
  DeadlineFilter by_kind;
  by_kind.kind = "insurance";
  by_kind.statuses = {"open", "done"};
  by_kind.due_after = today;
  by_kind.due_before = today.AddDays(60);
  EXPECT_EQ(ListDeadlines(ctx_, db(), marina_, 50, by_kind).items.size(), 2u);

  Deadline of_vessel_only = DueOn(NewDeadline(NewID(), "insurance"), today);
  Vessel v;
  v.id = NewID();
  v.marina_id = marina_.ID();
  v.name = "Stella";
  v.hull_type = "other";
  v.loa_cm = 900;
  v.beam_cm = 300;
  v.dimensions_source = "declared";
  v.engines = JSON("[]");
  v.created_at = v.updated_at = now_;
  InsertVessel(ctx_, db(), v);
  of_vessel_only.vessel_id = v.id;
  InsertDeadline(ctx_, db(), of_vessel_only);
  DeadlineFilter cv;
  // Rows match by customer or by vessel: 7 of the customer plus 1 of the vessel make 8. The
  // malformed id is passed over without an error, and alone it adds nothing.
  cv.customer_vessels = CustomerVessels{customer, {"bad", v.id}};
  EXPECT_EQ(ListDeadlines(ctx_, db(), marina_, 50, cv).items.size(), rows.size() + 1);
  cv.customer_vessels->vessel_ids = {"bad"};
  EXPECT_EQ(ListDeadlines(ctx_, db(), marina_, 50, cv).items.size(), rows.size());
}

TEST_P(DeadlineStoreTest, EngineWritesLoseRacesWithoutErrors) {
  std::string source = NewID();
  Deadline d = NewDeadline(source, "contract_end");
  d.source_type = "contract";
  EXPECT_TRUE(InsertDeadlineIfAbsent(ctx_, db(), d));
  Deadline again = NewDeadline(source, "contract_end");
  again.source_type = "contract";
  again.due_on = Date::FromCivil(2027, 1, 1);
  // The losing insert returns false instead of throwing and leaves the stored row due on 1 March
  // 2026.
  EXPECT_FALSE(InsertDeadlineIfAbsent(ctx_, db(), again)) << "same source key";
  EXPECT_EQ(GetDeadline(ctx_, db(), marina_, d.id).due_on, d.due_on);
  InsertDeadline(ctx_, db(), NewDeadline(NewID(), "insurance"));

  EXPECT_EQ(EngineDeadlines(ctx_, db(), marina_, {"contract_end", "right_end"}).size(), 1u);
  EXPECT_TRUE(EngineDeadlines(ctx_, db(), other_, {"contract_end"}).empty());

  // The first call finds version 1 and raises it to 2. The second still expects 1, so it returns
  // false and [60] is not written.
  EXPECT_TRUE(SetDeadlineNotified(ctx_, db(), marina_, 1, d.id, JSON("[30,15]"), now_));
  EXPECT_FALSE(SetDeadlineNotified(ctx_, db(), marina_, 1, d.id, JSON("[60]"), now_));
  Deadline got = GetDeadline(ctx_, db(), marina_, d.id);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.notified_at.Compact(), JSON("[30,15]"));

  got.notified_at = JSON("[]");
  got.due_on = Date::FromCivil(2026, 2, 1);
  UpdateDeadlineAndNotified(ctx_, db(), marina_, 2, got);
  EXPECT_EQ(GetDeadline(ctx_, db(), marina_, d.id).notified_at.Compact(), JSON("[]"));

  // The given day itself is included: the deadline due on 1 February is returned, the insurance
  // row due on 1 March is not.
  std::vector<Deadline> due = OpenDeadlinesDue(ctx_, db(), marina_, Date::FromCivil(2026, 2, 1));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, d.id);
  got = GetDeadline(ctx_, db(), marina_, d.id);
  got.status = "done";
  UpdateDeadline(ctx_, db(), marina_, got.version, got);
  EXPECT_TRUE(OpenDeadlinesDue(ctx_, db(), marina_, Date::FromCivil(2026, 12, 1)).size() == 1u)
      << "only the open insurance row";

  EXPECT_EQ(ActiveMarinaIDs(ctx_, db()).size(), 2u);
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, other_.ID()});
  EXPECT_EQ(ActiveMarinaIDs(ctx_, db()), std::vector<std::string>{marina_.ID()});
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ?", {now_});
  EXPECT_TRUE(ActiveMarinaIDs(ctx_, db()).empty());
}

TEST_P(DeadlineStoreTest, PoliciesAreReplacedWholeAndZonesRead) {
  auto policy = [&](std::string kind, std::string lead) {
    return DeadlinePolicy{NewID(), marina_.ID(), std::move(kind), JSON(std::move(lead)),
                          JSON(R"(["panel"])"), now_, now_};
  };
  ReplaceDeadlinePolicies(ctx_, db(), marina_, {policy("insurance", "[60,15]"),
                                                policy("contract_end", "[90]")});
  std::vector<DeadlinePolicy> got = ListDeadlinePolicies(ctx_, db(), marina_);
  ASSERT_EQ(got.size(), 2u);
  // The list is ordered by kind, not by insertion: contract_end was passed second and comes first.
  EXPECT_EQ(got[0].kind, "contract_end");
  EXPECT_EQ(got[1].lead_days.Compact(), JSON("[60,15]"));
  EXPECT_EQ(got[1].channels.Compact(), JSON(R"(["panel"])"));
  // A kind may appear only once in a set, so a repeated one throws; an empty set is valid and
  // clears the marina's policies.
  EXPECT_ANY_THROW(ReplaceDeadlinePolicies(ctx_, db(), marina_,
                                           {policy("insurance", "[1]"), policy("insurance", "[2]")}));
  ReplaceDeadlinePolicies(ctx_, db(), marina_, {});
  EXPECT_TRUE(ListDeadlinePolicies(ctx_, db(), marina_).empty());

  db().Exec(ctx_, "UPDATE marinas SET timezone = ?, archived_at = ? WHERE id = ?",
            {"America/New_York", now_, marina_.ID()});
  EXPECT_EQ(MarinaTimezone(ctx_, db(), marina_), "America/New_York");
  ExpectErr([&] { MarinaTimezone(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_)); },
            kErrNotFound);
}

TEST_P(DeadlineStoreTest, ImportLookupsMatchUpperCasedCodes) {
  std::string customer = AddCustomer(marina_);
  db().Exec(ctx_, "UPDATE customers SET fiscal_code = ? WHERE id = ?", {"RSSMRA80A01H501U", customer});
  CountingRunner counting(db());
  // An empty list of codes returns early, which the counting runner shows by its 0 statements.
  EXPECT_TRUE(CustomerIDsByFiscalCode(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
  auto found = CustomerIDsByFiscalCode(ctx_, db(), marina_, {"RSSMRA80A01H501U", "X"});
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"RSSMRA80A01H501U", customer}}));
  // The given code is compared as it stands, so callers must upper-case it first.
  EXPECT_TRUE(CustomerIDsByFiscalCode(ctx_, db(), marina_, {"rssmra80a01h501u"}).empty());
  EXPECT_TRUE(CustomerIDsByFiscalCode(ctx_, db(), other_, {"RSSMRA80A01H501U"}).empty());

  std::string vessel = NewID();
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, registration, hull_type, loa_cm, beam_cm, "
            "dimensions_source, engines, created_at, updated_at) "
            "VALUES (?, ?, 'Stella', 'ab 123', 'other', 900, 300, 'declared', '[]', ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  // The stored registration is upper-cased for the match, and the result is keyed by that form.
  // Spaces count: AB123 does not find it.
  EXPECT_EQ(VesselIDsByRegistration(ctx_, db(), marina_, {"AB 123"}),
            (std::map<std::string, std::string>{{"AB 123", vessel}}));
  EXPECT_TRUE(VesselIDsByRegistration(ctx_, db(), marina_, {"AB123"}).empty());
}

VORLO_STORE_SUITE(DeadlineStoreTest);

}  // namespace
}  // namespace vorlo::store
