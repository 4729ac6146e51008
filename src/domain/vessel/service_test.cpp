/*
 * Runs the vessel service against a database and checks what its calls answer, refuse and leave in
 * the tables. The fixture builds one service with an office user and two customers, and its
 * helpers create boats, turn a refusal into comparable text and read the audit log. The tests then
 * cover creation and listing, refusals that must write nothing, one vessel taken through its
 * updates to archiving, and the unit class under different marina settings. Versions are counted
 * by hand along the way, so adding or removing a successful write in the middle test shifts the
 * numbers after it.
 */
#include "domain/vessel/service.h"

#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/customer/errors.h"
#include "domain/event/testing_test.h"
#include "store/audit.h"
#include "store/customers.h"
#include "store/db/errors.h"

namespace vorlo::vessel {
namespace {

// Sets up the service with real audit and outbox writers, so a test can see the entries and events
// a call writes.
class VesselServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base goes first, because the lines below already use its database and marina.
    DBTest::SetUp();
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    svc_ = std::make_unique<Service>(std::move(deps));
    user_id_ = store::NewID();
    // The user needs a real row: a measurement answers the measuring user's name, which is checked
    // as "Anna Ufficio" later.
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_id_, "office@example.org", "Anna Ufficio", now_, now_});
    // The grant covers this one marina in the office role; the same user is given the dock role in
    // a later test.
    office_ = auth::Principal{.kind = "user",
                              .user_id = user_id_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
    rossi_ = AddPerson("Rossi");
    bianchi_ = AddPerson("Bianchi");
  }

  // Inserts through the store and not through the customer service, so set-up leaves the audit log
  // and the outbox empty and tests can count from 0. The last name alone becomes the display name.
  std::string AddPerson(std::string last) {
    store::Customer c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = std::move(last);
    c.billing_address = store::JSON("{}");
    c.locale = "it";
    c.emails = store::JSON("[]");
    c.phones = store::JSON("[]");
    c.created_at = c.updated_at = now_;
    store::InsertCustomer(ctx_, db(), c);
    return c.id;
  }

  // A patch with just the name, length and beam. The default beam of 400 lets a case vary the
  // length without causing a beam error.
  static Patch Boat(std::string name, int64_t loa, int64_t beam = 400) {
    Patch p;
    p.name = std::move(name);
    p.loa_cm = loa;
    p.beam_cm = beam;
    return p;
  }

  Vessel Create(const Patch& p, const std::vector<PartyInput>& parties = {}) {
    return svc_->Create(ctx_, office_, marina_.ID(), parties, p);
  }

  // Runs `fn` and answers its field errors as "field/code" in the order they were collected, so
  // tests pin the order too. A call that does not throw gives an empty list, which fails against
  // the expected one; an error of another kind fails the test by itself.
  template <class F>
  std::vector<std::string> Refusal(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      auto* v = errors::As<auth::ValidationError>(e);
      EXPECT_NE(v, nullptr) << e.what();
      std::vector<std::string> out;
      if (v) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      }
      return out;
    }
    return {};
  }

  // For refusals that are a sentinel error and not a list of fields. A call that returns normally
  // is a failure here.
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }

  // A table name cannot be a bound parameter, so it is joined into the statement; callers pass
  // literals.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + std::string(table))->Int(0);
  }

  // Asks for a page of one and relies on the newest entry coming first; an empty log gives "".
  std::string LastAction() {
    auto page = store::ListAudit(ctx_, db(), marina_, {}, "", 1);
    return page.items.empty() ? "" : page.items.front().action;
  }

  // The service keeps plain pointers to these two, so they are declared before svc_ and thus
  // destroyed after it.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  std::string user_id_;
  auth::Principal office_;
  std::string rossi_, bianchi_;
};

TEST_P(VesselServiceTest, CreateCleansFieldsAndShowsOwnersFirst) {
  Patch p = Boat("  Stella  Marina ", 1180);
  p.registration = "RM 1234";
  p.flag = "it";
  p.engines = std::vector<Engine>{{.make = " Volvo ", .power_kw = 40}};
  Vessel v = Create(p, {{bianchi_, "skipper", std::nullopt},
                        {rossi_, "owner", 600},
                        {bianchi_, "owner", 400}});
  // Only the outer spaces go: the double space inside the name stays in the row, while the search
  // text folds it to one.
  EXPECT_EQ(v.row.name, "Stella  Marina");
  EXPECT_EQ(v.row.flag, "IT");
  EXPECT_EQ(v.row.hull_type, "other");
  EXPECT_EQ(v.row.dimensions_source, "declared");
  EXPECT_EQ(v.row.search_text, "stella marina rm 1234 rm1234");
  ASSERT_EQ(v.engines.size(), 1u);
  EXPECT_EQ(v.engines[0].make, "Volvo");
  EXPECT_EQ(v.unit_class, "imbarcazione");
  // Bianchi may appear twice because the roles differ. The skipper was passed first but comes
  // last, since owners lead.
  ASSERT_EQ(v.parties.size(), 3u);
  EXPECT_EQ(v.parties[0].role, "owner");
  EXPECT_EQ(v.parties[1].role, "owner");
  EXPECT_EQ(v.parties[2].role, "skipper");
  EXPECT_EQ(v.parties[2].display_name, "Bianchi");
  EXPECT_EQ(LastAction(), "vessel.create");
  EXPECT_EQ(Count("outbox_events"), 1);

  // The registration without its space finds the vessel.
  SummaryPage page = svc_->List(ctx_, office_, marina_.ID(), "", 0, {.search = "RM1234"});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].owners.size(), 2u);
  // A customer id that matches nothing gives an empty page, whereas an unknown hull type is
  // refused.
  EXPECT_TRUE(svc_->List(ctx_, office_, marina_.ID(), "", 0, {.customer_id = "x"}).items.empty());
  EXPECT_EQ(Refusal([&] { svc_->List(ctx_, office_, marina_.ID(), "", 0, {.hull_type = "ufo"}); }),
            (std::vector<std::string>{"hull_type/invalid"}));
}

TEST_P(VesselServiceTest, RefusalsCollectEveryFieldAndWriteNothing) {
  // One patch breaks many rules at once. The blank name is trimmed to nothing and reported as
  // required, and the length of 0 gives two errors, invalid and required. "measured" is refused
  // because a new vessel has no measurement yet.
  Patch zero = Boat("   ", 0);
  zero.flag = "ITA";
  zero.year_built = 1799;
  zero.dimensions_source = "measured";
  zero.power_required_a = 20;
  zero.engines = std::vector<Engine>{{.hours = -1}};
  Patch absent;
  absent.name = "A";
  std::vector<Engine> nine(9);
  Patch many = Boat("B", 500);
  many.engines = nine;

  // The 21 entries also repeat each other, yet only too_many is expected: the size is checked
  // before the entries.
  std::vector<PartyInput> crowd(21, PartyInput{rossi_, "contact", std::nullopt});
  struct Case {
    const char* name;
    Patch patch;
    std::vector<PartyInput> parties;
    std::vector<std::string> want;
  } cases[] = {
      {"fields",
       zero,
       {},
       {"flag/invalid", "year_built/invalid", "loa_cm/invalid", "loa_cm/required",
        "dimensions_source/not_measured", "engines/invalid", "power_required_a/invalid",
        "name/required"}},
      {"absent dimensions", absent, {}, {"loa_cm/required", "beam_cm/required"}},
      {"nine engines", many, {}, {"engines/invalid"}},
      {"too many parties", Boat("C", 500), crowd, {"parties/too_many"}},
      {"shares",
       Boat("D", 500),
       {{rossi_, "owner", 600},
        {bianchi_, "owner", 600},
        {rossi_, "owner", 100},
        {bianchi_, "skipper", 5},
        {bianchi_, "contact", std::nullopt},
        {store::NewID(), "owner", 1},
        {rossi_, "captain", std::nullopt},
        {bianchi_, "billing", 0},
        {rossi_, "operator", std::nullopt},
        {bianchi_, "operator", std::nullopt}},
       {"parties[2]/duplicate", "parties[3].share_millis/share_not_allowed",
        "parties[5].customer_id/unknown_customer", "parties[6].role/invalid",
        "parties[7].share_millis/share_not_allowed", "parties/owner_shares_exceed"}},
      {"owner without share",
       Boat("E", 500),
       {{rossi_, "owner", std::nullopt}, {bianchi_, "owner", 1001}},
       {"parties[0].share_millis/owner_share_required",
        "parties[1].share_millis/owner_share_required"}},
  };
  // In the shares case the owners hold 600 + 600 = 1200 thousandths, over the 1000 allowed, and
  // that error follows those of the single entries. A share of 0 is still refused for a billing
  // customer, while two operators are accepted. In the last case 1001 counts as a missing share
  // and does not add an exceeded sum.
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { Create(c.patch, c.parties); }), c.want) << c.name;
  }
  EXPECT_EQ(Count("vessels"), 0);
  EXPECT_EQ(Count("vessel_parties"), 0);
  EXPECT_EQ(Count("audit_log"), 0);

  // A merged customer is refused with its own sentinel and not as a field error, and again no
  // vessel is left behind.
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = ? WHERE id = ?", {rossi_, bianchi_});
  ExpectErr([&] { Create(Boat("F", 500), {{bianchi_, "contact", std::nullopt}}); },
            customer::kErrMerged);
  EXPECT_EQ(Count("vessels"), 0);
}

TEST_P(VesselServiceTest, UpdatePartiesMeasureAndArchive) {
  Vessel v = Create(Boat("Luna", 999, 300), {{rossi_, "owner", 1000}});
  EXPECT_EQ(v.unit_class, "natante");

  ExpectErr([&] { svc_->Update(ctx_, office_, marina_.ID(), v.row.id, 7, {}); },
            kErrVersionMismatch);
  // The version is right here, so the refusal comes from the other marina alone.
  ExpectErr([&] { svc_->Update(ctx_, office_, other_.ID(), v.row.id, 1, {}); },
            auth::kErrNotFound);
  Vessel same = svc_->Update(ctx_, office_, marina_.ID(), v.row.id, 1, {});
  EXPECT_EQ(same.row.version, 2) << "an empty update still raises the version";
  auto audit = store::ListAudit(ctx_, db(), marina_, {}, "", 1).items.front();
  // No field changed, yet an audit entry is written, with a null in its diff.
  EXPECT_NE(audit.diff.bytes().find("null"), std::string::npos) << audit.diff.bytes();

  // An empty list removes the parties, here the sole owner, and raises the version to 3.
  Vessel parties = svc_->ReplaceParties(ctx_, office_, marina_.ID(), v.row.id, 2, {});
  EXPECT_TRUE(parties.parties.empty());
  EXPECT_EQ(parties.row.version, 3);

  // A measurement counts for length and beam; a draft of 0 leaves the declared draft.
  Patch draft;
  draft.draft_cm = 150;
  svc_->Update(ctx_, office_, marina_.ID(), v.row.id, 3, draft);
  // Length and beam must be positive, while the two zeros for draft and air draft mean not
  // measured and raise no error. The refusal leaves the version at 4.
  EXPECT_EQ(Refusal([&] {
              svc_->RecordMeasurement(ctx_, office_, marina_.ID(), v.row.id, {0, -1, 0, 0});
            }),
            (std::vector<std::string>{"loa_cm/invalid", "beam_cm/invalid"}));
  // The declared length of 999 made a natante; the measured 2401 is one over the upper threshold
  // of 2400 and makes a nave.
  Vessel m = svc_->RecordMeasurement(ctx_, office_, marina_.ID(), v.row.id, {2401, 320, 0, 0});
  EXPECT_EQ(m.row.dimensions_source, "measured");
  EXPECT_EQ(m.effective_loa_cm, 2401);
  EXPECT_EQ(m.effective_draft_cm, 150);
  EXPECT_EQ(m.unit_class, "nave");
  ASSERT_TRUE(m.measured_by.has_value());
  EXPECT_EQ(m.measured_by->name, "Anna Ufficio");
  EXPECT_EQ(LastAction(), "vessel.measure");

  // Dock staff may measure but not edit.
  auth::Principal dock{.kind = "user",
                       .user_id = user_id_,
                       .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
  svc_->RecordMeasurement(ctx_, dock, marina_.ID(), v.row.id, {1000, 300, 0, 0});
  ExpectErr([&] { svc_->Archive(ctx_, dock, marina_.ID(), v.row.id); }, auth::kErrForbidden);

  svc_->Archive(ctx_, office_, marina_.ID(), v.row.id);
  ExpectErr([&] { svc_->Archive(ctx_, office_, marina_.ID(), v.row.id); }, store::kErrConflict);
  EXPECT_EQ(svc_->List(ctx_, office_, marina_.ID(), "", 0, {.archived = true}).items.size(), 1u);
  svc_->Unarchive(ctx_, office_, marina_.ID(), v.row.id);
  ExpectErr([&] { svc_->Unarchive(ctx_, office_, marina_.ID(), v.row.id); }, store::kErrConflict);
  // Each successful write adds one: created 1, empty update 2, parties 3, draft 4, two
  // measurements 6, archived 7, restored 8. The refused calls add nothing.
  EXPECT_EQ(svc_->Get(ctx_, office_, marina_.ID(), v.row.id).row.version, 8);
}

// A length below the low threshold is a natante, one up to and including the high threshold an
// imbarcazione, a longer one a nave. The defaults are 1000 and 2400. With [800,1200] a length of
// 1201 is a nave, which the defaults would call an imbarcazione. The pair [0,500] is not used: it
// would make 999 a nave, but the defaults apply and give natante.
TEST_P(VesselServiceTest, UnitClassThresholdsFromSettings) {
  struct Case {
    const char* settings;
    int64_t loa;
    const char* want;
  } cases[] = {
      {"{}", 999, "natante"},
      {"{}", 1000, "imbarcazione"},
      {"{}", 2400, "imbarcazione"},
      {"{}", 2401, "nave"},
      {R"({"registry":{"unit_class_thresholds_cm":[800,1200]}})", 1000, "imbarcazione"},
      {R"({"registry":{"unit_class_thresholds_cm":[800,1200]}})", 1201, "nave"},
      {R"({"registry":{"unit_class_thresholds_cm":[1200,800]}})", 2401, "nave"},
      {R"({"registry":{"unit_class_thresholds_cm":[0,500]}})", 999, "natante"},
      {R"({"registry":{"unit_class_thresholds_cm":[1000]}})", 1000, "imbarcazione"},
  };
  for (const Case& c : cases) {
    // The settings change under a running service, so each create must work with the marina's
    // current thresholds.
    db().Exec(ctx_, "UPDATE marinas SET settings = ? WHERE id = ?", {c.settings, marina_.ID()});
    EXPECT_EQ(Create(Boat("X", c.loa)).unit_class, c.want) << c.settings << " " << c.loa;
  }
}

VORLO_DB_SUITE(VesselServiceTest);

}  // namespace
}  // namespace vorlo::vessel
