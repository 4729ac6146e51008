/*
 * Builds problem documents and writes them as HTTP answers by two routes that must give the same
 * bytes. New fills a Problem from the type table and applies the options, Encode turns it into
 * JSON and WriteProblem sends it. Write takes a shorter way when there are no options and the slug
 * is in the table: it adds the request id to a start of the document that Index has encoded
 * beforehand. WriteError sits on top and chooses between a mapped problem and a logged
 * internal_error.
 */
#include "http/problem/problem.h"

#include <cstdio>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::problem {
namespace {

constexpr std::string_view kFallbackBody =
    R"({"type":"internal_error","title":"Internal error","status":500})";

// A row of the table with the start of its plain document, `{"type":…,"title":…,"status":…`,
// encoded once: a document without options differs from another of its type only by its
// request id.
struct Row {
  const TypeInfo* info;
  std::string head;
};

// Built on the first call, once even when threads race for it, and never freed, so it stays usable
// while the process shuts down. Keys and `info` point into TypeTable(), whose rows must therefore
// stay where they are.
const std::unordered_map<std::string_view, Row>& Index() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, Row>();
    for (const TypeInfo& t : TypeTable()) {
      json::Writer w;
      w.BeginObject();
      w.Key("type").String(t.slug);
      w.Key("title").String(t.title);
      w.Key("status").Int(t.status);
      w.EndObject();
      std::string head = w.Take();
      // Without the brace more members can follow: `{"type":"not_found","title":"Not
      // found","status":404` takes a request id and then its closing brace in Write.
      head.pop_back();  // the closing brace
      m->emplace(t.slug, Row{&t, std::move(head)});
    }
    return m;
  }();
  return *index;
}

void SetProblemHeaders(server::Headers& h) {
  h.Set("Content-Type", "application/problem+json");
  h.Set("Cache-Control", "no-store");
  h.Set("X-Content-Type-Options", "nosniff");
}

// Options and documents get copied; behind a shared pointer to const, the copies refer to one JSON
// value that nobody can change through them.
std::shared_ptr<const nlohmann::ordered_json> Share(nlohmann::ordered_json v) {
  return std::make_shared<const nlohmann::ordered_json>(std::move(v));
}

struct CodeSentence {
  std::string_view code;
  std::string_view sentence;
};

// The sentence of the field codes in use, by code; the member itself is named by `field`.
constexpr CodeSentence kCodeSentences[] = {
    {"required", "This value is required."},
    {"invalid", "This value is not valid here."},
    {"type", "This value has the wrong type."},
    {"unknown", "This member or value is not known."},
    {"malformed", "The request body is not well-formed JSON."},
    {"too_deep", "The request body nests too deeply."},
    {"too_long", "This value is too long."},
    {"too_short", "This value is too short."},
    {"too_many", "This list holds too many entries."},
    {"too_few", "This list holds too few entries."},
    {"out_of_range", "This value is outside its allowed range."},
    {"range", "This range is not valid."},
    {"positive", "This value must be greater than zero."},
    {"negative", "This value must not be negative."},
    {"not_negative", "This value must not be negative."},
    {"duplicate", "This value is given more than once."},
    {"not_found", "Nothing with this value exists."},
    {"not_allowed", "This value is not allowed here."},
    {"before_from", "This date is before the start of the period."},
    {"in_the_past", "This value lies in the past."},
    {"expired", "This value has expired."},
    {"syntax", "This value is not written correctly."},
    {"overflow", "This value is too large to compute with."},
    {"too_many_values", "This parameter is given more than once."},
    {"mismatch", "This value does not match."},
    {"taken", "This value is already in use."},
};

}  // namespace

// Searches the list in order. A code it lacks still gives a readable sentence: "no_such_code"
// becomes "This value is not accepted (no such code)."
std::string FieldMessage(std::string_view code) {
  for (const CodeSentence& c : kCodeSentences) {
    if (c.code == code) return std::string(c.sentence);
  }
  std::string words(code);
  for (char& ch : words) {
    if (ch == '_') ch = ' ';
  }
  return "This value is not accepted (" + words + ").";
}

const TypeInfo* Lookup(std::string_view slug) {
  const auto& index = Index();
  auto it = index.find(slug);
  return it == index.end() ? nullptr : it->second.info;
}

// The text is copied into the document, not moved, so one option can be applied to several
// documents.
Option Detail(std::string detail) {
  return [d = std::move(detail)](Problem& p) { p.detail = d; };
}

Option Fields(std::vector<FieldError> fields) {
  return [f = std::move(fields)](Problem& p) { p.errors.insert(p.errors.end(), f.begin(), f.end()); };
}

Option RetryAfter(std::chrono::nanoseconds delay) {
  return [delay](Problem& p) {
    // Adding one less than a second before dividing rounds up: 1.2 s is 1,200,000,000 ns, the sum
    // 2,199,999,999, the result 2. Zero and negative delays end at 0 or below and become 1.
    int64_t secs = (delay.count() + 999'999'999) / 1'000'000'000;
    p.retry_after_seconds = secs <= 0 ? 1 : secs;
  };
}

Option Status(int status) {
  return [status](Problem& p) { p.status = status; };
}

Option WithIssues(nlohmann::ordered_json issues) {
  return [v = Share(std::move(issues))](Problem& p) { p.issues = v; };
}

Option WithPriceListIssues(nlohmann::ordered_json issues) {
  return [v = Share(std::move(issues))](Problem& p) { p.price_list_issues = v; };
}

Option WithDetails(nlohmann::ordered_json details) {
  return [v = Share(std::move(details))](Problem& p) { p.details = v; };
}

// Options run after the table's values are in place, so Status can override them. The range of the
// status is not checked here but in WriteProblem.
Problem New(std::string_view type, const std::vector<Option>& options) {
  Problem p;
  p.type = std::string(type);
  if (const TypeInfo* t = Lookup(type)) {
    p.title = std::string(t->title);
    p.status = t->status;
  } else {
    p.title = "Internal error";
    p.status = 500;
  }
  for (const Option& o : options) o(p);
  return p;
}

// Write repeats this layout by hand for documents without options: type, title and status first,
// then request_id. A change to those members or their order has to be made in Index and Write as
// well.
std::string Encode(const Problem& p) {
  json::Writer w;
  w.BeginObject();
  w.Key("type").String(p.type);
  w.Key("title").String(p.title);
  w.Key("status").Int(p.status);
  if (!p.detail.empty()) w.Key("detail").String(p.detail);
  if (!p.instance.empty()) w.Key("instance").String(p.instance);
  if (!p.request_id.empty()) w.Key("request_id").String(p.request_id);
  if (!p.errors.empty()) {
    w.Key("errors").BeginArray();
    for (const FieldError& f : p.errors) {
      w.BeginObject();
      w.Key("field").String(f.field);
      w.Key("code").String(f.code);
      w.Key("message").String(f.message.empty() ? FieldMessage(f.code) : f.message);
      w.EndObject();
    }
    w.EndArray();
  }
  if (p.retry_after_seconds != 0) w.Key("retry_after_seconds").Int(p.retry_after_seconds);
  if (p.issues) w.Key("issues").Value(*p.issues);
  if (p.price_list_issues) w.Key("price_list_issues").Value(*p.price_list_issues);
  if (p.details) w.Key("details").Value(*p.details);
  w.EndObject();
  return w.Take();
}

void WriteProblem(server::ResponseWriter& w, const Context& ctx, const server::Request* req,
                  Problem p) {
  if (p.request_id.empty() && req != nullptr) p.request_id = reqctx::From(ctx)->request_id;
  // A status that is no error falls back to the table's: Status(200) on "not_found" is answered
  // with 404, on an unknown slug with 500.
  if (p.status < 400 || p.status > 599) {
    const TypeInfo* t = Lookup(p.type);
    p.status = t != nullptr ? t->status : 500;
  }
  // Encoding comes before the status is written, so a document that cannot be encoded, such as one
  // holding an infinite number, can still turn into a 500 with the fixed body.
  std::string body;
  try {
    body = Encode(p);
  } catch (const std::exception&) {
    body = std::string(kFallbackBody);
    p.status = 500;
  }
  server::Headers& h = w.headers();
  SetProblemHeaders(h);
  if (p.retry_after_seconds > 0) h.Set("Retry-After", std::to_string(p.retry_after_seconds));
  w.WriteHeader(p.status);
  if (req == nullptr || !req->IsHead()) w.Write(body);
}

void Write(server::ResponseWriter& w, const Context& ctx, const server::Request* req,
           std::string_view type, const std::vector<Option>& options) {
  const auto& index = Index();
  // An option may change any member, so a single one is enough to leave the prepared text and go
  // through New and Encode.
  auto it = options.empty() ? index.find(type) : index.end();
  if (it == index.end()) {
    WriteProblem(w, ctx, req, New(type, options));
    return;
  }
  // The same text as Encode gives, from the row's encoded start.
  const Row& row = it->second;
  std::string body;
  if (req == nullptr || !req->IsHead()) {
    std::string_view request_id;
    // Keeps the request's metadata alive while `request_id` is a view into its string.
    std::shared_ptr<reqctx::Info> info;
    if (req != nullptr) {
      info = reqctx::From(ctx);
      request_id = info->request_id;
    }
    // The key with its comma and colon takes 14 bytes, the quotes 2 and the brace 1, which fits in
    // 20. An id that needs escaping may still make the string grow.
    body.reserve(row.head.size() + request_id.size() + 20);
    body.append(row.head);
    if (!request_id.empty()) {
      body.append(R"(,"request_id":)");
      json::AppendString(body, request_id);
    }
    body.push_back('}');
  }
  SetProblemHeaders(w.headers());
  w.WriteHeader(row.info->status);
  if (!body.empty()) w.Write(body);
}

void WriteError(server::ResponseWriter& w, const Context& ctx, const server::Request* req,
                const std::exception& err, const Mapper& mapper, const log::Logger* logger) {
  if (mapper) {
    if (const auto* e = dynamic_cast<const Error*>(&err)) {
      if (auto m = mapper(*e)) {
        Write(w, ctx, req, m->type, m->options);
        return;
      }
    }
  }
  // Reached without a mapper, with an exception that is not an Error, or when the mapper returns
  // nullopt. A mapped error has returned above and leaves no log line here.
  auto info = reqctx::From(ctx);
  const log::Logger& l = logger != nullptr ? *logger : DefaultLogger();
  l.Error("unhandled error", {{"request_id", info->request_id},
                              {"method", info->method},
                              {"route", info->route},
                              {"error", err}});
  Write(w, ctx, req, "internal_error");
}

const log::Logger& DefaultLogger() {
  static const log::Logger* logger = new log::Logger(log::NewHandler(
      log::Format::kJSON, log::Level::kInfo,
      [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); },
      [] { return std::chrono::system_clock::now(); }));
  return *logger;
}

}  // namespace vorlo::http::problem
