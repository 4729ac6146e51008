// Guest details and consents: who the guest is, the vessel, and the published texts consented
// to. Validated first as one list of field errors; then the customer is found or created, the
// contract updated through the contract service, the contact sealed onto the booking and the
// consents recorded, all in one transaction.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/booking/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/customer/codes.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/customers.h"
#include "store/online_bookings.h"

namespace vorlo::booking {

namespace {

// The limit is inclusive: 500 is accepted and 501 is out of range.
constexpr int64_t kMaxPeopleOnBoard = 500;

bool Space(char c) { return IsSpace(c); }

// Counts characters in UTF-8 text by skipping continuation bytes, whose top two bits are 10.
// "Nicolò" is seven bytes but counts as six, so accented names are not cut short by the length
// limits.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Changes ASCII letters only, whatever the locale: " it " becomes "IT", and other bytes stay as
// they are for the caller's check to refuse.
std::string TrimmedUpper(std::string_view s) {
  std::string out(TrimSpace(s));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ArrivalTimeValid(std::string_view t, const onlineconf::Settings& set) {
  int64_t m = policy::ParseHHMM(t);
  // A parse result of 0 is accepted only for the literal "00:00", which keeps midnight apart from
  // other text that yields 0.
  if (m == 0 && t != "00:00") return false;
  int64_t from = policy::ParseHHMM(set.arrival_from);
  int64_t to = policy::ParseHHMM(set.arrival_to);
  // Both ends of the window are allowed: with 08:00 to 20:00, 20:00 passes and 20:01 does not. An
  // end of 0 means no window applies.
  return !(to > 0 && (m < from || m > to));
}

// The booking id is part of the context, so each contact is sealed under a text of its own.
// ContactContext gives out the same string, so that sealing and opening cannot drift apart.
std::string SealContext(std::string_view booking_id) {
  return "booking: guest contact:" + std::string(booking_id);
}

}  // namespace

std::string ContactContext(std::string_view booking_id) { return SealContext(booking_id); }

// Trims the ends and joins the words with single spaces, so "  Anna   Maria " becomes "Anna
// Maria", ten characters against max. The cleaned text is returned even when it is empty or too
// long; the flag tells the caller.
std::pair<std::string, bool> CleanName(std::string_view s, size_t max) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && Space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !Space(s[i])) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(s.substr(start, i - start));
    }
  }
  bool ok = !out.empty() && CodePoints(out) <= max;
  return {out, ok};
}

// Normalises the input in place while checking it, and gathers the errors so the guest sees them
// together. Later steps rely on the rewritten values, so this must run before the contact is
// sealed or a customer is looked up.
auth::ValidationError CheckDetails(DetailsInput& in, const onlineconf::Settings& set) {
  auth::ValidationError v;
  CustomerDetails& c = in.customer;
  auto name = [&](std::string& field, size_t max, const char* key) {
    auto [clean, ok] = CleanName(field, max);
    field = clean;
    if (!ok) v.Add(key, "required");
  };
  name(c.first_name, 100, "customer.first_name");
  name(c.last_name, 100, "customer.last_name");
  // ResolveCustomerTx compares addresses with this normalised form, so the raw input must not be
  // kept.
  if (std::optional<std::string> e = customer::NormalizeEmail(c.email)) {
    c.email = *e;
  } else {
    v.Add("customer.email", "invalid");
  }
  // A phone of blanks counts as not given: it is cleared, and is an error only where the marina
  // requires a phone.
  if (!TrimSpace(c.phone).empty()) {
    if (std::optional<std::string> p = customer::NormalizePhone(c.phone)) {
      c.phone = *p;
    } else {
      v.Add("customer.phone", "invalid");
    }
  } else {
    c.phone.clear();
    if (set.required_fields.phone) v.Add("customer.phone", "required");
  }
  c.country = TrimmedUpper(c.country);
  // Checks the shape only, two letters A to Z after trimming and upper-casing. It does not look
  // the code up, so "ZZ" passes.
  bool country_ok = c.country.size() == 2 &&
                    std::all_of(c.country.begin(), c.country.end(),
                                [](char ch) { return ch >= 'A' && ch <= 'Z'; });
  if (!country_ok) v.Add("customer.country", "invalid");
  // A locale other than "en" becomes "it" without an error.
  if (c.locale != "en") c.locale = "it";
  name(in.vessel.name, 120, "vessel.name");
  // Zero stands for "not given". It is an error only where the number is required; otherwise it
  // passes the range test below and is stored as 0.
  if (in.people_on_board == 0 && set.required_fields.people_on_board) {
    v.Add("people_on_board", "required");
  } else if (in.people_on_board < 0 || in.people_on_board > kMaxPeopleOnBoard) {
    v.Add("people_on_board", "out_of_range");
  }
  if (!in.expected_arrival_time.empty() && !ArrivalTimeValid(in.expected_arrival_time, set)) {
    v.Add("expected_arrival_time", "invalid");
  }
  return v;
}

// Matches the versions the guest agreed to against the published texts and returns the texts to
// record. Terms and privacy are compulsory, marketing only counts when ticked, and a version must
// equal the published one.
std::vector<onlineconf::Text> ConsentTexts(const std::vector<onlineconf::Text>& current,
                                           const Consents& in) {
  auto find = [&](std::string_view kind) -> const onlineconf::Text* {
    for (const onlineconf::Text& t : current) {
      if (t.kind == kind) return &t;
    }
    return nullptr;
  };
  if (find("terms") == nullptr || find("privacy") == nullptr) {
    ThrowRules("consents", "texts_unpublished");
  }
  std::vector<onlineconf::Text> out;
  struct Want {
    std::string_view kind;
    int64_t version;
    bool wanted;
  };
  const Want wants[] = {{"terms", in.terms_version, true},
                        {"privacy", in.privacy_version, true},
                        {"marketing", in.marketing_version, in.marketing}};
  for (const Want& w : wants) {
    if (!w.wanted) continue;
    const onlineconf::Text* t = find(w.kind);
    // Only marketing can get here, as the other two were found above. A version for a text no
    // longer published is outdated; a tick without a version is dropped.
    if (t == nullptr) {
      if (w.version != 0) throw Error(kErrTextOutdated);
      continue;
    }
    if (w.version <= 0) {
      if (w.kind == "marketing") ThrowRules("consents.marketing_version", "missing");
      throw Error(kErrConsentRequired);
    }
    // A newer text needs a new consent: version 3 sent while 4 is published is refused.
    if (w.version != t->version) throw Error(kErrTextOutdated);
    out.push_back(*t);
  }
  return out;
}

// Reuses a customer only when exactly one has the guest's email. With none, or with several and no
// way to tell which is meant, a new one is inserted. A reused record is not updated with the name
// or phone just entered.
std::string Service::ResolveCustomerTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       const audit::Actor& actor,
                                       const CustomerDetails& c) const {
  std::vector<std::string> matches;
  for (const store::Customer& cand :
       store::CustomerDuplicateCandidates(ctx, tx, scope, "", "", "", {c.email})) {
    // The final false makes a parse failure return a discarded value instead of throwing. That is
    // not an array, so the candidate is skipped.
    nlohmann::json emails = nlohmann::json::parse(cand.emails.bytes(), nullptr, false);
    if (!emails.is_array()) continue;
    for (const auto& e : emails) {
      if (!e.is_object() || !e.contains("value") || !e["value"].is_string()) continue;
      std::optional<std::string> n = customer::NormalizeEmail(e["value"].get<std::string>());
      if (n && *n == c.email) {
        matches.push_back(cand.id);
        // Stops at the first hit so a customer holding the address twice counts once; counted
        // twice, it would look ambiguous and a duplicate would be created.
        break;
      }
    }
  }
  if (matches.size() == 1) return matches[0];
  return InsertGuestCustomerTx(ctx, tx, scope, actor, c);
}

std::string Service::InsertGuestCustomerTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const audit::Actor& actor,
                                           const CustomerDetails& c) const {
  Time now = Now();
  store::Customer nc;
  nc.id = store::NewID();
  nc.marina_id = scope.ID();
  nc.kind = "person";
  nc.first_name = c.first_name;
  nc.last_name = c.last_name;
  nc.nationality = c.country;
  nc.locale = c.locale;
  // A list of objects with a "value" string is the shape ResolveCustomerTx reads, so a change here
  // would stop returning guests from being matched.
  nc.emails = c.email.empty() ? store::JSON("[]")
                              : store::JSON(nlohmann::json::array(
                                                {{{"label", ""}, {"value", c.email}}})
                                                .dump());
  nc.phones = c.phone.empty()
                  ? store::JSON("[]")
                  : store::JSON(nlohmann::json::array({{{"label", ""}, {"value", c.phone}}}).dump());
  nc.billing_address = store::JSON("{}");
  nc.payment_terms = store::JSON("{}");
  nc.tags = store::Strings{};
  // Derived from the record, so it has to follow the assignments above.
  nc.search_text = customer::SearchText(nc);
  nc.version = 1;
  nc.created_at = nc.updated_at = now;
  store::InsertCustomer(ctx, tx, nc);
  CustomerCreatedTx(ctx, tx, scope, actor, nc.id);
  return nc.id;
}

// Writes the audit entry and the event through the same transaction as the insert, so neither
// outlives a rollback. Each is skipped when its service is not set.
void Service::CustomerCreatedTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                std::string_view customer_id) const {
  if (d_.audit != nullptr) {
    // Lists the names of the fields, not their values, which keeps the guest's contact data out of
    // the audit entry.
    nlohmann::ordered_json diff = {
        {"fields", {"first_name", "last_name", "emails", "phones", "nationality", "locale"}},
        {"origin", "online"}};
    d_.audit->Write(ctx, tx,
                    audit::InMarina(scope, actor, "customer.create", "customer", customer_id,
                                    diff.dump()));
  }
  if (d_.outbox != nullptr) {
    event::CustomerData data;
    data.customer_id = std::string(customer_id);
    d_.outbox->Write(ctx, tx, scope, "customer.created", data);
  }
}

// Stores grants only: a refused marketing consent leaves no row. The version and the hash of the
// text are kept with each row, tying the consent to the wording shown.
void Service::RecordConsentsTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, std::string_view customer_id,
                               const std::vector<onlineconf::Text>& texts, bool marketing) const {
  Time now = Now();
  for (const onlineconf::Text& t : texts) {
    if (t.kind == "marketing" && !marketing) continue;
    store::Consent c;
    c.id = store::NewID();
    c.marina_id = scope.ID();
    c.customer_id = std::string(customer_id);
    c.kind = t.kind;
    c.policy_version = std::to_string(t.version);
    c.granted = true;
    c.source = "online";
    c.recorded_at = now;
    c.created_at = now;
    c.text_sha256 = t.sha256;
    store::InsertConsent(ctx, tx, c);
  }
}

// Validates, matches the consents and seals the contact before opening the transaction, so bad
// input or a missing key ring leaves nothing written. The input is taken by value because
// CheckDetails rewrites it.
Booking Service::SubmitDetails(const Context& ctx, std::string_view slug, std::string_view id,
                               const Tokens& t, DetailsInput in) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  auto [b, c] = LoadBooking(ctx, *d_.db, mc, id, false, t.booking, t.status);
  if (c.status != "held") throw contract::MakeTransitionError(c.status, "update");
  CheckDetails(in, mc.set).ThrowIfAny();
  std::vector<onlineconf::Text> texts = ConsentTexts(
      onlineconf::CurrentTexts(ctx, *d_.db, mc.scope.ID(), mc.scope.OrgID()), in.consents);
  if (!d_.keys) throw Error("booking: key ring not configured");
  nlohmann::ordered_json contact = {{"FirstName", in.customer.first_name},
                                    {"LastName", in.customer.last_name},
                                    {"Email", in.customer.email},
                                    {"Phone", in.customer.phone},
                                    {"Country", in.customer.country},
                                    {"Locale", in.customer.locale}};
  std::string sealed = d_.keys->EncryptString(contact.dump(), SealContext(b.id));
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  // The guest has no principal, so the changes are recorded under a system actor.
  contract::Who who{std::nullopt, audit::Actor{"system", "public"}};
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    std::string customer_id = ResolveCustomerTx(cx, tx, mc.scope, who.actor, in.customer);
    contract::OnlineCustomer oc;
    oc.customer_id = customer_id;
    oc.vessel_name = in.vessel.name;
    oc.registration = in.vessel.registration;
    oc.flag = in.vessel.flag;
    oc.hull_type = in.vessel.hull_type;
    oc.draft_cm = in.vessel.draft_cm;
    oc.expected_arrival_time = in.expected_arrival_time;
    oc.notes = in.notes;
    d_.contracts->SetOnlineCustomerTx(cx, tx, mc.scope, who, c.id, oc);
    // Read again inside the transaction, after the contract update, because writing back the copy
    // loaded earlier could undo changes made since.
    store::OnlineBooking fresh = store::GetOnlineBooking(cx, tx, mc.scope, b.id);
    fresh.contact_enc = sealed;
    fresh.people_on_board = in.people_on_board;
    fresh.locale = in.customer.locale;
    store::UpdateOnlineBooking(cx, tx, mc.scope, fresh, Now());
    RecordConsentsTx(cx, tx, mc.scope, customer_id, texts, in.consents.marketing);
  });
  return Get(ctx, slug, id, t);
}

}  // namespace vorlo::booking
