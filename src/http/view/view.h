// Views: the API records that answers carry, filled from store rows and domain results. Pure
// functions: no state, no input or output, safe on any thread. The habits they share: optional
// texts are null when empty, optional instants null when zero, instants a record always carries
// copied as they are, lists built here never absent ([] for none), nested address and contact
// records always present with every member (empty text where nothing is stored), order and
// content exactly as given. No view carries a secret: a key shows its prefix, a webhook
// endpoint only whether a previous secret is still accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/postal_address.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/apikey/service.h"
#include "domain/auth/service.h"
#include "domain/device/service.h"
#include "domain/marina/service.h"
#include "domain/team/team.h"
#include "domain/webhook/service.h"
#include "http/api/records.h"
#include "store/audit.h"
#include "store/db/types.h"
#include "store/webhooks.h"

namespace vorlo::http::view {

// An optional instant: none for the zero instant.
std::optional<Time> OptionalTime(Time t);
// A calendar date as YYYY-MM-DD; none for the zero date.
std::optional<std::string> OptionalDate(const calendar::Date& d);
// A text; none when empty.
std::optional<std::string> OptionalText(std::string_view text);
// Stored JSON as a free object: {} for nothing stored, null, malformed bytes or a value that is
// no object; members sorted by name.
api::RawJSON Object(std::string_view stored);
// Stored JSON as a free value; none when nothing is stored. A value that does not decode shows
// as none.
std::optional<api::RawJSON> Value(std::string_view stored);
// An address with all six members.
api::Address AddressOf(const PostalAddress& a);
// A stored address object with all six members (empty text where none is stored).
api::Address Address(std::string_view stored);

// A page answer's next cursor: none on the last page (empty cursor).
inline std::optional<std::string> NextCursor(const std::string& cursor) {
  return OptionalText(cursor);
}

// A request address: none when the request sets none, otherwise all six lines, empty text for
// a line the request leaves out (an address is replaced whole).
std::optional<PostalAddress> AddressIn(const std::optional<api::Address>& a);

// The current user as seen by `auth_method` ("session", "api_key" or "device"); any other
// method, "none" included, shows as "session".
api::Me Me(const auth::MeInfo& info, std::string_view auth_method);
api::Organization Organization(const marina::Organization& o);
api::Marina Marina(const marina::Marina& m);
api::Member Member(const team::Member& m);
std::vector<api::Member> Members(const std::vector<team::Member>& ms);
api::ApiKey APIKey(const apikey::APIKey& k);
api::Device Device(const vorlo::device::Device& d);
// What a paired device learns about itself: the device, its marina and user, its permissions.
api::DeviceSelf DeviceSelf(const vorlo::device::SelfInfo& info);
api::WebhookEndpoint WebhookEndpoint(const webhook::Endpoint& e);
api::WebhookDelivery WebhookDelivery(const store::WebhookDelivery& d);
api::AuditEntry AuditEntry(const store::AuditEntry& e);

// Element by element, in input order; never absent.
template <class Out, class In, class F>
std::vector<Out> Map(const std::vector<In>& in, F&& view) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (const In& e : in) out.push_back(view(e));
  return out;
}

}  // namespace vorlo::http::view
