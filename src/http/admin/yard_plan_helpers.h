// What the staff, planner and lifting handlers share: a request error answered only after the
// caller's access to the marina, the dates of a request read by name, and optional dates.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "calendar/date.h"
#include "http/admin/operations.h"
#include "http/api/codec.h"
#include "http/respond/respond.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::admin {

struct Handler;

// Answers `err` once the caller may read the marina; the access refusal otherwise, so who may
// not see the marina never learns what was wrong with the request.
void PlanBad(const Handler& h, server::ResponseWriter& w, const Context& ctx,
             const server::Request& req, std::string_view marina_id, const Error& err);

// Decodes the body strictly into `out` (an empty body only with `allow_empty`); any fault is
// answered as a malformed body through PlanBad and gives false.
template <class R>
bool PlanDecode(const Handler& h, server::ResponseWriter& w, const Context& ctx,
                server::Request& req, std::string_view marina_id, R& out,
                bool allow_empty = false) {
  try {
    respond::Decode(
        req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); }, allow_empty);
    return true;
  } catch (const std::exception&) {
    PlanBad(h, w, ctx, req, marina_id, Error(respond::kErrMalformedJSON));
    return false;
  }
}

// Reads the named date texts: an absent text adds nothing, an empty one the zero date, an
// unreadable one the issue (name, "invalid"), one issue per bad date in the order given. With
// any issue the validation error is answered through PlanBad and the result is nullopt. A name
// missing from the map reads as the zero date (see PlanDate).
std::optional<std::map<std::string, calendar::Date>> PlanDates(
    const Handler& h, server::ResponseWriter& w, const Context& ctx, const server::Request& req,
    std::string_view marina_id,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& texts);
calendar::Date PlanDate(const std::map<std::string, calendar::Date>& dates,
                        const std::string& name);

// The zero date gives no value, any other date its text YYYY-MM-DD.
std::optional<std::string> OptIsoDate(calendar::Date d);

// The planner operations (yard_planner_handlers.cpp); AddYardPlanOperations adds them.
void AddYardPlannerOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::admin
