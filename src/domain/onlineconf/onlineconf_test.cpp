// The settings, quotas and texts of online booking on both engines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/onlineconf/row.h"
#include "store/berth_groups.h"
#include "store/db/errors.h"

namespace vorlo::onlineconf {
namespace {

// The fixture shared by the tests below. Each test starts with one stored user, an owner principal
// built on that user, a service wired to the fixture's own audit writer and outbox, and one water
// map for berths to stand on. The helpers write groups, members and usage rows straight into the
// database, so a test can set up states that the service itself would not produce, and then calls
// the service and reads back what it returned and what it stored.
class OnlineConfTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the database, the marina and the organization used
    // below come from it.
    DBTest::SetUp();
    user_id_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
              "(?, 'o@porto.it', 'Olga Owner', ?, ?)",
              {user_id_, now_, now_});
    // The grant names both the organization and the marina. The stranger in the first test has no
    // grants and is refused the same read.
    owner_ = auth::Principal{.kind = "user",
                             .user_id = user_id_,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // The service gets raw pointers to fixture members, so the clock, the audit writer and the
    // outbox must outlive it.
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    // One map serves all groups of a test: both the berths and the membership rows refer to this
    // id.
    map_id_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, water_polygons, "
              "land_polygons, created_at, updated_at) VALUES (?, ?, 'water', '{\"it\":\"D\"}', "
              "1000, 1000, '[]', '[]', ?, ?)",
              {map_id_, marina_.ID(), now_, now_});
  }

  // A group with `berths` active member berths and, when asked, one dynamic-area member.
  std::string AddGroup(std::string code, int berths, bool area = false, int64_t sort = 0) {
    // The quota fields are not set here, so a test that needs a quota has to set it through
    // UpdateQuotas.
    store::BerthGroup g;
    g.id = store::NewID();
    g.code = code;
    // The code is pasted into the JSON text unescaped, so it must not contain quotes or
    // backslashes. Code "A" gives the English name "Group A".
    g.name = store::JSON(R"({"it":"Gruppo )" + code + R"(","en":"Group )" + code + R"("})");
    g.sort_order = sort;
    g.created_at = g.updated_at = now_;
    store::InsertBerthGroup(ctx_, db(), marina_, g);
    for (int i = 0; i < berths; ++i) {
      // Berth codes are the group code plus an index, such as "A0" to "A4" for five berths, so two
      // groups in one test need different codes.
      std::string berth = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
                "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1200, 1200, 400, "
                "'finger', ?, ?)",
                {berth, marina_.ID(), map_id_, code + std::to_string(i), now_, now_});
      Member(g.id, "berth", berth);
    }
    // The area id is a fresh one with no area stored under it. The tests need only the membership
    // row, which is what makes the group count as having areas.
    if (area) Member(g.id, "dynamic_area", store::NewID());
    return g.id;
  }

  // The type is stored as given, so the caller must pass the exact word the store looks for, such
  // as "berth" or "dynamic_area".
  void Member(const std::string& group, std::string_view type, const std::string& id) {
    db().Exec(ctx_,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), group, map_id_, type, id, now_});
  }

  // Cap and use are written as given, without any check between them. That lets a test start from
  // a night whose use will exceed the cap that is set later.
  void Usage(const std::string& group, std::string_view night, int64_t cap, int64_t used) {
    db().Exec(ctx_,
              "INSERT INTO online_quota_usage (marina_id, group_id, night, cap, used, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
              {marina_.ID(), group, std::string(night), cap, used, now_});
  }

  // Reads the first column of the first row as an integer, so it also serves to fetch a single
  // stored number, such as a cap, and not just counts.
  int64_t Count(std::string_view sql) {
    return db().QueryRow(ctx_, std::string(sql), {})->Int(0);
  }

  // The field errors (or the error text) that fn fails with; empty when it succeeds.
  template <class F>
  std::vector<std::string> Fields(F&& fn) {
    // Only Error is caught; any other exception escapes and fails the test.
    try {
      fn();
    } catch (const Error& e) {
      std::vector<std::string> out;
      // A validation failure yields one "field/code" entry per field, in the order the errors were
      // added, so comparisons check the order too. Other errors yield a single entry with their
      // text.
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      } else {
        out.push_back(e.what());
      }
      return out;
    }
    return {};
  }

  static std::vector<std::string> Codes(const auth::ValidationError& v) {
    std::vector<std::string> out;
    for (const auto& f : v.fields) out.push_back(f.field + "/" + f.code);
    return out;
  }

  std::string user_id_;
  auth::Principal owner_;
  // The audit writer and the outbox are declared before the service, so they are destroyed after
  // it and its pointers stay valid to the end.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  std::string map_id_;
};

TEST_P(OnlineConfTest, SettingsStartAtTheDefaultsAndTheVersionGuardsEverySave) {
  // Nothing is stored yet, so the read answers with the defaults at version 0, and 0 is then the
  // version to pass with the first save.
  Settings s = svc_->Get(ctx_, &owner_, marina_.ID());
  EXPECT_EQ(s, Defaults());
  EXPECT_EQ(s.version, 0);
  EXPECT_FALSE(s.Saved());
  ASSERT_EQ(s.cancellation_tiers.size(), 3u);

  // The input is untidy on purpose: a repeated weekday, tiers out of order and spaces around a
  // time. The save must remove the repeat, sort the tiers by falling days and trim the time.
  s.closed_weekdays = {6, 0, 6};
  s.cancellation_tiers = {{0, 0}, {7, 10000}, {2, 5000}};
  s.arrival_from = " 09:00 ";
  s.approval.loa_over_cm = 1500;
  s.arrival_info.text.en = "Call channel 9";
  Settings saved = svc_->Update(ctx_, &owner_, marina_.ID(), 0, s);
  EXPECT_EQ(saved.version, 1);
  EXPECT_TRUE(saved.Saved());
  EXPECT_EQ(saved.closed_weekdays, (std::vector<int64_t>{0, 6}));
  EXPECT_EQ(saved.cancellation_tiers, (std::vector<Tier>{{7, 10000}, {2, 5000}, {0, 0}}));
  EXPECT_EQ(saved.arrival_from, "09:00");
  // Update must return the settings as stored, not as passed in, so its result equals a fresh
  // read.
  EXPECT_EQ(saved, svc_->Get(ctx_, &owner_, marina_.ID()));
  // Stored documents compare as values: PostgreSQL keeps them in its own key order.
  EXPECT_EQ(nlohmann::json::parse(
                db().QueryRow(ctx_, "SELECT arrival_info FROM online_booking_settings", {})->Text(0)),
            nlohmann::json::parse(R"({"text":{"it":"","en":"Call channel 9"}})"));

  // The first save moved the version from 0 to 1, so passing 0 again is refused. This is a plain
  // error and not a validation error, hence the bare text.
  EXPECT_EQ(Fields([&] { svc_->Update(ctx_, &owner_, marina_.ID(), 0, s); }),
            std::vector<std::string>{"store: version mismatch"});
  // With the current version the same content is accepted, and the version still goes up although
  // no setting changed.
  EXPECT_EQ(svc_->Update(ctx_, &owner_, marina_.ID(), 1, s).version, 2);

  // The newest entry belongs to the second save and so carries version 2. The diff is a short
  // summary: it gives the number of tiers, 3, and not the tiers themselves.
  auto diff = db().QueryRow(ctx_,
                            "SELECT diff FROM audit_log WHERE action = "
                            "'online_booking_settings.update' ORDER BY id DESC LIMIT 1",
                            {})
                  ->Text(0);
  EXPECT_EQ(nlohmann::json::parse(diff),
            nlohmann::json::parse(R"({"version":2,"payment_mode":"full","approval_always":false,"tiers":3})"));

  // Another marina is untouched; nobody without a grant reads anything.
  auth::Principal stranger{.kind = "user", .user_id = store::NewID()};
  EXPECT_FALSE(Fields([&] { svc_->Get(ctx_, &stranger, marina_.ID()); }).empty());
}

TEST_P(OnlineConfTest, StoredDocumentsDecodeOverTheDefaults) {
  struct Case {
    std::string column, doc;
    std::function<void(const Settings&)> check;
  };
  // The cases separate a value that is absent or of the wrong shape, which leaves the default,
  // from an empty list, which is a real choice and replaces the default.
  std::vector<Case> cases = {
      {"cancellation_tiers", "null",
       [](const Settings& s) { EXPECT_EQ(s.cancellation_tiers.size(), 3u); }},
      {"cancellation_tiers", "{}",
       [](const Settings& s) { EXPECT_EQ(s.cancellation_tiers.size(), 3u); }},
      {"cancellation_tiers", "[]",
       [](const Settings& s) { EXPECT_TRUE(s.cancellation_tiers.empty()); }},
      {"approval", R"({"always":true,"group_ids":null})",
       [](const Settings& s) {
         // The document has no hold_hours, so the default of 48 stays, while the null list is read
         // as an empty one.
         EXPECT_EQ(s.approval.hold_hours, 48);
         EXPECT_TRUE(s.approval.always);
         EXPECT_TRUE(s.approval.group_ids.empty());
       }},
      {"required_fields", R"({"documents":[]})",
       [](const Settings& s) {
         // The empty list replaces the one default document, and the phone flag, absent from the
         // document, keeps its default of true.
         EXPECT_TRUE(s.required_fields.documents.empty());
         EXPECT_TRUE(s.required_fields.phone);
       }},
      {"arrival_info", "{}",
       [](const Settings& s) { EXPECT_EQ(s.arrival_info, ArrivalInfo{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + " " + c.doc);
    // Each case starts from a full default row and swaps a single column, so a difference in the
    // result can only come from that document. Version 3 shows that the row's version is carried
    // over.
    store::OnlineBookingSettings row = ToRow(Defaults());
    row.version = 3;
    if (c.column == "cancellation_tiers") row.cancellation_tiers = store::JSON(c.doc);
    if (c.column == "approval") row.approval = store::JSON(c.doc);
    if (c.column == "required_fields") row.required_fields = store::JSON(c.doc);
    if (c.column == "arrival_info") row.arrival_info = store::JSON(c.doc);
    Settings s = FromRow(row);
    EXPECT_EQ(s.version, 3);
    c.check(s);
  }
  // These two compare bytes and not parsed values, so they also fix the key order and which keys
  // are written: an empty arrival info has no keys, while approval writes its unset length as
  // null.
  EXPECT_EQ(ToRow(Defaults()).arrival_info.bytes(), "{}");
  EXPECT_EQ(ToRow(Defaults()).approval.bytes(),
            R"({"loa_over_cm":null,"group_ids":[],"always":false,"hold_hours":48})");

  // A corrupt stored document fails the read and names its column.
  svc_->Update(ctx_, &owner_, marina_.ID(), 0, Defaults());
  // The document is valid JSON with a string where a number belongs, so the database accepts it
  // and only the decoding fails.
  db().Exec(ctx_, "UPDATE online_booking_settings SET approval = '{\"hold_hours\":\"x\"}'", {});
  std::vector<std::string> got = Fields([&] { Load(ctx_, db(), marina_.ID(), org_id_); });
  ASSERT_EQ(got.size(), 1u);
  // Only the start of the message is compared, because the rest is the detail of the decoding
  // error.
  EXPECT_EQ(got[0].rfind("onlineconf: decode approval: ", 0), 0u) << got[0];

  // Defaults are independent values.
  Settings a = Defaults();
  // Changing one copy must not show in the next call of Defaults, which would happen if the lists
  // were shared.
  a.cancellation_tiers.push_back({1, 1});
  a.required_fields.documents.push_back("identity_card");
  EXPECT_EQ(Defaults().cancellation_tiers.size(), 3u);
  EXPECT_EQ(Defaults().required_fields.documents.size(), 1u);
}

TEST_P(OnlineConfTest, ValidationReportsEveryFieldInOrderAndStoresNothing) {
  struct Case {
    std::string name;
    std::function<void(Settings&)> edit;
    std::vector<std::string> want;
  };
  // Well formed as an id but stored for no group, so it passes the format check and fails in the
  // look-up. The "nope" case below stops at the format check.
  const std::string missing = "01900000-0000-7000-8000-000000000000";
  // Edges are tested in pairs where a limit is inclusive. With 2 days of maximum advance, which is
  // 48 hours, a minimum of 48 passes and 49 fails. An arrival window may start and end at the same
  // time, but may not end before it starts.
  std::vector<Case> cases = {
      {"defaults", [](Settings&) {}, {}},
      {"nights", [](Settings& s) { s.min_nights = 10, s.max_nights = 5; },
       {"rules.max_nights/less_than_min"}},
      {"nights range", [](Settings& s) { s.min_nights = 0, s.max_nights = 367; },
       {"rules.min_nights/out_of_range", "rules.max_nights/out_of_range"}},
      {"advance", [](Settings& s) { s.min_advance_hours = 49, s.max_advance_days = 2; },
       {"rules.min_advance_hours/beyond_max_advance"}},
      {"advance edge", [](Settings& s) { s.min_advance_hours = 48, s.max_advance_days = 2; }, {}},
      {"times", [](Settings& s) { s.arrival_from = "9:00", s.arrival_to = "24:00"; },
       {"rules.arrival_from/invalid", "rules.arrival_to/invalid"}},
      {"window", [](Settings& s) { s.arrival_from = "20:00", s.arrival_to = "12:00"; },
       {"rules.arrival_to/before_from"}},
      {"equal window", [](Settings& s) { s.arrival_from = s.arrival_to = "12:00"; }, {}},
      {"weekday", [](Settings& s) { s.closed_weekdays = {7, 8}; },
       {"rules.closed_weekdays/invalid"}},
      {"all closed", [](Settings& s) { s.closed_weekdays = {0, 1, 2, 3, 4, 5, 6}; },
       {"rules.closed_weekdays/all_closed"}},
      {"deposit", [](Settings& s) { s.deposit_bp = 0; }, {"deposit_bp/out_of_range"}},
      {"not decreasing", [](Settings& s) { s.cancellation_tiers = {{7, 5000}, {2, 10000}}; },
       {"cancellation_tiers/not_decreasing"}},
      {"duplicate days", [](Settings& s) { s.cancellation_tiers = {{7, 5000}, {7, 1000}}; },
       {"cancellation_tiers/duplicate_days"}},
      {"no tiers", [](Settings& s) { s.cancellation_tiers.clear(); },
       {"cancellation_tiers/required"}},
      {"too many tiers",
       [](Settings& s) {
         // Eleven tiers are refused for their number alone; no second error about the tiers is
         // expected.
         s.cancellation_tiers.clear();
         for (int i = 0; i < 11; ++i) s.cancellation_tiers.push_back({i, 0});
       },
       {"cancellation_tiers/too_many"}},
      {"documents", [](Settings& s) { s.required_fields.documents = {"insurance_policy", "insurance_policy"}; },
       {"required_fields.documents/invalid"}},
      {"theme hyphen", [](Settings& s) { s.theme_preset = "-dark"; }, {"theme_preset/invalid"}},
      {"theme long", [](Settings& s) { s.theme_preset = std::string(33, 'a'); },
       {"theme_preset/invalid"}},
      {"theme ok", [](Settings& s) { s.theme_preset = "sea-2"; }, {}},
      {"theme empty", [](Settings& s) { s.theme_preset = " "; }, {"theme_preset/invalid"}},
      {"ftp url", [](Settings& s) { s.arrival_info.rules_url = "ftp://porto.it/rules"; },
       {"arrival_info.rules_url/invalid"}},
      {"no host", [](Settings& s) { s.arrival_info.rules_url = "https:///rules"; },
       {"arrival_info.rules_url/invalid"}},
      {"good url", [](Settings& s) { s.arrival_info.rules_url = "HTTPS://porto.it/r"; }, {}},
      {"malformed group", [](Settings& s) { s.approval.group_ids = {"nope"}; },
       {"approval.group_ids/invalid"}},
      {"unknown group", [&](Settings& s) { s.approval.group_ids = {missing}; },
       {"approval.group_ids/unknown"}},
      {"many",
       [](Settings& s) {
         // The errors come in the service's own order and not in the order of these edits:
         // arrival_to is changed fourth but reported second, before payment_mode.
         s.min_nights = 0;
         s.payment_mode = "cash";
         s.cancellation_tiers = {{7, 5000}, {2, 10000}};
         s.arrival_to = "24:00";
         s.max_live_holds = 0;
       },
       {"rules.min_nights/out_of_range", "rules.arrival_to/invalid", "payment_mode/invalid",
        "cancellation_tiers/not_decreasing", "max_live_holds/out_of_range"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = Defaults();
    c.edit(s);
    // Each case saves with expected version 0, which is right only while no settings row exists.
    std::vector<std::string> got = Fields([&] { svc_->Update(ctx_, &owner_, marina_.ID(), 0, s); });
    EXPECT_EQ(got, c.want);
    // A successful case leaves a row at version 1. Without this delete the next valid case would
    // fail with a version mismatch.
    if (got.empty()) db().Exec(ctx_, "DELETE FROM online_booking_settings", {});
  }
  // Accepted cases removed their row above, so a row left here could only come from a refused
  // save.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM online_booking_settings"), 0);

  // A known group passes the look-up.
  Settings s = Defaults();
  // The table is empty again at this point, so version 0 is still the right one to pass.
  s.approval.group_ids = {AddGroup("A", 1)};
  EXPECT_EQ(svc_->Update(ctx_, &owner_, marina_.ID(), 0, s).approval.group_ids,
            s.approval.group_ids);
}

TEST_P(OnlineConfTest, QuotasSetCapsOfTheNightsToCome) {
  // The sort values fix the order of the results: A at index 0 and B at index 1. A has five berths
  // and no area; B has two berths and an area.
  const std::string a = AddGroup("A", 5, false, 1);
  const std::string b = AddGroup("B", 2, true, 2);
  // Today in Rome is 2025-06-15.
  Usage(a, "2025-06-14", 4, 3);
  Usage(a, "2025-06-15", 4, 3);
  Usage(a, "2025-06-16", 4, 1);

  // Half of five berths is 2.5, which is cut to a cap of 2. B has an area, so it takes a fixed
  // count.
  std::vector<Quota> q = svc_->UpdateQuotas(ctx_, &owner_, marina_.ID(),
                                            {{a, "percent", 50}, {b, "count", 2}});
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].group_id, a);
  EXPECT_EQ(q[0].group_name.en, "Group A");
  EXPECT_EQ(q[0].kind, "percent");
  EXPECT_EQ(q[0].member_berths, 5);
  EXPECT_TRUE(q[1].has_areas);

  std::vector<GroupUsage> u = svc_->QuotaUsage(ctx_, &owner_, marina_.ID(),
                                               calendar::Parse("2025-06-14"),
                                               calendar::Parse("2025-06-17"));
  ASSERT_EQ(u.size(), 2u);
  // Both ends of the period count, so the 14th to the 17th makes four nights.
  ASSERT_EQ(u[0].nights.size(), 4u);
  // Yesterday keeps its cap; today never falls below its use; a night without a row shows the
  // current cap.
  EXPECT_EQ(u[0].nights[0].cap, 4);
  // The new cap would be 2, but three places are already used today, so the cap stops at 3.
  EXPECT_EQ(u[0].nights[1].cap, 3);
  // Tomorrow has a use of 1, below the new cap, so the cap drops from 4 to 2 and the use stays as
  // it was.
  EXPECT_EQ(u[0].nights[2].cap, 2);
  EXPECT_EQ(u[0].nights[2].used, 1);
  EXPECT_EQ(u[0].nights[3].cap, 2);
  EXPECT_EQ(u[0].nights[3].used, 0);
  // B has no usage rows at all, so its nights show the cap worked out from its quota.
  EXPECT_EQ(u[1].nights[0].cap, 2);

  // "none" stores 0, leaves the usage alone and disappears from the usage.
  svc_->UpdateQuotas(ctx_, &owner_, marina_.ID(), {{a, "none", 7}});
  EXPECT_EQ(svc_->Quotas(ctx_, &owner_, marina_.ID())[0].value, 0);
  // The row still has the cap of 2 from the earlier change, because "none" gives no cap to apply
  // to the nights.
  EXPECT_EQ(Count("SELECT cap FROM online_quota_usage WHERE night = '2025-06-16'"), 2);
  u = svc_->QuotaUsage(ctx_, &owner_, marina_.ID(), calendar::Parse("2025-06-14"),
                       calendar::Parse("2025-06-14"));
  // Group A has a stored row for this very night and is still left out, because its quota is now
  // "none".
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].group_id, b);
  auto diff = db().QueryRow(ctx_,
                            "SELECT diff FROM audit_log WHERE action = 'online_quotas.update' "
                            "ORDER BY id DESC LIMIT 1",
                            {})
                  ->Text(0);
  // The audit records the value that was asked for, 7, although 0 is what the quota stores.
  EXPECT_EQ(nlohmann::json::parse(diff), nlohmann::json::parse(R"({"items":[{"group_id":")" + a +
                                           R"(","kind":"none","value":7}]})"));

  // Taken before the refused and empty updates, so the same count afterwards proves that none of
  // them wrote an audit entry.
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  struct Case {
    std::vector<QuotaSet> items;
    std::vector<std::string> want;
  };
  // Each item gives at most one error. In the last case the item for A is valid, but the error on
  // B must stop the whole request.
  std::vector<Case> cases = {
      {{{store::NewID(), "count", 1}}, {"items.group_id/unknown"}},
      {{{a, "count", 1}, {a, "count", 2}}, {"items.group_id/duplicate"}},
      {{{a, "some", 1}}, {"items.kind/invalid"}},
      {{{a, "count", 100001}}, {"items.value/out_of_range"}},
      {{{a, "percent", 101}}, {"items.value/out_of_range"}},
      {{{a, "none", -1}}, {"items.value/out_of_range"}},
      {{{b, "percent", 10}}, {"items.kind/percent_with_areas"}},
      {{{a, "count", 100000}, {b, "percent", 100}}, {"items.kind/percent_with_areas"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fields([&] { svc_->UpdateQuotas(ctx_, &owner_, marina_.ID(), c.items); }), c.want);
  }
  // Had the valid item of the last case been applied, the kind would be "count" here.
  EXPECT_EQ(svc_->Quotas(ctx_, &owner_, marina_.ID())[0].kind, "none");
  // An empty request is no error: it answers with both quotas and changes nothing.
  EXPECT_EQ(svc_->UpdateQuotas(ctx_, &owner_, marina_.ID(), {}).size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);

  // Lets a case leave out an end of the period by passing a zero Date for it.
  auto range = [&](std::string_view from, std::string_view to) {
    return Fields([&] {
      svc_->QuotaUsage(ctx_, &owner_, marina_.ID(),
                       from.empty() ? calendar::Date{} : calendar::Parse(from),
                       to.empty() ? calendar::Date{} : calendar::Parse(to));
    });
  };
  EXPECT_EQ(range("", ""), (std::vector<std::string>{"from/required", "to/required"}));
  EXPECT_EQ(range("2025-06-10", "2025-06-09"), std::vector<std::string>{"to/before_from"});
  // January to March 2025 has 90 days, so a period from 1 January to 3 April is 93 nights, one too
  // many. Ending on 2 April gives the 92 that are allowed.
  EXPECT_EQ(range("2025-01-01", "2025-04-03"), std::vector<std::string>{"to/range_too_long"});
  EXPECT_TRUE(range("2025-01-01", "2025-04-02").empty());
}

TEST_P(OnlineConfTest, TextsArePublishedAsNumberedVersionsWithTheirHash) {
  // The hash is taken over a compact JSON document and not over the bare text. An empty English
  // text leaves its key out.
  EXPECT_EQ(TextSHA256("abc", ""), crypto::SHA256Hex(R"({"it":"abc"})"));
  // The characters < and & are hashed in their escaped form, so anyone recomputing the hash must
  // escape them the same way.
  EXPECT_EQ(TextSHA256("a<b&c", "x"),
            crypto::SHA256Hex(R"({"it":"a\u003cb\u0026c","en":"x"})"));

  // Both texts are trimmed before they are stored, so the blank English text becomes empty. The
  // hash below is that of the trimmed text.
  Text t1 = svc_->PublishText(ctx_, &owner_, marina_.ID(), "terms", "  abc \n", " ");
  EXPECT_EQ(t1.version, 1);
  EXPECT_EQ(t1.texts, (LongText{"abc", ""}));
  EXPECT_EQ(t1.sha256, TextSHA256("abc", ""));
  EXPECT_EQ(t1.published_by, user_id_);
  Text t2 = svc_->PublishText(ctx_, &owner_, marina_.ID(), "terms", "abc v2", "en");
  EXPECT_EQ(t2.version, 2);
  // Versions are counted per kind: the first privacy text gets 1 although terms is already at 2.
  EXPECT_EQ(svc_->PublishText(ctx_, &owner_, marina_.ID(), "privacy", "p", "").version, 1);

  std::vector<Text> all = svc_->ListTexts(ctx_, &owner_, marina_.ID(), "");
  ASSERT_EQ(all.size(), 3u);
  // The privacy text comes first, followed by the two versions of the terms with the newer one
  // ahead.
  EXPECT_EQ(all[0].kind, "privacy");
  EXPECT_EQ(all[1].version, 2);
  EXPECT_EQ(all[2].version, 1);
  EXPECT_EQ(svc_->ListTexts(ctx_, &owner_, marina_.ID(), "terms").size(), 2u);
  EXPECT_EQ(Fields([&] { svc_->ListTexts(ctx_, &owner_, marina_.ID(), "cookies"); }),
            std::vector<std::string>{"kind/invalid"});

  std::vector<Text> current = CurrentTexts(ctx_, db(), marina_.ID(), org_id_);
  // Three rows are stored, but only the latest version of each kind is current, which leaves two.
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(CheckConsentVersion(current, "terms", 2).id, t2.id);
  // Consent must name the current version. An older one is refused, and so is a kind with no
  // published text, with the same error.
  EXPECT_EQ(Fields([&] { CheckConsentVersion(current, "terms", 1); }),
            std::vector<std::string>{"onlineconf: text outdated"});
  EXPECT_EQ(Fields([&] { CheckConsentVersion(current, "marketing", 1); }),
            std::vector<std::string>{"onlineconf: text outdated"});
  // The other marina of the same organization sees none of these texts.
  EXPECT_TRUE(CurrentTexts(ctx_, db(), other_.ID(), org_id_).empty());

  // Code points, not bytes, count toward the limit.
  std::string limit;
  // The two bytes form one character, so the text is 200000 bytes long but exactly 100000 code
  // points, which is still accepted.
  for (int i = 0; i < 100000; ++i) limit += "\xc3\xa8";
  EXPECT_EQ(svc_->PublishText(ctx_, &owner_, marina_.ID(), "marketing", limit, "").version, 1);
  const int64_t rows = Count("SELECT COUNT(*) FROM booking_texts");
  // All three faults are reported at once. The English text is one code point over the limit, and
  // the length error names "texts" and not a language.
  EXPECT_EQ(Fields([&] {
              svc_->PublishText(ctx_, &owner_, marina_.ID(), "cookies", " ", limit + "x");
            }),
            (std::vector<std::string>{"kind/invalid", "texts.it/required", "texts/too_long"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM booking_texts"), rows);

  // A malformed id and an unknown one are left out of the result without an error, so callers must
  // expect fewer names than ids.
  std::map<std::string, std::string> names = svc_->UserNames(
      ctx_, &owner_, marina_.ID(), {user_id_, "not-a-uuid", store::NewID()});
  EXPECT_EQ(names, (std::map<std::string, std::string>{{user_id_, "Olga Owner"}}));
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, and the fixture is visible only
// inside this unnamed namespace, so this line has to stay within it.
VORLO_DB_SUITE(OnlineConfTest);

}  // namespace
}  // namespace vorlo::onlineconf
