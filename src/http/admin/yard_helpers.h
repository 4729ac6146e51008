// What the yard handlers share: the body decoder that answers every fault as a malformed body
// after the marina check, the optional If-Match of the two settings saves whose first save
// creates their row, the stored bilingual texts, and the formula values, test cases and issues
// between the API records and the yard-quote service.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "domain/yardquote/errors.h"
#include "domain/yardquote/validator.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/server/response.h"
#include "store/db/types.h"

namespace vorlo::http::admin {

// A formula value that is not an integer, a boolean or a text.
inline constexpr Sentinel kErrInvalidFormulaValue{"admin: invalid formula value"};

// False when a member "vars" anywhere in the body holds a value that is not an integer, a
// boolean or a text (a fraction, an exponent, an integer beyond 64 bits, null, a list or an
// object). The record decoder keeps formula values re-encoded, which turns 1e3 into 1000, so
// the check reads the parsed body.
bool FormulaValuesExact(const nlohmann::ordered_json& body);

// Decodes the body strictly into `out`; any failure is answered through BadPricingBody and
// gives false. `values_ok`, when given, receives FormulaValuesExact of the body, for the
// handler's conversion step to refuse.
template <class R>
bool YardDecode(const Handler& h, server::ResponseWriter& w, const Context& ctx,
                server::Request& req, std::string_view marina_id, R& out,
                bool* values_ok = nullptr, bool allow_empty = false) {
  try {
    respond::Decode(
        req,
        [&out, values_ok](const nlohmann::ordered_json& value) {
          Decode(value, out);
          if (values_ok != nullptr) *values_ok = FormulaValuesExact(value);
        },
        allow_empty);
    return true;
  } catch (const Error&) {
    BadPricingBody(h, w, ctx, req, marina_id);
    return false;
  }
}

// YardDecode that also returns the top-level members sent, with their JSON texts; nullopt:
// answered.
template <class R>
std::optional<std::map<std::string, std::string>> YardDecodeWithFields(
    const Handler& h, server::ResponseWriter& w, const Context& ctx, server::Request& req,
    std::string_view marina_id, R& out, bool* values_ok = nullptr) {
  std::map<std::string, std::string> fields;
  try {
    respond::Decode(
        req,
        [&out, &fields, values_ok](const nlohmann::ordered_json& value) {
          fields = api::SentMembers(value, MemberNames(out));
          Decode(value, out);
          if (values_ok != nullptr) *values_ok = FormulaValuesExact(value);
        },
        false);
  } catch (const Error&) {
    BadPricingBody(h, w, ctx, req, marina_id);
    return std::nullopt;
  }
  return fields;
}

// The expected version of a save whose first one creates the row: a missing or blank header
// gives 0 (no version named); a present one is read like If-Match, "0" included, so a client
// can echo the tag of settings never saved. nullopt: answered.
std::optional<int64_t> YardOptionalIfMatch(server::ResponseWriter& w, const Context& ctx,
                                           const server::Request& req,
                                           const std::optional<std::string>& header);
// The answer to a service error under YardOptionalIfMatch: a version mismatch without a
// header asks for one (428); everything else goes through the error map.
void YardRespondOptional(server::ResponseWriter& w, const Context& ctx,
                         const server::Request& req, const std::optional<std::string>& header,
                         const std::exception& err);

// A stored bilingual text as the API writes it; unreadable bytes give an empty Italian text.
api::I18nText YardText(const store::JSON& stored);

// One formula value; throws kErrInvalidFormulaValue for anything but an integer (thousandths),
// a boolean or a text.
yardquote::price::VariableValue YardValueOf(const api::RawJSON& value);
// None stays none; the first bad value throws kErrInvalidFormulaValue.
std::optional<yardquote::price::Values> YardValuesOf(
    const std::optional<std::map<std::string, api::RawJSON>>& values);
api::RawJSON ApiYardValue(const yardquote::price::VariableValue& v);
std::map<std::string, api::RawJSON> ApiYardValues(const yardquote::price::Values& values);

std::vector<api::FormulaIssue> YardIssues(const std::vector<yardquote::Issue>& issues);

// Throws kErrInvalidFormulaValue as YardValuesOf.
std::optional<yardquote::TestCase> YardTestCaseOf(const std::optional<api::FormulaTestCase>& t);
std::optional<api::FormulaTestCase> ApiYardTestCase(const std::optional<yardquote::TestCase>& t);

// The work type, qualification and item operations (yard_items.cpp) and the work-package
// operations (yard_packages.cpp), when the yard-quote service is set.
void AddYardItemOperations(const Handler& h, OperationTable& ops);
void AddWorkPackageOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::admin
