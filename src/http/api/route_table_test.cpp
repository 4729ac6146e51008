/*
 * Pins the generated operation tables to fixed figures and lists, and exercises route matching,
 * handler binding and the default answer to bind errors. The Operations tests read AllOperations()
 * directly and check counts, names, order, limits, security and bodies. The Table tests build a
 * RouteTable, look paths up with Find and, in one case, call the handlers that come back. Several
 * totals depend on each other, above all the 769 operations, so a change in the API source can
 * call for edits in more than one test.
 */
#include "http/api/route_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/error.h"
#include "http/api/bind_error.h"
#include "http/server/recorder.h"
#include "http/server/request.h"

namespace vorlo::http::api {
namespace {

constexpr std::string_view kMarina = "/api/admin/v1/marinas/{marinaId}";

// Sorting makes the comparison independent of order: {"b", "a"} gives "a b ". Duplicates are kept,
// so an id listed twice shows up as a difference.
std::string SetOf(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string out;
  for (const auto& s : v) out += s + " ";
  return out;
}

TEST(Operations, CountsByMethodAndArea) {
  auto ops = AllOperations();
  ASSERT_EQ(ops.size(), 769u);
  std::set<std::string_view> paths, marina_paths;
  std::map<std::string_view, int> by_method;
  std::map<std::string, std::map<std::string_view, int>> by_area;
  int below_marina = 0;
  for (const Operation* op : ops) {
    paths.insert(op->path);
    by_method[MethodName(op->method)]++;
    std::string area;
    for (std::string_view p : {"/api/admin/v1", "/api/public/v1", "/api/desktop/v1",
                               "/api/device/v1", "/api/bridge/v1", "/api/ingest/v1",
                               "/webhooks/", "/healthz", "/readyz"}) {
      // No two of these prefixes begin alike throughout, so at most one fits and the loop needs no
      // break.
      if (op->path.starts_with(p)) area = p;
    }
    // An operation outside the nine prefixes stops the test here and prints its path; a new area
    // therefore needs a prefix above and a row below.
    ASSERT_FALSE(area.empty()) << op->path;
    by_area[area][MethodName(op->method)]++;
    by_area[area]["all"]++;
    if (op->path.starts_with(kMarina)) {
      marina_paths.insert(op->path);
      ++below_marina;
    }
  }
  EXPECT_EQ(paths.size(), 602u);
  EXPECT_EQ(marina_paths.size(), 507u);
  EXPECT_EQ(below_marina, 664);
  // The five figures add up to the whole: 332 + 304 + 60 + 38 + 35 = 769.
  EXPECT_EQ(by_method["POST"], 332);
  EXPECT_EQ(by_method["GET"], 304);
  EXPECT_EQ(by_method["PATCH"], 60);
  EXPECT_EQ(by_method["PUT"], 38);
  EXPECT_EQ(by_method["DELETE"], 35);

  // The order of the columns is GET, POST, PUT, PATCH, DELETE, total. Each row adds up across, as
  // in 274 + 287 + 34 + 59 + 31 = 685, and the columns add up to the figures by method above, so
  // moving an operation between areas changes two rows.
  struct Row { std::string area; int get, post, put, patch, del, all; };
  const Row rows[] = {
      {"/api/admin/v1", 274, 287, 34, 59, 31, 685}, {"/api/public/v1", 20, 21, 1, 0, 2, 44},
      {"/api/desktop/v1", 5, 12, 3, 1, 1, 22},      {"/api/device/v1", 1, 6, 0, 0, 1, 8},
      {"/api/bridge/v1", 2, 2, 0, 0, 0, 4},         {"/api/ingest/v1", 0, 1, 0, 0, 0, 1},
      {"/webhooks/", 0, 3, 0, 0, 0, 3},             {"/healthz", 1, 0, 0, 0, 0, 1},
      {"/readyz", 1, 0, 0, 0, 0, 1},
  };
  for (const Row& r : rows) {
    // Indexing the map creates a missing method with the count 0, so an area without PATCH
    // compares equal to the 0 in its row.
    auto& m = by_area[r.area];
    EXPECT_EQ(m["GET"], r.get) << r.area;
    EXPECT_EQ(m["POST"], r.post) << r.area;
    EXPECT_EQ(m["PUT"], r.put) << r.area;
    EXPECT_EQ(m["PATCH"], r.patch) << r.area;
    EXPECT_EQ(m["DELETE"], r.del) << r.area;
    EXPECT_EQ(m["all"], r.all) << r.area;
  }
  // Of the admin operations, those below the marina prefix and its own three.
  int under_slash = 0;
  for (const Operation* op : ops) {
    if (op->path.starts_with(std::string(kMarina) + "/")) ++under_slash;
  }
  EXPECT_EQ(under_slash, 662);
}

TEST(Operations, NamesAndRegistrationOrder) {
  auto ops = AllOperations();
  std::set<std::string_view> ids;
  std::set<std::pair<Method, std::string_view>> keys;
  for (const Operation* op : ops) {
    // insert reports false for a value already present, so this finds a repeated id and the next
    // line a repeated pair of method and path, which Insert would refuse with a Panic.
    EXPECT_TRUE(ids.insert(op->operation_id).second) << op->operation_id;
    EXPECT_TRUE(keys.insert({op->method, op->path}).second) << op->path;
    // substr(1) throws on empty text, so the id must be known to hold a character before the lines
    // below cut it.
    ASSERT_FALSE(op->operation_id.empty());
    // The two names may differ only in the first letter, as "getMeta" and "GetMeta" do.
    EXPECT_EQ(op->name.substr(1), op->operation_id.substr(1));
    EXPECT_EQ(op->name[0], std::toupper(op->operation_id[0]));
  }
  // Guards the fixed indexes below, which would read past the end of a shorter list.
  ASSERT_EQ(ops.size(), 769u);
  EXPECT_EQ(ops[0]->name, "Healthz");
  EXPECT_EQ(ops[1]->name, "Readyz");
  EXPECT_EQ(ops[2]->name, "GetMeta");
  EXPECT_EQ(ops[3]->name, "Login");
  EXPECT_EQ(ops.back()->name, "GetPublicProfilePhoto");
  EXPECT_EQ(ops.back()->path, "/api/public/v1/{slug}/profile/photos/{fileId}");

  // One path's operations stand together, methods in alphabetical order; a path never returns.
  std::set<std::string_view> closed;
  // A path enters `closed` when its run begins, so a second run of the same path fails the insert.
  // The comparison within a run is strict, so a repeated method fails as well.
  for (size_t i = 0; i < ops.size(); ++i) {
    if (i > 0 && ops[i]->path == ops[i - 1]->path) {
      EXPECT_LT(ops[i - 1]->method, ops[i]->method) << ops[i]->path;
    } else {
      EXPECT_TRUE(closed.insert(ops[i]->path).second) << ops[i]->path << " comes back";
    }
  }
  const Operation* maps = nullptr;
  for (const Operation* op : ops) {
    if (op->operation_id == "deleteMap") maps = op;
  }
  ASSERT_NE(maps, nullptr);
  // `maps` points into the constant table of its area, where operations lie side by side, so the
  // next two elements are its neighbours. They show the order DELETE, GET, PUT on one path.
  EXPECT_EQ(maps[1].operation_id, "getMap");
  EXPECT_EQ(maps[2].operation_id, "saveMap");
}

TEST(Operations, PathParametersFollowTheTemplate) {
  for (const Operation* op : AllOperations()) {
    std::vector<std::string_view> want;
    std::string_view p = op->path;
    // Cuts out the text between each pair of braces. In "/a/{id}" the braces are at 3 and 6, so
    // the name starts at 4 and has 6 - 3 - 1 = 2 characters.
    for (size_t i = p.find('{'); i != std::string_view::npos; i = p.find('{', i + 1)) {
      want.push_back(p.substr(i + 1, p.find('}', i) - i - 1));
    }
    // Find pairs the matched values with path_params by position, so a missing or misplaced name
    // would put a value under the wrong parameter. The size is asserted first because the loop
    // indexes both lists.
    ASSERT_EQ(op->path_params.size(), want.size()) << op->path;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(op->path_params[i], want[i]) << op->path;
  }
}

std::map<std::string, std::string> ExtensionLists() {
  std::map<std::string, std::vector<std::string>> lists;
  for (const Operation* op : AllOperations()) {
    std::string id(op->operation_id);
    // A limit of 0 means that none is stated, so such an operation enters no list. The limit is
    // part of the key, which gives each distinct value a list of its own. One operation may stand
    // in several: uploadPresencePhoto is under "max-body 8388608" and under "offline".
    if (op->max_body_bytes) lists["max-body " + std::to_string(op->max_body_bytes)].push_back(id);
    if (op->max_stream_bytes) {
      lists["max-stream " + std::to_string(op->max_stream_bytes)].push_back(id);
    }
    if (op->offline) lists["offline"].push_back(id);
    if (op->domain_idempotency) lists["idempotency"].push_back(id);
  }
  std::map<std::string, std::string> out;
  for (auto& [k, v] : lists) out[k] = SetOf(v);
  return out;
}

const std::map<std::string, std::string>& WantedExtensionLists() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::map<std::string, std::string> kWant = {
      {"max-body 262144", SetOf({"paymentWebhook", "receiveChannelWebhook", "ingestSensorReadings"})},
      {"max-body 1048576", SetOf({"saveAreaLayout", "signatureWebhook"})},
      {"max-body 2097152", SetOf({"createTemplateVersion", "previewTemplate"})},
      {"max-body 4194304", SetOf({"importBerthsCsv", "savePriceList", "validatePriceList"})},
      {"max-body 8388608",
       SetOf({"importMap", "saveMap", "validateMap", "generateMapElements", "uploadPresencePhoto",
              "replaceMillesimalEntries", "setBudgetActuals", "createImport",
              "createInvoiceReconciliation", "importOpeningBalances", "uploadMaintenancePhoto",
              "uploadMeterReadingPhoto", "uploadTaskPhoto", "uploadHandoverPhoto",
              "uploadProfilePhoto"})},
      {"max-body 10485760", SetOf({"uploadBookingDocument", "uploadAccountDocument"})},
      {"max-body 16777216", SetOf({"uploadMapBackground", "uploadDocumentFile", "uploadPaperScan",
                                   "uploadPublicDocument"})},
      {"max-stream 4294967296", SetOf({"desktopFirstRunRestore", "uploadDesktopRestore"})},
      {"offline",
       SetOf({"recordPresence", "uploadPresencePhoto", "recordPayment", "completeMaintenanceTask",
              "uploadMaintenancePhoto", "reportMaintenance", "recordMeterReading",
              "uploadMeterReadingPhoto", "updateTaskProgress", "uploadTaskPhoto",
              "createTimeEntry", "startTimer", "stopTimer", "saveHandoverChecklist",
              "uploadHandoverPhoto"})},
      {"idempotency", SetOf({"createBooking", "createSensorDevice", "rotateSensorDeviceKey",
                             "createSensorGateway", "rotateSensorGatewayKey"})},
  };
  return kWant;
}

TEST(Operations, ExtensionsStandOnExactlyTheListedOperations) {
  // Whole maps are compared, so an unlisted limit value fails just as a missing or an extra id
  // does.
  EXPECT_EQ(ExtensionLists(), WantedExtensionLists());
}

// The published distribution of security sets. The admin read set holds 274 operations: every
// admin GET not otherwise secured (272) and two unsafe operations that the published texts do
// not name. searchOccupancy and checkPlacement were chosen, being POSTs that only look things
// up. Nothing depends on the choice at run time: the CSRF check applies to every unsafe request
// that a session cookie authenticates, whatever the set says.
const std::map<Security, int>& WantedSecurityCounts() {
  // Each of the 13 Security values has an entry, and the counts add up to 769. Moving an operation
  // from one set to another therefore changes two figures.
  static const std::map<Security, int> kWant = {
      {Security::kWrite, 399},         {Security::kRead, 274},
      {Security::kPublic, 62},         {Security::kSessionCsrf, 15},
      {Security::kDevice, 4},          {Security::kCsrfOrAppPin, 4},
      {Security::kSession, 3},         {Security::kSessionOrRemote, 3},
      {Security::kCsrfOrRemote, 1},    {Security::kSessionOrDevice, 1},
      {Security::kRemoteCookie, 1},    {Security::kAppPin, 1},
      {Security::kInstanceToken, 1},
  };
  return kWant;
}

TEST(Operations, SecurityDistribution) {
  std::map<Security, int> counts;
  std::vector<std::string> unsafe_reads;
  for (const Operation* op : AllOperations()) {
    counts[op->security]++;
    // Collects the state-changing methods that carry the read set, so that a new one must be added
    // to the expected pair below on purpose.
    if (op->security == Security::kRead && Unsafe(op->method)) {
      unsafe_reads.emplace_back(op->operation_id);
    }
    if (op->path.starts_with("/api/public/v1/")) {
      // This holds in one direction only. There are 62 public operations but 44 in the public
      // area, so others are public too.
      EXPECT_EQ(op->security, Security::kPublic);
    }
  }
  EXPECT_EQ(counts, WantedSecurityCounts());
  EXPECT_EQ(SetOf(unsafe_reads), SetOf({"searchOccupancy", "checkPlacement"}));
}

TEST(Operations, BodyKindsKeepRawUploadsAwayFromTheJsonCheck) {
  std::vector<std::string> raw, form, octet;
  int json = 0, unsafe_without_body = 0;
  for (const Operation* op : AllOperations()) {
    switch (op->body) {
      case BodyKind::kRaw:
        raw.emplace_back(op->operation_id);
        for (auto t : op->body_types) {
          // A raw body may not be declared as any JSON type, since its bytes are not meant for the
          // JSON decoder.
          EXPECT_EQ(t.find("json"), std::string_view::npos) << op->operation_id;
          if (t == "application/octet-stream") octet.emplace_back(op->operation_id);
        }
        break;
      case BodyKind::kForm: form.emplace_back(op->operation_id); break;
      case BodyKind::kJson:
        ++json;
        // Asserted, not just expected, because the next line reads element 0.
        ASSERT_EQ(op->body_types.size(), 1u);
        EXPECT_EQ(op->body_types[0], "application/json");
        break;
      case BodyKind::kNone:
        // DELETE is left out here because the check below allows it no body at all; what is
        // counted are POST, PATCH and PUT without one.
        if (Unsafe(op->method) && op->method != Method::kDelete) ++unsafe_without_body;
        break;
    }
    if (op->body != BodyKind::kNone) {
      EXPECT_TRUE(Unsafe(op->method) && op->method != Method::kDelete) << op->operation_id;
    }
    // Operations with a stream limit take raw bytes, have no path parameters and state no second,
    // smaller body limit beside it.
    if (op->max_stream_bytes) {
      EXPECT_EQ(op->body, BodyKind::kRaw);
      EXPECT_EQ(op->path.find('{'), std::string_view::npos);
      EXPECT_EQ(op->max_body_bytes, 0);
    }
  }
  EXPECT_EQ(SetOf(octet), SetOf({"signatureWebhook", "paymentWebhook", "receiveChannelWebhook"}));
  EXPECT_EQ(SetOf(form), SetOf({"publicUnsubscribe"}));
  EXPECT_EQ(raw.size(), 17u);  // 14 uploads and the three webhooks
  // Only a lower bound, so an operation without a body may gain a JSON one freely. The next line
  // still holds the sum of both kinds fixed.
  EXPECT_GE(json, 330);
  // 18 stands for the 17 raw bodies and the one form. 430 is the number of POST, PATCH and PUT
  // operations, 332 + 60 + 38, so each of them is counted once by its body kind.
  EXPECT_EQ(json + unsafe_without_body + 18, 430);
}

class Table : public ::testing::Test {
 protected:
  // The handler only records that it ran. It keeps a copy of the text but a bare pointer to
  // `sink`, so that string must live as long as the handler may be called.
  static Handler Marker(std::string* sink, std::string text) {
    return [sink, text](server::ResponseWriter&, server::Request&, const PathValues&) {
      *sink = text;
    };
  }
};

TEST_F(Table, MatchingPrefersLiteralsOnlyWhereTheyHaveTheMethod) {
  // An empty handler is enough because this test only looks routes up; calling it would throw
  // std::bad_function_call.
  RouteTable table(Handler{});
  struct Case {
    std::string method, path, want_op;  // empty want_op: not found; "405": method not allowed
    std::string param, value;
  };
  const std::string m = "/api/admin/v1/marinas/m1";
  // Pairs with the same path show the rule: POST on "/maps/import" takes the literal, while GET
  // and PUT on it fall through to {mapId} with the value "import". "/healthz/" and "//overview"
  // are not found because an empty segment counts as a segment. HEAD gives "405" because the path
  // exists though the method is unknown to the API.
  const Case cases[] = {
      {"GET", "/healthz", "healthz", "", ""},
      {"GET", "/healthz/", "", "", ""},
      {"GET", "/Healthz", "", "", ""},
      {"GET", m + "/cash-sessions/current", "getCurrentCashSession", "marinaId", "m1"},
      {"GET", m + "/cash-sessions/s9", "getCashSession", "sessionId", "s9"},
      {"GET", m + "/payments/export", "exportPayments", "", ""},
      {"GET", m + "/payments/p1", "getPayment", "paymentId", "p1"},
      {"POST", m + "/maps/import", "importMap", "", ""},
      {"GET", m + "/maps/import", "getMap", "mapId", "import"},
      {"PUT", m + "/maps/import", "saveMap", "mapId", "import"},
      {"DELETE", m + "/maps/reorder", "deleteMap", "mapId", "reorder"},
      {"POST", m + "/timesheets/approve", "approveTimeEntries", "", ""},
      {"PATCH", m + "/timesheets/approve", "updateTimeEntry", "timesheetId", "approve"},
      {"POST", m + "/timesheets/timer", "startTimer", "", ""},
      {"POST", m + "/charge-exports/preview", "previewChargeExport", "", ""},
      {"GET", m + "/charge-exports/reexport", "getChargeExport", "exportId", "reexport"},
      {"PATCH", m + "/berth-categories/sync", "updateBerthCategory", "categoryId", "sync"},
      {"POST", m + "/mandates/accrue", "accrueMandates", "", ""},
      {"GET", m + "/mandates/x", "getMandate", "mandateId", "x"},
      {"GET", m + "/yard/quotes/preview", "getYardQuote", "yardQuoteId", "preview"},
      {"POST", m + "/payment-requests/bulk", "createPaymentRequestsBulk", "", ""},
      {"POST", m + "/devices/pairing-codes", "createPairingCode", "", ""},
      {"PATCH", m, "updateMarina", "marinaId", "m1"},
      {"DELETE", m, "405", "", ""},
      {"PUT", "/api/admin/v1/auth/me", "405", "", ""},
      {"HEAD", "/healthz", "405", "", ""},
      {"DELETE", "/api/device/v1/self", "unpairDeviceSelf", "", ""},
      {"GET", "/api/device/v1/self", "getDeviceSelf", "", ""},
      {"GET", "/api/public/v1/porto/profile/photos/f1", "getPublicProfilePhoto", "fileId", "f1"},
      {"POST", "/webhooks/payments/stripe/m2", "paymentWebhook", "marinaId", "m2"},
      {"GET", m + "//overview", "", "", ""},
      {"GET", "/nowhere", "", "", ""},
      {"GET", "", "", "", ""},
  };
  for (const Case& c : cases) {
    Match got = table.Find(c.method, c.path);
    if (c.want_op.empty()) {
      EXPECT_EQ(got.outcome, Match::Outcome::kNotFound) << c.method << " " << c.path;
    } else if (c.want_op == "405") {
      EXPECT_EQ(got.outcome, Match::Outcome::kMethodNotAllowed) << c.method << " " << c.path;
      EXPECT_FALSE(got.allowed.empty());
    } else {
      // A match without a route has a null pointer, so this must stop the test before the next
      // line follows it.
      ASSERT_EQ(got.outcome, Match::Outcome::kFound) << c.method << " " << c.path;
      EXPECT_EQ(got.route->operation->operation_id, c.want_op) << c.method << " " << c.path;
      if (!c.param.empty()) {
        EXPECT_EQ(got.values.Get(c.param), c.value) << c.path;
      }
    }
  }
  Match me = table.Find("PUT", "/api/admin/v1/auth/me");
  // The exact list fixes both content and order: GET comes before PATCH in the Method enum.
  EXPECT_EQ(me.allowed, (std::vector<Method>{Method::kGet, Method::kPatch}));
}

TEST_F(Table, EveryOperationIsReachableByItsOwnTemplate) {
  RouteTable table(Handler{});
  for (const Route& r : table.routes()) {
    std::string path(r.operation->path);
    // Fill each parameter with a value no literal segment uses.
    for (size_t i; (i = path.find('{')) != std::string::npos;) {
      // Each pass replaces the first brace pair left, and the new text has no brace, so the loop
      // ends. The offset makes the values of one path differ: "/a/{id}" becomes "/a/v-3".
      path.replace(i, path.find('}', i) - i + 1, "v-" + std::to_string(i));
    }
    Match got = table.Find(MethodName(r.operation->method), path);
    ASSERT_EQ(got.outcome, Match::Outcome::kFound) << path;
    // Comparing addresses, not ids, proves that Find returns the table's own entry and no copy.
    EXPECT_EQ(got.route, &r) << path;
    EXPECT_EQ(got.values.size(), r.operation->path_params.size()) << path;
  }
}

TEST_F(Table, BaseUrlIsPutInFrontOfEveryTemplate) {
  RouteTable table(Handler{}, "/base");
  EXPECT_EQ(table.Find("GET", "/base/healthz").outcome, Match::Outcome::kFound);
  EXPECT_EQ(table.Find("GET", "/healthz").outcome, Match::Outcome::kNotFound);
  EXPECT_EQ(table.Pattern(table.routes()[0]), "/base/healthz");
  // The first pattern would be "base/healthz", which Insert refuses for want of a leading slash,
  // so the constructor itself throws.
  EXPECT_THROW(RouteTable(Handler{}, "base"), Panic);
}

// Operations without a handler answer "not_implemented". The count may only go down as handlers
// are bound; raise no figure here to make room for a missing handler.
TEST_F(Table, UnboundOperationsAnswerWithTheNotImplementedHandler) {
  // Declared before the table because the handlers stored there write to it.
  std::string said;
  RouteTable table(Marker(&said, "not implemented"));
  EXPECT_EQ(table.NotImplementedCount(), 769u);
  table.Handle("getMeta", Marker(&said, "meta"));
  EXPECT_EQ(table.NotImplementedCount(), 768u);
  // The refused calls leave the first binding in place, which the "meta" answer below confirms.
  EXPECT_THROW(table.Handle("getMeta", Marker(&said, "again")), Panic);
  EXPECT_THROW(table.Handle("noSuchOperation", Marker(&said, "x")), Panic);

  server::ResponseRecorder w;
  auto req = server::Request::ForTest("GET", "/api/admin/v1/meta");
  Match got = table.Find("GET", "/api/admin/v1/meta");
  ASSERT_EQ(got.outcome, Match::Outcome::kFound);
  got.route->handler(w, *req, got.values);
  EXPECT_EQ(said, "meta");
  got = table.Find("POST", "/api/admin/v1/auth/login");
  // The GET request for another path is passed on unchanged. That does no harm, as the match was
  // made from the texts given to Find and the marker handler ignores its arguments.
  got.route->handler(w, *req, got.values);
  EXPECT_EQ(said, "not implemented");
  EXPECT_FALSE(got.route->implemented);
}

TEST(BindErrors, TextsAndTheDefaultAnswer) {
  struct Case { BindError e; std::string text; };
  const Case cases[] = {
      {InvalidParamFormat("limit", "multiple values for single value parameter 'limit'"),
       "Invalid format for parameter limit: multiple values for single value parameter 'limit'"},
      {RequiredParam("arrival"), "Query argument arrival is required, but not found"},
      {RequiredHeader("Idempotency-Key"),
       "Header parameter Idempotency-Key is required, but not found"},
      {TooManyValues("Last-Event-ID", 2), "Expected one value for Last-Event-ID, got 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.Text(), c.text);
    server::ResponseRecorder w;
    // A length set earlier for some other body would be wrong for the error text, so the answer
    // must remove it; the last check in this loop looks for that.
    w.headers().Set("Content-Length", "99");
    auto req = server::Request::ForTest("GET", "/x");
    DefaultBindErrorHandler(w, *req, c.e);
    EXPECT_EQ(w.status(), 400);
    // The body is the error's text with one newline added, which Text() itself does not include.
    EXPECT_EQ(w.body(), c.text + "\n");
    EXPECT_EQ(w.sent_headers().Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.sent_headers().Get("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(w.sent_headers().Has("Content-Length"));
  }
  // Looks at the stored `cause`, where the loop above went through Text(); for a missing header
  // the full sentence is already in that field.
  EXPECT_EQ(RequiredHeader("Vorlo-First-Run-Token").cause,
            "Header parameter Vorlo-First-Run-Token is required, but not found");
}

}  // namespace
}  // namespace vorlo::http::api
