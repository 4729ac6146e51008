// The online booking tables in a backup: settings, texts, bookings and their documents, quota
// usage and claims, channel connections and reservations travel SQLite → PostgreSQL → SQLite
// row for row (the text guard does not stand in the restore's way, quota use still equals the
// claims); channel events and portal links and sessions stay behind. The backup's boolean and
// JSON column lists match the tables as built.
#include <algorithm>

#include "backup/backup_through_test.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/channels.h"
#include "store/online_fixture_test.h"
#include "store/online_quota.h"
#include "store/online_settings.h"
#include "store/portal.h"
#include "store/registry_documents.h"

namespace vorlo::store {
namespace {

// The round trip demands at least one row in each of these, so a table added here also needs a row
// in that test's setup.
constexpr std::string_view kOnlineBackedUp[] = {
    "online_booking_settings", "booking_texts",      "online_bookings",
    "online_booking_documents", "online_quota_usage", "online_quota_claims",
    "channel_connections",      "channel_reservations"};
// The setup puts exactly one row in each, so a count of zero after a restore shows that the table
// was skipped and not merely empty.
constexpr std::string_view kOnlineLeftOut[] = {"channel_events", "customer_portal_links",
                                               "customer_portal_sessions"};

class OnlineBackupTest : public OnlineStoreTest {
 protected:
  // The table name is spliced into the SQL because a name cannot be a bound parameter; pass only
  // the constants above.
  int64_t Count(DB& db, std::string_view table) {
    return db.QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }
};

TEST_P(OnlineBackupTest, BoolAndJSONListsMatchTheTablesAsBuilt) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  for (std::string_view table : kOnlineBackedUp) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    for (const Column& c : TableColumns(ctx_, db(), Kind::kPostgres, table)) {
      // Comparing for equality catches both mistakes: a boolean column missing from the list and a
      // listed column that is not boolean. The JSON check works the same way.
      EXPECT_EQ(IsBoolColumn(table, c.name), c.kind == ColumnKind::kBool) << table << "." << c.name;
      EXPECT_EQ(IsJSONColumn(table, c.name), c.kind == ColumnKind::kJSON) << table << "." << c.name;
    }
  }
  for (std::string_view table : kOnlineLeftOut) EXPECT_FALSE(IsBackupTable(table)) << table;
}

TEST_P(OnlineBackupTest, OnlineTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // One run covers both engines, since the data goes out to PostgreSQL and comes back; the
  // PostgreSQL variant of the suite would only repeat it.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  std::string map = AddContractMap(marina_);
  std::string berth = AddContractBerth(marina_, map, "O1");
  std::string group = AddQuotaGroup(map, {berth}, "OG");
  // The first transit carries the booking and three quota claims; the second carries one claim and
  // the channel reservation.
  Contract transit = AddTransit("confirmed");
  Contract other = AddTransit("held");

  OnlineBookingSettings settings;
  settings.closed_weekdays = JSON("[1]");
  settings.approval = JSON(R"({"always":true})");
  // One flag is false and the next true, so both boolean values cross between the engines.
  settings.late_payment_recovery = false;
  settings.hide_header_in_embed = true;
  SaveOnlineBookingSettings(ctx_, db(), marina_, 0, settings, now_);
  for (int64_t v = 1; v <= 2; ++v) {
    BookingText t{NewID(), marina_.ID(), "terms", v, JSON(R"({"it":"Termini"})"),
                  Hash64(std::to_string(v)), now_, user_id_, now_};
    InsertBookingText(ctx_, db(), t);
  }
  OnlineBooking b = NewBooking(transit, 1);
  b.approved_at = now_;
  b.approved_by_user_id = user_id_;
  b.contact_enc = "sealed";
  InsertOnlineBooking(ctx_, db(), b);
  LinkOnlineBookingDocument(ctx_, db(), marina_, b.id, AddBookingDocument(0), now_);
  // Claims the nights of the 10th, 11th and 12th for the first transit. With the second transit's
  // claim on the 10th below that makes four claims, so the usage rows should read 2, 1 and 1.
  for (int day = 10; day < 13; ++day) {
    ASSERT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, transit.id, group, ContractDay(6, day), 2, now_));
  }
  ASSERT_TRUE(ClaimQuotaNight(ctx_, db(), marina_, other.id, group, ContractDay(6, 10), 2, now_));
  ChannelConnection conn;
  conn.id = NewID();
  conn.marina_id = marina_.ID();
  conn.channel_code = "bx";
  conn.enabled = true;
  conn.push_enabled = true;
  conn.push_dirty = true;
  conn.credentials_enc = "sealed";
  conn.category_map = JSON(R"({"S":"small"})");
  conn.last_pull_at = now_;
  conn.created_at = conn.updated_at = now_;
  InsertChannelConnection(ctx_, db(), conn);
  ChannelReservation res{NewID(), marina_.ID(), "bx", "R-1", other.id, "booked", "",
                         Hash64("ab"), now_, now_};
  InsertChannelReservation(ctx_, db(), res);
  // This event, the portal link and the portal session are the single rows of the tables that a
  // backup leaves out. The event is stored after the reservation whose id it carries.
  InsertChannelEvent(ctx_, db(),
                     ChannelEvent{NewID(), marina_.ID(), "bx", "ev-1", res.id, "applied", now_, now_});
  InsertPortalLink(ctx_, db(),
                   CustomerPortalLink{NewID(), marina_.ID(), customer_, "booking", transit.id,
                                      Hash64("cd"), now_, Time{}, now_});
  InsertPortalSession(ctx_, db(),
                      CustomerPortalSession{NewID(), marina_.ID(), customer_, Hash64("ef"), now_,
                                            now_, Time{}, now_});

  // The second hop reads the PostgreSQL copy and not the source, so the last comparison covers
  // both directions. The two pointers own the databases and must outlive the references taken
  // below.
  std::unique_ptr<TestDB> on_pg = backup::BackupThrough(ctx_, db(), Kind::kPostgres, now_);
  std::unique_ptr<TestDB> back_db = backup::BackupThrough(ctx_, on_pg->db(), Kind::kSQLite, now_);
  DB& pg_db = on_pg->db();
  DB& back = back_db->db();

  for (std::string_view table : kOnlineBackedUp) {
    // The expected lines always come from the source database. The check for emptiness keeps a
    // comparison of two empty tables from passing unnoticed.
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx_, pg_db, table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back, table), want) << table << " back on SQLite";
  }
  for (std::string_view table : kOnlineLeftOut) {
    // The source count is checked too, or the zeros below would prove nothing.
    EXPECT_EQ(Count(db(), table), 1) << table;
    EXPECT_EQ(Count(pg_db, table), 0) << table;
    EXPECT_EQ(Count(back, table), 0) << table;
  }
  for (DB* restored : {&pg_db, &back}) {
    // Counts the usage rows whose number differs from their claims, so 0 means that they agree. A
    // claim without a usage row would not show up here, which is why the total of four claims is
    // checked as well.
    auto bad = restored->QueryRow(
        ctx_,
        "SELECT COUNT(*) FROM online_quota_usage AS u WHERE u.used <> (SELECT COUNT(*) FROM "
        "online_quota_claims AS k WHERE k.group_id = u.group_id AND k.night = u.night)");
    EXPECT_EQ(bad->Int(0), 0);
    EXPECT_EQ(Count(*restored, "online_quota_claims"), 4);
  }
}

VORLO_STORE_SUITE(OnlineBackupTest);

}  // namespace
}  // namespace vorlo::store
