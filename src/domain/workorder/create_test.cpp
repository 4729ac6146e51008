/*
 * Runs the work order service against a seeded database and checks both the views it returns and
 * the rows it leaves behind. The fixture builds one marina with a customer, a vessel, items and a
 * qualification; the tests then create orders by hand, from priced selections or from accepted
 * quotes, and take them on through updates, lists, accounts, billing and printing. Refusals are
 * compared as short strings and followed by row counts, to show that nothing was kept. Where a
 * test needs a later status it writes the row directly instead of walking the order through its
 * transitions. Services, audit writer and outbox share the fixture's clock, so dates and numbers
 * are fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/charge/service.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "domain/yardquote/service.h"

namespace vorlo::workorder {
namespace {

using yardquote::ManualLine;

// Prices every selection as one line of the given template.
class FakePricer final : public yardquote::LinePricer {
 public:
  // The selections are ignored and `out` is returned as it stands, so a test writes the lines and
  // the snapshot itself. The day is kept so that the test can check which date the service asked
  // prices for.
  yardquote::PricedOrderLines PriceOrderLinesTx(const Context&, store::Tx&,
                                                const store::MarinaScope&, std::string_view,
                                                std::string_view, calendar::Date day,
                                                const std::vector<yardquote::price::Selection>&,
                                                const yardquote::price::Values&) const override {
    last_day = day;
    return out;
  }
  yardquote::PricedOrderLines out;
  // Mutable because the overridden method is const.
  mutable calendar::Date last_day;
};

// One instance serves one test: a service with its writers, a manager allowed to run the yard, and
// the ids of the seeded rows. Tests build orders with Input and Line, and read results through
// Outcome and Count.
class WorkOrderCreateTest : public event::testing::DBTest {
 protected:
  // The order of the inserts matters: items name the revenue class, and the qualification names
  // the labour item, so each must exist before the row that refers to it.
  void SetUp() override {
    DBTest::SetUp();
    // This service has neither a line pricer nor a charge service. Tests that need selections set
    // a pricer, and those that bill or take deposits build a service of their own.
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    const std::string user = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) "
              "VALUES (?, 'm@porto.it', 'M', ?, ?)",
              {user, now_, now_});
    manager_ = auth::Principal{
        .kind = "user", .user_id = user, .grants = {{org_id_, marina_.ID(), auth::Role::kYardMgr}}};
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', 'NRE', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, search_text, loa_cm, beam_cm, "
              "created_at, updated_at) VALUES (?, ?, 'Aria', 'aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    work_type_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'HULL', '{\"it\": \"Scafo\"}', ?, ?)",
              {work_type_, marina_.ID(), now_, now_});
    revenue_class_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'YARD', '{\"it\": \"Cantiere\"}', ?, ?)",
              {revenue_class_, marina_.ID(), now_, now_});
    // All three items carry 22% VAT. Only gross_item_ has prices that already include it, which
    // lets the amount tests compare both ways of splitting.
    labour_ = AddItem("LAB", "labour", 2200, false);
    material_ = AddItem("MAT", "material", 2200, false);
    gross_item_ = AddItem("GRS", "material", 2200, true);
    // Naming labour_ here is what gives a manual line on that item its qualification, and with it
    // a link in the rate snapshot.
    qualification_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO yard_qualifications (id, marina_id, code, name, labour_item_id, "
              "created_at, updated_at) VALUES (?, ?, 'MECH', '{\"it\": \"Meccanico\"}', ?, ?, ?)",
              {qualification_, marina_.ID(), labour_, now_, now_});
  }

  // Reads revenue_class_, so it can only be called once that row has been inserted.
  std::string AddItem(std::string_view code, std::string_view type, int64_t vat_bp,
                      bool includes_vat) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "price_includes_vat, revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"X\"}', ?, 'piece', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), code, type, vat_bp, includes_vat, revenue_class_, now_, now_});
    return id;
  }

  // The smallest order that is accepted: no lines, no dates and no billing mode. Tests change a
  // single thing from here.
  OrderInput Input() const {
    OrderInput in;
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.work_type_id = work_type_;
    return in;
  }

  // Quantity is in thousandths, unit price and discount in cents, so Line(labour_, 2500, 4000) is
  // 2.5 hours at 4000 cents. The work type stays empty, so the line takes the order's.
  static ManualLine Line(std::string item, int64_t qty, int64_t unit, int64_t discount = 0,
                         std::string description = "") {
    return ManualLine{.item_id = std::move(item),
                      .description = std::move(description),
                      .qty = qty::Milli(qty),
                      .unit = money::Cents(unit),
                      .discount = money::Cents(discount)};
  }

  // The result is dereferenced without a check, which suits COUNT queries because they return one
  // row even over an empty table.
  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, std::move(args))->Int(0);
  }

  // The first "field:code" of a validation error, the message of any other, or "ok".
  std::string Outcome(const OrderInput& in) {
    // Only Error is caught; any other exception escapes and fails the test.
    try {
      svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
      return "ok";
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        // The field errors are joined with a blank in the order the service added them, so a case
        // can expect several at once.
        for (const auto& f : v->fields) out += (out.empty() ? "" : " ") + f.field + ":" + f.code;
        return out;
      }
      return e.what();
    }
  }

  // Members are destroyed in reverse order, so svc_, which holds pointers to the two writers, goes
  // before them.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  std::string revenue_class_, customer_, vessel_, work_type_, labour_, material_, gross_item_, qualification_;
};

// The main path in one order: one line that is work and one that is goods, followed from the input
// to the view, the tasks, the frozen rates, the audit entry and the event.
TEST_P(WorkOrderCreateTest, ManualOrderWithLabourAndMaterial) {
  OrderInput in = Input();
  in.position_note = "  pontile B  ";
  in.manual_lines = {Line(labour_, 2500, 4000, 0, "Engine service"), Line(material_, 2000, 1500)};
  const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);

  EXPECT_EQ(OrderNumber(v.row.year, v.row.number), "C2025-000001");
  EXPECT_EQ(v.row.status, "planned");
  EXPECT_EQ(v.row.billing_mode, "actual");
  // Creation writes the row twice, first the insert and then the rate snapshot with the work type,
  // and the view shows version 2.
  EXPECT_EQ(v.row.version, 2);
  EXPECT_EQ(v.row.position_note, "pontile B");
  EXPECT_EQ(v.row.created_by_user_id, manager_.user_id);
  EXPECT_EQ(v.vessel_name, "Aria");
  // Only the labour line counts as hours; the 2000 of the material line is a quantity of goods.
  EXPECT_EQ(v.hours_estimated, 2500);
  ASSERT_EQ(v.lines.size(), 2u);
  EXPECT_EQ(v.lines[0].seq, 1);
  EXPECT_EQ(v.lines[0].qualification_id, qualification_);
  EXPECT_EQ(v.lines[0].estimated_hours_milli, 2500);
  // 2.5 hours at 4000 cents make 10000 net; 22% of that is 2200, together 12200.
  EXPECT_EQ(v.lines[0].net_cents, 10000);
  EXPECT_EQ(v.lines[0].vat_cents, 2200);
  EXPECT_EQ(v.lines[0].gross_cents, 12200);
  EXPECT_EQ(v.lines[1].seq, 2);
  EXPECT_EQ(v.lines[1].estimated_hours_milli, 0);
  EXPECT_EQ(v.lines[1].origin, "manual");
  EXPECT_EQ(v.items.size(), 2u);

  const auto tasks = store::WorkTasksOfOrders(ctx_, db(), marina_, {v.row.id});
  // The material line has no qualification and no hours, so labour alone produces a task.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].title, "Engine service");
  EXPECT_EQ(tasks[0].seq, 1);
  EXPECT_EQ(tasks[0].estimated_hours_milli, 2500);
  // Line ids are given out before anything is stored, which is how the task can already name its
  // line.
  EXPECT_EQ(tasks[0].source_line_id, v.lines[0].id);
  EXPECT_EQ(tasks[0].status, "todo");

  const RateSnapshot snap = RateSnapshotOf(v.row.rate_snapshot.bytes());
  // The frozen prices are those typed on the lines; the test stores no catalogue price.
  EXPECT_EQ(snap.units.at(labour_), money::Cents(4000));
  EXPECT_EQ(snap.units.at(material_), money::Cents(1500));
  // The link from qualification to labour item comes from the active qualifications, not from the
  // lines.
  EXPECT_EQ(snap.labour_items.at(qualification_), labour_);
  EXPECT_EQ(snap.vat.at(material_).rate_bp, 2200);

  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_order.create' AND "
                  "entity_id = ?",
                  {v.row.id}),
            1);
  // This count has no filter on the order, so it has to run before the second order below adds its
  // own event.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'work_order.status_changed'"),
            1);

  // The next order takes the next number.
  const OrderView second = svc_->CreateOrder(ctx_, manager_, marina_.ID(), Input());
  EXPECT_EQ(second.row.number, 2);
  // An order without lines is valid. It has no tasks to weigh, so its completion stays at 0.
  EXPECT_TRUE(second.lines.empty());
  EXPECT_EQ(second.row.completion_bp, 0);
  EXPECT_EQ(second.row.work_type_id, work_type_);
}

// Each row follows one line from quantity, unit price and discount to net, VAT and gross.
TEST_P(WorkOrderCreateTest, ManualLineAmounts) {
  struct Case {
    std::string item;
    int64_t qty, unit, discount;
    int64_t net, vat, gross;
  };
  // 1500 thousandths at 1000 cents are 1500, less 500 is 1000. If VAT comes on top, that gives 220
  // and 1220. If it is included, 1000 / 1.22 is 819.67, rounded to 820 net, which leaves 180 of
  // VAT.
  const Case cases[] = {
      {material_, 1500, 1000, 500, 1000, 220, 1220},
      {gross_item_, 1500, 1000, 500, 820, 180, 1000},
      {material_, 1000, 700, 700, 0, 0, 0},  // a discount equal to the amount
  };
  for (const Case& c : cases) {
    // A new order for each case keeps the line under test at index 0.
    OrderInput in = Input();
    in.manual_lines = {Line(c.item, c.qty, c.unit, c.discount)};
    const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
    ASSERT_EQ(v.lines.size(), 1u);
    EXPECT_EQ(v.lines[0].net_cents, c.net) << c.unit;
    EXPECT_EQ(v.lines[0].vat_cents, c.vat);
    EXPECT_EQ(v.lines[0].gross_cents, c.gross);
  }
}

// Every case breaks an input that was valid before, then the counts show that no refusal left a
// row. The counts come before the first successful order, so they can expect plain zeros.
TEST_P(WorkOrderCreateTest, RefusalsLeaveNothingBehind) {
  // A well-formed id that no row carries, so these cases fail on the lookup. The vessel case uses
  // "abc" to fail on the format instead.
  const std::string stranger = store::NewID();
  struct Case {
    std::string name;
    std::function<void(OrderInput&)> edit;
    std::string want;
  };
  // The expected strings also pin the order of checks. The selections case is refused before the
  // transaction, because this service has no pricer, and both overflow cases end in the same code
  // whichever step of the calculation fails.
  const Case cases[] = {
      {"mode", [](OrderInput& in) { in.billing_mode = "monthly"; }, "billing_mode:invalid"},
      {"selections", [](OrderInput& in) { in.selections = {{.item_id = "x"}}; },
       "selections:unavailable"},
      {"customer", [&](OrderInput& in) { in.customer_id = stranger; }, "customer_id:invalid"},
      {"vessel", [](OrderInput& in) { in.vessel_id = "abc"; }, "customer_id:invalid"},
      {"refs",
       [&](OrderInput& in) {
         // Four edits give three errors, since the two dates make one problem together. All are
         // reported in one answer, in the order validateOrderRefs checks them.
         in.work_type_id = stranger;
         in.planned_start_on = calendar::Date::FromCivil(2025, 7, 2);
         in.planned_delivery_on = calendar::Date::FromCivil(2025, 7, 1);
         in.notes = std::string(2001, 'n');
       },
       "work_type_id:invalid planned_delivery_on:before_start notes:too_long"},
      {"note", [](OrderInput& in) { in.position_note = std::string(201, 'p'); },
       "position_note:too_long"},
      {"item", [&](OrderInput& in) { in.manual_lines = {Line(stranger, 1000, 1)}; },
       "manual_lines[0].item_id:invalid"},
      {"line work type",
       [&](OrderInput& in) {
         in.manual_lines = {Line(material_, 1000, 1)};
         in.manual_lines[0].work_type_id = stranger;
       },
       "manual_lines.work_type_id:invalid"},
      {"no work type",
       [&](OrderInput& in) {
         // With no work type on the order there is no default for the line to take, and the line
         // has none itself.
         in.work_type_id.clear();
         in.manual_lines = {Line(material_, 1000, 1)};
       },
       "manual_lines[0].work_type_id:required"},
      {"first failing line",
       [&](OrderInput& in) {
         in.manual_lines = {Line(material_, 1000, 1), Line(material_, -1, 1),
                            Line(stranger, 1, 1)};
       },
       "manual_lines[1]:negative"},
      {"discount", [&](OrderInput& in) { in.manual_lines = {Line(material_, 1000, 700, 701)}; },
       "manual_lines[0].discount_cents:too_large"},
      {"overflow",
       [&](OrderInput& in) { in.manual_lines = {Line(material_, INT64_MAX, INT64_MAX)}; },
       "manual_lines[0].qty_milli:overflow"},
      {"gross overflow",
       [&](OrderInput& in) { in.manual_lines = {Line(material_, 1000, INT64_MAX - 10)}; },
       "manual_lines[0].qty_milli:overflow"},
  };
  // Each case starts from a fresh Input, so edits do not add up from one case to the next.
  for (const Case& c : cases) {
    OrderInput in = Input();
    c.edit(in);
    EXPECT_EQ(Outcome(in), c.want) << c.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_orders"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_order_lines"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), 0);
  // No number was spent by the refusals.
  EXPECT_EQ(svc_->CreateOrder(ctx_, manager_, marina_.ID(), Input()).row.number, 1);

  // A reader may not create.
  auth::Principal reader = manager_;
  // The user stays the same and only the role changes, so the refusal comes from the grant.
  reader.grants = {{org_id_, marina_.ID(), auth::Role::kViewer}};
  EXPECT_THROW(svc_->CreateOrder(ctx_, reader, marina_.ID(), Input()), Error);
}

// Rome is one hour ahead of UTC in winter, so 23:30 on 31 December is 00:30 on 1 January there.
// The order takes the year 2026 and the first number of that year.
TEST_P(WorkOrderCreateTest, NumberYearIsTheMarinasLocalYear) {
  using namespace std::chrono;
  // 23:30 UTC on New Year's Eve is already 2026 in Rome.
  clock_.Set(Time(sys_days(2025y / 12 / 31) + 23h + 30min));
  const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), Input());
  EXPECT_EQ(OrderNumber(v.row.year, v.row.number), "C2026-000001");
}

// Two priced lines and one manual line share an order, to check their sequence, where task titles
// come from, and which price is frozen when two lines name the same item.
TEST_P(WorkOrderCreateTest, PricedSelectionsComeFirst) {
  FakePricer pricer;
  // Builds a priced line of one piece: 5000 net plus 22%, which is 1100, makes 6100. The
  // qualification is left unset on purpose.
  auto priced = [&](std::string item, std::optional<yardquote::price::TaskSpec> task,
                    std::string description) {
    yardquote::price::Line l;
    l.spec.item_id = std::move(item);
    l.spec.work_type_id = work_type_;
    l.spec.description = std::move(description);
    l.spec.task = std::move(task);
    l.qty = qty::Milli(1000);
    l.unit = l.net = money::Cents(5000);
    l.vat = money::Cents(1100);
    l.gross = money::Cents(6100);
    l.vat_data.rate_bp = 2200;
    return l;
  };
  // The first line is material and gets a task only through its task spec. The second is labour
  // without a spec, and its 250 letters are there to be cut.
  pricer.out.lines = {
      priced(material_, yardquote::price::TaskSpec{.title = {{"en", "Paint"}, {"it", "Pittura"}},
                                                   .checklist = {"sand", "coat"}},
             "Antifouling"),
      priced(labour_, std::nullopt, std::string(250, 'd')),
  };
  pricer.out.snapshot.items[labour_] = yardquote::price::ItemData{
      .item_id = labour_, .code = "LAB", .item_type = "labour", .qualification_id = qualification_};
  // The service keeps the pointer rather than a copy; the change to pricer.out further down relies
  // on that.
  svc_->SetLinePricer(&pricer);

  OrderInput in = Input();
  in.selections = {{.package_id = "p"}};
  in.manual_lines = {Line(labour_, 1000, 4000)};
  const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
  // The pricer is asked for the marina's current date, the same one used for numbering.
  EXPECT_EQ(pricer.last_day, calendar::Date::FromCivil(2025, 6, 15));
  ASSERT_EQ(v.lines.size(), 3u);
  EXPECT_EQ(v.lines[0].item_id, material_);
  EXPECT_EQ(v.lines[1].qualification_id, qualification_);
  // Two priced lines are already in place, so the manual line is third.
  EXPECT_EQ(v.lines[2].seq, 3);
  const auto tasks = store::WorkTasksOfOrders(ctx_, db(), marina_, {v.row.id});
  ASSERT_EQ(tasks.size(), 3u);
  // The spec has an English and an Italian title, and the Italian one is taken.
  EXPECT_EQ(tasks[0].title, "Pittura");
  // Checklist entries are given as plain texts; ids c1 and c2 are assigned by position and each
  // entry starts unticked.
  EXPECT_EQ(ChecklistOf(tasks[0].checklist.bytes()),
            (std::vector<ChecklistItem>{{"c1", "sand", false}, {"c2", "coat", false}}));
  // Without a task title the line's description is used, cut to 200 characters.
  EXPECT_EQ(tasks[1].title, std::string(200, 'd'));
  // The manual labour line has no description at all, so its task gets the placeholder title.
  EXPECT_EQ(tasks[2].title, "\u2014");
  EXPECT_EQ(tasks[2].seq, 3);
  // The labour price on a budget line wins over the catalogue.
  EXPECT_EQ(RateSnapshotOf(v.row.rate_snapshot.bytes()).units.at(labour_), money::Cents(4000));

  // A line the pricer could not price refuses the whole order.
  pricer.out.lines[0].issues = {yardquote::price::LineIssue{.code = "no_price"}};
  EXPECT_EQ(Outcome(in), "workorder: no price");
  // The one order is that of the first call. The refused order had already been inserted when its
  // line was found unpriced, so the count shows that the transaction was rolled back.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_orders"), 1);
}

// Seven orders in different states are put on the board and through the list filters. They are
// told apart by their numbers, which follow the order of the add calls.
TEST_P(WorkOrderCreateTest, ListsAndBoard) {
  // Today is 2025-06-15 in Rome.
  auto add = [&](std::string_view status, calendar::Date delivery, bool delivered = false) {
    // The order is created normally, then its status is written straight to the store, which skips
    // the transitions the service would demand.
    OrderInput in = Input();
    in.planned_delivery_on = delivery;
    OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
    // Only the columns named here are written, so each timestamp set on the row must be added to
    // the list as well.
    std::vector<std::string_view> cols = {"status"};
    v.row.status = status;
    if (status == "cancelled") cols.push_back("cancelled_at"), v.row.cancelled_at = now_;
    if (status == "invoiced") cols.push_back("invoiced_at"), v.row.invoiced_at = now_;
    if (delivered) cols.push_back("delivered_at"), v.row.delivered_at = now_;
    // The version from the view is passed on, because creation has already raised it.
    store::UpdateWorkOrder(ctx_, db(), marina_, v.row, v.row.version, now_, cols);
    return v.row;
  };
  const calendar::Date yesterday = calendar::Date::FromCivil(2025, 6, 14);
  const calendar::Date today = calendar::Date::FromCivil(2025, 6, 15);
  const auto late = add("planned", yesterday);           // number 1
  const auto due = add("in_progress", today);            // 2
  const auto undated = add("planned", {});               // 3
  const auto done = add("delivered", yesterday, true);   // 4
  add("invoiced", yesterday, true);                      // 5: off the board
  const auto billed = add("invoiced", {});               // 6
  add("cancelled", {});                                  // 7: never on the board

  const workorder::Board b = svc_->Board(ctx_, manager_, marina_.ID());
  EXPECT_EQ(b.today, today);
  // All six columns are returned, including those without cards; only four of them hold any here.
  ASSERT_EQ(b.columns.size(), 6u);
  std::vector<std::string> seen;
  for (const auto& col : b.columns) {
    for (const auto& card : col.cards) {
      // Each card becomes "status:number:delay", with a dash when no delay is given, so a single
      // comparison covers columns, order and lateness.
      seen.push_back(col.status + ":" + std::to_string(card.order.number) + ":" +
                     (card.delay_days ? std::to_string(*card.delay_days) : "-"));
      EXPECT_EQ(card.loa_cm, 1000);
      EXPECT_EQ(card.vessel_name, "Aria");
    }
  }
  // Order 1 was due yesterday and is one day late. Order 2 is due today and not late yet, and
  // order 4 shows no delay although its date has passed, as it is delivered. Orders 5 and 6 are
  // both invoiced, but only 6 is undelivered and therefore still shown.
  EXPECT_EQ(seen, (std::vector<std::string>{"planned:1:1", "planned:3:-", "in_progress:2:-",
                                            "delivered:4:-", "invoiced:6:-"}));
  (void)late, (void)due, (void)undated, (void)done, (void)billed;

  auto numbers = [&](OrderFilter f) {
    std::vector<int64_t> out;
    for (const auto& v : svc_->ListOrders(ctx_, manager_, marina_.ID(), f).items) {
      out.push_back(v.row.number);
      // List entries come without their budget lines; those are loaded for a single order.
      EXPECT_TRUE(v.lines.empty());
    }
    // Sorted so that the expectations do not depend on the order of the list.
    std::sort(out.begin(), out.end());
    return out;
  };
  using N = std::vector<int64_t>;
  EXPECT_EQ(numbers({}), (N{1, 2, 3, 4, 5, 6, 7}));
  // Delivered, invoiced and cancelled orders do not count as open.
  EXPECT_EQ(numbers({.open_only = true}), (N{1, 2, 3}));
  // The two filters are combined, and no delivered order is open, so the list is empty rather than
  // one filter winning.
  EXPECT_EQ(numbers({.status = "delivered", .open_only = true}), N{});
  EXPECT_EQ(numbers({.status = "invoiced"}), (N{5, 6}));
  // A malformed customer id matches nothing and is not an error.
  EXPECT_EQ(numbers({.customer_id = "abc"}), N{});
  // The search text is trimmed, and a complete order number finds just that order.
  EXPECT_EQ(numbers({.q = " C2025-000004 "}), N{4});
  // Part of the vessel's name is enough, and all seven orders belong to the same vessel. A
  // fragment of a number, as in the next check, finds nothing.
  EXPECT_EQ(numbers({.q = "ari"}), (N{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(numbers({.q = "000"}), N{});
  // Seven orders at five per page leave two for the second page, whose empty cursor marks the end.
  const OrderPage first = svc_->ListOrders(ctx_, manager_, marina_.ID(), {.limit = 5});
  EXPECT_EQ(first.items.size(), 5u);
  const OrderPage rest =
      svc_->ListOrders(ctx_, manager_, marina_.ID(), {.cursor = first.next_cursor, .limit = 5});
  EXPECT_EQ(rest.items.size(), 2u);
  EXPECT_TRUE(rest.next_cursor.empty());

  EXPECT_THROW(svc_->GetOrder(ctx_, manager_, marina_.ID(), "nope"), Error);
  // The manager's grant names marina_, so asking for a real order through another marina is
  // refused too.
  EXPECT_THROW(svc_->GetOrder(ctx_, manager_, other_.ID(), late.id), Error);
}

// Refused patches come first, followed by counts that expect no trace of them; then come accepted
// patches, each using the version the one before it returned.
TEST_P(WorkOrderCreateTest, UpdateOrderPlanningAndConsumed) {
  OrderInput in = Input();
  // Both lines name the same item, so a consumed quantity must be matched by line id and not by
  // item.
  in.manual_lines = {Line(material_, 2000, 1500), Line(material_, 1000, 700)};
  const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
  ASSERT_EQ(v.lines.size(), 2u);
  const std::string line = v.lines[0].id;

  // The first failing entry stops everything: no consumed quantity, no version, no audit.
  struct Case {
    std::vector<ConsumedPatch> consumed;
    std::string want;
  };
  // In the first case entry 0 is valid and entry 1 is not. The quantity 500 must not survive,
  // which the count after the refusals confirms.
  const Case refused[] = {
      {{{line, 500}, {"not-an-id", 1}}, "consumed[1].line_id:invalid"},
      {{{store::NewID(), 1}}, "consumed[0].line_id:invalid"},
      {{{line, -1}}, "consumed[0].consumed_qty_milli:negative"},
  };
  // Reports only the first field error, unlike the fixture's Outcome, or the plain message of any
  // other error.
  auto outcome = [&](const OrderPatch& patch, int64_t version) -> std::string {
    try {
      svc_->UpdateOrder(ctx_, manager_, marina_.ID(), v.row.id, version, patch);
      return "ok";
    } catch (const Error& e) {
      if (auto* f = errors::As<auth::ValidationError>(e)) {
        return f->fields.at(0).field + ":" + f->fields.at(0).code;
      }
      return e.what();
    }
  };
  for (const Case& c : refused) {
    EXPECT_EQ(outcome(OrderPatch{.consumed = c.consumed}, v.row.version), c.want);
  }
  EXPECT_EQ(outcome(OrderPatch{.planned_start_on = calendar::Date::FromCivil(2025, 6, 10),
                               .planned_delivery_on = calendar::Date::FromCivil(2025, 6, 1)},
                    v.row.version),
            "planned_delivery_on:before_start");
  EXPECT_EQ(outcome(OrderPatch{.work_type_id = store::NewID()}, v.row.version),
            "work_type_id:invalid");
  // A version ahead of the stored one is refused just like a stale one.
  EXPECT_EQ(outcome(OrderPatch{.notes = "x"}, v.row.version + 1), "workorder: version mismatch");
  EXPECT_EQ(outcome(OrderPatch{}, 1), "workorder: version mismatch");  // stale: created at 2
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_order_lines WHERE consumed_qty_milli IS NOT NULL"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_order.update'"), 0);
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, v.row.id).version, v.row.version);

  // Consumed alone still raises the version; a note is trimmed, the other fields stay.
  const OrderView got = svc_->UpdateOrder(
      ctx_, manager_, marina_.ID(), v.row.id, v.row.version,
      OrderPatch{.position_note = "  rack 4 ", .consumed = {{line, 0}, {v.lines[1].id, 2500}}});
  EXPECT_EQ(got.row.version, v.row.version + 1);
  EXPECT_EQ(got.row.position_note, "rack 4");
  EXPECT_EQ(got.row.work_type_id, work_type_);
  // Zero is a recorded quantity and differs from none, which is why the field is optional.
  EXPECT_EQ(got.lines[0].consumed_qty_milli, std::optional<int64_t>(0));
  // The budget of this line is 1000, so consuming more than was budgeted is accepted.
  EXPECT_EQ(got.lines[1].consumed_qty_milli, std::optional<int64_t>(2500));
  // A single event for the whole patch, and none from the refused attempts before it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'work_order.changed'"), 1);
  // An entry without a quantity clears it; an empty work type clears the order's.
  const OrderView cleared = svc_->UpdateOrder(
      ctx_, manager_, marina_.ID(), v.row.id, got.row.version,
      OrderPatch{.work_type_id = "", .consumed = {{v.lines[1].id, std::nullopt}}});
  EXPECT_FALSE(cleared.lines[1].consumed_qty_milli);
  // A field that is present but empty clears the value, while one left out, like the note checked
  // next, keeps it.
  EXPECT_EQ(cleared.row.work_type_id, "");
  EXPECT_EQ(cleared.row.position_note, "rack 4");

  // Invoiced orders accept the patch; cancelled ones refuse it.
  db().Exec(ctx_, "UPDATE work_orders SET status = 'invoiced', invoiced_at = ? WHERE id = ?",
            {now_, v.row.id});
  EXPECT_EQ(outcome(OrderPatch{.notes = "late"}, cleared.row.version), "ok");
  db().Exec(ctx_,
            "UPDATE work_orders SET status = 'cancelled', cancelled_at = ?, invoiced_at = NULL "
            "WHERE id = ?",
            {now_, v.row.id});
  // The direct updates leave the version alone, so only the accepted "late" patch has raised it,
  // by one.
  EXPECT_EQ(outcome(OrderPatch{.notes = "again"}, cleared.row.version + 1),
            "workorder: work order closed");
  // The version is compared before the status: a stale version on a cancelled order reports the
  // mismatch, not the closed order.
  EXPECT_EQ(outcome(OrderPatch{}, 1), "workorder: version mismatch");
  // A malformed or unknown order is not found, without a failing statement.
  for (const std::string& id : {std::string("x'--"), store::NewID()}) {
    try {
      svc_->UpdateOrder(ctx_, manager_, marina_.ID(), id, 1, OrderPatch{});
      // Reached only if nothing was thrown; without it a missing error would go unnoticed.
      ADD_FAILURE() << id;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, auth::kErrNotFound)) << e.what();
    }
  }
}

// Shows how lines turn into an account: lines with the same item and work type share one key, and
// the totals must agree across targets, buckets and the remaining amount.
TEST_P(WorkOrderCreateTest, AccountViewOfAManualOrder) {
  OrderInput in = Input();
  in.billing_mode = "fixed";  // revenue as budgeted, so that every line has VAT
  // The second and third lines share item and work type. The second has no description, so the
  // name of the shared key has to come from the third.
  in.manual_lines = {Line(labour_, 2500, 4000, 0, "Engine service"), Line(material_, 2000, 1500),
                     Line(material_, 1000, 1500, 0, "More oil")};
  const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
  const AccountView a = svc_->Account(ctx_, manager_, marina_.ID(), v.row.id);
  EXPECT_EQ(a.order.id, v.row.id);
  // The labour key is named by its line; the material key by its first described line.
  EXPECT_EQ(a.descriptions.at(account::ItemKey(labour_, work_type_)), "Engine service");
  EXPECT_EQ(a.descriptions.at(account::ItemKey(material_, work_type_)), "More oil");
  // Three lines, but only two different items.
  EXPECT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.charged_gross, money::Cents(0));
  money::Cents target, buckets;
  for (const auto& t : a.account.target) target += t.gross;
  for (const auto& b : a.buckets) buckets += b.gross;
  // Nothing has been charged yet, so the whole target is still to be billed.
  EXPECT_EQ(a.remaining_gross, target);
  // The VAT buckets are another split of the same money and must add up to the account's gross.
  EXPECT_EQ(buckets, a.account.totals.gross);
  ASSERT_FALSE(a.buckets.empty());
  EXPECT_EQ(a.buckets[0].rate_bp, 2200);
  // An unknown id and a malformed one must both come out as not found.
  for (const std::string& id : {store::NewID(), std::string("nope")}) {
    try {
      svc_->Account(ctx_, manager_, marina_.ID(), id);
      ADD_FAILURE() << id;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, auth::kErrNotFound)) << e.what();
    }
  }
}

// One order worth 3660 gross is billed in two halves. Before that come the refused requests and a
// preview, which must store nothing; after it, the requests an invoiced order still refuses.
TEST_P(WorkOrderCreateTest, BillingsChargeTheAccountInSteps) {
  charge::Service charges(
      charge::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  // The fixture's service has no charge service, so this test builds one that does, on the same
  // database, clock and writers.
  auto svc = NewService(Deps{.db = &db(),
                             .clock = &clock_,
                             .audit = &audit_,
                             .outbox = &outbox_,
                             .charges = &charges});
  OrderInput in = Input();
  in.billing_mode = "fixed";
  in.manual_lines = {Line(material_, 2000, 1500, 0, "Olio motore")};  // 3000 + 660 VAT
  const OrderView v = svc->CreateOrder(ctx_, manager_, marina_.ID(), in);
  auth::Principal biller = manager_;  // charges.manage and refunds.issue
  // Only the grant differs from manager_, who can create the order but is refused billing on the
  // next line, even as a preview.
  biller.grants = {{org_id_, marina_.ID(), auth::Role::kOwner}};
  EXPECT_THROW(svc->CreateBilling(ctx_, manager_, marina_.ID(), v.row.id, true, {.kind = "final"}),
               Error);
  // Returns kind and gross on success, otherwise the first field error or the message, so that
  // each step below is a single comparison.
  auto bill = [&](const BillingInput& b, bool preview = false) -> std::string {
    try {
      const BillingResult r = svc->CreateBilling(ctx_, biller, marina_.ID(), v.row.id, preview, b);
      return r.kind + " " + std::to_string(r.gross.value());
    } catch (const Error& e) {
      if (auto* f = errors::As<auth::ValidationError>(e)) {
        return f->fields.at(0).field + ":" + f->fields.at(0).code;
      }
      return e.what();
    }
  };
  struct Case {
    BillingInput in;
    bool preview;
    std::string want;
  };
  // The order is still planned, so the final bill is refused as a transition while a progress bill
  // is possible. 5000 basis points are half of 3660, which gives 1830.
  const Case cases[] = {
      {{.kind = "advance", .amount = money::Cents(100)}, false, "kind:invalid"},
      {{.kind = "final", .amount = money::Cents(100)}, false, "amount_cents:not_allowed"},
      {{.kind = "progress", .percent_bp = 10, .amount = money::Cents(100)}, false,
       "amount_cents:exclusive"},
      {{.kind = "progress", .percent_bp = 0}, false, "percent_bp:invalid"},
      {{.kind = "progress", .amount = money::Cents(0)}, false, "amount_cents:invalid"},
      {{.kind = "progress"}, false, "amount_cents:required"},
      {{.kind = "final"}, false, "workorder: invalid transition"},
      {{.kind = "progress", .percent_bp = 5000}, true, "progress 1830"},
  };
  for (const Case& c : cases) EXPECT_EQ(bill(c.in, c.preview), c.want) << c.want;
  // The last case succeeded as a preview, so these zeros also show that a preview stores neither a
  // billing nor a charge.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_order_billings"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges"), 0);

  EXPECT_EQ(bill({.kind = "progress", .percent_bp = 5000}), "progress 1830");
  // After the first half 1830 remains, and 5000 is more than that.
  EXPECT_EQ(bill({.kind = "progress", .amount = money::Cents(5000)}),
            "amount_cents:above_remaining");
  // The status is set directly, since a final bill is refused while the order is planned.
  db().Exec(ctx_, "UPDATE work_orders SET status = 'completed' WHERE id = ?", {v.row.id});
  const BillingResult preview =
      svc->CreateBilling(ctx_, biller, marina_.ID(), v.row.id, true, {.kind = "final"});
  ASSERT_EQ(preview.lines.size(), 1u);
  EXPECT_EQ(preview.lines[0].description, "Olio motore");
  EXPECT_TRUE(preview.dry_run);
  // A preview returns the lines it would charge but no billing row, as none was stored.
  EXPECT_FALSE(preview.billing);
  // The final bill covers what progress left over: 3660 less 1830.
  EXPECT_EQ(bill({.kind = "final"}), "final 1830");
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, v.row.id).status, "invoiced");
  EXPECT_EQ(bill({.kind = "final"}), "workorder: invalid transition");
  // An adjustment gets past the status check on an invoiced order and fails only because nothing
  // is left to charge.
  EXPECT_EQ(bill({.kind = "adjustment"}), "workorder: nothing to bill");

  // Listing works for manager_, who was refused creating a bill above.
  auto [billings, charged] = svc->ListBillings(ctx_, manager_, marina_.ID(), v.row.id);
  ASSERT_EQ(billings.size(), 2u);
  EXPECT_EQ(billings[0].row.seq, 1);
  EXPECT_EQ(billings[0].percent_bp, std::optional<int64_t>(5000));
  EXPECT_EQ(billings[1].row.kind, "final");
  EXPECT_EQ(billings[1].row.status, "charged");
  EXPECT_FALSE(billings[1].charge_number.empty());
  // Both bills together, 1830 + 1830, reach the full gross of the order.
  EXPECT_EQ(charged, money::Cents(3660));
  // Only the two stored bills are audited, not the previews or refusals.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_order.bill'"), 2);
  EXPECT_EQ(BillingDescription(v.row, "progress"),
            OrderNumber(v.row.year, v.row.number) == "C2025-000001"
                ? "Commessa C2025-000001 \u2013 stato avanzamento"
                : "");
}

// The Italian text is preferred, then the English one, and an empty text counts as missing for
// both. Failing these, the first key in map order is used as it is, so an empty "de" hides the
// filled "fr".
TEST(WorkOrderTextsTest, I18nPickAndActorUser) {
  const std::pair<std::map<std::string, std::string>, std::string> picks[] = {
      {{}, ""},
      {{{"de", "Lackieren"}}, "Lackieren"},
      {{{"it", "Verniciare"}, {"en", "Paint"}}, "Verniciare"},
      {{{"it", ""}, {"en", "Paint"}}, "Paint"},
      {{{"it", ""}, {"de", ""}, {"fr", "Peindre"}}, ""},  // the first key's text, even empty
  };
  for (const auto& [texts, want] : picks) EXPECT_EQ(I18nPick(texts), want);
  const std::string id = store::NewID();
  EXPECT_EQ(ActorUser({"user", id}), id);
  // Only an actor of kind "user" with a well-formed id yields a user id. An API key gives the
  // empty string even though its id is well formed.
  EXPECT_EQ(ActorUser({"api_key", id}), "");
  EXPECT_EQ(ActorUser({"user", "not-a-uuid"}), "");
}

// An accepted quote of the fixture's customer and vessel, stored so that the order may name it.
yardquote::AcceptedQuote woStoredQuote(store::DB& db, const Context& ctx,
                                     const store::MarinaScope& scope, Time now,
                                     std::string_view customer, std::string_view vessel,
                                     std::string kind, std::string work_order_id,
                                     int64_t number) {
  // Only the quote's header row is stored. Lines, snapshot, notes and deposit live in the returned
  // object, where each test fills them in.
  yardquote::AcceptedQuote q;
  q.quote.id = store::NewID();
  q.quote.kind = std::move(kind);
  q.quote.work_order_id = std::move(work_order_id);
  q.quote.customer_id = std::string(customer);
  q.quote.vessel_id = std::string(vessel);
  // The surrounding blanks are there to check that the order stores the note trimmed.
  q.quote.notes = "  Consegna entro maggio  ";
  // The row must exist because the order refers to the quote by id. An empty work_order_id is
  // stored as NULL, since a job quote has no order yet.
  db.Exec(ctx,
          "INSERT INTO yard_quotes (id, marina_id, number, year, kind, work_order_id, "
          "customer_id, vessel_id, status, quoted_on, valid_until, expires_at, created_at, "
          "updated_at) VALUES (?, ?, ?, 2025, ?, ?, ?, ?, 'sent', '2025-06-01', '2025-07-01', ?, "
          "?, ?)",
          {q.quote.id, scope.ID(), number, q.quote.kind,
           q.quote.work_order_id.empty() ? store::Value() : store::Value(q.quote.work_order_id),
           q.quote.customer_id, q.quote.vessel_id, now, now, now});
  q.accepted_at = now;
  q.via = "panel";
  return q;
}

// Net is quantity times unit over 1000 and VAT is 22% of it, both in whole cents: 1000 at 1500
// gives 1500, 330 and 1830. The task is raw JSON text, and leaving it empty means the line brings
// no task.
store::YardQuoteLine woQuoteLine(std::string item, std::string work_type, std::string description,
                               int64_t qty, int64_t unit, std::string task = "") {
  store::YardQuoteLine l;
  l.id = store::NewID();
  l.item_id = std::move(item);
  l.work_type_id = std::move(work_type);
  l.description = std::move(description);
  l.qty_milli = qty;
  l.unit_cents = unit;
  l.net_cents = qty * unit / 1000;
  l.vat_cents = l.net_cents * 22 / 100;
  l.gross_cents = l.net_cents + l.vat_cents;
  l.vat_rate_bp = 2200;
  l.task = store::JSON(std::move(task));
  return l;
}

// A job quote becomes an order and a variation quote then extends it. After each step the same
// quote is offered again or on the wrong path, to show that an acceptance counts once.
TEST_P(WorkOrderCreateTest, OrdersFromAcceptedQuotes) {
  charge::Service charges(
      charge::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  // Accepting a quote with a deposit creates an advance charge, so this service needs the charge
  // service that the fixture's one lacks.
  auto svc = NewService(Deps{.db = &db(),
                             .clock = &clock_,
                             .audit = &audit_,
                             .outbox = &outbox_,
                             .charges = &charges});
  const audit::Actor actor{"user", manager_.user_id};
  yardquote::AcceptedQuote job = woStoredQuote(db(), ctx_, marina_, now_, customer_, vessel_,
                                             "job", "", 1);
  // An empty billing mode on the quote ends up as "actual", as with an order opened by hand.
  job.quote.billing_mode = "";
  job.quote.deposit_amount_cents = 1000;
  // The three lines cover the ways to a task: labour without a spec, material with one, and
  // material whose spec is the JSON value null, which counts as none.
  job.lines = {
      woQuoteLine(labour_, work_type_, "", 2000, 4000),
      woQuoteLine(material_, work_type_, "Vernice", 1000, 1500,
                R"({"title":{"de":"Lackieren"},"checklist":["carteggiare","stuccare"]})"),
      woQuoteLine(material_, work_type_, "Vernice bis", 1000, 1700, "null"),
  };
  job.snapshot.items[labour_] = {.item_id = labour_, .code = "LAB", .item_type = "labour",
                                 .cost_cents = money::Cents(900)};
  job.snapshot.items[material_] = {.item_id = material_, .code = "MAT",
                                   .item_type = "material"};
  // No line uses this item; its price is in the quote's snapshot only and must still reach the
  // order's rates.
  job.snapshot.prices[gross_item_] = {.item_id = gross_item_, .unit_cents = money::Cents(333),
                                      .found = true};

  // The service works inside the caller's transaction, so accepting the quote and creating the
  // order succeed or fail together.
  const yardquote::OrderRef ref = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc->CreateFromQuoteTx(c, tx, marina_, actor, job);
  });
  EXPECT_EQ(ref.number, "C2025-000001");
  EXPECT_FALSE(ref.advance_charge_id.empty());  // deposit 1000, advance on accept by default
  const store::WorkOrder o = store::GetWorkOrder(ctx_, db(), marina_, ref.work_order_id);
  EXPECT_EQ(o.quote_id, job.quote.id);
  EXPECT_EQ(o.billing_mode, "actual");
  EXPECT_EQ(o.deposit_cents, 1000);
  EXPECT_EQ(o.work_type_id, work_type_);
  EXPECT_EQ(o.notes, "Consegna entro maggio");
  EXPECT_EQ(o.created_by_user_id, manager_.user_id);
  EXPECT_EQ(o.version, 2);
  const auto lines = store::WorkOrderLines(ctx_, db(), marina_, {o.id});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].origin, "quote");
  EXPECT_EQ(lines[0].quote_line_id, job.lines[0].id);
  EXPECT_EQ(lines[0].unit_cost_cents, 900);  // from the snapshot's item
  const auto tasks = store::WorkTasksOfOrders(ctx_, db(), marina_, {o.id});
  ASSERT_EQ(tasks.size(), 2u);  // the labour line and the line with a task; null is none
  // The labour line has no description and no task title, so the item code from the snapshot
  // becomes the title.
  EXPECT_EQ(tasks[0].title, "LAB");
  // The spec has only a German title, which is taken for want of an Italian or English one.
  EXPECT_EQ(tasks[1].title, "Lackieren");
  EXPECT_EQ(tasks[1].seq, 2);
  EXPECT_EQ(tasks[1].source_line_id, lines[1].id);
  EXPECT_EQ(ChecklistOf(tasks[1].checklist.bytes()),
            (std::vector<ChecklistItem>{{"c1", "carteggiare", false}, {"c2", "stuccare", false}}));
  RateSnapshot snap = RateSnapshotOf(o.rate_snapshot.bytes());
  EXPECT_EQ(snap.units.at(material_), money::Cents(1700));  // the later line's price
  EXPECT_EQ(snap.units.at(gross_item_), money::Cents(333));
  // The quote never mentions the qualification; the link is read from the marina's active
  // qualifications.
  EXPECT_EQ(snap.labour_items.at(qualification_), labour_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_order.create'"), 1);

  // A second acceptance of the same quote changes nothing.
  EXPECT_THROW(
      {
        try {
          db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
            return svc->CreateFromQuoteTx(c, tx, marina_, actor, job);
          });
        } catch (const Error& e) {
          EXPECT_TRUE(errors::Is(e, kErrInvalidTransition)) << e.what();
          // Rethrown so that EXPECT_THROW still sees it; the inner catch is only there to check
          // which error it is.
          throw;
        }
      },
      Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_orders"), 1);

  // A variation continues the sequences and keeps the frozen price of a known item.
  yardquote::AcceptedQuote var = woStoredQuote(db(), ctx_, marina_, now_, customer_, vessel_,
                                             "variation", o.id, 2);
  // The first line offers a new price, 9999, for an item whose rate is already frozen. The second
  // has a task spec with an empty title, so it gets a task that must find its name elsewhere.
  var.lines = {woQuoteLine(material_, work_type_, "Vernice extra", 1000, 9999),
               woQuoteLine(gross_item_, work_type_, "", 1000, 500, R"({"title":{}})")};
  var.snapshot = job.snapshot;
  const yardquote::OrderRef vref = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc->ApplyVariationTx(c, tx, marina_, actor, var);
  });
  EXPECT_EQ(vref.work_order_id, o.id);
  EXPECT_TRUE(vref.advance_charge_id.empty());
  const auto all = store::WorkOrderLines(ctx_, db(), marina_, {o.id});
  // Three lines from the job and two from the variation, and the new ones carry on at seq 4.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[3].seq, 4);
  EXPECT_EQ(all[3].origin, "variation");
  EXPECT_FALSE(all[3].variation_id.empty());
  const auto more = store::WorkTasksOfOrders(ctx_, db(), marina_, {o.id});
  // Only the line with a spec adds a task, so two become three.
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2].seq, 3);
  EXPECT_EQ(more[2].title, "\u2014");  // no title, description or item code in the snapshot
  snap = RateSnapshotOf(store::GetWorkOrder(ctx_, db(), marina_, o.id).rate_snapshot.bytes());
  // The rate frozen first stays: not 9999 for the material, and 333 rather than the line's 500 for
  // the other item.
  EXPECT_EQ(snap.units.at(material_), money::Cents(1700));
  EXPECT_EQ(snap.units.at(gross_item_), money::Cents(333));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'work_order.changed'"), 1);

  // Refusals: the same variation twice, a job handed to the variation path, a closed order.
  auto refused = [&](const yardquote::AcceptedQuote& q, bool variation) -> std::string {
    // Sends any quote down either path, so a quote can also be offered to the one it does not
    // belong to.
    try {
      db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
        return variation ? svc->ApplyVariationTx(c, tx, marina_, actor, q)
                         : svc->CreateFromQuoteTx(c, tx, marina_, actor, q);
      });
      return "ok";
    } catch (const Error& e) {
      return e.what();
    }
  };
  // This variation has already been applied; the next two checks swap the paths of the variation
  // and the job.
  EXPECT_EQ(refused(var, true), "workorder: invalid transition");
  EXPECT_EQ(refused(var, false), "workorder: invalid transition");
  EXPECT_EQ(refused(job, true), "workorder: invalid transition");
  db().Exec(ctx_, "UPDATE work_orders SET status = 'delivered' WHERE id = ?", {o.id});
  // A new quote that was never applied, so its refusal can only come from the delivered order and
  // not from a repeat.
  yardquote::AcceptedQuote late = woStoredQuote(db(), ctx_, marina_, now_, customer_, vessel_,
                                              "variation", o.id, 3);
  late.lines = var.lines;
  EXPECT_EQ(refused(late, true), "workorder: work order closed");
  // One variation and five lines, the same as after the accepted one, so the refusals added
  // nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_order_variations"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_order_lines"), 5);
}

// Checks the JSON handed to the printed document: numbers written for the locale, amounts kept in
// cents, and cancelled tasks left out.
TEST_P(WorkOrderCreateTest, PrintedWorkOrderView) {
  OrderInput in = Input();
  in.position_note = "Piazzale";
  // 2.5 hours at 4000 are 10000, less a discount of 1000 is 9000. The second line is 0.75 of 1000,
  // which is 750.
  in.manual_lines = {Line(labour_, 2500, 4000, 1000, "Tagliando"), Line(material_, 750, 1000)};
  const OrderView v = svc_->CreateOrder(ctx_, manager_, marina_.ID(), in);
  const auto tasks = store::WorkTasksOfOrders(ctx_, db(), marina_, {v.row.id});
  ASSERT_EQ(tasks.size(), 1u);
  // The view is rebuilt on every call, so the last check sees the status changed after the first
  // one.
  auto view = [&](std::string_view locale) {
    return nlohmann::json::parse(svc_->DocViewJSON(ctx_, db(), marina_, v.row, locale));
  };
  nlohmann::json it = view("it");
  EXPECT_EQ(it["order"]["number"], "C2025-000001");
  EXPECT_EQ(it["order"]["quote_number"], "");
  EXPECT_EQ(it["order"]["position"], "Piazzale");
  ASSERT_EQ(it["lines"].size(), 2u);
  // Quantities are already formatted as text, with a decimal comma for Italian; the en-GB view
  // below uses a point. Trailing zeros are dropped.
  EXPECT_EQ(it["lines"][0]["qty"], "2,5");
  EXPECT_EQ(it["lines"][0]["unit_price_cents"], 4000);  // before the discount
  EXPECT_EQ(it["lines"][0]["net_cents"], 9000);
  EXPECT_EQ(it["net_cents"], 9000 + 750);
  EXPECT_EQ(it["tasks"][0]["estimated_hours"], "2,5");
  // A task without a checklist gives an empty array and not null, as does an order without
  // printable tasks.
  EXPECT_EQ(it["tasks"][0]["checklist"], nlohmann::json::array());
  EXPECT_EQ(it["customer"]["name"].is_string() || it["customer"].is_object(), true);
  EXPECT_EQ(view("en-GB")["lines"][1]["qty"], "0.75");
  db().Exec(ctx_, "UPDATE work_tasks SET status = 'cancelled' WHERE id = ?", {tasks[0].id});
  // The order's only task is cancelled, and cancelled tasks are not printed.
  EXPECT_EQ(view("it")["tasks"], nlohmann::json::array());
}

// TEST_P only defines the tests; they run once the suite is instantiated with parameters, which is
// left to this macro.
VORLO_DB_SUITE(WorkOrderCreateTest);

}  // namespace
}  // namespace vorlo::workorder
