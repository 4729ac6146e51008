/*
 * Answers faulty requests for the planning handlers and converts their dates between text and
 * calendar values. PlanDates gathers the bad dates into one validation error and hands it to
 * PlanBad, which first asks for the marina and answers that refusal instead if the call throws.
 * Once PlanDates has given its map, PlanDate reads it by name; OptIsoDate serves the way back into
 * an answer.
 */
#include "http/admin/yard_plan_helpers.h"

#include "domain/auth/errors.h"
#include "domain/marina/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/respond/respond.h"

namespace vorlo::http::admin {

void PlanBad(const Handler& h, server::ResponseWriter& w, const Context& ctx,
             const server::Request& req, std::string_view marina_id, const Error& err) {
  try {
    // The marina returned is not used; only whether the call throws counts.
    if (h.marinas != nullptr) h.marinas->GetMarina(ctx, Principal(ctx), marina_id);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  respond::Error(w, ctx, req, err);
}

std::optional<std::map<std::string, calendar::Date>> PlanDates(
    const Handler& h, server::ResponseWriter& w, const Context& ctx, const server::Request& req,
    std::string_view marina_id,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& texts) {
  auth::ValidationError v;
  std::map<std::string, calendar::Date> out;
  for (const auto& [name, text] : texts) {
    if (std::optional<calendar::Date> d = ParseDate(v, name, text)) out[name] = *d;
  }
  if (std::optional<Error> err = v.Err()) {
    PlanBad(h, w, ctx, req, marina_id, *err);
    return std::nullopt;
  }
  return out;
}

calendar::Date PlanDate(const std::map<std::string, calendar::Date>& dates,
                        const std::string& name) {
  auto it = dates.find(name);
  return it == dates.end() ? calendar::Date{} : it->second;
}

std::optional<std::string> OptIsoDate(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

}  // namespace vorlo::http::admin
