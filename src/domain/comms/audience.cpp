// Audiences: which customers a communication selects, which of them it may reach, and the two
// lists the office reads (the recipients of a communication, the messages of a customer).
#include <algorithm>
#include <set>
#include <utility>

#include "calendar/location.h"
#include "domain/auth/errors.h"
#include "domain/comms/service.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/organizations.h"

namespace vorlo::comms {
namespace {

// The contract statuses under which a customer counts as having a current contract.
const std::vector<std::string>& CurrentContractStatuses() {
  // Built once on first use and kept for the life of the process, so returning a reference is
  // sound. Resolve and Classify share the list, and a status added here changes both who is
  // selected and who may receive non-promotional mail.
  static const std::vector<std::string> list = {"active",    "awaiting_signature", "suspended",
                                                "confirmed", "arrived",            "held"};
  return list;
}

// Stands in for an open end of the presence period, about ten years counted from today.
constexpr int64_t kPresenceHorizonDays = 3650;

// Empty and unparsable text both give the fallback, so a caller cannot tell a missing date from a
// malformed one.
calendar::Date DateOr(std::string_view text, calendar::Date fallback) {
  if (text.empty()) return fallback;
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    return fallback;
  }
}

// Turns an empty list into no value, so that the allocation query receives an absent filter rather
// than a list that nothing could match.
std::optional<std::vector<std::string>> Given(const std::vector<std::string>& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// Keeps the members of `kept` that `filter` also holds.
void Narrow(std::vector<std::string>& kept, const std::vector<std::string>& filter) {
  // The set holds views into filter, which must outlive the call; a temporary passed as the
  // argument does. The order of kept is preserved, so Resolve has to sort only once.
  std::set<std::string_view> in(filter.begin(), filter.end());
  std::erase_if(kept, [&](const std::string& id) { return !in.contains(id); });
}

}  // namespace

// Starts from the reachable customers and lets each filter given only remove ids, so filters
// combine as "and". With a, b and c reachable and customer_ids of b, c and x, the result is b and
// c. An audience without filters therefore means all reachable customers, not none.
std::vector<std::string> Resolve(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, const Audience& a, Time now) {
  std::vector<std::string> ids = store::ReachableCustomerIDs(ctx, r, scope);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto zone = store::MarinaLocation(ctx, r, scope);
  // The current day is taken in the marina's zone, since the presence and deadline limits are
  // counted from it.
  calendar::Date today = calendar::In(now, zone.get());
  if (!a.customer_ids.empty()) Narrow(ids, a.customer_ids);
  if (!a.contract_kinds.empty() || !a.terms.empty()) {
    Narrow(ids, store::ContractCustomerIDs(ctx, r, scope, CurrentContractStatuses(),
                                           a.contract_kinds, a.terms));
  }
  // Any one of these five fields switches the presence filter on. Choosing just a group thus asks
  // for customers with an allocation there between today and the horizon.
  if (!a.present_from.empty() || !a.present_to.empty() || !a.resource_ids.empty() ||
      !a.groups.empty() || !a.structures.empty()) {
    calendar::Date first = DateOr(a.present_from, today);
    calendar::Date last = DateOr(a.present_to, today.AddDays(kPresenceHorizonDays));
    Narrow(ids, store::AllocationCustomerIDs(ctx, r, scope, first, last, Given(a.resource_ids),
                                             Given(a.groups), Given(a.structures)));
  }
  if (a.holders) Narrow(ids, store::RightHolderCustomerIDs(ctx, r, scope));
  // Zero or a negative number means no deadline filter.
  if (a.with_deadlines_within_days > 0) {
    Narrow(ids, store::DeadlineCustomerIDs(ctx, r, scope,
                                           today.AddDays(a.with_deadlines_within_days)));
  }
  return ids;
}

// Gives each customer found one status. Promotional mail requires that the latest marketing
// consent is a grant; any other category requires a current contract or a held right. Ids that the
// store does not return are absent from the result.
std::vector<Classified> Classify(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, std::string_view category,
                                 const std::vector<std::string>& ids) {
  std::vector<store::Customer> customers = store::CustomersByIDs(ctx, r, scope, ids);
  std::set<std::string> allowed;
  if (category == "promotional") {
    std::vector<std::string> found;
    found.reserve(customers.size());
    for (const store::Customer& c : customers) found.push_back(c.id);
    for (const auto& [id, granted] : store::LatestConsents(ctx, r, scope, "marketing", found)) {
      if (granted) allowed.insert(id);
    }
  } else {
    for (std::string& id :
         store::ContractCustomerIDs(ctx, r, scope, CurrentContractStatuses(), {}, {})) {
      allowed.insert(std::move(id));
    }
    for (std::string& id : store::RightHolderCustomerIDs(ctx, r, scope)) {
      allowed.insert(std::move(id));
    }
  }
  std::vector<Classified> out;
  out.reserve(customers.size());
  for (const store::Customer& c : customers) {
    Classified k{.customer_id = c.id, .email = docs::FirstContact(c.emails.bytes()), .status = {}};
    // The permission check comes first, so a customer with neither permission nor an address
    // counts as skipped_no_consent. That status also covers customers without a contract or right
    // in the non-promotional categories.
    if (!allowed.contains(c.id)) {
      k.status = "skipped_no_consent";
    } else if (k.email.empty()) {
      k.status = "skipped_no_email";
    } else {
      k.status = "pending";
    }
    out.push_back(std::move(k));
  }
  // Ordering by customer id makes the result independent of the store's order; the preview relies
  // on it when it takes the first pending customer as its sample.
  std::sort(out.begin(), out.end(),
            [](const Classified& x, const Classified& y) { return x.customer_id < y.customer_id; });
  return out;
}

// Lists one page of a communication's recipients. The communication is looked up first, purely so
// that an unknown id is reported as not found instead of as an empty page.
RecipientPage Service::Recipients(const Context& ctx, const Principal& p, std::string_view marina,
                                  std::string_view id, int64_t limit, std::string_view status,
                                  std::string_view cursor) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kCommunicationsSend);
  try {
    store::GetCommCampaign(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  store::Page<store::CommRecipientRow> page =
      store::ListCommRecipients(ctx, *d_.db, scope, limit, id, status, cursor);
  std::map<std::string, std::string> names;
  // Sending permission alone shows the rows but not the names. Without the right to read customers
  // the map stays empty and each name is returned as an empty string.
  if (p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead) && !page.items.empty()) {
    std::vector<std::string> ids;
    ids.reserve(page.items.size());
    for (const store::CommRecipientRow& row : page.items) ids.push_back(row.recipient.customer_id);
    for (const store::Customer& c : store::CustomersByIDs(ctx, *d_.db, scope, ids)) {
      names[c.id] = docs::PartyOf(c).display_name;
    }
  }
  RecipientPage out;
  out.items.reserve(page.items.size());
  for (store::CommRecipientRow& row : page.items) {
    auto it = names.find(row.recipient.customer_id);
    // The name is fetched before the row is moved into the output, because the lookup needs the
    // customer id that the row holds.
    std::string name = it != names.end() ? it->second : std::string();
    out.items.push_back(Recipient{std::move(row), std::move(name)});
  }
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

// Needs the right to read customers, not the right to send. The customer is checked within the
// marina's scope first, so an unknown id gives not found rather than an empty list.
store::Page<store::CustomerMessageRow> Service::CustomerMessages(
    const Context& ctx, const Principal& p, std::string_view marina, std::string_view customer_id,
    int64_t limit, std::string_view cursor) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kCustomersRead);
  try {
    store::GetCustomer(ctx, *d_.db, scope, customer_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  return store::ListCustomerMessages(ctx, *d_.db, scope, limit, customer_id, cursor);
}

}  // namespace vorlo::comms
