/*
 * Exercises the marina service twice over: the parameterised suite runs against a real database
 * for each engine kind, and the plain tests at the end check the patch rules and the slug check
 * without one. Each service call goes through svc(), which builds a new Service over the fixture's
 * database, clock, audit writer and outbox, so results travel from one call to the next only
 * through those objects. Within a test the order of calls matters, because the expected version
 * numbers and the audit and event counts build on the earlier calls. Refusals are compared through
 * FieldErrorsOf for field lists and ExpectSentinel for single error values.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "domain/auth/account_rules.h"
#include "domain/auth/errors.h"
#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "store/organizations.h"

namespace vorlo::marina {
namespace {

using tenancytest::TenancyDBTest;

// Runs fn and returns the field list of the ValidationError found in the Error it throws. If
// nothing is thrown, or another kind of Error, it records a non-fatal failure and returns an empty
// list, so the test goes on to its own comparison. Exceptions that are not an Error pass through
// to gtest.
std::vector<auth::FieldError> FieldErrorsOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    // The fields are returned by value, so the list outlives the exception, which ends with the
    // handler.
    if (auto* v = errors::As<auth::ValidationError>(e)) return v->fields;
    ADD_FAILURE() << "not a validation error: " << e.what();
    return {};
  }
  ADD_FAILURE() << "no error";
  return {};
}

// Matches with errors::Is on the caught error instead of comparing message texts; the texts only
// serve the failure output.
void ExpectSentinel(const Sentinel& want, const std::function<void()>& fn) {
  try {
    fn();
    ADD_FAILURE() << "no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
  }
}

class MarinaServiceTest : public TenancyDBTest {
 protected:
  // The Service holds pointers to fixture members, so it must not outlive the test. A temporary
  // for each call is enough, since no test relies on state inside the Service.
  Service svc() { return Service(Deps{&db(), &clock_, &audit_, &outbox_, {}}); }
};

TEST_P(MarinaServiceTest, CreateMarinaDefaultsRulesAndSlugTaken) {
  auth::Principal owner = Owner();
  // Only name and slug are given; the checks that follow pin the defaults for the rest, and the
  // name comes back without its outer blanks.
  Marina m = svc().CreateMarina(ctx_, &owner, org_id_, {.name = " Nuovo ", .slug = "nuovo"});
  EXPECT_EQ(m.name, "Nuovo");
  EXPECT_EQ(m.kind, "marina");
  EXPECT_EQ(m.timezone, "Europe/Rome");
  EXPECT_EQ(m.currency, "EUR");
  EXPECT_EQ(m.default_locale, "it");
  EXPECT_EQ(m.locales, (std::vector<std::string>{"it"}));
  EXPECT_EQ(m.settings, "{}");
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(AuditRows("marina.create"), 1);
  EXPECT_EQ(Events("marina.created"), 1);

  // Creation trims and upper-cases the currency, so " usd " becomes "USD", while the patch rules
  // further down refuse " usd". Repeated locales collapse onto their first occurrence: it, en, it
  // gives it, en.
  Marina m2 = svc().CreateMarina(
      ctx_, &owner, org_id_,
      {.name = "Due", .slug = "secondo", .currency = " usd ", .locales = {"it", "en", "it"}});
  EXPECT_EQ(m2.currency, "USD");
  EXPECT_EQ(m2.locales, (std::vector<std::string>{"it", "en"}));
  // Reads the marina back, so the shortened locale list is checked as stored and not just as
  // returned.
  EXPECT_EQ(svc().GetMarina(ctx_, &owner, m2.id).locales, m2.locales);

  struct Case {
    CreateMarinaInput in;
    std::vector<auth::FieldError> want;
  };
  // Slugs of 2 and of 64 characters are both refused, and "api" is refused although it is plain
  // lower case. Locales {"en"} fail on default_locale, because the default "it" is not among them.
  // In the last case "it" is in the list, so only the unknown "de" is reported, under locales. The
  // vectors compare in order, so the sequence of the errors is part of the expectation.
  const Case cases[] = {
      {{.name = "A", .slug = "api"}, {{"slug", "invalid"}}},
      {{.name = "A", .slug = "Upper"}, {{"slug", "invalid"}}},
      {{.name = "A", .slug = "ab"}, {{"slug", "invalid"}}},
      {{.name = "A", .slug = std::string(64, 'a')}, {{"slug", "invalid"}}},
      {{.name = "A", .slug = "ok-slug", .timezone = "Local"}, {{"timezone", "invalid"}}},
      {{.name = "A", .slug = "ok-slug", .timezone = "Mars/Base"}, {{"timezone", "invalid"}}},
      {{.name = "A", .slug = "ok-slug", .locales = {"en"}}, {{"default_locale", "invalid"}}},
      {{.name = "", .slug = "ok-slug", .kind = "boat", .currency = "EURO", .locales = {"de", "it"}},
       {{"name", "invalid"}, {"kind", "invalid"}, {"currency", "invalid"}, {"locales", "invalid"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldErrorsOf([&] { svc().CreateMarina(ctx_, &owner, org_id_, c.in); }), c.want)
        << c.in.slug;
  }
  // The slug of an archived marina stays taken; nothing of the refused creation remains.
  svc().ArchiveMarina(ctx_, &owner, m.id);
  // Counted after the archiving and without a filter, so the archived row is included and only a
  // leftover of the refused creation could change the number.
  int64_t before = Count("SELECT COUNT(*) FROM marinas");
  ExpectSentinel(kErrSlugTaken,
                 [&] { svc().CreateMarina(ctx_, &owner, org_id_, {.name = "X", .slug = "nuovo"}); });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM marinas"), before);
  // Two rows, for "nuovo" and "secondo"; neither the invalid inputs nor the taken slug added one.
  EXPECT_EQ(AuditRows("marina.create"), 2);
  // A marina-level owner cannot create marinas: "organization.manage" needs an org-wide grant.
  auth::Principal local = UserWith(owner_user_, org_id_, marina_.ID(), auth::Role::kOwner);
  ExpectSentinel(auth::kErrForbidden, [&] {
    svc().CreateMarina(ctx_, &local, org_id_, {.name = "X", .slug = "terzo"});
  });
}

TEST_P(MarinaServiceTest, HiddenArchivedAndMalformedMarinasAreNotFound) {
  auth::Principal owner = Owner();
  // Archived first, so that the loop below can use it as the archived case. The audit and event
  // counts are taken before the loop, whose refused calls are not meant to count.
  svc().ArchiveMarina(ctx_, &owner, other_.ID());
  EXPECT_EQ(AuditRows("marina.archive"), 1);
  EXPECT_EQ(Events("marina.archived"), 1);
  // Four reasons for the same answer: a marina of another organisation, an archived one, a
  // malformed id and an unused id. A caller cannot tell from the error which of them applies.
  // Archiving an archived marina is refused as well, so the operation cannot simply be repeated.
  for (std::string id : {foreign_.ID(), other_.ID(), std::string("not-a-uuid"),
                         store::NewID()}) {
    ExpectSentinel(auth::kErrNotFound, [&] { svc().GetMarina(ctx_, &owner, id); });
    ExpectSentinel(auth::kErrNotFound, [&] { svc().UpdateMarina(ctx_, &owner, id, 1, {}); });
    ExpectSentinel(auth::kErrNotFound, [&] { svc().ArchiveMarina(ctx_, &owner, id); });
  }
  ExpectSentinel(auth::kErrUnauthenticated, [&] { svc().GetMarina(ctx_, nullptr, marina_.ID()); });
  // The public lookup takes no principal, yet it hides the archived marina too. The name equals
  // the slug in the next check because the fixture inserts the slug as the name.
  ExpectSentinel(auth::kErrNotFound, [&] { svc().PublicBySlug(ctx_, "porto-due"); });
  EXPECT_EQ(svc().PublicBySlug(ctx_, "porto-uno").name, "porto-uno");
}

TEST_P(MarinaServiceTest, ListsFollowTheGrants) {
  auth::Principal owner = Owner();
  // Despite its name it collects slugs, which the expectations below list.
  auto names = [](const std::vector<Marina>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.slug);
    return out;
  };
  // "porto-due" is expected first although the fixture inserts it second, so the list is not in
  // insertion order.
  EXPECT_EQ(names(svc().ListMarinas(ctx_, &owner, org_id_)),
            (std::vector<std::string>{"porto-due", "porto-uno"}));
  // Grants tied to marinas: only those, and only with "marina.read" (every role holds it).
  auth::Principal local = UserWith("u", org_id_, marina_.ID(), auth::Role::kDock);
  EXPECT_EQ(names(svc().ListMarinas(ctx_, &local, org_id_)),
            (std::vector<std::string>{"porto-uno"}));
  // A foreign organisation and a malformed id give the same error, as with single marinas.
  ExpectSentinel(auth::kErrNotFound, [&] { svc().ListMarinas(ctx_, &owner, foreign_org_); });
  ExpectSentinel(auth::kErrNotFound, [&] { svc().ListMarinas(ctx_, &owner, "nope"); });
  ExpectSentinel(auth::kErrUnauthenticated, [&] { svc().ListMarinas(ctx_, nullptr, org_id_); });
  auto orgs = svc().ListOrganizations(ctx_, &owner);
  ASSERT_EQ(orgs.size(), 1u);
  EXPECT_EQ(orgs[0].name, "Porto");
  // A principal without grants gets an empty list and no error, unlike the null principal above,
  // which is unauthenticated.
  auth::Principal nobody;
  EXPECT_TRUE(svc().ListOrganizations(ctx_, &nobody).empty());
}

TEST_P(MarinaServiceTest, UpdateOrganizationNormalisesChecksAndVersions) {
  auth::Principal owner = Owner();
  OrganizationPatch patch;
  patch.vat_number = " it 0123 4567 890 ";
  patch.pec = " Posta@PEC.example.it ";
  patch.billing_address = Address{.city = "Genova", .country = "IT"};
  // The fixture's row starts at version 1, so 1 is the expected version here and 2 comes back.
  // Inner blanks of the VAT number go too: " it 0123 4567 890 " is stored as "IT01234567890".
  Organization o = svc().UpdateOrganization(ctx_, &owner, org_id_, 1, patch);
  EXPECT_EQ(o.vat_number, "IT01234567890");
  EXPECT_EQ(o.pec, "posta@pec.example.it");
  EXPECT_EQ(o.billing_address.city, "Genova");
  EXPECT_EQ(o.version, 2);
  auto diff = db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE action = ?",
                            {"organization.update"});
  ASSERT_TRUE(diff);
  // The diff must contain the new VAT number itself, but for the PEC address the test looks only
  // for a marker that it changed.
  EXPECT_NE(diff->Text(0).find("IT01234567890"), std::string::npos);
  EXPECT_NE(diff->Text(0).find("pec_changed"), std::string::npos);

  OrganizationPatch bad;
  bad.name = "  ";
  bad.vat_number = "x";
  bad.sdi_code = "12";
  // The city is one character over the 200 allowed, and the lower-case country is refused, not
  // converted.
  bad.billing_address = Address{.city = std::string(201, 'c'), .country = "it"};
  // Version 2 is the current one, so the refusal comes from the fields and not from a stale
  // version.
  auto errs = FieldErrorsOf([&] { svc().UpdateOrganization(ctx_, &owner, org_id_, 2, bad); });
  // Sorting by field makes the comparison independent of the order in which the service checks;
  // field names do not repeat here, so the sorted order is unique.
  std::sort(errs.begin(), errs.end(),
            [](const auto& a, const auto& b) { return a.field < b.field; });
  EXPECT_EQ(errs, (std::vector<auth::FieldError>{{"billing_address.city", "too_long"},
                                                 {"billing_address.country", "invalid"},
                                                 {"name", "invalid"},
                                                 {"sdi_code", "invalid"},
                                                 {"vat_number", "invalid"}}));
  // A stale version changes nothing; an empty patch still raises the version and reports.
  OrganizationPatch clear;
  // An empty string is a value that clears the field, while an unset member leaves the field
  // alone.
  clear.vat_number = "";
  ExpectSentinel(kErrVersionMismatch,
                 [&] { svc().UpdateOrganization(ctx_, &owner, org_id_, 1, clear); });
  EXPECT_EQ(store::GetOrganization(ctx_, db(), org_id_).vat_number, "IT01234567890");
  EXPECT_EQ(svc().UpdateOrganization(ctx_, &owner, org_id_, 2, clear).vat_number, "");
  EXPECT_EQ(svc().UpdateOrganization(ctx_, &owner, org_id_, 3, {}).version, 4);
  // One event for each successful update, 1 to 2, 2 to 3 and 3 to 4; the invalid and the stale
  // call added none.
  EXPECT_EQ(Events("organization.updated"), 3);
  // The grant covers the whole organisation and version 4 is current, so only the role can cause
  // the refusal.
  auth::Principal office = UserWith("u", org_id_, "", auth::Role::kOffice);
  ExpectSentinel(auth::kErrForbidden,
                 [&] { svc().UpdateOrganization(ctx_, &office, org_id_, 4, {}); });
}

TEST_P(MarinaServiceTest, UpdateMarinaStoresPatchAndRefusesStaleVersion) {
  auth::Principal owner = Owner();
  MarinaPatch patch;
  patch.name = " Porto Uno ";
  patch.contacts = Contacts{.email = " Info@Porto.IT ", .phone = "+39 010"};
  // Coordinates are whole numbers of 1e-7 degrees: 443000000 is 44.3 and 89000000 is 8.9.
  patch.geo = Geo{443000000, 89000000};
  patch.settings = "{ \"a\" : [1, 2] }";
  patch.allowed_embed_origins = {"https://Porto.example/", "https://porto.example"};
  Marina m = svc().UpdateMarina(ctx_, &owner, marina_.ID(), 1, patch);
  EXPECT_EQ(m.version, 2);
  Marina read = svc().GetMarina(ctx_, &owner, marina_.ID());
  EXPECT_EQ(read.name, "Porto Uno");
  EXPECT_EQ(read.contacts.email, "info@porto.it");
  EXPECT_EQ(read.geo, (Geo{443000000, 89000000}));
  EXPECT_EQ(read.settings, R"({"a":[1,2]})");
  EXPECT_EQ(read.allowed_embed_origins, (std::vector<std::string>{"https://porto.example"}));
  auto diff = db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE action = ?", {"marina.update"});
  ASSERT_TRUE(diff);
  // Compacting first removes differences in spacing from the comparison. The diff holds field
  // names without values, in the order in which ApplyMarinaPatch checks them.
  EXPECT_EQ(store::JSON(diff->Text(0)).Compact().bytes(),
            R"({"fields":["name","contacts","geo","settings","allowed_embed_origins"]})");
  EXPECT_EQ(Events("marina.updated"), 1);

  MarinaPatch clear;
  // With both members set, clearing wins over the new position.
  clear.clear_geo = true;
  clear.geo = Geo{1, 1};
  // The stale version 1 must leave the position in place; the same patch with version 2 then
  // removes it and raises the version to 3.
  ExpectSentinel(kErrVersionMismatch,
                 [&] { svc().UpdateMarina(ctx_, &owner, marina_.ID(), 1, clear); });
  EXPECT_TRUE(svc().GetMarina(ctx_, &owner, marina_.ID()).geo.has_value());
  EXPECT_FALSE(svc().UpdateMarina(ctx_, &owner, marina_.ID(), 2, clear).geo.has_value());

  MarinaPatch bad;
  bad.timezone = " Europe/Rome";
  // "null" is valid JSON but not an object, which is what settings must be.
  bad.settings = "null";
  auto errs = FieldErrorsOf([&] { svc().UpdateMarina(ctx_, &owner, marina_.ID(), 3, bad); });
  EXPECT_EQ(errs, (std::vector<auth::FieldError>{{"timezone", "invalid"}, {"settings", "invalid"}}));
  EXPECT_EQ(svc().GetMarina(ctx_, &owner, marina_.ID()).timezone, "Europe/Rome");
  auth::Principal viewer = UserWith("u", org_id_, "", auth::Role::kViewer);
  ExpectSentinel(auth::kErrForbidden,
                 [&] { svc().UpdateMarina(ctx_, &viewer, marina_.ID(), 3, {}); });
}

VORLO_TENANCY_SUITE(MarinaServiceTest);

// The field rules of the patch, on a row as a fresh marina has it.
TEST(ApplyMarinaPatch, FieldRules) {
  auto fresh = [] {
    return auth::NewMarinaRow("o", "Porto", "porto", "Europe/Rome", "it", Time{});
  };
  struct Case {
    const char* name;
    MarinaPatch patch;
    // Names each field present in the patch, even if its value is refused.
    std::vector<std::string> changed;
    std::vector<auth::FieldError> errs;
  };
  // The limit counts entries before duplicates are removed, so 21 copies of one origin are too
  // many although a single one would remain.
  std::vector<std::string> many(21, "https://a.example");
  // The limits are inclusive: latitude 900000000 passes, while longitude 1800000001 is one unit
  // too far. A cleared position is not range-checked, so 900000001 raises no error there. The
  // concession text has 1 + 200 + 1 = 202 characters and fails, although its trimmed form would
  // fit. Currency " usd" is upper-cased but not trimmed and therefore fails.
  const Case cases[] = {
      {"booking only", {.booking_enabled = true}, {"booking_enabled"}, {}},
      {"kind with blank", {.kind = " yard"}, {"kind"}, {{"kind", "invalid"}}},
      {"currency lower", {.currency = "usd"}, {"currency"}, {}},
      {"currency blank", {.currency = " usd"}, {"currency"}, {{"currency", "invalid"}}},
      {"empty locales", {.locales = std::vector<std::string>{}}, {"locales"},
       {{"default_locale", "invalid"}}},
      {"bad contacts",
       {.contacts = Contacts{.email = "not an address", .website = std::string(201, 'w')}},
       {"contacts"},
       {{"contacts.email", "invalid"}, {"contacts.website", "too_long"}}},
      {"geo bounds", {.geo = Geo{900000000, 1800000001}}, {"geo"},
       {{"geo.lon_e7", "out_of_range"}}},
      {"geo cleared", {.geo = Geo{900000001, 0}, .clear_geo = true}, {"geo"}, {}},
      {"concession counted before trim",
       {.concession_ref = " " + std::string(200, 'r') + " "}, {"concession_ref"},
       {{"concession_ref", "too_long"}}},
      {"theme array", {.theme = "[1]"}, {"theme"}, {{"theme", "invalid"}}},
      {"settings too big", {.settings = "{\"a\":\"" + std::string(65536, 'x') + "\"}"},
       {"settings"}, {{"settings", "invalid"}}},
      {"origin with path", {.allowed_embed_origins = std::vector<std::string>{
                                "https://ok.example", "https://a.example/x", "ftp://b"}},
       {"allowed_embed_origins"}, {{"allowed_embed_origins", "invalid"}}},
      {"origin with user", {.allowed_embed_origins = std::vector<std::string>{"https://u@a.example"}},
       {"allowed_embed_origins"}, {{"allowed_embed_origins", "invalid"}}},
      {"too many origins", {.allowed_embed_origins = many}, {"allowed_embed_origins"},
       {{"allowed_embed_origins", "too_many"}}},
  };
  for (const auto& c : cases) {
    // A new row for each case, because the function writes into it and would carry values over to
    // the next.
    store::Marina row = fresh();
    auth::ValidationError errs;
    EXPECT_EQ(ApplyMarinaPatch(row, c.patch, errs), c.changed) << c.name;
    EXPECT_EQ(errs.fields, c.errs) << c.name;
  }
  store::Marina row = fresh();
  auth::ValidationError errs;
  // The first origin loses its outer blanks, both slashes and its capitals, and then equals the
  // second; the explicit port stays. The locales pass because "it", the row's default, is still
  // among them.
  ApplyMarinaPatch(row,
                   {.locales = std::vector<std::string>{"en", "it", "en"},
                    .allowed_embed_origins = std::vector<std::string>(
                        {" HTTP://Porto.Example:8080// ", "http://porto.example:8080"})},
                   errs);
  EXPECT_TRUE(errs.Empty());
  EXPECT_EQ(row.locales, (store::Strings{"en", "it"}));
  EXPECT_EQ(row.allowed_embed_origins, (store::Strings{"http://porto.example:8080"}));
  EXPECT_EQ(JSONDocument("{}"), "{}");
  // Compacting removes blanks but keeps the keys in their given order, b before a.
  EXPECT_EQ(JSONDocument(" { \"b\" : 1 , \"a\" : 2 } "), R"({"b":1,"a":2})");
  EXPECT_FALSE(JSONDocument("\"x\""));
  EXPECT_FALSE(JSONDocument("{"));
}

// The public lookup checks the slug before it touches the database: no handle at all here.
TEST(PublicBySlug, RefusesInvalidSlugsWithoutAQuery) {
  clock::Fake clock;
  Service svc(Deps{nullptr, &clock, nullptr, nullptr, {}});
  // "admin" is refused despite its valid letters and length, and "a--b" for its shape; the empty
  // slug is refused as well.
  for (const std::string& s : std::vector<std::string>{"API", "admin", "ab", std::string(64, 'a'), "a--b", ""}) {
    ExpectSentinel(auth::kErrNotFound, [&] { svc.PublicBySlug(Context(), s); });
  }
}

}  // namespace
}  // namespace vorlo::marina
