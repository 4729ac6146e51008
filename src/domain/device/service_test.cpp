/*
 * Runs the device service against a real store, with a settable clock and a fake session issuer,
 * and checks what callers receive as well as what reaches the tables, the audit log and the
 * outbox. The fixture creates an organisation-wide owner and a service. A typical test issues a
 * pairing code through Code, redeems it with Pair or PairSession, then reads rows back by SQL or
 * through AuditOf and EventsOf. Time stands still until a test moves the clock, so expiries are
 * compared exactly. New swaps the service for one with other options while the stored data stays.
 */
#include "domain/device/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "store/apikeys.h"
#include "store/audit.h"
#include "store/organizations.h"
#include "store/sessions.h"
#include "store/users.h"

namespace vorlo::device {
namespace {

using namespace std::chrono_literals;
using auth::Role;

TEST(PairingCodeForm, NormalisationFindsOneHash) {
  const std::string want = HashCode("AB01CD1Z");
  for (std::string typed : {"AB01-CD1Z", "ab01 cd1z", "ab01-cd1z", "AB01CD1Z", "abOl cdIz",
                            " a b 0 1 - c d L z "}) {
    EXPECT_EQ(NormalizeCode(typed), "AB01CD1Z") << typed;
    EXPECT_EQ(HashCode(NormalizeCode(typed)), want) << typed;
  }
  // Pins the exact hash input, prefix included. Codes are stored as this hash, so changing the
  // prefix would make codes already issued unfindable.
  EXPECT_EQ(want, crypto::SHA256Hex("pairing:AB01CD1Z"));
  EXPECT_EQ(NormalizeCode("AB01-CD1"), "AB01CD1") << "seven characters: not well formed";
  // A two-byte UTF-8 letter passes through unchanged instead of being dropped; dropping it could
  // shorten wrong input into a different, well-formed code.
  EXPECT_EQ(NormalizeCode("ab\xc3\xa8"), "AB\xc3\xa8") << "other bytes are kept";
  std::string code = NewCode();
  // Nine characters are two groups of four and the hyphen. The assertion stops the test before
  // code[4] is read from a shorter string.
  ASSERT_EQ(code.size(), 9u);
  EXPECT_EQ(code[4], '-');
  EXPECT_EQ(NormalizeCode(code).size(), 8u) << code;
}

// The two links choose their address differently. The QR payload uses the target's origin only
// when it is reachable and not empty, and otherwise the base URL; the pair URL keeps the target's
// origin in every case, even when that leaves a bare path. The code sits in the URL fragment,
// which browsers do not send to the server.
TEST(PairingCodeForm, PayloadAndPairURL) {
  struct Case {
    std::string what;
    PairTarget target;
    std::string payload;
    std::string url;
  };
  const std::string base = "https://porto.example.com";
  // A trailing slash on the origin is dropped in both links. The fingerprint is copied as it is
  // into the payload but percent-encoded in the URL: "sha256:AB/CD+" becomes
  // "sha256%3AAB%2FCD%2B".
  const Case cases[] = {
      {"server edition", {base, "", true},
       "vorlo://pair?v=1&url=https%3A%2F%2Fporto.example.com&code=AB12-CD34",
       "https://porto.example.com/admin/pair#c=AB12-CD34"},
      {"desktop on the LAN", {"https://192.168.1.5:8443/", "sha256:AB/CD+", true},
       "vorlo://pair?v=1&url=https%3A%2F%2F192.168.1.5%3A8443&code=AB12-CD34&fp=sha256:AB/CD+",
       "https://192.168.1.5:8443/admin/pair#c=AB12-CD34&fp=sha256%3AAB%2FCD%2B"},
      {"unreachable target", {"https://192.168.1.5:8443", "", false},
       "vorlo://pair?v=1&url=https%3A%2F%2Fporto.example.com&code=AB12-CD34",
       "https://192.168.1.5:8443/admin/pair#c=AB12-CD34"},
      {"empty origin", {"", "", true},
       "vorlo://pair?v=1&url=https%3A%2F%2Fporto.example.com&code=AB12-CD34",
       "/admin/pair#c=AB12-CD34"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QRPayload(c.target, base, "AB12-CD34"), c.payload) << c.what;
    EXPECT_EQ(PairURL(c.target, "AB12-CD34"), c.url) << c.what;
  }
}

// Creates the session rows the account service would create: pending for users with a second
// factor, verified otherwise.
class FakeSessions : public DeviceSessionIssuer {
 public:
  // Inserts through the caller's runner, so the session belongs to the same transaction as the
  // device it is made for and cannot outlast a rollback of the pairing.
  DeviceSession CreateDeviceSessionTx(const Context& ctx, store::Runner& tx,
                                      std::string_view user_id, std::string_view device_id,
                                      Time now) override {
    bool pending = second_factor.count(std::string(user_id)) > 0;
    store::Session s;
    s.id = store::NewID();
    // A pending session lives 10 minutes, a verified one 180 days. The token is returned in clear
    // here, while the row below gets only its hash.
    DeviceSession out{"sess-" + s.id, s.id, now + (pending ? std::chrono::microseconds(10min)
                                                                : std::chrono::microseconds(180 * 24h)),
                      pending};
    s.token_hash = crypto::SHA256Hex(out.token);
    s.user_id = user_id;
    s.totp_verified = !pending;
    s.expires_at = out.expires_at;
    // The idle limit of a verified session, 30 days, is shorter than its 180-day lifetime; for a
    // pending one both are 10 minutes.
    s.idle_expires_at = now + (pending ? std::chrono::microseconds(10min)
                                       : std::chrono::microseconds(30 * 24h));
    s.last_seen_at = s.created_at = s.updated_at = now;
    // Ties the session to its device; SessionsOf counts by this column, which is how the
    // revocation test sees that the sessions are gone.
    s.device_id = device_id;
    store::InsertSession(ctx, tx, s);
    return out;
  }
  // Ids of users whose sessions start pending. It is consulted at each pairing, so a test must add
  // the user before calling PairSession.
  std::set<std::string> second_factor;
};

class DeviceServiceTest : public event::testing::DBTest {
 protected:
  // The base set-up has to come first, because AddUser already writes to the database. The owner's
  // empty marina id makes the grant organisation-wide, and the empty options leave demo pairing
  // off.
  void SetUp() override {
    DBTest::SetUp();
    owner_id_ = AddUser("owner@porto.it", "Olga", "", Role::kOwner);
    owner_ = Staff(owner_id_);
    New({});
  }
  // Replaces the service but keeps database, clock and issuer, so earlier users and codes remain.
  // The base URL is set here whatever the caller passed, with a trailing slash on purpose: the
  // expected links have none, so the service must strip it.
  void New(Options options) {
    options.base_url = "https://porto.example.com/";
    svc_ = std::make_unique<Service>(
        Deps{&db(), &clock_, &audit_, &outbox_, &sessions_, {}, std::move(options)});
  }
  // A user with one membership: on `marina_id`, organisation-wide when it is empty.
  std::string AddUser(std::string email, std::string name, std::string marina_id, Role role) {
    store::User u;
    u.id = store::NewID();
    u.email = std::move(email);
    u.name = std::move(name);
    u.locale = "it";
    u.created_at = u.updated_at = now_;
    store::InsertUser(ctx_, db(), u);
    store::Membership m;
    m.id = store::NewID();
    m.user_id = u.id;
    m.organization_id = org_id_;
    m.marina_id = std::move(marina_id);
    m.role = auth::Name(role);
    m.created_at = m.updated_at = now_;
    store::InsertMembership(ctx_, db(), m);
    return u.id;
  }
  // The principal of a user, built from the stored memberships as the authenticator does.
  auth::Principal Staff(const std::string& user_id) {
    // The grants are a snapshot: a membership or active flag changed later does not alter a
    // principal already built.
    auth::Principal p{.kind = "user", .user_id = user_id};
    for (const auto& m : store::MembershipsOfUser(ctx_, db(), user_id)) {
      // Dereferencing the parsed role without a check relies on AddUser having written it through
      // auth::Name; a role text that does not parse would break this helper.
      p.grants.push_back({m.organization_id, m.marina_id, *auth::ParseRole(m.role)});
    }
    return p;
  }
  void SetActive(const std::string& user_id, bool active) {
    db().Exec(ctx_, "UPDATE users SET active = ? WHERE id = ?", {active, user_id});
  }
  PairingCode Code(const auth::Principal& p, PairingInput in = {}) {
    return svc_->CreatePairingCode(ctx_, &p, marina_.ID(), in);
  }
  // The name carries spaces on both sides so that the pairing tests can see it trimmed to "Tablet
  // banchina". The kind defaults to "mobile"; codes issued for desktops need it passed.
  PairInput Input(std::string code, std::string kind = "mobile") {
    return PairInput{std::move(code), "  Tablet banchina  ", "android", std::move(kind), "1.4.2"};
  }
  // Reads the log of marina_ alone, so entries written for the other marina do not show. Inserting
  // at the front reverses the order of the listing.
  std::vector<store::AuditEntry> AuditOf(std::string_view action) {
    std::vector<store::AuditEntry> out;
    for (const auto& e : store::ListAudit(ctx_, db(), marina_, {}, "", 200).items) {
      if (e.action == action) out.insert(out.begin(), e);
    }
    return out;
  }
  // (type, payload) of the outbox events of `type`, oldest first.
  std::vector<nlohmann::json> EventsOf(std::string_view type) {
    // Payloads are parsed before they are returned, so comparisons do not depend on key order or
    // spacing in the stored text.
    std::vector<nlohmann::json> out;
    for (const auto& r :
         db().Query(ctx_, "SELECT payload FROM outbox_events WHERE type = ? ORDER BY id", {type})) {
      out.push_back(nlohmann::json::parse(r.Text(0)));
    }
    return out;
  }
  int64_t SessionsOf(const std::string& device_id) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM sessions WHERE device_id = ?", {device_id})
        ->Int(0);
  }
  // Starts from the user's grants and moves each one to the paired marina. An organisation-wide
  // owner grant thereby becomes an owner grant on that marina alone. This fits users with a single
  // membership, which is what AddUser creates.
  auth::Principal DevicePrincipal(const PairResult& r) {
    auth::Principal p = Staff(r.user_id);
    p.kind = "device";
    p.device_id = r.device.id;
    for (auto& g : p.grants) g.marina_id = r.marina_id;
    return p;
  }

  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  FakeSessions sessions_;
  // Declared after the writer, outbox and issuer it points to. Members are destroyed in reverse
  // order, so the service goes before its collaborators; moving it up would break that.
  std::unique_ptr<Service> svc_;
  std::string owner_id_;
  auth::Principal owner_;
};

// Passes when the call throws an Error that matches the sentinel. Exceptions of other types are
// not caught and fail the test by themselves.
template <class F>
void ExpectDeviceErr(F&& fn, const Sentinel& want, std::string_view what) {
  try {
    fn();
    ADD_FAILURE() << what << ": no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << what << ": got " << e.what();
  }
}

// Compares the complete list, so a missing, additional or reordered field fails. The null check
// returns before the pointer is used when the error is of another kind.
template <class F>
void ExpectFields(F&& fn, const std::vector<auth::FieldError>& want, std::string_view what) {
  try {
    fn();
    ADD_FAILURE() << what << ": accepted";
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << what << ": " << e.what();
    EXPECT_EQ(v->fields, want) << what;
  }
}

TEST_P(DeviceServiceTest, CodeForTheCallerStoresOnlyItsHash) {
  PairingCode c = Code(owner_);
  ASSERT_EQ(c.code.size(), 9u);
  EXPECT_EQ(c.expires_at, now_ + 10min);
  EXPECT_EQ(c.qr_payload,
            "vorlo://pair?v=1&url=https%3A%2F%2Fporto.example.com&code=" + c.code);
  EXPECT_EQ(c.pair_url, "https://porto.example.com/admin/pair#c=" + c.code);
  EXPECT_EQ(c.fingerprint, "");
  EXPECT_TRUE(c.reachable);
  EXPECT_EQ(c.qr_svg.rfind("<svg", 0), 0u) << c.qr_svg.substr(0, 40);

  auto rows = db().Query(ctx_, "SELECT * FROM pairing_codes");
  ASSERT_EQ(rows.size(), 1u);
  std::string normalized = NormalizeCode(c.code);
  // Goes through every column instead of naming some, so a column added later that held the
  // normalized code would fail here too.
  for (size_t i = 0; i < rows[0].size(); ++i) {
    if (rows[0].IsNull(i)) continue;
    std::string v = rows[0].Text(i);
    EXPECT_EQ(v.find(normalized), std::string::npos) << rows[0].ColumnName(i);
    if (rows[0].ColumnName(i) == "code_hash") {
      EXPECT_EQ(v, HashCode(normalized));
    }
  }

  auto entries = AuditOf("device.pairing_code_create");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].entity_type, "pairing_code");
  EXPECT_EQ(entries[0].actor_id, owner_id_);
  // The entry records the lifetime in effect: the request left it at zero, yet 600 seconds are
  // logged, while an unset kind stays empty.
  EXPECT_EQ(nlohmann::json::parse(entries[0].diff.bytes()),
            nlohmann::json::parse(R"({"user_id":")" + owner_id_ + R"(","kind":"","ttl_seconds":600})"));
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM outbox_events")->Int(0), 0)
      << "no event for a pairing code";

  // The desktop edition's target, unreachable: the payload falls back to the base URL.
  Options desktop;
  desktop.pair_target = [] { return PairTarget{"https://192.168.1.5:8443/", "fp1", false}; };
  New(desktop);
  PairingCode lan = Code(owner_);
  // Unreachable changes only the address in the payload; the fingerprint is still appended. The
  // pair URL below keeps the LAN address.
  EXPECT_EQ(lan.qr_payload,
            "vorlo://pair?v=1&url=https%3A%2F%2Fporto.example.com&code=" + lan.code + "&fp=fp1");
  EXPECT_EQ(lan.pair_url, "https://192.168.1.5:8443/admin/pair#c=" + lan.code + "&fp=fp1");
  EXPECT_FALSE(lan.reachable);
  EXPECT_EQ(lan.fingerprint, "fp1");
}

TEST_P(DeviceServiceTest, CodeInputChecks) {
  struct Case {
    std::string kind;
    Duration ttl;
    std::vector<auth::FieldError> fields;
  };
  // Both limits are inclusive: 60 and 3600 seconds pass, 59 and 3601 do not. Zero is no violation
  // but selects the default, while -1 is out of range. Two faults give one error listing kind
  // before ttl_seconds.
  const Case cases[] = {
      {"", 60s, {}},
      {"desktop", 3600s, {}},
      {"mobile", 0s, {}},
      {"", 59s, {{"ttl_seconds", "out_of_range"}}},
      {"", 3601s, {{"ttl_seconds", "out_of_range"}}},
      {"", -1s, {{"ttl_seconds", "out_of_range"}}},
      {"tablet", 0s, {{"kind", "invalid"}}},
      {"tablet", 10s, {{"kind", "invalid"}, {"ttl_seconds", "out_of_range"}}},
  };
  for (const Case& c : cases) {
    std::string what = c.kind + "/" + std::to_string(c.ttl.count());
    if (c.fields.empty()) {
      PairingCode got = Code(owner_, {"", c.kind, c.ttl});
      EXPECT_EQ(got.expires_at - now_, c.ttl == 0s ? Duration(10min) : c.ttl) << what;
    } else {
      ExpectFields([&] { Code(owner_, {"", c.kind, c.ttl}); }, c.fields, what);
    }
  }
}

TEST_P(DeviceServiceTest, WhoMayIssueForWhom) {
  std::string viewer_id = AddUser("viewer@porto.it", "Vito", marina_.ID(), Role::kViewer);
  std::string director_id = AddUser("dir@porto.it", "Dina", marina_.ID(), Role::kDirector);
  std::string office_id = AddUser("office@porto.it", "Otto", marina_.ID(), Role::kOffice);
  std::string owner2_id = AddUser("owner2@porto.it", "Oreste", marina_.ID(), Role::kOwner);
  std::string elsewhere_id = AddUser("else@porto.it", "Elsa", other_.ID(), Role::kOffice);
  std::string idle_id = AddUser("idle@porto.it", "Ida", marina_.ID(), Role::kDock);
  // Ida holds a grant on the marina, so in her case the inactive flag alone leads to the not-found
  // error.
  SetActive(idle_id, false);
  auth::Principal viewer = Staff(viewer_id);
  auth::Principal director = Staff(director_id);
  // The key carries both device permissions, so its refusals below come from its being an API key
  // and not from a missing scope.
  auth::Principal key{.kind = "api_key", .user_id = owner_id_, .api_key_id = store::NewID(),
                      .grants = {{org_id_, marina_.ID(), Role::kNone}},
                      .scopes = {auth::Permission::kDevicesManage,
                                 auth::Permission::kDevicesPairSelf}};
  // Has the owner's full grants and differs in kind only, which shows that a device cannot issue
  // codes for further devices whatever its user may do.
  auth::Principal device = Staff(owner_id_);
  device.kind = "device";
  device.device_id = store::NewID();

  struct Case {
    std::string what;
    const auth::Principal* p;
    std::string user_id;
    const Sentinel* err;  // null: issued
  };
  // Issuing for somebody else needs more than the permission: the director may do so for an office
  // colleague but not for an owner, whose role exceeds his own. Naming oneself counts as issuing
  // for oneself, so the viewer succeeds with his own id.
  const Case cases[] = {
      {"viewer for himself", &viewer, "", nullptr},
      {"viewer naming himself", &viewer, viewer_id, nullptr},
      {"viewer for a colleague", &viewer, office_id, &auth::kErrForbidden},
      {"director for an office colleague", &director, office_id, nullptr},
      {"director for an owner: not covered", &director, owner2_id, &auth::kErrForbidden},
      {"owner for a director", &owner_, director_id, nullptr},
      {"inactive user", &owner_, idle_id, &auth::kErrNotFound},
      {"user of another marina", &owner_, elsewhere_id, &auth::kErrNotFound},
      {"no such user", &owner_, store::NewID(), &auth::kErrNotFound},
      {"api key for itself", &key, "", &auth::kErrForbidden},
      {"api key for a user", &key, office_id, &auth::kErrForbidden},
      {"device for itself", &device, "", &auth::kErrForbidden},
      {"no principal", nullptr, "", &auth::kErrUnauthenticated},
  };
  for (const Case& c : cases) {
    auto run = [&] { svc_->CreatePairingCode(ctx_, c.p, marina_.ID(), {c.user_id, "", {}}); };
    if (c.err == nullptr) {
      EXPECT_NO_THROW(run()) << c.what;
    } else {
      ExpectDeviceErr(run, *c.err, c.what);
    }
  }
  // A marina the caller has no grant on is reported as not found, not as forbidden.
  ExpectDeviceErr([&] { svc_->CreatePairingCode(ctx_, &viewer, other_.ID(), {}); },
                  auth::kErrNotFound, "a marina outside the grants");
  // The four issued codes are the viewer's two, the director's for the office user and the owner's
  // for the director. Refused requests leave no entry.
  EXPECT_EQ(AuditOf("device.pairing_code_create").size(), 3u + 1u)
      << "entries only for issued codes (one in the other marina's log is not listed)";
}

TEST_P(DeviceServiceTest, PairUsesTheCodeOnce) {
  std::string dock_id = AddUser("dock@porto.it", "Dario", marina_.ID(), Role::kDock);
  PairingCode c = Code(owner_, {dock_id, "desktop", {}});
  // Rebuilds the code as a person might type it, for example AB01-CD1Z as "ab01 cd1z", so pairing
  // has to normalise before it looks up the hash.
  std::string typed = NormalizeCode(c.code);
  for (char& ch : typed) ch = static_cast<char>(std::tolower(ch));
  typed.insert(4, " ");

  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input(typed, "mobile")); }, kErrPairingCodeInvalid,
                  "a desktop code presented by a mobile application");
  // The same code works after the refusal above, so a kind mismatch must not use it up.
  PairResult r = svc_->Pair(ctx_, Input(typed, "desktop"));
  // The length is 7 for the prefix, 8 for the lookup part, 1 for the underscore and 43 for 32
  // bytes in unpadded base64url. The fixed offsets 15 and 16 used below depend on this layout.
  ASSERT_EQ(r.token.size(), 59u) << r.token;
  EXPECT_EQ(r.token.substr(0, 7), "vo_dev_");
  EXPECT_EQ(r.token[15], '_');
  EXPECT_EQ(r.device.token_prefix, r.token.substr(0, 15));
  EXPECT_EQ(r.device.name, "Tablet banchina");
  EXPECT_EQ(r.device.app_version, "1.4.2");
  EXPECT_EQ(r.device.access, "token");
  EXPECT_EQ(r.device.user_name, "Dario");
  EXPECT_EQ(r.user_id, dock_id);
  EXPECT_EQ(r.marina_id, marina_.ID());

  store::Device row = store::DeviceByID(ctx_, db(), r.device.id);
  EXPECT_EQ(row.token_hash, crypto::SHA256Hex(r.token));
  EXPECT_EQ(row.pairing_code_id.empty(), false);
  auto code_row = db().QueryRow(ctx_, "SELECT used_at, device_id FROM pairing_codes");
  EXPECT_EQ(code_row->TimeAt(0), now_);
  EXPECT_EQ(code_row->Text(1), r.device.id);
  // Takes the 43 secret characters after the underscore. The first 15 characters are stored on
  // purpose, so searching for the whole token would miss a leak of the secret part alone.
  std::string secret = r.token.substr(16);
  for (const auto& t : {"devices", "pairing_codes", "audit_log", "outbox_events"}) {
    for (const auto& rr : db().Query(ctx_, std::string("SELECT * FROM ") + t)) {
      for (size_t i = 0; i < rr.size(); ++i) {
        if (!rr.IsNull(i)) {
          EXPECT_EQ(rr.Text(i).find(secret), std::string::npos) << t;
        }
      }
    }
  }

  auto entries = AuditOf("device.pair");
  ASSERT_EQ(entries.size(), 1u);
  // The actor is the new device itself, not the office user who issued the code or the user it
  // acts for.
  EXPECT_EQ(entries[0].actor_type, "device");
  EXPECT_EQ(entries[0].actor_id, r.device.id);
  EXPECT_EQ(nlohmann::json::parse(entries[0].diff.bytes()),
            nlohmann::json::parse(R"({"user_id":")" + dock_id +
                                  R"(","platform":"android","kind":"desktop","access":"token","demo":false})"));
  auto events = EventsOf("device.paired");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], nlohmann::json::parse(R"({"device_id":")" + r.device.id +
                                             R"(","user_id":")" + dock_id + R"(","kind":"desktop"})"));

  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input(c.code, "desktop")); }, kErrPairingCodeInvalid,
                  "used twice");
}

// One 60-second code runs through all the refusals and still pairs at the end, which proves that
// neither bad input nor a failed check uses it up.
TEST_P(DeviceServiceTest, PairRefusals) {
  std::string dock_id = AddUser("dock@porto.it", "Dario", marina_.ID(), Role::kDock);
  PairingCode c = Code(owner_, {dock_id, "", 60s});

  // Eight characters of the printed form include the hyphen, so seven remain after normalisation.
  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input(c.code.substr(0, 8))); }, kErrPairingCodeInvalid,
                  "seven characters");
  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input("ZZZZ-ZZZZ")); }, kErrPairingCodeInvalid,
                  "unknown code");
  // All four faults arrive in one error, in this order. The name is blank only after trimming, and
  // 51 characters exceed the version limit by one.
  ExpectFields([&] {
    PairInput in = Input(c.code);
    in.name = " \t ";
    in.platform = "web";
    in.kind = "tablet";
    in.app_version = std::string(51, '1');
    svc_->Pair(ctx_, in);
  }, {{"name", "invalid"}, {"platform", "invalid"}, {"kind", "invalid"}, {"app_version", "too_long"}},
               "every field");
  ExpectFields([&] {
    PairInput in = Input(c.code);
    in.name = std::string(101, 'n');
    svc_->Pair(ctx_, in);
  }, {{"name", "invalid"}}, "101 characters");

  // A user who lost access makes the code fail, and the code works again once he is back.
  SetActive(dock_id, false);
  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input(c.code)); }, kErrPairingCodeInvalid,
                  "inactive user");
  SetActive(dock_id, true);
  // The expiry instant is already too late: a 60-second code fails at 60 seconds. The clock then
  // goes back to 59, where the same code still pairs.
  clock_.Set(now_ + 60s);
  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input(c.code)); }, kErrPairingCodeInvalid,
                  "expired at its expiry");
  clock_.Set(now_ + 59s);
  EXPECT_EQ(svc_->Pair(ctx_, Input(c.code)).user_id, dock_id);

  // Issued at 59 seconds with the default ten minutes, so it has not expired when it is refused;
  // the archived marina is the reason.
  PairingCode archived = Code(owner_, {dock_id, "", {}});
  store::ArchiveMarina(ctx_, db(), marina_, now_);
  ExpectDeviceErr([&] { svc_->Pair(ctx_, Input(archived.code)); }, kErrPairingCodeInvalid,
                  "archived marina");
  EXPECT_EQ(AuditOf("device.pair").size(), 1u);
}

TEST_P(DeviceServiceTest, PairSessionForABrowser) {
  // An organisation-wide owner gets owner grants on this marina only.
  std::string boss_id = AddUser("boss@porto.it", "Bruno", "", Role::kOwner);
  std::string guard_id = AddUser("guard@porto.it", "Gina", marina_.ID(), Role::kDock);
  // Must happen before Gina's pairing, since the fake decides at that moment whether the session
  // is pending.
  sessions_.second_factor.insert(guard_id);

  PairSessionResult s = svc_->PairSession(ctx_, Input(Code(owner_, {boss_id, "", {}}).code));
  EXPECT_FALSE(s.totp_required);
  EXPECT_EQ(s.expires_at, now_ + 180 * 24h);
  EXPECT_EQ(s.session_token.empty(), false);
  EXPECT_EQ(s.device.access, "browser");
  EXPECT_EQ(s.device.app_version, "") << "a browser reports no application version";
  EXPECT_EQ(s.user_id, boss_id);
  EXPECT_EQ(s.user_name, "Bruno");
  EXPECT_EQ(s.marina_id, marina_.ID());
  EXPECT_EQ(s.marina_slug, "porto-uno");
  EXPECT_EQ(s.marina_name, "porto-uno");
  // The grant is narrowed to the paired marina, so a permission that needs an organisation-wide
  // grant drops out although Bruno holds one.
  ASSERT_EQ(s.permissions.size(), 39u);
  EXPECT_EQ(s.permissions[0], "marina.configure") << "organization.manage needs an org-wide grant";
  EXPECT_EQ(SessionsOf(s.device.id), 1);
  EXPECT_EQ(store::DeviceByID(ctx_, db(), s.device.id).access, "browser");

  PairingCode for_guard = Code(owner_, {guard_id, "", {}});
  PairInput in = Input(for_guard.code);
  in.app_version = std::string(80, 'x');  // ignored
  // The 80-character version would fail Pair with too_long, but the browser path does not check
  // it.
  PairSessionResult pending = svc_->PairSession(ctx_, in);
  EXPECT_TRUE(pending.totp_required);
  EXPECT_EQ(pending.expires_at, now_ + 10min);
  // The pairing still waiting for a second factor is logged too: the device exists from the start,
  // and only its session is pending.
  EXPECT_EQ(AuditOf("device.pair").size(), 2u);
}

TEST_P(DeviceServiceTest, DemoPairing) {
  ExpectDeviceErr([&] { svc_->DemoPair(ctx_, Input("")); }, auth::kErrNotFound, "not configured");
  std::string demo_id = AddUser("demo@porto.it", "Demo", marina_.ID(), Role::kDock);
  Options demo;
  // Written in other capitals than the stored address, so the lookup must ignore case.
  demo.demo_user_email = "Demo@Porto.it";
  demo.demo_marina_slug = "porto-uno";
  New(demo);
  ASSERT_TRUE(svc_->DemoEnabled());
  PairResult r = svc_->DemoPair(ctx_, Input("ignored"));
  EXPECT_EQ(r.user_id, demo_id);
  EXPECT_EQ(r.device.access, "token");
  // With no code involved the row has no code id, which together with "demo": true in the audit
  // entry tells a demo device from an ordinary one.
  EXPECT_TRUE(store::DeviceByID(ctx_, db(), r.device.id).pairing_code_id.empty());
  auto entries = AuditOf("device.pair");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(entries[0].diff.bytes())["demo"], true);

  demo.demo_marina_slug = "porto-due";  // the demo user holds nothing there
  New(demo);
  ExpectDeviceErr([&] { svc_->DemoPair(ctx_, Input("")); }, auth::kErrNotFound, "no grant");
  demo.demo_user_email = "nobody@porto.it";
  New(demo);
  ExpectDeviceErr([&] { svc_->DemoPair(ctx_, Input("")); }, auth::kErrNotFound, "no user");
  // An empty address switches demo pairing off even though the marina slug is still set.
  demo.demo_user_email = "";
  New(demo);
  EXPECT_FALSE(svc_->DemoEnabled());
}

TEST_P(DeviceServiceTest, RevokeEndsSessionsAtOnce) {
  PairSessionResult browser = svc_->PairSession(ctx_, Input(Code(owner_).code));
  PairResult phone = svc_->Pair(ctx_, Input(Code(owner_).code));
  ASSERT_EQ(SessionsOf(browser.device.id), 1);

  clock_.Set(now_ + 5s);
  svc_->Revoke(ctx_, &owner_, marina_.ID(), browser.device.id);
  EXPECT_EQ(SessionsOf(browser.device.id), 0) << "the browser is signed out with the revocation";
  // The clock moves on before the second revocation so that a rewrite would be visible: revoked_at
  // must stay at 5 seconds, with one audit entry and one event.
  clock_.Set(now_ + 9s);
  svc_->Revoke(ctx_, &owner_, marina_.ID(), browser.device.id);

  std::vector<Device> list = svc_->List(ctx_, &owner_, marina_.ID());
  ASSERT_EQ(list.size(), 2u);
  // Both devices were created at the same clock time, so their creation times alone cannot decide
  // this order.
  EXPECT_EQ(list[0].id, phone.device.id) << "newest first";
  EXPECT_EQ(list[1].revoked_at, now_ + 5s);
  EXPECT_EQ(list[1].user_name, "Olga");
  auto entries = AuditOf("device.revoke");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].actor_id, owner_id_);
  auto events = EventsOf("device.revoked");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], nlohmann::json::parse(R"({"device_id":")" + browser.device.id +
                                             R"(","user_id":")" + owner_id_ + R"("})"));

  // An id that is no well-formed one and a well-formed but unknown one get the same answer.
  for (std::string id : {std::string("abc"), store::NewID()}) {
    ExpectDeviceErr([&] { svc_->Revoke(ctx_, &owner_, marina_.ID(), id); }, auth::kErrNotFound, id);
  }
  // This user is an owner in the other marina, so permission is not what stops him: the device is
  // simply not found within that marina.
  auth::Principal elsewhere = Staff(AddUser("x@porto.it", "X", other_.ID(), Role::kOwner));
  ExpectDeviceErr([&] { svc_->Revoke(ctx_, &elsewhere, other_.ID(), phone.device.id); },
                  auth::kErrNotFound, "a device of another marina");
  auth::Principal office = Staff(AddUser("o@porto.it", "O", marina_.ID(), Role::kOffice));
  ExpectDeviceErr([&] { svc_->List(ctx_, &office, marina_.ID()); }, auth::kErrForbidden,
                  "office lacks devices.manage");
}

TEST_P(DeviceServiceTest, SelfAndRevokeSelf) {
  PairResult phone = svc_->Pair(ctx_, Input(Code(owner_).code));
  auth::Principal me = DevicePrincipal(phone);

  SelfInfo self = svc_->Self(ctx_, &me);
  EXPECT_EQ(self.device.id, phone.device.id);
  EXPECT_EQ(self.device.user_name, "Olga");
  EXPECT_EQ(self.user_id, owner_id_);
  EXPECT_EQ(self.marina_slug, "porto-uno");
  EXPECT_EQ(self.permissions.size(), 39u) << "the owner's grant narrowed to the marina";

  ExpectDeviceErr([&] { svc_->Self(ctx_, &owner_); }, auth::kErrForbidden, "a user session");
  ExpectDeviceErr([&] { svc_->RevokeSelf(ctx_, &owner_); }, auth::kErrForbidden,
                  "a user session revoking");
  // Keeps valid grants but names a device that does not exist, which separates a missing device
  // from a missing permission.
  auth::Principal ghost = me;
  ghost.device_id = store::NewID();
  ExpectDeviceErr([&] { svc_->Self(ctx_, &ghost); }, auth::kErrUnauthenticated, "no device");

  svc_->RevokeSelf(ctx_, &me);
  // The principal is built by hand, so the second call reaches the service although the device is
  // already revoked. It must succeed without adding an entry.
  svc_->RevokeSelf(ctx_, &me);
  auto entries = AuditOf("device.revoke");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].actor_type, "device");
  EXPECT_EQ(entries[0].actor_id, phone.device.id);
  EXPECT_FALSE(IsZero(store::DeviceByID(ctx_, db(), phone.device.id).revoked_at));

  store::ArchiveMarina(ctx_, db(), marina_, now_);
  ExpectDeviceErr([&] { svc_->Self(ctx_, &me); }, auth::kErrUnauthenticated, "archived marina");
  // The same call succeeded twice above on the same device, so the archived marina is what makes
  // it fail now.
  ExpectDeviceErr([&] { svc_->RevokeSelf(ctx_, &me); }, auth::kErrUnauthenticated,
                  "archived marina revoking");
}

VORLO_DB_SUITE(DeviceServiceTest);

}  // namespace
}  // namespace vorlo::device
