/*
 * Tests of the organisation and marina store functions against a real database, written so that
 * the same bodies run on PostgreSQL and SQLite. A test builds records with the class's helpers,
 * writes them through the store, then reads them back to compare fields, versions and times. The
 * fixture supplies the context, the runner, a fixed `now_`, one organisation and two marinas, and
 * the expected lists count those two in. Order matters inside a test: versions rise with
 * successful updates and archives, so later steps rely on the numbers earlier ones left.
 */
#include "store/organizations.h"

#include <algorithm>
#include <cctype>

#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

// The builders return filled records without inserting them, so a test can change a field first
// and pick the insertion order itself.
class OrganizationStoreTest : public StoreTest {
 protected:
  // The version stays at its default of 1, and the tax and e-mail texts stay empty, which the
  // insert turns into NULL. Creation and update times start equal, so a later update can be told
  // apart by `updated_at` alone.
  Organization NewOrganization(std::string name) {
    Organization o;
    o.id = NewID();
    o.name = std::move(name);
    o.billing_address = JSON(R"({"city":"Genova"})");
    o.created_at = o.updated_at = now_;
    return o;
  }

  // The marina belongs to the fixture's organisation and is live, since `archived_at` stays zero.
  // `geo` and the concession fields are left empty for the tests that need them to fill.
  Marina NewMarina(std::string slug) {
    Marina m;
    m.id = NewID();
    m.organization_id = org_id_;
    // Copied, not moved, because the name on the next line is still built from `slug`.
    m.slug = slug;
    m.name = "Marina " + slug;
    m.kind = "both";
    m.timezone = "Europe/Rome";
    m.currency = "EUR";
    m.default_locale = "it";
    // Two locales, unlike the column default of "it" alone, so reading both back proves that the
    // list was written.
    m.locales = Strings{"it", "en"};
    m.contacts = JSON(R"({"email":"info@example.org"})");
    m.address = JSON("{}");
    m.settings = JSON(R"({"a":1})");
    m.theme = JSON("{}");
    m.created_at = m.updated_at = now_;
    return m;
  }

  MarinaScope Scope(const Marina& m) { return MarinaScope::Unchecked(m.id, m.organization_id); }
};

TEST_P(OrganizationStoreTest, OrganizationRoundTripAndVersionedUpdate) {
  Organization o = NewOrganization("Cantiere Sud");
  o.vat_number = "IT01234567890";
  InsertOrganization(ctx_, db(), o);
  Organization got = GetOrganization(ctx_, db(), o.id);
  EXPECT_EQ(got.name, "Cantiere Sud");
  EXPECT_EQ(got.vat_number, "IT01234567890");
  EXPECT_EQ(got.fiscal_code, "");
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.created_at, now_);
  // Reading the record back gives "" for NULL and for an empty text alike, so the stored NULL has
  // to be checked in SQL.
  EXPECT_TRUE(db().QueryRow(ctx_,
                            "SELECT 1 FROM organizations WHERE id = ? AND pec IS NULL "
                            "AND fiscal_code IS NULL",
                            {o.id}))
      << "empty optional texts are stored as NULL";

  got.name = "Cantiere Nord";
  got.vat_number = "";
  got.updated_at = now_ + seconds(5);
  UpdateOrganization(ctx_, db(), o.id, 1, got);
  EXPECT_EQ(got.version, 2);
  Organization after = GetOrganization(ctx_, db(), o.id);
  EXPECT_EQ(after.name, "Cantiere Nord");
  EXPECT_EQ(after.vat_number, "");
  EXPECT_EQ(after.version, 2);
  EXPECT_EQ(after.updated_at, now_ + seconds(5));
  EXPECT_EQ(after.created_at, now_);

  // The copy carries version 2, the same as the row, yet the update is refused: the
  // `expected_version` argument of 1 is what is compared, not the field in the record.
  Organization stale = after;
  ExpectErr([&] { UpdateOrganization(ctx_, db(), o.id, 1, stale); }, kErrVersionMismatch);
  EXPECT_EQ(stale.version, 2) << "a failed update leaves the record's version";
  ExpectErr([&] { UpdateOrganization(ctx_, db(), NewID(), 1, stale); }, kErrNotFound);
  ExpectErr([&] { GetOrganization(ctx_, db(), NewID()); }, kErrNotFound);
  ExpectErr([&] { GetOrganization(ctx_, db(), "abc"); }, kErrNotFound);
}

TEST_P(OrganizationStoreTest, ListsByIDsFilterMalformedIDsWithoutStatements) {
  // Beta is inserted first and also comes first in the id list below, so getting Alfa first shows
  // the ordering by name.
  Organization b = NewOrganization("Beta"), a = NewOrganization("Alfa");
  InsertOrganization(ctx_, db(), b);
  InsertOrganization(ctx_, db(), a);
  const std::vector<std::string> malformed = {"", a.id.substr(1),  // 35 characters
                                              [&] {
                                                std::string s = a.id;
                                                s.erase(std::remove(s.begin(), s.end(), '-'),
                                                        s.end());
                                                return s;
                                              }(),  // no hyphens
                                              "{" + a.id + "}"};
  CountingRunner counting(db());
  EXPECT_TRUE(OrganizationsByIDs(ctx_, counting, {}).empty());
  EXPECT_TRUE(OrganizationsByIDs(ctx_, counting, malformed).empty());
  EXPECT_TRUE(ActiveMarinasByIDs(ctx_, counting, malformed).empty());
  EXPECT_TRUE(ActiveMarinasOfOrganizations(ctx_, counting, {}).empty());
  // An empty list means no marinas, whereas leaving the argument out means all live marinas of the
  // organisation.
  EXPECT_TRUE(ListMarinas(ctx_, counting, org_id_, std::vector<std::string>{}).empty());
  EXPECT_TRUE(ListMarinas(ctx_, counting, org_id_, malformed).empty());
  EXPECT_EQ(counting.statements, 0);

  auto got = OrganizationsByIDs(ctx_, counting, {b.id, "abc", a.id, b.id});
  // The counter runs on from the zero checked above, so 1 means this call alone, with its
  // malformed id dropped and the repeated id sent in the same statement.
  EXPECT_EQ(counting.statements, 1);
  ASSERT_EQ(got.size(), 2u) << "a duplicated id yields its row once";
  EXPECT_EQ(got[0].name, "Alfa");
  EXPECT_EQ(got[1].name, "Beta");
}

TEST_P(OrganizationStoreTest, MarinaRoundTripAndInsertErrors) {
  Marina m = NewMarina("porto-tre");
  m.geo = JSON(R"({"lat_e7":443000000,"lon_e7":89000000})");
  m.concession_ref = "CDM-12";
  m.concession_expires_on = calendar::Date::FromCivil(2030, 12, 31);
  m.booking_enabled = true;
  m.allowed_embed_origins = Strings{"https://example.org"};
  InsertMarina(ctx_, db(), m);
  Marina got = GetMarina(ctx_, db(), Scope(m));
  EXPECT_EQ(got.slug, "porto-tre");
  EXPECT_EQ(got.kind, "both");
  EXPECT_EQ(got.locales, (Strings{"it", "en"}));
  EXPECT_EQ(got.allowed_embed_origins, (Strings{"https://example.org"}));
  EXPECT_EQ(got.settings.Compact(), JSON(R"({"a":1})"));
  EXPECT_EQ(got.geo.Compact(), JSON(R"({"lat_e7":443000000,"lon_e7":89000000})"));
  EXPECT_EQ(got.concession_ref, "CDM-12");
  EXPECT_EQ(got.concession_expires_on, calendar::Date::FromCivil(2030, 12, 31));
  EXPECT_TRUE(got.booking_enabled);
  EXPECT_TRUE(IsZero(got.archived_at));
  Marina plain = GetMarina(ctx_, db(), marina_);
  EXPECT_TRUE(plain.geo.empty());
  EXPECT_TRUE(plain.concession_expires_on.IsZero());
  EXPECT_EQ(plain.locales, Strings{"it"}) << "the column default";

  // The slug is taken even by an archived marina; a repeated id conflicts too.
  ArchiveMarina(ctx_, db(), Scope(m), now_);
  // A fresh id with the old slug, so the slug is the sole possible collision; `same_id` below is
  // the reverse, a free slug with a used id.
  Marina again = NewMarina("porto-tre");
  ExpectErr([&] { InsertMarina(ctx_, db(), again); }, kErrConflict, "slug of archived marina");
  Marina same_id = NewMarina("porto-quattro");
  same_id.id = m.id;
  ExpectErr([&] { InsertMarina(ctx_, db(), same_id); }, kErrConflict, "repeated id");

  // Check violations come back as the database's errors.
  for (const std::string& slug :
       std::vector<std::string>{"Porto-cinque", "pc", std::string(64, 'p')}) {
    // The slugs break the rule by an upper-case letter, by having 2 characters and by having 64.
    // Just unique-key violations become kErrConflict, so these must arrive as a DBError instead.
    try {
      InsertMarina(ctx_, db(), NewMarina(slug));
      ADD_FAILURE() << slug << " accepted";
    } catch (const Error& e) {
      EXPECT_FALSE(errors::Is(e, kErrConflict)) << slug << ": " << e.what();
      EXPECT_NE(errors::As<DBError>(e), nullptr) << slug;
    }
  }
  // 63 characters is the longest slug accepted, the other side of the 64 refused above.
  EXPECT_NO_THROW(InsertMarina(ctx_, db(), NewMarina(std::string(63, 'p'))));
}

TEST_P(OrganizationStoreTest, ListsSkipArchivedMarinas) {
  Marina a = NewMarina("alfa-porto"), z = NewMarina("zeta-porto");
  a.name = "Alfa";
  z.name = "Zeta";
  InsertMarina(ctx_, db(), a);
  InsertMarina(ctx_, db(), z);
  ArchiveMarina(ctx_, db(), Scope(z), now_);
  auto names = [](const std::vector<Marina>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.name);
    return out;
  };
  // The fixture's two marinas are named after their slugs.
  EXPECT_EQ(names(ListMarinas(ctx_, db(), org_id_)),
            (std::vector<std::string>{"Alfa", "porto-due", "porto-uno"}));
  // Three ids go in and one marina comes out: `z` is archived and "x" is malformed.
  EXPECT_EQ(names(ListMarinas(ctx_, db(), org_id_, std::vector<std::string>{z.id, a.id, "x"})),
            std::vector<std::string>{"Alfa"});
  EXPECT_EQ(names(ActiveMarinasByIDs(ctx_, db(), {z.id, a.id, marina_.ID(), a.id})),
            (std::vector<std::string>{"Alfa", "porto-uno"}));
  // Alfa and the fixture's two marinas make 3; the unknown organisation adds nothing and raises no
  // error.
  EXPECT_EQ(ActiveMarinasOfOrganizations(ctx_, db(), {org_id_, NewID()}).size(), 3u);
  EXPECT_TRUE(ListMarinas(ctx_, db(), NewID()).empty());

  EXPECT_EQ(MarinaBySlug(ctx_, db(), "alfa-porto").id, a.id);
  ExpectErr([&] { MarinaBySlug(ctx_, db(), "zeta-porto"); }, kErrNotFound, "archived slug");
  ExpectErr([&] { MarinaBySlug(ctx_, db(), "ALFA-PORTO"); }, kErrNotFound, "exact slug");
  // Reading by scope still finds an archived marina, unlike the lists and the slug lookup.
  Marina archived = GetMarina(ctx_, db(), Scope(z));
  EXPECT_EQ(archived.archived_at, now_);
}

TEST_P(OrganizationStoreTest, UpdateMarinaIsVersionedAndRefusesArchived) {
  Marina m = GetMarina(ctx_, db(), marina_);
  m.name = "Porto Uno Nuovo";
  // Set on purpose to show that the update leaves the slug column alone.
  m.slug = "ignored-slug";
  m.settings_version = 7;
  m.locales = Strings{"en"};
  m.updated_at = now_ + seconds(1);
  UpdateMarina(ctx_, db(), marina_, 1, m);
  EXPECT_EQ(m.version, 2);
  Marina got = GetMarina(ctx_, db(), marina_);
  EXPECT_EQ(got.name, "Porto Uno Nuovo");
  EXPECT_EQ(got.slug, "porto-uno") << "the slug never changes here";
  EXPECT_EQ(got.settings_version, 7);
  EXPECT_EQ(got.locales, Strings{"en"});
  EXPECT_EQ(got.version, 2);

  // The row is at version 2 after the first update, so repeating the call with 1 fails.
  ExpectErr([&] { UpdateMarina(ctx_, db(), marina_, 1, m); }, kErrVersionMismatch);
  ExpectErr([&] { UpdateMarina(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_), 1, m); },
            kErrNotFound);

  ArchiveMarina(ctx_, db(), marina_, now_ + seconds(2));
  Marina archived = GetMarina(ctx_, db(), marina_);
  EXPECT_EQ(archived.version, 3);
  m.name = "Changed";
  // Version 3 is the row's current one (1, then 2 by the update, 3 by the archive), so the refusal
  // comes from the archived state alone.
  ExpectErr([&] { UpdateMarina(ctx_, db(), marina_, 3, m); }, kErrVersionMismatch,
            "archived marina with its current version");
  EXPECT_EQ(GetMarina(ctx_, db(), marina_).name, "Porto Uno Nuovo");

  // A second archive conflicts and leaves what the first one set.
  ExpectErr([&] { ArchiveMarina(ctx_, db(), marina_, now_ + seconds(9)); }, kErrConflict);
  Marina still = GetMarina(ctx_, db(), marina_);
  EXPECT_EQ(still.archived_at, now_ + seconds(2));
  EXPECT_EQ(still.updated_at, now_ + seconds(2));
  EXPECT_EQ(still.version, 3);
  // An unknown marina gives a conflict here, not kErrNotFound as in UpdateMarina, because
  // archiving reports just that no live row was touched.
  ExpectErr([&] { ArchiveMarina(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_), now_); },
            kErrConflict);
}

TEST_P(OrganizationStoreTest, UpperCaseIDsFollowTheEngine) {
  std::string upper = marina_.ID();
  // Upper-case hex digits still pass the id check, so the id reaches the database and the engine's
  // own comparison decides the result. The cast to unsigned char keeps the argument in the range
  // `std::toupper` accepts.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto got = ActiveMarinasByIDs(ctx_, db(), {upper});
  // PostgreSQL compares UUID values, SQLite compares text.
  EXPECT_EQ(got.size(), pg() ? 1u : 0u);
}

// GoogleTest runs TEST_P bodies just for suites that are instantiated with parameters, so the
// suite has to be registered.
VORLO_STORE_SUITE(OrganizationStoreTest);

}  // namespace
}  // namespace vorlo::store
