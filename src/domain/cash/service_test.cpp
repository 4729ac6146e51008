/*
 * Exercises the cash service against a test database, from registers through sessions and
 * movements to counter sales and the Z report. Each test drives the public methods as a given
 * principal, then checks the returned values and often the stored rows, since a refusal must also
 * leave nothing behind. Refusals are compared as text, which pins the order in which the service
 * makes its checks. Amounts are in cents, and the fixture's clock stands still unless a test moves
 * it.
 */
#include "domain/cash/service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/fiscal/desk_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::cash {
namespace {

// The desk fixture supplies the database, clock, marina and owner; this class adds the service and
// rows that the service itself does not write.
class CashServiceTest : public fiscal::testing::DeskTest {
 protected:
  void SetUp() override {
    // Must run first, because the service and m_ are built from what the base fixture sets up.
    DeskTest::SetUp();
    // The charge, payment, fiscal and document services stay null, so a counter sale can be
    // followed here only as far as the checks that need none of them.
    svc_ = std::make_shared<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    m_ = marina_.ID();
  }

  // Inserts the row directly, which lets a test choose any status, "failed" included. Method and
  // business date are copied from the payment, and the counter keeps numbers distinct within a
  // test: R2025-000001, then R2025-000002.
  std::string AddRefund(const store::Payment& p, int64_t amount, std::string_view status,
                        std::string_view session_id) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO refunds (id, marina_id, number, payment_id, kind, method, source, "
              "status, amount_cents, business_date, cash_session_id, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'refund', ?, 'manual', ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), fmt::format("R2025-{:06d}", ++refunds_), p.id, p.method,
               status, amount, p.received_on, session_id, now_, now_});
    return id;
  }

  // Gives "ok" when nothing is thrown, otherwise the error's text; validation errors read as
  // field:code pairs separated by spaces.
  std::string Code(const std::function<void()>& fn) { return Outcome(fn); }

  std::shared_ptr<Service> svc_;
  std::string m_;
  // Carries the session id out of the transaction lambda in SessionForPayment.
  std::string last_;
  int refunds_ = 0;
  int marinas_ = 0;
};

TEST_P(CashServiceTest, DefaultRegisterIsNamedByTheMarinaLocale) {
  for (auto [locale, name] : std::vector<std::pair<std::string, std::string>>{
           {"en", "Main register"}, {"en-GB", "Main register"}, {"it", "Cassa principale"},
           {"", "Cassa principale"}, {"EN", "Cassa principale"}}) {
    // Each locale needs a fresh marina: the name is chosen when the default register is created,
    // and an existing default is left as it is.
    store::MarinaScope m = AddMarina(fmt::format("locale-{}", ++marinas_));
    db().Exec(ctx_, "UPDATE marinas SET default_locale = ? WHERE id = ?", {locale, m.ID()});
    auth::Principal owner{.kind = "user", .user_id = owner_.user_id,
                          .grants = {{org_id_, m.ID(), auth::Role::kOwner}}};
    std::vector<Register> regs = svc_->ListRegisters(ctx_, owner, m.ID());
    ASSERT_EQ(regs.size(), 1u) << locale;
    EXPECT_EQ(regs[0].reg.code, "main");
    EXPECT_EQ(regs[0].reg.name, name) << locale;
    EXPECT_TRUE(regs[0].reg.is_default && regs[0].reg.active);
    // Listing again finds the default already there and must not add a second one.
    EXPECT_EQ(svc_->ListRegisters(ctx_, owner, m.ID()).size(), 1u);
  }
}

TEST_P(CashServiceTest, CreateRegisterNormalisesAndRefuses) {
  Register bar = svc_->CreateRegister(ctx_, owner_, m_, {.code = "  Bar ", .name = " Bar "});
  EXPECT_EQ(bar.reg.code, "bar");
  EXPECT_EQ(bar.reg.name, "Bar");
  EXPECT_FALSE(bar.reg.is_default);
  struct Case {
    RegisterInput in;
    std::string want;
  };
  // "BAR" is lowercased into the code taken above, and "main" belongs to the default register
  // created along with it. The lengths 33 and 121 are one past their limits and are reported
  // together.
  for (const Case& c : std::vector<Case>{
           {{.code = "BAR"}, "cash: code taken"},
           {{.code = "main"}, "cash: code taken"},
           {{.code = std::string(33, 'x'), .name = std::string(121, 'y')},
            "code:invalid name:too_long"},
           {{.code = "   "}, "code:invalid"},
       }) {
    EXPECT_EQ(Code([&] { svc_->CreateRegister(ctx_, owner_, m_, c.in); }), c.want) << c.in.code;
  }
  // The two rows are the default and "bar". Only "bar" has a create entry in the audit log, so
  // making the default writes none under that action.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cash_registers WHERE marina_id = ?", {m_}), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'cash_register.create'"), 1);
  auth::Principal office = AddUser("office@porto.it", auth::Role::kOffice);
  EXPECT_EQ(Code([&] { svc_->CreateRegister(ctx_, office, m_, {.code = "x"}); }),
            "auth: forbidden");
}

TEST_P(CashServiceTest, UpdateRegisterGuardsTheDefaultAndOpenRegisters) {
  // Listing first brings the default register into being, so a is the default while b and c are
  // ordinary registers.
  Register a = svc_->ListRegisters(ctx_, owner_, m_).at(0);
  Register b = svc_->CreateRegister(ctx_, owner_, m_, {.code = "b"});
  Register c = svc_->CreateRegister(ctx_, owner_, m_, {.code = "c"});
  svc_->OpenSession(ctx_, owner_, m_, c.reg.id, 0);
  // Two separate reasons give the same error: a is the default, and c has an open session.
  EXPECT_EQ(Code([&] { svc_->UpdateRegister(ctx_, owner_, m_, a.reg.id, 1, {.active = false}); }),
            "cash: register in use");
  EXPECT_EQ(Code([&] { svc_->UpdateRegister(ctx_, owner_, m_, c.reg.id, 1, {.active = false}); }),
            "cash: register in use");
  // Both the version and the name are wrong here; the mismatch wins because it is checked first.
  EXPECT_EQ(Code([&] {
              svc_->UpdateRegister(ctx_, owner_, m_, b.reg.id, 3,
                                   {.name = std::string(200, 'n')});
            }),
            "cash: version mismatch");
  EXPECT_EQ(Code([&] {
              svc_->UpdateRegister(ctx_, owner_, m_, b.reg.id, 1,
                                   {.name = std::string(121, 'n')});
            }),
            "name:too_long");
  // Version 1 still holds, since the refused updates changed nothing. A register switched off
  // stays in the list, hence three below.
  Register off = svc_->UpdateRegister(ctx_, owner_, m_, b.reg.id, 1, {.active = false});
  EXPECT_FALSE(off.reg.active);
  EXPECT_EQ(off.reg.version, 2);
  EXPECT_EQ(svc_->ListRegisters(ctx_, owner_, m_).size(), 3u);

  // A register stops being the default only when another becomes it.
  Register same = svc_->UpdateRegister(ctx_, owner_, m_, a.reg.id, 1, {.is_default = false});
  EXPECT_TRUE(same.reg.is_default);
  // An open session stops a register from being switched off but not from becoming the default.
  Register made = svc_->UpdateRegister(ctx_, owner_, m_, c.reg.id, 1, {.is_default = true});
  EXPECT_TRUE(made.reg.is_default);
  EXPECT_EQ(made.open_session_id.empty(), false);
  store::CashRegister old = store::GetCashRegister(ctx_, db(), marina_, a.reg.id);
  EXPECT_FALSE(old.is_default);
  // Losing the default flag raises the old register's version too, so a caller holding its earlier
  // version gets a mismatch.
  EXPECT_EQ(old.version, same.reg.version + 1);
}

TEST_P(CashServiceTest, OpenSessionRefusals) {
  // An empty register id means the default, which is created on the way.
  Session s = svc_->OpenSession(ctx_, owner_, m_, "", 0);
  EXPECT_EQ(s.register_code, "main");
  EXPECT_EQ(s.session.business_date, calendar::Date::FromCivil(2025, 6, 15));
  EXPECT_EQ(s.session.opened_by_user_id, owner_.user_id);
  Register off = svc_->CreateRegister(ctx_, owner_, m_, {.code = "off", .active = false});
  struct Case {
    std::string register_id;
    int64_t float_cents;
    std::string want;
  };
  // The negative float is sent to the register that already has an open session, so its result
  // shows that the float is validated before that state is looked at.
  for (const Case& c : std::vector<Case>{
           {"", 0, "cash: session already open"},
           {off.reg.id, 0, "cash: register in use"},
           {"", -1, "float_cents:invalid"},
           {store::NewID(), 0, "store: not found"},
       }) {
    EXPECT_EQ(Code([&] { svc_->OpenSession(ctx_, owner_, m_, c.register_id, c.float_cents); }),
              c.want);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cash_sessions"), 1);
}

TEST_P(CashServiceTest, SummaryMovementsAndClose) {
  Session s = svc_->OpenSession(ctx_, owner_, m_, "", 10000);
  EXPECT_EQ(s.summary.expected_total.value(), 10000);
  // The difference is counted minus expected: with nothing counted yet, 0 - 10000.
  EXPECT_EQ(s.summary.difference.value(), -10000);
  const std::string id = s.session.id;
  store::Payment cash = AddPayment(5000, "cash", id);
  AddRefund(cash, 1000, "succeeded", id);
  // A failed refund must not lower the expected cash; only the 1000 that succeeded does.
  AddRefund(cash, 700, "failed", id);
  AddPayment(4000, "card_pos", id);
  svc_->AddMovement(ctx_, owner_, m_, id, "in", 2000, "change");
  svc_->AddMovement(ctx_, owner_, m_, id, "out", 3000, " bank ");
  // Cash on hand is 10000 + 5000 - 1000 + 2000 - 3000 = 13000, so 13001 is one cent too many. The
  // card payment does not count towards it.
  EXPECT_EQ(Code([&] { svc_->AddMovement(ctx_, owner_, m_, id, "out", 13001, "x"); }),
            "cash: insufficient cash");

  Session now = svc_->GetSession(ctx_, owner_, m_, id);
  ASSERT_EQ(now.summary.expected.size(), 2u);
  EXPECT_EQ(now.summary.expected[0].method, "cash");
  EXPECT_EQ(now.summary.expected[0].amount.value(), 13000);
  EXPECT_EQ(now.summary.expected[1].method, "card_pos");
  EXPECT_EQ(now.summary.expected[1].amount.value(), 4000);
  ASSERT_EQ(now.movements.size(), 2u);
  EXPECT_EQ(now.movements[1].reason, "bank");
  EXPECT_EQ(svc_->CurrentSession(ctx_, owner_, m_, "").session.id, id);

  EXPECT_EQ(Code([&] {
              // An empty method and a negative amount are reported as one error on the whole list.
              svc_->CloseSession(ctx_, owner_, m_, id, 1, {{"", 1}, {"cash", -1}}, "");
            }),
            "counted:invalid");
  EXPECT_EQ(Code([&] { svc_->CloseSession(ctx_, owner_, m_, id, 1, {}, std::string(2001, 'n')); }),
            "notes:too_long");
  EXPECT_EQ(Code([&] { svc_->CloseSession(ctx_, owner_, m_, id, 7, {}, ""); }),
            "cash: version mismatch");
  // Two counts for the same method are added: 12000 + 950 = 12950. The card total is not counted
  // and so stands at 0, which makes the difference 12950 - 17000 = -4050. Version 1 is still
  // accepted, so movements do not raise the session's version.
  Session closed =
      svc_->CloseSession(ctx_, owner_, m_, id, 1, {{"cash", 12000}, {"cash", 950}}, " ok ");
  EXPECT_EQ(closed.session.status, "closed");
  EXPECT_EQ(closed.session.difference_cents, -4050);
  EXPECT_EQ(closed.session.notes, "ok");
  store::CashSession row = store::GetCashSession(ctx_, db(), marina_, id);
  // Both sides are parsed so that key order and spacing in the stored text do not matter.
  EXPECT_EQ(nlohmann::json::parse(row.counted.bytes()),
            nlohmann::json::parse(R"({"cash":12950,"card_pos":0})"));
  EXPECT_EQ(nlohmann::json::parse(row.expected.bytes()),
            nlohmann::json::parse(R"({"cash":13000,"card_pos":4000})"));
  EXPECT_EQ(svc_->GetSession(ctx_, owner_, m_, id).summary.counted_total.value(), 12950);

  EXPECT_EQ(Code([&] { svc_->CloseSession(ctx_, owner_, m_, id, 2, {}, ""); }),
            "cash: session closed");
  EXPECT_EQ(Code([&] { svc_->AddMovement(ctx_, owner_, m_, id, "in", 1, "x"); }),
            "cash: session closed");
  EXPECT_EQ(Code([&] { svc_->CurrentSession(ctx_, owner_, m_, ""); }), "store: not found");
  // One entry each for the opening, the two movements and the closing. The refused calls add
  // nothing, and neither does the creation of the default register.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'cash_session'"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'cash.changed'"), 4);
}

TEST_P(CashServiceTest, MovementRefusalsAndExactCashOnHand) {
  std::string id = svc_->OpenSession(ctx_, owner_, m_, "", 500).session.id;
  EXPECT_EQ(Code([&] { svc_->AddMovement(ctx_, owner_, m_, id, "x", 0, "  "); }),
            "kind:invalid amount_cents:invalid reason:invalid");
  EXPECT_EQ(Code([&] { svc_->AddMovement(ctx_, owner_, m_, store::NewID(), "in", 1, "x"); }),
            "store: not found");
  // Taking out exactly what is there is allowed and leaves zero; the next cent is refused.
  EXPECT_EQ(Code([&] { svc_->AddMovement(ctx_, owner_, m_, id, "out", 500, "all"); }), "ok");
  EXPECT_EQ(Code([&] { svc_->AddMovement(ctx_, owner_, m_, id, "out", 1, "more"); }),
            "cash: insufficient cash");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cash_movements"), 1);
}

TEST_P(CashServiceTest, SessionForPayment) {
  // Calls the hook inside a transaction, as a payment would. last_ changes only when the hook
  // returns, so it is read only after an "ok".
  auto hook = [&](std::string reg, bool required) {
    return Code([&] {
      db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
        last_ = svc_->SessionForPaymentTx(c, tx, marina_, reg, required);
      });
    });
  };
  EXPECT_EQ(hook("", true), "cash: open session required");
  EXPECT_EQ(hook("", false), "ok");
  EXPECT_EQ(last_, "");
  // The required flag excuses a missing session, not an unknown register: that fails either way.
  EXPECT_EQ(hook(store::NewID(), true), "store: not found");
  EXPECT_EQ(hook(store::NewID(), false), "store: not found");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cash_registers"), 0) << "the hook creates nothing";
  std::string id = svc_->OpenSession(ctx_, owner_, m_, "", 0).session.id;
  EXPECT_EQ(hook("", true), "ok");
  EXPECT_EQ(last_, id);
  svc_->CloseSession(ctx_, owner_, m_, id, 1, {}, "");
  // A closed session no longer takes payments, so the register is back to having none.
  EXPECT_EQ(hook("", true), "cash: open session required");
}

TEST_P(CashServiceTest, ListSessionsPagesWithSummaries) {
  Register b = svc_->CreateRegister(ctx_, owner_, m_, {.code = "b"});
  std::string first = svc_->OpenSession(ctx_, owner_, m_, "", 100).session.id;
  svc_->AddMovement(ctx_, owner_, m_, first, "in", 50, "x");
  svc_->OpenSession(ctx_, owner_, m_, b.reg.id, 200);
  // A page of one forces a cursor. The session opened last comes first, and the cursor then leads
  // to the earlier one.
  store::Page<Session> page = svc_->ListSessions(ctx_, owner_, m_, "", 1, {});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].register_code, "b");
  EXPECT_FALSE(page.next_cursor.empty());
  page = svc_->ListSessions(ctx_, owner_, m_, page.next_cursor, 1, {});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].session.id, first);
  // The float of 100 plus the 50 put in. The summary counts the movement although lists leave the
  // movements themselves out.
  EXPECT_EQ(page.items[0].summary.expected_total.value(), 150);
  EXPECT_TRUE(page.items[0].movements.empty());
  // A limit of 0 does not mean an empty page.
  EXPECT_EQ(svc_->ListSessions(ctx_, owner_, m_, "", 0, {.register_id = b.reg.id}).items.size(),
            1u);
}

TEST_P(CashServiceTest, CounterSaleRefusalsBeforeAnythingIsWritten) {
  const auth::Principal dock = AddUser("dock@porto.it", auth::Role::kDock);
  const std::string item = store::NewID();
  // A cash sale that each case spoils in its own way. The item id is well formed but belongs to no
  // catalogue row, so these refusals have to come before any item is looked up.
  auto base = [&] {
    CounterSaleInput in;
    in.customer_id = customer_;
    in.lines = {{.item_id = item, .qty_milli = 1000}};
    in.method = "cash";
    return in;
  };
  struct Case {
    std::string name;
    const auth::Principal* who;
    std::function<void(CounterSaleInput&)> change;
    std::string want;
  };
  // The dock user may take cash only, so both a card and a price set by hand are refused. The
  // owner's cases reach the field checks, which gather their errors in the order lines, payment,
  // receipt. A walk-in needs a fiscal document, and even with one cannot have the receipt mailed,
  // as there is no customer to send it to.
  const std::vector<Case> cases = {
      {"cash-only by card", &dock, [](CounterSaleInput& in) { in.method = "card_pos"; },
       "auth: forbidden"},
      {"cash-only with a unit price", &dock,
       [](CounterSaleInput& in) { in.lines[0].unit = 500; }, "auth: forbidden"},
      {"no lines", &owner_, [](CounterSaleInput& in) { in.lines.clear(); }, "lines:invalid"},
      {"101 lines", &owner_, [](CounterSaleInput& in) { in.lines.resize(101, in.lines[0]); },
       "lines:invalid"},
      {"zero quantity", &owner_, [](CounterSaleInput& in) { in.lines[0].qty_milli = 0; },
       "lines:invalid"},
      {"negative quantity", &owner_, [](CounterSaleInput& in) { in.lines[0].qty_milli = -1000; },
       "lines:invalid"},
      {"negative discount", &owner_, [](CounterSaleInput& in) { in.lines[0].discount = -1; },
       "lines:invalid"},
      {"negative unit price", &owner_, [](CounterSaleInput& in) { in.lines[0].unit = -1; },
       "lines:invalid"},
      {"item id not an id", &owner_, [](CounterSaleInput& in) { in.lines[0].item_id = "x"; },
       "lines:invalid"},
      {"online method", &owner_, [](CounterSaleInput& in) { in.method = "card_online"; },
       "payment.method:invalid"},
      {"zero amount", &owner_, [](CounterSaleInput& in) { in.amount = 0; },
       "payment.amount_cents:invalid"},
      {"unknown receipt", &owner_, [](CounterSaleInput& in) { in.receipt = "fax"; },
       "receipt:invalid"},
      {"every field at once", &owner_,
       [](CounterSaleInput& in) {
         in.lines.clear();
         in.method = "";
         in.receipt = "fax";
       },
       "lines:invalid payment.method:invalid receipt:invalid"},
      {"walk-in without document", &owner_, [](CounterSaleInput& in) { in.customer_id.clear(); },
       "charge: customer required"},
      {"walk-in receipt by mail", &owner_,
       [](CounterSaleInput& in) {
         in.customer_id.clear();
         in.fiscal_document = true;
         in.receipt = "email";
       },
       "receipt:customer_required"},
  };
  for (const Case& c : cases) {
    CounterSaleInput in = base();
    c.change(in);
    EXPECT_EQ(Code([&] { svc_->CounterSale(ctx_, *c.who, m_, in); }), c.want) << c.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'counter_sale.create'"), 0);
}

TEST_P(CashServiceTest, ZReportCountsEveryFiscalDocumentOfTheSession) {
  Session open = svc_->OpenSession(ctx_, owner_, m_, "", 1000);
  store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
  store::Payment p = AddPayment(12200, "cash", open.session.id);
  // 201 documents beyond one page, and a void one that is left out of the count and range.
  for (int n = 1; n <= 202; ++n) {
    db().Exec(ctx_,
              "INSERT INTO fiscal_documents (id, marina_id, payment_id, charge_id, driver, number, "
              "business_date, status, total_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'none', ?, ?, ?, 100, ?, ?)",
              {store::NewID(), m_, p.id, c.id, fmt::format("20250615-{:04d}", n),
               calendar::Date::FromCivil(2025, 6, 15), n == 202 ? "void" : "issued", now_, now_});
  }
  ZReport z = svc_->ZReportOf(ctx_, owner_, m_, open.session.id);
  EXPECT_EQ(z.fiscal_count, 201);
  EXPECT_EQ(z.fiscal_first, "20250615-0001");
  EXPECT_EQ(z.fiscal_last, "20250615-0201");
  EXPECT_EQ(z.register_code, "main");
  const std::string html = z.HTML();
  EXPECT_NE(html.find("Documenti commerciali: 201 (20250615-0001 – 20250615-0201)"),
            std::string::npos)
      << html;
  // An open session prints the open label in place of the closing time.
  EXPECT_NE(html.find("Chiusa: aperta"), std::string::npos);
  EXPECT_EQ(Code([&] { svc_->ZReportOf(ctx_, owner_, m_, store::NewID()); }), "store: not found");
}

TEST_P(CashServiceTest, ZReportPrintsTheMarinaItsZoneAndTheDesksWords) {
  // The VAT number is set on the organization and the address on the marina; the report has to
  // bring the two together.
  db().Exec(ctx_, "UPDATE organizations SET vat_number = ? WHERE id = ?", {"01234567890", org_id_});
  db().Exec(ctx_, "UPDATE marinas SET address = ? WHERE id = ?",
            {R"({"line1":"Banchina Nord 1","postal_code":"07026","city":"Olbia","province":"SS"})",
             m_});
  Session open = svc_->OpenSession(ctx_, owner_, m_, "", 1000);
  AddPayment(12200, "cash", open.session.id);
  AddPayment(5000, "card_pos", open.session.id);
  // Moves the clock between opening and closing so that the two printed times differ.
  clock_.Set(now_ + std::chrono::hours(8));
  // The counted cash is the float of 1000 plus the 12200 paid, so the session closes with no
  // difference.
  Session closed = svc_->CloseSession(ctx_, owner_, m_, open.session.id, open.session.version,
                                      {{"cash", 13200}, {"card_pos", 5000}}, "");
  ZReport z = svc_->ZReportOf(ctx_, owner_, m_, closed.session.id);
  ASSERT_FALSE(z.register_name.empty());
  // 10:20 and 18:20 UTC are 12:20 and 20:20 in Rome in June.
  const std::string html = z.HTML();
  for (std::string_view want :
       {std::string_view("Aperta: 15/06/2025 12:20 CEST"), std::string_view("Chiusa: 15/06/2025 20:20 CEST"),
        std::string_view("Banchina Nord 1, 07026 Olbia (SS)"), std::string_view("P. IVA 01234567890"),
        std::string_view("<td>Contanti</td>"), std::string_view("<td>Carta (POS)</td>")}) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
  EXPECT_NE(html.find("Cassa: " + z.register_name + "</div>"), std::string::npos) << html;
  // These three lines look for raw values that must not reach the reader: a time left in UTC, a
  // method's key in place of its label, and the register's code where its name belongs.
  EXPECT_EQ(html.find("UTC"), std::string::npos) << html;
  EXPECT_EQ(html.find(">cash<"), std::string::npos) << html;
  EXPECT_EQ(html.find(z.register_code + " "), std::string::npos) << html;
  // The A4 note says the same.
  const std::string pdf = z.PDF();
  // Every PDF file begins with this signature.
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}

// Parameterized tests run only once their suite is instantiated, so the fixture has to be named
// here.
VORLO_DB_SUITE(CashServiceTest);

}  // namespace
}  // namespace vorlo::cash
