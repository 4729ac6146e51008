/*
 * Pins the HTTP answers of the respond helpers and the error map. The decoding tests post a body
 * through Decode or DecodeOrFail with a small target and look at the sentinel thrown or the status
 * recorded. The map tests build a domain or store error, often wrapped, pass it to MapError, and
 * make the problem from the returned slug and options, since the slug alone does not fix status,
 * detail or data. Expected documents are compared as encoded text, whole or in part, so member
 * order and left-out members count.
 */
#include "http/respond/respond.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/apikey/errors.h"
#include "domain/auth/errors.h"
#include "domain/booking/errors.h"
#include "domain/charge/errors.h"
#include "domain/collect/errors.h"
#include "domain/contract/errors.h"
#include "domain/device/errors.h"
#include "domain/docs/errors.h"
#include "domain/harbor/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/rights/errors.h"
#include "domain/signature/errors.h"
#include "domain/signature/service.h"
#include "domain/storage/errors.h"
#include "domain/presence/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/reservation/errors.h"
#include "domain/rental/slots/slots.h"
#include "domain/yardquote/errors.h"
#include "domain/workorder/errors.h"
#include "ext/desktop_errors.h"
#include "ext/errors.h"
#include "http/respond/errormap.h"
#include "http/server/recorder.h"
#include "store/db/errors.h"

namespace vorlo::http::respond {
namespace {

using server::Headers;
using server::Request;
using server::ResponseRecorder;

// A target with one member "name": refuses other members and a wrong kind, as the generated
// record codecs do.
struct Named {
  // Stays unset when the member is absent or null, and when the target was not called at all.
  std::optional<std::string> name;
  // The returned target keeps a pointer to this object, so the Named must outlive it. In the tests
  // it does: the target is a temporary of the call that decodes.
  Target Into() {
    return [this](const nlohmann::ordered_json& v) {
      if (!v.is_object()) throw std::runtime_error("not an object");
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (it.key() != "name") throw std::runtime_error("unknown member");
        // On a number get<std::string> throws nlohmann's type error, which is how {"name":3} is
        // refused. A null is let through and leaves name unset.
        if (!it.value().is_null()) name = it.value().get<std::string>();
      }
    };
  }
};

// Builds a POST request with a body. An empty content_type leaves the header out altogether, which
// is how the case without a type is made.
std::unique_ptr<Request> Post(std::string body, std::string content_type = "application/json") {
  Headers h;
  if (!content_type.empty()) h.Set("Content-Type", content_type);
  return Request::ForTest("POST", "/x", h, std::move(body));
}

TEST(Decode, StrictRules) {
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    bool allow_empty;
    // Null when decoding must succeed; otherwise the sentinel that the thrown error must match.
    const Sentinel* err;
    // The name expected after a success. It is unset for the allowed empty bodies, because Decode
    // returns before it calls the target. Failing cases do not look at it.
    std::optional<std::string> want;
  };
  // The cases walk through Decode's steps. The type application/merge-patch+json passes by its
  // suffix. A body of blanks is trimmed to nothing, which allow_empty turns into a success and its
  // absence into a malformed body. Two values in a row are stopped by the strict parse as trailing
  // data, while the member age passes the parse and is refused by the target, whose plain
  // runtime_error Decode turns into kErrMalformedJSON.
  const Case cases[] = {
      {"plain", R"({"name":"Ada"})", "application/json", false, nullptr, "Ada"},
      {"charset parameter", R"({"name":"Ada"})", "application/json; charset=utf-8", false,
       nullptr, "Ada"},
      {"+json type", R"({"name":"Ada"})", "application/merge-patch+json", false, nullptr, "Ada"},
      {"no content type is JSON", R"({"name":"Ada"})", "", false, nullptr, "Ada"},
      {"text/plain", R"({"name":"Ada"})", "text/plain", false, &kErrUnsupportedMediaType, {}},
      {"unparsable type", R"({"name":"Ada"})", "application/", false, &kErrUnsupportedMediaType, {}},
      {"empty allowed", "", "application/json", true, nullptr, {}},
      {"blank allowed", "  \n ", "application/json", true, nullptr, {}},
      {"empty refused", "", "application/json", false, &kErrMalformedJSON, {}},
      {"blank refused", " \t", "application/json", false, &kErrMalformedJSON, {}},
      {"unknown member", R"({"name":"Ada","age":3})", "application/json", false, &kErrMalformedJSON, {}},
      {"wrong kind", R"({"name":3})", "application/json", false, &kErrMalformedJSON, {}},
      {"two values", R"({"name":"a"}{"name":"b"})", "application/json", false, &kErrMalformedJSON, {}},
      {"truncated", R"({"name":)", "application/json", false, &kErrMalformedJSON, {}},
  };
  for (const Case& c : cases) {
    auto req = Post(c.body, c.content_type);
    Named t;
    try {
      Decode(*req, t.Into(), c.allow_empty);
      // Reached only when Decode did not throw, so a sentinel expected here means that a bad body
      // was accepted.
      EXPECT_EQ(c.err, nullptr) << c.name;
      EXPECT_EQ(t.name, c.want) << c.name;
    } catch (const vorlo::Error& e) {
      // Ends the test on an unexpected error, because the next check dereferences c.err.
      ASSERT_NE(c.err, nullptr) << c.name << ": " << e.message();
      EXPECT_TRUE(errors::Is(e, *c.err)) << c.name << ": " << e.message();
    }
  }
}

TEST(Decode, BodyOverTheCapAnswers413) {
  auto req = Post(R"({"name":"a long name"})");
  // The body is 22 bytes, so a cap of 5 makes ReadAll throw the server's body-too-large error.
  // ReadBody changes it into respond's own sentinel, and the map answers that as bad_request with
  // status 413 and a detail.
  req->body().LimitTo(5);
  ResponseRecorder w;
  Named t;
  EXPECT_FALSE(DecodeOrFail(w, Context(), *req, t.Into(), false));
  EXPECT_EQ(w.status(), 413);
  EXPECT_EQ(w.body(),
            R"({"type":"bad_request","title":"Bad request","status":413,"detail":"request body too large"})");
}

TEST(Decode, MalformedBodyAnswers400) {
  auto req = Post("{");
  ResponseRecorder w;
  Named t;
  EXPECT_FALSE(DecodeOrFail(w, Context(), *req, t.Into(), false));
  EXPECT_EQ(w.status(), 400);
  // An empty object suits this target, so the 415 can come only from the media type. Both calls
  // may share t, as neither gets as far as calling the target.
  auto req2 = Post("{}", "text/plain");
  ResponseRecorder w2;
  EXPECT_FALSE(DecodeOrFail(w2, Context(), *req2, t.Into(), false));
  EXPECT_EQ(w2.status(), 415);
}

TEST(IfMatch, VersionTags) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<int64_t> want;
    // 0 stands for no answer written: on success IfMatch leaves the response to the caller, and
    // the recorder still reports 0.
    int status;
  };
  // The accepted forms come down to the digit 5 once blanks, W/ and quotes are removed. "0" and
  // "-3" parse but are not positive, * and abc hold no number, and the list "1", "2" leaves text
  // after the 1, so these give 412. An absent or blank value gives 428 instead, which tells the
  // client that the header is needed at all.
  const Case cases[] = {
      {"\"5\"", 5, 0},   {"W/\"5\"", 5, 0},  {"5", 5, 0},        {"  \"5\"  ", 5, 0},
      {"\"0\"", {}, 412}, {"*", {}, 412},     {"abc", {}, 412},   {"\"1\", \"2\"", {}, 412},
      {"\"-3\"", {}, 412}, {std::nullopt, {}, 428}, {"   ", {}, 428},
  };
  for (const Case& c : cases) {
    auto req = Request::ForTest("PUT", "/x");
    ResponseRecorder w;
    EXPECT_EQ(IfMatch(w, Context(), *req, c.value), c.want) << c.value.value_or("<absent>");
    EXPECT_EQ(w.status(), c.status) << c.value.value_or("<absent>");
    if (c.status == 428) {
      EXPECT_NE(w.body().find(R"("detail":"If-Match header required")"), std::string::npos);
    }
  }
}

TEST(Respond, ETagAndJSON) {
  ResponseRecorder w;
  SetETag(w, 12);
  EXPECT_EQ(w.headers().Get("ETag"), "\"12\"");
  JSON(w, 201, nlohmann::ordered_json{{"b", "<&>"}, {"a", 1}});
  EXPECT_EQ(w.status(), 201);
  EXPECT_EQ(w.body(), R"({"b":"\u003c\u0026\u003e","a":1})");
  EXPECT_EQ(w.sent_headers().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.sent_headers().Get("Cache-Control"), "no-store");
  ResponseRecorder cached;
  // Set before JSON is called, as a handler would do, so JSONText keeps it instead of putting
  // no-store.
  cached.headers().Set("Cache-Control", "max-age=60");
  JSON(cached, 200, nlohmann::ordered_json::array());
  EXPECT_EQ(cached.sent_headers().Get("Cache-Control"), "max-age=60");
  ResponseRecorder bad;
  // NaN has no JSON form, so the encoder throws. JSON has not touched the headers by then, which
  // is why the 500 has neither body nor Content-Type.
  JSON(bad, 200, nlohmann::ordered_json(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(bad.status(), 500);
  EXPECT_EQ(bad.body(), "");
  EXPECT_FALSE(bad.sent_headers().Has("Content-Type"));
}

TEST(Respond, LoggerFromContext) {
  // Compares addresses: a context without a logger must give the process's default object itself,
  // not a copy.
  EXPECT_EQ(&Logger(Context()), &problem::DefaultLogger());
  std::string out;
  // The handler writes through a reference to out, which is declared first and so outlives the
  // logger.
  log::Logger mine(log::NewHandler(log::Format::kText, log::Level::kDebug,
                                   [&](std::string_view l) { out += l; }, nullptr));
  Context ctx = WithLogger(Context(), mine);
  auto req = Request::ForTest("GET", "/x");
  ResponseRecorder w;
  // This error has only a text, so the map returns nothing, and WriteError logs it and answers
  // 500. Finding the line in out shows that the logger was taken from the context.
  Error(w, ctx, *req, vorlo::Error("unexpected"));
  EXPECT_EQ(w.status(), 500);
  EXPECT_NE(out.find("unhandled error"), std::string::npos);
}

TEST(MapError, RepresentativeRows) {
  static constexpr Sentinel kUnknown{"somewhere: unknown failure"};
  struct Case {
    std::string name;
    vorlo::Error err;
    // Unset when the map must leave the error alone; the status is then not looked at.
    std::optional<std::string> slug;
    int status;
  };
  // The same store error reads differently by the route it takes: store::kErrImmutable alone is
  // price_list_immutable, but after charge::MapStore it is charge_immutable. The not-found cases
  // show that the map sees through two levels of wrapping and into the second of two joined
  // causes. Cancellation is left unmapped, just like an unknown sentinel.
  const Case cases[] = {
      {"store not found, deep", errors::Wrap("svc", errors::Wrap("get", vorlo::Error(store::kErrNotFound))),
       "not_found", 404},
      {"store invalid cursor", vorlo::Error(store::kErrInvalidCursor), "bad_request", 400},
      {"store immutable", vorlo::Error(store::kErrImmutable), "price_list_immutable", 409},
      {"charge write refused by the store's guard",
       charge::MapStore(vorlo::Error(store::kErrImmutable)), "charge_immutable", 409},
      {"charge origin charged", charge::MapStore(vorlo::Error(store::kErrOriginAlreadyCharged)),
       "charge_exists", 409},
      {"charge version", vorlo::Error(charge::kErrVersionMismatch), "version_conflict", 412},
      {"charge customer", vorlo::Error(charge::kErrCustomerRequired), "customer_required", 422},
      {"store version mismatch", vorlo::Error(store::kErrVersionMismatch), "version_conflict", 412},
      {"store conflict", vorlo::Error(store::kErrConflict), "conflict", 409},
      {"malformed body", vorlo::Error(kErrMalformedJSON), "bad_request", 400},
      {"media type", vorlo::Error(kErrUnsupportedMediaType), "unsupported_media_type", 415},
      {"body too large", errors::Wrap("x", vorlo::Error(kErrBodyTooLarge)), "bad_request", 413},
      {"joined causes", errors::Join("two", {vorlo::Error("plain"), vorlo::Error(store::kErrNotFound)}),
       "not_found", 404},
      {"timer running", vorlo::Error(workorder::kErrTimerAlreadyRunning), "timer_already_running",
       409},
      {"entry too long", vorlo::Error(workorder::kErrDurationTooLong), "duration_too_long", 422},
      {"return too large", vorlo::Error(workorder::kErrReturnExceedsIssued),
       "return_exceeds_issued", 422},
      {"nothing to bill", vorlo::Error(workorder::kErrNothingToBill), "nothing_to_bill", 409},
      {"offline time", vorlo::Error(workorder::kErrOfflineTimeOutOfRange),
       "offline_time_out_of_range", 422},
      {"cancelled", vorlo::Error(kErrCanceled), std::nullopt, 0},
      {"unknown", vorlo::Error(kUnknown), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto m = MapError(c.err);
    if (!c.slug) {
      EXPECT_FALSE(m.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->type, *c.slug) << c.name;
    // The status is read from the built problem because the slug alone does not settle it:
    // bad_request is 400 for a malformed body and 413 for one that is too large.
    EXPECT_EQ(problem::New(m->type, m->options).status, c.status) << c.name;
  }
  // The body-too-large answer carries its detail.
  auto m = MapError(vorlo::Error(kErrBodyTooLarge));
  EXPECT_EQ(problem::New(m->type, m->options).detail, "request body too large");
}

TEST(MapError, TableRowsAreWellFormed) {
  const auto& rows = SentinelTable();
  // Ends the test on a mismatch, because the fixed positions checked further down would read past
  // a shorter table. Adding or removing a row means changing this number.
  ASSERT_EQ(rows.size(), 319u);
  int bound = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const SentinelRow& r = rows[i];
    // A slug the problem registry does not know would leave the row without an answer to build.
    // The message counts rows from 1, the index from 0.
    EXPECT_NE(problem::Lookup(r.slug), nullptr) << "row " << i + 1 << " " << r.slug;
    // WriteError already gives internal_error to errors the map does not recognise, and logs them,
    // so no row may claim that slug.
    EXPECT_NE(r.slug, "internal_error");
    if (r.sentinel == nullptr) continue;
    ++bound;
    // A bound sentinel is the one the row names: its text matches.
    if (r.stage_marked) {
      // A stage-marked row holds only the beginning of the text, so the sentinel's text is cut to
      // that length before the two are compared.
      EXPECT_EQ(r.sentinel->text().substr(0, r.text.size()), r.text) << "row " << i + 1;
    } else {
      EXPECT_EQ(r.sentinel->text(), r.text) << "row " << i + 1;
    }
  }
  // Keeps the loop from passing on a table whose rows are nearly all unbound and were therefore
  // skipped.
  EXPECT_GE(bound, 7);
  // Row positions the neighbours rely on.
  EXPECT_EQ(rows[53].text, "occupancy: resource taken");
  // The first match wins, so positions matter. A row inserted ahead of this one shifts it and
  // fails the check.
  EXPECT_EQ(rows[73].text, "store: immutable");
  // Index 318 is the last of the 319 rows.
  EXPECT_EQ(rows[318].text, "respond: unsupported media type");
}

TEST(MapError, AccessErrors) {
  using namespace std::chrono_literals;
  struct Case {
    const Sentinel* sentinel;
    std::string slug;
    int status;
  };
  // Sentinels without a record, each one wrap deep. They must get their slug from the sentinel
  // alone, also where two packages share one: auth::kErrInvalidInput and ext::kErrInvalidSettings
  // both read validation_failed.
  const Case kCases[] = {
      {&auth::kErrUnauthenticated, "unauthorized", 401},
      {&auth::kErrForbidden, "forbidden", 403},
      {&auth::kErrNotFound, "not_found", 404},
      {&auth::kErrTOTPEnrolmentRequired, "totp_enrolment_required", 403},
      {&auth::kErrInvalidCredentials, "invalid_credentials", 401},
      {&auth::kErrInvalidTOTP, "invalid_totp", 400},
      {&auth::kErrTOTPRequired, "totp_required", 401},
      {&auth::kErrRateLimited, "rate_limited", 429},
      {&auth::kErrInvalidInput, "validation_failed", 400},
      {&auth::kErrWeakPassword, "weak_password", 400},
      {&auth::kErrInvalidResetToken, "invalid_reset_token", 400},
      {&auth::kErrTOTPAlreadyEnabled, "totp_already_enabled", 409},
      {&auth::kErrTOTPNotEnrolled, "totp_not_enrolled", 409},
      {&auth::kErrTOTPRequiredByPolicy, "totp_required_by_policy", 403},
      {&auth::kErrUserExists, "already_member", 409},
      {&ext::kErrInvalidSettings, "validation_failed", 400},
      {&ext::kErrPinMismatch, "remote_pin_mismatch", 502},
      {&apikey::kErrInvalidScope, "invalid_scope", 400},
      {&device::kErrPairingCodeInvalid, "pairing_code_invalid", 400},
  };
  for (const Case& c : kCases) {
    auto m = MapError(errors::Wrap("svc", vorlo::Error(*c.sentinel)));
    ASSERT_TRUE(m.has_value()) << c.sentinel->text();
    EXPECT_EQ(m->type, c.slug) << c.sentinel->text();
    problem::Problem p = problem::New(m->type, m->options);
    EXPECT_EQ(p.status, c.status) << c.sentinel->text();
    // There is no record behind these errors, so neither a field list nor details may appear.
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.details, nullptr);
  }

  // The records bring their data.
  auto rate = MapError(errors::Wrap("login", auth::MakeRateLimitError(14min + 3s)));
  ASSERT_TRUE(rate.has_value());
  // 14 minutes and 3 seconds are 14 * 60 + 3 = 843 seconds, which must show both in the problem
  // and in the Retry-After header.
  EXPECT_EQ(problem::New(rate->type, rate->options).retry_after_seconds, 843);
  ResponseRecorder w;
  problem::WriteProblem(w, Context(), nullptr, problem::New(rate->type, rate->options));
  EXPECT_EQ(w.sent_headers().Get("Retry-After"), "843");

  auth::ValidationError v;
  v.Add("name", "required");
  v.Add("to", "before_from");
  auto val = MapError(*v.Err());
  problem::Problem vp = problem::New(val->type, val->options);
  EXPECT_EQ(vp.type, "validation_failed");
  ASSERT_EQ(vp.errors.size(), 2u);
  EXPECT_EQ(vp.errors[1].field, "to");
  EXPECT_EQ(vp.errors[1].code, "before_from");

  // A refused rental range reads as its rule's code, with the formula kind and what the rule
  // expected; a code of no problem type of its own reads as a range mismatch.
  const std::pair<std::string_view, std::string_view> ranges[] = {
      {"band_gap_lt_buffer", "band_gap_lt_buffer"},
      {"outside_rental_hours", "outside_rental_hours"},
      {"formula_range_mismatch", "formula_range_mismatch"},
      {"end_after_start", "formula_range_mismatch"}};
  for (const auto& [code, slug] : ranges) {
    auto m = MapError(errors::Wrap("book", rental::slots::MakeRangeError(code, "hourly", "slots 2..22")));
    ASSERT_TRUE(m.has_value()) << code;
    problem::Problem p = problem::New(m->type, m->options);
    EXPECT_EQ(p.type, slug) << code;
    EXPECT_EQ(p.status, 422) << code;
    ASSERT_NE(p.details, nullptr) << code;
    // The details are the same for the four codes: the kind and the expected text, without the
    // code. For end_after_start the client therefore sees formula_range_mismatch and nothing of
    // the original code here.
    EXPECT_EQ(p.details->dump(), R"({"kind":"hourly","expected":"slots 2..22"})") << code;
  }
  // A slot conflict names who holds the half hours; a skipper's is "skipper_busy".
  rental::reservation::SlotConflict taken;
  taken.target = "unit";
  taken.resource_id = "u1";
  taken.date = calendar::Date::FromCivil(2026, 7, 1);
  taken.slots = {20, 21};
  taken.booking_ids = {"b1"};
  auto conflict = MapError(errors::Wrap("book", rental::reservation::MakeSlotConflict(taken)));
  problem::Problem cp = problem::New(conflict->type, conflict->options);
  EXPECT_EQ(cp.type, "rental_slot_taken");
  EXPECT_EQ(cp.status, 409);
  // The empty block_ids is still written, as []. An unset date is treated differently and is left
  // out, as the skipper's conflict below shows.
  EXPECT_EQ(cp.details->dump(),
            R"({"target":"unit","slots":[20,21],"booking_ids":["b1"],"block_ids":[],)"
            R"("resource_id":"u1","date":"2026-07-01"})");
  // The same record with another target: unit gives rental_slot_taken, skipper gives skipper_busy.
  // A default Date counts as unset, so the details have no date member.
  taken.target = "skipper";
  taken.date = calendar::Date();
  auto busy = MapError(rental::reservation::MakeSlotConflict(taken));
  EXPECT_EQ(busy->type, "skipper_busy");
  EXPECT_EQ(problem::New(busy->type, busy->options).details->contains("date"), false);
  EXPECT_TRUE(errors::Is(rental::reservation::MakeSlotConflict(taken),
                         rental::reservation::kErrSkipperBusy));

  // With kind and expected both empty there is nothing to tell, so details stays null instead of
  // holding empty strings.
  auto bare = MapError(rental::slots::MakeRangeError("outside_rental_hours", "", ""));
  EXPECT_EQ(problem::New(bare->type, bare->options).details, nullptr);

  auto settings = MapError(ext::MakeSettingsError({"lan_port", "backup_dir"}));
  problem::Problem sp = problem::New(settings->type, settings->options);
  EXPECT_EQ(sp.type, "validation_failed");
  ASSERT_EQ(sp.errors.size(), 2u);
  EXPECT_EQ(sp.errors[0].field, "lan_port");
  EXPECT_EQ(sp.errors[0].code, "invalid");

  // The expected fingerprint is the first argument and the presented one the second; the encoded
  // text checked below would show a swap.
  auto pin = MapError(ext::MakePinMismatchError("AA:BB", "CC:DD"));
  problem::Problem pp = problem::New(pin->type, pin->options);
  EXPECT_EQ(pp.status, 502);
  EXPECT_EQ(problem::Encode(pp).find(R"("details":{"expected_fingerprint":"AA:BB","presented_fingerprint":"CC:DD"})") !=
                std::string::npos,
            true)
      << problem::Encode(pp);
}

}  // namespace
TEST(MapError, YardIssuesTravelWithTheirProblem) {
  // The checks answer before the bare rows of their sentinels, so the issues are kept.
  auto formula = MapError(errors::Wrap("save", yardquote::MakeFormulaError(
      {{"unknown_variable", "expression", "coats", 0, {{"reason", "not_vessel_or_derived"}}},
       {"syntax", "formula", "", 3, {}}})));
  ASSERT_TRUE(formula.has_value());
  problem::Problem fp = problem::New(formula->type, formula->options);
  EXPECT_EQ(fp.type, "formula_invalid");
  EXPECT_EQ(fp.status, 422);
  // Members without a value are left out. The first issue has position 0 and shows no pos; the
  // second has neither ref nor params and shows neither, but it does show pos 3.
  EXPECT_NE(problem::Encode(fp).find(
                R"("details":{"issues":[{"code":"unknown_variable","field":"expression","ref":"coats","params":{"reason":"not_vessel_or_derived"}},{"code":"syntax","field":"formula","pos":3}]})"),
            std::string::npos)
      << problem::Encode(fp);

  // The slug here is the same as the code of the one blocking issue, and its position 0 is again
  // left out.
  auto blocking = MapError(yardquote::MakeBlockingError({{"no_price", "unit_cents", 0, "item1"}}));
  ASSERT_TRUE(blocking.has_value());
  problem::Problem bp = problem::New(blocking->type, blocking->options);
  EXPECT_EQ(bp.type, "no_price");
  EXPECT_EQ(bp.status, 422);
  EXPECT_NE(problem::Encode(bp).find(R"("details":{"issues":[{"code":"no_price","field":"unit_cents","ref":"item1"}]})"),
            std::string::npos)
      << problem::Encode(bp);

  auto taken = MapError(vorlo::Error(yardquote::kErrCodeTaken));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->type, "code_taken");
}

TEST(MapError, CollectionErrorsAndProviderCodes) {
  // The provider's own code reaches the client in the details of a 502, also when the error was
  // wrapped on the way.
  auto provider = MapError(errors::Wrap("collect: checkout", collect::MakeProviderError("card_declined")));
  ASSERT_TRUE(provider.has_value());
  problem::Problem pp = problem::New(provider->type, provider->options);
  EXPECT_EQ(pp.status, 502);
  EXPECT_NE(problem::Encode(pp).find(R"("details":{"code":"card_declined"})"), std::string::npos)
      << problem::Encode(pp);
  struct Case {
    vorlo::Error err;
    std::string type;
  };
  // The webhook signature sentinel exists in both collect and ext, and the two must read the same.
  // The five errors made by ConflictError share the slug conflict, whichever sentinel they were
  // made from. The temporary vector lives until the loop ends, so the references into it stay
  // valid.
  for (const Case& c : std::vector<Case>{
           {vorlo::Error(collect::kErrRetryLater), "not_ready"},
           {vorlo::Error(collect::kErrProviderUnknown), "provider_unknown"},
           {vorlo::Error(collect::kErrVersionMismatch), "version_conflict"},
           {vorlo::Error(collect::kErrInvalidWebhookSignature), "invalid_signature"},
           {vorlo::Error(ext::kErrInvalidWebhookSignature), "invalid_signature"},
           {collect::ConflictError(collect::kErrPaymentInFlight), "conflict"},
           {vorlo::Error(collect::kErrChargesNotOpen), "charges_not_open"},
           {vorlo::Error(collect::kErrLinkInvalid), "link_invalid"},
           {vorlo::Error(collect::kErrProviderRefundUnsupported), "provider_refund_unsupported"},
           {collect::ConflictError(collect::kErrPaymentRequestClosed), "conflict"},

           {collect::ConflictError(collect::kErrReminderItemDecided), "conflict"},
           {collect::ConflictError(collect::kErrExclusionRemoved), "conflict"},
           {collect::ConflictError(collect::kErrMandateClosed), "conflict"},
       }) {
    auto m = MapError(c.err);
    ASSERT_TRUE(m.has_value()) << c.err.what();
    EXPECT_EQ(m->type, c.type) << c.err.what();
  }
  // The webhook handler answers a missing secret itself; anywhere else it is a plain failure.
  auto missing = MapError(vorlo::Error(collect::kErrWebhookSecretMissing));
  // Both outcomes end as internal_error, because WriteError gives that to an unmapped error. The
  // has_value test comes first so that an empty result is not dereferenced.
  EXPECT_TRUE(!missing.has_value() || missing->type == "internal_error");
}

TEST(MapError, HarbourRecordsBringTheirData) {
  geo::Report report;
  report.errors.push_back({"overlap", "error", "berth", {"b1", "b2"}, "", {{"overlap_cm2", 40}}});
  report.warnings.push_back({"off_map", "warning", "map", {}, "width_cm", {}});
  auto invalid = MapError(errors::Wrap("harbor: save", harbor::MakeMapInvalidError(report)));
  ASSERT_TRUE(invalid);
  std::string body = problem::Encode(problem::New(invalid->type, invalid->options));
  // Errors and warnings travel in one list, errors first, told apart by severity. An empty refs is
  // written as [], while an empty field or params is left out: overlap shows no field and off_map
  // no params.
  EXPECT_NE(body.find(R"("issues":[{"code":"overlap","severity":"error","element_type":"berth","refs":["b1","b2"],"params":{"overlap_cm2":40}},{"code":"off_map","severity":"warning","element_type":"map","refs":[],"field":"width_cm"}])"),
            std::string::npos)
      << body;
  // Built by hand from a text, a sentinel and a payload. The sentinel gives the slug and the
  // payload the count, and the outer wrap must hide neither.
  auto too_large = MapError(errors::Wrap("export", vorlo::Error("charge: export too large: 20001")
                                                     .WithSentinel(charge::kErrExportTooLarge)
                                                     .WithPayload(std::make_shared<charge::ExportTooLargeError>(20001))));
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->type, "export_too_large");
  body = problem::Encode(problem::New(too_large->type, too_large->options));
  EXPECT_NE(body.find(R"("details":{"count":20001})"), std::string::npos) << body;
  EXPECT_EQ(problem::New(too_large->type, too_large->options).status, 422);
  // The ids handed to the error go out under the name references.
  auto in_use = MapError(harbor::MakeElementInUseError({"a1"}));
  ASSERT_TRUE(in_use);
  EXPECT_EQ(in_use->type, "in_use");
  body = problem::Encode(problem::New(in_use->type, in_use->options));
  EXPECT_NE(body.find(R"("details":{"references":["a1"]})"), std::string::npos) << body;
  for (const Sentinel* s : {&harbor::kErrMapNotEmpty, &harbor::kErrVersionMismatch}) {
    auto m = MapError(errors::Wrap("harbor: delete", vorlo::Error(*s)));
    ASSERT_TRUE(m) << s->text();
    EXPECT_EQ(m->type, s == &harbor::kErrMapNotEmpty ? "map_not_empty" : "version_conflict");
  }
}

TEST(MapError, OccupancyRecordsBringTheirData) {
  // Wraps the error, maps it, and returns the slug, a blank and the encoded document. The check is
  // a non-fatal one because GoogleTest's ASSERT macros need a function that returns void; the
  // empty string returned for an unmapped error then fails the caller's checks as well.
  auto body_of = [](const vorlo::Error& e) {
    auto m = MapError(errors::Wrap("occupancy: block", e));
    EXPECT_TRUE(m);
    return m ? m->type + " " + problem::Encode(problem::New(m->type, m->options)) : "";
  };
  occupancy::ConflictError c;
  c.resource_type = "berth";
  c.resource_id = "b1";
  c.from = calendar::Date::FromCivil(2025, 7, 1);
  c.to = calendar::Date::FromCivil(2025, 7, 2);
  std::string body = body_of(occupancy::MakeConflictError(c));
  // With start 0, rfind can match only at the very beginning, so this tests the slug as a prefix.
  // The blank after it keeps a longer slug from passing.
  EXPECT_EQ(body.rfind("resource_taken ", 0), 0u) << body;
  EXPECT_NE(body.find(R"("details":{"resource_type":"berth","resource_id":"b1","from":"2025-07-01","to":"2025-07-02","allocation_ids":[]})"),
            std::string::npos)
      << body;
  // loa_exceeds has a limit of 1200 and an actual length of 0, and both are written. no_power has
  // 0 for both, and neither appears. A zero must therefore not be dropped just for being zero.
  geo::fit::Result fit;
  fit.blocking.push_back({"loa_exceeds", 1200, 0});
  fit.warnings.push_back({"no_power", 0, 0});
  body = body_of(occupancy::MakeFitError(fit));
  EXPECT_NE(body.find(R"("blocking":[{"code":"loa_exceeds","limit_cm":1200,"actual_cm":0}],"warnings":[{"code":"no_power"}])"),
            std::string::npos)
      << body;
  body = body_of(occupancy::MakePlacementError("outside_area", "a1"));
  EXPECT_NE(body.find(R"("details":{"reason":"outside_area","allocation_id":"a1"})"),
            std::string::npos)
      << body;
  // A release refusal carries a reason and nothing else; the closing brace in the searched text
  // checks that no allocation_id follows it.
  body = body_of(occupancy::MakeReleaseError("not_active"));
  EXPECT_NE(body.find(R"("details":{"reason":"not_active"})"), std::string::npos) << body;
  occupancy::ClosureError cl;
  cl.closure_id = "c1";
  cl.from_date = cl.to_date = calendar::Date::FromCivil(2025, 7, 1);
  body = body_of(occupancy::MakeClosureError(cl));
  EXPECT_EQ(body.rfind("closure_active ", 0), 0u) << body;
  auto plain = MapError(vorlo::Error(occupancy::kErrVersionMismatch));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->type, "version_conflict");
  // The quota sentinel belongs to occupancy and is wrapped by a contract call, yet the client must
  // read it as a booking refusal.
  auto quota = MapError(
      errors::Wrap("contract: book", vorlo::Error(occupancy::kErrOnlineQuotaExhausted)));
  ASSERT_TRUE(quota);
  EXPECT_EQ(quota->type, "booking_unavailable");
  EXPECT_EQ(problem::New(quota->type, quota->options).status, 409);
}

TEST(MapError, BookingRefusals) {
  // Here the returned text starts with the status, as in "409 booking_unavailable {...}", so one
  // prefix check covers status and slug. An unmapped error returns early, before m is
  // dereferenced.
  auto body_of = [](const vorlo::Error& e) {
    auto m = MapError(e);
    EXPECT_TRUE(m) << e.what();
    if (!m) return std::string();
    problem::Problem p = problem::New(m->type, m->options);
    return std::to_string(p.status) + " " + m->type + " " + problem::Encode(p);
  };
  std::string body = body_of(booking::MakeUnavailable({"L12", "standard"}));
  EXPECT_EQ(body.rfind("409 booking_unavailable ", 0), 0u) << body;
  EXPECT_NE(body.find(R"("available_categories":["L12","standard"])"), std::string::npos) << body;
  body = body_of(booking::MakeRules("loa_cm", "too_large"));
  EXPECT_EQ(body.rfind("422 booking_rules ", 0), 0u) << body;
  EXPECT_NE(body.find(R"("loa_cm")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("too_large")"), std::string::npos) << body;
  // This error is a bare sentinel and holds no waiting time, so the 30 seconds have to be added
  // between the map and the finished problem.
  auto busy = MapError(vorlo::Error(booking::kErrBusy));
  ASSERT_TRUE(busy);
  problem::Problem p = problem::New(busy->type, busy->options);
  EXPECT_EQ(p.status, 503);
  EXPECT_EQ(busy->type, "booking_busy");
  EXPECT_EQ(p.retry_after_seconds, 30);
  struct Case {
    const Sentinel* err;
    std::string_view slug;
  };
  // kErrQuotaExhausted shares its slug with the record made by MakeUnavailable above, so a client
  // handles both alike.
  const Case cases[] = {
      {&booking::kErrLinkInvalid, "link_invalid"},
      {&booking::kErrIdempotencyMismatch, "idempotency_mismatch"},
      {&booking::kErrConsentRequired, "consent_required"},
      {&booking::kErrNoProvider, "provider_disabled"},
      {&booking::kErrTextOutdated, "text_outdated"},
      {&booking::kErrQuotaExhausted, "booking_unavailable"},
  };
  for (const Case& c : cases) {
    auto m = MapError(vorlo::Error(*c.err));
    ASSERT_TRUE(m) << c.err->text();
    EXPECT_EQ(m->type, c.slug) << c.err->text();
  }
}

TEST(MapError, PresenceRefusals) {
  presence::AllocationChangedError changed;
  // Only the id is set. The resource code is unset and must still appear, as null, unlike the
  // records elsewhere that leave out what they lack.
  changed.current_resource_id = "b1";
  auto m =
      MapError(errors::Wrap("presence: record", presence::MakeAllocationChangedError(changed)));
  ASSERT_TRUE(m);
  std::string body = problem::Encode(problem::New(m->type, m->options));
  EXPECT_EQ(m->type, "allocation_changed");
  EXPECT_NE(body.find(R"("details":{"current_resource_id":"b1","current_resource_code":null})"),
            std::string::npos)
      << body;
  // kErrAllocationChanged comes back here without its record, to check that the slug does not
  // depend on the data.
  const std::pair<const Sentinel*, const char*> plain[] = {
      {&presence::kErrInvalidTransition, "invalid_transition"},
      {&presence::kErrNotAllowedOffline, "offline_not_allowed"},
      {&presence::kErrIdempotencyKeyReused, "idempotency_key_reused"},
      {&presence::kErrAllocationChanged, "allocation_changed"},
  };
  for (const auto& [sentinel, slug] : plain) {
    auto got = MapError(vorlo::Error(*sentinel));
    ASSERT_TRUE(got) << slug;
    EXPECT_EQ(got->type, slug);
  }
}

}  // namespace vorlo::http::respond

namespace vorlo::http::respond {
namespace {

TEST(MapError, DocsErrorsAnswerTheirSlugs) {
  auto invalid = MapError(errors::Wrap(
      "docs: create version",
      docs::MakeTemplateError({{1, 2, "unknown_path", "x.y"}, {3, 4, "header.unknown_path", ""}})));
  ASSERT_TRUE(invalid);
  problem::Problem p = problem::New(invalid->type, invalid->options);
  EXPECT_EQ(p.status, 422);
  std::string body = problem::Encode(p);
  // The second issue has an empty path and so shows no path member. Its code, header.unknown_path,
  // is passed on unchanged, dot included.
  EXPECT_NE(body.find(R"("details":{"issues":[{"line":1,"col":2,"code":"unknown_path","path":"x.y"},{"line":3,"col":4,"code":"header.unknown_path"}]})"),
            std::string::npos)
      << body;

  struct Case {
    const Sentinel* sentinel;
    std::string_view slug;
  };
  // docs::kErrImmutable reads as a plain conflict, unlike the immutable errors of store and
  // charge, which have slugs of their own. kErrTemplateInvalid is here without issues and must
  // still read template_invalid.
  const Case cases[] = {
      {&docs::kErrTemplateLimits, "template_limits"},
      {&docs::kErrDocumentNotReady, "not_ready"},
      {&docs::kErrTemplateCodeTaken, "code_taken"},
      {&docs::kErrKindNotPublishable, "validation_failed"},
      {&docs::kErrImmutable, "conflict"},
      {&docs::kErrNotImplemented, "not_implemented"},
      {&docs::kErrTemplateInvalid, "template_invalid"},
  };
  for (const Case& c : cases) {
    auto m = MapError(errors::Wrap("docs: op", vorlo::Error(*c.sentinel)));
    ASSERT_TRUE(m) << c.sentinel->text();
    EXPECT_EQ(m->type, c.slug) << c.sentinel->text();
  }
}

TEST(ErrorMap, SignatureRows) {
  struct Case {
    vorlo::Error err;
    std::string_view slug;
  };
  // The webhook signature and provider sentinels get the same slugs as their counterparts in
  // collect, so a client meets one name for one kind of failure.
  const Case cases[] = {
      {vorlo::Error(signature::kErrOTPLocked), "otp_locked"},
      {vorlo::Error(signature::kErrOTPRateLimited), "otp_rate_limited"},
      {vorlo::Error(signature::kErrRequestAlreadyOpen), "signature_open"},
      {vorlo::Error(signature::kErrInvalidWebhookSignature), "invalid_signature"},
      {vorlo::Error(signature::kErrProviderUnknown), "provider_unknown"},
      {vorlo::Error(signature::kErrPaperScanRequired), "paper_scan_required"},
      {vorlo::Error(signature::kErrScreenNotImplemented), "not_implemented"},
      // Reaches the client through the store's conflict it wraps.
      {signature::SignerCannotAct(), "conflict"},
  };
  for (const Case& c : cases) {
    auto m = MapError(c.err);
    ASSERT_TRUE(m) << c.err.what();
    EXPECT_EQ(m->type, c.slug) << c.err.what();
  }
}

// A wrong code answers 422 with the tries it has left, also when wrapped; the bare sentinel
// with none.
TEST(ErrorMap, WrongCodeCarriesTheAttemptsLeft) {
  struct Case {
    vorlo::Error err;
    int64_t attempts_left;
  };
  // A record with no tries left and the bare sentinel both come out as 0, so the client finds
  // attempts_left in either case.
  const Case cases[] = {
      {signature::MakeOTPError(3), 3},
      {errors::Wrap("public: verify", signature::MakeOTPError(0)), 0},
      {vorlo::Error(signature::kErrOTPInvalid), 0},
  };
  for (const Case& c : cases) {
    auto m = MapError(c.err);
    ASSERT_TRUE(m) << c.err.what();
    problem::Problem p = problem::New(m->type, m->options);
    EXPECT_EQ(p.type, "otp_invalid");
    EXPECT_EQ(p.status, 422);
    // Details must be present even for the bare sentinel, and the next line dereferences them.
    ASSERT_NE(p.details, nullptr);
    EXPECT_EQ(p.details->dump(), "{\"attempts_left\":" + std::to_string(c.attempts_left) + "}");
  }
  EXPECT_EQ(std::string(signature::MakeOTPError(3).what()),
            "signature: otp invalid: 3 attempt(s) left");
}

}  // namespace
}  // namespace vorlo::http::respond

namespace vorlo::http::respond {
namespace {

TEST(MapError, ContractRefusals) {
  struct Case {
    vorlo::Error err;
    std::string slug;
    std::string details;  // empty: none expected
  };
  // Some refusals come once as a record and once as a bare sentinel, so the slug is checked with
  // and without data. MakeSettleConflict gives its text to the client as the detail "no longer
  // open", without the "payment: match" that the wrap puts in front of the error.
  const std::vector<Case> cases = {
      {errors::Wrap("contract: update", contract::MakeTransitionError("cancelled", "update")),
       "invalid_transition", R"("details":{"from":"cancelled","action":"update"})"},
      {contract::MakeInsuranceError("v1"), "insurance_required", R"("details":{"vessel_id":"v1"})"},
      {vorlo::Error(contract::kErrInsuranceRequired), "insurance_required", ""},
      {contract::MakeSettleError("i9"), "conflict", R"("details":{"id":"i9"})"},
      {vorlo::Error(contract::kErrSettleConflict), "conflict", R"("status":409)"},
      {errors::Wrap("payment: match", contract::MakeSettleConflict("no longer open")), "conflict",
       R"("status":409,"detail":"no longer open")"},
      {vorlo::Error(contract::kErrVersionMismatch), "version_conflict", ""},
      {vorlo::Error(contract::kErrPriceListChanged), "conflict", ""},
      {vorlo::Error(contract::kErrRepriceRefused), "conflict", ""},
      {vorlo::Error(contract::kErrCustomerEmailMissing), "customer_email_missing", ""},
      {vorlo::Error(contract::kErrVesselInAnotherFleet), "vessel_in_other_fleet", ""},
      {errors::Wrap("fleet", vorlo::Error(contract::kErrVesselInAnotherFleet)),
       "vessel_in_other_fleet", ""},
      {vorlo::Error(contract::kErrVesselNotInFleet), "vessel_not_in_fleet", ""},
      {vorlo::Error(contract::kErrCustomerRequired), "customer_required", ""},
  };
  for (const Case& c : cases) {
    auto m = MapError(c.err);
    ASSERT_TRUE(m) << c.err.message();
    EXPECT_EQ(m->type, c.slug) << c.err.message();
    // A case with no expected text ends here, with its slug checked. Otherwise the text is looked
    // for in the whole document, so it may name the status or the detail as well as a details
    // member.
    if (c.details.empty()) continue;
    std::string body = problem::Encode(problem::New(m->type, m->options));
    EXPECT_NE(body.find(c.details), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace vorlo::http::respond

namespace vorlo::http::respond {
namespace {

TEST(MapError, RightsErrorsCarryTheirData) {
  struct Case {
    std::string name;
    vorlo::Error err;
    std::string slug;
    int status;
    std::string details;  // empty: none
  };
  // MakeSumError takes the sentinel as an argument, and that decides between shares_invalid and
  // table_incomplete; the sum is carried as given, even when it is 0. In the second requirement
  // the empty customer and installment list are left out, while amount_cents is written although
  // it is 0.
  const Case cases[] = {
      {"holder shares", errors::Wrap("x", rights::MakeSumError(rights::kErrSharesInvalid, 999)),
       "shares_invalid", 422, R"("details":{"sum_millis":999})"},
      {"thousandths table", rights::MakeSumError(rights::kErrTableIncomplete, 0),
       "table_incomplete", 422, R"("details":{"sum_millis":0})"},
      {"shares sentinel", vorlo::Error(rights::kErrSharesInvalid), "shares_invalid", 422, ""},
      {"table sentinel", vorlo::Error(rights::kErrTableIncomplete), "table_incomplete", 422, ""},
      {"requirements",
       rights::MakeRequirementsError({{"unsettled_fees", "c1", {"h1", "h2"}, 2500},
                                      {"unsettled_common_charges", "", {}, 0}}),
       "transfer_requirements", 422,
       R"("details":{"issues":[{"code":"unsettled_fees","customer_id":"c1","holder_installment_ids":["h1","h2"],"amount_cents":2500},{"code":"unsettled_common_charges","amount_cents":0}]})"},
      {"requirements sentinel", vorlo::Error(rights::kErrRequirementsNotMet),
       "transfer_requirements", 422, ""},
      {"version", vorlo::Error(rights::kErrVersionMismatch), "version_conflict", 412, ""},
      {"transition", vorlo::Error(rights::kErrInvalidTransition), "invalid_transition", 409, ""},
      {"overlap", vorlo::Error(rights::kErrMandateOverlap), "mandate_overlap", 409, ""},
      {"table active", vorlo::Error(rights::kErrTableActive), "table_active", 409, ""},
  };
  for (const Case& c : cases) {
    auto m = MapError(c.err);
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->type, c.slug) << c.name;
    auto p = problem::New(m->type, m->options);
    EXPECT_EQ(p.status, c.status) << c.name;
    std::string body = problem::Encode(p);
    // Empty means that the document must have no details member at all. The quotes in the searched
    // text keep a value that merely contains the word from matching.
    if (c.details.empty()) {
      EXPECT_EQ(body.find("\"details\""), std::string::npos) << c.name << body;
    } else {
      EXPECT_NE(body.find(c.details), std::string::npos) << c.name << body;
    }
  }
}

// Every conflict of a scenario, each with the members it knows; nights only with both days.
TEST(MapError, ScenarioConflicts) {
  auto payload = std::make_shared<storage::ConflictsError>();
  // Four conflicts with different fields filled in. a2 has both days and gets nights; a3 has only
  // the first day and gets none. The field with_allocation_id goes out as with_allocation_ids.
  // Designated initialisers must follow the order in which the fields are declared.
  payload->conflicts = {
      {.allocation_id = "a1", .reason = "stale"},
      {.allocation_id = "a2",
       .reason = "resource_taken",
       .cells = {4, 5},
       .from = calendar::Date::FromCivil(2025, 7, 10),
       .to = calendar::Date::FromCivil(2025, 7, 12),
       .with_allocation_id = {"b1"}},
      {.allocation_id = "a3", .reason = "unplaced", .from = calendar::Date::FromCivil(2025, 7, 10)},
      {.allocation_id = "a4", .reason = "fit", .fit_codes = {"loa_exceeds"}}};
  auto m = MapError(errors::Wrap("storage: apply",
                                 vorlo::Error(storage::kErrScenarioConflicts).WithPayload(payload)));
  ASSERT_TRUE(m.has_value());
  problem::Problem p = problem::New(m->type, m->options);
  EXPECT_EQ(p.type, "scenario_conflicts");
  EXPECT_EQ(p.status, 409);
  ASSERT_NE(p.details, nullptr);
  // Compared whole, so empty lists such as the cells of a1 must be absent. A rental slot conflict
  // differs here and writes its empty block_ids as [].
  EXPECT_EQ(p.details->dump(),
            R"({"conflicts":[{"allocation_id":"a1","reason":"stale"},)"
            R"({"allocation_id":"a2","reason":"resource_taken","cells":[4,5],)"
            R"("nights":{"from":"2025-07-10","to":"2025-07-12"},"with_allocation_ids":["b1"]},)"
            R"({"allocation_id":"a3","reason":"unplaced"},)"
            R"({"allocation_id":"a4","reason":"fit","fit_codes":["loa_exceeds"]}]})");
}

}  // namespace
}  // namespace vorlo::http::respond

namespace vorlo::http::respond {
namespace {

TEST(MapError, RentalHandoverErrorsCarryWhatIsMissing) {
  struct Case {
    std::string name;
    vorlo::Error err;
    std::string slug;
    int status;
    std::string details;  // empty: none
  };
  // The missing items keep the order in which MakeIncompleteError got them. The bare
  // kErrIncomplete has the same slug and status, but its document must have no details.
  const Case cases[] = {
      {"incomplete",
       errors::Wrap("x", rental::handover::MakeIncompleteError({"contract", "photos"})),
       "handover_incomplete", 422, R"("details":{"missing":["contract","photos"]})"},
      {"incomplete sentinel", vorlo::Error(rental::handover::kErrIncomplete),
       "handover_incomplete", 422, ""},
      {"version", vorlo::Error(rental::handover::kErrVersionMismatch), "version_conflict", 412,
       ""},
      {"retention", vorlo::Error(rental::handover::kErrRetentionExceedsDeposit),
       "deposit_exceeds", 422, ""},
      {"nothing", vorlo::Error(rental::handover::kErrNothingToCollect), "nothing_to_collect",
       409, ""},
      {"locked", vorlo::Error(rental::handover::kErrLocked), "handover_locked", 409, ""},
  };
  for (const Case& c : cases) {
    auto m = MapError(c.err);
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->type, c.slug) << c.name;
    auto p = problem::New(m->type, m->options);
    EXPECT_EQ(p.status, c.status) << c.name;
    std::string body = problem::Encode(p);
    if (c.details.empty()) {
      EXPECT_EQ(body.find("\"details\""), std::string::npos) << c.name << body;
    } else {
      EXPECT_NE(body.find(c.details), std::string::npos) << c.name << body;
    }
  }
  // The two missing collaborators stay internal errors.
  for (const char* text : {"handover: key ring not wired", "handover: file store not wired"}) {
    // These errors are made from a text alone, with no sentinel to match, so the map returns
    // nothing and WriteError answers internal_error.
    EXPECT_FALSE(MapError(vorlo::Error(text)).has_value()) << text;
  }
}

}  // namespace
}  // namespace vorlo::http::respond
