// The online booking settings and booking texts: the versioned save, the text versions and
// their guard in both dialects, concurrent publishers and first saves, and the quota settings
// of berth groups with the re-cap of their usage, on both engines.
#include "store/online_settings.h"

#include <atomic>
#include <mutex>

#include "store/db/errors.h"
#include "store/online_fixture_test.h"

namespace vorlo::store {
namespace {

// Supplies records that are valid as they stand, so that a test changes just the field it is
// about.
class OnlineSettingsTest : public OnlineStoreTest {
 protected:
  // Many values differ from the struct's defaults, so a field that is not written or read back
  // shows up in a comparison. The four booleans are all flipped, and neighbours differ: swapping
  // hide_header_in_embed and show_feet would be noticed. max_nights of 14 is also what the refused
  // minimum of 15 is measured against.
  OnlineBookingSettings NewSettings() {
    OnlineBookingSettings s;
    s.min_nights = 2;
    s.max_nights = 14;
    s.closed_weekdays = JSON("[0,6]");
    s.payment_mode = "deposit";
    s.cancellation_tiers = JSON(R"([{"refund_bp":10000,"min_days_before":7}])");
    s.approval = JSON(R"({"always":false,"hold_hours":24})");
    s.late_payment_recovery = false;
    s.allow_without_provider = true;
    s.hide_header_in_embed = true;
    s.show_feet = false;
    return s;
  }

  // Each call makes a new id, so two texts of the same kind and version clash on those and not on
  // the id. The seed varies the hash.
  BookingText NewText(std::string kind, int64_t version, std::string_view seed = "a1") {
    BookingText t;
    t.id = NewID();
    t.marina_id = marina_.ID();
    t.kind = std::move(kind);
    t.version = version;
    t.texts = JSON(R"({"it":"Condizioni"})");
    t.sha256 = Hash64(seed);
    t.published_at = t.created_at = now_;
    t.published_by_user_id = user_id_;
    return t;
  }

  // The record as stored JSON compares: PostgreSQL re-spaces jsonb documents (the documents
  // here list their keys in jsonb's own order).
  static OnlineBookingSettings Compacted(OnlineBookingSettings s) {
    // A new JSON field of the settings must join this list, or whole-record comparisons can fail
    // on PostgreSQL through spacing alone.
    for (JSON* j : {&s.closed_weekdays, &s.cancellation_tiers, &s.approval, &s.required_fields,
                    &s.arrival_info}) {
      *j = j->Compact();
    }
    return s;
  }
};

// Follows one row through its life: missing, inserted at version 1, refused a second insert,
// updated to version 2, then refused a stale update.
TEST_P(OnlineSettingsTest, SaveInsertsThenUpdatesUnderTheVersion) {
  EXPECT_THROW_IS(GetOnlineBookingSettings(ctx_, db(), marina_), kErrNotFound);
  OnlineBookingSettings s = NewSettings();
  // A non-zero expected version without a row is a mismatch.
  EXPECT_THROW_IS(SaveOnlineBookingSettings(ctx_, db(), marina_, 1, s, now_), kErrVersionMismatch);

  SaveOnlineBookingSettings(ctx_, db(), marina_, 0, s, now_);
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.marina_id, marina_.ID());
  EXPECT_EQ(s.created_at, now_);
  // Comparing whole records checks the column positions of the insert and the scan together. Both
  // sides are compacted, because s still holds the JSON as it was written.
  EXPECT_EQ(Compacted(GetOnlineBookingSettings(ctx_, db(), marina_)), Compacted(s));

  OnlineBookingSettings again = NewSettings();
  // The insert hits the existing row, and the unique violation must surface as a version mismatch.
  EXPECT_THROW_IS(SaveOnlineBookingSettings(ctx_, db(), marina_, 0, again, now_),
                  kErrVersionMismatch);

  // An hour's difference lets the checks below tell a rewritten time from a kept one.
  Time later = now_ + std::chrono::hours(1);
  s.max_live_holds = 7;
  s.theme_preset = "sea";
  s.created_at = later;  // never rewritten
  SaveOnlineBookingSettings(ctx_, db(), marina_, 1, s, later);
  EXPECT_EQ(s.version, 2);
  OnlineBookingSettings got = GetOnlineBookingSettings(ctx_, db(), marina_);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.max_live_holds, 7);
  EXPECT_EQ(got.theme_preset, "sea");
  EXPECT_EQ(got.created_at, now_);
  EXPECT_EQ(got.updated_at, later);
  // The row is at version 2 by now, so an expected 1 matches nothing.
  EXPECT_THROW_IS(SaveOnlineBookingSettings(ctx_, db(), marina_, 1, s, later), kErrVersionMismatch);

  // The table's checks refuse what the service should never send, and nothing is written.
  struct Case {
    const char* what;
    void (*change)(OnlineBookingSettings&);
  };
  // Each case breaks one rule and leaves the rest of NewSettings valid, so a throw can be put down
  // to that field. The minimum of 15, for example, fails against the maximum of 14.
  const Case cases[] = {
      {"min above max", [](OnlineBookingSettings& x) { x.min_nights = 15; }},
      {"max 367", [](OnlineBookingSettings& x) { x.max_nights = 367; }},
      {"arrival of 4", [](OnlineBookingSettings& x) { x.arrival_from = "9:00"; }},
      {"payment mode", [](OnlineBookingSettings& x) { x.payment_mode = "later"; }},
      {"empty theme", [](OnlineBookingSettings& x) { x.theme_preset = ""; }},
      {"holds 0", [](OnlineBookingSettings& x) { x.max_live_holds = 0; }},
  };
  for (const Case& k : cases) {
    OnlineBookingSettings bad = NewSettings();
    k.change(bad);
    // other_ has no row, so expected version 0 is right and the save fails on the changed value
    // alone. Any exception will do, since the save translates just unique violations.
    EXPECT_ANY_THROW(SaveOnlineBookingSettings(ctx_, db(), other_, 0, bad, now_)) << k.what;
    // Also keeps the next case meaningful: a row left behind would make it fail as a duplicate
    // instead.
    EXPECT_THROW_IS(GetOnlineBookingSettings(ctx_, db(), other_), kErrNotFound);
  }
}

TEST_P(OnlineSettingsTest, TextVersionsListsAndCurrent) {
  EXPECT_TRUE(CurrentBookingTexts(ctx_, db(), marina_).empty());
  EXPECT_EQ(NextBookingTextVersion(ctx_, db(), marina_, "terms"), 1);
  // Two versions of one kind and one of another are the least that tells ordering by kind from
  // ordering by version.
  BookingText t1 = NewText("terms", 1);
  BookingText t2 = NewText("terms", 2, "b2");
  BookingText p1 = NewText("privacy", 1, "c3");
  p1.published_by_user_id.clear();
  for (const BookingText* t : {&t1, &t2, &p1}) InsertBookingText(ctx_, db(), *t);
  EXPECT_EQ(NextBookingTextVersion(ctx_, db(), marina_, "terms"), 3);
  EXPECT_EQ(NextBookingTextVersion(ctx_, db(), marina_, "marketing"), 1);
  // Versions are counted per marina, so the terms of marina_ do not move the number for other_.
  EXPECT_EQ(NextBookingTextVersion(ctx_, db(), other_, "terms"), 1);
  // The id is new, so what clashes is marina, kind and version together.
  EXPECT_THROW_IS(InsertBookingText(ctx_, db(), NewText("terms", 2, "d4")), kErrConflict);

  auto ids = [](const std::vector<BookingText>& ts) {
    std::vector<std::string> out;
    for (const BookingText& t : ts) out.push_back(t.id);
    return out;
  };
  // privacy sorts before terms, and within terms version 2 comes before 1.
  EXPECT_EQ(ids(ListBookingTexts(ctx_, db(), marina_, "")),
            (std::vector<std::string>{p1.id, t2.id, t1.id}));
  EXPECT_EQ(ids(ListBookingTexts(ctx_, db(), marina_, "terms")),
            (std::vector<std::string>{t2.id, t1.id}));
  std::vector<BookingText> current = CurrentBookingTexts(ctx_, db(), marina_);
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[1].id, t2.id);
  // Just the JSON needs levelling before the comparison. The rest must match exactly, including
  // the cleared publisher, which goes through NULL and comes back empty.
  current[0].texts = current[0].texts.Compact();
  p1.texts = p1.texts.Compact();
  EXPECT_EQ(current[0], p1);
  EXPECT_TRUE(CurrentBookingTexts(ctx_, db(), other_).empty());
}

TEST_P(OnlineSettingsTest, PublishedTextsNeverChange) {
  BookingText t = NewText("terms", 1);
  InsertBookingText(ctx_, db(), t);
  struct Case {
    const char* what;
    const char* set;
    Value arg;
  };
  // Each new value differs from the stored one, so the guard sees a real change.
  const Case cases[] = {
      {"texts", "texts = ?", Value(R"({"it":"Altro"})")},
      {"kind", "kind = ?", Value("privacy")},
      {"version", "version = ?", Value(5)},
      {"sha256", "sha256 = ?", Value(Hash64("ff"))},
  };
  for (const Case& k : cases) {
    try {
      // Plain SQL is used because the guard lives in the database and must hold for statements
      // that bypass the store's functions.
      db().Exec(ctx_, std::string("UPDATE booking_texts SET ") + k.set + " WHERE id = ?",
                {k.arg, t.id});
      ADD_FAILURE() << k.what << " changed";
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "booking_text_immutable")) << k.what << ": " << e.what();
    }
  }
  // Other columns may change, as when the publishing user is deleted.
  EXPECT_NO_THROW(db().Exec(ctx_, "UPDATE booking_texts SET published_by_user_id = NULL, "
                                  "published_at = ? WHERE id = ?",
                            {now_ + std::chrono::hours(1), t.id}));
  db().Exec(ctx_, "DELETE FROM users WHERE id = ?", {user_id_});
  // The column is NULL by now, and the scan turns that into an empty string.
  EXPECT_EQ(ListBookingTexts(ctx_, db(), marina_, "terms").at(0).published_by_user_id, "");
}

// Without the lock both transactions could find no version, both choose 1, and the second insert
// would fail with kErrConflict.
TEST_P(OnlineSettingsTest, TwoPublishersOfOneKindGetVersionsOneAndTwo) {
  std::mutex mu;
  std::vector<int64_t> versions;
  RunThreads(2, [&](int i) {
    Context cx;
    int64_t v = db().RunInTx(cx, [&](const Context& c, Tx& tx) {
      // The lock comes before the read: the waiting publisher must look for the maximum after the
      // other has committed, so that it finds version 1 and takes 2.
      LockBookingTextKind(c, tx, marina_, "terms");
      int64_t next = NextBookingTextVersion(c, tx, marina_, "terms");
      // Hold the lock a while so that the other publisher waits on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      BookingText t = NewText("terms", next, i == 0 ? "0a" : "1b");
      InsertBookingText(c, tx, t);
      return next;
    });
    // Both threads append to the same vector.
    std::lock_guard<std::mutex> lock(mu);
    versions.push_back(v);
  });
  // Either thread may finish first, so the pair is sorted before it is compared.
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<int64_t>{1, 2}));
}

TEST_P(OnlineSettingsTest, TwoFirstSavesOneMismatch) {
  std::atomic<int> mismatches{0};
  std::atomic<int> saved{0};
  RunThreads(2, [&](int) {
    Context cx;
    try {
      db().RunInTx(cx, [&](const Context& c, Tx& tx) {
        OnlineBookingSettings s = NewSettings();
        SaveOnlineBookingSettings(c, tx, marina_, 0, s, now_);
        // Keeps the first transaction open after its insert, so that the second save runs into a
        // row that is not yet committed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      });
      // Reached after RunInTx has returned, so it counts committed saves.
      ++saved;
    } catch (const Error& e) {
      // Any other error is left uncounted and makes the mismatch total below come out as 0.
      if (errors::Is(e, kErrVersionMismatch)) ++mismatches;
    }
  });
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(mismatches.load(), 1);
}

TEST_P(OnlineSettingsTest, QuotaSettingsAndRecap) {
  std::string map = AddContractMap(marina_);
  std::string b1 = AddContractBerth(marina_, map, "R1");
  // The second berth is created inactive; it is a member of the group but must not be counted by
  // ActiveMemberBerths.
  std::string b2 = AddContractBerth(marina_, map, "R2", false);
  std::string group = AddQuotaGroup(map, {b1, b2}, "RG", "none", 0);
  std::string areas = AddQuotaGroup(map, {}, "AG", "none", 0);
  AddMember(areas, map, "dynamic_area", NewID());
  // A member of a third type, which neither the berth count nor the area set may pick up.
  AddMember(group, map, "land_resource", NewID());

  Time later = now_ + std::chrono::hours(2);
  UpdateOnlineQuota(ctx_, db(), marina_, group, "percent", 50, later);
  auto row = db().QueryRow(ctx_,
                           "SELECT online_quota_kind, online_quota_value, version, updated_at "
                           "FROM berth_groups WHERE id = ?",
                           {group});
  EXPECT_EQ(row->Text(0), "percent");
  EXPECT_EQ(row->Int(1), 50);
  EXPECT_EQ(row->Int(2), 1);
  EXPECT_EQ(row->TimeAt(3), later);
  CountingRunner counting(db());
  EXPECT_THROW_IS(UpdateOnlineQuota(ctx_, counting, marina_, "bad", "count", 1, now_),
                  kErrNotFound);
  // The malformed id is rejected before a statement reaches the database.
  EXPECT_EQ(counting.statements, 0);
  EXPECT_THROW_IS(UpdateOnlineQuota(ctx_, db(), other_, group, "count", 1, now_), kErrNotFound);
  // UpdateOnlineQuota does not check the value, so this refusal comes from the table.
  EXPECT_ANY_THROW(UpdateOnlineQuota(ctx_, db(), marina_, group, "count", -1, now_));

  EXPECT_EQ(ActiveMemberBerths(ctx_, db(), marina_), (std::map<std::string, int64_t>{{group, 1}}));
  EXPECT_EQ(GroupsWithAreas(ctx_, db(), marina_), (std::set<std::string>{areas}));

  // Re-cap with 5 from the 11th: used 7 keeps cap 7, used 2 gets 5, the 10th keeps its cap.
  auto seed = [&](int day, int64_t cap, int64_t used) {
    // Seeds the usage rows directly, so that cap and use can be set to the exact pairs the re-cap
    // has to tell apart.
    db().Exec(ctx_,
              "INSERT INTO online_quota_usage (marina_id, group_id, night, cap, used, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {marina_.ID(), group, ContractDay(6, day), cap, used, now_});
  };
  seed(10, 9, 7);
  seed(11, 9, 7);
  seed(12, 3, 2);
  RecapOnlineQuotaUsage(ctx_, db(), marina_, group, ContractDay(6, 11), 5, later);
  std::vector<OnlineQuotaUsage> got =
      OnlineQuotaUsageRange(ctx_, db(), marina_, ContractDay(6, 10), ContractDay(6, 12));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cap, 9);
  // The old time shows that the night before the start was not touched at all, rather than
  // rewritten with the same cap.
  EXPECT_EQ(got[0].updated_at, now_);
  EXPECT_EQ(got[1].cap, 7);
  EXPECT_EQ(got[1].updated_at, later);
  EXPECT_EQ(got[2].cap, 5);
  // A range of one day returns that day, so both ends are included.
  EXPECT_EQ(OnlineQuotaUsageRange(ctx_, db(), marina_, ContractDay(6, 11), ContractDay(6, 11)).size(),
            1u);
  EXPECT_TRUE(
      OnlineQuotaUsageRange(ctx_, db(), other_, ContractDay(6, 1), ContractDay(6, 30)).empty());
}

// Tests written with TEST_P run through an instantiation of their suite.
VORLO_STORE_SUITE(OnlineSettingsTest);

}  // namespace
}  // namespace vorlo::store
