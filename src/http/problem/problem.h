// Problem documents (RFC 9457) with a stable type slug instead of a URI. Every failure the
// server answers over HTTP is one, sent as "application/problem+json". The slug's title and
// default status come from one fixed table, so a slug always means the same thing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::problem {

// One row of the problem type table.
struct TypeInfo {
  std::string_view slug;
  int status;
  std::string_view title;
};

// The whole table, platform rows first. Read-only.
const std::vector<TypeInfo>& TypeTable();
// The row of `slug`, or nullptr when the table has none.
const TypeInfo* Lookup(std::string_view slug);

struct FieldError {
  std::string field;
  std::string code;
  std::string message;  // when empty, FieldMessage(code) is written
};

// One English sentence for a field error's code, so that no field error goes out without a
// message: the sentence of a known code, otherwise one that names the code.
std::string FieldMessage(std::string_view code);

// The document; members in the order of the JSON text.
struct Problem {
  std::string type;
  std::string title;
  int status = 0;
  std::string detail;
  std::string instance;
  std::string request_id;
  std::vector<FieldError> errors;
  int64_t retry_after_seconds = 0;
  std::shared_ptr<const nlohmann::ordered_json> issues;
  std::shared_ptr<const nlohmann::ordered_json> price_list_issues;
  std::shared_ptr<const nlohmann::ordered_json> details;
};

// Changes a document under construction; options apply in the order given.
using Option = std::function<void(Problem&)>;

Option Detail(std::string detail);
// Appends field errors after those already there.
Option Fields(std::vector<FieldError> fields);
// Retry delay rounded up to whole seconds, at least 1.
Option RetryAfter(std::chrono::nanoseconds delay);
Option Status(int status);
Option WithIssues(nlohmann::ordered_json issues);
Option WithPriceListIssues(nlohmann::ordered_json issues);
Option WithDetails(nlohmann::ordered_json details);

// The document of `type`: the row's title and status, or "Internal error" and 500 with the
// requested slug kept when the table has no such row.
Problem New(std::string_view type, const std::vector<Option>& options = {});

// The compact JSON text of `p` (keys in member order, empty optional members left out).
// Throws when a free-form member cannot be encoded.
std::string Encode(const Problem& p);

// Writes `p` as the answer. `ctx` supplies the request identifier when the document has none;
// `req` may be null (the body is then always written), and a HEAD request gets no body.
void WriteProblem(server::ResponseWriter& w, const Context& ctx, const server::Request* req,
                  Problem p);
// New and WriteProblem in one.
void Write(server::ResponseWriter& w, const Context& ctx, const server::Request* req,
           std::string_view type, const std::vector<Option>& options = {});

// What an error means to a client: its slug and the options that fill the document.
struct Mapping {
  std::string type;
  std::vector<Option> options;
};
// Recognises an error, or returns nullopt.
using Mapper = std::function<std::optional<Mapping>(const Error&)>;

// Answers `err`: the mapper's problem when it recognises the error, otherwise one error line
// "unhandled error" (request id, method, route, error) through `logger` (the process's
// default logger when null) and `internal_error` without the error's text.
void WriteError(server::ResponseWriter& w, const Context& ctx, const server::Request* req,
                const std::exception& err, const Mapper& mapper, const log::Logger* logger);

// The process's default logger: JSON lines on standard error from level info.
const log::Logger& DefaultLogger();

}  // namespace vorlo::http::problem
