// The public booking flow's handlers and the conversion of the booking service's results into
// the answer records. Each handler sets the booking headers first, so that its problem answers
// carry them too, checks what it must before the one service call, and leaves every other
// refusal to the service and the error map.
#include "http/public/booking.h"

#include <exception>
#include <utility>

#include "base/netip.h"
#include "domain/auth/errors.h"
#include "domain/booking/errors.h"
#include "domain/document/errors.h"
#include "http/admin/frame.h"
#include "http/api/binding.h"
#include "http/api/params.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/view/online_booking.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::publicapi {

namespace {

using admin::Answer;
using admin::DecodeBody;
using admin::WriteEmpty;
using admin::WriteRecord;

// The name of a file sent without one.

std::optional<std::string> NonEmpty(const std::string& s) {
  // Lets optional text leave the answer instead of being sent as an empty string. The string is
  // copied, so the result does not depend on the source record's lifetime.
  if (s.empty()) return std::nullopt;
  return s;
}

// Zero and negative numbers both count as "not set": 0 and -5 give no value, 1 gives 1. Use it
// only where a real zero need not be told apart from a missing one; the quote's amounts do not go
// through it.
std::optional<int64_t> Positive(int64_t v) {
  if (v <= 0) return std::nullopt;
  return v;
}

// The Italian text falling back to the English one, then to `fallback`.
api::I18nText Label(const booking::Name& n, std::string_view fallback = {}) {
  api::I18nText out;
  // English never borrows from the Italian text or from `fallback`. With both names empty and a
  // fallback of "x", the result is `it` = "x" and no `en`; with only `en` = "Berth", both come out
  // as "Berth".
  out.en = NonEmpty(n.en);
  out.it = !n.it.empty() ? n.it : !n.en.empty() ? n.en : std::string(fallback);
  return out;
}

// Each limit is dropped on its own when it is zero or less, so a category may be sent with a
// length limit and no beam limit.
api::BookingCategory CategoryOf(const booking::Category& c) {
  api::BookingCategory out;
  out.code = c.code;
  out.name = Label(c.name);
  out.max_loa_cm = Positive(c.max_loa_cm);
  out.max_beam_cm = Positive(c.max_beam_cm);
  return out;
}

booking::Vessel VesselOf(const api::BookingVesselInput& v) {
  booking::Vessel out;
  out.loa_cm = v.loa_cm;
  out.beam_cm = v.beam_cm;
  // An absent draft becomes 0, the service's form of "not given". BkBooking turns it back with
  // Positive, so the client never sees a draft of 0.
  out.draft_cm = v.draft_cm.value_or(0);
  out.hull_type = admin::EnumText(v.hull_type);
  return out;
}

// An absent list and an empty list give the same empty result. Item ids and quantities are passed
// on unchecked and in the order sent, repeated items included, so the service sees what the client
// asked for.
std::vector<booking::ServiceRequest> ServicesOf(
    const std::optional<std::vector<api::BookingServiceRequest>>& in) {
  std::vector<booking::ServiceRequest> out;
  if (!in) return out;
  for (const auto& s : *in) {
    booking::ServiceRequest r;
    r.item_id = s.item_id;
    r.qty_milli = s.qty_milli;
    out.push_back(std::move(r));
  }
  return out;
}

// For the operations that accept only the booking token. A missing token becomes an empty string
// rather than a refusal here, so the service decides the answer. GetBookingStatus builds its own
// pair because it passes the status token too.
booking::Tokens BookingTokenOnly(const std::optional<std::string>& token) {
  return booking::Tokens{.booking = token.value_or(""), .status = ""};
}

// Dereferences without a check. AddBookingOperations registers nothing when the pointer is null,
// which is what allows the handlers to rely on it.
const booking::Service& BookingOf(const Handler& h) { return *h.booking; }

}  // namespace

// Must run before anything is written to `w`. The handlers call it ahead of DecodeBody, so a
// refused body carries these headers as well. GetBookingConfig calls it only when it fails, since
// its success answer may be cached.
void BkHeaders(server::ResponseWriter& w) {
  w.headers().Set("Cache-Control", "no-store");
  w.headers().Set("Referrer-Policy", "no-referrer");
  w.headers().Set("X-Robots-Tag", "noindex");
}

// A default-constructed Time stands for "no time" in the service's records. It becomes an absent
// member here, so the client does not receive a meaningless date.
std::optional<Time> BkTime(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

// `member` is the request field named in the refusal. The call belongs inside the callable given
// to Answer, because the handlers have no catch of their own for what it throws.
calendar::Date BkDate(std::string_view text, std::string_view member) {
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    // ThrowRules has to leave by throwing: no return follows it, and reaching the end of a
    // function that returns a value is undefined behaviour.
    booking::ThrowRules(std::string(member), "invalid");
  }
}

// Everything is converted even when `enabled` is false, so the client has to look at that flag
// itself. `s` refers into `c` and serves only during the call; the answer holds its own values.
api::BookingConfig BkConfig(const booking::Config& c) {
  const onlineconf::Settings& s = c.settings;
  api::BookingConfig out;
  out.enabled = c.enabled;
  out.payable = c.payable;
  out.currency = c.currency;
  out.rules = view::BookingRulesOf(s);
  for (const auto& cat : c.categories) out.categories.push_back(CategoryOf(cat));
  for (const auto& svc : c.services) {
    api::BookingServiceOption o;
    o.item_id = svc.item_id;
    o.name = Label(svc.name);
    // The description is left out altogether when both languages are empty. Otherwise each
    // language stands alone: unlike the name, a missing Italian description is not filled from the
    // English one.
    if (!svc.description.it.empty() || !svc.description.en.empty()) {
      api::I18nTextOptional d;
      d.it = NonEmpty(svc.description.it);
      d.en = NonEmpty(svc.description.en);
      o.description = std::move(d);
    }
    o.unit = api::ItemUnit(svc.unit);
    // A price or maximum quantity of 0 is sent as absent, not as 0.
    o.unit_price_cents = Positive(svc.unit_price_cents);
    o.max_qty_milli = Positive(svc.max_qty_milli);
    o.default_selected = svc.default_selected;
    out.services.push_back(std::move(o));
  }
  out.payment_mode = api::OnlinePaymentMode(s.payment_mode);
  out.deposit_bp = s.deposit_bp;
  out.cancellation_tiers = view::CancellationTiersOf(s.cancellation_tiers);
  out.approval_loa_over_cm = s.approval.loa_over_cm;
  out.approval_always = s.approval.always;
  out.required_fields = view::RequiredFieldsOf(s.required_fields);
  for (const auto& t : c.texts) {
    api::BookingTextRef ref;
    ref.kind = api::BookingTextKind(t.kind);
    ref.version = t.version;
    ref.text = view::BookingI18nTextOf(t.text);
    out.texts.push_back(std::move(ref));
  }
  out.theme.preset = s.theme_preset;
  out.theme.hide_header_in_embed = s.hide_header_in_embed;
  out.arrival_info = view::ArrivalInfoOf(s.arrival_info);
  out.show_feet = s.show_feet;
  return out;
}

api::BookingAvailability BkAvailability(const booking::Availability& a) {
  api::BookingAvailability out;
  out.arrival = a.arrival.String();
  out.departure = a.departure.String();
  out.nights = a.nights;
  // The reason is converted only when there is one, so an empty text never reaches the enum and
  // the member stays absent.
  if (!a.reason.empty()) out.reason = api::BookingBlockReason(a.reason);
  for (const auto& c : a.categories) {
    api::BookingCategoryAvailability ca;
    ca.code = c.code;
    ca.name = Label(c.name);
    ca.available = c.available;
    ca.approval_required = c.approval_required;
    // A starting price is given only for a category that can be booked; for the others any price
    // in the service's result is withheld. An available category with a price of 0 also goes
    // without one.
    if (c.available) ca.from_cents = Positive(c.from_cents);
    out.categories.push_back(std::move(ca));
  }
  return out;
}

// Shared by the quote, create and booking answers, so a change here shows in all of them. Amounts
// are copied as the service computed them; nothing is added up or checked again.
api::BookingQuote BkQuote(const booking::Quote& q) {
  api::BookingQuote out;
  out.category = q.category;
  out.nights = q.nights;
  for (const auto& l : q.lines) {
    api::BookingPriceLine line;
    line.kind = api::BookingPriceLineKind(l.kind);
    // A line without a name in either language shows its kind as the Italian text, so that it
    // never appears unlabelled.
    line.label = Label(l.label, l.kind);
    line.item_id = NonEmpty(l.item_id);
    line.qty_milli = l.qty_milli;
    // Not passed through Positive, so zero and negative totals survive: a line of -500 cents is
    // sent as -500.
    line.total_cents = l.total_cents;
    out.lines.push_back(std::move(line));
  }
  out.total_cents = q.total_cents;
  out.net_cents = q.net_cents;
  out.vat_cents = q.vat_cents;
  out.due_now_cents = q.due_now_cents;
  // The mode and the currency below are filled in when the quote leaves them empty, so the client
  // gets a usable value for both.
  out.payment_mode = api::OnlinePaymentMode(q.payment_mode.empty() ? "full" : q.payment_mode);
  out.cancellation_tiers = view::CancellationTiersOf(q.cancellation_tiers);
  out.promo_applied = q.promo_applied;
  out.approval_required = q.approval_required;
  out.currency = q.currency.empty() ? "EUR" : q.currency;
  return out;
}

// Keeps order and count: one answer record for each document given. UploadBookingDocument relies
// on this when it takes the first element.
std::vector<api::BookingDocument> BkDocuments(const std::vector<booking::Document>& docs) {
  std::vector<api::BookingDocument> out;
  for (const auto& d : docs) {
    api::BookingDocument doc;
    doc.id = d.id;
    doc.type = api::BookingDocumentType(d.type);
    doc.uploaded_at = d.uploaded_at;
    doc.verified = d.verified;
    out.push_back(std::move(doc));
  }
  return out;
}

// The full view of a booking, used for reading one and for the answer after its details are
// submitted, so both show the same members.
api::Booking BkBooking(const booking::Booking& b) {
  api::Booking out;
  out.booking_id = b.booking_id;
  out.reference = b.reference;
  out.status = api::OnlineBookingStatus(b.status);
  out.category = b.category;
  out.arrival = b.arrival.String();
  out.departure = b.departure.String();
  out.vessel.loa_cm = b.vessel.loa_cm;
  out.vessel.beam_cm = b.vessel.beam_cm;
  out.vessel.draft_cm = Positive(b.vessel.draft_cm);
  // The hull type may still be empty on a booking, so the enum is built only from a non-empty
  // text.
  if (!b.vessel.hull_type.empty()) out.vessel.hull_type = api::HullType(b.vessel.hull_type);
  out.vessel.name = NonEmpty(b.vessel.name);
  out.hold_expires_at = BkTime(b.hold_expires_at);
  out.approval_deadline = BkTime(b.approval_deadline);
  out.quote = BkQuote(b.quote);
  out.approval_required = b.approval_required;
  out.details_complete = b.details_complete;
  out.amount_due_now_cents = b.amount_due_now;
  out.documents = BkDocuments(b.documents);
  for (const auto& t : b.missing_documents) {
    out.missing_documents.push_back(api::BookingDocumentType(t));
  }
  return out;
}

namespace {

// The client address the router-wide middleware resolved, when it is one.
std::optional<IPAddr> ClientAddr(const Context& ctx) {
  auto info = reqctx::From(ctx);
  if (info == nullptr || info->client_ip.empty()) return std::nullopt;
  try {
    return ParseIPAddr(info->client_ip);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

// Derives a key for the client's network rather than for the single client. IPv4 clients that
// differ only in the last byte share a key, as do IPv6 clients with the same first six bytes.
// Without a usable address the key is empty, not the hash of an empty text.
std::string ClientKey(const Context& ctx) {
  std::optional<IPAddr> ip = ClientAddr(ctx);
  if (!ip) return "";
  IPAddr a = ip->WithoutZone();
  const auto& b = a.bytes();
  bool mapped = a.Is6();
  // An IPv4 address mapped into IPv6 has ten zero bytes, then two of 0xff, then the four IPv4
  // bytes. For plain IPv4, `mapped` starts false and none of these bytes is read.
  for (int i = 0; i < 10 && mapped; ++i) mapped = b[i] == 0;
  if (mapped) mapped = b[10] == 0xff && b[11] == 0xff;
  // Without this step the first 48 bits of every mapped address would be zero, and all such IPv4
  // clients would share one key. `b` may refer into the old `a`, so it must not be read after the
  // assignment.
  if (mapped) a = IPAddr::V4({b[12], b[13], b[14], b[15]});
  // Masking clears the host bits before the text is made, so neighbours in a network yield the
  // same string and therefore the same hash.
  std::string prefix = IPPrefix(a, a.Is4() ? 24 : 48).Masked().String();
  // Keeps the first 16 hex digits, which is 64 bits of the hash.
  return booking::SHA256Hex(prefix).substr(0, 16);
}

// Gives the whole address, with no masking and no unwrapping of mapped IPv4, in contrast to
// ClientKey. An unknown address gives an empty string.
std::string RemoteIP(const Context& ctx) {
  std::optional<IPAddr> ip = ClientAddr(ctx);
  return ip ? ip->String() : "";
}

// Hashes the decoded record encoded again, not the bytes received, so spacing in the client's JSON
// does not alter the hash. Adding a member to the record can change the hash of otherwise equal
// requests.
std::string BodyHash(const api::BookingCreate& body) {
  return booking::SHA256Hex(api::EncodeRecord(body));
}

namespace {

// Catches errors itself instead of using Answer, because success and failure need different
// headers. The cacheable header is set only once the service call has succeeded; set earlier, it
// could end up on a problem answer.
void GetBookingConfig(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view slug) {
  booking::Config c;
  try {
    c = BookingOf(h).GetConfig(ctx, slug);
  } catch (const Error& e) {
    BkHeaders(w);
    respond::Error(w, ctx, req, e);
    return;
  }
  // The one booking answer that may be kept: it names nobody.
  w.headers().Set("Cache-Control", "public, max-age=60");
  WriteRecord(w, 200, BkConfig(c));
}

void GetBookingAvailability(const Handler& h, const Context& ctx, ResponseWriter& w,
                            Request& req, std::string_view slug,
                            const api::GetBookingAvailabilityParams& p) {
  BkHeaders(w);
  Answer(ctx, w, req, [&] {
    booking::AvailabilityInput in;
    in.vessel_id = p.vessel_id.value_or("");
    in.client_key = ClientKey(ctx);
    in.session_token = p.vorlo_customer_session.value_or("");
    // Dates are parsed before the vessel check, so a request with both a bad date and no vessel is
    // refused for the date.
    in.arrival = BkDate(p.arrival, "arrival");
    in.departure = BkDate(p.departure, "departure");
    // Sizes matter only when no vessel id is given, and then length and beam are both required
    // while draft may be absent. With an id, any sizes in the request are ignored.
    if (in.vessel_id.empty()) {
      if (!p.loa_cm || !p.beam_cm) throw auth::MakeValidationError("loa_cm", "required");
      in.vessel.loa_cm = *p.loa_cm;
      in.vessel.beam_cm = *p.beam_cm;
      in.vessel.draft_cm = p.draft_cm.value_or(0);
      in.vessel.hull_type = admin::EnumText(p.hull_type);
    }
    WriteRecord(w, 200, BkAvailability(BookingOf(h).GetAvailability(ctx, slug, in)));
  });
}

void QuoteBooking(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view slug) {
  BkHeaders(w);
  api::BookingQuoteInput body;
  // On false the handler stops without writing, since DecodeBody was given `w` and the request to
  // answer the refusal itself. Decoding stays outside Answer for that reason.
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    booking::QuoteInput in;
    in.vessel = VesselOf(body.vessel);
    in.category = body.category;
    in.services = ServicesOf(body.services);
    in.promo_code = body.promo_code.value_or("");
    in.arrival = BkDate(body.arrival, "arrival");
    in.departure = BkDate(body.departure, "departure");
    WriteRecord(w, 200, BkQuote(BookingOf(h).GetQuote(ctx, slug, in)));
  });
}

void CreateBooking(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view slug, const api::CreateBookingParams& p) {
  BkHeaders(w);
  api::BookingCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    booking::CreateInput in;
    // Travels with the idempotency key set below, so the service can compare the body of a
    // repeated request with the first one.
    in.body_sha256 = BodyHash(body);
    in.services = ServicesOf(body.services);
    // The vessel comes in the body or by id, and an empty id counts as none. When both are sent,
    // both are passed on and the choice is left to the service.
    if (body.vessel) {
      in.vessel = VesselOf(*body.vessel);
    } else if (body.vessel_id.value_or("").empty()) {
      throw auth::MakeValidationError("vessel", "required");
    }
    in.arrival = BkDate(body.arrival, "arrival");
    in.departure = BkDate(body.departure, "departure");
    in.vessel_id = body.vessel_id.value_or("");
    in.session_token = p.vorlo_customer_session.value_or("");
    in.category = body.category;
    in.promo_code = body.promo_code.value_or("");
    in.embed_parent_origin = body.embed_parent_origin.value_or("");
    in.locale = admin::EnumText(body.locale);
    in.idempotency_key = p.idempotency_key;
    in.bot_token = p.vorlo_bot_token.value_or("");
    in.remote_ip = RemoteIP(ctx);
    booking::Created c = BookingOf(h).Create(ctx, slug, in);
    api::BookingCreated out;
    out.booking_id = c.booking_id;
    out.reference = c.reference;
    // The token the client needs later: the operations on an existing booking take it back as a
    // parameter and hand it to the service.
    out.booking_token = c.booking_token;
    out.status = api::OnlineBookingStatus(c.status);
    out.hold_expires_at = c.hold_expires_at;
    out.quote = BkQuote(c.quote);
    out.approval_required = c.approval_required;
    out.amount_due_now_cents = c.amount_due_now;
    WriteRecord(w, 201, out);
  });
}

void GetBooking(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view slug, std::string_view id, const api::GetBookingParams& p) {
  BkHeaders(w);
  Answer(ctx, w, req, [&] {
    booking::Booking b = BookingOf(h).Get(ctx, slug, id, BookingTokenOnly(p.vorlo_booking_token));
    WriteRecord(w, 200, BkBooking(b));
  });
}

void AbandonBooking(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view slug, std::string_view id,
                    const api::AbandonBookingParams& p) {
  BkHeaders(w);
  Answer(ctx, w, req, [&] {
    BookingOf(h).Abandon(ctx, slug, id, BookingTokenOnly(p.vorlo_booking_token));
    // Reached only if Abandon did not throw, so a 204 means the service accepted the request.
    WriteEmpty(w, 204);
  });
}

void SubmitBookingDetails(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view slug, std::string_view id,
                          const api::SubmitBookingDetailsParams& p) {
  BkHeaders(w);
  api::BookingDetailsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    booking::DetailsInput in;
    in.customer.first_name = body.customer.first_name;
    in.customer.last_name = body.customer.last_name;
    in.customer.email = body.customer.email;
    in.customer.phone = body.customer.phone.value_or("");
    in.customer.country = body.customer.country;
    in.customer.locale = std::string(body.customer.locale.value());
    in.vessel.name = body.vessel.name;
    in.vessel.registration = body.vessel.registration.value_or("");
    in.vessel.flag = body.vessel.flag.value_or("");
    in.vessel.hull_type = std::string(body.vessel.hull_type.value());
    in.vessel.draft_cm = body.vessel.draft_cm.value_or(0);
    // Absent optional numbers become 0 and absent texts become empty, here and for the marketing
    // version below, so the service cannot tell "0" from "not sent".
    in.people_on_board = body.people_on_board.value_or(0);
    in.expected_arrival_time = body.expected_arrival_time.value_or("");
    in.notes = body.notes.value_or("");
    in.consents.terms_version = body.consents.terms_version;
    in.consents.privacy_version = body.consents.privacy_version;
    in.consents.marketing = body.consents.marketing;
    in.consents.marketing_version = body.consents.marketing_version.value_or(0);
    // `in` is moved because this is its last use; nothing may read it after the call. The answer
    // is built from the booking the service returns, not from the submitted input.
    WriteRecord(w, 200,
                BkBooking(BookingOf(h).SubmitDetails(ctx, slug, id,
                                                     BookingTokenOnly(p.vorlo_booking_token),
                                                     std::move(in))));
  });
}

void UploadBookingDocument(const Handler& h, const Context& ctx, ResponseWriter& w,
                           Request& req, std::string_view slug, std::string_view id,
                           const api::UploadBookingDocumentParams& p) {
  BkHeaders(w);
  // The request body is the file itself, so there is no DecodeBody here. Type, name and expiry
  // come from the parameters, and the content type from the request header as the client declared
  // it.
  Answer(ctx, w, req, [&] {
    booking::DocumentUpload up;
    up.type = std::string(p.type.value());
    up.content_type = std::string(req.headers().Get("Content-Type"));
    up.file_name = p.x_file_name.value_or("");
    // Covers both a missing name and one sent empty.
    if (up.file_name.empty()) up.file_name = std::string(kBookingDocumentName);
    // Checked before the body is read, so a bad date is refused without taking in the file. It is
    // reported as a validation error, not through BkDate and its rules error.
    if (p.expires_on) {
      try {
        up.expires_on = calendar::Parse(*p.expires_on);
      } catch (const Error&) {
        throw auth::MakeValidationError("expires_on", "invalid");
      }
    }
    // The limit must be set before ReadAll, which gathers the whole body in memory; set
    // afterwards, it would no longer bound what is read.
    req.body().LimitTo(static_cast<int64_t>(booking::kMaxDocumentBytes));
    try {
      up.body = req.body().ReadAll();
    } catch (const Error&) {
      throw Error(document::kErrFileTooLarge);
    }
    booking::Document d = BookingOf(h).UploadDocument(ctx, slug, id,
                                                      BookingTokenOnly(p.vorlo_booking_token), up);
    // Reuses the list conversion for a single document. One document in gives one out, so front()
    // has an element to return.
    std::vector<api::BookingDocument> out = BkDocuments({d});
    WriteRecord(w, 201, out.front());
  });
}

void StartBookingPayment(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view slug, std::string_view id,
                         const api::StartBookingPaymentParams& p) {
  BkHeaders(w);
  api::BookingPayInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    booking::PayResult r = BookingOf(h).StartPayment(
        ctx, slug, id, BookingTokenOnly(p.vorlo_booking_token), body.return_to.value_or(""));
    api::BookingPayResult out;
    out.status = api::OnlineBookingStatus(r.status);
    out.status_token = r.status_token;
    // Absent when the service returns no address to go to, so the client must be ready to continue
    // from the status alone.
    out.redirect_url = NonEmpty(r.redirect_url);
    WriteRecord(w, 200, out);
  });
}

void GetBookingStatus(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view slug, std::string_view id,
                      const api::GetBookingStatusParams& p) {
  BkHeaders(w);
  Answer(ctx, w, req, [&] {
    // Both tokens are passed, either of them possibly empty, and the service decides which one is
    // enough.
    booking::Tokens t{.booking = p.vorlo_booking_token.value_or(""),
                      .status = p.vorlo_status_token.value_or("")};
    booking::StatusView s = BookingOf(h).Status(ctx, slug, id, t);
    api::BookingStatusView out;
    out.booking_id = s.booking_id;
    out.reference = s.reference;
    out.status = api::OnlineBookingStatus(s.status);
    out.verifying = s.verifying;
    out.hold_expires_at = BkTime(s.hold_expires_at);
    WriteRecord(w, 200, out);
  });
}

// A booking operation with the slug, the booking id and its parameter record.
template <class P>
using BookingMethod = void (*)(const Handler&, const Context&, ResponseWriter&, Request&,
                               std::string_view, std::string_view, const P&);

// P ties the handler to its parameter record: ParamsOf is asked for the same type the handler
// takes, so a mismatch between the two cannot compile. The record held in `params` must still be a
// P at run time.
template <class P>
void BindBooking(OperationTable& ops, std::string_view id, BookingMethod<P> m) {
  // `m` is a plain function pointer captured by value, so the stored callable outlives this call.
  // The Handler is taken at call time as `hh` instead of being captured.
  ops[id] = [m](const Handler& hh, const Context& ctx, ResponseWriter& w, Request& req,
                const api::PathValues& path, const std::any& params) {
    m(hh, ctx, w, req, path.Get("slug"), path.Get("bookingId"), api::ParamsOf<P>(params));
  };
}

}  // namespace

// With no booking service nothing is added to the table. The check is made on `h`, while the
// stored callables use the Handler they are later given, so that one must have its booking service
// set too.
void AddBookingOperations(const Handler& h, OperationTable& ops) {
  if (h.booking == nullptr) return;
  // The operations without a booking id are bound by hand, as their handlers do not fit
  // BindBooking's signature. This one and the quote take no parameter record and ignore the last
  // argument.
  ops["getBookingConfig"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                               Request& req, const api::PathValues& path, const std::any&) {
    GetBookingConfig(hh, ctx, w, req, path.Get("slug"));
  };
  ops["quoteBooking"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                           Request& req, const api::PathValues& path, const std::any&) {
    QuoteBooking(hh, ctx, w, req, path.Get("slug"));
  };
  ops["getBookingAvailability"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                                     Request& req, const api::PathValues& path,
                                     const std::any& params) {
    GetBookingAvailability(hh, ctx, w, req, path.Get("slug"),
                           api::ParamsOf<api::GetBookingAvailabilityParams>(params));
  };
  ops["createBooking"] = [](const Handler& hh, const Context& ctx, ResponseWriter& w,
                            Request& req, const api::PathValues& path, const std::any& params) {
    CreateBooking(hh, ctx, w, req, path.Get("slug"),
                  api::ParamsOf<api::CreateBookingParams>(params));
  };
  // Operations on an existing booking share one shape. A new one needs a handler with the
  // BookingMethod signature and its own parameter record, named explicitly here.
  BindBooking<api::GetBookingParams>(ops, "getBooking", &GetBooking);
  BindBooking<api::AbandonBookingParams>(ops, "abandonBooking", &AbandonBooking);
  BindBooking<api::SubmitBookingDetailsParams>(ops, "submitBookingDetails",
                                               &SubmitBookingDetails);
  BindBooking<api::UploadBookingDocumentParams>(ops, "uploadBookingDocument",
                                                &UploadBookingDocument);
  BindBooking<api::StartBookingPaymentParams>(ops, "startBookingPayment", &StartBookingPayment);
  BindBooking<api::GetBookingStatusParams>(ops, "getBookingStatus", &GetBookingStatus);
}

}  // namespace vorlo::http::publicapi
