// Channel bookings: planning outside the transaction, creating the transit inside the channel
// service's, the guest's customer, cancelling, and the nights of the availability and rates
// pushes. Each change is made as the channel, never as a guest or a member of staff.
#include "domain/booking/channel.h"

#include <nlohmann/json.hpp>
#include <set>

#include "crypto/keyring.h"
#include "domain/contract/service.h"
#include "domain/customer/codes.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/inquiries.h"
#include "store/online_bookings.h"

namespace vorlo::booking {

namespace {

constexpr int64_t kMaxChannelDimensionCm = 10000;
constexpr int64_t kMaxChannelDraftCm = 5000;
constexpr size_t kMaxGuestName = 100;
// How long a new channel booking holds its berth, counted from its creation.
constexpr auto kChannelHold = std::chrono::hours(24);

// A refusal is an ordinary result, not an error. Solution and price stay unset, so callers must
// read reject_reason first.
ChannelPlan Refused(std::string_view reason) {
  ChannelPlan p;
  p.reject_reason = std::string(reason);
  return p;
}

// The guest as the booking keeps them: names cleaned (kept even when too long), e-mail and
// phone dropped unless accepted, a two-letter country, and the locale of the booking.
CustomerDetails CleanGuest(const CustomerDetails& g, std::string_view locale) {
  CustomerDetails c;
  c.first_name = CleanName(g.first_name, kMaxGuestName).first;
  c.last_name = CleanName(g.last_name, kMaxGuestName).first;
  // A booking is never left without a last name; CreateChannelBookingTx also uses it as the
  // vessel's name.
  if (c.last_name.empty()) c.last_name = "—";
  if (std::optional<std::string> e = customer::NormalizeEmail(g.email)) c.email = *e;
  if (!TrimSpace(g.phone).empty()) {
    if (std::optional<std::string> p = customer::NormalizePhone(g.phone)) c.phone = *p;
  }
  std::string country(TrimSpace(g.country));
  for (char& ch : country) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  // Surrounding blanks and lower case are accepted, so " it " becomes IT. ITA has three letters
  // and leaves the country empty.
  if (country.size() == 2) c.country = country;
  c.locale = std::string(locale);
  return c;
}

}  // namespace

store::Inquiry ChannelNoSpaceInquiry(const store::MarinaScope& scope, const Vessel& v,
                                     calendar::Date arrival, calendar::Date departure) {
  store::Inquiry i = PublicInquiry(scope, v, arrival, departure, "declined_no_space");
  i.channel = "external";
  i.source = "channel";
  return i;
}

// Decides whether and where a channel booking fits, without writing anything. The checks run from
// cheap to costly and the first that fails gives the reason. An error while pricing is not turned
// into a refusal but reaches the caller.
ChannelPlan Service::PlanChannelBooking(const Context& ctx, std::string_view marina_id,
                                        std::string_view org_id,
                                        const ChannelBookingInput& in) const {
  MarinaCtx mc = Scoped(ctx, *d_.db, marina_id, org_id);
  const booking::Vessel& v = in.vessel;
  // Nearly the limits of CheckVessel, but a breach comes back as a reason the channel can be told,
  // and a negative draft is refused as well.
  if (v.loa_cm < 1 || v.loa_cm > kMaxChannelDimensionCm || v.beam_cm < 1 ||
      v.beam_cm > kMaxChannelDimensionCm || v.draft_cm < 0 || v.draft_cm > kMaxChannelDraftCm) {
    return Refused("invalid");
  }
  if (in.arrival.IsZero() || !in.departure.After(in.arrival)) return Refused("invalid");
  // The channel learns only that a rule forbids the stay, not which one.
  if (!BlockReason(ctx, mc, in.arrival, in.departure).empty()) return Refused("rules");
  Catalogue cat = LoadCatalogue(ctx, *d_.db, mc.scope);
  // Checked before the search, so that an unknown category is not mistaken for a full one and
  // recorded as lost demand.
  bool known = false;
  for (const Category& c : cat.categories) known = known || c.code == in.category;
  if (!known) return Refused("unmapped_category");
  auto by_cat = ByCategory(cat, Search(ctx, mc.scope, "external", in.arrival, in.departure, v));
  auto it = by_cat.find(in.category);
  if (it == by_cat.end() || it->second.empty()) return Refused("no_space");
  ChannelPlan p;
  p.solution = it->second.front();
  p.price = std::make_shared<const contract::OnlinePrice>(
      PriceStay(ctx, mc, "external", in.arrival, in.departure, v, p.solution, {}, ""));
  return p;
}

// Turns a plan into a held transit with customer and contact data, all through the caller's
// transaction. If a later step throws, the caller must roll back, or a transit without its guest
// remains. A plan made beforehand is used as it is; without one, planning happens here.
ChannelBookingResult Service::CreateChannelBookingTx(const Context& ctx, store::Runner& tx,
                                                     std::string_view marina_id,
                                                     std::string_view org_id,
                                                     const ChannelBookingInput& in) const {
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  std::shared_ptr<const ChannelPlan> plan = in.plan;
  if (!plan) {
    plan = std::make_shared<const ChannelPlan>(PlanChannelBooking(ctx, marina_id, org_id, in));
  }
  MarinaCtx mc = Scoped(ctx, tx, marina_id, org_id);
  Time now = Now();
  ChannelBookingResult out;
  if (!plan->reject_reason.empty()) {
    out.reject_reason = plan->reject_reason;
    // Only a lack of space counts as lost demand. The refusal is returned rather than thrown, so
    // that the caller can commit the inquiry.
    if (plan->reject_reason == "no_space") {
      store::Inquiry inq = ChannelNoSpaceInquiry(mc.scope, in.vessel, in.arrival, in.departure);
      store::InsertAnonymousInquiry(ctx, tx, inq, now);
      out.inquiry_id = inq.id;
    }
    return out;
  }
  // Checked before the first write of a booking, since the contact data could not be encrypted
  // later.
  if (!d_.keys) throw Error("booking: key ring not configured");
  contract::Who who = ChannelWho(in.channel_code);
  contract::OnlineBookingRow row;
  row.id = store::NewID();
  row.token_nonce = NewNonce();
  row.reference = NewReference(ctx, tx, mc.scope);
  // Any locale other than "en" becomes "it". The customer and the contact data get this value too,
  // not the one the channel sent.
  row.locale = in.guest.locale == "en" ? "en" : "it";

  contract::OnlineTransitInput t;
  t.channel = "external";
  t.vessel = NewVesselOf(in.vessel);
  t.arrival = in.arrival;
  t.departure = in.departure;
  t.placement = PlacementOf(plan->solution);
  t.hold_until = now + std::chrono::duration_cast<std::chrono::microseconds>(kChannelHold);
  t.policy = OnlinePolicy(mc);
  t.booking = row;
  // A plan handed in without a price leaves the transit's price unset.
  if (plan->price) t.price = *plan->price;
  // The transit comes first because the customer is attached to the contract it creates.
  contract::OnlineTransit made = d_.contracts->CreateOnlineTransitTx(ctx, tx, mc.scope, who, t);

  CustomerDetails guest = CleanGuest(in.guest, row.locale);
  std::string customer_id = ChannelCustomerTx(ctx, tx, mc.scope, who, guest);
  contract::OnlineCustomer oc;
  oc.customer_id = customer_id;
  oc.vessel_name = std::string(TrimSpace(guest.last_name));
  oc.hull_type = in.vessel.hull_type;
  oc.draft_cm = in.vessel.draft_cm;
  d_.contracts->SetOnlineCustomerTx(ctx, tx, mc.scope, who, made.contract.id, oc);

  nlohmann::ordered_json contact = {{"FirstName", guest.first_name}, {"LastName", guest.last_name},
                                    {"Email", guest.email},          {"Phone", guest.phone},
                                    {"Country", guest.country},      {"Locale", guest.locale}};
  // Creating the transit stored the row under the id chosen above, so it is read back before the
  // contact is added. The encryption context is built from that same id, and reading the contact
  // needs it again.
  store::OnlineBooking b = store::GetOnlineBooking(ctx, tx, mc.scope, row.id);
  b.contact_enc = d_.keys->EncryptString(contact.dump(), ContactContext(row.id));
  store::UpdateOnlineBooking(ctx, tx, mc.scope, b, now);
  // A stay already paid to the channel is confirmed at once; otherwise the booking stays on its
  // 24-hour hold.
  if (in.paid_to_channel) d_.contracts->ConfirmChannelPaidTx(ctx, tx, mc.scope, who, made.contract.id);

  out.booked = true;
  out.contract_id = made.contract.id;
  out.reference = row.reference;
  return out;
}

std::string Service::ChannelCustomerTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope, const contract::Who& who,
                                       const CustomerDetails& guest) const {
  // Without an e-mail a new customer is inserted directly, so two such bookings by one guest give
  // two customers.
  if (!guest.email.empty()) return ResolveCustomerTx(ctx, tx, scope, who.actor, guest);
  return InsertGuestCustomerTx(ctx, tx, scope, who.actor, guest);
}

store::Contract Service::CancelChannelBookingTx(const Context& ctx, store::Runner& tx,
                                                std::string_view marina_id,
                                                std::string_view org_id, const contract::Who& who,
                                                std::string_view contract_id) const {
  store::MarinaScope scope =
      store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  // The lock comes before the status test, so the status cannot change between test and
  // cancellation.
  store::Contract c = store::LockContract(ctx, tx, scope, contract_id);
  static const std::set<std::string, std::less<>> kLive = {"held", "confirmed", "pending_payment",
                                                           "awaiting_approval"};
  // A contract that is no longer live is returned unchanged, which makes a repeated cancellation
  // from the channel harmless.
  if (!kLive.contains(c.status)) return c;
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  return d_.contracts->CancelOnlineTransitTx(ctx, tx, scope, who, contract_id, 0,
                                             "channel_cancel");
}

// Looks at each night as a stay of its own, with one search per night. Each category gets exactly
// one entry per night in date order, so entry i is today plus i days.
std::map<std::string, std::vector<ChannelNight>> Service::ChannelNights(
    const Context& ctx, std::string_view marina_id, std::string_view org_id, int64_t nights,
    bool with_prices, const booking::Vessel& v) const {
  MarinaCtx mc = Scoped(ctx, *d_.db, marina_id, org_id);
  Catalogue cat = LoadCatalogue(ctx, *d_.db, mc.scope);
  // Today is the marina's date: at 22:30 UTC a marina two hours ahead already starts with the next
  // day.
  calendar::Date today = calendar::In(Now(), mc.loc.get());
  std::map<std::string, std::vector<ChannelNight>> out;
  // Creates the entry of each category, even for zero nights. The number must not be negative, as
  // the cast would turn it into a huge size.
  for (const Category& c : cat.categories) out[c.code].reserve(static_cast<size_t>(nights));
  for (int64_t i = 0; i < nights; ++i) {
    calendar::Date d = today.AddDays(i);
    auto by_cat = ByCategory(cat, Search(ctx, mc.scope, "external", d, d.AddDays(1), v));
    for (const Category& c : cat.categories) {
      ChannelNight n{d, 0, 0};
      auto it = by_cat.find(c.code);
      if (it != by_cat.end() && !it->second.empty()) {
        std::set<std::string> units;
        // Counts distinct resources, not solutions: three solutions on two berths are 2 units.
        // Reading segments[0] relies on ByCategory having kept single-segment solutions only.
        for (const occupancy::Solution& s : it->second) units.insert(s.segments[0].resource_id);
        n.units = static_cast<int64_t>(units.size());
        if (with_prices) {
          try {
            n.cents = PriceStay(ctx, mc, "external", d, d.AddDays(1), v, it->second.front(), {},
                                "")
                          .Total();
          } catch (const Error&) {
            n.cents = 0;  // an unpriced night goes out at 0
          }
        }
      }
      // Nights without space are sent too, with 0 units, so the series has no gaps.
      out[c.code].push_back(n);
    }
  }
  return out;
}

}  // namespace vorlo::booking
