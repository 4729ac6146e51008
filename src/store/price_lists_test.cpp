/*
 * Exercises the price-list store against the suite's database: filters and order, versioned
 * writes, the freeze of published lists, the replacing of children, reference lookups and the
 * pricing of days. A list starts as a draft from AddList, takes children and item snapshots while
 * the guards still let it, and is published by Activate; after that its children can no longer
 * change. Each test builds its own lists on the two items that SetUp stores. Refusals are checked
 * by error code, and the arguments are mostly chosen so that only one cause can produce that code.
 */
#include "store/price_lists.h"

#include <map>
#include <optional>

#include "store/catalog.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

calendar::Date PLDay(int y, int m, int d) { return calendar::Date::FromCivil(y, m, d); }

class PriceListStoreTest : public StoreTest {
 protected:
  // The base SetUp comes first because the inserts below already use the context, database and
  // marina. The revenue class is stored before the items, which carry its id.
  void SetUp() override {
    StoreTest::SetUp();
    RevenueClass rc{.id = NewID(), .code = "berths", .name = JSON(R"({"it":"Posti"})"),
                    .created_at = now_, .updated_at = now_};
    InsertRevenueClass(ctx_, db(), marina_, rc);
    item_ = PLItem(rc.id, "MOORING");
    other_item_ = PLItem(rc.id, "WATER");
  }

  std::string PLItem(const std::string& class_id, std::string code) {
    Item i{.id = NewID(), .code = std::move(code), .name = JSON(R"({"it":"Voce"})"),
           .description = JSON("{}"), .item_type = "berth_fee", .unit = "night",
           .vat_rate_bp = 2200, .revenue_class_id = class_id, .created_at = now_,
           .updated_at = now_};
    InsertItem(ctx_, db(), marina_, i);
    return i.id;
  }

  // Returns the list as inserted: a draft at version 1, by the defaults of PriceList. Callers pass
  // its id and version on to later writes. A code already used in the marina makes the insert
  // throw kErrConflict.
  PriceList AddList(std::string code, calendar::Date from, calendar::Date to,
                    Strings types = Strings{"transit"}, std::string settings = "{}") {
    PriceList l{.id = NewID(), .code = std::move(code), .name = JSON(R"({"it":"Listino"})"),
                .valid_from = from, .valid_to = to, .contract_types = std::move(types),
                .settings = JSON(std::move(settings)), .created_at = now_, .updated_at = now_};
    InsertPriceList(ctx_, db(), marina_, l);
    return l;
  }

  RatePeriod PLPeriod(std::string code, int64_t order) {
    return {.id = NewID(), .code = std::move(code), .name = JSON(R"({"it":"Alta"})"),
            .kind = "season", .ranges = JSON(R"([{"from":"2026-06-01","to":"2026-08-31"}])"),
            .sort_order = order, .created_at = now_, .updated_at = now_};
  }

  // An empty `item` means item_. The default body holds "amount", which is neither "unit_cents"
  // nor "amount_cents", so such a rule exists but prices nothing.
  PriceRule PLRule(int64_t seq, std::string body = R"({"amount":100})",
                   std::string item = "") {
    return {.id = NewID(), .seq = seq, .stage = "base", .name = "Base",
            .item_id = item.empty() ? item_ : item, .body = JSON(std::move(body)),
            .created_at = now_, .updated_at = now_};
  }

  // The upper bound follows the order, so bands of different order differ in length too: order 0
  // gives 1000 cm, order 1 gives 1001 cm.
  PriceListBand PLBand(std::string code, int64_t order, std::string category = "") {
    return {.id = NewID(), .code = std::move(code), .max_cm = 1000 + order,
            .category_code = std::move(category), .sort_order = order, .created_at = now_,
            .updated_at = now_};
  }

  // Puts children and a snapshot under the list, then publishes it.
  void Activate(PriceList& l, bool with_children = true) {
    // Children and snapshot must go in before the status changes, since the guards refuse them
    // under a published list. Pass false when the list already has its rules: the PLRule(1) added
    // here would collide with an existing sequence 1.
    if (with_children) {
      PriceListChildren ch{{PLPeriod("HIGH", 0)}, {PLBand("B1", 0)}, {PLRule(1)}};
      InsertPriceListChildren(ctx_, db(), marina_, ch, l.id);
    }
    std::vector<PriceListItem> snap{{.item_id = item_, .code = "MOORING", .item_type = "berth_fee",
                                     .unit = "night", .vat_rate_bp = 2200, .active = true,
                                     .created_at = now_}};
    InsertPriceListItems(ctx_, db(), marina_, l.id, snap);
    l.status = "active";
    l.content_sha256 = std::string(64, 'a');
    l.activated_at = now_;
    l.activated_by_user_id = user_id_;
    // Also moves l.version on, from 1 to 2 for a fresh list, so the caller's copy stays usable for
    // the next versioned write.
    UpdatePriceListStatus(ctx_, db(), marina_, l, l.version);
  }

  // item_ is what PLRule falls back on and what Activate snapshots; other_item_ serves the tests
  // that must tell two items apart.
  std::string item_, other_item_;
};

TEST_P(PriceListStoreTest, ListsFilterAndOrder) {
  PriceList summer = AddList("SUMMER", PLDay(2026, 6, 1), PLDay(2026, 9, 30));
  AddList("ANNUAL", PLDay(2026, 6, 1), PLDay(2027, 5, 31), Strings{"annual", "seasonal"});
  AddList("OLD", PLDay(2025, 1, 1), PLDay(2025, 12, 31), Strings{});
  ExpectErr([&] { AddList("SUMMER", PLDay(2026, 1, 1), PLDay(2026, 1, 2)); }, kErrConflict,
            "code taken");
  PriceListChildren ch{{}, {}, {PLRule(1), PLRule(2)}};
  InsertPriceListChildren(ctx_, db(), marina_, ch, summer.id);

  auto codes = [&](std::string_view status, std::string_view type, calendar::Date on) {
    std::vector<std::string> out;
    for (const PriceListRow& r : ListPriceLists(ctx_, db(), marina_, status, type, on)) {
      out.push_back(r.code);
    }
    return out;
  };
  using V = std::vector<std::string>;
  // ANNUAL and SUMMER both start on 2026-06-01, so the code decides between them; OLD starts in
  // 2025 and comes last.
  EXPECT_EQ(codes("", "", {}), (V{"ANNUAL", "SUMMER", "OLD"}));
  EXPECT_EQ(codes("", "transit", {}), (V{"SUMMER"}));
  EXPECT_EQ(codes("", "season", {}), (V{}));  // exact text, not a prefix
  // 30 September is SUMMER's last day and still counts, as valid_to is inclusive. On 31 May,
  // below, OLD has ended and the other two start a day later, so nothing is left.
  EXPECT_EQ(codes("", "", PLDay(2026, 9, 30)), (V{"ANNUAL", "SUMMER"}));
  EXPECT_EQ(codes("", "", PLDay(2026, 5, 31)), (V{}));
  EXPECT_EQ(codes("active", "", {}), (V{}));
  EXPECT_EQ(ListPriceLists(ctx_, db(), marina_, "", "transit", {})[0].rule_count, 2);
  EXPECT_EQ(CountPriceLists(ctx_, db(), marina_), 3);
  EXPECT_EQ(CountPriceLists(ctx_, db(), other_), 0);

  // Dropping the first character makes the id malformed, and the counter proves that it is turned
  // down before any statement is sent.
  CountingRunner counting(db());
  ExpectErr([&] { GetPriceList(ctx_, counting, marina_, summer.id.substr(1)); }, kErrNotFound,
            "short id");
  EXPECT_EQ(counting.statements, 0);
  PriceList got = GetPriceList(ctx_, db(), marina_, summer.id);
  EXPECT_EQ(got.valid_to, PLDay(2026, 9, 30));
  EXPECT_EQ(got.contract_types, Strings{"transit"});
  EXPECT_TRUE(got.source_price_list_id.empty());

  got.code = "ANNUAL";
  // The refused rename leaves the stored version at 1, which is why the next update can expect 1
  // again.
  ExpectErr([&] { UpdatePriceListHeader(ctx_, db(), marina_, got, 1); }, kErrConflict, "rename");
  got.code = "SUMMER26";
  got.next_rule_seq = 3;
  UpdatePriceListHeader(ctx_, db(), marina_, got, 1);
  EXPECT_EQ(got.version, 2);
  ExpectErr([&] { UpdatePriceListHeader(ctx_, db(), marina_, got, 1); }, kErrVersionMismatch,
            "stale");
  // Version 2 is the current one, so only the marina can be the reason here: a list of another
  // marina reads as missing, not as stale.
  ExpectErr([&] { UpdatePriceListHeader(ctx_, db(), other_, got, 2); }, kErrNotFound,
            "other marina");
  ExpectErr([&] { DeletePriceList(ctx_, db(), marina_, 1, got.id); }, kErrVersionMismatch,
            "stale delete");
  DeletePriceList(ctx_, db(), marina_, 2, got.id);
  // Loading does not test that the list exists, so a deleted list gives empty children instead of
  // an error.
  EXPECT_TRUE(LoadPriceListChildren(ctx_, db(), marina_, got.id).rules.empty());
}

TEST_P(PriceListStoreTest, GuardsFreezeAPublishedList) {
  PriceList l = AddList("SUMMER", PLDay(2026, 6, 1), PLDay(2026, 9, 30));
  PriceList renewed = AddList("NEXT", PLDay(2027, 6, 1), PLDay(2027, 9, 30));
  // Makes NEXT a renewal of SUMMER, so that ClearPriceListSource has a link to remove further
  // down.
  db().Exec(ctx_, "UPDATE price_lists SET source_price_list_id = ? WHERE id = ?",
            {l.id, renewed.id});
  Activate(l);
  PriceListChildren kids = LoadPriceListChildren(ctx_, db(), marina_, l.id);
  ASSERT_EQ(kids.rules.size(), 1u);
  EXPECT_EQ(ActivePriceLists(ctx_, db(), marina_).size(), 1u);
  EXPECT_EQ(PriceListItems(ctx_, db(), marina_, l.id).size(), 1u);

  struct Case {
    std::string what;
    std::string sql;
    std::vector<Value> args;
  };
  // Raw statements go round the store functions, so the refusals must come from the triggers
  // themselves. In the last case the rule would land under a draft; the guard must therefore also
  // look at the list the row is leaving.
  std::vector<Case> refused{
      {"later end", "UPDATE price_lists SET valid_to = ? WHERE id = ?", {PLDay(2026, 10, 1), l.id}},
      {"code", "UPDATE price_lists SET code = 'X' WHERE id = ?", {l.id}},
      {"back to draft", "UPDATE price_lists SET status = 'draft' WHERE id = ?", {l.id}},
      {"settings", "UPDATE price_lists SET settings = '{\"a\":1}' WHERE id = ?", {l.id}},
      {"other user", "UPDATE price_lists SET activated_by_user_id = ? WHERE id = ?",
       {NewID(), l.id}},
      {"delete", "DELETE FROM price_lists WHERE id = ?", {l.id}},
      {"period", "UPDATE rate_periods SET sort_order = 5 WHERE price_list_id = ?", {l.id}},
      {"band delete", "DELETE FROM price_list_bands WHERE price_list_id = ?", {l.id}},
      {"rule", "UPDATE price_rules SET priority = 5 WHERE price_list_id = ?", {l.id}},
      {"snapshot", "DELETE FROM price_list_items WHERE price_list_id = ?", {l.id}},
      {"rule moved to a draft", "UPDATE price_rules SET price_list_id = ? WHERE price_list_id = ?",
       {renewed.id, l.id}},
  };
  for (const Case& c : refused) {
    ExpectErr(
        [&] {
          // A raw Exec throws the database's own error; MapImmutable turns it into the code that
          // the store functions report.
          try {
            db().Exec(ctx_, c.sql, std::span<const Value>(c.args));
          } catch (const Error& e) {
            throw MapImmutable(e);
          }
        },
        kErrImmutable, c.what);
  }
  // The current version is passed, so a version mismatch cannot hide the guard's answer.
  ExpectErr([&] { DeletePriceList(ctx_, db(), marina_, l.version, l.id); }, kErrImmutable,
            "store delete");
  // Only the priority differs, so the rule keeps its id and is updated in place, which the freeze
  // covers as well as inserts and deletes.
  PriceListChildren next = kids;
  next.rules[0].priority = 7;
  ExpectErr([&] { ReplacePriceListChildren(ctx_, db(), marina_, next, l.id, kids); },
            kErrImmutable, "save children");
  std::vector<PriceListItem> snap{{.item_id = other_item_, .code = "WATER", .item_type = "service",
                                   .unit = "m3", .vat_rate_bp = 2200, .created_at = now_}};
  ExpectErr([&] { InsertPriceListItems(ctx_, db(), marina_, l.id, snap); }, kErrImmutable,
            "snapshot insert");
  PriceList header = l;
  header.name = JSON(R"({"it":"Altro"})");
  ExpectErr([&] { UpdatePriceListHeader(ctx_, db(), marina_, header, l.version); }, kErrImmutable,
            "header");

  // What stays allowed: an earlier end, archiving with everything else written back, and the
  // deleted user's SET NULL.
  TruncatePriceList(ctx_, db(), marina_, l.id, PLDay(2026, 8, 31), now_);
  // 1 August is earlier than the stored end and would pass the guard, so the refusal comes from
  // the marina filter alone.
  ExpectErr([&] { TruncatePriceList(ctx_, db(), other_, l.id, PLDay(2026, 8, 1), now_); },
            kErrNotFound, "truncate in another marina");
  // TruncatePriceList takes only an id, so `l` still holds the old end and version. Archiving from
  // `l` would send a stale version and move the end back from 31 August to 30 September; the row
  // is read again instead.
  PriceList stored = GetPriceList(ctx_, db(), marina_, l.id);
  EXPECT_EQ(stored.valid_to, PLDay(2026, 8, 31));
  EXPECT_EQ(stored.version, l.version + 1);
  stored.status = "archived";
  stored.archived_at = now_;
  UpdatePriceListStatus(ctx_, db(), marina_, stored, stored.version);
  stored.status = "active";
  ExpectErr([&] { UpdatePriceListStatus(ctx_, db(), marina_, stored, stored.version); },
            kErrImmutable, "archived back to active");
  // Clearing the user passes, while the "other user" case above, which puts in a different id, is
  // refused.
  db().Exec(ctx_, "UPDATE price_lists SET activated_by_user_id = NULL WHERE id = ?", {l.id});

  // A draft with children goes whole, after its renewals are unlinked.
  ClearPriceListSource(ctx_, db(), marina_, l.id);
  EXPECT_TRUE(GetPriceList(ctx_, db(), marina_, renewed.id).source_price_list_id.empty());
  PriceListChildren draft{{PLPeriod("LOW", 0)}, {PLBand("B1", 0)}, {PLRule(1)}};
  InsertPriceListChildren(ctx_, db(), marina_, draft, renewed.id);
  PriceList r = GetPriceList(ctx_, db(), marina_, renewed.id);
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    DeletePriceList(c, tx, marina_, r.version, r.id);
  });
  // The archived SUMMER is still counted; the count does not look at the status.
  EXPECT_EQ(CountPriceLists(ctx_, db(), marina_), 1);
}

TEST_P(PriceListStoreTest, ReplacingChildrenMatchesById) {
  PriceList l = AddList("SUMMER", PLDay(2026, 6, 1), PLDay(2026, 9, 30));
  PriceListChildren first{{PLPeriod("HIGH", 0), PLPeriod("LOW", 1)},
                          {PLBand("S", 0), PLBand("M", 1)},
                          {PLRule(1), PLRule(2)}};
  InsertPriceListChildren(ctx_, db(), marina_, first, l.id);
  PriceListChildren prev = LoadPriceListChildren(ctx_, db(), marina_, l.id);

  // Two kept rules exchange their numbers; the bands swap codes; one period goes, one comes.
  PriceListChildren next = prev;
  // Sequence numbers are unique within a list, yet both rules keep their ids: the one that had 2
  // now asks for 1 and the other way round.
  std::swap(next.rules[0].seq, next.rules[1].seq);
  // Only the codes move; ids, bounds and order stay, so the band of order 0 reads back as "M".
  std::swap(next.bands[0].code, next.bands[1].code);
  next.periods.pop_back();
  next.periods.push_back(PLPeriod("EVENT", 2));
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    ReplacePriceListChildren(c, tx, marina_, next, l.id, prev);
  });
  PriceListChildren got = LoadPriceListChildren(ctx_, db(), marina_, l.id);
  ASSERT_EQ(got.rules.size(), 2u);
  EXPECT_EQ(got.rules[0].id, prev.rules[1].id);  // now seq 1
  EXPECT_EQ(got.rules[0].created_at, prev.rules[1].created_at);
  ASSERT_EQ(got.periods.size(), 2u);
  EXPECT_EQ(got.periods[0].id, prev.periods[0].id);
  EXPECT_EQ(got.periods[1].code, "EVENT");
  EXPECT_EQ(got.bands[0].code, "M");

  // Two kept periods exchanging their codes meet the unique index.
  PriceListChildren swapped = got;
  // HIGH and EVENT trade places while both ids are kept. Unlike the sequence numbers above, codes
  // cannot be exchanged in one replace.
  std::swap(swapped.periods[0].code, swapped.periods[1].code);
  ExpectErr(
      [&] {
        // Each failing replace has its own transaction, because ReplacePriceListChildren leaves
        // the rollback to its caller. The stored children thus still match `got`, which the next
        // attempt passes as the previous state.
        db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
          ReplacePriceListChildren(c, tx, marina_, swapped, l.id, got);
        });
      },
      kErrConflict, "period codes exchanged");
  PriceListChildren dup = got;
  // A new id with sequence 1, which got.rules[0] already holds.
  dup.rules.push_back(PLRule(1));
  ExpectErr([&] { db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
              ReplacePriceListChildren(c, tx, marina_, dup, l.id, got);
            }); },
            kErrConflict, "duplicate sequence");
  PriceListChildren stranger = got;
  // Sequence 9 is free and the item id is well formed, so the unknown item is the only thing left
  // to refuse.
  stranger.rules.push_back(PLRule(9, "{}", NewID()));
  ExpectErr([&] { db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
              ReplacePriceListChildren(c, tx, marina_, stranger, l.id, got);
            }); },
            kErrNotFound, "rule of an unknown item");
  EXPECT_EQ(LoadPriceListChildren(ctx_, db(), marina_, l.id).rules.size(), 2u);

  // The same children again: periods and rules in place, bands rewritten.
  PriceListChildren again = got;
  ReplacePriceListChildren(ctx_, db(), marina_, again, l.id, got);
  PriceListChildren after = LoadPriceListChildren(ctx_, db(), marina_, l.id);
  EXPECT_EQ(after.rules[1].id, got.rules[1].id);
  EXPECT_EQ(after.bands.size(), 2u);

  CountingRunner counting(db());
  std::vector<PriceListItem> none;
  InsertPriceListItems(ctx_, counting, marina_, l.id, none);
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(PriceListStoreTest, ReferencesToItemsAndCategories) {
  PriceList by_settings =
      AddList("A", PLDay(2026, 1, 1), PLDay(2026, 1, 31), Strings{},
              fmt::format(R"({{"deposit_item_id":"{}"}})", other_item_));
  PriceList by_rule = AddList("B", PLDay(2026, 2, 1), PLDay(2026, 2, 28));
  PriceList by_body = AddList("C", PLDay(2026, 3, 1), PLDay(2026, 3, 31));
  AddList("D", PLDay(2026, 4, 1), PLDay(2026, 4, 30));
  // The rule names item_ as its item and "L8" in its body, while the band has the category "L_8".
  // The underscore matters, as it is a wildcard in SQL's LIKE.
  PriceListChildren rules{{}, {PLBand("X", 0, "L_8")}, {PLRule(1, R"({"category":"L8"})")}};
  InsertPriceListChildren(ctx_, db(), marina_, rules, by_rule.id);
  PriceListChildren body{
      {}, {}, {PLRule(1, fmt::format(R"({{"extra_item_id":"{}","category":"L_8"}})", other_item_))}};
  InsertPriceListChildren(ctx_, db(), marina_, body, by_body.id);
  Activate(by_body, false);  // references count in every status

  std::vector<std::string> want{by_settings.id, by_body.id};
  // The ids are generated, so their ascending order need not be the order of creation.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ItemPriceListRefs(ctx_, db(), marina_, other_item_), want);
  std::vector<std::string> want_item{by_rule.id, by_body.id};
  std::sort(want_item.begin(), want_item.end());
  // Lists B and C hold item_ as the item of a rule; A names only the other item, in its settings.
  EXPECT_EQ(ItemPriceListRefs(ctx_, db(), marina_, item_), want_item);
  EXPECT_TRUE(ItemPriceListRefs(ctx_, db(), other_, item_).empty());

  struct Case {
    std::string code;
    int64_t want;
  };
  // "L8" is found in B's rule; "L_8" in B's band and C's rule, hence 2. "LX8" would match if the
  // underscore acted as a wildcard, "L" if a prefix were enough, and "l8" if case were ignored.
  for (const Case& c : std::vector<Case>{{"L8", 1}, {"l8", 0}, {"L_8", 2}, {"LX8", 0}, {"L", 0}}) {
    EXPECT_EQ(CategoryRuleRefs(ctx_, db(), marina_, c.code), c.want) << c.code;
  }
}

TEST_P(PriceListStoreTest, BaseRulesOverARangePriceEachDayAsTheDayRead) {
  auto rule = [&](int64_t seq, std::string body, std::string item, int64_t priority = 0,
                  bool active = true) {
    PriceRule r = PLRule(seq, std::move(body), std::move(item));
    r.priority = priority;
    r.active = active;
    return r;
  };
  auto publish = [&](std::string code, calendar::Date from, calendar::Date to,
                     std::vector<PriceRule> rules, bool activate = true) {
    PriceList l = AddList(std::move(code), from, to);
    PriceListChildren ch{{}, {}, std::move(rules)};
    InsertPriceListChildren(ctx_, db(), marina_, ch, l.id);
    if (activate) Activate(l, false);
  };
  // The first half of 2026 at 1.00, a rule without price above it; the second list wins from
  // May by priority, its inactive rule never; a draft list never.
  publish("H1", PLDay(2026, 1, 1), PLDay(2026, 6, 30),
          {rule(1, R"({"unit_cents":100})", item_), rule(2, R"({"amount":5})", item_),
           rule(3, R"({"amount_cents":700})", other_item_)});
  // In May and June both lists are valid, and priority 5 beats 0. The inactive rule has priority 9
  // and would give 999 if it were not filtered out.
  publish("Y2", PLDay(2026, 5, 1), PLDay(2026, 12, 31),
          {rule(1, R"({"unit_cents":250})", item_, 5),
           rule(2, R"({"unit_cents":999})", item_, 9, false)});
  // This draft covers every day tested, so a leak would show as a price of 1, for instance on
  // 2025-12-31, where none is expected.
  publish("DR", PLDay(2025, 1, 1), PLDay(2027, 12, 31), {rule(1, R"({"unit_cents":1})", item_)},
          false);

  // The malformed id is passed over without spoiling the read for the other two. The range opens
  // before any active list does; a list needs only one day in common with it.
  std::vector<DatedBaseRule> rules = ActiveBaseRulesOfItems(
      ctx_, db(), marina_, {item_, other_item_, "not-an-id"}, PLDay(2025, 12, 1),
      PLDay(2026, 12, 31));
  // Three rules from H1, the one without a price included, and the active one from Y2.
  ASSERT_EQ(rules.size(), 4u);
  std::map<std::string, std::vector<const DatedBaseRule*>> by_item;
  // The map points into `rules`, which must stay unchanged while it is used. Pushing in the
  // returned order keeps each item's rules by descending priority and seq, on which
  // BaseRulePriceOn relies.
  for (const DatedBaseRule& r : rules) by_item[r.rule.item_id].push_back(&r);

  struct Case {
    std::string item;
    calendar::Date day;
    std::optional<int64_t> want;
  };
  // On 1 February only H1 applies: seq 2 comes first but holds no price key, so seq 1 gives 100.
  // On 1 August H1 has ended, which leaves the other item without a price.
  const Case cases[] = {
      {item_, PLDay(2025, 12, 31), std::nullopt}, {item_, PLDay(2026, 2, 1), 100},
      {item_, PLDay(2026, 5, 15), 250},           {item_, PLDay(2026, 8, 1), 250},
      {other_item_, PLDay(2026, 3, 1), 700},      {other_item_, PLDay(2026, 8, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string name = c.item + " " + c.day.String();
    // The range read with its choice in memory and the single-day read must agree for every case.
    EXPECT_EQ(BaseRulePriceOn(by_item[c.item], c.day), c.want) << name;
    EXPECT_EQ(BaseRulePrice(ctx_, db(), marina_, c.item, c.day), c.want) << name;
  }
  EXPECT_TRUE(ActiveBaseRulesOfItems(ctx_, db(), marina_, {"x"}, PLDay(2026, 1, 1),
                                     PLDay(2026, 12, 31))
                  .empty());
  EXPECT_TRUE(ActiveBaseRulesOfItems(ctx_, db(), other_, {item_}, PLDay(2026, 1, 1),
                                     PLDay(2026, 12, 31))
                  .empty());
}

VORLO_STORE_SUITE(PriceListStoreTest);

}  // namespace
}  // namespace vorlo::store
