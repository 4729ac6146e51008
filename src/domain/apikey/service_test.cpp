/*
 * Runs Service against a real database and checks what callers get back as well as the rows, audit
 * entries and outbox events left behind. The fixture builds the service on a settable clock and
 * gives it an owner of marina_, through whom Make creates keys. Audit and Events then read the two
 * trails oldest first, so an index in them follows the order of the operations. The tests cover
 * the key's form and storage, refused input, access by role and marina, and repeated revocation.
 */
#include "domain/apikey/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "store/apikeys.h"
#include "store/audit.h"
#include "store/users.h"

namespace vorlo::apikey {
namespace {

using namespace std::chrono_literals;
using auth::Role;

// The service keeps bare pointers to clock_, audit_ and outbox_. The base class holds the clock,
// and svc_ is declared after the other two, so it is destroyed before everything it points to.
class APIKeyServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Has to come first: the lines below already use the database and marina_.
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(Deps{&db(), &clock_, &audit_, &outbox_, {}});
    owner_id_ = AddUser("ada@porto.it");
    owner_ = Staff(owner_id_, Role::kOwner, marina_.ID());
  }
  std::string AddUser(std::string email) {
    store::User u;
    u.id = store::NewID();
    u.email = std::move(email);
    u.name = "Ada";
    u.locale = "it";
    u.created_at = u.updated_at = now_;
    store::InsertUser(ctx_, db(), u);
    return u.id;
  }
  // Builds the principal in memory only and stores no grant. An empty marina_id makes the grant
  // cover the whole organisation.
  auth::Principal Staff(std::string user_id, Role role, std::string marina_id) const {
    return auth::Principal{.kind = "user",
                           .user_id = std::move(user_id),
                           .grants = {{org_id_, std::move(marina_id), role}}};
  }
  Created Make(std::vector<std::string> scopes, std::string name = "Gestionale",
               std::optional<Time> expires = std::nullopt) {
    return svc_->Create(ctx_, &owner_, marina_.ID(), {std::move(name), std::move(scopes), expires});
  }
  // The marina's audit entries, oldest first.
  std::vector<store::AuditEntry> Audit() {
    auto items = store::ListAudit(ctx_, db(), marina_, {}, "", 200).items;
    return {items.rbegin(), items.rend()};
  }
  // (type, payload) of every outbox event, oldest first.
  std::vector<std::pair<std::string, nlohmann::json>> Events() {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& r : db().Query(ctx_, "SELECT type, payload, marina_id FROM outbox_events ORDER BY id")) {
      // Checked for every event in the table, so a test that creates keys in other_ cannot use
      // this helper.
      EXPECT_EQ(r.Text(2), marina_.ID());
      out.emplace_back(r.Text(0), nlohmann::json::parse(r.Text(1)));
    }
    return out;
  }

  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  std::string owner_id_;
  auth::Principal owner_;
};

// Key order is the engine's (PostgreSQL's jsonb reorders), so documents compare unordered.
nlohmann::json KeyDoc(std::string_view text) { return nlohmann::json::parse(text); }

// ADD_FAILURE records the missing exception without throwing, so the handler below does not see
// it. An exception of a type other than Error leaves the helper and fails the test by itself.
template <class F>
void ExpectKeyErr(F&& fn, const Sentinel& want, std::string_view what) {
  try {
    fn();
    ADD_FAILURE() << what << ": no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << what << ": got " << e.what();
  }
}

// The key is shown once, in its fixed form; the table holds its public prefix and the SHA-256
// of the whole text, never the secret; the scopes are stored distinct and sorted.
TEST_P(APIKeyServiceTest, CreateShowsTheKeyOnceAndStoresItsHash) {
  // A repeated scope, scopes out of order and a padded name: the checks below expect two sorted
  // scopes and the trimmed name.
  Created c = Make({"customers.read", "customers.read", "contracts.read"}, "  Gestionale  ");
  ASSERT_EQ(c.key.size(), kKeyChars) << c.key;
  EXPECT_EQ(c.key.substr(0, 8), "vo_live_");
  EXPECT_EQ(c.key[16], '_');
  EXPECT_EQ(c.api_key.prefix, c.key.substr(0, 16));
  // The alphabet has no i, l, o or u.
  for (char ch : c.key.substr(8, 8)) {
    EXPECT_NE(std::string_view("0123456789abcdefghjkmnpqrstvwxyz").find(ch), std::string::npos)
        << c.key;
  }
  EXPECT_EQ(c.api_key.name, "Gestionale");
  EXPECT_EQ(c.api_key.scopes, (std::vector<std::string>{"contracts.read", "customers.read"}));
  EXPECT_EQ(c.api_key.created_by, owner_id_);
  EXPECT_TRUE(IsZero(c.api_key.expires_at));
  EXPECT_EQ(c.api_key.created_at, now_);

  store::APIKey row = store::GetAPIKey(ctx_, db(), marina_, c.api_key.id);
  EXPECT_EQ(row.key_hash, crypto::SHA256Hex(c.key));
  EXPECT_EQ(row.scopes, (store::Strings{"contracts.read", "customers.read"}));
  // Index 16 is the separator, so the secret starts at 17. Only this part is searched for, since
  // the prefix before it is stored on purpose.
  std::string secret = c.key.substr(17);
  // Selecting every column keeps the check valid for columns added later.
  for (const auto& r : db().Query(ctx_, "SELECT * FROM api_keys")) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (r.IsNull(i)) continue;
      EXPECT_EQ(r.Text(i).find(secret), std::string::npos) << r.ColumnName(i);
    }
  }

  auto entries = Audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "api_key.create");
  EXPECT_EQ(entries[0].entity_type, "api_key");
  EXPECT_EQ(entries[0].entity_id, c.api_key.id);
  EXPECT_EQ(entries[0].actor_type, "user");
  EXPECT_EQ(entries[0].actor_id, owner_id_);
  // Whole documents are compared, so an extra member in the diff, such as the key itself, would
  // fail here.
  EXPECT_EQ(KeyDoc(entries[0].diff.bytes()),
            KeyDoc(R"({"name":"Gestionale","scopes":["contracts.read","customers.read"],)"
                        R"("prefix":")" + c.api_key.prefix + R"("})"));
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "api_key.created");
  EXPECT_EQ(events[0].second, KeyDoc(R"({"api_key_id":")" + c.api_key.id + R"("})"));

  // Same owner and same clock time, so only the random draw can tell the two keys apart.
  Created other = Make({"customers.read"});
  EXPECT_NE(other.key, c.key);
  EXPECT_NE(other.api_key.prefix, c.api_key.prefix);
}

// Each case breaks one rule or sits just inside its limit, and one case breaks several to fix the
// order of the errors.
TEST_P(APIKeyServiceTest, CreateRefusals) {
  struct Case {
    std::string what;
    std::string name;
    std::vector<std::string> scopes;
    std::optional<Time> expires;
    std::vector<auth::FieldError> fields;  // empty: kErrInvalidScope, or success when !scope_err
    bool scope_err = false;
  };
  std::string accented;
  // Two bytes each, so the name has 200 bytes but 100 code points. It passes, and one more letter
  // takes it over kMaxNameChars.
  for (int i = 0; i < 100; ++i) accented += "\xc3\xa8";  // è
  // The blank name ends in a no-break space, which trimming must remove as well. The "both" case
  // also has no scopes, yet expects only the field errors, as Create throws those before it looks
  // at scopes.
  const Case cases[] = {
      {"blank name", " \t\xc2\xa0", {"customers.read"}, {}, {{"name", "invalid"}}},
      {"101 letters", accented + "e", {"customers.read"}, {}, {{"name", "invalid"}}},
      {"100 accented letters", accented, {"customers.read"}, {}, {}},
      {"expiry now", "k", {"customers.read"}, now_, {{"expires_at", "in_the_past"}}},
      {"expiry in a microsecond", "k", {"customers.read"}, now_ + 1us, {}},
      {"both, before the scope error", "", {}, now_ - 1h,
       {{"name", "invalid"}, {"expires_at", "in_the_past"}}},
      {"no scope", "k", {}, {}, {}, true},
      {"users.manage", "k", {"customers.read", "users.manage"}, {}, {}, true},
      {"organization.manage", "k", {"organization.manage"}, {}, {}, true},
      {"unknown permission", "k", {"berths.read"}, {}, {}, true},
      {"case matters", "k", {"Customers.read"}, {}, {}, true},
  };
  for (const Case& c : cases) {
    try {
      Make(c.scopes, c.name, c.expires);
      // Reached only when Make did not throw, which is right just for cases that expect neither
      // field errors nor a scope error.
      EXPECT_TRUE(c.fields.empty() && !c.scope_err) << c.what << ": accepted";
    } catch (const Error& e) {
      if (c.scope_err) {
        EXPECT_TRUE(errors::Is(e, kErrInvalidScope)) << c.what << ": " << e.what();
        continue;
      }
      auto* v = errors::As<auth::ValidationError>(e);
      // Must be the fatal form, because v is dereferenced next. A case meant to succeed that
      // throws some other error also stops here.
      ASSERT_NE(v, nullptr) << c.what << ": " << e.what();
      EXPECT_EQ(v->fields, c.fields) << c.what;
    }
  }
  // The accepted cases are the 100 accented letters and the expiry one microsecond ahead; refused
  // ones must leave neither an entry nor a row.
  EXPECT_EQ(Audit().size(), 2u) << "only the two accepted keys left entries";
  EXPECT_EQ(store::ListAPIKeys(ctx_, db(), marina_).size(), 2u);
}

// A principal with a grant on the marina but too low a role gets kErrForbidden, while one without
// a grant there gets kErrNotFound, the same answer as for a malformed marina id.
TEST_P(APIKeyServiceTest, OnlyUserManagersOfTheMarina) {
  auth::Principal director = Staff(AddUser("dir@porto.it"), Role::kDirector, marina_.ID());
  // Carries the same user id as owner_, so the refusal can only come from the grant.
  auth::Principal elsewhere = Staff(owner_id_, Role::kOwner, other_.ID());
  // Valid name and scope, so nothing but authorisation can refuse it.
  CreateInput in{"k", {"customers.read"}, {}};
  ExpectKeyErr([&] { svc_->Create(ctx_, &director, marina_.ID(), in); }, auth::kErrForbidden,
               "director");
  ExpectKeyErr([&] { svc_->List(ctx_, &director, marina_.ID()); }, auth::kErrForbidden,
               "director lists");
  ExpectKeyErr([&] { svc_->Create(ctx_, &elsewhere, marina_.ID(), in); }, auth::kErrNotFound,
               "owner of another marina");
  ExpectKeyErr([&] { svc_->Create(ctx_, nullptr, marina_.ID(), in); },
               auth::kErrUnauthenticated, "no principal");
  ExpectKeyErr([&] { svc_->Create(ctx_, &owner_, "not-a-uuid", in); }, auth::kErrNotFound,
               "malformed marina");
  // The organisation's owner covers every marina of it.
  auth::Principal org_owner = Staff(owner_id_, Role::kOwner, "");
  EXPECT_EQ(svc_->Create(ctx_, &org_owner, other_.ID(), in).api_key.scopes.size(), 1u);
}

// Revokes one key twice at different times, then tries ids that must not be found.
TEST_P(APIKeyServiceTest, RevokeOnceListKeepsRevokedKeys) {
  Created first = Make({"customers.read"});
  Created second = Make({"contracts.read"}, "Second", now_ + 24h);
  clock_.Set(now_ + 5s);
  svc_->Revoke(ctx_, &owner_, marina_.ID(), first.api_key.id);
  // Were the second call to write anything, revoked_at would read now_ + 9s and there would be
  // four audit entries instead of three: two creations and one revocation.
  clock_.Set(now_ + 9s);
  svc_->Revoke(ctx_, &owner_, marina_.ID(), first.api_key.id);

  std::vector<APIKey> list = svc_->List(ctx_, &owner_, marina_.ID());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, second.api_key.id) << "newest first";
  EXPECT_EQ(list[0].expires_at, now_ + 24h);
  EXPECT_EQ(list[1].revoked_at, now_ + 5s) << "the first revocation's time stays";

  auto entries = Audit();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].action, "api_key.revoke");
  EXPECT_EQ(entries[2].entity_id, first.api_key.id);
  EXPECT_TRUE(entries[2].diff.empty());
  auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].first, "api_key.revoked");
  EXPECT_EQ(events[2].second, KeyDoc(R"({"api_key_id":")" + first.api_key.id + R"("})"));

  // Stored directly because owner_ has no grant on other_; this way it also adds no audit entry or
  // event.
  store::APIKey foreign;
  foreign.id = store::NewID();
  foreign.marina_id = other_.ID();
  foreign.name = "x";
  foreign.prefix = "vo_live_zzzzzzzz";
  foreign.key_hash = "h";
  foreign.created_at = foreign.updated_at = now_;
  store::InsertAPIKey(ctx_, db(), foreign);
  // An existing key of another marina, a malformed id and an unused one must give the same error,
  // so the answer does not tell whether a foreign key exists.
  for (std::string id : {foreign.id, std::string("abc"), store::NewID()}) {
    ExpectKeyErr([&] { svc_->Revoke(ctx_, &owner_, marina_.ID(), id); }, auth::kErrNotFound, id);
  }
  // The error alone would not show that the foreign row was left untouched.
  EXPECT_TRUE(IsZero(store::GetAPIKey(ctx_, db(), other_, foreign.id).revoked_at));
}

// TEST_P bodies run only for an instantiated suite, so a new suite needs a line like this one.
VORLO_DB_SUITE(APIKeyServiceTest);

}  // namespace
}  // namespace vorlo::apikey
