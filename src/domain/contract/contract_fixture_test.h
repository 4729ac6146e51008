// Fixtures of the contract service: a marina with the ledger harbour and its
// owner, price lists made through the price-list service, and a mailer that
// keeps what it is given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/magiclink/magiclink.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "domain/pricelist/service.h"
#include "store/customers.h"
#include "store/installments.h"
#include "store/vessels.h"

namespace vorlo::contract::testing {

class CaptureMailer final : public Mailer {
public:
  std::string QueueCustomerMailTx(const Context &, store::Runner &,
                                  const store::MarinaScope &,
                                  const Mail &mail) override {
    mails.push_back(mail);
    return "mail-" + std::to_string(mails.size());
  }
  std::vector<Mail> mails;
};

// The contract service over a marina with the ledger harbour and an owner, and
// the price-list service to give it a list.
class ContractServiceFixture : public event::testing::DBTest {
protected:
  // The mailer the contract service is built with; a fixture may build it
  // without one.
  virtual Mailer *ServiceMailer() { return &mailer_; }

  void SetUp() override {
    DBTest::SetUp();
    user_id_ = store::NewID();
    db().Exec(
        ctx_,
        "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
        "(?, 'o@porto.it', 'Owner', ?, ?)",
        {user_id_, now_, now_});
    owner_ = auth::Principal{
        .kind = "user",
        .user_id = user_id_,
        .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    occ_ = std::make_unique<occupancy::Service>(occupancy::Deps{
        .db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    prices_ = std::make_unique<pricelist::Service>(pricelist::Deps{
        .db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .occupancy = occ_.get(),
                                          .prices = prices_.get(),
                                          .mailer = ServiceMailer()});
    harbour_ = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
  }

  // What a price list of one contract type, valid from 2025 to 2027, charges:
  // one flat base rule of `amount_cents` per `unit` on its own nightly item and
  // revenue class.
  struct ListSeed {
    std::string_view class_code, class_name, item_code, item_name;
    std::string_view list_code, list_name, contract_type, unit;
    int64_t amount_cents = 0;  // per unit for every basis but "flat"
    std::string_view basis = "flat";
  };

  // Creates, saves and activates the list.
  void ActivateList(const ListSeed &l) {
    std::string rc = store::NewID();
    db().Exec(
        ctx_,
        "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
        {rc, marina_.ID(), std::string(l.class_code),
         R"({"it":")" + std::string(l.class_name) + R"("})", now_, now_});
    std::string item = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, "
              "vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, ?, "
              "'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, marina_.ID(), std::string(l.item_code),
               R"({"it":")" + std::string(l.item_name) + R"("})", rc, now_,
               now_});
    pricelist::Document d =
        prices_->Create(ctx_, owner_, marina_.ID(),
                        {std::string(l.list_code),
                         {std::string(l.list_name), std::nullopt},
                         calendar::Parse("2025-01-01"),
                         calendar::Parse("2027-12-31"),
                         {std::string(l.contract_type)}});
    pricelist::SaveRequest r{d.code,     d.name,           d.valid_from,
                             d.valid_to, d.contract_types, d.settings,
                             d.periods,  d.bands,          d.rules};
    r.settings.primary_items[std::string(l.contract_type)] = item;
    pricing::Rule rule;
    rule.stage = "base";
    rule.name = "Notte";
    rule.item_id = item;
    rule.basis = std::string(l.basis);
    rule.unit = std::string(l.unit);
    if (l.basis == "flat") {
      rule.amount_cents = money::Cents(l.amount_cents);
    } else {
      rule.unit_cents = money::Cents(l.amount_cents);
    }
    r.rules.push_back({rule, std::nullopt, "night"});
    auto saved = prices_->Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
    prices_->Activate(ctx_, &owner_, marina_.ID(), d.id, saved.document.version,
                      {});
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // Rebuilds the service with customer links under the public base "https://porto.example".
  void WithLinks() {
    links_ = std::make_unique<magiclink::Service>(
        magiclink::Deps{.db = &db(), .clock = &clock_, .base_url = "https://porto.example"});
    Deps deps = svc_->deps();
    deps.links = links_.get();
    svc_ = std::make_unique<Service>(deps);
  }
  // The token at the end of the link a mail carries.
  static std::string LinkToken(const Mail &m) {
    const std::string &url = m.values.at("link");
    return url.substr(url.rfind('/') + 1);
  }

  CaptureMailer mailer_;
  std::unique_ptr<magiclink::Service> links_;
  std::unique_ptr<occupancy::Service> occ_;
  std::unique_ptr<pricelist::Service> prices_;
  std::unique_ptr<Service> svc_;
  occupancy::testing::LedgerHarbour harbour_;
  auth::Principal owner_;
  std::string user_id_, customer_, vessel_;
};

// The annual list of 2,500.00 a year active, a customer whose mail address
// carries stray blanks and a vessel.
class ContractFixture : public ContractServiceFixture {
protected:
  // The annual list made active; a fixture may charge otherwise.
  virtual ListSeed AnnualList() const {
    return {.class_code = "moor",
            .class_name = "Ormeggi",
            .item_code = "MOORING",
            .item_name = "Ormeggio",
            .list_code = "ANN",
            .list_name = "Annuale",
            .contract_type = "annual",
            .unit = "year",
            .amount_cents = 250000};
  }

  void SetUp() override {
    ContractServiceFixture::SetUp();
    ActivateList(AnnualList());

    store::Customer c;
    c.id = customer_ = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = "Rossi";
    c.first_name = "Anna";
    c.billing_address = store::JSON("{}");
    c.locale = "it";
    c.emails = store::JSON(R"([{"label":"","value":"  anna@example.org "}])");
    c.phones = store::JSON("[]");
    c.created_at = c.updated_at = now_;
    store::InsertCustomer(ctx_, db(), c);

    store::Vessel v;
    v.id = vessel_ = store::NewID();
    v.marina_id = marina_.ID();
    v.name = "Aurora";
    v.registration = "GE 1";
    v.hull_type = "other";
    v.loa_cm = 900;
    v.beam_cm = 300;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
  }

  // An annual mooring of the customer's vessel on the berth from 2025-07-01 to 2026-06-30.
  MooringInput AnnualMooring(int berth) {
    MooringInput in;
    in.term = "annual";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = calendar::Parse("2025-07-01");
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.starts_on;
    s.last = calendar::Parse("2026-06-30");
    in.placements = {s};
    return in;
  }

  // The error's validation fields as "field/code", else its text.
  template <class F> std::vector<std::string> Refusal(F &&fn) {
    try {
      fn();
    } catch (const Error &e) {
      std::vector<std::string> out;
      if (auto *v = errors::As<auth::ValidationError>(e)) {
        for (const auto &f : v->fields)
          out.push_back(f.field + "/" + f.code);
      } else {
        out.push_back(e.what());
      }
      return out;
    }
    return {"<no error>"};
  }
};

// A service that seals settlement references, and an annual mooring contract on the first berth
// from 2025-07-01 to 2026-06-30 whose planned instalments are gone, for tests that write their own.
class AnnualContractFixture : public ContractFixture {
protected:
  void SetUp() override {
    ContractFixture::SetUp();
    Deps deps = svc_->deps();
    deps.keys = &keys_;
    deps.mailer = &mailer_;
    keyed_ = std::make_unique<Service>(deps);
    c_ = svc_->CreateContract(ctx_, &owner_, marina_.ID(), AnnualMooring(0)).row;
    db().Exec(ctx_, "DELETE FROM installments WHERE contract_id = ?", {c_.id});
  }

  // An instalment of the contract in the given status; a paid one was settled by hand in cash.
  store::Installment Instalment(int64_t seq, std::string_view due_on, int64_t amount,
                                std::string_view status) {
    store::Installment i;
    i.id = store::NewID();
    i.marina_id = marina_.ID();
    i.contract_id = c_.id;
    i.plan_version = 1;
    i.seq = seq;
    i.kind = "installment";
    i.issue_on = i.due_on = calendar::Parse(due_on);
    i.amount_cents = amount;
    i.status = std::string(status);
    if (i.status != "scheduled") i.issued_at = now_;
    if (i.status == "paid") {
      i.settlement_source = "manual";
      i.settlement_method = "cash";
      i.settled_on = i.due_on;
      i.settled_at = now_;
    }
    if (i.status == "cancelled") i.cancelled_at = now_;
    i.created_at = i.updated_at = now_;
    store::InsertInstallments(ctx_, db(), {i});
    return i;
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> keyed_;
  store::Contract c_;
};

// The transit list of 50.00 a night active beside the annual one.
class TransitFixture : public ContractFixture {
protected:
  void SetUp() override {
    ContractFixture::SetUp();
    ActivateList({.class_code = "trn", .class_name = "Transiti", .item_code = "TRANSIT",
                  .item_name = "Transito", .list_code = "TRN", .list_name = "Transiti",
                  .contract_type = "transit", .unit = "night", .amount_cents = 5000});
  }

  // A held transit of three nights from 1 July 2025 on the berth.
  store::Contract HeldTransit(int berth) {
    TransitInput in;
    in.vessel_id = vessel_;
    in.customer_id = customer_;
    in.arrival = calendar::Parse("2025-07-01");
    in.departure = in.arrival.AddDays(3);
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.arrival;
    s.last = in.departure.AddDays(-1);
    in.placements = {s};
    return svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in).row;
  }
};

// The online booking service's hooks as heard; the approval request fails when told to.
class RecordingOnlineHooks final : public OnlineHooks {
public:
  void OnOnlineApprovalRequestedTx(const Context &, store::Runner &, const store::MarinaScope &,
                                   const store::Contract &c, std::string_view reason) override {
    if (fail)
      throw Error("hooks: booking service down");
    heard.push_back(c.id + " " + std::string(reason));
  }
  void OnOnlineConfirmedTx(const Context &, store::Runner &, const store::MarinaScope &,
                           const store::Contract &c) override {
    confirmed.push_back(c.id + "/" + c.status);
  }
  std::vector<std::string> heard;
  std::vector<std::string> confirmed;
  bool fail = false;
};

} // namespace vorlo::contract::testing
