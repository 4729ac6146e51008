/*
 * Runs the customer and boat import on a test database, calling the handler directly with rows
 * built from semicolon lines. One test feeds small files to a dry run and compares the rejected
 * and duplicate issues as text. The other applies a file in a transaction, counts what was stored
 * and then undoes it.
 */
#include "domain/customer/import.h"

#include <gtest/gtest.h>

#include <memory>

#include "csvimport/testing_test.h"
#include "domain/customer/service.h"
#include "domain/event/testing_test.h"

namespace vorlo::customer {
namespace {

// Rows of "kind;last_name;fiscal_code;vat_number;email;vessel_name;vessel_registration;
// vessel_loa_cm;vessel_beam_cm;vessel_draft_cm", numbered from 2 as under a header.
std::vector<csvimport::Row> CustomerImportRows(const std::vector<std::string>& lines) {
  return csvimport::testing::Rows({"kind", "last_name", "fiscal_code", "vat_number", "email",
                                   "vessel_name", "vessel_registration", "vessel_loa_cm",
                                   "vessel_beam_cm", "vessel_draft_cm"}, lines);
}

std::string CustomerImportIssues(const std::vector<csvimport::Issue>& issues) {
  return csvimport::testing::Issues(issues);
}

// The service is given pointers to the database, clock, audit writer and outbox, and the handler
// refers to the service. Members are declared dependencies first: C++ destroys them in reverse, so
// the handler goes before the service and the service before what it uses.
class CustomerImportTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.keys = keys_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    svc_ = std::make_unique<Service>(std::move(deps));
    handler_ = ImportHandler(*svc_);
  }

  // Each call starts with an empty report, so the issues of one case cannot leak into the next.
  csvimport::Report DryRun(const std::vector<std::string>& lines) {
    csvimport::Report report;
    handler_->DryRun(ctx_, db(), marina_, CustomerImportRows(lines), report);
    return report;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> svc_;
  std::shared_ptr<csvimport::EntityHandler> handler_;
};
VORLO_DB_SUITE(CustomerImportTest);

TEST_P(CustomerImportTest, RowsArePlannedAndJudgedOneByOne) {
  // This customer has its number as fiscal code and no VAT number; the last case finds it through
  // the VAT column.
  store::Customer known;
  known.id = store::NewID();
  known.marina_id = marina_.ID();
  known.kind = "company";
  known.company_name = "Bianchi Srl";
  known.fiscal_code = "01234567897";
  known.billing_address = store::JSON("{}");
  known.emails = known.phones = store::JSON("[]");
  known.locale = "it";
  known.created_at = known.updated_at = now_;
  store::InsertCustomer(ctx_, db(), known);

  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string rejected;
    std::string duplicates;
  };
  const Case cases[] = {
      {"limits of the measures",
       {"person;A;;;;Uno;;20000;5000;5000", "person;B;;;;Due;;20001;300;", "person;C;;;;Tre;;900;300;5001",
        "person;D;;;;Quattro;;900;300;-1", "person;E;;;;;;900;300;", "person;F;;;;Sei;;900;300;;"},
       "3:invalid/vessel_loa_cm 4:invalid/vessel_draft_cm 5:invalid/vessel_draft_cm "
       "6:required/vessel_name",
       ""},
      {"only a beam is no boat", {"person;A;;;;;;;350;"}, "", ""},
      {"registrations clash by letter case, not by spaces",
       {"person;A;;;;Uno;ge 1;900;300;", "person;B;;;;Due;GE 1;900;300;",
        "person;C;;;;Tre;GE1;900;300;"},
       "3:duplicate_in_file/vessel_registration=2", ""},
      {"the customer rules name their own fields and skip the boat",
       {"person;A;XXX;;not-mail;Uno;;abc;300;", "boat;B;;;;;;;;"},
       "2:fiscal_code_invalid/fiscal_code 2:invalid/emails 3:kind_invalid/kind", ""},
      {"a VAT number finds the stored fiscal code",
       {"company;Bianchi;;01234567897;;Uno;;900;300;"}, "", "2:customer_exists"},
  };
  for (const Case& c : cases) {
    csvimport::Report r = DryRun(c.lines);
    EXPECT_EQ(CustomerImportIssues(r.rejected), c.rejected) << c.name;
    EXPECT_EQ(CustomerImportIssues(r.duplicates), c.duplicates) << c.name;
  }
}

TEST_P(CustomerImportTest, ApplyGroupsRowsByCodeAndUndoTakesAllBack) {
  // The second line's code differs only in letter case, so its boat goes to Rossi and the name
  // "Ignored" is not stored. The two Blu lines have no code and stay two customers, the second
  // without a boat.
  std::vector<std::string> lines = {
      "person;Rossi;RSSMRA85T10A562S;;;Uno;GE 1;900;300;",
      "person;Ignored;rssmra85t10a562s;;;Due;GE 2;900;300;",
      "person;Blu;;;;Tre;;900;300;",
      "person;Blu;;;;;;;;",
  };
  std::vector<csvimport::Created> created;
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    csvimport::Report report;
    created = handler_->Apply(c, tx, marina_, CustomerImportRows(lines), report);
    EXPECT_TRUE(report.rejected.empty()) << CustomerImportIssues(report.rejected);
  });
  // First letters in creation order: Rossi with two boats, Blu with one, then Blu alone.
  std::string kinds;
  for (const csvimport::Created& c : created) kinds += c.entity_type[0];
  EXPECT_EQ(kinds, "cvvcvc") << "rows without codes are customers of their own";
  auto count = [&](std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); };
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers WHERE last_name = 'Ignored'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vessel_parties WHERE role = 'owner' AND "
                  "share_millis = 1000"),
            3);

  // A boat whose registration is known is a duplicate; its row's new customer still comes.
  csvimport::Report again = DryRun({"person;Verdi;;;;Quattro;ge 2;900;300;"});
  EXPECT_EQ(CustomerImportIssues(again.duplicates), "2:vessel_exists=GE 2");

  // A changed record refuses the undo, and the refusal leaves everything.
  db().Exec(ctx_, "UPDATE vessels SET version = 2 WHERE name = 'Tre'");
  EXPECT_THROW(db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                 handler_->Undo(c, tx, marina_, created);
               }),
               Error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vessels"), 3);
  // With the version back at 1, the same list can be undone in full.
  db().Exec(ctx_, "UPDATE vessels SET version = 1 WHERE name = 'Tre'");
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    handler_->Undo(c, tx, marina_, created);
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM vessels"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 0);
}

}  // namespace
}  // namespace vorlo::customer
