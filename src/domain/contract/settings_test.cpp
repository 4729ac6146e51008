/*
 * Runs the marina's contract settings through a service that holds a key ring and checks what
 * reaches the database, the audit log and each caller. Patches go in through
 * UpdateContractSettings; the result is compared with the returned Settings, with the raw row read
 * straight from the store, and with the newest audit entry. One test follows a row through a
 * series of saves, so its expected versions build on each other. The others cover refused patches,
 * and what a role, a missing key ring or a foreign marina id withholds.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/settings.h"
#include "store/contract_settings.h"

namespace vorlo::contract {
namespace {

class ContractSettingsTest : public testing::ContractFixture {
 protected:
  // The base set-up has to run first, because the service built here takes addresses and raw
  // pointers of the fixture's members. The key is generated for each set-up, so no test can rely
  // on a fixed ciphertext.
  void SetUp() override {
    ContractFixture::SetUp();
    keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
    sealed_ = std::make_unique<Service>(Deps{.db = &db(),
                                             .clock = &clock_,
                                             .audit = &audit_,
                                             .outbox = &outbox_,
                                             .occupancy = occ_.get(),
                                             .prices = prices_.get(),
                                             .mailer = &mailer_,
                                             .keys = &*keys_});
  }

  // A user whose only grant is the given role in the fixture's marina, so a refusal or a masked
  // value can be put down to that role alone.
  auth::Principal As(auth::Role role) {
    return auth::Principal{.kind = "user",
                           .user_id = user_id_,
                           .grants = {{org_id_, marina_.ID(), role}}};
  }

  // Takes the newest settings entry, with the id breaking a tie between entries of the same time.
  // Without an entry the result is JSON null, so a comparison on one of its keys fails the test
  // instead of crashing it.
  nlohmann::json LastAudit() {
    auto row = db().QueryRow(ctx_,
                             "SELECT diff FROM audit_log WHERE action = 'contract_settings.update' "
                             "ORDER BY created_at DESC, id DESC LIMIT 1",
                             {});
    if (!row) return nullptr;
    return nlohmann::json::parse(row->Text(0));
  }

  // Declared before sealed_ and so destroyed after it: the service keeps a pointer to the key ring
  // held in here, which must not be reset while the service lives.
  std::optional<crypto::KeyRing> keys_;
  std::unique_ptr<Service> sealed_;
};
VORLO_DB_SUITE(ContractSettingsTest);

TEST_P(ContractSettingsTest, DefaultsThenFirstSaveIsVersionTwoAndAuditNamesFieldsOnly) {
  // Nothing is stored yet, but the defaults already report version 1. That is the version the
  // first save below has to expect.
  Settings s = sealed_->GetContractSettings(ctx_, &owner_, marina_.ID());
  EXPECT_FALSE(s.row.stored);
  EXPECT_EQ(s.row.version, 1);
  EXPECT_EQ(s.row.signature_driver, "paper");
  EXPECT_TRUE(s.row.require_paper_scan);
  EXPECT_FALSE(s.bank);

  SettingsPatch p;
  p.default_policy = PolicyInput{};
  p.signature_driver = "provider";
  p.provider_code = "  acme  ";
  // Zero arrears days and 365 renewal days sit on the edge of what is accepted; the next test has
  // -1 and 366 refused.
  p.arrears_days = 0;
  p.renewal_deadline_days = 365;
  p.required_fields = std::vector<std::string>{"address", "address"};
  // Spaces and lower case go in on purpose: the IBAN comes back without any space and in capitals,
  // 27 characters long.
  p.bank_details = BankDetails{" it60 x054 2811 1010 0000 0123 456 ", "Porto Srl", "Banca", "BPMOIT22"};
  p.office_email = " ufficio@porto.it ";
  Settings u = sealed_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 1, p);
  EXPECT_EQ(u.row.version, 2);
  EXPECT_EQ(u.row.provider_code, "acme");
  EXPECT_EQ(u.row.arrears_days, 0);
  // The repeated name is kept as given; required fields are not reduced to distinct ones.
  EXPECT_EQ(u.row.required_fields.bytes(), R"(["address","address"])");
  ASSERT_TRUE(u.bank);
  EXPECT_EQ(u.bank->iban, "IT60X0542811101000000123456");
  EXPECT_FALSE(u.bank_masked);
  EXPECT_EQ(u.office_email, "ufficio@porto.it");
  EXPECT_EQ(u.policy.release_policy, "with_consent");
  EXPECT_EQ(u.policy.version, 2);

  // The row keeps only ciphertext; the audit entry keeps only names.
  store::ContractSettings row = store::GetContractSettings(ctx_, db(), marina_, now_);
  EXPECT_EQ(row.bank_details_enc.find("IT60"), std::string::npos);
  EXPECT_EQ(row.office_email_enc.find("porto"), std::string::npos);
  nlohmann::json diff = LastAudit();
  // The names come in the order of the fields in SettingsPatch, not in the order they were set
  // above: renewal_deadline_days precedes arrears_days although it was assigned later.
  EXPECT_EQ(diff["fields"],
            nlohmann::json({"default_policy", "signature_driver", "provider_code",
                            "renewal_deadline_days", "arrears_days", "required_fields",
                            "bank_details", "office_email"}));
  EXPECT_EQ(diff["signature_driver"], "provider");
  std::string text = diff.dump();
  EXPECT_EQ(text.find("IT60"), std::string::npos);
  EXPECT_EQ(text.find("ufficio"), std::string::npos);

  // Expected version 0 applies whatever the current one; a stale one is refused.
  SettingsPatch q;
  q.marina_countersign = true;
  EXPECT_EQ(sealed_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, q).row.version, 3);
  try {
    // The row stands at version 3 after the save before, so expecting 2 is stale.
    sealed_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 2, q);
    ADD_FAILURE() << "stale version accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrVersionMismatch)) << e.what();
  }

  // All four bank values empty and an empty e-mail remove the stored secrets.
  SettingsPatch clear;
  clear.bank_details = BankDetails{};
  clear.office_email = "";
  Settings c = sealed_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, clear);
  EXPECT_FALSE(c.bank);
  EXPECT_EQ(c.office_email, "");
  EXPECT_TRUE(c.row.bank_details_enc.empty());
}

TEST_P(ContractSettingsTest, EveryFieldProblemInOneErrorAndNothingSaved) {
  struct Case {
    const char* name;
    SettingsPatch patch;
    std::vector<std::string> want;
  };
  // Lets each case build its patch inside the table, setting just the fields that matter and
  // leaving the rest absent.
  auto P = [](auto fn) {
    SettingsPatch p;
    fn(p);
    return p;
  };
  std::vector<Case> cases = {
      {"all at once", P([](SettingsPatch& p) {
         p.signature_driver = "fax";
         p.signature_days = 0;
         p.signature_reminder_days = 31;
         p.renewal_deadline_days = 366;
         p.arrears_days = -1;
         p.insurance_policy = "ignore";
         // "address" is a known field and the other two are not, which is why
         // required_fields/invalid is wanted twice: one problem for each bad entry, not one for
         // the list.
         p.required_fields = std::vector<std::string>{"address", "birth_date", "x"};
         p.bank_details = BankDetails{std::string(35, 'A'), "", "", ""};
         p.office_email = "nobody";
       }),
       {"signature_driver/invalid", "signature_days/invalid", "signature_reminder_days/invalid",
        "renewal_deadline_days/invalid", "arrears_days/invalid", "insurance_policy/invalid",
        "required_fields/invalid", "required_fields/invalid", "bank_details/too_long",
        "office_email/invalid"}},
      {"provider without code", P([](SettingsPatch& p) { p.signature_driver = "provider"; }),
       {"provider_code/required"}},
      {"signature days 91", P([](SettingsPatch& p) { p.signature_days = 91; }),
       {"signature_days/invalid"}},
      {"bic too long", P([](SettingsPatch& p) { p.bank_details = BankDetails{"", "", "", "ABCDEFGHIJKL"}; }),
       {"bank_details/too_long"}},
      {"release policy", P([](SettingsPatch& p) {
         p.default_policy = PolicyInput{};
         p.default_policy->release_policy = "always";
       }),
       {"policy.release_policy/invalid"}},
  };
  for (const Case& c : cases) {
    // Expected version 0 compares none, so the patch itself is the only ground for a refusal.
    EXPECT_EQ(Refusal([&] { sealed_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, c.patch); }),
              c.want)
        << c.name;
  }
  // The row is still the unsaved default, which shows that no case wrote even its valid part.
  EXPECT_FALSE(store::GetContractSettings(ctx_, db(), marina_, now_).stored);
}

TEST_P(ContractSettingsTest, PermissionsKeysAndMasking) {
  SettingsPatch p;
  p.bank_details = BankDetails{"IT60X0542811101000000123456", "Porto Srl", "", ""};
  p.office_email = "ufficio@porto.it";
  sealed_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, p);

  // The dock reads contracts and customers but may not collect payments.
  auth::Principal dock = As(auth::Role::kDock);
  Settings d = sealed_->GetContractSettings(ctx_, &dock, marina_.ID());
  ASSERT_TRUE(d.bank);
  EXPECT_TRUE(d.bank_masked);
  // Of the 27 characters only the last four, 3456, remain behind the four bullets; the holder's
  // name is not masked.
  EXPECT_EQ(d.bank->iban, "\u2022\u2022\u2022\u2022" "3456");
  EXPECT_EQ(d.bank->holder, "Porto Srl");
  EXPECT_EQ(d.office_email, "ufficio@porto.it");
  // Exactly four bytes is not longer than four, so the text comes back whole and without bullets.
  EXPECT_EQ(MaskIBAN("IT60"), "IT60");

  // A provider code needs "providers.configure", whatever its value.
  auth::Principal office = As(auth::Role::kOffice);
  SettingsPatch code;
  // Even an empty code counts as present in the patch, and presence is what calls for the
  // permission.
  code.provider_code = "";
  EXPECT_EQ(Refusal([&] { sealed_->UpdateContractSettings(ctx_, &office, marina_.ID(), 0, code); }),
            std::vector<std::string>{"auth: forbidden"});

  // Without a key ring the secrets are left out and cannot be set.
  EXPECT_FALSE(svc_->GetContractSettings(ctx_, &owner_, marina_.ID()).bank);
  EXPECT_EQ(Refusal([&] { svc_->UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, p); }),
            std::vector<std::string>{"contract: key ring not wired"});

  // A sealed value copied into another marina's row does not open there.
  store::ContractSettings mine = store::GetContractSettings(ctx_, db(), marina_, now_);
  // Only the marina id differs between the two rows. The ciphertext is the same, so the failure to
  // open comes from the sealing context.
  store::ContractSettings other = mine;
  other.marina_id = store::NewID();
  EXPECT_TRUE(BankDetailsOf(&*keys_, mine));
  EXPECT_FALSE(BankDetailsOf(&*keys_, other));
  EXPECT_EQ(OfficeEmailOf(&*keys_, other), "");
}

}  // namespace
}  // namespace vorlo::contract
