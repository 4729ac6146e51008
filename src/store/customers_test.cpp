/*
 * Checks the customer store functions against a live database: round trips, versioned updates,
 * filters, paging, duplicate lookup and consents. The fixture builds rows, writes them through the
 * store or by direct SQL, and reduces results to ids so that one comparison checks both content
 * and order. Rows mostly share one timestamp, so the expected orders depend on ids generated later
 * comparing greater; creating the customers in another order changes the expected lists. A second
 * marina shows that reads and updates stay within the marina they are given.
 */
#include "store/customers.h"

#include <algorithm>

#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/search.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

class CustomerStoreTest : public StoreTest {
 protected:
  // Builds the customer in memory only, so a test can change fields before inserting it or expect
  // the insert to fail.
  Customer NewPerson(std::string last, std::string search = "") {
    Customer c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = std::move(last);
    c.billing_address = JSON("{}");
    c.locale = "it";
    c.emails = JSON("[]");
    c.phones = JSON("[]");
    // Reads c.last_name because `last` has already been moved from.
    c.search_text = search.empty() ? c.last_name : search;
    c.created_at = c.updated_at = now_;
    return c;
  }

  // Returns the struct that was inserted, not a re-read row, so callers that update it pass the
  // expected version 1 themselves.
  Customer Add(std::string last, std::string search = "") {
    Customer c = NewPerson(std::move(last), std::move(search));
    InsertCustomer(ctx_, db(), c);
    return c;
  }

  // A vessel of the marina with the given search text, and a party row per role.
  std::string AddVessel(std::string_view search, const std::string& customer_id,
                        std::vector<std::string> roles) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'V', 1000, 300, ?, ?, ?)",
              {id, marina_.ID(), search, now_, now_});
    // Two roles give two party rows for the same vessel and customer, which is what the listing
    // and counting checks need to expose double counting. Only an owner row gets a share of 1000.
    for (const std::string& role : roles) {
      db().Exec(ctx_,
                "INSERT INTO vessel_parties (id, marina_id, vessel_id, customer_id, role, "
                "share_millis, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {NewID(), marina_.ID(), id, customer_id, role,
                 role == "owner" ? Value(1000) : Value(), now_, now_});
    }
    return id;
  }

  // Keeps the order of the input, so comparing the result also checks sorting.
  std::vector<std::string> IDs(const std::vector<Customer>& cs) {
    std::vector<std::string> out;
    for (const Customer& c : cs) out.push_back(c.id);
    return out;
  }

  // Passes limit 0 and no cursor; the callers expect all their matches in this one page.
  std::vector<std::string> List(CustomerFilter f) {
    return IDs(ListCustomers(ctx_, db(), marina_, f, 0, "").items);
  }
};

// The escape character is '!', and each special character is escaped once before the text is
// wrapped in '%'. "!%_" becomes "!!", "!%", "!_", hence "%!!!%!_%". Escaping '%' first and '!' in
// a second pass would turn "50%" into "50!!%", where the '%' is a wildcard again.
TEST(LikePatternTest, EscapesInOnePass) {
  struct Case {
    std::string_view in, want;
  } cases[] = {{"abc", "%abc%"}, {"50%", "%50!%%"}, {"a_b", "%a!_b%"}, {"!", "%!!%"},
               {"!%_", "%!!!%!_%"}, {"", "%%"}};
  for (const Case& c : cases) EXPECT_EQ(LikePattern(c.in), c.want) << c.in;
}

TEST_P(CustomerStoreTest, RoundTripNullsAndVersionedUpdate) {
  Customer c = NewPerson("Rossi");
  c.first_name = "Mario";
  c.fiscal_code = "RSSMRA85T10A562S";
  c.emails = JSON(R"([{"label":"","value":"m@x.it"}])");
  c.tags = Strings{"vip", "sail"};
  c.payment_terms = JSON(R"({"days":30,"end_of_month":true})");
  c.iban_enc = "sealed";
  c.iban_last4 = "3456";
  InsertCustomer(ctx_, db(), c);

  Customer got = GetCustomer(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.first_name, "Mario");
  EXPECT_EQ(got.fiscal_code, "RSSMRA85T10A562S");
  EXPECT_EQ(got.tags, (Strings{"vip", "sail"}));
  EXPECT_EQ(got.iban_last4, "3456");
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.created_at, now_);
  EXPECT_TRUE(IsZero(got.archived_at));
  // Asked in SQL because an empty field in the struct does not tell whether the column holds NULL
  // or an empty string.
  EXPECT_TRUE(db().QueryRow(ctx_,
                            "SELECT 1 FROM customers WHERE id = ? AND vat_number IS NULL AND "
                            "pec IS NULL AND category IS NULL AND merged_into_id IS NULL AND "
                            "archived_at IS NULL AND nationality IS NULL",
                            {c.id}))
      << "empty optional fields are stored as NULL";

  ExpectErr([&] { GetCustomer(ctx_, db(), other_, c.id); }, kErrNotFound, "other marina");
  ExpectErr([&] { GetCustomer(ctx_, db(), marina_, "nope"); }, kErrNotFound, "malformed");

  // The insert stored payment terms, so this checks that an update can clear a field as well as
  // set one.
  got.payment_terms = JSON();
  got.archived_at = now_ + seconds(1);
  got.updated_at = now_ + seconds(1);
  // The 1 is the version the caller believes is stored. On success the row moves to 2 and the
  // passed struct is updated to match.
  UpdateCustomer(ctx_, db(), marina_, 1, got);
  EXPECT_EQ(got.version, 2);
  Customer after = GetCustomer(ctx_, db(), marina_, c.id);
  EXPECT_TRUE(after.payment_terms.empty());
  EXPECT_EQ(after.archived_at, now_ + seconds(1));
  EXPECT_EQ(after.version, 2);

  Customer stale = after;
  // The row is at version 2 by now, so expecting 1 must fail.
  ExpectErr([&] { UpdateCustomer(ctx_, db(), marina_, 1, stale); }, kErrVersionMismatch);
  Customer missing = after;
  missing.id = NewID();
  // Version 2 is the current one here and in the next check, so only the unknown id or the wrong
  // marina can be the cause, and the error differs from a version mismatch.
  ExpectErr([&] { UpdateCustomer(ctx_, db(), marina_, 2, missing); }, kErrNotFound);
  ExpectErr([&] { UpdateCustomer(ctx_, db(), other_, 2, stale); }, kErrNotFound);

  Customer bad = NewPerson("");
  EXPECT_THROW(InsertCustomer(ctx_, db(), bad), Error) << "a person needs a last name";
  bad = NewPerson("X");
  bad.fiscal_code = "rssmra85t10a562s";
  EXPECT_THROW(InsertCustomer(ctx_, db(), bad), Error) << "fiscal code stored upper case";
}

TEST_P(CustomerStoreTest, ListFiltersAndPages) {
  // The texts come in pairs that only literal matching separates: an unescaped "50%" would also
  // find "50x", and an unescaped "a_b" would also find "axb".
  Customer a = Add("alfa", "alfa 50% off");
  Customer b = Add("beta", "beta 50x off");
  Customer c = Add("gamma", "gamma a_b");
  Customer d = Add("delta", "delta axb");
  Customer e = Add("eps");
  e.tags = Strings{"vipx"};
  e.category = "member";
  UpdateCustomer(ctx_, db(), marina_, 1, e);
  Customer f = Add("zeta");
  f.tags = Strings{"vip", "sail"};
  UpdateCustomer(ctx_, db(), marina_, 1, f);
  Customer archived = Add("arch");
  archived.archived_at = now_;
  UpdateCustomer(ctx_, db(), marina_, 1, archived);
  Customer merged = Add("merged");
  merged.archived_at = now_;
  merged.merged_into_id = a.id;
  UpdateCustomer(ctx_, db(), marina_, 1, merged);
  // Has the same name as the first customer but belongs to the other marina, so it would appear in
  // the lists and the count if the marina filter were dropped.
  InsertCustomer(ctx_, db(), [&] {
    Customer o = NewPerson("alfa");
    o.marina_id = other_.ID();
    return o;
  }());

  EXPECT_EQ(List({}), (std::vector<std::string>{f.id, e.id, d.id, c.id, b.id, a.id}));
  // The archived filter switches between the two sets: archived customers replace the active ones
  // and are not added to them.
  EXPECT_EQ(List({.archived = true}), (std::vector<std::string>{merged.id, archived.id}));
  EXPECT_EQ(List({.search = "50%"}), std::vector<std::string>{a.id}) << "% is literal";
  EXPECT_EQ(List({.search = "a_b"}), std::vector<std::string>{c.id}) << "_ is literal";
  EXPECT_EQ(List({.tag = "vip"}), std::vector<std::string>{f.id}) << "whole tags only";
  EXPECT_EQ(List({.category = "member"}), std::vector<std::string>{e.id});

  // A customer is found through any vessel it has any role on, in its own marina.
  AddVessel("stella maris ab123", b.id, {"skipper"});
  AddVessel("stella polare", d.id, {"owner", "contact"});
  EXPECT_EQ(List({.search = "stella"}), (std::vector<std::string>{d.id, b.id}));
  EXPECT_EQ(List({.search = "ab123"}), std::vector<std::string>{b.id});

  // Exactly `limit` rows: no next cursor; more: the next page continues below.
  Page<Customer> two = ListCustomers(ctx_, db(), marina_, {.search = "stella"}, 2, "");
  EXPECT_EQ(two.items.size(), 2u);
  EXPECT_TRUE(two.next_cursor.empty());
  // Six active customers with a limit of 4 give a page of four with a cursor, then a page of two
  // without one.
  Page<Customer> p1 = ListCustomers(ctx_, db(), marina_, {}, 4, "");
  ASSERT_FALSE(p1.next_cursor.empty());
  Page<Customer> p2 = ListCustomers(ctx_, db(), marina_, {}, 4, p1.next_cursor);
  EXPECT_EQ(IDs(p1.items), (std::vector<std::string>{f.id, e.id, d.id, c.id}));
  EXPECT_EQ(IDs(p2.items), (std::vector<std::string>{b.id, a.id}));
  EXPECT_TRUE(p2.next_cursor.empty());
  ExpectErr([&] { ListCustomers(ctx_, db(), marina_, {}, 4, "garbage"); }, kErrInvalidCursor);

  std::map<std::string, int64_t> counts =
      VesselCountsOfCustomers(ctx_, db(), marina_, {a.id, b.id, d.id, "bad"});
  EXPECT_EQ(counts, (std::map<std::string, int64_t>{{b.id, 1}, {d.id, 1}}))
      << "owner and contact of one vessel count it once; no vessels, no entry";
  EXPECT_EQ(CountCustomers(ctx_, db(), marina_), 8) << "archived and merged count";
  // The result is in id order, not request order, and the malformed id is skipped without an
  // error.
  EXPECT_EQ(IDs(CustomersByIDs(ctx_, db(), marina_, {d.id, "x", a.id})),
            (std::vector<std::string>{a.id, d.id}));

  // The names-only read finds the same customers and reads every field a name is made of.
  const std::vector<std::string> ids = {f.id, e.id, d.id, "x", c.id, b.id, a.id, merged.id};
  std::vector<Customer> full = CustomersByIDs(ctx_, db(), marina_, ids);
  std::vector<Customer> names = CustomerNamesByIDs(ctx_, db(), marina_, ids);
  // Must stop the test on failure, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(IDs(names), IDs(full));
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(std::tie(names[i].marina_id, names[i].kind, names[i].first_name,
                       names[i].last_name, names[i].company_name, names[i].anonymized_at),
              std::tie(full[i].marina_id, full[i].kind, full[i].first_name, full[i].last_name,
                       full[i].company_name, full[i].anonymized_at))
        << full[i].id;
  }
}

TEST_P(CustomerStoreTest, DuplicateCandidates) {
  CountingRunner counting(db());
  // Blank emails count as no criterion, so the function returns before sending any statement.
  EXPECT_TRUE(CustomerDuplicateCandidates(ctx_, counting, marina_, "", "", "", {"", ""}).empty());
  EXPECT_EQ(counting.statements, 0);

  Customer same_code = NewPerson("uno");
  same_code.fiscal_code = "RSSMRA85T10A562S";
  InsertCustomer(ctx_, db(), same_code);
  // The address is only in the search text, since the emails column stays "[]"; the lookup has to
  // match there.
  Customer mail = Add("due", "due m@x.it");
  // Shares the fiscal code but is anonymized, so it must not be offered as a duplicate. Its empty
  // last name is accepted, unlike that of the plain person rejected in the round trip test.
  Customer anon = NewPerson("");
  anon.fiscal_code = "RSSMRA85T10A562S";
  anon.anonymized_at = now_;
  InsertCustomer(ctx_, db(), anon);
  Customer archived = NewPerson("tre");
  archived.vat_number = "IT01234567897";
  archived.archived_at = now_;
  InsertCustomer(ctx_, db(), archived);

  std::vector<Customer> got = CustomerDuplicateCandidates(
      ctx_, db(), marina_, "", "RSSMRA85T10A562S", "IT01234567897", {"m@x.it"});
  // Each customer matches through a different criterion: fiscal code, email, VAT number. Being
  // archived does not exclude a candidate.
  EXPECT_EQ(IDs(got), (std::vector<std::string>{same_code.id, mail.id, archived.id}));
  got = CustomerDuplicateCandidates(ctx_, db(), marina_, same_code.id, "RSSMRA85T10A562S", "", {});
  EXPECT_TRUE(got.empty()) << "the excluded customer never comes back";

  std::vector<std::string> many;
  // Five more matches than the cap of 50, so the result must end at index 49, keeping the lowest
  // ids.
  for (int i = 0; i < 55; ++i) many.push_back(Add("n", "shared@x.it").id);
  got = CustomerDuplicateCandidates(ctx_, db(), marina_, "", "", "", {"shared@x.it"});
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.front().id, many.front());
  EXPECT_EQ(got.back().id, many[49]);
}

TEST_P(CustomerStoreTest, ConsentsNewestFirst) {
  Customer c = Add("rossi");
  Consent base;
  base.marina_id = marina_.ID();
  base.customer_id = c.id;
  base.kind = "marketing";
  base.policy_version = "v1";
  base.source = "desk";
  base.recorded_at = now_;
  base.created_at = now_;
  Consent first = base, second = base, older = base, terms = base;
  first.id = NewID();
  first.granted = true;
  first.recorded_by_user_id = user_id_;
  second.id = NewID();  // same time, greater id: in force
  older.id = NewID();
  older.kind = "privacy";
  older.recorded_at = now_ - seconds(60);
  terms.id = NewID();
  terms.kind = "terms";
  terms.source = "online";
  terms.text_sha256 = "abc";
  terms.recorded_at = now_ - seconds(120);
  // Insertion order differs from the expected order: `second` goes in after `first` but must be
  // listed before it.
  for (const Consent& x : {first, second, older, terms}) InsertConsent(ctx_, db(), x);

  std::vector<Consent> got = ListConsents(ctx_, db(), marina_, c.id);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].id, second.id);
  EXPECT_FALSE(got[0].granted);
  EXPECT_EQ(got[1].id, first.id);
  EXPECT_TRUE(got[1].granted);
  EXPECT_EQ(got[1].recorded_by_user_id, user_id_);
  EXPECT_EQ(got[2].id, older.id);
  EXPECT_EQ(got[3].text_sha256, "abc");
  EXPECT_EQ(got[0].recorded_by_user_id, "");
  // Another marina or a malformed id gives an empty list here, where GetCustomer reports not
  // found.
  EXPECT_TRUE(ListConsents(ctx_, db(), other_, c.id).empty());
  EXPECT_TRUE(ListConsents(ctx_, db(), marina_, "bad").empty());
}

// TEST_P cases do not run until their suite is instantiated, so this line has to name the fixture
// class used above.
VORLO_STORE_SUITE(CustomerStoreTest);

}  // namespace
}  // namespace vorlo::store
