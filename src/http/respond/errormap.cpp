#include "http/respond/errormap.h"

#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/docs/errors.h"
#include "domain/harbor/errors.h"
#include "ext/desktop_errors.h"
#include "http/respond/respond.h"

namespace vorlo::http::respond {
namespace {

std::optional<problem::Mapping> BodyTooLarge(const vorlo::Error& err) {
  if (!errors::Is(err, kErrBodyTooLarge)) return std::nullopt;
  return problem::Mapping{"bad_request",
                          {problem::Status(413), problem::Detail("request body too large")}};
}

std::optional<problem::Mapping> AuthRateLimit(const vorlo::Error& err) {
  const auto* r = errors::As<auth::RateLimitError>(err);
  if (r == nullptr) return std::nullopt;
  return problem::Mapping{"rate_limited", {problem::RetryAfter(r->retry_after)}};
}

// The issues of a refused map: errors first, then warnings, each as the map document's views
// write a MapIssue.
std::optional<problem::Mapping> HarborMapInvalid(const vorlo::Error& err) {
  const auto* r = errors::As<harbor::MapInvalidError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const auto* list : {&r->report.errors, &r->report.warnings}) {
    for (const geo::Issue& i : *list) {
      nlohmann::ordered_json one = {{"code", i.code},
                                    {"severity", i.severity},
                                    {"element_type", i.kind},
                                    {"refs", i.refs}};
      if (!i.field.empty()) one["field"] = i.field;
      if (!i.params.empty()) {
        nlohmann::ordered_json params = nlohmann::ordered_json::object();
        for (const auto& [k, v] : i.params) params[k] = v;
        one["params"] = std::move(params);
      }
      issues.push_back(std::move(one));
    }
  }
  return problem::Mapping{"map_invalid", {problem::WithIssues(std::move(issues))}};
}

std::optional<problem::Mapping> HarborElementInUse(const vorlo::Error& err) {
  const auto* r = errors::As<harbor::ElementInUseError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json details = {{"references", r->references}};
  return problem::Mapping{"in_use", {problem::WithDetails(std::move(details))}};
}

// The issues of a refused template source under details.issues, each as its JSON record
// (path only when set).
std::optional<problem::Mapping> DocsTemplateInvalid(const vorlo::Error& err) {
  const auto* r = errors::As<docs::TemplateError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const docs::TemplateIssue& i : r->issues) {
    nlohmann::ordered_json one = {{"line", i.line}, {"col", i.col}, {"code", i.code}};
    if (!i.path.empty()) one["path"] = i.path;
    issues.push_back(std::move(one));
  }
  nlohmann::ordered_json details = {{"issues", std::move(issues)}};
  return problem::Mapping{"template_invalid", {problem::WithDetails(std::move(details))}};
}

// A template refusal that lost its issues on the way still answers as one.
std::optional<problem::Mapping> DocsTemplateInvalidSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, docs::kErrTemplateInvalid)) return std::nullopt;
  nlohmann::ordered_json details = {{"issues", nlohmann::ordered_json::array()}};
  return problem::Mapping{"template_invalid", {problem::WithDetails(std::move(details))}};
}

std::optional<problem::Mapping> PinMismatch(const vorlo::Error& err) {
  const auto* r = errors::As<ext::PinMismatchError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json details = {{"expected_fingerprint", r->expected},
                                    {"presented_fingerprint", r->presented}};
  return problem::Mapping{"remote_pin_mismatch", {problem::WithDetails(std::move(details))}};
}

std::optional<problem::Mapping> DesktopSettings(const vorlo::Error& err) {
  const auto* r = errors::As<ext::SettingsError>(err);
  if (r == nullptr) return std::nullopt;
  std::vector<problem::FieldError> fields;
  for (const std::string& f : r->fields) fields.push_back({f, "invalid", ""});
  return problem::Mapping{"validation_failed", {problem::Fields(std::move(fields))}};
}

std::optional<problem::Mapping> AuthValidation(const vorlo::Error& err) {
  const auto* r = errors::As<auth::ValidationError>(err);
  if (r == nullptr) return std::nullopt;
  std::vector<problem::FieldError> fields;
  for (const auth::FieldError& f : r->fields) fields.push_back({f.field, f.code, ""});
  return problem::Mapping{"validation_failed", {problem::Fields(std::move(fields))}};
}

std::optional<problem::Mapping> AuthInvalidInput(const vorlo::Error& err) {
  if (!errors::Is(err, auth::kErrInvalidInput)) return std::nullopt;
  return problem::Mapping{"validation_failed", {}};
}

}  // namespace

// The checks before the table, in order. Record checks come before the sentinels that the
// same records declare themselves equal to or wrap, so a record always brings its data.
const std::vector<Check>& Checks() {
  static const std::vector<Check> kChecks = {
      {"auth.RateLimitError", &AuthRateLimit},
      {"harbor.MapInvalidError", &HarborMapInvalid},
      {"pricelist: no active price list", nullptr},
      {"pricing.NoPriceError", nullptr},
      {"pricing.InputError", nullptr},
      {"pricelist.OverlapError", nullptr},
      {"pricelist.InvalidError", nullptr},
      {"catalog.InUseError", nullptr},
      {"occupancy.ConflictError", nullptr},
      {"occupancy.FitError", nullptr},
      {"occupancy.PlacementError", nullptr},
      {"occupancy.ClosureError", nullptr},
      {"occupancy.ReleaseError", nullptr},
      {"contract.TransitionError", nullptr},
      {"harbor.ElementInUseError", &HarborElementInUse},
      {"contract.InsuranceError", nullptr},
      {"contract: insurance required", nullptr},
      {"contract.SettleError", nullptr},
      {"docs.TemplateError", &DocsTemplateInvalid},
      {"docs: template invalid", &DocsTemplateInvalidSentinel},
      {"signature.OTPError", nullptr},
      {"signature: otp invalid", nullptr},
      {"rights.SumError", nullptr},
      {"rights: holder shares do not sum to 1000", nullptr},
      {"rights: millesimal table does not sum to 1000", nullptr},
      {"rights.RequirementsError", nullptr},
      {"rights: transfer requirements not met", nullptr},
      {"payment.LimitError", nullptr},
      {"payment: match exceeds the limit", nullptr},
      {"charge.ExportTooLargeError", nullptr},
      {"charge: export too large", nullptr},
      {"collect.ProviderError", nullptr},
      {"collect: provider error", nullptr},
      {"presence.AllocationChangedError", nullptr},
      {"desktopport.PinMismatchError", &PinMismatch},
      {"booking.UnavailableError", nullptr},
      {"booking: unavailable", nullptr},
      {"booking.RulesError", nullptr},
      {"booking: rules", nullptr},
      {"booking: busy", nullptr},
      {"storage.ConflictsError", nullptr},
      {"maintenance.ConflictsError", nullptr},
      {"yardquote.FormulaError", nullptr},
      {"yardquote.BlockingError", nullptr},
      {"yardplan.CapacityError", nullptr},
      {"lifting.SlotTakenError", nullptr},
      {"lifting.OperatorBusyError", nullptr},
      {"reservation.SlotConflict", nullptr},
      {"handover.IncompleteError", nullptr},
      {"slots.RangeError", nullptr},
      {"sensor.TimestampError", nullptr},
      {"sensor.RateLimitError", nullptr},
      {"profile: photo too large", nullptr},
      {"profile.IncompleteError", nullptr},
      {"report.FilterError", nullptr},
      {"desktopport.SettingsError", &DesktopSettings},
      {"auth.ValidationError", &AuthValidation},
      {"auth: invalid input", &AuthInvalidInput},
      {"respond: body too large", &BodyTooLarge},
  };
  return kChecks;
}

std::optional<problem::Mapping> MapError(const vorlo::Error& err) {
  for (const Check& c : Checks()) {
    if (c.map == nullptr) continue;
    if (auto m = c.map(err)) return m;
  }
  for (const SentinelRow& row : SentinelTable()) {
    if (row.sentinel != nullptr && errors::Is(err, *row.sentinel)) {
      return problem::Mapping{std::string(row.slug), {}};
    }
  }
  return std::nullopt;
}

}  // namespace vorlo::http::respond
