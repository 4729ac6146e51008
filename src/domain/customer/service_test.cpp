/*
 * Drives customer::Service against a database through a parameterised fixture, mostly as an office
 * user of one marina. A typical step calls an operation, checks its answer, then looks behind it
 * at the stored row, the newest audit diff or the row counts of the audit and outbox tables, so
 * that a refused change is also shown to have left nothing. Within a test the steps build on each
 * other: versions, counts and archive states carry over from one call to the next. The last test
 * needs no database, as it feeds a hand-made history straight to LatestConsents.
 */
#include "domain/customer/service.h"

#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "store/audit.h"
#include "store/db/errors.h"

namespace vorlo::customer {
namespace {

// Wires a Service to a real audit writer, outbox and key ring. The database, context, clock and
// the two marinas come from the base class; the file store in Deps stays null, which is enough
// because no test here anonymises a customer.
class CustomerServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Must run first: the lines below already use the database, the organisation and the marina
    // that the base provides.
    DBTest::SetUp();
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    // Copied, not moved, so the test keeps the same ring and can open what the service sealed.
    deps.keys = keys_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    svc_ = std::make_unique<Service>(std::move(deps));
    // The user needs a real row, since a consent answers its recorder's name by looking it up
    // there.
    user_id_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_id_, "office@example.org", "Anna Ufficio", now_, now_});
    // The grant covers marina_ alone; customers of other_ must stay out of reach for this
    // principal.
    office_ = auth::Principal{.kind = "user",
                              .user_id = user_id_,
                              .grants = {{org_id_, marina_.ID(), auth::Role::kOffice}}};
  }

  // Kind and last name are the least a valid person needs. An empty first name is left absent, not
  // passed as an empty text, which would mean clearing it.
  static Patch Person(std::string last, std::string first = "") {
    Patch p;
    p.kind = "person";
    p.last_name = std::move(last);
    if (!first.empty()) p.first_name = std::move(first);
    return p;
  }

  CreateResult Create(const Patch& p) { return svc_->Create(ctx_, office_, marina_.ID(), p); }

  // The (field, code) pairs of a validation error thrown by fn; empty when fn succeeds.
  template <class F>
  std::vector<std::string> Refusal(F&& fn) {
    // The pairs keep the order in which the service collected them, so callers can compare order
    // as well. Another kind of Error fails the test here, and thus cannot pass for a success
    // although the result is empty too.
    try {
      fn();
    } catch (const Error& e) {
      auto* v = errors::As<auth::ValidationError>(e);
      EXPECT_NE(v, nullptr) << e.what();
      std::vector<std::string> out;
      if (v) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      }
      return out;
    }
    return {};
  }

  // Success counts as a failure as well. Matching by errors::Is compares with the sentinel, not
  // with the message text.
  template <class F>
  void ExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }

  // Counts the whole table, across marinas. The name is spliced into the SQL because a placeholder
  // cannot stand for a table, so pass literals only.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + std::string(table))->Int(0);
  }

  // The newest audit diff without blanks (PostgreSQL keeps JSONB in a layout of its own).
  std::string LastDiff() {
    // Blanks inside values vanish too, so a text searched for in the result must be written
    // without any.
    auto page = store::ListAudit(ctx_, db(), marina_, {}, "", 1);
    if (page.items.empty()) return "";
    std::string out;
    for (char ch : page.items.front().diff.bytes()) {
      if (ch != ' ') out.push_back(ch);
    }
    return out;
  }

  // The service holds raw pointers to the outbox and the audit writer. Both are declared before
  // svc_, so they are destroyed after it.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> svc_;
  std::string user_id_;
  auth::Principal office_;
};

TEST_P(CustomerServiceTest, CreateNormalisesAuditsAndAnnounces) {
  Patch p = Person("  Rossi ", "Mario");
  p.fiscal_code = "rssmra85t10a562s";
  p.emails = std::vector<Contact>{{" casa ", " Mario@Example.IT "}, {"", "mario@example.it"}};
  p.phones = std::vector<Contact>{{"", "333 123 4567"}};
  // " vip " trims to a repeat of "vip" and is dropped, while "Sail" keeps its capital: tags are
  // not case-folded.
  p.tags = std::vector<std::string>{"vip", " vip ", "Sail"};
  p.iban = "it60 x054 2811 1010 0000 0123 456";
  // 365 days is the upper end of the range; the validation test refuses 366.
  p.payment_terms = PaymentTerms{365, true};
  CreateResult r = Create(p);
  const Customer& c = r.customer;
  EXPECT_EQ(c.last_name, "Rossi");
  EXPECT_EQ(c.display_name, "Rossi Mario");
  EXPECT_EQ(c.fiscal_code, "RSSMRA85T10A562S");
  ASSERT_EQ(c.emails.size(), 1u) << "repeats collapse into the first";
  EXPECT_EQ(c.emails[0], (Contact{"casa", "mario@example.it"}));
  EXPECT_EQ(c.phones[0].value, "+393331234567");
  EXPECT_EQ(c.tags, (std::vector<std::string>{"vip", "Sail"}));
  EXPECT_EQ(c.locale, "it");
  // Each \xE2\x80\xA2 is one bullet in UTF-8: IT and two bullets, a group of four bullets, then
  // 3456.
  EXPECT_EQ(c.iban_masked, "IT\xE2\x80\xA2\xE2\x80\xA2 \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 3456");
  EXPECT_EQ(c.version, 1);
  EXPECT_TRUE(r.possible_duplicates.empty());

  // Reads the row past the service, whose answer only carries the masked IBAN.
  store::Customer row = store::GetCustomer(ctx_, db(), marina_, c.id);
  EXPECT_EQ(row.iban_last4, "3456");
  EXPECT_EQ(row.iban_enc.find("IT60"), std::string::npos) << "never stored in clear";
  // Opening needs the same context as sealing, so this also pins that the value is bound to this
  // customer's id.
  EXPECT_EQ(keys_.DecryptString(row.iban_enc, IBANContext(c.id)), "IT60X0542811101000000123456");
  // Lower-cased, first name before last, unlike the display name; the phone is reduced to digits,
  // so +393331234567 loses its plus.
  EXPECT_EQ(row.search_text, "mario rossi rssmra85t10a562s mario@example.it 393331234567");
  std::string diff = LastDiff();
  EXPECT_NE(diff.find("\"kind\":\"person\""), std::string::npos) << diff;
  EXPECT_NE(diff.find("\"iban\""), std::string::npos) << diff;
  EXPECT_EQ(diff.find("IT60"), std::string::npos) << "field names only";
  EXPECT_EQ(Count("outbox_events"), 1);

  // The same fiscal code or e-mail makes a possible duplicate; a different marina does not.
  Patch twin = Person("Rossi");
  // The twin has no fiscal code, so the match has to come from the e-mail, which differs in case
  // until it is normalised.
  twin.emails = std::vector<Contact>{{"", "MARIO@example.it"}};
  CreateResult second = Create(twin);
  ASSERT_EQ(second.possible_duplicates.size(), 1u);
  EXPECT_EQ(second.possible_duplicates[0].id, c.id);
  EXPECT_EQ(second.possible_duplicates[0].primary_email, "mario@example.it");
  // Asked from the first customer, the twin is found as well, and the customer does not list
  // itself.
  EXPECT_EQ(svc_->Duplicates(ctx_, office_, marina_.ID(), c.id).size(), 1u);
}

// Each case gives the exact refusals in order; an empty list marks a patch that must be accepted.
TEST_P(CustomerServiceTest, ValidationCollectsEveryFieldInOrderAndStoresNothing) {
  struct Case {
    const char* name;
    Patch patch;
    std::vector<std::string> want;
  };
  Patch no_kind;
  no_kind.last_name = "X";
  Patch long_last;
  long_last.kind = "person";
  // One overlong name gives two refusals: the text is too long, and the person is still left
  // without a last name.
  long_last.last_name = std::string(101, 'a');
  Patch many;
  // Starts from a valid person, so kind and names add no refusals and each line below accounts for
  // one.
  many = Person("Rossi");
  many.fiscal_code = "01234567897";  // a company code on a person
  // Only the check digit is wrong. For 0123456789 the odd places add up to 20 and the doubled even
  // places to 23; 43 needs a 7 to reach 50, as in the code above, not a 0.
  many.vat_number = "01234567890";
  many.sdi_code = "AB";
  many.pec = "Mario <m@x.it>";
  many.billing_address = Address{.country = "ITA"};
  many.nationality = "I";
  many.locale = "IT";
  // Eleven copies of one address would collapse into a single entry, so the refusal shows that the
  // entries are counted before repeats are dropped.
  many.emails = std::vector<Contact>(11, Contact{"", "a@b.it"});
  // The number itself is fine; the label of 41 characters is what gets refused.
  many.phones = std::vector<Contact>{{std::string(41, 'l'), "3331234567"}};
  many.category = "vip";
  many.tags = std::vector<std::string>{" "};
  many.payment_terms = PaymentTerms{366, false};
  // Same account as the valid IBAN elsewhere in these tests, with check digits 61 in place of 60.
  many.iban = "IT61X0542811101000000123456";
  many.notes = std::string(5001, 'n');
  Patch company;
  company.kind = "company";
  company.fiscal_code = "RSSMRA85T10A562S";
  company.company_name = "Srl";
  Case cases[] = {
      {"no kind", no_kind, {"kind/required"}},
      {"too long", long_last, {"last_name/too_long", "last_name/required"}},
      {"company with a personal code", company, {}},
      {"many",
       many,
       {"fiscal_code/fiscal_code_invalid", "vat_number/vat_invalid", "sdi_code/invalid",
        "pec/invalid", "billing_address/invalid", "nationality/invalid", "locale/invalid",
        "emails/invalid", "phones/invalid", "category/invalid", "tags/invalid",
        "payment_terms/invalid", "iban/iban_invalid", "notes/too_long"}},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because the accepted company adds a row of its own.
    int64_t before = Count("customers");
    EXPECT_EQ(Refusal([&] { Create(c.patch); }), c.want) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(Count("customers"), before) << c.name;
    }
  }
  // Of the four cases only the company went through, hence one entry. This has to stay ahead of
  // the zero_days create below, which adds another.
  EXPECT_EQ(Count("audit_log"), 1);
  EXPECT_EQ(Count("outbox_events"), 1) << "only the valid create was announced";
  Patch twenty_one = Person("X");
  // As with the e-mails, 21 equal tags are refused although they would fold into one.
  twenty_one.tags = std::vector<std::string>(21, "t");
  EXPECT_EQ(Refusal([&] { Create(twenty_one); }), std::vector<std::string>{"tags/invalid"});
  Patch zero_days = Person("X");
  zero_days.payment_terms = PaymentTerms{0, false};
  EXPECT_TRUE(Refusal([&] { Create(zero_days); }).empty());
}

// Follows one customer from version 1 to 4, then through its archived and final states. Each
// Update passes the version the previous one left, so an added successful update shifts the
// numbers below it.
TEST_P(CustomerServiceTest, UpdateVersionsKindChangeAndFinalStates) {
  Patch p = Person("Rossi");
  p.fiscal_code = "RSSMRA85T10A562S";
  p.iban = "IT60X0542811101000000123456";
  Customer c = Create(p).customer;

  Patch change;
  change.kind = "company";
  change.company_name = "Rossi Srl";
  change.iban = "";
  Customer u = svc_->Update(ctx_, office_, marina_.ID(), c.id, 1, change);
  EXPECT_EQ(u.version, 2);
  EXPECT_EQ(u.fiscal_code, "RSSMRA85T10A562S") << "a personal code stays valid on a company";
  EXPECT_EQ(u.iban_masked, "");
  // The diff names only fields whose stored form changed, and in a fixed order; the untouched
  // fiscal code is missing from it.
  EXPECT_NE(LastDiff().find(R"("fields":["kind","company_name","iban"])"), std::string::npos)
      << LastDiff();

  // The row is at version 2 by now, so even an empty patch with version 1 is refused.
  ExpectErr([&] { svc_->Update(ctx_, office_, marina_.ID(), c.id, 1, {}); }, kErrVersionMismatch);
  Patch same;
  Customer again = svc_->Update(ctx_, office_, marina_.ID(), c.id, 2, same);
  EXPECT_EQ(again.version, 3) << "an empty patch is still stored and raises the version";

  Patch company_code;
  // This eleven-digit code is valid for a company but not for a person, which sets up the refusal
  // below.
  company_code.fiscal_code = "01234567897";
  svc_->Update(ctx_, office_, marina_.ID(), c.id, 3, company_code);
  Patch back;
  // The patch carries no fiscal code, yet the stored one is refused: a change of kind checks it
  // again under the new kind's rules.
  back.kind = "person";
  int64_t audits = Count("audit_log"), events = Count("outbox_events");
  EXPECT_EQ(Refusal([&] { svc_->Update(ctx_, office_, marina_.ID(), c.id, 4, back); }),
            std::vector<std::string>{"fiscal_code/fiscal_code_invalid"});
  EXPECT_EQ(svc_->Get(ctx_, office_, marina_.ID(), c.id).kind, "company");
  EXPECT_EQ(Count("audit_log"), audits) << "a refused update leaves no trace";
  EXPECT_EQ(Count("outbox_events"), events);

  ExpectErr([&] { svc_->Get(ctx_, office_, marina_.ID(), "not-a-uuid"); }, auth::kErrNotFound);
  ExpectErr([&] { svc_->Get(ctx_, office_, marina_.ID(), store::NewID()); }, auth::kErrNotFound);
  // Needs a principal of its own. A grant with an empty marina id reaches other_ too, while
  // office_ is bound to marina_.
  Customer elsewhere = svc_->Create(ctx_,
                                    auth::Principal{.kind = "user",
                                                    .user_id = user_id_,
                                                    .grants = {{org_id_, "", auth::Role::kOwner}}},
                                    other_.ID(), Person("Bianchi"))
                           .customer;
  ExpectErr([&] { svc_->Get(ctx_, office_, marina_.ID(), elsewhere.id); }, auth::kErrNotFound);
  // A viewer does hold a grant on this marina, so a write answers forbidden, where a stranger
  // would get not found.
  auth::Principal viewer{.kind = "user",
                         .user_id = user_id_,
                         .grants = {{org_id_, marina_.ID(), auth::Role::kViewer}}};
  ExpectErr([&] { svc_->Archive(ctx_, viewer, marina_.ID(), c.id); }, auth::kErrForbidden);

  svc_->Archive(ctx_, office_, marina_.ID(), c.id);
  ExpectErr([&] { svc_->Archive(ctx_, office_, marina_.ID(), c.id); }, store::kErrConflict);
  EXPECT_FALSE(IsZero(svc_->Get(ctx_, office_, marina_.ID(), c.id).archived_at));
  // The customer created in other_ does not count here, so c is the only archived one.
  EXPECT_EQ(svc_->List(ctx_, office_, marina_.ID(), "", 0, {.archived = true}).items.size(), 1u);
  svc_->Unarchive(ctx_, office_, marina_.ID(), c.id);
  ExpectErr([&] { svc_->Unarchive(ctx_, office_, marina_.ID(), c.id); }, store::kErrConflict);

  // Sets the final states straight in the table, so only the guards are under test. c was
  // unarchived just before, hence Archive can fail on nothing but the anonymised mark.
  db().Exec(ctx_, "UPDATE customers SET anonymized_at = ? WHERE id = ?", {now_, c.id});
  ExpectErr([&] { svc_->Archive(ctx_, office_, marina_.ID(), c.id); }, kErrAnonymized);
  Customer m = Create(Person("Verdi")).customer;
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = ?, archived_at = ? WHERE id = ?",
            {c.id, now_, m.id});
  // The SQL above left the version at 1, so the version matches and the refusal comes from the
  // merge.
  ExpectErr([&] { svc_->Update(ctx_, office_, marina_.ID(), m.id, 1, {}); }, kErrMerged);
}

TEST_P(CustomerServiceTest, ListSearchesFoldedTermsAndPhoneDigits) {
  Patch a = Person("Dell'Àcqua", "Lucia");
  // Kept for searching as 393337654321; the term "333 765 4321" without its blanks, 3337654321, is
  // a part of that.
  a.phones = std::vector<Contact>{{"", "+39 333 765 4321"}};
  a.category = "member";
  Customer ca = Create(a).customer;
  // A second customer that every filter below has to leave out.
  Create(Person("Bianchi"));
  auto ids = [&](ListFilter f) {
    std::vector<std::string> out;
    for (const Summary& s : svc_->List(ctx_, office_, marina_.ID(), "", 0, f).items) {
      out.push_back(s.id);
    }
    return out;
  };
  EXPECT_EQ(ids({.search = "ACQUA"}), std::vector<std::string>{ca.id});
  EXPECT_EQ(ids({.search = "333 765 4321"}), std::vector<std::string>{ca.id});
  EXPECT_EQ(ids({.category = "member"}), std::vector<std::string>{ca.id});
  EXPECT_EQ(Refusal([&] { svc_->List(ctx_, office_, marina_.ID(), "", 0, {.category = "x"}); }),
            std::vector<std::string>{"category/invalid"});
  ExpectErr([&] { svc_->List(ctx_, office_, marina_.ID(), "zzz", 0, {}); },
            store::kErrInvalidCursor);
}

TEST_P(CustomerServiceTest, ConsentsAreAHistory) {
  Customer c = Create(Person("Rossi")).customer;
  svc_->RecordConsent(ctx_, office_, marina_.ID(), c.id, {"marketing", " v1 ", true, "desk"});
  // Sets the second decision apart in time; with equal times, newest first would no longer be
  // settled by the clock.
  clock_.Set(now_ + std::chrono::seconds(5));
  Consent refused =
      svc_->RecordConsent(ctx_, office_, marina_.ID(), c.id, {"marketing", "v1", false, "desk"});
  EXPECT_FALSE(refused.granted);
  ASSERT_TRUE(refused.recorded_by.has_value());
  EXPECT_EQ(refused.recorded_by->name, "Anna Ufficio");

  std::vector<Consent> all = svc_->ListConsents(ctx_, office_, marina_.ID(), c.id);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, refused.id) << "newest first";
  EXPECT_EQ(all[1].policy_version, "v1") << "trimmed";

  EXPECT_EQ(Refusal([&] {
              // Three faults at once: an unknown kind, a source with a capital, and a version that
              // is empty once trimmed. They are reported with source before policy_version, unlike
              // the order of the struct.
              svc_->RecordConsent(ctx_, office_, marina_.ID(), c.id,
                                  {"terms", "   ", true, "Desk"});
            }),
            (std::vector<std::string>{"kind/invalid", "source/invalid", "policy_version/invalid"}));
  ExpectErr(
      [&] {
        // The kind and the texts are invalid too, yet the answer is not found: the customer is
        // looked up before the input is checked.
        svc_->RecordConsent(ctx_, office_, marina_.ID(), store::NewID(), {"terms", "", true, ""});
      },
      auth::kErrNotFound);
  EXPECT_EQ(svc_->ListConsents(ctx_, office_, marina_.ID(), c.id).size(), 2u);

  // The consent outlives its recorder; only the reference to the user is lost.
  db().Exec(ctx_, "DELETE FROM users WHERE id = ?", {user_id_});
  EXPECT_FALSE(svc_->ListConsents(ctx_, office_, marina_.ID(), c.id)[0].recorded_by.has_value())
      << "a deleted recorder reads as null";
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so the database tests above depend
// on this line.
VORLO_DB_SUITE(CustomerServiceTest);

TEST(CustomerConsents, LatestOfEachKindIsInForce) {
  using namespace std::chrono;
  Time t0 = Time(sys_days(2026y / 1 / 10));
  // Kind, decision and time vary; the rest is fixed filler. "terms" is a kind RecordConsent
  // refuses, but LatestConsents groups by whatever kind it finds.
  auto at = [&](std::string id, std::string kind, bool granted, Time t) {
    return Consent{std::move(id), std::move(kind), "v1", granted, "desk", std::nullopt, t};
  };
  // Out of order on purpose; "b" and "c" share a time, so the larger id wins.
  std::vector<Consent> history = {
      at("a", "marketing", true, t0),
      at("c", "privacy", false, t0 + hours(1)),
      at("d", "marketing", false, t0 + hours(2)),
      at("b", "privacy", true, t0 + hours(1)),
      at("e", "terms", true, t0),
  };
  std::vector<std::string> ids;
  for (const Consent& c : LatestConsents(history)) ids.push_back(c.id);
  // For marketing, d at two hours beats a at t0; for privacy, c beats b by id at one hour; e is
  // alone. Newest first, that gives d, c, e.
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "c", "e"}));
  EXPECT_TRUE(LatestConsents({}).empty());
}

}  // namespace
}  // namespace vorlo::customer
