/*
 * Runs the catalog Service against a database and checks what it returns, what it refuses and what
 * it leaves in the tables. The fixture wires one service per test to a clock, an audit writer and
 * an outbox, and acts as an owner of a single marina. Its helpers turn thrown errors into
 * comparable text, count rows and build a valid item input for tests to alter. Updates and deletes
 * name the version they expect, and a successful update raises it, so the order of calls within a
 * test matters.
 */
#include "domain/catalog/service.h"

#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "store/db/errors.h"

namespace vorlo::catalog {
namespace {

class CatalogServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = CatalogUser(auth::Role::kOwner);
  }
  // The grant covers marina_ only, whatever the role. A call on other_ is therefore expected to
  // fail as not found, while a weak role on marina_ fails as forbidden.
  auth::Principal CatalogUser(auth::Role role) const {
    return auth::Principal{
        .kind = "user", .user_id = "u1", .grants = {{org_id_, marina_.ID(), role}}};
  }
  int64_t CatalogCount(std::string_view sql, std::initializer_list<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // The field errors the call fails with ("" entries when it fails otherwise or not at all).
  template <class F>
  std::vector<std::string> CatalogFields(F&& fn) {
    // Field errors become "field:code" entries in the order the service reports them, so callers
    // compare order as well as content. Success gives a single placeholder entry and an Error of
    // another kind gives its message, so a failed comparison shows what happened instead.
    std::vector<std::string> out;
    try {
      fn();
      out.push_back("<no error>");
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auth::FieldError& f : v->fields) out.push_back(f.field + ":" + f.code);
      } else {
        out.push_back(e.what());
      }
    }
    return out;
  }
  // The match goes through errors::Is, so the sentinel need not be the thrown type itself: an
  // InUseError also matches kErrInUse. Returning normally is recorded as a failure and the test
  // goes on.
  template <class F>
  void CatalogExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }
  // Listing also seeds the default classes of a marina that has none yet, so "transit" is found
  // even when this is a test's first catalog call. An unknown code gives an empty id, which item
  // creation refuses as revenue_class_id:invalid.
  std::string ClassID(std::string_view code) {
    for (const RevenueClass& c : svc_->ListRevenueClasses(ctx_, owner_, marina_.ID(), true)) {
      if (c.code == code) return c.id;
    }
    return "";
  }
  // CreateItem accepts this as it stands if the code is new and well formed. The VAT rate stays
  // unset, so the marina's settings supply it: 2200 by default.
  ItemInput Input(std::string code) {
    ItemInput in;
    in.code = std::move(code);
    in.name = {"Ormeggio", std::nullopt};
    in.item_type = "berth_fee";
    in.unit = "night";
    in.revenue_class_id = ClassID("transit");
    return in;
  }
  std::string AddBerthWithClass(std::string_view code, std::string_view price_class,
                                bool active = true) {
    if (map_id_.empty()) {
      map_id_ = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
                "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
                {map_id_, marina_.ID(), clock_.Now(), clock_.Now()});
    }
    std::string id = store::NewID();
    // The row goes straight into the table, so price_class may hold a code the catalog does not
    // know.
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "price_class, active, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1300, 1200, 390, 'finger', ?, ?, ?, ?)",
              {id, marina_.ID(), map_id_, code, price_class, active, clock_.Now(), clock_.Now()});
    return id;
  }

  // svc_ is given pointers to outbox_ and audit_ and must stay declared after them: members are
  // destroyed in reverse order, so the service goes before what it points to.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string map_id_;
};
VORLO_DB_SUITE(CatalogServiceTest);

TEST_P(CatalogServiceTest, SettingsDefaultsAndUpdate) {
  // Defaults come back as version 1 although no row is stored, and reading them creates none. The
  // first update must therefore also name version 1.
  Settings s = svc_->GetSettings(ctx_, owner_, marina_.ID());
  EXPECT_EQ(s.default_vat_rate_bp, 2200);
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(CatalogCount("SELECT COUNT(*) FROM pricing_settings"), 0);
  EXPECT_EQ(CatalogFields([&] {
              svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1, {.default_vat_rate_bp = 10001});
            }),
            (std::vector<std::string>{"default_vat_rate_bp:out_of_range"}));
  CatalogExpectErr([&] { svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 2, {}); },
                   kErrVersionMismatch);
  EXPECT_EQ(CatalogCount("SELECT COUNT(*) FROM pricing_settings"), 0);  // rolled back
  Settings got = svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1,
                                      {.default_vat_rate_bp = 1000,
                                       .default_price_includes_vat = true});
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(CatalogCount("SELECT COUNT(*) FROM audit_log WHERE action = ?",
                         {"pricing_settings.update"}),
            1);
  // New items take the settings' defaults.
  Item item = svc_->CreateItem(ctx_, owner_, marina_.ID(), Input("x1"));
  EXPECT_EQ(item.vat_rate_bp, 1000);
  EXPECT_TRUE(item.price_includes_vat);
  CatalogExpectErr([&] { svc_->GetSettings(ctx_, owner_, other_.ID()); }, auth::kErrNotFound);
  CatalogExpectErr(
      [&] {
        // The viewer names the current version, 2, so the refusal can only come from the role.
        svc_->UpdateSettings(ctx_, CatalogUser(auth::Role::kViewer), marina_.ID(), 2, {});
      },
      auth::kErrForbidden);
}

TEST_P(CatalogServiceTest, RevenueClassTree) {
  std::vector<RevenueClass> first = svc_->ListRevenueClasses(ctx_, owner_, marina_.ID(), false);
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first[0].code, "mooring_annual");
  EXPECT_EQ(first[8].sort_order, 8);
  EXPECT_EQ(*first[0].name.en, "Annual moorings");
  EXPECT_EQ(svc_->ListRevenueClasses(ctx_, owner_, marina_.ID(), false).size(), 9u);
  EXPECT_EQ(CatalogCount("SELECT COUNT(*) FROM audit_log"), 0);  // seeding is silent

  RevenueClass sub = svc_->CreateRevenueClass(
      ctx_, owner_, marina_.ID(), {.code = " berths_a ", .name = {"Posti", {}}, .parent_id = first[1].id});
  EXPECT_EQ(sub.code, "berths_a");
  EXPECT_EQ(sub.sort_order, 9);
  // Classes nest two levels deep: sub already has a parent, so it cannot become one.
  EXPECT_EQ(CatalogFields([&] {
              svc_->CreateRevenueClass(ctx_, owner_, marina_.ID(),
                                       {.code = "deep", .name = {"X", {}}, .parent_id = sub.id});
            }),
            (std::vector<std::string>{"parent_id:too_deep"}));
  EXPECT_EQ(CatalogFields([&] {
              svc_->CreateRevenueClass(ctx_, owner_, marina_.ID(),
                                       {.code = "Bad-Code", .name = {" ", {}}, .sort_order = -1});
            }),
            (std::vector<std::string>{"code:invalid", "name.it:required", "sort_order:out_of_range"}));
  CatalogExpectErr(
      [&] {
        svc_->CreateRevenueClass(ctx_, owner_, marina_.ID(), {.code = "transit", .name = {"T", {}}});
      },
      store::kErrConflict);
  // A class cannot be its own parent, nor move under another while it has children.
  EXPECT_EQ(CatalogFields([&] {
              svc_->UpdateRevenueClass(ctx_, owner_, marina_.ID(), sub.id, 1,
                                       {.parent_id = sub.id});
            }),
            (std::vector<std::string>{"parent_id:invalid"}));
  // first[1] is at the top but has sub below it, so moving it under first[0] would put sub on a
  // third level.
  EXPECT_EQ(CatalogFields([&] {
              svc_->UpdateRevenueClass(ctx_, owner_, marina_.ID(), first[1].id, 1,
                                       {.parent_id = first[0].id});
            }),
            (std::vector<std::string>{"parent_id:too_deep"}));
  // Archiving is an ordinary update that raises sub to version 2, but it is audited under an
  // action of its own. The next call still names version 1 and is refused although its patch is
  // empty.
  RevenueClass archived =
      svc_->UpdateRevenueClass(ctx_, owner_, marina_.ID(), sub.id, 1, {.archived = true});
  EXPECT_TRUE(archived.archived);
  EXPECT_EQ(CatalogCount("SELECT COUNT(*) FROM audit_log WHERE action = ?",
                         {"revenue_class.archive"}),
            1);
  CatalogExpectErr(
      [&] { svc_->UpdateRevenueClass(ctx_, owner_, marina_.ID(), sub.id, 1, {}); },
      kErrVersionMismatch);

  // Items and children both count as references.
  ItemInput in = Input("A1");
  in.revenue_class_id = first[1].id;
  svc_->CreateItem(ctx_, owner_, marina_.ID(), in);
  // The two references are the item A1 and the child sub, which counts although it is archived.
  try {
    svc_->DeleteRevenueClass(ctx_, owner_, marina_.ID(), first[1].id, 1);
    ADD_FAILURE() << "deleted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInUse)) << e.what();
    ASSERT_NE(errors::As<InUseError>(e), nullptr);
    EXPECT_EQ(errors::As<InUseError>(e)->references, 2);
    EXPECT_STREQ(e.what(), "catalog: in use (2 references)");
  }
  svc_->DeleteRevenueClass(ctx_, owner_, marina_.ID(), sub.id, 2);
  EXPECT_EQ(svc_->ListRevenueClasses(ctx_, owner_, marina_.ID(), true).size(), 9u);
}

TEST_P(CatalogServiceTest, ItemChecksAndLifecycle) {
  ItemInput in = Input(" moor-1 ");
  Item item = svc_->CreateItem(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(item.code, "MOOR-1");
  EXPECT_EQ(item.vat_rate_bp, 2200);
  EXPECT_TRUE(item.active);
  ASSERT_TRUE(item.usage);

  struct Case {
    std::string what;
    std::function<void(ItemInput&)> change;
    std::vector<std::string> want;
  };
  // The first case sets no rate, so the default 2200 applies and a nature is not allowed beside
  // it. At rate 0 a nature is required, and "N2" is not accepted. The last case shows that
  // validation collects errors instead of stopping at the first: six changed fields give six
  // entries, with the tab making name.it invalid.
  std::vector<Case> cases = {
      {"nature with a rate", [](ItemInput& i) { i.vat_nature = "N4"; }, {"vat_nature:not_allowed"}},
      {"zero rate without nature", [](ItemInput& i) { i.vat_rate_bp = 0; },
       {"vat_nature:required"}},
      {"unknown nature",
       [](ItemInput& i) {
         i.vat_rate_bp = 0;
         i.vat_nature = "N2";
       },
       {"vat_nature:invalid"}},
      {"all at once",
       [](ItemInput& i) {
         i.code = ".X";
         i.name = {"tab\there", std::string("")};
         i.item_type = "boat";
         i.unit = "day";
         i.sort_order = 100001;
         i.revenue_class_id = "";
       },
       {"code:invalid", "name.it:invalid", "item_type:invalid", "unit:invalid",
        "sort_order:out_of_range", "revenue_class_id:invalid"}},
  };
  for (const Case& c : cases) {
    ItemInput bad = Input("OK1");
    c.change(bad);
    EXPECT_EQ(CatalogFields([&] { svc_->CreateItem(ctx_, owner_, marina_.ID(), bad); }), c.want)
        << c.what;
  }
  ItemInput foreign = Input("F1");
  foreign.revenue_class_id = store::NewID();
  CatalogExpectErr([&] { svc_->CreateItem(ctx_, owner_, marina_.ID(), foreign); },
                   store::kErrNotFound);
  CatalogExpectErr([&] { svc_->CreateItem(ctx_, owner_, marina_.ID(), Input("moor-1")); },
                   store::kErrConflict);

  // A rate leaving zero clears the nature by itself.
  ItemInput zero = Input("Z1");
  zero.vat_rate_bp = 0;
  zero.vat_nature = "N4";
  Item z = svc_->CreateItem(ctx_, owner_, marina_.ID(), zero);
  Item patched = svc_->UpdateItem(ctx_, owner_, marina_.ID(), z.id, 1,
                                  {.code = " z1 ", .unit = "night", .vat_rate_bp = 1000});
  EXPECT_EQ(patched.vat_nature, "");
  EXPECT_EQ(patched.version, 2);
  // Going back to a zero rate needs a nature again, since the earlier N4 was not kept.
  EXPECT_EQ(CatalogFields([&] {
              svc_->UpdateItem(ctx_, owner_, marina_.ID(), z.id, 2, {.vat_rate_bp = 0});
            }),
            (std::vector<std::string>{"vat_nature:required"}));
  CatalogExpectErr([&] { svc_->UpdateItem(ctx_, owner_, marina_.ID(), z.id, 1, {}); },
                   kErrVersionMismatch);
  // Only one item update has succeeded by now, so its audit row is the one read. The patch sent "
  // z1 ", which normalises to the stored Z1 and so is no change.
  auto diff = db().QueryRow(ctx_,
                            "SELECT diff FROM audit_log WHERE action = 'item.update'")->Text(0);
  EXPECT_EQ(diff.find("\"code\""), std::string::npos) << diff;  // unchanged code not listed
  EXPECT_NE(diff.find("\"unit\""), std::string::npos) << diff;

  EXPECT_EQ(CatalogFields([&] {
              svc_->ListItems(ctx_, owner_, marina_.ID(), "", 0, {.type = "berth"});
            }),
            (std::vector<std::string>{"type:invalid"}));
  ItemPage page = svc_->ListItems(ctx_, owner_, marina_.ID(), "", 0, {.q = "  MOOR "});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_FALSE(page.items[0].usage);

  CatalogExpectErr([&] { svc_->DeleteItem(ctx_, owner_, marina_.ID(), z.id, 1); },
                   kErrVersionMismatch);
  svc_->DeleteItem(ctx_, owner_, marina_.ID(), z.id, 2);
  CatalogExpectErr([&] { svc_->GetItem(ctx_, owner_, marina_.ID(), z.id); }, store::kErrNotFound);
  // Two creates, one update and one delete went through, which makes 4. Refused calls must leave
  // no event, and seeding the revenue classes adds none.
  EXPECT_EQ(CatalogCount("SELECT COUNT(*) FROM outbox_events WHERE type = ?",
                         {"config.pricing_changed"}),
            4);
}

TEST_P(CatalogServiceTest, BerthCategoriesSyncAndUsage) {
  // L10 is used by one active berth and X9 by two inactive ones. No category exists yet, so both
  // codes are reported as unknown.
  AddBerthWithClass("A1", "L10");
  AddBerthWithClass("A2", "X9", false);
  AddBerthWithClass("A3", "X9", false);
  CategoryList before = svc_->ListCategories(ctx_, owner_, marina_.ID(), false);
  EXPECT_TRUE(before.items.empty());
  ASSERT_EQ(before.unknown_in_use.size(), 2u);
  EXPECT_EQ(before.unknown_in_use[1].code, "X9");
  EXPECT_EQ(before.unknown_in_use[1].count, 2);

  // Without harbour settings: the built-in width rule, then the codes only elements use.
  std::vector<BerthCategory> created = svc_->SyncCategories(ctx_, owner_, marina_.ID());
  // Eight codes, L8 to L25, come from the width rule and X9 follows them: 8 + 1 = 9. L10 is used
  // by A1 but already belongs to the rule, so it appears once, as created[1].
  ASSERT_EQ(created.size(), 9u);
  EXPECT_EQ(created[0].code, "L8");
  EXPECT_EQ(created[7].code, "L25");
  EXPECT_EQ(created[8].code, "X9");
  // A code known only from use applies to the kind of element that uses it, here berths, while L10
  // from the width rule applies to dynamic areas too.
  EXPECT_EQ(created[8].applies_to, (std::vector<std::string>{"berth"}));
  EXPECT_EQ(created[1].applies_to, (std::vector<std::string>{"berth", "dynamic_area"}));
  EXPECT_EQ(created[1].usage.berths, 1);
  EXPECT_EQ(created[8].sort_order, 8);
  EXPECT_TRUE(svc_->SyncCategories(ctx_, owner_, marina_.ID()).empty());

  CategoryList after = svc_->ListCategories(ctx_, owner_, marina_.ID(), false);
  EXPECT_EQ(after.items.size(), 9u);
  EXPECT_TRUE(after.unknown_in_use.empty());

  try {
    svc_->DeleteCategory(ctx_, owner_, marina_.ID(), created[8].id, 1);
    ADD_FAILURE() << "deleted";
  } catch (const Error& e) {
    ASSERT_NE(errors::As<InUseError>(e), nullptr) << e.what();
    EXPECT_EQ(errors::As<InUseError>(e)->references, 2);  // inactive berths count
  }
  EXPECT_EQ(CatalogFields([&] {
              svc_->CreateCategory(ctx_, owner_, marina_.ID(),
                                   {.code = "-A", .name = {"A", {}},
                                    .applies_to = {"berth", "berth"}});
            }),
            (std::vector<std::string>{"code:invalid", "applies_to:invalid"}));
  // applies_to comes back with berth before land_resource, not in the order given. The missing
  // sort order becomes 9, after the synced categories that end at 8.
  BerthCategory made = svc_->CreateCategory(
      ctx_, owner_, marina_.ID(),
      {.code = "Q1", .name = {"Quay", {}}, .applies_to = {"land_resource", "berth"}});
  EXPECT_EQ(made.applies_to, (std::vector<std::string>{"berth", "land_resource"}));
  EXPECT_EQ(made.sort_order, 9);
  BerthCategory hidden =
      svc_->UpdateCategory(ctx_, owner_, marina_.ID(), made.id, 1, {.archived = true});
  EXPECT_TRUE(hidden.archived);
  EXPECT_EQ(svc_->ListCategories(ctx_, owner_, marina_.ID(), false).items.size(), 9u);
  EXPECT_EQ(CategoryCodes(ctx_, db(), marina_).size(), 9u);
  // Archiving raised Q1 to version 2, so 1 is stale. No berth uses Q1, so the next delete succeeds
  // where the one of X9 did not.
  CatalogExpectErr([&] { svc_->DeleteCategory(ctx_, owner_, marina_.ID(), made.id, 1); },
                   kErrVersionMismatch);
  svc_->DeleteCategory(ctx_, owner_, marina_.ID(), made.id, 2);
}

TEST_P(CatalogServiceTest, CustomerCategoryCounts) {
  auto add = [&](store::Value category, store::Value archived) {
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, category, archived_at, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Rossi', ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), category, archived, clock_.Now(), clock_.Now()});
  };
  add("member", store::Value());
  add("member", store::Value());
  add("yard", clock_.Now());  // archived: not counted
  add(store::Value(), store::Value());
  // Of four customers, the two active members make the count of 2, the archived one is left out
  // and the one without a category goes to uncategorised. Categories nobody has are still listed,
  // with a count of 0.
  catalog::CustomerCategoryCounts got = svc_->CustomerCategoryCounts(ctx_, owner_, marina_.ID());
  ASSERT_EQ(got.items.size(), 5u);
  EXPECT_EQ(got.items[0].code, "member");
  EXPECT_EQ(got.items[0].count, 2);
  EXPECT_EQ(got.items[4].count, 0);
  EXPECT_EQ(got.uncategorised, 1);
}

}  // namespace
}  // namespace vorlo::catalog
