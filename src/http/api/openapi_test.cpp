// The embedded description must say what the route table says: the server reads its policies
// from the description and its routes from the table.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <set>

#include "http/api/operation.h"
#include "http/api/route_table.h"

namespace vorlo::http::api {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char may hold.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The security list as a canonical text: alternatives in order, schemes sorted within each.
std::string SecurityText(const YAML::Node& list) {
  // An alternative naming csrfToken and cookieAuth becomes "[cookieAuth csrfToken ]" whatever
  // their order, with a blank after each scheme. An empty list gives an empty text.
  std::string out;
  for (const auto& alt : list) {
    std::set<std::string> schemes;
    for (const auto& kv : alt) schemes.insert(kv.first.as<std::string>());
    out += "[";
    for (const auto& s : schemes) out += s + " ";
    out += "]";
  }
  return out;
}

TEST(OpenApi, DescriptionMatchesTheRouteTable) {
  std::string_view text = OpenApiYaml();
  ASSERT_FALSE(text.empty());
  YAML::Node doc = YAML::Load(std::string(text));
  EXPECT_EQ(doc["openapi"].as<std::string>(), "3.1.0");
  ASSERT_TRUE(doc["paths"].IsMap());
  // The totals here and below are exact, so adding or removing a path or an operation means
  // updating them with the description.
  EXPECT_EQ(doc["paths"].size(), 602u);
  EXPECT_FALSE(doc["security"]) << "every operation states its own security";

  std::map<std::string, const Operation*> by_key;
  for (const Operation* op : AllOperations()) {
    // The key joins method and path, as in "GET /path", because one path can serve several
    // methods.
    by_key[std::string(MethodName(op->method)) + " " + std::string(op->path)] = op;
  }
  // The expected text for each Security value, in the form SecurityText produces, blanks included.
  // The lookup below uses at(), which throws for a value without a row, so a new one needs its
  // entry here.
  const std::map<Security, std::string> kSets = {
      {Security::kPublic, ""},
      {Security::kRead, "[cookieAuth ][apiKeyAuth ][deviceAuth ]"},
      {Security::kWrite, "[cookieAuth csrfToken ][apiKeyAuth ][deviceAuth ]"},
      {Security::kDevice, "[deviceAuth ]"},
      {Security::kSession, "[cookieAuth ]"},
      {Security::kSessionCsrf, "[cookieAuth csrfToken ]"},
      {Security::kSessionOrDevice, "[cookieAuth ][deviceAuth ]"},
      {Security::kSessionOrRemote, "[cookieAuth ][remoteCookie ]"},
      {Security::kCsrfOrAppPin, "[cookieAuth csrfToken ][appPin ]"},
      {Security::kCsrfOrRemote, "[cookieAuth csrfToken ][remoteCookie ]"},
      {Security::kInstanceToken, "[instanceToken ]"},
      {Security::kAppPin, "[appPin ]"},
      {Security::kRemoteCookie, "[remoteCookie ]"},
  };
  std::map<std::string, int> methods;
  std::set<std::string> ids;
  size_t count = 0;
  for (const auto& path : doc["paths"]) {
    std::string p = path.first.as<std::string>();
    for (const auto& item : path.second) {
      std::string key = item.first.as<std::string>();
      // Parameters shared by a whole path sit beside its methods and are no operation. Every other
      // key is taken as a method name.
      if (key == "parameters") continue;
      ++count;
      std::string method = key;
      for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      methods[method]++;
      auto it = by_key.find(method + " " + p);
      // Stops the test before the iterator is dereferenced below.
      ASSERT_NE(it, by_key.end()) << method << " " << p;
      const Operation& op = *it->second;
      const YAML::Node& node = item.second;
      std::string id = node["operationId"].as<std::string>();
      EXPECT_EQ(id, op.operation_id);
      ids.insert(id);
      // A public operation must say so with an empty list: that node exists and passes, while
      // leaving security out fails.
      ASSERT_TRUE(node["security"]) << id;
      EXPECT_EQ(SecurityText(node["security"]), kSets.at(op.security)) << id;

      // An extension that is absent reads as 0, so the table must hold 0 where the description
      // sets no limit of its own.
      auto int_ext = [&](const char* name) {
        return node[name] ? node[name].as<int64_t>() : int64_t{0};
      };
      EXPECT_EQ(int_ext("x-vorlo-max-body-bytes"), op.max_body_bytes) << id;
      EXPECT_EQ(int_ext("x-vorlo-max-stream-bytes"), op.max_stream_bytes) << id;
      // The presence test comes first because converting a missing node to bool would throw;
      // absent therefore means not offline.
      EXPECT_EQ(node["x-vorlo-offline"] && node["x-vorlo-offline"].as<bool>(), op.offline) << id;
      EXPECT_EQ(node["x-vorlo-idempotency"] ? node["x-vorlo-idempotency"].as<std::string>() : "",
                op.domain_idempotency ? "domain" : "")
          << id;

      // Media types are compared without regard to case but in order, so both sides must list them
      // in the same sequence. An operation without a request body must have an empty list in the
      // table.
      std::vector<std::string> types;
      if (node["requestBody"]) {
        for (const auto& ct : node["requestBody"]["content"]) {
          types.push_back(Lower(ct.first.as<std::string>()));
        }
      }
      std::vector<std::string> want;
      for (auto t : op.body_types) want.push_back(Lower(t));
      EXPECT_EQ(types, want) << id;
    }
  }
  EXPECT_EQ(count, 769u);
  // As many distinct ids as operations, so no operationId is used twice. The method counts below
  // add up to the same total: 332 + 304 + 60 + 38 + 35 = 769.
  EXPECT_EQ(ids.size(), 769u);
  EXPECT_EQ(methods["POST"], 332);
  EXPECT_EQ(methods["GET"], 304);
  EXPECT_EQ(methods["PATCH"], 60);
  EXPECT_EQ(methods["PUT"], 38);
  EXPECT_EQ(methods["DELETE"], 35);

  for (const char* scheme : {"cookieAuth", "apiKeyAuth", "deviceAuth", "csrfToken",
                             "instanceToken", "appPin", "remoteCookie"}) {
    EXPECT_TRUE(doc["components"]["securitySchemes"][scheme]) << scheme;
  }
}

// The read and write sets are written once and reused by alias, as readers of the description
// expect.
TEST(OpenApi, SharedSecuritySetsAreAnchored) {
  // The raw text is searched because a YAML parser resolves aliases, after which an alias and a
  // copied list look the same.
  std::string text(OpenApiYaml());
  for (std::string name : {"read", "write"}) {
    // The newline closes the name, so an anchor that merely begins with "read" does not match.
    size_t anchor = text.find("security: &" + name + "\n");
    ASSERT_NE(anchor, std::string::npos) << name;
    // Starting one character further on skips the anchor just found; any other hit would be a
    // second definition.
    EXPECT_EQ(text.find("security: &" + name + "\n", anchor + 1), std::string::npos) << name;
    // Searched from the anchor onwards, since YAML lets an alias refer only to an anchor that
    // comes before it.
    EXPECT_NE(text.find("security: *" + name + "\n", anchor), std::string::npos) << name;
  }
}

// The account, tenancy, key, device, webhook and audit operations name only written records:
// no body or answer of theirs is a placeholder schema, and every nested reference resolves.
TEST(OpenApi, AccountAndTenancyOperationsHaveTheirRecords) {
  YAML::Node doc = YAML::Load(std::string(OpenApiYaml()));
  const YAML::Node schemas = doc["components"]["schemas"];
  const std::set<std::string> ids = {
      "getMeta", "login", "logout", "getMe", "updateMe", "changePassword",
      "requestPasswordReset", "confirmPasswordReset", "enrollTotp", "confirmTotp", "disableTotp",
      "regenerateRecoveryCodes", "listEventTypes", "stream", "listOrganizations",
      "updateOrganization", "listOrgOwners", "addOrgOwner", "removeOrgOwner", "listMarinas",
      "createMarina", "getMarina", "updateMarina", "archiveMarina", "listMembers", "addMember",
      "updateMember", "removeMember", "sendMemberPasswordReset", "listApiKeys", "createApiKey",
      "revokeApiKey", "createPairingCode", "listDevices", "revokeDevice", "listWebhookEndpoints",
      "createWebhookEndpoint", "getWebhookEndpoint", "updateWebhookEndpoint",
      "deleteWebhookEndpoint", "rotateWebhookSecret", "testWebhookEndpoint",
      "listWebhookDeliveries", "redeliverWebhook", "listAuditLog"};
  // A set drops duplicates silently, so the size shows that no id was listed twice.
  ASSERT_EQ(ids.size(), 45u);
  std::set<std::string> seen;
  std::set<std::string> todo;
  for (const Operation* op : AllOperations()) {
    if (!ids.count(std::string(op->operation_id))) continue;
    seen.insert(std::string(op->operation_id));
    EXPECT_NE(op->answer_status, 0) << op->operation_id << " states its answer";
    if (!op->body_record.empty()) todo.insert(std::string(op->body_record));
    if (!op->answer_record.empty()) todo.insert(std::string(op->answer_record));
  }
  // Comparing the sets themselves, not their sizes, makes a failure print which ids are missing.
  EXPECT_EQ(seen, ids);
  std::set<std::string> done;
  while (!todo.empty()) {
    std::string name = *todo.begin();
    todo.erase(todo.begin());
    // Each schema is examined once, which also ends the walk when records refer to one another.
    if (!done.insert(name).second) continue;
    const YAML::Node s = schemas[name];
    // Unlike the checks below, this ends the test, since nothing more can be read from a schema
    // that is absent.
    ASSERT_TRUE(s) << name;
    // An enumeration has no members, so neither the properties nor the additionalProperties rule
    // applies to it.
    if (s["enum"]) continue;
    // EmptyBody is the one record without members, described as such.
    EXPECT_TRUE(s["properties"] || (name == "EmptyBody" && s["description"]))
        << name << " is a placeholder";
    // The conversion throws when the key is absent, so each record must state
    // additionalProperties: false outright, which matches a decoder that refuses unknown members.
    EXPECT_FALSE(s["additionalProperties"].as<bool>()) << name;
    // Every schema it refers to is written too.
    std::string text = YAML::Dump(s);
    for (size_t at = text.find("#/components/schemas/"); at != std::string::npos;
         at = text.find("#/components/schemas/", at + 1)) {
      // Skips the 21 characters of "#/components/schemas/" to reach the name, which runs up to the
      // first character that is not a letter or digit.
      size_t from = at + 21;
      size_t end = text.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", from);
      todo.insert(text.substr(from, end - from));
    }
  }
  // A lower bound showing that references were followed: if the search for them found nothing,
  // only the directly named records would be counted.
  EXPECT_GT(done.size(), 45u);
}

}  // namespace
}  // namespace vorlo::http::api
