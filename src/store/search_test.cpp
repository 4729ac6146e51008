#include "store/search.h"

#include <algorithm>
#include <functional>
#include <map>

#include "store/berth_groups.h"
#include "store/catalog.h"
#include "store/fixture_test.h"
#include "store/map_elements.h"
#include "store/maps.h"
#include "store/work_orders.h"
#include "store/yard_catalog.h"

namespace vorlo::store {
namespace {

TEST(SearchFolding, FoldsCaseAccentsAndBlanks) {
  EXPECT_EQ(FoldText("  NICCOLÒ\tBàrberi  "), "niccolo barberi");
  EXPECT_EQ(FoldText("Straße ÆØ"), "strasse aeo");
  EXPECT_EQ(FoldedFields({"Élite", "", " B&B "}), "elite\nb&b");
  EXPECT_EQ(SearchPattern(" 50%_Off! "), "%50!%!_off!!%");
  EXPECT_EQ(SearchPrefixPattern("Élite"), "elite%");
  EXPECT_EQ(SearchPattern(" \t "), "");
}

// The rows every search is tried on: one accented name, one holding the LIKE wildcards and the
// escape character, and one that those wildcards would match if they were not taken literally.
constexpr std::string_view kNames[] = {"Élite Bàrberi", "50%_off!", "50xyzoff"};

class TextSearchStoreTest : public StoreTest {
 protected:
  // Adds one row per name for a search and returns the search: from a typed text to the names
  // of the rows found, in name order.
  using Search = std::function<std::vector<std::string>(const std::string&)>;

  std::string RevenueClassID() {
    if (revenue_class_.empty()) {
      RevenueClass c;
      c.id = NewID();
      c.code = "S";
      c.name = JSON(R"({"it":"Servizi"})");
      c.created_at = c.updated_at = now_;
      InsertRevenueClass(ctx_, db(), marina_, c);
      revenue_class_ = c.id;
    }
    return revenue_class_;
  }

  Item NewItem(std::string code, std::string_view name) {
    Item i;
    i.id = NewID();
    i.code = std::move(code);
    i.name = JSON(R"({"it":")" + std::string(name) + R"("})");
    i.description = JSON("{}");
    i.item_type = "service";
    i.unit = "piece";
    i.vat_rate_bp = 2200;
    i.revenue_class_id = RevenueClassID();
    i.created_at = i.updated_at = now_;
    return i;
  }

  // Names the items by their codes, which are "I" and the name's place in kNames.
  std::map<std::string, std::string> AddItems() {
    std::map<std::string, std::string> by_code;
    for (size_t n = 0; n < std::size(kNames); ++n) {
      Item i = NewItem("I" + std::to_string(n), kNames[n]);
      InsertItem(ctx_, db(), marina_, i);
      by_code[i.code] = kNames[n];
    }
    return by_code;
  }

  Map AddMap() {
    Map m;
    m.id = NewID();
    m.kind = "water";
    m.name = JSON(R"({"it":"Molo"})");
    m.width_cm = m.height_cm = 10000;
    m.water_polygons = m.land_polygons = JSON("[]");
    m.created_at = m.updated_at = now_;
    InsertMap(ctx_, db(), marina_, m);
    return m;
  }

  Berth NewBerth(std::string_view code) {
    Berth b;
    b.id = NewID();
    b.code = code;
    b.width_cm = b.length_cm = b.max_loa_cm = b.max_beam_cm = 100;
    b.mooring_type = "finger";
    b.created_at = b.updated_at = now_;
    return b;
  }

  Search ItemSearch() {
    auto names = AddItems();
    return [this, names](const std::string& q) {
      std::vector<std::string> out;
      for (const Item& i : ListItems(ctx_, db(), marina_, 0, {.search = q}, "").items) {
        out.push_back(names.at(i.code));
      }
      return out;
    };
  }

  Search YardItemSearch() {
    auto names = AddItems();
    return [this, names](const std::string& q) {
      YardItemFilter f;
      f.search = q;
      std::vector<std::string> out;
      for (const YardItemRow& r : ListYardItems(ctx_, db(), marina_, 0, f).items) {
        out.push_back(names.at(r.item.code));
      }
      return out;
    };
  }

  Search BerthSearch() {
    MapElements wanted;
    for (std::string_view name : kNames) wanted.berths.push_back(NewBerth(name));
    SaveMapElements(ctx_, db(), marina_, AddMap().id, MapElements{}, wanted);
    return [this](const std::string& q) {
      std::vector<std::string> out;
      for (const BerthListRow& r : ListBerths(ctx_, db(), marina_, 0, "", "", q, "").items) {
        out.push_back(r.berth.code);
      }
      return out;
    };
  }

  // The vessels' search texts as the vessel service composes them: the folded name first.
  Search WorkOrderSearch() {
    std::string customer = AddCustomer(marina_);
    std::map<int64_t, std::string> by_number;
    for (size_t n = 0; n < std::size(kNames); ++n) {
      std::string vessel = NewID();
      db().Exec(ctx_,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
                "created_at, updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?, ?)",
                {vessel, marina_.ID(), kNames[n], FoldText(kNames[n]) + " rm 1234", now_, now_});
      WorkOrder o;
      o.id = NewID();
      o.number = static_cast<int64_t>(n) + 1;
      o.year = 2026;
      o.customer_id = customer;
      o.vessel_id = vessel;
      o.created_at = o.updated_at = now_;
      InsertWorkOrder(ctx_, db(), marina_, o);
      by_number[o.number] = kNames[n];
    }
    return [this, by_number](const std::string& q) {
      WorkOrderFilter f;
      f.search = q;
      std::vector<std::string> out;
      for (const WorkOrder& o : ListWorkOrders(ctx_, db(), marina_, 0, f).items) {
        out.push_back(by_number.at(o.number));
      }
      return out;
    };
  }

  std::string revenue_class_;
};

// Every search folds the typed text and the stored one alike, takes "%", "_" and "!" as
// themselves, and lists everything for an empty text. The work-order search matches the
// beginning of the vessel's name, so every text below begins a name.
TEST_P(TextSearchStoreTest, EverySearchFoldsAlikeAndTakesWildcardsLiterally) {
  const std::string accented(kNames[0]), wild(kNames[1]), decoy(kNames[2]);
  struct Case {
    std::string q;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"élite", {accented}},
      {"ÉLITE", {accented}},
      {"elite", {accented}},
      {"  ELITE   barb ", {accented}},
      {"élite bàrberi x", {}},
      {"50%_o", {wild}},  // as wildcards they would also match the decoy
      {"50%_off!", {wild}},
      {"50_", {}},
      {"50x", {decoy}},
      {"", {accented, wild, decoy}},
      {"  ", {accented, wild, decoy}},
  };
  const std::pair<std::string, std::function<Search()>> searches[] = {
      {"items", [this] { return ItemSearch(); }},
      {"yard items", [this] { return YardItemSearch(); }},
      {"berths", [this] { return BerthSearch(); }},
      {"work orders", [this] { return WorkOrderSearch(); }},
  };
  for (const auto& [label, make] : searches) {
    db().Exec(ctx_, "DELETE FROM work_orders");
    db().Exec(ctx_, "DELETE FROM items");
    db().Exec(ctx_, "DELETE FROM berths");
    Search search = make();
    for (const Case& c : cases) {
      std::vector<std::string> got = search(c.q);
      std::sort(got.begin(), got.end());
      std::vector<std::string> want = c.want;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << label << ": \"" << c.q << "\"";
    }
  }
}

// The folded texts follow every write of the rows they belong to.
TEST_P(TextSearchStoreTest, RewrittenRowsAreFoundByTheirNewTexts) {
  Item item = NewItem("OLD", "Vecchio");
  InsertItem(ctx_, db(), marina_, item);
  item.code = "NEW";
  item.name = JSON(R"({"it":"Ñandú","en":"Rhea"})");
  UpdateItem(ctx_, db(), marina_, item, 1);
  auto item_codes = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const Item& i : ListItems(ctx_, db(), marina_, 0, {.search = q}, "").items) {
      out.push_back(i.code);
    }
    return out;
  };
  EXPECT_TRUE(item_codes("vecchio").empty());
  EXPECT_TRUE(item_codes("old").empty());
  EXPECT_EQ(item_codes("NANDU"), std::vector<std::string>{"NEW"});
  EXPECT_EQ(item_codes("rhea"), std::vector<std::string>{"NEW"});
  EXPECT_EQ(item_codes("new"), std::vector<std::string>{"NEW"});

  Map m = AddMap();
  Berth berth = NewBerth("Pontile Ä");
  MapElements first{.berths = {berth}};
  SaveMapElements(ctx_, db(), marina_, m.id, MapElements{}, first);
  MapElements second = first;
  second.berths[0].code = "Molo È";
  SaveMapElements(ctx_, db(), marina_, m.id, first, second);
  EXPECT_TRUE(ListBerths(ctx_, db(), marina_, 0, "", "", "pontile", "").items.empty());
  EXPECT_EQ(ListBerths(ctx_, db(), marina_, 0, "", "", "MOLO E", "").items.size(), 1u);
}

VORLO_STORE_SUITE(TextSearchStoreTest);

}  // namespace
}  // namespace vorlo::store
