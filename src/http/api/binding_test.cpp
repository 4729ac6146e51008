/*
 * Sends made-up requests through route lookup and parameter binding and pins down what comes out:
 * the operation found, the bound values, or the exact error text. One table of cases drives most
 * of it. Each case goes through the same helper, which looks up the route, binds path, query and
 * header values in one call and returns everything in a plain struct for comparison. The remaining
 * tests cover the HTTP answer made from a binding error, an oversized query, the totals of the
 * operation tables, and the validity check of enumeration types. No handler runs, so a failure
 * here points at routing, binding or those tables.
 */
#include "http/api/binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "http/api/params.h"
#include "http/server/recorder.h"
#include "http/server/request.h"

namespace vorlo::http::api {
namespace {

// The table is built on the first call and shared by the later ones, as it is const and lookups
// leave nothing behind in it. The handler is an empty lambda because the tests only ask which
// route matches and never call it.
const RouteTable& BindTable() {
  static const RouteTable table([](server::ResponseWriter&, server::Request&, const PathValues&) {});
  return table;
}

// Everything a case can assert about one request. After a failed bind the operation is still set,
// so a case can check both which route matched and why its parameters were refused.
struct Outcome {
  std::string operation;  // operationId of the matched route
  std::string error;      // the failure's text, empty on success
  PathValues path;
  // Holds the operation's own parameter record, read back with ParamsOf; it stays without a value
  // for an operation that has no such record.
  std::any params;
};

// Takes a request through the two steps in order: Find picks the route and cuts out the path
// values, then Bind checks and converts them together with query and headers. A request that
// matches nothing returns early with "no route" and an empty operation, since there is no route to
// read from.
Outcome Dispatch(std::string_view method, std::string_view target, server::Headers headers = {}) {
  auto req = server::Request::ForTest(std::string(method), std::string(target), std::move(headers));
  Match m = BindTable().Find(*req);
  Outcome out;
  if (m.outcome != Match::Outcome::kFound) {
    out.error = "no route";
    return out;
  }
  out.operation = m.route->operation->operation_id;
  // The values move into the outcome before Bind runs, because Bind is handed out.path itself and
  // the checks later read that same object.
  out.path = std::move(m.values);
  // Bind yields an error or nothing, so error keeps its empty string on success, which the table
  // loop takes as the sign that the parameters can be read.
  if (auto e = Bind(*m.route->operation, *req, m.escaped, out.path, out.params)) out.error = e->Text();
  return out;
}

// Builds headers with Add, not by assignment, so that a name given twice stays two values. The
// cases that expect "got 2" depend on this, also where the two spellings differ only in case.
server::Headers H(std::initializer_list<std::pair<std::string, std::string>> fields) {
  server::Headers h;
  for (const auto& [k, v] : fields) h.Add(k, v);
  return h;
}

constexpr std::string_view kM = "/api/admin/v1/marinas/m1";
// Puts the fixed marina prefix before the rest, so M("/deadlines?limit=5") is
// "/api/admin/v1/marinas/m1/deadlines?limit=5".
std::string M(std::string_view rest) { return std::string(kM) + std::string(rest); }

// One row of the table. An empty error means that binding must succeed.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  server::Headers headers;
  std::string operation;  // expected operationId
  std::string error;      // expected text; a trailing "*" matches a prefix
  // Further checks on the bound values, run only after a successful bind; null when operation and
  // error say enough.
  std::function<void(const Outcome&)> check;
};

TEST(Bind, Table) {
  // Shared by the cases where the text is no integer at all. The star leaves the parser's own
  // reason open, while the out-of-range case spells its reason out in full.
  const std::string kInt = "Invalid format for parameter limit: error binding string parameter: *";
  const Case cases[] = {
      // Required query parameter, empty and repeated values, dropped pairs.
      {"required query absent", "GET", "/api/admin/v1/stream", {}, "stream",
       "Query argument marina_id is required, but not found", nullptr},
      {"required query empty", "GET", "/api/admin/v1/stream?marina_id=", {}, "stream", "",
       [](const Outcome& o) {
         const auto& p = ParamsOf<StreamParams>(o.params);
         // A required query parameter only has to be present: "marina_id=" binds the empty string,
         // whereas leaving the name out is an error.
         EXPECT_EQ(p.marina_id, "");
         // No header was sent, so the optional holds nothing. This differs from a header sent
         // empty, which binds as an empty string.
         EXPECT_FALSE(p.last_event_id);
       }},
      {"required query twice", "GET", "/api/admin/v1/stream?marina_id=a&marina_id=a", {}, "stream",
       "Invalid format for parameter marina_id: multiple values for single value parameter "
       "'marina_id'", nullptr},
      {"semicolon drops the pair", "GET", "/api/admin/v1/stream?marina_id=a;b", {}, "stream",
       "Query argument marina_id is required, but not found", nullptr},
      {"malformed escape drops the pair", "GET", "/api/admin/v1/stream?marina_id=%zz", {}, "stream",
       "Query argument marina_id is required, but not found", nullptr},
      {"header twice", "GET", "/api/admin/v1/stream?marina_id=x",
       H({{"Last-Event-ID", "1"}, {"last-event-id", "2"}}), "stream",
       "Expected one value for Last-Event-ID, got 2", nullptr},
      {"empty optional header is present", "GET", "/api/admin/v1/stream?marina_id=x+y",
       H({{"last-event-id", ""}}), "stream", "", [](const Outcome& o) {
         const auto& p = ParamsOf<StreamParams>(o.params);
         // In a query a plus sign stands for a blank. In a path it stays a plus, as the document
         // cases show.
         EXPECT_EQ(p.marina_id, "x y");
         EXPECT_EQ(p.last_event_id, "");
       }},
      // Integers.
      {"integer letters", "GET", M("/deadlines?limit=ten"), {}, "listDeadlines", kInt, nullptr},
      {"integer fraction", "GET", M("/deadlines?limit=1.5"), {}, "listDeadlines", kInt, nullptr},
      {"integer empty", "GET", M("/deadlines?limit="), {}, "listDeadlines", kInt, nullptr},
      {"integer bare name", "GET", M("/deadlines?limit"), {}, "listDeadlines", kInt, nullptr},
      {"integer bare plus is a blank", "GET", M("/deadlines?limit=+5"), {}, "listDeadlines", kInt,
       nullptr},
      {"integer out of range", "GET", M("/deadlines?limit=9223372036854775808"), {}, "listDeadlines",
       "Invalid format for parameter limit: error binding string parameter: parsing "
       "\"9223372036854775808\": value out of range", nullptr},
      {"integer forms", "GET", M("/deadlines?limit=007&cursor=&Limit=5"), {}, "listDeadlines", "",
       [](const Outcome& o) {
         const auto& p = ParamsOf<ListDeadlinesParams>(o.params);
         // Leading zeros are accepted, so 007 gives 7. "Limit=5" is another name, since query
         // names are case-sensitive; were it taken for limit, the request would have two values
         // for a single-value parameter.
         EXPECT_EQ(p.limit, 7);
         EXPECT_EQ(p.cursor, "");
         // The status parameter was not sent and holds no value, unlike cursor, which was sent
         // empty.
         EXPECT_FALSE(p.status);
       }},
      {"integer escaped plus", "GET", M("/deadlines?limit=%2B5"), {}, "listDeadlines", "",
       [](const Outcome& o) { EXPECT_EQ(ParamsOf<ListDeadlinesParams>(o.params).limit, 5); }},
      {"integer smallest", "GET", M("/deadlines?limit=-9223372036854775808"), {}, "listDeadlines", "",
       [](const Outcome& o) {
         // The lowest value has a magnitude one above INT64_MAX, so reading the digits as a
         // positive int64_t and negating afterwards would overflow.
         EXPECT_EQ(ParamsOf<ListDeadlinesParams>(o.params).limit, INT64_MIN);
       }},
      // Booleans and enumerations.
      {"boolean forms", "GET", M("/equipment?active=TRUE"), {}, "listEquipment", "",
       [](const Outcome& o) { EXPECT_EQ(ParamsOf<ListEquipmentParams>(o.params).active, true); }},
      {"boolean zero", "GET", M("/equipment?active=0"), {}, "listEquipment", "",
       [](const Outcome& o) { EXPECT_EQ(ParamsOf<ListEquipmentParams>(o.params).active, false); }},
      {"boolean yes", "GET", M("/equipment?active=yes"), {}, "listEquipment",
       "Invalid format for parameter active: error binding string parameter: parsing \"yes\": "
       "invalid syntax", nullptr},
      {"enumeration keeps any value", "GET", M("/deadlines?status=archived&due_before=31/12/2024"), {},
       "listDeadlines", "", [](const Outcome& o) {
         const auto& p = ParamsOf<ListDeadlinesParams>(o.params);
         ASSERT_TRUE(p.status);
         // Binding stores an unlisted status as it came and reports no error. Code that needs a
         // listed value has to ask Valid() itself.
         EXPECT_EQ(p.status->value(), "archived");
         EXPECT_FALSE(p.status->Valid());
         // This date stays plain text, so a form that is no RFC 3339 date passes through binding
         // unchanged.
         EXPECT_EQ(p.due_before, "31/12/2024");
       }},
      {"list takes every occurrence", "GET", M("/reports/charges?origin=manual&origin=a,b&page=2"), {},
       "getChargesReport", "", [](const Outcome& o) {
         const auto& p = ParamsOf<GetChargesReportParams>(o.params);
         ASSERT_TRUE(p.origin);
         // Two occurrences of the name make two elements. The comma in "a,b" does not split, or
         // there would be three.
         ASSERT_EQ(p.origin->size(), 2u);
         EXPECT_TRUE((*p.origin)[0].Valid());
         EXPECT_EQ((*p.origin)[1].value(), "a,b");
         EXPECT_EQ(p.page, 2);
       }},
      // Instants: the query takes a plain date, a header only RFC 3339.
      {"query instant plain date", "GET", M("/audit-log?from=2024-05-01&from=junk"), {},
       "listAuditLog", "", [](const Outcome& o) {
         const auto& p = ParamsOf<ListAuditLogParams>(o.params);
         ASSERT_TRUE(p.from);
         // A plain date means midnight UTC: 2024-05-01 is day 19844 after 1970-01-01, and 19844 *
         // 86400 = 1714521600. The second value, "junk", raises no error, so for this parameter
         // the first occurrence counts, unlike marina_id, where a repeat is refused.
         EXPECT_EQ(p.from->unix_seconds, 1714521600);
       }},
      {"query instant bare plus", "GET", M("/audit-log?from=2024-05-01T10:00:00+02:00"), {},
       "listAuditLog", "Invalid format for parameter from: *", nullptr},
      {"query instant escaped plus", "GET", M("/audit-log?to=2024-05-01T10:00:00%2B02:00"), {},
       "listAuditLog", "", [](const Outcome& o) {
         const auto& p = ParamsOf<ListAuditLogParams>(o.params);
         // 10:00 at +02:00 is 08:00 UTC, which is 1714521600 + 28800 = 1714550400. The offset must
         // be sent as %2B, because a bare plus would turn into a blank and fail to parse.
         EXPECT_EQ(p.to->unix_seconds, 1714550400);
         // The offset is kept beside the instant, already subtracted from unix_seconds: 2 * 3600 =
         // 7200.
         EXPECT_EQ(p.to->offset_seconds, 7200);
       }},
      {"query instant empty is zero", "GET", M("/audit-log?from="), {}, "listAuditLog", "",
       [](const Outcome& o) { EXPECT_TRUE(ParamsOf<ListAuditLogParams>(o.params).from->IsZero()); }},
      {"header instant plain date", "POST", M("/maintenance/tasks/t1/complete"),
       H({{"Vorlo-Offline-Queued-At", "2024-05-01"}}), "completeMaintenanceTask",
       "Invalid format for parameter Vorlo-Offline-Queued-At: error unmarshaling '2024-05-01' text "
       "as Instant: *", nullptr},
      {"header instant", "POST", M("/maintenance/tasks/t1/complete"),
       H({{"vorlo-offline-queued-at", "2025-06-01T08:30:00.250+02:00"}, {"Idempotency-Key", ""}}),
       "completeMaintenanceTask", "", [](const Outcome& o) {
         const auto& p = ParamsOf<CompleteMaintenanceTaskParams>(o.params);
         // 08:30 at +02:00 is 06:30 UTC on 2025-06-01, hence 1748759400. The fraction .250 is kept
         // apart as 250000000 nanoseconds.
         EXPECT_EQ(p.vorlo_offline_queued_at->unix_seconds, 1748759400);
         EXPECT_EQ(p.vorlo_offline_queued_at->nanos, 250000000);
         EXPECT_EQ(p.idempotency_key, "");
       }},
      {"headers in order", "POST", M("/maintenance/tasks/t1/complete"),
       H({{"Idempotency-Key", "a"}, {"Idempotency-Key", "b"}, {"Vorlo-Offline-Queued-At", "x"}}),
       "completeMaintenanceTask", "Expected one value for Idempotency-Key, got 2", nullptr},
      // Required headers.
      {"required header absent", "POST", "/api/desktop/v1/first-run/restore", {},
       "desktopFirstRunRestore",
       "Header parameter Vorlo-First-Run-Token is required, but not found", nullptr},
      {"required header empty", "POST", "/api/desktop/v1/first-run/restore",
       H({{"Vorlo-First-Run-Token", ""}}), "desktopFirstRunRestore",
       "Invalid format for parameter Vorlo-First-Run-Token: parameter 'Vorlo-First-Run-Token' is "
       "empty, can't bind its value", nullptr},
      {"header value not decoded", "PUT", M("/documents/d1/file"), H({{"x-file-name", "a%20b"}}),
       "uploadDocumentFile", "", [](const Outcome& o) {
         // Percent escapes are undone in paths and queries but not in headers, so a client's "%20"
         // reaches the handler as three characters.
         EXPECT_EQ(ParamsOf<UploadDocumentFileParams>(o.params).x_file_name, "a%20b");
       }},
      // Path values: decoded once, empty refused, then query, then headers.
      {"encoded slash", "GET", M("/documents/a%2Fb"), {}, "getDocument", "",
       [](const Outcome& o) {
         // The escaped slash does not split the segment: the route is matched first and the value
         // decoded to "a/b" afterwards. Decoding the whole path beforehand would give one segment
         // too many for this route.
         EXPECT_EQ(o.path.Get("documentId"), "a/b");
         EXPECT_FALSE(o.params.has_value());
       }},
      {"encoded blank", "GET", M("/documents/a%20b"), {}, "getDocument", "",
       [](const Outcome& o) { EXPECT_EQ(o.path.Get("documentId"), "a b"); }},
      {"plus stays", "GET", M("/documents/a+b"), {}, "getDocument", "",
       [](const Outcome& o) { EXPECT_EQ(o.path.Get("documentId"), "a+b"); }},
      {"decoded once", "GET", M("/documents/%2541"), {}, "getDocument", "",
       [](const Outcome& o) { EXPECT_EQ(o.path.Get("documentId"), "%41"); }},
      {"empty path value", "GET", "/api/admin/v1/organizations//marinas", {}, "listMarinas",
       "Invalid format for parameter organizationId: parameter 'organizationId' is empty, can't "
       "bind its value", nullptr},
      {"path before headers", "PATCH", "/api/admin/v1/marinas//deadlines/d1",
       H({{"If-Match", "1"}, {"If-Match", "2"}}), "updateDeadline",
       "Invalid format for parameter marinaId: *", nullptr},
      {"query before headers", "GET", "/api/admin/v1/stream?marina_id=a&marina_id=b",
       H({{"Last-Event-ID", "1"}, {"Last-Event-ID", "2"}}), "stream",
       "Invalid format for parameter marina_id: *", nullptr},
      {"if-match with a comma is one value", "PATCH", M("/deadlines/d1"), H({{"if-match", "a, b"}}),
       "updateDeadline", "", [](const Outcome& o) {
         // If-Match counts header fields, not comma-separated parts, so "a, b" passes as one value
         // where two fields would be refused.
         EXPECT_EQ(ParamsOf<UpdateDeadlineParams>(o.params).if_match, "a, b");
         EXPECT_EQ(o.path.Get("deadlineId"), "d1");
       }},
      // Literal routes beside parameter routes.
      {"literal with its method", "GET", M("/cash-sessions/current"), {}, "getCurrentCashSession",
       "", nullptr},
      {"literal without the method", "GET", M("/maps/import"), {}, "getMap", "",
       [](const Outcome& o) { EXPECT_EQ(o.path.Get("mapId"), "import"); }},
      {"literal with POST", "POST", M("/maps/import"), {}, "importMap", "", nullptr},
      {"payments export", "GET", M("/payments/export"), {}, "exportPayments", "", nullptr},
  };
  for (const Case& c : cases) {
    // Adds the case name to every failure below, as all rows share the same assertions.
    SCOPED_TRACE(c.name);
    server::Headers headers = c.headers;
    Outcome o = Dispatch(c.method, c.target, headers);
    EXPECT_EQ(o.operation, c.operation);
    // With a trailing star only the text before it is compared. An actual error shorter than that
    // prefix is compared whole and so fails; the full text is printed to show the difference.
    if (!c.error.empty() && c.error.back() == '*') {
      EXPECT_EQ(o.error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1))
          << o.error;
    } else {
      EXPECT_EQ(o.error, c.error);
    }
    // After an error the record may not be filled, so the check is skipped; the comparison above
    // has already reported an unexpected error.
    if (c.check && o.error.empty()) c.check(o);
  }
}

// Writes the problem straight from an error value, without binding first, to pin the status, the
// content type and the two members that clients read. The body is searched as text, so the test
// also relies on JSON without blanks after the colons.
TEST(Bind, FailureIsABadRequestProblem) {
  auto req = server::Request::ForTest("GET", "/api/admin/v1/stream");
  server::ResponseRecorder w;
  WriteBindProblem(w, Context(), *req, RequiredParam("marina_id"));
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(w.sent_headers().Get("Content-Type"), "application/problem+json");
  EXPECT_NE(w.body().find("\"type\":\"bad_request\""), std::string::npos) << w.body();
  EXPECT_NE(w.body().find("\"detail\":\"Query argument marina_id is required, but not found\""),
            std::string::npos)
      << w.body();
}

// Builds a query of 10001 pieces. As limit=5 comes first, its absence shows that the whole query
// is dropped, not just the tail, and that this is no error for an optional parameter.
TEST(Bind, TooManyQueryPiecesReadAsNone) {
  std::string target = M("/deadlines?limit=5");
  for (int i = 0; i < 10000; ++i) target += "&x=1";
  Outcome o = Dispatch("GET", target);
  ASSERT_EQ(o.error, "");
  EXPECT_FALSE(ParamsOf<ListDeadlinesParams>(o.params).limit);
}

// Walks every operation to check that the tables agree with each other, then compares exact
// totals. Adding or removing a parameter, a record or an enumeration value changes a total, and
// the number here must change with it.
TEST(Bind, GeneratedCounts) {
  int records = 0;
  int fields = 0;
  int required = 0;
  for (const Operation* op : AllOperations()) {
    // Both sides must agree: an operation has a record exactly when it has parameters. This is why
    // getDocument, which has none, leaves params without a value.
    EXPECT_EQ(op->params.empty(), op->params_record == nullptr) << op->operation_id;
    if (op->params_record) {
      ++records;
      EXPECT_EQ(op->params_record->name, std::string(op->name) + "Params");
    }
    for (const Parameter& p : op->params) {
      ++fields;
      required += p.required ? 1 : 0;
      // A parameter without a setter could be described but never stored in its record.
      EXPECT_NE(p.set, nullptr);
    }
  }
  EXPECT_EQ(records, 532);
  EXPECT_EQ(fields, 1240);
  EXPECT_EQ(required, 10);
  EXPECT_EQ(kEnumerationCount, 517);
  EXPECT_EQ(kEnumerationValueCount, 2089);
}

// Valid() compares the whole value: no case folding, no trimming, and the empty string is no
// member. Number enumerations accept listed numbers only, so 63 passes and 64 does not, and a
// boolean one can accept true alone.
TEST(Enumerations, ValidComparesExactly) {
  EXPECT_TRUE(ContractStatus(ContractStatus::kDraft).Valid());
  EXPECT_FALSE(ContractStatus("Draft").Valid());
  EXPECT_FALSE(ContractStatus(" draft").Valid());
  EXPECT_FALSE(ContractStatus("").Valid());
  EXPECT_EQ(ContractStatus::Values().size(), 15u);
  EXPECT_TRUE(DesktopBackupKind("pre-restore").Valid());
  EXPECT_TRUE(Permission("organization.manage").Valid());
  EXPECT_TRUE(BerthPowerA(63).Valid());
  EXPECT_FALSE(BerthPowerA(64).Valid());
  EXPECT_TRUE(CustomerAnonymizeRequestConfirm(true).Valid());
  EXPECT_FALSE(CustomerAnonymizeRequestConfirm(false).Valid());
  EXPECT_TRUE(TemplatePreviewSample0("demo").Valid());
  EXPECT_FALSE(TemplatePreviewSample0("Demo").Valid());
}

}  // namespace
}  // namespace vorlo::http::api
