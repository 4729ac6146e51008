/*
 * Holds the records behind the customers' links to exact sets of member names. Each case encodes a
 * record, walks the JSON to collect its names and compares them with a written-out set, so an
 * extra member fails as surely as a missing one. A last search through the encoded link looks for
 * internal ids as values, which the name sets cannot see.
 */
#include "http/view/public_links.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// Every member name at any depth, as "parent.child".
void Names(const nlohmann::json& j, const std::string& at, std::set<std::string>& out) {
  // Elements share the path of their array, with no index, so two options both yield
  // "quote.options.id" and the set keeps it once. An empty array leaves only its own name.
  if (j.is_array()) {
    for (const auto& v : j) Names(v, at, out);
  } else if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      // The top level has no prefix: "quote" comes first, then "quote.code" below it.
      std::string name = at.empty() ? it.key() : at + "." + it.key();
      out.insert(name);
      Names(it.value(), name, out);
    }
  }
}

std::set<std::string> Members(const auto& record) {
  std::set<std::string> out;
  Names(nlohmann::json::parse(api::EncodeRecord(record)), "", out);
  return out;
}

// The link page shows exactly these members: no note, breakdown, policy, hold or identifier
// but the option ids ever reaches a customer.
TEST(PublicLinkViewTest, OnlyThePublicMembersReachTheCustomer) {
  // The three ids on the link have distinct texts, so the search at the end can tell which one
  // came through. The customer name and early-payment total stay unset and are therefore missing
  // from the wanted set.
  contract::PublicLinkView v;
  v.link.id = "link-id";
  v.link.purpose = "quote";
  v.link.subject_id = "quote-id";
  v.link.customer_id = "customer-id";
  v.marina = {"Porto", "it", {"it", "en"}};
  contract::PublicQuoteView q;
  q.code = "PRV-2025-0001";
  q.status = "sent";
  q.valid_until = calendar::Parse("2025-06-22");
  q.vessel_name = "Aurora";
  contract::PublicOption o;
  o.id = "option-id";
  o.label = "Pontile A";
  o.seq = 1;
  o.starts_on = calendar::Parse("2025-07-01");
  o.ends_on = calendar::Parse("2026-07-01");
  o.total_cents = 250000;
  o.deposit_cents = 50000;
  o.resource_codes = {"P1"};
  q.options = {o};
  v.quote = q;

  struct Case {
    const char* name;
    // A callable lets one table hold records of different types, as each case reduces its own to a
    // set of names.
    std::function<std::set<std::string>()> members;
    std::set<std::string> want;
  };
  // Only status and deadline are filled. The vessel name and both totals are still expected, while
  // the customer name, new dates, resource codes and early-payment total must vanish.
  contract::PublicRenewalView bare;
  bare.status = "sent";
  bare.deadline_on = calendar::Parse("2025-06-30");
  const Case cases[] = {
      {"quote link",
       [&] { return Members(PublicLink(v)); },
       {"purpose", "expires_at", "marina", "marina.name", "marina.default_locale",
        "marina.locales", "quote", "quote.code", "quote.status", "quote.valid_until",
        "quote.vessel_name", "quote.options", "quote.options.id", "quote.options.seq",
        "quote.options.label", "quote.options.resource_codes", "quote.options.starts_on",
        "quote.options.ends_on", "quote.options.total_cents", "quote.options.deposit_cents",
        "quote.required_fields", "quote.missing_fields"}},
      {"renewal before its successor",
       [&] { return Members(PublicRenewal(bare)); },
       {"status", "deadline_on", "vessel_name", "old_total_cents", "new_total_cents"}},
      {"deposit without bank details",
       [&] {
         return Members(*PublicDeposit(contract::PublicDeposit{
             .amount_cents = 100, .due_on = calendar::Parse("2025-07-01")}));
       },
       {"amount_cents", "due_on"}},
  };
  // A mismatch does not stop the loop, and the case name in the message tells which record
  // changed.
  for (const Case& c : cases) EXPECT_EQ(c.members(), c.want) << c.name;
  EXPECT_FALSE(PublicDeposit(std::nullopt).has_value());
  const std::string encoded = api::EncodeRecord(PublicLink(v));
  // An id copied into an allowed member such as the label would pass the sets above and is caught
  // only here.
  for (const char* id : {"link-id", "quote-id", "customer-id"}) {
    EXPECT_EQ(encoded.find(id), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace vorlo::http::view
