/*
 * Builds the office desk's records of online bookings from the booking service's records. The
 * detail is made from the list line's conversion plus the contact, documents, consents, payment
 * and decisions. User names come from outside: a caller collects the ids with OnlineDetailUserIDs,
 * resolves them, and passes the map to OnlineDetailView. Small helpers share one rule, that an
 * empty text, a zero instant or a non-positive number becomes an absent member.
 */
#include "http/view/online_desk.h"

#include <utility>

#include "base/time.h"

namespace vorlo::http::view {

namespace {

std::optional<std::string> DeskText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The clock's epoch is the "not set" value, so a real instant exactly there could not be told
// apart and would be left out.
std::optional<Time> DeskTime(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

// 1200 is kept, while 0 and negative values are dropped; use it only where zero means "nothing to
// show".
std::optional<int64_t> DeskPositive(int64_t v) {
  if (v <= 0) return std::nullopt;
  return v;
}

api::UserRef DeskUser(const std::string& id, const std::map<std::string, std::string>& names) {
  // The map is const, so operator[] is not available; find also lets an unknown id keep its place
  // in the answer.
  auto it = names.find(id);
  return api::UserRef{.id = id, .name = it != names.end() ? it->second : ""};
}

}  // namespace

api::OnlineBookingSummary OnlineSummaryView(const booking::Summary& s) {
  api::OnlineBookingSummary out;
  out.contract_id = s.contract_id;
  out.reference = s.reference;
  out.code = s.code;
  out.status = api::OnlineBookingStatus(s.status);
  out.channel = api::OnlineChannel(s.channel);
  out.channel_code = DeskText(s.channel_code);
  out.arrival = s.arrival.String();
  out.departure = s.departure.String();
  out.loa_cm = s.loa_cm;
  out.beam_cm = s.beam_cm;
  out.category = DeskText(s.category);
  if (!s.approval_reason.empty()) out.approval_reason = api::ApprovalReason(s.approval_reason);
  out.approval_deadline = DeskTime(s.approval_deadline);
  out.hold_expires_at = DeskTime(s.hold_expires_at);
  out.total_cents = s.total;
  // The total above is written even when it is 0, but the amount due now appears only when there
  // is something to pay.
  out.due_now_cents = DeskPositive(s.due_now);
  out.created_at = s.created_at;
  out.version = s.version;
  return out;
}

api::OnlinePaymentState OnlinePaymentView(const booking::PaymentState& p) {
  api::OnlinePaymentState out;
  // The state is the one member that needs a value even when no payment was ever begun, so an
  // empty state is written as "none".
  out.state = api::OnlinePaymentStateState(p.state.empty() ? "none" : p.state);
  out.intent_id = DeskText(p.intent_id);
  out.provider_code = DeskText(p.provider_code);
  if (!p.capture_method.empty()) {
    out.capture_method = api::OnlinePaymentStateCaptureMethod(p.capture_method);
  }
  out.amount_cents = DeskPositive(p.amount);
  out.authorized_at = DeskTime(p.authorized_at);
  out.captured_at = DeskTime(p.captured_at);
  // The flag is written only when true; clients read its absence as no failure.
  if (p.capture_failed) out.capture_failed = true;
  return out;
}

// Ids can repeat, for instance when one user approved the booking and also verified two documents,
// which gives that id three times.
std::vector<std::string> OnlineDetailUserIDs(const booking::Detail& d) {
  std::vector<std::string> ids;
  if (!d.approved_by_user_id.empty()) ids.push_back(d.approved_by_user_id);
  for (const booking::DeskDocument& doc : d.documents) {
    if (!doc.verified_by_user_id.empty()) ids.push_back(doc.verified_by_user_id);
  }
  return ids;
}

api::OnlineBookingDetail OnlineDetailView(const booking::Detail& d,
                                          const std::map<std::string, std::string>& names) {
  api::OnlineBookingDetail out;
  // A Detail is accepted as a Summary, so both answers follow the same rules. The detail record is
  // flat, which is why the members are then carried over one by one; a new summary member needs a
  // line here too.
  api::OnlineBookingSummary s = OnlineSummaryView(d);
  out.contract_id = std::move(s.contract_id);
  out.reference = std::move(s.reference);
  out.code = std::move(s.code);
  out.status = s.status;
  out.channel = s.channel;
  out.channel_code = std::move(s.channel_code);
  out.arrival = std::move(s.arrival);
  out.departure = std::move(s.departure);
  out.loa_cm = s.loa_cm;
  out.beam_cm = s.beam_cm;
  out.category = std::move(s.category);
  out.approval_reason = s.approval_reason;
  out.approval_deadline = s.approval_deadline;
  out.hold_expires_at = s.hold_expires_at;
  out.total_cents = s.total_cents;
  out.due_now_cents = s.due_now_cents;
  out.created_at = s.created_at;
  out.version = s.version;

  // The contract brief comes from the booking itself: its id is the booking's contract id, its
  // kind is fixed, and the same status text feeds both the booking status and the contract status.
  out.transit.id = d.contract_id;
  out.transit.code = d.transit_code;
  out.transit.kind = api::ContractKind("transit");
  out.transit.status = api::ContractStatus(d.status);
  if (!d.customer_id.empty()) {
    api::CustomerBrief c;
    c.id = d.customer_id;
    if (d.contact) {
      // Trimming after the join covers missing halves as well: " Ada" and "Rossi " give "Ada
      // Rossi", and an empty last name leaves no trailing space. If both are blank the result is
      // empty and DeskText drops the name.
      c.display_name =
          DeskText(std::string(booking::TrimSpace(d.contact->first_name + " " +
                                                  d.contact->last_name)));
    }
    out.customer = std::move(c);
  }
  // Independent of the customer above: a booking may have a contact without a customer id, or an
  // id without a contact.
  if (d.contact) {
    api::OnlineContact k;
    k.first_name = d.contact->first_name;
    k.last_name = d.contact->last_name;
    k.email = d.contact->email;
    k.phone = DeskText(d.contact->phone);
    k.country = d.contact->country;
    k.locale = api::Locale(d.contact->locale);
    out.contact = std::move(k);
  }
  out.people_on_board = DeskPositive(d.people_on_board);
  out.expected_arrival_time = DeskText(d.expected_arrival_time);
  out.notes = DeskText(d.notes);
  if (!d.locale.empty()) out.locale = api::Locale(d.locale);
  for (const booking::DeskDocument& doc : d.documents) {
    api::OnlineBookingDocument v;
    v.id = doc.id;
    v.type = api::DocumentType(doc.type);
    v.file_name = DeskText(doc.file_name);
    if (!doc.expires_on.IsZero()) v.expires_on = doc.expires_on.String();
    v.uploaded_at = doc.uploaded_at;
    v.verified_at = DeskTime(doc.verified_at);
    // The verifier depends on its own id, not on verified_at, so either can appear without the
    // other.
    if (!doc.verified_by_user_id.empty()) v.verified_by = DeskUser(doc.verified_by_user_id, names);
    out.documents.push_back(std::move(v));
  }
  for (const booking::DeskConsent& k : d.consents) {
    api::OnlineBookingConsent v;
    v.kind = api::ConsentKind(k.kind);
    v.version = k.version;
    v.granted = k.granted;
    v.recorded_at = k.recorded_at;
    out.consents.push_back(std::move(v));
  }
  out.payment = OnlinePaymentView(d.payment);
  out.approved_at = DeskTime(d.approved_at);
  if (!d.approved_by_user_id.empty()) out.approved_by = DeskUser(d.approved_by_user_id, names);
  out.rejected_at = DeskTime(d.rejected_at);
  out.reject_reason = DeskText(d.reject_reason);
  return out;
}

}  // namespace vorlo::http::view
