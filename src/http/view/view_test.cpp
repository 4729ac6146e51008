/*
 * Checks the shared view helpers and the records for marinas, organizations, members, keys,
 * devices, webhooks, audit entries and the current user. Most tests fill a row sparsely, encode
 * its view and search the text, first for the shape of missing values and then for the filled
 * ones. The searches lean on the encoder writing members in name order, so one fragment can pin
 * several neighbours at once. Some checks work the other way round and require that a stored value
 * does not appear.
 */
#include "http/view/view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;
// A fixed instant, so the expected text can be spelled out: it encodes as 2025-06-15T10:00:00Z.
const Time kViewAt = Time(sys_days(2025y / 6 / 15) + 10h);

TEST(ViewHelpers, OptionalValuesAndObjects) {
  EXPECT_FALSE(OptionalTime(Time{}));
  EXPECT_EQ(OptionalTime(kViewAt), kViewAt);
  EXPECT_FALSE(OptionalDate(calendar::Date()));
  EXPECT_EQ(OptionalDate(calendar::Date::FromCivil(2024, 2, 29)), "2024-02-29");
  EXPECT_FALSE(OptionalText(""));
  struct Case {
    std::string stored, object;
    bool has_value;
  };
  // The last row is where the two functions part: [1] is a value but no object, so Object falls
  // back to {} while Value keeps it. The nested row shows that sorting reaches the inner object
  // too.
  const Case cases[] = {
      {"", "{}", false},
      {"null", "{}", false},
      {"{}", "{}", true},
      {R"({"b":1,"a":{"d":2,"c":3}})", R"({"a":{"c":3,"d":2},"b":1})", true},
      {"{broken", "{}", false},
      {"[1]", "{}", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Object(c.stored).text, c.object) << c.stored;
    EXPECT_EQ(Value(c.stored).has_value(), c.has_value) << c.stored;
  }
  // An empty stored address must still yield all six members, as the exact comparison shows.
  EXPECT_EQ(api::EncodeRecord(Address("")),
            R"({"city":"","country":"","line1":"","line2":"","postal_code":"","province":""})");
}

TEST(Views, WebhookDeliveryShowsTheNextAttemptOnlyWhilePending) {
  store::WebhookDelivery d;
  d.id = "d1";
  d.status = "pending";
  // Set once and kept for all rows, so a null in the failed and delivered rows can come only from
  // the status.
  d.next_attempt_at = kViewAt;
  d.created_at = kViewAt;
  struct Case {
    std::string status;
    int64_t code;
    std::string want;
  };
  // Each fragment covers two adjacent members. The first row also shows code 0 turning into null
  // while the next attempt is visible.
  const Case cases[] = {
      {"pending", 0, R"("last_status_code":null,"next_attempt_at":"2025-06-15T10:00:00Z")"},
      {"failed", 404, R"("last_status_code":404,"next_attempt_at":null)"},
      {"delivered", 200, R"("last_status_code":200,"next_attempt_at":null)"},
  };
  for (const Case& c : cases) {
    d.status = c.status;
    d.last_status_code = c.code;
    std::string text = api::EncodeRecord(WebhookDelivery(d));
    EXPECT_NE(text.find(c.want), std::string::npos) << text;
  }
}

TEST(Views, RecordsOfTheTenancyAndAccessRows) {
  marina::Marina m;
  m.id = "m1";
  m.kind = "marina";
  m.default_locale = "it";
  m.created_at = m.updated_at = kViewAt;
  // This variable shares its name with the namespace, yet marina::Geo below still compiles: a name
  // before :: is looked up only among namespaces, types and templates. The same holds for device
  // further down.
  std::string marina = api::EncodeRecord(Marina(m));
  // A marina with little more than an id must still show its lists, objects and contacts in their
  // empty form, with null kept for the optional members.
  for (const char* want : {R"("settings":{})", R"("theme":{})", R"("geo":null)",
                           R"("allowed_embed_origins":[])", R"("concession_expires_on":null)",
                           R"("archived_at":null)", R"("locales":[])",
                           R"("contacts":{"email":"","phone":"","vhf_channel":"","website":""})"}) {
    EXPECT_NE(marina.find(want), std::string::npos) << want << " in " << marina;
  }
  m.geo = marina::Geo{.lat_e7 = 443000000, .lon_e7 = 89000000};
  // Stored out of name order on purpose of the check below, which expects a before z.
  m.settings = R"({"z":1,"a":2})";
  m.concession_expires_on = calendar::Date::FromCivil(2030, 1, 31);
  marina = api::EncodeRecord(Marina(m));
  for (const char* want : {R"("geo":{"lat_e7":443000000,"lon_e7":89000000})",
                           R"("settings":{"a":2,"z":1})", R"("concession_expires_on":"2030-01-31")"}) {
    EXPECT_NE(marina.find(want), std::string::npos) << want << " in " << marina;
  }

  marina::Organization o;
  o.billing_address.line1 = "Via Roma 1";
  std::string org = api::EncodeRecord(Organization(o));
  // The fragment runs from city to line1, so it shows the empty members standing beside the one
  // that is filled.
  EXPECT_NE(org.find(R"("billing_address":{"city":"","country":"","line1":"Via Roma 1",)"),
            std::string::npos)
      << org;
  EXPECT_NE(org.find(R"("pec":"")"), std::string::npos) << "empty text stays empty text";

  EXPECT_FALSE(AddressIn(std::nullopt));
  // A request naming only the city yields an address whose other lines are empty, not absent.
  EXPECT_EQ(AddressIn(api::Address{.city = "Genova"}), (marina::Address{.city = "Genova"}));

  team::Member tm{.user_id = "u1", .email = "a@b.it", .name = "Ada", .role = "dock",
                  .scope = "marina", .invitation_pending = true};
  auto members = Members({tm, tm});
  ASSERT_EQ(members.size(), 2u);
  std::string member = api::EncodeRecord(members[0]);
  // last_login_at was left zero and must show as null; the invitation flag just before it is
  // copied as set.
  EXPECT_NE(member.find(R"("invitation_pending":true,"last_login_at":null)"), std::string::npos)
      << member;
  EXPECT_NE(member.find(R"("role":"dock","scope":"marina")"), std::string::npos) << member;
  EXPECT_TRUE(Members({}).empty());

  apikey::APIKey k;
  k.prefix = "vo_live_abcdefgh";
  std::string key = api::EncodeRecord(APIKey(k));
  EXPECT_NE(key.find(R"("created_by":null,"expires_at":null)"), std::string::npos) << key;
  EXPECT_NE(key.find(R"("scopes":[])"), std::string::npos) << key;
  // Searches for the bare word, so a member whose name contains it would fail as well as a leaked
  // value.
  EXPECT_EQ(key.find("secret"), std::string::npos);

  device::Device d;
  d.user_id = "u1";
  d.user_name = "Ada";
  std::string device = api::EncodeRecord(Device(d));
  // Access was never set on the row, so this is the view's fallback; the "browser" case below
  // shows that a set value is left alone.
  EXPECT_NE(device.find(R"("access":"token")"), std::string::npos) << device;
  EXPECT_NE(device.find(R"("user":{"id":"u1","name":"Ada"})"), std::string::npos) << device;
  d.access = "browser";
  EXPECT_NE(api::EncodeRecord(Device(d)).find(R"("access":"browser")"), std::string::npos);
}

TEST(Views, WebhookEndpointAndAuditEntry) {
  webhook::Endpoint e;
  e.events = {"charge.paid"};
  e.disabled_reason = "";
  e.has_previous_secret = true;
  std::string endpoint = api::EncodeRecord(WebhookEndpoint(e));
  // An empty reason and a zero instant both become null, and the previous secret shows only as a
  // flag.
  EXPECT_NE(endpoint.find(R"("disabled_at":null,"disabled_reason":null,"events":["charge.paid"],)"
                          R"("has_previous_secret":true)"),
            std::string::npos)
      << endpoint;
  e.disabled_reason = "manual";
  e.disabled_at = kViewAt;
  endpoint = api::EncodeRecord(WebhookEndpoint(e));
  EXPECT_NE(endpoint.find(R"("disabled_at":"2025-06-15T10:00:00Z","disabled_reason":"manual")"),
            std::string::npos)
      << endpoint;

  store::AuditEntry a;
  a.actor_type = "system";
  // The address and the marina id are filled only so that the searches below can prove they stay
  // out of the record. Those searches work because no other field here contains the same text.
  a.ip = "203.0.113.9";
  a.marina_id = "m1";
  std::string entry = api::EncodeRecord(AuditEntry(a));
  EXPECT_NE(entry.find(R"("actor":{"id":null,"type":"system"})"), std::string::npos) << entry;
  EXPECT_NE(entry.find(R"("diff":null,"entity_id":null)"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("203.0.113.9"), std::string::npos);
  EXPECT_EQ(entry.find("m1"), std::string::npos);
  // Members of the diff come out sorted, active before name, but the array keeps its order.
  a.diff = store::JSON(R"({"name":["a","b"],"active":true})");
  a.entity_id = "c1";
  entry = api::EncodeRecord(AuditEntry(a));
  EXPECT_NE(entry.find(R"("diff":{"active":true,"name":["a","b"]},"entity_id":"c1")"),
            std::string::npos)
      << entry;
}

TEST(Views, MeShowsTheMethodAndAlwaysBothLists) {
  auth::MeInfo info;
  // The password hash is filled so that a leak would show, both in the exact comparison and in the
  // final search.
  info.user = {.id = "u1", .email = "ada@example.com", .password_hash = "$argon2id$secret",
               .name = "Ada", .locale = "en"};
  info.totp_enabled = true;
  struct Case {
    std::string method, shown;
  };
  // The last two rows are the fallback: "none" and an empty method both show as "session".
  const Case cases[] = {{"session", "session"}, {"api_key", "api_key"}, {"device", "device"},
                        {"none", "session"},    {"", "session"}};
  // The whole record is compared, so an unexpected extra member fails too, and both empty lists
  // must be written out as [].
  for (const Case& c : cases) {
    EXPECT_EQ(api::EncodeRecord(Me(info, c.method)),
              R"({"auth_method":")" + c.shown +
                  R"(","marinas":[],"organizations":[],"totp_enrolment_required":false,)"
                  R"("user":{"email":"ada@example.com","id":"u1","locale":"en","name":"Ada",)"
                  R"("totp_enabled":true}})")
        << c.method;
  }
  info.totp_enrolment_required = true;
  // The second organization has no role, and the expected text has no role member at all, not a
  // null one.
  info.organizations = {{.id = "o1", .name = "Porto", .role = "owner"},
                        {.id = "o2", .name = "Other", .role = ""}};
  // The first marina belongs to the organization without a role and is still listed, with its own
  // roles; the second has neither roles nor permissions and shows two empty lists.
  info.marinas = {{.id = "m1",
                    .organization_id = "o2",
                    .slug = "uno",
                    .name = "Uno",
                    .roles = {auth::Role::kDock, auth::Role::kViewer},
                    .permissions = {auth::Permission::kMarinaRead}},
                   {.id = "m2", .organization_id = "o1", .slug = "due", .name = "Due"}};
  std::string json = api::EncodeRecord(Me(info, "session"));
  EXPECT_NE(json.find(R"("organizations":[{"id":"o1","name":"Porto","role":"owner"},)"
                      R"({"id":"o2","name":"Other"}])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"({"id":"m1","name":"Uno","organization_id":"o2",)"
                      R"("permissions":["marina.read"],"roles":["dock","viewer"],"slug":"uno"},)"
                      R"({"id":"m2","name":"Due","organization_id":"o1","permissions":[],)"
                      R"("roles":[],"slug":"due"})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("totp_enrolment_required":true)"), std::string::npos);
  EXPECT_EQ(json.find("argon2"), std::string::npos) << "no password hash";
}

}  // namespace
}  // namespace vorlo::http::view
