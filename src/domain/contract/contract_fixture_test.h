// A marina with the ledger harbour, an annual price list active from 2025 to 2027, a customer
// whose mail address carries stray blanks and a vessel, and the contract service over them with
// a mailer that keeps what it is given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "domain/pricelist/service.h"
#include "store/customers.h"
#include "store/vessels.h"

namespace vorlo::contract::testing {

class CaptureMailer final : public Mailer {
 public:
  std::string QueueCustomerMailTx(const Context&, store::Runner&, const store::MarinaScope&,
                                  const Mail& mail) override {
    mails.push_back(mail);
    return "mail-" + std::to_string(mails.size());
  }
  std::vector<Mail> mails;
};

class ContractFixture : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    user_id_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                    "(?, 'o@porto.it', 'Owner', ?, ?)",
              {user_id_, now_, now_});
    owner_ = auth::Principal{.kind = "user", .user_id = user_id_,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    occ_ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    prices_ = std::make_unique<pricelist::Service>(
        pricelist::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .occupancy = occ_.get(),
                                          .prices = prices_.get(), .mailer = &mailer_});
    harbour_ = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);

    std::string rc = store::NewID();
    db().Exec(ctx_, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
                    "updated_at) VALUES (?, ?, 'moor', '{\"it\":\"Ormeggi\"}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    std::string item = store::NewID();
    db().Exec(ctx_, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                    "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'MOORING', "
                    "'{\"it\":\"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, marina_.ID(), rc, now_, now_});
    pricelist::Document d = prices_->Create(
        ctx_, owner_, marina_.ID(),
        {"ANN", {"Annuale", std::nullopt}, calendar::Parse("2025-01-01"), calendar::Parse("2027-12-31"), {"annual"}});
    pricelist::SaveRequest r{d.code,    d.name,    d.valid_from, d.valid_to, d.contract_types,
                             d.settings, d.periods, d.bands,      d.rules};
    r.settings.primary_items["annual"] = item;
    pricing::Rule rule;
    rule.stage = "base";
    rule.name = "Notte";
    rule.item_id = item;
    rule.basis = "flat";
    rule.unit = "year";
    rule.amount_cents = money::Cents(250000);
    r.rules.push_back({rule, std::nullopt, "night"});
    auto saved = prices_->Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
    prices_->Activate(ctx_, &owner_, marina_.ID(), d.id, saved.document.version, {});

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

  // The error's validation fields as "field/code", else its text.
  template <class F>
  std::vector<std::string> Refusal(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      std::vector<std::string> out;
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      } else {
        out.push_back(e.what());
      }
      return out;
    }
    return {"<no error>"};
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  CaptureMailer mailer_;
  std::unique_ptr<occupancy::Service> occ_;
  std::unique_ptr<pricelist::Service> prices_;
  std::unique_ptr<Service> svc_;
  occupancy::testing::LedgerHarbour harbour_;
  auth::Principal owner_;
  std::string user_id_, customer_, vessel_;
};

}  // namespace vorlo::contract::testing
