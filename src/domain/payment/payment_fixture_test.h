// The fixture of the payment service tests beyond recording: the charge fixture with a payment
// service, a customer, the deposit retention item and helpers for deposits and charges.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/charge/charge_fixture_test.h"
#include "domain/payment/service.h"

namespace vorlo::payment::testing {

// Holds the Deps that tests may change and the service built from them. SetUp leaves one customer
// and a working pay_; a test wanting other collaborators edits deps_ and calls Rebuild, which
// destroys the earlier service, so no pointer to it may be kept.
class PaymentDBTest : public charge::testing::ChargeDBTest {
 protected:
  void SetUp() override {
    // Goes first because the lines below use the database, the marina and the charge service of
    // the base fixture.
    ChargeDBTest::SetUp();
    customer_ = AddCustomer("Rossi");
    Rebuild();
  }

  // Builds the service again from deps_ (tests change deps_ first).
  void Rebuild() {
    // These four are set again on each call, so a replacement put in deps_ for one of them does
    // not last; other fields keep what the test gave them.
    deps_.db = &db();
    deps_.clock = &clock_;
    deps_.audit = &audit_;
    deps_.outbox = &outbox_;
    // With the flag set, deps_.charges keeps its present value. SetUp has already wired it, so a
    // test that wants no charge service must clear the pointer as well as set the flag.
    if (!unwired_charges_) deps_.charges = svc_.get();
    pay_ = std::make_unique<Service>(deps_);
  }

  std::string AddCustomer(std::string_view last_name, std::string_view emails = "[]") {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
              "locale, created_at, updated_at) VALUES (?, ?, 'person', 'Anna', ?, ?, 'it', ?, ?)",
              {id, marina_.ID(), std::string(last_name), std::string(emails), now_, now_});
    return id;
  }

  // Configures the marina's item for deposit retentions (22 %); returns its id.
  std::string ConfigureRetentionItem() {
    std::string item = AddItem(marina_, "CAUZ");
    db().Exec(ctx_,
              "INSERT INTO charge_origin_items (id, marina_id, origin_key, item_id, created_at, "
              "updated_at) VALUES (?, ?, 'deposit_retention', ?, ?, ?)",
              {store::NewID(), marina_.ID(), item, now_, now_});
    return item;
  }

  static charge::LineInput Line(int64_t net, int64_t rate) {
    charge::LineInput l;
    l.item_code = "VAR";
    l.description = "Varie";
    l.net = net;
    // Basis points with integer division, cut toward zero: net 999 at 2200 gives 2197800 / 10000 =
    // 219. Gross is summed from the parts, so the line adds up whatever the cut.
    l.vat = net * rate / 10000;
    l.gross = l.net + l.vat;
    l.vat_rate_bp = rate;
    if (rate == 0) l.vat_nature = "N4";
    return l;
  }

  store::Charge NewCharge(charge::CreateInput in) {
    return db()
        .RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          return svc_->CreateTx(c, tx, marina_, owner_.Actor(), in);
        })
        .charge;
  }

  // A manual charge of the customer due on the day.
  store::Charge Charge(std::string_view due, std::vector<charge::LineInput> lines) {
    charge::CreateInput in;
    in.origin_type = "manual";
    in.customer_id = customer_;
    in.description = "Varie";
    in.due_on = calendar::Parse(due);
    in.lines = std::move(lines);
    return NewCharge(std::move(in));
  }

  template <class F>
  auto InTx(F&& fn) {
    // The callable's own return type passes through, so one helper serves operations with
    // different results.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return fn(c, tx); });
  }

  store::Payment Record(RecordInput in) {
    return InTx([&](const Context& c, store::Tx& tx) {
      return pay_->RecordTx(c, tx, marina_, owner_.Actor(), in);
    });
  }

  // Takes the customer as an argument, unlike Pay, which books on customer_.
  store::Payment Deposit(int64_t amount, std::string customer) {
    RecordInput in;
    in.customer_id = std::move(customer);
    in.kind = "deposit";
    in.method = "bank_transfer";
    in.amount = amount;
    return Record(std::move(in));
  }

  store::Payment Pay(int64_t amount) {
    RecordInput in;
    in.customer_id = customer_;
    in.kind = "payment";
    in.method = "bank_transfer";
    in.amount = amount;
    return Record(std::move(in));
  }

  store::Payment GetPay(const std::string& id) {
    return store::GetPayment(ctx_, db(), marina_, id);
  }

  Deps deps_;
  bool unwired_charges_ = false;
  std::unique_ptr<Service> pay_;
  std::string customer_;
};

}  // namespace vorlo::payment::testing
