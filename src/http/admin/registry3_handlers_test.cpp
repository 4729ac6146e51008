/*
 * Drives the customer, vessel, document, deadline and import operations of the admin API over
 * HTTP, from a test server through the router into services that work on the test database. The
 * fixture builds the services on one database, clock, audit log and outbox, and signs requests in
 * as an organization owner. Tests prepare records through the services or straight in the store,
 * then send requests with Do and read the answers with Body and Problem. The steps within a test
 * depend on their order, because versions, stored policies and import runs carry over from one
 * request to the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "domain/auth/import_access.h"
#include "csvimport/registry.h"
#include "domain/customer/import.h"
#include "domain/customer/service.h"
#include "domain/deadline/import.h"
#include "domain/deadline/service.h"
#include "domain/document/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "domain/vessel/service.h"
#include "http/admin/handler.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"
#include "store/deadlines.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// Do sends this token and RegistryTestAuth compares against it. If the two differed, each request
// would end as unauthenticated before it reached a handler.
constexpr std::string_view kRegistryToken = "vo_live_registry_secret";

// Signs in by API key alone: the one known token yields the fixed principal given at construction,
// and another key, a device or a session throws. The tests thus exercise the handlers without
// stored credentials.
class RegistryTestAuth : public middleware::Authenticator {
 public:
  explicit RegistryTestAuth(auth::Principal p) : principal_(std::move(p)) {}
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view token) override {
    if (token == kRegistryToken) return principal_;
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateDevice(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }

 private:
  auth::Principal principal_;
};

// The export file format, written down from its definition: every key required and none beyond
// them (as many keys as required ones), at every level that the format fixes.
constexpr std::string_view kCustomerExportSchema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$defs": {
    "text": {"type": "string"},
    "textOrNull": {"type": ["string", "null"]},
    "intOrNull": {"type": ["integer", "null"]},
    "idName": {"type": "object", "maxProperties": 2, "required": ["id", "name"],
               "properties": {"id": {"type": "string"}, "name": {"type": "string"}}},
    "document": {
      "type": "object", "maxProperties": 17,
      "required": ["content_type", "created_at", "customer_id", "expires_on", "file_name",
                   "has_file", "id", "issued_on", "issuer", "notes", "number", "owner_type",
                   "size_bytes", "type", "updated_at", "version", "vessel_id"],
      "properties": {"has_file": {"type": "boolean"}, "version": {"type": "integer"},
                     "size_bytes": {"$ref": "#/$defs/intOrNull"},
                     "number": {"$ref": "#/$defs/textOrNull"},
                     "id": {"$ref": "#/$defs/text"}}
    }
  },
  "type": "object", "maxProperties": 8,
  "required": ["consents", "customer", "deadlines", "documents", "exported_at", "format",
               "parties", "vessels"],
  "properties": {
    "format": {"const": "vorlo-customer/1"},
    "exported_at": {"type": "string", "pattern": "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z$"},
    "customer": {"type": "object", "required": ["id", "display_name", "version"]},
    "consents": {"type": "array", "items": {
      "type": "object", "maxProperties": 7,
      "required": ["granted", "id", "kind", "policy_version", "recorded_at", "recorded_by", "source"],
      "properties": {"granted": {"type": "boolean"},
                     "recorded_by": {"anyOf": [{"type": "null"}, {"$ref": "#/$defs/idName"}]}}}},
    "deadlines": {"type": "array", "items": {
      "type": "object", "maxProperties": 12,
      "required": ["customer", "document_type", "due_on", "id", "kind", "note", "source_id",
                   "source_type", "status", "urgency", "vessel", "version"],
      "properties": {
        "customer": {"anyOf": [{"type": "null"}, {
          "type": "object", "maxProperties": 2, "required": ["display_name", "id"],
          "properties": {"display_name": {"type": "string"}, "id": {"type": "string"}}}]},
        "vessel": {"anyOf": [{"type": "null"}, {"$ref": "#/$defs/idName"}]},
        "document_type": {"$ref": "#/$defs/textOrNull"},
        "due_on": {"type": "string", "pattern": "^\\d{4}-\\d\\d-\\d\\d$"},
        "status": {"enum": ["open", "done", "dismissed"]},
        "urgency": {"enum": ["overdue", "due_soon", "later"]},
        "version": {"type": "integer"}}}},
    "documents": {"type": "array", "items": {"$ref": "#/$defs/document"}},
    "parties": {"type": "array", "items": {
      "type": "object", "maxProperties": 4,
      "required": ["customer_id", "role", "share_millis", "vessel_id"],
      "properties": {"share_millis": {"anyOf": [{"type": "null"},
                                                {"type": "integer", "minimum": 1}]}}}},
    "vessels": {"type": "array", "items": {
      "type": "object", "maxProperties": 39,
      "required": ["air_draft_cm", "archived_at", "beam_cm", "builder", "created_at",
                   "dimensions_source", "displacement_kg", "documents", "draft_cm",
                   "effective_beam_cm", "effective_draft_cm", "effective_loa_cm", "engines",
                   "flag", "fuel", "home_port", "hull_color", "hull_material", "hull_type", "id",
                   "loa_cm", "lwl_cm", "measured_air_draft_cm", "measured_at", "measured_beam_cm",
                   "measured_by", "measured_draft_cm", "measured_loa_cm", "model", "name", "notes",
                   "parties", "power_required_a", "registration", "registry_office", "unit_class",
                   "updated_at", "version", "year_built"],
      "properties": {"documents": {"type": "array", "items": {"$ref": "#/$defs/document"}},
                     "parties": {"type": "array"}, "engines": {"type": "array"}}}}
  }
})";

// Validates `file` against the export schema with the system's python3-jsonschema; skips the
// check, saying so, where that is not installed.
void ExpectValidCustomerExport(const std::string& file) {
  // The probe fails both when the module is missing and when python3 itself is. GTEST_SKIP returns
  // only from this function, not from the calling test, and marks that test as skipped, so the
  // call belongs at the end of a test. The skip and the ASSERT below also require the function to
  // return void.
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-jsonschema is not installed: the export schema is not checked";
  }
  // A new id in the directory name keeps runs that happen at the same time from overwriting each
  // other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vorlo-export-schema-" + store::NewID());
  std::filesystem::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before Python opens them.
  std::ofstream(dir / "schema.json") << kCustomerExportSchema;
  std::ofstream(dir / "export.json") << file;
  // Changing into the directory lets the Python code use bare file names. Standard error is joined
  // to standard output because popen reads only the latter, and a failed validation prints its
  // reason as a traceback on standard error.
  std::string cmd = "cd '" + dir.string() +
                    "' && python3 -c 'import json, jsonschema; "
                    "jsonschema.validate(json.load(open(\"export.json\")), "
                    "json.load(open(\"schema.json\")))' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Reads until the end of the output before pclose waits for the child; a child with much to
  // print could otherwise block on a full pipe.
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  // Removed before the result is checked, so the directory goes away after a failed validation
  // too. The collected output is already in `out` for the message.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, 0) << out;
}

class RegistryHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  // Builds from the bottom up: database records, then services, then the admin area, then the
  // server. The area receives plain pointers to the services, so each service has to exist before
  // NewArea is called.
  void SetUp() override {
    TenancyDBTest::SetUp();
    user_ = AddUser("office@porto.it", "Office");
    // The membership has the owner role and no marina, in line with the principal built further
    // down, which is given the same user, organization and role.
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, NULL, 'owner', ?, ?)",
              {store::NewID(), user_, org_id_, now_, now_});
    // One key ring is made for each test and copied into both the customer and the document
    // service, so the two work with the same key.
    crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
    customer::Deps cd;
    cd.db = &db();
    cd.clock = &clock_;
    cd.keys = keys;
    cd.audit = &audit_;
    cd.outbox = &outbox_;
    customers_ = std::make_unique<customer::Service>(std::move(cd));
    vessels_ = std::make_unique<vessel::Service>(
        vessel::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    document::Deps dd;
    dd.db = &db();
    dd.clock = &clock_;
    dd.keys = keys;
    dd.audit = &audit_;
    dd.outbox = &outbox_;
    documents_ = std::make_unique<document::Service>(std::move(dd));
    deadline::Deps ld;
    ld.db = &db();
    ld.clock = &clock_;
    ld.audit = &audit_;
    ld.outbox = &outbox_;
    deadlines_ = std::make_unique<deadline::Service>(std::move(ld));
    // The imports of the tests reach these two handlers under the entities customers_vessels and
    // deadlines. An entity without a handler, such as "contracts", is refused as
    // validation_failed.
    imports_.Register(customer::ImportHandler(*customers_));
    imports_.Register(deadline::ImportHandler(clock_));
    import_audit_ = std::make_unique<auth::ImportAuditLog>(audit_);
    principal_ = UserWith(user_, org_id_, "", auth::Role::kOwner);
    auth_ = std::make_unique<RegistryTestAuth>(principal_);
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_,
                       .customers = customers_.get(),
                       .vessels = vessels_.get(),
                       .documents = documents_.get(),
                       .deadlines = deadlines_.get(),
                       .imports = &imports_,
                       .import_env = {&db(), &clock_, import_audit_.get()}});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/marinas/" + marina_.ID();
  }

  // Sends a request below the marina's base path, so callers pass only the rest, such as
  // "/deadlines". The headers are taken by value, which lets the function add its own without
  // touching the caller's list. Content-Type is added only when there is a body.
  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {}) {
    headers.emplace_back("Authorization", "Bearer " + std::string(kRegistryToken));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + base_ + path, headers, body);
  }
  // An empty body is read as JSON null, because parsing an empty string would throw and hide the
  // status that the test wants to report.
  static json Body(const TestServer::Response& r) {
    return json::parse(r.body.empty() ? "null" : r.body);
  }
  // Flattens a problem answer into one string: the type, then " field/code" for each error in the
  // order received, as in "validation_failed due_before/invalid due_after/invalid". A single
  // comparison thus checks the type, the errors, their number and their order. A body without a
  // type or errors gives an empty string.
  static std::string Problem(const TestServer::Response& r) {
    json b = Body(r);
    std::string out = b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
    if (b.is_object() && b.contains("errors")) {
      for (const json& e : b["errors"]) {
        out += " " + e["field"].get<std::string>() + "/" + e["code"].get<std::string>();
      }
    }
    return out;
  }
  // Creates the customer through the service, not by SQL. The fiscal code is set in the patch only
  // when one is given, so an omitted one stays unset instead of being sent as empty text.
  std::string NewCustomer(std::string last_name, std::string fiscal_code = "") {
    customer::Patch p;
    p.kind = "person";
    p.last_name = std::move(last_name);
    if (!fiscal_code.empty()) p.fiscal_code = std::move(fiscal_code);
    return customers_->Create(ctx_, principal_, marina_.ID(), p).customer.id;
  }
  // Writes the row straight into the store, past the deadline service, so a test can start from
  // any status. The due date counts from 15 June 2025, the day on which the test clock stands: 5
  // days ahead gives 20 June. Customer and vessel are optional, and an empty id means none.
  std::string NewDeadline(std::string kind, int days_ahead, std::string status,
                          std::string customer_id = "", std::string vessel_id = "") {
    store::Deadline d;
    d.id = store::NewID();
    d.marina_id = marina_.ID();
    d.source_type = "import";
    // The row names itself as its source, so two deadlines made here don't share one.
    d.source_id = d.id;
    d.kind = std::move(kind);
    d.customer_id = std::move(customer_id);
    d.vessel_id = std::move(vessel_id);
    d.due_on = calendar::Date::FromCivil(2025, 6, 15).AddDays(days_ahead);
    d.status = std::move(status);
    d.notified_at = store::JSON("[]");
    d.created_at = d.updated_at = now_;
    store::InsertDeadline(ctx_, db(), d);
    return d.id;
  }

  std::string user_;
  std::string base_;
  auth::Principal principal_;
  std::unique_ptr<customer::Service> customers_;
  std::unique_ptr<vessel::Service> vessels_;
  std::unique_ptr<document::Service> documents_;
  std::unique_ptr<deadline::Service> deadlines_;
  csvimport::Registry imports_;
  std::unique_ptr<auth::ImportAuditLog> import_audit_;
  std::unique_ptr<RegistryTestAuth> auth_;
  // Declared last and therefore destroyed first: the server goes before the services, registry and
  // authenticator that its router points to.
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(RegistryHandlerTest);

// Follows one deadline from version 1 to 3, then changes the policies and shows their effect on
// the list. Moving a step changes the versions or the urgency that later steps expect.
TEST_P(RegistryHandlerTest, DeadlinesListUpdatePoliciesAndSync) {
  std::string rossi = NewCustomer("Rossi");
  // The first deadline falls on 20 June 2025, the second on 13 September. One is open and one
  // done, so the default status filter and the urgency filter each have something to leave out.
  std::string open = NewDeadline("insurance", 5, "open", rossi);
  NewDeadline("contract_end", 90, "done");

  struct Refusal {
    std::string query;
    int status;
    std::string problem;
  };
  // 30 February is well formed but no date. The second query names due_after first, yet due_before
  // is reported first, so the order of errors doesn't follow the query. The encoded cursor arrives
  // as "%%" and is refused as a bad request without a field.
  const Refusal refusals[] = {
      {"?due_before=2025-02-30", 400, "validation_failed due_before/invalid"},
      {"?due_after=15/06/2025&due_before=x", 400,
       "validation_failed due_before/invalid due_after/invalid"},
      {"?status=closed", 400, "validation_failed status/invalid"},
      {"?kind=boat&urgency=soon", 400, "validation_failed kind/invalid urgency/invalid"},
      {"?cursor=%25%25", 400, "bad_request"},
  };
  for (const Refusal& r : refusals) {
    auto res = Do("GET", "/deadlines" + r.query);
    EXPECT_EQ(res.status, r.status) << r.query;
    EXPECT_EQ(Problem(res), r.problem) << r.query;
  }

  // An empty due_before counts as no bound, not as an invalid date.
  auto listed = Do("GET", "/deadlines?due_before=");
  ASSERT_EQ(listed.status, 200) << listed.body;
  json page = Body(listed);
  ASSERT_EQ(page["items"].size(), 1u) << "open only without a status";
  EXPECT_TRUE(page["next_cursor"].is_null());
  json d = page["items"][0];
  EXPECT_EQ(d["id"], open);
  // The default policy for insurance has the lead days 60 and 15, and a deadline 5 days ahead lies
  // within both.
  EXPECT_EQ(d["urgency"], "due_soon");
  EXPECT_EQ(d["customer"], json::parse(R"({"display_name":"Rossi","id":")" + rossi + "\"}"));
  EXPECT_TRUE(d["vessel"].is_null());
  EXPECT_TRUE(d["document_type"].is_null());
  EXPECT_EQ(d["due_on"], calendar::Date::FromCivil(2025, 6, 20).String());
  // Two deadlines match without a status filter, so a single item shows that the limit holds.
  EXPECT_EQ(Body(Do("GET", "/deadlines?status=any&limit=1"))["items"].size(), 1u);
  json later = Body(Do("GET", "/deadlines?status=any&urgency=later"));
  ASSERT_EQ(later["items"].size(), 1u);
  EXPECT_EQ(later["items"][0]["kind"], "contract_end");

  std::string one = "/deadlines/" + open;
  // The refusals run from a missing version (428) over a wrong one to a bad value and an unknown
  // key. None of them may change the record, since the accepted update further down still sends
  // version 1.
  EXPECT_EQ(Do("PATCH", one, {}, R"({"status":"done"})").status, 428);
  EXPECT_EQ(Problem(Do("PATCH", one, {{"If-Match", "2"}}, R"({"status":"done"})")),
            "version_conflict");
  EXPECT_EQ(Problem(Do("PATCH", one, {{"If-Match", "1"}}, R"({"status":"closed"})")),
            "validation_failed status/invalid");
  EXPECT_EQ(Problem(Do("PATCH", one, {{"If-Match", "1"}}, R"({"state":"done"})")),
            "bad_request state/unknown");
  EXPECT_EQ(Do("PATCH", "/deadlines/" + store::NewID(), {{"If-Match", "1"}}, "{}").status, 404);
  auto done = Do("PATCH", one, {{"If-Match", "1"}}, R"({"status":"done","note":"rinnovata"})");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.headers.Get("ETag"), "\"2\"");
  EXPECT_EQ(Body(done)["status"], "done");
  EXPECT_EQ(Body(done)["note"], "rinnovata");
  // A null status changes nothing in the field, but the request still counts as an update: the
  // version rises from 2 to 3.
  auto kept = Do("PATCH", one, {{"If-Match", "2"}}, R"({"status":null})");
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(Body(kept)["status"], "done") << "null leaves the status as stored";
  EXPECT_EQ(kept.headers.Get("ETag"), "\"3\"");

  auto policies = Do("GET", "/deadline-policies");
  ASSERT_EQ(policies.status, 200) << policies.body;
  json items = Body(policies)["items"];
  // The list has an entry for each of 21 kinds and keeps that length after a replacement that
  // names only two. The entries also keep their places, so index 4 stays insurance and index 8
  // contract_end.
  ASSERT_EQ(items.size(), 21u);
  EXPECT_EQ(items[4], json::parse(R"({"channels":["panel"],"kind":"insurance","lead_days":[60,15]})"));
  // The repeated 30 is dropped, so [30,7,30] is stored as [30,7], and the channels come back
  // sorted by name. The contract_end item names no channels and is still accepted.
  auto replaced = Do("PUT", "/deadline-policies", {},
                     R"({"items":[{"kind":"insurance","lead_days":[30,7,30],)"
                     R"("channels":["panel","office_email"]},{"kind":"contract_end","lead_days":[90]}]})");
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  items = Body(replaced)["items"];
  ASSERT_EQ(items.size(), 21u);
  EXPECT_EQ(items[4]["lead_days"], json::parse("[30,7]"));
  EXPECT_EQ(items[4]["channels"], json::parse(R"(["office_email","panel"])"));
  EXPECT_EQ(items[8]["lead_days"], json::parse("[90]"));
  // The contract_end deadline lies exactly 90 days ahead and its kind now has the lead day 90, so
  // it moves from later to due_soon; the boundary day counts. Insurance, 5 days ahead, stays
  // within its new 30 and 7.
  EXPECT_EQ(Body(Do("GET", "/deadlines?status=any&urgency=due_soon"))["items"].size(), 2u)
      << "the stored policy moves the urgency horizon of the filter";
  // Each item breaks a different rule: a lead day of 0, a kind already named by an earlier item,
  // and the channel "sms". Errors carry the index of the item, and the repeated kind is reported
  // at the second occurrence.
  EXPECT_EQ(Problem(Do("PUT", "/deadline-policies", {},
                       R"({"items":[{"kind":"insurance","lead_days":[0]},)"
                       R"({"kind":"insurance","lead_days":[5]},{"kind":"right_end","lead_days":[5],"channels":["sms"]}]})")),
            "validation_failed items[0].lead_days/invalid items[1].kind/invalid "
            "items[2].channels/invalid");
  EXPECT_EQ(Body(Do("GET", "/deadline-policies"))["items"][4]["lead_days"], json::parse("[30,7]"))
      << "a refused replacement stores nothing";

  // Both deadlines carry the source type import and the test made no documents or vessels, so the
  // sync has nothing to create, update or close.
  auto synced = Do("POST", "/deadlines/sync");
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(Body(synced), json::parse(R"({"closed":0,"created":0,"updated":0})"));
}

// Builds a registry around Rossi with records that must stay out of it, then reads it twice: the
// overview condenses (open deadlines, latest consent, merged roles), while the export lists the
// full rows.
TEST_P(RegistryHandlerTest, OverviewAndExportComposeTheRegistry) {
  std::string rossi = NewCustomer("Rossi", "RSSMRA85T10A562S");
  std::string verdi = NewCustomer("Verdi");
  // Has the same fiscal code as Rossi. The service accepts it, and it later shows up as the one
  // entry among the overview's duplicates.
  customer::Patch twin;
  twin.kind = "person";
  twin.last_name = "Rossi bis";
  twin.fiscal_code = "RSSMRA85T10A562S";
  customers_->Create(ctx_, principal_, marina_.ID(), twin);
  vessel::Patch boat;
  boat.name = "Aurora";
  boat.hull_type = "monohull_sail";
  boat.loa_cm = 1200;
  boat.beam_cm = 400;
  // Rossi is on the boat twice, as owner and as skipper. The two owners hold 500 thousandths each,
  // 1000 together, and the skipper has no share.
  vessel::Vessel aurora = vessels_->Create(ctx_, principal_, marina_.ID(),
                                           {{rossi, "owner", 500},
                                            {rossi, "skipper", std::nullopt},
                                            {verdi, "owner", 500}},
                                           boat);
  // The patch is reused with only the name changed. This boat belongs wholly to Verdi, so neither
  // it nor its deadline may appear under Rossi.
  boat.name = "Stella";
  vessel::Vessel stella =
      vessels_->Create(ctx_, principal_, marina_.ID(), {{verdi, "owner", 1000}}, boat);
  // The expiry date matters: the test inserts no insurance deadline itself, so the one expected in
  // the overview comes from this document. The identity card has no expiry and adds none.
  document::Input insurance{.owner_type = "vessel",
                            .vessel_id = aurora.row.id,
                            .type = "insurance_policy",
                            .number = "POL-1",
                            .expires_on = calendar::Date::FromCivil(2025, 7, 25)};
  documents_->Create(ctx_, principal_, marina_.ID(), insurance);
  document::Input identity{.owner_type = "customer",
                           .customer_id = rossi,
                           .type = "identity_card",
                           .number = "CA12345"};
  documents_->Create(ctx_, principal_, marina_.ID(), identity);
  customers_->RecordConsent(ctx_, principal_, marina_.ID(), rossi,
                            {.kind = "marketing", .policy_version = "1", .granted = true,
                             .source = "desk"});
  // Gives the two consents different times, so that "newest first" has one answer. The same 5
  // seconds show up in exported_at further down.
  clock_.Advance(std::chrono::seconds(5));
  customers_->RecordConsent(ctx_, principal_, marina_.ID(), rossi,
                            {.kind = "marketing", .policy_version = "1", .granted = false,
                             .source = "desk"});
  // Dismissed, so the overview omits it while the export includes it. It is due on 18 June, before
  // the insurance on 25 July, and so comes first there.
  NewDeadline("other_document", 3, "dismissed", rossi);
  NewDeadline("maintenance_due", 9, "open", "", stella.row.id);  // not Rossi's vessel

  auto ov = Do("GET", "/customers/" + rossi + "/overview");
  ASSERT_EQ(ov.status, 200) << ov.body;
  // The ETag is the customer's version. It is still 1: the consents, documents and vessels added
  // since haven't raised it.
  EXPECT_EQ(ov.headers.Get("ETag"), "\"1\"");
  json o = Body(ov);
  EXPECT_EQ(o["customer"]["id"], rossi);
  ASSERT_EQ(o["vessels"].size(), 1u);
  // Two party rows for the same boat become one entry with both roles, and the share is that of
  // the owner row.
  EXPECT_EQ(o["vessels"][0]["roles"], json::parse(R"(["owner","skipper"])"));
  EXPECT_EQ(o["vessels"][0]["share_millis"], 500);
  EXPECT_EQ(o["vessels"][0]["vessel"]["id"], aurora.row.id);
  // Two consents were recorded for the same kind, and the overview shows only the later one, the
  // withdrawal.
  ASSERT_EQ(o["consents"].size(), 1u);
  EXPECT_EQ(o["consents"][0]["granted"], false);
  ASSERT_EQ(o["deadlines"].size(), 1u) << "open deadlines of the customer and its vessels";
  EXPECT_EQ(o["deadlines"][0]["kind"], "insurance");
  EXPECT_EQ(o["documents"].size(), 1u);
  EXPECT_EQ(o["duplicates"].size(), 1u);

  // The count is taken first and compared as a difference, so audit rows from the setup don't
  // matter.
  int64_t audits = AuditRows("customer.export");
  auto ex = Do("GET", "/customers/" + rossi + "/export");
  ASSERT_EQ(ex.status, 200) << ex.body;
  EXPECT_EQ(AuditRows("customer.export"), audits + 1);
  EXPECT_EQ(ex.headers.Get("Content-Disposition"),
            "attachment; filename=\"customer-" + rossi + ".json\"");
  // The export is a download of personal data: no cache may store it, and it carries no ETag,
  // unlike the overview.
  EXPECT_EQ(ex.headers.Get("Cache-Control"), "no-store");
  EXPECT_EQ(ex.headers.Get("ETag"), "");
  json e = Body(ex);
  EXPECT_EQ(e["format"], "vorlo-customer/1");
  EXPECT_EQ(e["exported_at"], "2025-06-15T10:20:05.123456Z");
  // Unlike the overview, the export keeps owner and skipper as separate rows.
  ASSERT_EQ(e["parties"].size(), 2u);
  EXPECT_EQ(e["parties"][0]["role"], "owner");
  EXPECT_EQ(e["parties"][0]["share_millis"], 500);
  EXPECT_TRUE(e["parties"][1]["share_millis"].is_null()) << "a non-owner's share is null";
  ASSERT_EQ(e["vessels"].size(), 1u);
  EXPECT_EQ(e["vessels"][0]["parties"].size(), 3u) << "the co-owner is in the vessel's parties";
  EXPECT_EQ(e["vessels"][0]["documents"].size(), 1u);
  EXPECT_EQ(e["vessels"][0]["documents"][0]["number"], "POL-1");
  EXPECT_EQ(e["documents"][0]["number"], "CA12345");
  EXPECT_EQ(e["consents"].size(), 2u);
  EXPECT_EQ(e["consents"][0]["granted"], false) << "newest first";
  ASSERT_EQ(e["deadlines"].size(), 2u) << "every status";
  EXPECT_EQ(e["deadlines"][0]["status"], "dismissed");
  // Keys in byte order at every level: the text is its own sorted re-encoding.
  EXPECT_EQ(ex.body, json::parse(ex.body).dump());

  // A failed export must leave no audit row, so the count stays where the successful one put it.
  EXPECT_EQ(Do("GET", "/customers/" + store::NewID() + "/export").status, 404);
  EXPECT_EQ(AuditRows("customer.export"), audits + 1);
  ExpectValidCustomerExport(ex.body);
}

// Takes one file through a dry run, a refused run and an applied run, then imports a deadline for
// a new boat and undoes the first import. Row numbers in the reports count the header as row 1, so
// the first data row is row 2.
TEST_P(RegistryHandlerTest, CustomerAndDeadlineImportsRunAndUndo) {
  std::string existing = NewCustomer("Bianchi", "BNCGNN70A01D969W");
  // Posts an import; `extra` is a JSON object whose keys are merged into the body, such as a
  // mapping or a delimiter. No delimiter is sent by default, although the customer file uses
  // semicolons and the deadline file commas.
  auto Import = [&](std::string entity, std::string csv, bool dry_run,
                    std::string extra = "") {
    json body = {{"entity", entity}, {"csv", csv}, {"has_header", true}, {"dry_run", dry_run}};
    if (!extra.empty()) body.update(json::parse(extra));
    return Do("POST", "/imports", {}, body.dump());
  };
  // Row 2 is good. Row 3 has the unknown kind "boat", and row 4 a beam of 0. Row 5 has no kind and
  // repeats the fiscal code of the existing Bianchi in lower case, which still has to match.
  std::string csv =
      "kind;last_name;fiscal_code;email;vessel_name;vessel_registration;vessel_loa_cm;"
      "vessel_beam_cm\n"
      "person;Neri;NRENRE80A01D969M;neri@example.org;Libeccio;ge 123;1000;350\n"
      "boat;Gialli;;;;;;\n"
      "person;Blu;;;Maestrale;GE 124;1000;0\n"
      ";Bianchi;bncgnn70a01d969w;;Grecale;SV 9;800;300\n";
  // Maps each field to the index of its column, counted from 0.
  json mapping = {{"kind", 0},        {"last_name", 1},           {"fiscal_code", 2},
                  {"email", 3},       {"vessel_name", 4},         {"vessel_registration", 5},
                  {"vessel_loa_cm", 6}, {"vessel_beam_cm", 7}};
  std::string with_mapping = json{{"mapping", mapping}}.dump();

  auto dry = Import("customers_vessels", csv, true, with_mapping);
  ASSERT_EQ(dry.status, 200) << dry.body;
  json report = Body(dry);
  EXPECT_EQ(report["dry_run"], true);
  EXPECT_EQ(report["rows"], 4);
  // Rows 2 and 5 are valid: a row whose customer exists already is listed under duplicates but not
  // rejected.
  EXPECT_EQ(report["valid"], 2);
  EXPECT_FALSE(report.contains("created"));
  EXPECT_EQ(report["rejected"],
            json::parse(R"([{"code":"kind_invalid","field":"kind","row":3},)"
                        R"({"code":"invalid","field":"vessel_beam_cm","row":4}])"));
  EXPECT_EQ(report["duplicates"], json::parse(R"([{"code":"customer_exists","row":5}])"));
  // A dry run is kept as a run and can be read back, but it wrote nothing that could be undone.
  auto dry_run = Do("GET", "/imports/" + report["run_id"].get<std::string>());
  ASSERT_EQ(dry_run.status, 200) << dry_run.body;
  EXPECT_EQ(Body(dry_run)["status"], "dry_run");
  EXPECT_EQ(Body(dry_run)["undoable"], false);
  EXPECT_EQ(Problem(Do("POST", "/imports/" + report["run_id"].get<std::string>() + "/undo",
                       {{"If-Match", "1"}})),
            "import_not_undoable");

  int64_t customers_before = Count("SELECT COUNT(*) FROM customers");
  // The same file without dry_run. Two rejected rows are enough to hold back the good ones as
  // well: the answer is still 200, but the run is stored as failed.
  auto refused = Import("customers_vessels", csv, false, with_mapping);
  ASSERT_EQ(refused.status, 200) << refused.body;
  EXPECT_FALSE(Body(refused).contains("created"));
  EXPECT_EQ(Body(Do("GET", "/imports/" + Body(refused)["run_id"].get<std::string>()))["status"],
            "failed");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customers"), customers_before) << "nothing written";

  // Cuts out rows 3 and 4. The first part ends before "boat;" and so holds the header and Neri;
  // the second starts at ";Bianchi", which is the beginning of the last row because its kind is
  // empty.
  std::string clean = csv.substr(0, csv.find("boat;")) + csv.substr(csv.find(";Bianchi"));
  auto applied = Import("customers_vessels", clean, false, with_mapping);
  ASSERT_EQ(applied.status, 200) << applied.body;
  json done = Body(applied);
  // Two boats but one customer: Neri is new, while Bianchi is matched to the existing record and
  // only gets the boat Grecale.
  EXPECT_EQ(done["created"], json::parse(R"({"customer":1,"vessel":2})"));
  std::string run = "/imports/" + done["run_id"].get<std::string>();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessel_parties WHERE customer_id = ? AND "
                  "share_millis = 1000",
                  {existing}),
            1)
      << "the boat of an existing customer is owned whole by it";
  json runs = Body(Do("GET", "/imports?entity=customers_vessels"));
  // The dry, the failed and the applied run are all listed, the latest first.
  EXPECT_EQ(runs["items"].size(), 3u);
  EXPECT_EQ(runs["items"][0]["status"], "applied");
  EXPECT_EQ(runs["items"][0]["undoable"], true);
  EXPECT_EQ(runs["items"][0]["mapping"], mapping);

  // Deadlines of the imported boat; an unknown registration is an issue of its row.
  std::string deadlines_csv =
      "kind,due_on,vessel_registration,note\n"
      "insurance,2025-09-01,GE 123,polizza\n"
      "nave,2025-02-30,XX 1,\n";
  json dmap = {{"kind", 0}, {"due_on", 1}, {"vessel_registration", 2}, {"note", 3}};
  // One row can carry several errors: here the kind, the date and the registration of row 3 are
  // all reported. GE 123 in row 2 isn't among them, although the first file wrote it as "ge 123".
  auto bad = Import("deadlines", deadlines_csv, true, json{{"mapping", dmap}}.dump());
  ASSERT_EQ(bad.status, 200) << bad.body;
  EXPECT_EQ(Body(bad)["rejected"],
            json::parse(R"([{"code":"kind_invalid","field":"kind","row":3},)"
                        R"({"code":"date_invalid","field":"due_on","row":3},)"
                        R"({"code":"vessel_unknown","field":"vessel_registration","ref":"XX 1","row":3}])"));
  // Cutting at "nave" leaves the header and the insurance row.
  auto one = Import("deadlines", deadlines_csv.substr(0, deadlines_csv.find("nave")), false,
                    json{{"mapping", dmap}}.dump());
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(Body(one)["created"], json::parse(R"({"deadline":1})"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deadlines WHERE source_type = 'import'"), 1);

  // An edited record blocks the undo, which then changes nothing.
  EXPECT_EQ(Do("GET", "/imports/" + store::NewID()).status, 404);
  // Raising the version by SQL stands for an edit made after the import. Neither boat may
  // disappear, although only the customer was changed, because the undo takes back the whole run
  // or nothing.
  db().Exec(ctx_, "UPDATE customers SET version = 2 WHERE last_name = 'Neri'");
  EXPECT_EQ(Problem(Do("POST", run + "/undo", {{"If-Match", "1"}})), "import_not_undoable");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessels"), 2);
  // Puts the version back, so that the undo below finds the records as the import left them.
  db().Exec(ctx_, "UPDATE customers SET version = 1 WHERE last_name = 'Neri'");

  EXPECT_EQ(Do("POST", run + "/undo").status, 428);
  EXPECT_EQ(Problem(Do("POST", run + "/undo", {{"If-Match", "7"}})), "version_conflict");
  // The imported deadline names the imported boat: the boat's deletion takes it along.
  auto undone = Do("POST", run + "/undo", {{"If-Match", "1"}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.headers.Get("ETag"), "\"2\"");
  EXPECT_EQ(Body(undone)["status"], "undone");
  EXPECT_EQ(Body(undone)["undoable"], false);
  // Neri is gone, but Bianchi stays because the import didn't create that record. Both boats were
  // created by it, so none remain.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customers"), customers_before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessels"), 0);
  // Version 2 is the current one, so the refusal comes from the state of the run, not from a
  // conflict.
  EXPECT_EQ(Problem(Do("POST", run + "/undo", {{"If-Match", "2"}})), "import_not_undoable");

  EXPECT_EQ(Problem(Import("contracts", csv, true)), "validation_failed");
  EXPECT_EQ(Problem(Import("deadlines", deadlines_csv, true, R"({"delimiter":"pipe"})")),
            "csv_invalid");
  EXPECT_EQ(Problem(Import("deadlines", deadlines_csv, true, R"({"mapping":{"colour":0}})")),
            "csv_invalid");
  // The file has four columns, with the indexes 0 to 3, so column 4 doesn't exist. Like the
  // unknown delimiter and the unknown field above, this is reported for the whole file and not for
  // a row.
  EXPECT_EQ(Problem(Import("deadlines", deadlines_csv, true, R"({"mapping":{"kind":4}})")),
            "csv_invalid");
}

}  // namespace
}  // namespace vorlo::http::admin
