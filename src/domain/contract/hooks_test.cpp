/*
 * Checks how the contract service reaches its optional collaborators, billing and mail. A
 * recording billing hook turns calls into text, so that one comparison covers their order, the
 * actor and the detail passed on. The mail test goes through the real mail service down to the
 * message_log table, then checks which mailer is chosen when two are given. The services are built
 * directly from Deps, with just the collaborators a test needs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/keyring.h"
#include "domain/contract/service.h"
#include "domain/event/testing_test.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"

namespace vorlo::contract {
namespace {

// Records each call as "hook actor-type:actor-id detail".
class RecordingBilling final : public BillingHooks {
 public:
  void OnContractClosedTx(const Context&, store::Runner&, const store::MarinaScope&,
                          const audit::Actor& a, const store::Contract&,
                          std::string_view change) override {
    calls.push_back("closed " + a.type + ":" + a.id + " " + std::string(change));
  }
  void OnContractRepricedTx(const Context&, store::Runner&, const store::MarinaScope&,
                            const audit::Actor& a, const store::Contract&,
                            std::string_view reason) override {
    calls.push_back("repriced " + a.type + ":" + a.id + " " + std::string(reason));
  }
  void OnInstallmentIssuedTx(const Context&, store::Runner&, const store::MarinaScope&,
                             const audit::Actor& a, const store::Contract&,
                             const store::Installment& i) override {
    calls.push_back("issued " + a.type + ":" + a.id + " " + i.id);
  }
  void OnTransitConfirmedTx(const Context&, store::Runner&, const store::MarinaScope&,
                            const audit::Actor& a, const store::Contract&) override {
    // This hook receives no reason or instalment, so its entry ends right after the actor id.
    calls.push_back("confirmed " + a.type + ":" + a.id);
  }
  std::vector<std::string> calls;
};

class ContractHooksTest : public event::testing::DBTest {
 protected:
  // The base set-up runs first because the mail service is built on the fixture's database and
  // clock.
  void SetUp() override {
    DBTest::SetUp();
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, crypto::ParseKeyRing(crypto::GenerateKey()),
        std::make_shared<notify::LogTransport>(log::Logger()), "https://x", log::Logger());
  }
  std::unique_ptr<notify::Service> mail_;
};
VORLO_DB_SUITE(ContractHooksTest);

TEST_P(ContractHooksTest, BillingHooksCarryTheActorAndAreOptional) {
  // The contract and the instalment exist in memory only. Neither is inserted, so the four calls
  // must work without stored rows.
  store::Contract c;
  c.id = store::NewID();
  store::Installment inst;
  inst.id = "inst-1";
  // A device principal must reach billing as "device:dev-1". A default Who stands for the system
  // and has an empty id, which is why the expected entries contain "system:" with nothing after
  // the colon.
  Who device;
  device.principal = auth::Principal{.kind = "device", .device_id = "dev-1"};

  Service bare(Deps{.db = &db(), .clock = &clock_});
  EXPECT_EQ(bare.mailer(), nullptr);
  RecordingBilling billing;
  Service wired(Deps{.db = &db(), .clock = &clock_, .billing = &billing});
  db().RunInTx(ctx_, [&](const Context& ctx, store::Tx& tx) {
    // Both services make the same four calls. The bare one has no billing hook and must simply
    // return, so eight calls leave four recorded entries.
    for (const Service* s : {&bare, &wired}) {
      s->ClosedTx(ctx, tx, marina_, device, c, "terminated");
      s->RepricedTx(ctx, tx, marina_, Who{}, c, "move");
      s->InstallmentIssuedTx(ctx, tx, marina_, device, c, inst);
      s->TransitConfirmedTx(ctx, tx, marina_, Who{}, c);
    }
  });
  EXPECT_EQ(billing.calls, (std::vector<std::string>{
                               "closed device:dev-1 terminated", "repriced system: move",
                               "issued device:dev-1 inst-1", "confirmed system:"}));
}

TEST_P(ContractHooksTest, MailsQueueOnceThroughTheMailService) {
  Service svc(Deps{.db = &db(), .clock = &clock_, .notify = mail_.get()});
  // No mailer was given here, so a non-null result shows that one was made from the mail service.
  ASSERT_NE(svc.mailer(), nullptr);
  Mail m;
  m.template_name = "installment_payment_request";
  m.to = "guest@example.org";
  m.locale = "it";
  m.dedupe_key = "installment:i-1:issued";
  m.values = {{"contract_code", "ORM-2025-0001"}};
  m.document_ids = {"doc-1"};
  m.source_type = "installment";
  m.source_id = "i-1";
  std::string first, second;
  db().RunInTx(ctx_, [&](const Context& ctx, store::Tx& tx) {
    first = svc.mailer()->QueueCustomerMailTx(ctx, tx, marina_, m);
    // The same dedupe key inside the same transaction: the second call must find the first message
    // before it is committed and return its id.
    second = svc.mailer()->QueueCustomerMailTx(ctx, tx, marina_, m);
  });
  // Two empty ids would also be equal, so the first is checked on its own.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  auto rows = db().Query(ctx_,
                         "SELECT template, marina_id FROM message_log "
                         "WHERE dedupe_key = 'installment:i-1:issued'",
                         {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(0), "installment_payment_request");
  EXPECT_EQ(rows[0].Text(1), marina_.ID());

  // An explicit mailer wins over the mail service.
  class NullMailer final : public Mailer {
   public:
    // The returned text is not read. The test compares the address of the mailer, which is enough
    // to tell which one was chosen.
    std::string QueueCustomerMailTx(const Context&, store::Runner&, const store::MarinaScope&,
                                    const Mail&) override {
      return "explicit";
    }
  } explicit_mailer;
  Service chosen(Deps{.db = &db(), .clock = &clock_, .notify = mail_.get(),
                      .mailer = &explicit_mailer});
  EXPECT_EQ(chosen.mailer(), &explicit_mailer);
}

}  // namespace
}  // namespace vorlo::contract
