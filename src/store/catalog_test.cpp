/*
 * Exercises the catalog part of the store against a real test database: pricing settings, revenue
 * classes, items, berth categories with price classes, and customer categories. The fixture's
 * builders fill rows with fixed defaults, and the tests change only the field under study. Catalog
 * rows go in through the store functions, while maps, berths and land are written with plain SQL.
 * Each test is one long sequence in which the expected version numbers count the successful
 * updates before them, so inserting or moving a step shifts the numbers after it.
 */
#include "store/catalog.h"

#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/pricing_inputs.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// The builders return the struct they filled, not a row read back. A test that later updates or
// deletes the row therefore passes the expected version itself: 1 after the insert, one more after
// each successful update.
class CatalogStoreTest : public StoreTest {
 protected:
  // Takes the scope as a parameter, unlike the item builders, so that one code can be added to two
  // marinas. An empty parent makes a top-level class.
  RevenueClass AddClass(const MarinaScope& scope, std::string code, std::string parent = "") {
    RevenueClass c;
    c.id = NewID();
    c.code = std::move(code);
    c.name = JSON(R"({"it":"Classe"})");
    c.parent_id = std::move(parent);
    c.created_at = c.updated_at = now_;
    InsertRevenueClass(ctx_, db(), scope, c);
    return c;
  }

  // Builds the item without storing it, so a test can change a field such as `active` before the
  // insert.
  Item NewCatalogItem(const std::string& class_id, std::string code, int64_t sort_order,
                      std::string name = R"({"it":"Voce"})") {
    Item i;
    i.id = NewID();
    i.code = std::move(code);
    i.name = JSON(std::move(name));
    i.description = JSON("{}");
    i.item_type = "service";
    i.unit = "piece";
    i.vat_rate_bp = 2200;
    i.revenue_class_id = class_id;
    i.sort_order = sort_order;
    i.created_at = i.updated_at = now_;
    return i;
  }

  // Stores at once in marina_. A taken code makes InsertItem throw, and the error passes through
  // here to the caller's ExpectErr.
  Item AddCatalogItem(const std::string& class_id, std::string code, int64_t sort_order,
                      std::string name = R"({"it":"Voce"})") {
    Item i = NewCatalogItem(class_id, std::move(code), sort_order, std::move(name));
    InsertItem(ctx_, db(), marina_, i);
    return i;
  }

  // Berth and land rows both carry a map id, so a test calls this before AddBerthRow and
  // AddLandRow. The name is JSON text, hence the double quotes inside the SQL literal.
  std::string AddMapRow() {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
              {id, marina_.ID(), now_, now_});
    return id;
  }

  // price_class is a Value and not a string so that a test can store NULL and the empty text as
  // two separate cases. length_cm stays at 1300; only max_loa varies.
  std::string AddBerthRow(const std::string& map_id, std::string_view code, Value price_class,
                          bool active, int64_t max_loa = 1200) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "price_class, active, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1300, ?, 390, 'finger', ?, ?, ?, ?)",
              {id, marina_.ID(), map_id, code, max_loa, price_class, active, now_, now_});
    return id;
  }

  // Sets a length but no greatest boat length, which matters for the maxima checked in
  // BerthCategoriesAndPriceClasses.
  std::string AddLandRow(const std::string& map_id, std::string_view code, Value price_class,
                         int64_t length) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO land_resources (id, marina_id, map_id, kind, code, x_cm, y_cm, "
              "rotation_dd, width_cm, length_cm, price_class, created_at, updated_at) "
              "VALUES (?, ?, ?, 'box', ?, 0, 0, 0, 300, ?, ?, ?, ?)",
              {id, marina_.ID(), map_id, code, length, price_class, now_, now_});
    return id;
  }
};

TEST_P(CatalogStoreTest, PricingSettingsLifecycle) {
  ExpectErr([&] { GetPricingSettings(ctx_, db(), marina_); }, kErrNotFound, "before creation");
  ExpectErr([&] { BumpActivationSeq(ctx_, db(), marina_); }, kErrNotFound, "bump without row");
  PricingSettings s{.id = NewID(), .default_vat_rate_bp = 1000, .created_at = now_,
                    .updated_at = now_};
  // `s` leaves marina_id unset; the check below shows that the stored row gets it from the scope.
  PricingSettings stored = EnsurePricingSettings(ctx_, db(), marina_, s);
  EXPECT_EQ(stored.default_vat_rate_bp, 1000);
  EXPECT_EQ(stored.marina_id, marina_.ID());
  // A second creation keeps the first row, whatever it brings.
  PricingSettings other{.id = NewID(), .default_vat_rate_bp = 400, .created_at = now_,
                        .updated_at = now_};
  EXPECT_EQ(EnsurePricingSettings(ctx_, db(), marina_, other).id, stored.id);

  stored.default_vat_rate_bp = 500;
  stored.default_price_includes_vat = true;
  // The version is raised in the caller's struct as well as in the row: 1 becomes 2.
  UpdatePricingSettings(ctx_, db(), marina_, stored, 1);
  EXPECT_EQ(stored.version, 2);
  // The struct already says version 2, yet the call fails, because the expected version passed as
  // an argument decides.
  ExpectErr([&] { UpdatePricingSettings(ctx_, db(), marina_, stored, 1); }, kErrVersionMismatch,
            "stale");
  // No settings were created for the other marina, so the error is a missing row and not a stale
  // version.
  ExpectErr([&] { UpdatePricingSettings(ctx_, db(), other_, stored, 1); }, kErrNotFound,
            "other marina");
  // Bumps count apart from the version: two of them bring activation_seq to 2, while the version
  // stays at the 2 left by the single update.
  BumpActivationSeq(ctx_, db(), marina_);
  BumpActivationSeq(ctx_, db(), marina_);
  PricingSettings got = GetPricingSettings(ctx_, db(), marina_);
  EXPECT_EQ(got.activation_seq, 2);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.default_vat_rate_bp, 500);
  EXPECT_TRUE(got.default_price_includes_vat);
}

TEST_P(CatalogStoreTest, RevenueClassesAndTheirReferences) {
  RevenueClass top = AddClass(marina_, "services");
  RevenueClass child = AddClass(marina_, "berths", top.id);
  AddClass(other_, "services");  // the same code in another marina
  ExpectErr([&] { AddClass(marina_, "services"); }, kErrConflict, "code taken");

  child.archived_at = now_;
  child.updated_at = now_;
  // The child's version runs 1, 2, 3 through this update and the one that clears the archive time;
  // the delete at the end relies on it.
  UpdateRevenueClass(ctx_, db(), marina_, child, 1);
  EXPECT_EQ(ListRevenueClasses(ctx_, db(), marina_, false).size(), 1u);
  ASSERT_EQ(ListRevenueClasses(ctx_, db(), marina_, true).size(), 2u);
  EXPECT_EQ(CountRevenueClassChildren(ctx_, db(), marina_, top.id), 1);  // archived counts
  EXPECT_EQ(CountRevenueClasses(ctx_, db(), marina_), 2);
  child.archived_at = Time{};
  UpdateRevenueClass(ctx_, db(), marina_, child, 2);
  EXPECT_TRUE(IsZero(GetRevenueClass(ctx_, db(), marina_, child.id).archived_at));
  // Only the struct takes the new code. The refused rename leaves the row at version 3, which is
  // why the later delete with 3 succeeds.
  child.code = "services";
  ExpectErr([&] { UpdateRevenueClass(ctx_, db(), marina_, child, 3); }, kErrConflict, "rename");

  Item a = AddCatalogItem(top.id, "A", 0);
  Item b = NewCatalogItem(top.id, "B", 0);
  // An inactive item still counts for its class, so the total for `top` is 2.
  b.active = false;
  InsertItem(ctx_, db(), marina_, b);
  auto counts = RevenueClassItemCounts(ctx_, db(), marina_);
  EXPECT_EQ(counts[top.id], 2);
  // A class without items has no entry at all. count() is used because operator[] would add a zero
  // and hide the difference.
  EXPECT_EQ(counts.count(child.id), 0u);
  ExpectErr([&] { DeleteRevenueClass(ctx_, db(), marina_, std::string(35, 'a'), 1); },
            kErrNotFound, "short id");
  ExpectErr([&] { DeleteRevenueClass(ctx_, db(), marina_, child.id, 1); }, kErrVersionMismatch,
            "stale delete");
  DeleteRevenueClass(ctx_, db(), marina_, child.id, 3);
  ExpectErr([&] { GetRevenueClass(ctx_, db(), marina_, child.id); }, kErrNotFound, "gone");
  (void)a;
}

TEST_P(CatalogStoreTest, ItemsPageAndSearch) {
  RevenueClass rc = AddClass(marina_, "services");
  AddCatalogItem(rc.id, "MOORING", 1, R"({"it":"Ormeggio","en":"B&B mooring"})");
  AddCatalogItem(rc.id, "WATER", 0, R"({"it":"Acqua"})");
  Item power = AddCatalogItem(rc.id, "POWER", 0, R"({"it":"Corrente 50%"})");
  ExpectErr([&] { AddCatalogItem(rc.id, "WATER", 0); }, kErrConflict, "code taken");

  auto codes = [](const Page<Item>& p) {
    std::vector<std::string> out;
    for (const Item& i : p.items) out.push_back(i.code);
    return out;
  };
  // (sort_order, code) order across pages.
  Page<Item> first = ListItems(ctx_, db(), marina_, 2, {}, "");
  // POWER and WATER share sort_order 0, so the code decides between them; MOORING has 1 and falls
  // to the second page.
  EXPECT_EQ(codes(first), (std::vector<std::string>{"POWER", "WATER"}));
  ASSERT_FALSE(first.next_cursor.empty());
  Page<Item> second = ListItems(ctx_, db(), marina_, 2, {}, first.next_cursor);
  EXPECT_EQ(codes(second), (std::vector<std::string>{"MOORING"}));
  EXPECT_TRUE(second.next_cursor.empty());

  struct Case {
    std::string q;
    std::vector<std::string> want;
  };
  // Read as a pattern, "%_" would match any text of at least one character; the empty result shows
  // that both signs are taken literally.
  for (const Case& c : std::vector<Case>{
           {"moor", {"MOORING"}},
           {"b&b", {"MOORING"}},        // the text, not the writer's escapes
           {"it", {}},                  // the keys of the name take no part
           {"50%", {"POWER"}},          // the percent sign is matched literally
           {"%_", {}},
       }) {
    EXPECT_EQ(codes(ListItems(ctx_, db(), marina_, 0, {.search = c.q}, "")), c.want) << c.q;
  }

  power.active = false;
  power.updated_at = now_;
  UpdateItem(ctx_, db(), marina_, power, 1);
  EXPECT_EQ(codes(ListItems(ctx_, db(), marina_, 0, {.active = false}, "")),
            (std::vector<std::string>{"POWER"}));
  ExpectErr([&] { UpdateItem(ctx_, db(), marina_, power, 1); }, kErrVersionMismatch, "stale");

  ExpectErr([&] { ListItems(ctx_, db(), marina_, 0, {}, "nonsense"); }, kErrInvalidCursor,
            "malformed cursor");
  // The first item is POWER, made inactive above, so an empty filter lists inactive items too. Had
  // WATER come first, it would be deleted here and the ItemByCode lookup below would fail.
  Page<Item> one = ListItems(ctx_, db(), marina_, 1, {}, "");
  DeleteItem(ctx_, db(), marina_, one.items[0].id, one.items[0].version);
  ExpectErr([&] { ListItems(ctx_, db(), marina_, 1, {}, one.next_cursor); }, kErrInvalidCursor,
            "cursor item deleted");
  // A malformed id is left out of the result instead of raising an error.
  EXPECT_EQ(ItemsByIDs(ctx_, db(), marina_, {"bad"}).size(), 0u);
  EXPECT_EQ(ItemByCode(ctx_, db(), marina_, "WATER").code, "WATER");
  ExpectErr([&] { ItemByCode(ctx_, db(), marina_, "water"); }, kErrNotFound, "lower case");
}

TEST_P(CatalogStoreTest, BerthCategoriesAndPriceClasses) {
  BerthCategory c;
  c.id = NewID();
  c.code = "L10";
  c.name = JSON(R"({"it":"L10"})");
  c.applies_to = Strings({"berth"});
  c.created_at = c.updated_at = now_;
  InsertBerthCategory(ctx_, db(), marina_, c);
  // The copy gets a fresh id so that only the code can clash.
  BerthCategory dup = c;
  dup.id = NewID();
  ExpectErr([&] { InsertBerthCategory(ctx_, db(), marina_, dup); }, kErrConflict, "code taken");
  c.archived_at = now_;
  UpdateBerthCategory(ctx_, db(), marina_, c, 1);
  EXPECT_TRUE(ListBerthCategories(ctx_, db(), marina_, false).empty());
  EXPECT_EQ(ListBerthCategories(ctx_, db(), marina_, true).at(0).applies_to,
            Strings({"berth"}));

  std::string map = AddMapRow();
  std::string b1 = AddBerthRow(map, "A1", "L10", true, 1200);
  AddBerthRow(map, "A2", "L10", false, 1400);  // inactive: counted, but no maxima
  AddBerthRow(map, "A3", Value(), true);
  AddBerthRow(map, "A4", "", true);
  AddLandRow(map, "B1", "L10", 1500);
  auto counts = PriceClassCounts(ctx_, db(), marina_);
  EXPECT_EQ(counts["berth"]["L10"], 2);
  EXPECT_EQ(counts["land_resource"]["L10"], 1);
  // at() throws on a missing key, so this also checks that an element type without rows still has
  // its own, empty entry.
  EXPECT_TRUE(counts.at("dynamic_area").empty());
  // The two are A3 with NULL and A4 with the empty text.
  EXPECT_EQ(ElementsWithoutPriceClass(ctx_, db(), marina_)["berth"], 2);

  std::vector<PriceClassDims> dims = PriceClassMaxDims(ctx_, db(), marina_);
  ASSERT_EQ(dims.size(), 1u);
  // Active berth A1 offers a boat length of 1200 and a length of 1300; land row B1 has only its
  // length, 1500, which wins both maxima.
  EXPECT_EQ(dims[0].max_loa_cm, 1500);
  EXPECT_EQ(dims[0].max_length_cm, 1500);

  PricingResource r = PricingResourceByID(ctx_, db(), marina_, "berth", b1);
  EXPECT_EQ(r.price_class, "L10");
  EXPECT_EQ(r.max_loa_cm, 1200);
  EXPECT_TRUE(r.group_ids.empty());
  // Wraps the runner to count statements. The zero at the end proves that an unknown type and a
  // malformed id are refused before the database is asked.
  CountingRunner counting(db());
  ExpectErr([&] { PricingResourceByID(ctx_, counting, marina_, "pontoon", b1); }, kErrNotFound,
            "type");
  ExpectErr([&] { PricingResourceByID(ctx_, counting, marina_, "berth", b1.substr(1)); },
            kErrNotFound, "short id");
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(CatalogStoreTest, CustomerCategories) {
  std::string plain = AddCustomer(marina_);
  std::string member = AddCustomer(marina_);
  std::string archived = AddCustomer(marina_);
  db().Exec(ctx_, "UPDATE customers SET category = 'member' WHERE id = ?", {member});
  db().Exec(ctx_, "UPDATE customers SET category = 'member', archived_at = ? WHERE id = ?",
            {now_, archived});
  EXPECT_EQ(CustomerCategoryByID(ctx_, db(), marina_, plain), "");
  // An archived customer keeps its category when read by id but drops out of the counts: two rows
  // hold 'member', and the count is 1.
  EXPECT_EQ(CustomerCategoryByID(ctx_, db(), marina_, archived), "member");
  auto counts = CustomerCategoryCounts(ctx_, db(), marina_);
  EXPECT_EQ(counts[""], 1);
  EXPECT_EQ(counts["member"], 1);
}

VORLO_STORE_SUITE(CatalogStoreTest);

}  // namespace
}  // namespace vorlo::store
