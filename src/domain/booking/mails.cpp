// Booking mails and the contract service's online hooks. A mail goes to the guest contact
// sealed on the online booking; a guest without a readable address simply gets none. Every
// mail is queued inside the caller's transaction with a dedupe key, so a repeated approval
// request or confirmation queues nothing more.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/booking/service.h"
#include "domain/collect/service.h"
#include "domain/notify/service.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"

namespace vorlo::booking {

// Writes a calendar date as the guest reads it. Locale "en" gets the form of Date::String, while
// any other locale, an empty one included, gets day/month/year with padding, so 5 June 2025
// becomes 05/06/2025. A zero date gives the empty text.
std::string DisplayDate(calendar::Date d, std::string_view locale) {
  if (d.IsZero()) return "";
  if (locale == "en") return d.String();
  return fmt::format("{:02}/{:02}/{:04}", d.Day(), d.Month(), d.Year());
}

// Decrypts the sealed contact and reads it as JSON. A booking without sealed data, a service
// without keys, a failed decryption and malformed JSON all end as nullopt, so callers handle one
// "no contact" case and no exception of these steps reaches their transaction.
std::optional<Contact> Service::ContactOf(const store::OnlineBooking& b) const {
  if (b.contact_enc.empty() || !d_.keys) return std::nullopt;
  try {
    std::string plain = d_.keys->DecryptString(b.contact_enc, ContactContext(b.id));
    nlohmann::json j = nlohmann::json::parse(plain);
    Contact c;
    // A missing key falls back to the empty text, but a key holding null or a number makes value()
    // throw, which discards the whole contact through the catch below.
    c.first_name = j.value("FirstName", "");
    c.last_name = j.value("LastName", "");
    c.email = j.value("Email", "");
    c.phone = j.value("Phone", "");
    c.country = j.value("Country", "");
    c.locale = j.value("Locale", "");
    return c;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Builds the values shared by both booking mails. The dates come from the contract, but their
// format follows the booking's locale and not the one inside the contact. Trimming the joined name
// keeps a guest with only a last name from getting a leading space.
std::map<std::string, std::string> Service::MailBase(const MarinaCtx& mc,
                                                     const store::OnlineBooking& b,
                                                     const store::Contract& c,
                                                     const Contact& contact) const {
  return {{"marina_name", mc.m.name},
          {"reference", b.reference},
          {"starts_on", DisplayDate(c.starts_on, b.locale)},
          {"ends_on", DisplayDate(c.ends_on, b.locale)},
          {"customer_name", std::string(TrimSpace(contact.first_name + " " + contact.last_name))}};
}

// Common last step of both hooks: it reads the contact, merges the values and queues the mail on
// the caller's transaction. Without a notify service or an email address it returns quietly, so
// the contract change goes on; an error from QueueMailTx does reach the caller.
void Service::QueueBookingMail(const Context& ctx, store::Runner& tx, const MarinaCtx& mc,
                               const store::OnlineBooking& b, const store::Contract& c,
                               const std::map<std::string, std::string>& extra,
                               std::string_view template_name,
                               std::string_view dedupe_key) const {
  if (d_.notify == nullptr) return;
  std::optional<Contact> contact = ContactOf(b);
  if (!contact || contact->email.empty()) return;
  std::map<std::string, std::string> values = MailBase(mc, b, c, *contact);
  // Values in extra win over the base ones, but empty ones are skipped. A hook can therefore pass
  // unset settings as they are: they add no key and cannot blank a base value.
  for (const auto& [k, v] : extra) {
    if (!v.empty()) values[k] = v;
  }
  notify::Mail m;
  m.template_name = std::string(template_name);
  m.marina_id = mc.scope.ID();
  m.customer_id = c.customer_id;
  m.to = contact->email;
  m.locale = b.locale;
  m.dedupe_key = std::string(dedupe_key);
  m.source_type = "contract";
  m.source_id = c.id;
  m.values = std::move(values);
  d_.notify->QueueMailTx(ctx, tx, m);
}

// Finds the online booking behind a contract, together with its marina context. A contract that
// has none gives nullopt, on which the hooks stop; other store errors are rethrown and so reach
// the hook's caller.
std::optional<std::pair<MarinaCtx, store::OnlineBooking>> Service::BookingFor(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    std::string_view contract_id) const {
  store::OnlineBooking b;
  try {
    b = store::OnlineBookingByContract(ctx, tx, scope, contract_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
  return std::make_pair(Scoped(ctx, tx, scope.ID(), scope.OrgID()), std::move(b));
}

// Takes the first allocation with status "active", in the order the store returns them, and looks
// up the code of its resource. With no active one it throws kErrNotFound, which the confirmation
// hook absorbs.
std::string Service::BerthCode(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               std::string_view contract_id) const {
  for (const store::ContractAllocation& ca :
       store::AllocationsOfContracts(ctx, tx, scope, {std::string(contract_id)})) {
    if (ca.allocation.status != "active") continue;
    return store::ResourceCode(ctx, tx, scope, ca.allocation.resource_type,
                               ca.allocation.resource_id);
  }
  throw Error(store::kErrNotFound);
}

void Service::OnOnlineApprovalRequestedTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const store::Contract& c, std::string_view) {
  auto found = BookingFor(ctx, tx, scope, c.id);
  if (!found) return;
  auto& [mc, b] = *found;
  std::map<std::string, std::string> extra;
  // The deadline is an instant, so its date depends on the zone. In a marina in Rome, 22:30 UTC on
  // 9 June is 00:30 on 10 June, and the mail must say the 10th.
  if (!IsZero(b.approval_deadline)) {
    const calendar::Location* zone = mc.loc.get();
    calendar::CivilTime t = zone->ToCivil(b.approval_deadline);
    extra["deadline_on"] =
        DisplayDate(calendar::Date::FromCivil(t.year, t.month, t.day), b.locale);
  }
  if (b.channel == "online") extra["amount"] = collect::Euro(DueNow(c));
  // The key holds only the contract ID, so it is the same for each approval request of one
  // contract. The confirmation uses another prefix and does not collide with it.
  QueueBookingMail(ctx, tx, mc, b, c, extra, "booking_received", "booking-received:" + c.id);
}

void Service::OnOnlineConfirmedTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const store::Contract& c) {
  auto found = BookingFor(ctx, tx, scope, c.id);
  if (!found) return;
  auto& [mc, b] = *found;
  const onlineconf::ArrivalInfo& info = mc.set.arrival_info;
  // Settings the marina left empty may stay in this map, as QueueBookingMail drops them. The
  // arrival text is English only when the locale is "en" and an English text exists; otherwise the
  // Italian one is used.
  std::map<std::string, std::string> extra = {
      {"vhf_channel", info.vhf_channel},
      {"marina_phone", info.phone},
      {"rules_url", info.rules_url},
      {"arrival_text",
       b.locale == "en" && !info.text.en.empty() ? info.text.en : info.text.it},
      {"qr", "VT1:" + c.id},
  };
  // Only an explicit "never" in the contract's policy snapshot hides the berth. A contract for
  // which SnapshotPolicy gives nothing shows it.
  std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c);
  if (!p || p->reveal_berth != "never") {
    try {
      extra["berth"] = BerthCode(ctx, tx, scope, c.id);
    } catch (const Error&) {
      // Confirmed without a berth in the mail.
    }
  }
  // The link token is issued through the same transaction as the mail that carries it. A contract
  // without a customer gets no link, because the token is issued for a customer and a contract.
  if (links_ != nullptr && !c.customer_id.empty()) {
    std::string token = links_->IssueBookingLinkTx(ctx, tx, scope, c.customer_id, c.id);
    extra["link"] = links_->LinkURL(mc.m.slug, token);
  }
  QueueBookingMail(ctx, tx, mc, b, c, extra, "booking_confirmed", "booking-confirmed:" + c.id);
}

}  // namespace vorlo::booking
