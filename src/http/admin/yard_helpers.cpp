/*
 * Moves formula values between raw JSON text and typed values, and settles how a save without a
 * version is answered. Going in, YardTestCaseOf passes its variables to YardValuesOf, which
 * converts them one by one with YardValueOf; going out, ApiYardTestCase uses ApiYardValues and
 * ApiYardValue. FormulaValuesExact has to see the parsed body, because the raw text no longer
 * shows how a number was written. YardOptionalIfMatch before a save and YardRespondOptional after
 * its failure must get the same header, since both test it for absence.
 */
#include "http/admin/yard_helpers.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/catalog/service.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "http/view/pricing.h"

namespace vorlo::http::admin {

namespace price = yardquote::price;

bool FormulaValuesExact(const nlohmann::ordered_json& body) {
  if (body.is_array()) {
    for (const auto& e : body) {
      if (!FormulaValuesExact(e)) return false;
    }
    return true;
  }
  if (!body.is_object()) return true;
  for (const auto& [name, value] : body.items()) {
    // Values of "vars" are judged here without descending, so a nested list or object is refused
    // at once. A "vars" that is not an object takes the recursive branch, where null passes.
    if (name == "vars" && value.is_object()) {
      for (const auto& [_, v] : value.items()) {
        bool fits = v.is_string() || v.is_boolean() || v.is_number_integer();
        // The parser keeps non-negative integers as unsigned, so 9223372036854775808 counts as an
        // integer above and needs this bound.
        if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) fits = false;
        if (!fits) return false;
      }
    } else if (!FormulaValuesExact(value)) {
      return false;
    }
  }
  return true;
}

std::optional<int64_t> YardOptionalIfMatch(server::ResponseWriter& w, const Context& ctx,
                                           const server::Request& req,
                                           const std::optional<std::string>& header) {
  if (!header || TrimSpace(*header).empty()) return 0;
  return IfMatchOrZero(w, ctx, req, header);
}

void YardRespondOptional(server::ResponseWriter& w, const Context& ctx,
                         const server::Request& req, const std::optional<std::string>& header,
                         const std::exception& err) {
  bool missing = !header || TrimSpace(*header).empty();
  // A mismatch against a version the client did name skips this branch and goes to the error map.
  if (missing && errors::Is(err, yardquote::kErrVersionMismatch)) {
    problem::Write(w, ctx, &req, "precondition_required",
                   {problem::Detail("If-Match header required")});
    return;
  }
  respond::Error(w, ctx, req, err);
}

api::I18nText YardText(const store::JSON& stored) {
  return view::I18nText(catalog::ReadI18nText(stored));
}

price::VariableValue YardValueOf(const api::RawJSON& value) {
  std::string_view text = TrimSpace(value.text);
  // This must come before front(), which is undefined on an empty view.
  if (text.empty()) throw Error(kErrInvalidFormulaValue);
  price::VariableValue out;
  if (text.front() == '"') {
    try {
      nlohmann::ordered_json s = json::Parse(text);
      if (!s.is_string()) throw Error(kErrInvalidFormulaValue);
      out.kind = "enum";
      out.enum_text = s.get<std::string>();
      return out;
    } catch (const std::exception&) {
      // Parser errors and the throw above for a non-string both end as the same sentinel.
      throw Error(kErrInvalidFormulaValue);
    }
  }
  // A quoted "true" has already returned as an enum, so these are bare JSON booleans.
  if (text == "true" || text == "false") {
    out.kind = "bool";
    out.b = text == "true";
    return out;
  }
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  // For "1.5" from_chars reads 1 without an error and stops at the point; comparing the end
  // pointer is what refuses it. Overflow shows in ec.
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw Error(kErrInvalidFormulaValue);
  }
  out.kind = "number";
  out.num = qty::Milli(n);
  return out;
}

std::optional<price::Values> YardValuesOf(
    const std::optional<std::map<std::string, api::RawJSON>>& values) {
  if (!values) return std::nullopt;
  price::Values out;
  for (const auto& [name, v] : *values) out[name] = YardValueOf(v);
  return out;
}

api::RawJSON ApiYardValue(const price::VariableValue& v) {
  if (v.kind == "bool") return {v.b ? "true" : "false"};
  // Encoding restores the quotes and escapes that YardValueOf needs to read the text back.
  if (v.kind == "enum") return {json::Encode(nlohmann::ordered_json(v.enum_text))};
  return {std::to_string(v.num.value())};
}

std::map<std::string, api::RawJSON> ApiYardValues(const price::Values& values) {
  std::map<std::string, api::RawJSON> out;
  for (const auto& [name, v] : values) out[name] = ApiYardValue(v);
  return out;
}

std::vector<api::FormulaIssue> YardIssues(const std::vector<yardquote::Issue>& issues) {
  std::vector<api::FormulaIssue> out;
  out.reserve(issues.size());
  for (const yardquote::Issue& i : issues) {
    api::FormulaIssue f{.code = i.code};
    if (!i.field.empty()) f.field = i.field;
    if (!i.ref.empty()) f.ref = i.ref;
    if (i.pos != 0) f.pos = i.pos;
    if (!i.params.empty()) f.params = i.params;
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<yardquote::TestCase> YardTestCaseOf(const std::optional<api::FormulaTestCase>& t) {
  if (!t) return std::nullopt;
  yardquote::TestCase out;
  // Missing and empty variables both give an empty map, which ApiYardTestCase later leaves out.
  if (auto vars = YardValuesOf(t->vars)) out.vars = std::move(*vars);
  if (t->expect_qty_milli) out.expect_qty = qty::Milli(*t->expect_qty_milli);
  if (t->expect_price_cents) out.expect_price = money::Cents(*t->expect_price_cents);
  return out;
}

std::optional<api::FormulaTestCase> ApiYardTestCase(const std::optional<yardquote::TestCase>& t) {
  if (!t) return std::nullopt;
  api::FormulaTestCase out;
  if (t->expect_qty) out.expect_qty_milli = t->expect_qty->value();
  if (t->expect_price) out.expect_price_cents = t->expect_price->value();
  if (!t->vars.empty()) out.vars = ApiYardValues(t->vars);
  return out;
}

}  // namespace vorlo::http::admin
