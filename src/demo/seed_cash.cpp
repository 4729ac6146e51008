// The cash step: three sessions of the default register for today, each with ten counter sales,
// a deposit to the bank and a closing count (the second one 2.00 short in cash), and an open
// session of the dock desk; then the collection of the overdue charges: one disputed charge
// and one customer on a payment plan kept out of dunning, payment requests in bulk, the day's
// reminder run. Any cash session of the marina is the step's re-run test.
#include <fmt/format.h>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_money.h"
#include "domain/cash/service.h"
#include "domain/collect/requests.h"
#include "domain/collect/service.h"
#include "store/collections.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/demo_reads.h"

namespace vorlo::demo {
namespace {

// Produces a day of counter trade and then works through the overdue charges. `seedCash` opens
// sessions, calls `CounterSaleOf` for each sale and passes on one running sale number, which
// decides item, payment method, customer and fiscal document, so that sales vary without a table
// of cases. The random generator is shared by reference across the sales, which makes their order
// part of the result. `seedCollect` runs after the sales and reads its charges from the store, not
// from anything `seedCash` holds. Counters in the result are raised as calls succeed, except two
// that are counted from tables at the end.
constexpr int64_t kSaleUnits[] = {1850, 300, 500, 4500, 750};

// One counter sale j of the step, on `register_id` (empty: the default register).
void CounterSaleOf(const Context& ctx, app::App& a, const auth::Principal& p, std::string_view m,
                   const std::vector<saleItem>& items, const std::vector<std::string>& customers,
                   Rand& rnd, int j, const std::string& register_id, SeedResult& r) {
  if (items.empty()) return;
  const saleItem& item = items[static_cast<size_t>(j) % items.size()];
  // Draws 0, 1 or 2, which the line below turns into 1000, 2000 or 3000 thousandths, that is one
  // to three units.
  const int64_t q = static_cast<int64_t>(rnd.Below(3));
  cash::CounterSaleInput in;
  in.lines.push_back(cash::CounterSaleLine{
      .item_id = item.id, .qty_milli = (q + 1) * 1000, .unit = item.unit, .discount = 0});
  // Sales 1, 6, 11 and so on go by card, so each run of ten has two card sales and eight in cash.
  in.method = j % 5 == 1 ? "card_pos" : "cash";
  in.register_id = register_id;
  in.fiscal_document = j % 2 == 0;
  in.receipt = "print";
  // In the first ten sales, numbers 2, 4 and 8 stay without a customer and the others get one.
  if ((j % 2 == 1 || j % 3 == 0) && !customers.empty()) {
    in.customer_id = customers[rnd.Below(customers.size())];
  }
  // A sale without a customer must have a fiscal document. With customers at hand those sales are
  // even-numbered and have it already; the line matters when the customer list is empty, where odd
  // sales would otherwise have neither.
  if (in.customer_id.empty()) in.fiscal_document = true;
  seedWrapped(fmt::format("counter sale {}", j),
              [&] { return a.components().cash->CounterSale(ctx, p, m, std::move(in)); });
  ++r.counter_sales;
}

}  // namespace

std::vector<saleItem> demoSaleItems(const Context& ctx, app::App& a,
                                    const store::MarinaScope& scope) {
  std::vector<saleItem> out;
  const std::vector<std::string> ids =
      store::CounterItemIDs(ctx, a.db(), scope, std::size(kSaleUnits));
  // Pairs ids and amounts by position. This relies on the store returning no more ids than asked
  // for, since a longer list would read past the end of `kSaleUnits`.
  for (size_t i = 0; i < ids.size(); ++i) out.push_back(saleItem{ids[i], kSaleUnits[i]});
  return out;
}

// Both exclusions are stored before the payment requests and the reminder run, so that the run
// already finds them.
void seedCollect(const Context& ctx, app::App& a, const auth::Principal& p,
                 const store::MarinaScope& scope, SeedResult& r) {
  collect::Service& svc = *a.components().collect;
  const std::string& m = scope.ID();
  std::shared_ptr<const calendar::Location> loc = seedMarinaZone(ctx, a, scope);
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  std::string disputed, plan_customer;
  std::vector<std::string> requests;
  for (const store::Charge& c :
       store::OpenPositiveCharges(ctx, a.db(), scope, "", std::nullopt)) {
    // A charge due today is not overdue yet and is skipped, as is one without a customer.
    if (c.customer_id.empty() || !c.due_on.Before(today)) continue;
    // The first overdue charge becomes the disputed one and the second supplies the payment plan
    // customer. With a single overdue charge there is no plan. Both charges still enter the
    // request list, which stops at 500.
    if (disputed.empty()) {
      disputed = c.id;
    } else if (plan_customer.empty()) {
      plan_customer = c.customer_id;
    }
    if (requests.size() < 500) requests.push_back(c.id);
  }
  if (!disputed.empty()) {
    seedWrapped("exclusion", [&] {
      return svc.CreateExclusion(ctx, p, m,
                                 collect::ExclusionInput{.charge_id = disputed,
                                                         .kind = "disputed",
                                                         .note = "Importo contestato dal cliente"});
    });
    ++r.dunning_exclusion;
  }
  if (!plan_customer.empty()) {
    seedWrapped("exclusion", [&] {
      return svc.CreateExclusion(ctx, p, m,
                                 collect::ExclusionInput{.customer_id = plan_customer,
                                                         .kind = "payment_plan",
                                                         .until = today.AddDays(90),
                                                         .note = "Piano di rientro concordato"});
    });
    ++r.dunning_exclusion;
  }
  if (!requests.empty()) {
    collect::BulkResult bulk = seedWrapped(
        "payment requests", [&] { return svc.CreateRequestsBulk(ctx, p, m, requests, true); });
    // Adds what the service reports as created, which may be less than the number of charges sent.
    r.payment_requests += bulk.created;
  }
  seedWrapped("reminder run", [&] { return svc.RunNow(ctx, p, m); });
  r.reminder_items = store::CountMoneyRows(ctx, a.db(), scope, "reminder_items");
}

void seedCash(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.cash || !c.collect) return;
  const cash::Service& desk = *c.cash;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  const std::string& m = scope.ID();
  if (store::CountMoneyRows(ctx, a.db(), scope, "cash_sessions") > 0) return;
  Rand rnd(51, 5);
  // The list itself is dropped; the call stands ahead of the sessions that name no register and so
  // use the default one.
  seedWrapped("default register", [&] { return desk.ListRegisters(ctx, p, m); });
  cash::Register dock = seedWrapped("register", [&] {
    return desk.CreateRegister(
        ctx, p, m, cash::RegisterInput{.code = "banchina", .name = "Cassa banchina", .active = true});
  });
  const std::vector<saleItem> items = demoSaleItems(ctx, a, scope);
  const std::vector<std::string> customers =
      store::LiveCustomerIDs(ctx, a.db(), scope, false, 20);

  int j = 0;
  // Each session is closed before the next one opens, as all three use the same register.
  for (int session = 1; session <= 3; ++session) {
    cash::Session s =
        seedWrapped("open session", [&] { return desk.OpenSession(ctx, p, m, "", 10000); });
    ++r.cash_sessions;
    // `j` runs on across sessions: 0 to 9, 10 to 19, 20 to 29, and 30 to 39 at the dock.
    for (int k = 0; k < 10; ++k, ++j) CounterSaleOf(ctx, a, p, m, items, customers, rnd, j, "", r);
    seedWrapped("movement", [&] {
      return desk.AddMovement(ctx, p, m, s.session.id, "out", 2000, "Versamento in banca");
    });
    // Read again because the sales and the movement came after opening: the expected amounts must
    // include them, and closing needs the current version.
    s = desk.GetSession(ctx, p, m, s.session.id);
    std::vector<cash::CountedInput> counted;
    for (const cash::summary::MethodAmount& e : s.summary.expected) {
      int64_t amount = e.amount.value();
      // Amounts are in cents: if 150.00 is expected in cash, the second session counts 148.00. The
      // other methods and sessions are counted exactly as expected.
      if (session == 2 && e.method == "cash") amount -= 200;
      counted.push_back(cash::CountedInput{e.method, amount});
    }
    seedWrapped("close session", [&] {
      return desk.CloseSession(ctx, p, m, s.session.id, s.session.version, counted, "");
    });
  }
  // This session is not closed, so the demo has one in progress with 50.00 as its opening amount.
  seedWrapped("open dock session", [&] { return desk.OpenSession(ctx, p, m, dock.reg.id, 5000); });
  ++r.cash_sessions;
  for (int k = 0; k < 10; ++k, ++j) {
    CounterSaleOf(ctx, a, p, m, items, customers, rnd, j, dock.reg.id, r);
  }
  r.fiscal_documents = store::CountMoneyRows(ctx, a.db(), scope, "fiscal_documents");
  seedCollect(ctx, a, p, scope, r);
}

}  // namespace vorlo::demo
