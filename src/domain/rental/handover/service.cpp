// The frame of the handover service: authorisation, time, audit and events, booking locks and
// views, the renter's name and the sealed identity.
#include "domain/rental/handover/service.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/rental/slots/slots.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/rental/handover/errors.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/rental_settings.h"

namespace vorlo::rental::handover {

// The walk-in renter's contact as the reservation service seals it.
std::string RenterContext(std::string_view booking_id) {
  // The text is part of the seal: it has to equal the reservation service's word for word, or the
  // renter's contact cannot be opened here.
  return "rental booking renter:" + std::string(booking_id);
}

// Sealing in PutIdentity and opening in OpenIdentity both go through here. Changing the prefix
// would leave the identities already stored unreadable.
std::string IdentityContext(std::string_view handover_id) {
  return "rental-identity:" + std::string(handover_id);
}

// Splits the text into whole characters first, so a multi-byte character is neither cut nor shown
// as several stars. The pieces are views into `text`, copied into the result before returning.
std::string Mask(std::string_view text) {
  std::string_view t = TrimSpace(text);
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < t.size();) {
    size_t start = i;
    DecodeRune(t, i);
    chars.push_back(t.substr(start, i - start));
  }
  std::string out;
  // Seven characters hide four, so "AB12345" gives "****345"; three or fewer are hidden entirely,
  // so a short number is not shown in full.
  size_t hidden = chars.size() <= 3 ? chars.size() : chars.size() - 3;
  out.append(hidden, '*');
  for (size_t i = hidden; i < chars.size(); ++i) out.append(chars[i]);
  return out;
}

std::unique_ptr<Service> Service::NewService(Deps deps) {
  return std::make_unique<Service>(std::move(deps));
}

// Hands `this` to the document service and to the ledger's cancel hook, so the service must stay
// at its address and outlive their use of it. Either collaborator may be absent, and its
// registration is then skipped.
Service::Service(Deps deps) : d_(std::move(deps)) {
  if (d_.docs != nullptr) d_.docs->RegisterDataSource(NewDocumentSource(this));
  if (d_.charges != nullptr) {
    d_.charges->SetCancelHook(
        "rental", [this](const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, const store::Charge& c) {
          OnChargeCancelledTx(ctx, tx, scope, actor, c);
        });
  }
}

// The permission comes first, then each row is looked up within the marina's scope. These checks
// hold no lock, so a change has to lock and read its rows again inside its transaction.
store::MarinaScope Service::Authorize(
    const Context& ctx, const Principal& p, std::string_view marina,
    std::initializer_list<std::pair<std::string_view, std::string_view>> rows) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kRentalManage);
  for (const auto& [table, id] : rows) {
    try {
      store::RentalExists(ctx, *d_.db, scope, table, id);
    } catch (const Error& e) {
      // The store's "not found" becomes the auth one, so a booking of another marina and one that
      // does not exist give the same answer.
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  }
  return scope;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The day is taken in the marina's zone, not in UTC: two hours ahead of UTC, 22:30 UTC on 9 July
// is already 10 July there.
calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  auto zone = store::MarinaLocation(ctx, r, scope);
  return calendar::In(Now(), zone.get());
}

// Written through the caller's runner, so within a transaction the entry commits or rolls back
// with the change it describes. Without an audit writer nothing is recorded and the change still
// goes through.
void Service::Audit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string diff) const {
  if (d_.audit == nullptr) return;
  d_.audit->Write(ctx, tx,
                  audit::InMarina(scope, actor, action, entity_type, entity_id, std::move(diff)));
}

// The event is built from `b` as passed, so callers must hand over the booking with its new status
// and dates. It is written through the caller's runner, like the audit entry.
void Service::Changed(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::RentalBooking& b, std::string_view change) const {
  if (d_.outbox == nullptr) return;
  event::RentalData data;
  data.booking_id = b.id;
  data.unit_id = b.unit_id;
  data.skipper_id = b.skipper_id;
  data.status = b.status;
  data.change = change;
  data.starts_on = b.starts_on.String();
  data.ends_on = b.ends_on.String();
  d_.outbox->Write(ctx, tx, scope, "rental.changed", data);
}

// A missing snapshot and one that cannot be decoded both give an empty snapshot, so callers cannot
// tell them apart from the result.
price::Snapshot Service::SnapshotOf(const store::RentalBooking& b) {
  if (b.price_snapshot.empty()) return {};
  try {
    return price::DecodeSnapshot(b.price_snapshot.bytes());
  } catch (const Error&) {
    return {};
  }
}

// The checks come after the lock, so version and status cannot change between the test and the
// caller's writes. A wrong version is reported before a wrong status.
store::RentalBooking Service::Lock(const Context& ctx, store::Tx& tx,
                                   const store::MarinaScope& scope, std::string_view booking_id,
                                   int64_t expected,
                                   std::initializer_list<std::string_view> allowed) const {
  store::RentalBooking b = d_.reservations->LockBookingTx(ctx, tx, scope, booking_id);
  if (expected > 0 && expected != b.version) throw Error(kErrVersionMismatch);
  if (allowed.size() > 0 &&
      std::find(allowed.begin(), allowed.end(), std::string_view(b.status)) == allowed.end()) {
    throw Error(kErrInvalidTransition);
  }
  return b;
}

// Prefers the reservation service's view. When that raises an Error, the permission is checked
// again here and a plainer view is built from the booking row and its price snapshot.
reservation::BookingView Service::BookingOf(const Context& ctx, const Principal& p,
                                            std::string_view marina,
                                            std::string_view booking_id) const {
  if (d_.reservations != nullptr) {
    try {
      return d_.reservations->Get(ctx, p, marina, booking_id);
    } catch (const Error&) {
      // Built here below, with the checks it needs.
    }
  }
  store::MarinaScope scope = Authorize(ctx, p, marina);
  reservation::BookingView v;
  try {
    v.booking = store::GetRentalBooking(ctx, *d_.db, scope, booking_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  v.snapshot = SnapshotOf(v.booking);
  v.kind = v.snapshot.kind;
  v.licence_required = v.snapshot.licence_required;
  v.fiscal_mode = v.booking.invoice_requested ? "invoice" : "receipt";
  auto zone = store::MarinaLocation(ctx, *d_.db, scope);
  // Slots are local to the marina, so its zone is needed to turn a date and slot into an instant.
  v.starts_at = slots::Instant(v.booking.starts_on, v.booking.start_slot, zone.get());
  v.ends_at = slots::Instant(v.booking.ends_on, v.booking.end_slot, zone.get());
  return v;
}

// A linked customer who cannot be read is no error: the sealed walk-in contact is tried next, and
// an empty name is the last resort.
std::string Service::RenterName(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope,
                                const store::RentalBooking& b) const {
  if (!b.customer_id.empty()) {
    try {
      return docs::PartyOf(store::GetCustomer(ctx, r, scope, b.customer_id)).display_name;
    } catch (const Error&) {
      // The sealed renter below, when there is one.
    }
  }
  std::optional<RenterContact> c = Renter(b);
  return c ? c->name : "";
}

// An empty result covers several cases: nothing stored, identity purged, no key ring, or a text
// that cannot be opened or is not a JSON object. Callers must not read it as proof that no
// identity was ever given.
std::optional<Identity> Service::OpenIdentity(const store::RentalHandover& h) const {
  if (h.identity_enc.empty() || d_.keys == nullptr) return std::nullopt;
  std::string plain;
  try {
    plain = d_.keys->DecryptString(h.identity_enc, IdentityContext(h.id));
  } catch (const Error&) {
    return std::nullopt;
  }
  // Parsing with exceptions off yields a discarded value on bad input; that is not an object, so
  // the next line catches it too.
  nlohmann::json o = nlohmann::json::parse(plain, nullptr, false);
  if (!o.is_object()) return std::nullopt;
  // A missing key or a value that is not a string reads as empty, so one odd field does not lose
  // the rest of the identity.
  auto text = [&o](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // A date that cannot be parsed counts as absent, the same as the empty string EncodeIdentity
  // writes for a zero date.
  auto date = [&](const char* key) {
    std::string t = text(key);
    if (t.empty()) return calendar::Date();
    try {
      return calendar::Parse(t);
    } catch (const Error&) {
      return calendar::Date();
    }
  };
  Identity id;
  id.document_type = text("document_type");
  id.document_number = text("document_number");
  id.document_expires_on = date("document_expires_on");
  id.document_issuer = text("document_issuer");
  id.licence_number = text("licence_number");
  id.licence_category = text("licence_category");
  id.licence_expires_on = date("licence_expires_on");
  return id;
}

}  // namespace vorlo::rental::handover
