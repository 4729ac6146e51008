// What the reservation, signature and collection services tell the handover, inside their own
// transactions: a confirmed booking gets its contract document, a booking that ends without a
// rental settles its charges and lets go of its deposit, a re-priced one keeps its main charge
// in step, and the contract's signature and the card deposit's release are recorded.
#include <nlohmann/json.hpp>

#include "domain/collect/service.h"
#include "domain/docs/service.h"
#include "domain/auth/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "domain/signature/service.h"
#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/payment_intents.h"

namespace vorlo::rental::handover {

namespace {

// Lets the reservation service reach the handover through its own interface. The calls pass
// straight on with the caller's transaction, so an error thrown by the handover reaches the code
// that holds that transaction.
class BookingHooksOf final : public reservation::Hooks {
 public:
  explicit BookingHooksOf(const Service& s) : s_(s) {}
  void RentalConfirmedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, const store::RentalBooking& b) override {
    s_.RentalConfirmedTx(ctx, tx, scope, actor, b);
  }
  void RentalEndedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                     const audit::Actor& actor, const store::RentalBooking& b) override {
    s_.RentalEndedTx(ctx, tx, scope, actor, b);
  }
  void RentalRepricedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, const reservation::RepriceResult& r) override {
    s_.AdjustMainChargeTx(ctx, tx, scope, actor, r.booking);
  }

 private:
  const Service& s_;
};

class ContractSubject final : public signature::Subject {
 public:
  explicit ContractSubject(const Service& s) : s_(s) {}
  // Must stay equal to the kind that RentalEndedTx passes to CancelTx, or ending a booking would
  // not address its signature request.
  std::string Kind() const override { return "rental"; }
  void OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view) override {
    s_.ContractFailedTx(ctx, tx, scope, subject_id);
  }
  void OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view signed_document_id,
                  Time signed_at) override {
    s_.ContractSignedTx(ctx, tx, scope, subject_id, signed_document_id, signed_at);
  }

 private:
  const Service& s_;
};

}  // namespace

// The returned object keeps a reference to this service, not a share in it, so the service must
// outlive every holder of the pointer. The same goes for SignatureSubject.
std::shared_ptr<reservation::Hooks> Service::BookingHooks() const {
  return std::make_shared<BookingHooksOf>(*this);
}

std::shared_ptr<signature::Subject> Service::SignatureSubject() const {
  return std::make_shared<ContractSubject>(*this);
}

void Service::RentalConfirmedTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                const store::RentalBooking& b) const {
  if (d_.docs == nullptr) return;
  // Here not found is the case that continues: an existing contract document ends the call, so
  // confirming the same booking again does not compose a second one.
  try {
    store::RentalDocument(ctx, tx, scope, "rental_contract", b.id);
    return;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  docs::ComposeRequest req;
  req.kind = "rental_contract";
  req.subject_type = "rental_booking";
  req.subject_id = b.id;
  req.pdfa = true;
  // Only a user's id is recorded as the creator; for other actor types the field stays empty.
  req.created_by = actor.type == "user" ? actor.id : "";
  d_.docs->ComposeTx(ctx, tx, scope, req);
}

void Service::RentalEndedTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            const store::RentalBooking& b) const {
  // A no-show still owes the main charge, so it is created if absent, while a cancellation cancels
  // it. Any other status leaves the charge alone.
  if (b.status == "no_show") {
    EnsureMainChargeTx(ctx, tx, scope, actor, b);
  } else if (b.status == "cancelled") {
    CancelMainChargeTx(ctx, tx, scope, actor, b);
  }
  // Runs for every ended booking, so it has to stay ahead of the deposit returns below.
  if (d_.signatures != nullptr) d_.signatures->CancelTx(ctx, tx, scope, "rental", b.id);
  // Only a card pre-authorisation with an intent is released here; other deposit modes are left as
  // they are.
  if (b.deposit_mode != "preauth" || b.deposit_intent_id.empty()) return;
  Time now = Now();
  // Nothing is held on the card yet, so booking and intent are closed in this transaction and
  // VoidIntent is not called.
  if (b.deposit_status == "pending") {
    store::SetRentalBookingDeposit(ctx, tx, scope, {{"deposit_status", store::Value("released")}},
                                   b.id, now);
    store::SetIntentStatus(ctx, tx, scope, b.deposit_intent_id, {"created", "open"}, "cancelled",
                           "", now);
    return;
  }
  // Statuses such as "released" or "capture_pending" stop here, so a repeated call does not start
  // a second release.
  if (b.deposit_status != "authorized") return;
  // The card stays held until the provider confirms the release: the booking waits in
  // capture_pending with nothing to take, the release hook marks it released, and the deposit
  // job voids again whatever a failed call here left behind.
  store::SetRentalBookingDeposit(ctx, tx, scope,
                                 {{"deposit_status", store::Value("capture_pending")},
                                  {"deposit_decision_cents", store::Value(int64_t{0})}},
                                 b.id, now);
  if (d_.collect == nullptr) return;
  // The callback runs after this function has returned, so it takes copies of the scope and intent
  // id rather than references to the caller's booking. The detached context keeps a request
  // cancelled in the meantime from stopping the release.
  std::string intent = b.deposit_intent_id;
  Context detached = ctx.WithoutCancel();
  // Waiting for the commit keeps the card hold in place if the transaction rolls back, since a
  // void at the provider could not be rolled back with it.
  store::AfterCommit(ctx, [this, scope, intent, detached] {
    try {
      d_.collect->VoidIntent(detached, scope, intent);
    } catch (const std::exception& e) {
      d_.log.Warn("rental pre-authorisation not voided", {{"intent_id", intent}, {"err", e.what()}});
    }
  });
}

// Shared by both signature callbacks; turns the store's not-found error into the one GetHandover
// also gives.
store::RentalBooking Service::ContractBooking(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope,
                                              std::string_view booking_id) const {
  try {
    return store::GetRentalBooking(ctx, tx, scope, booking_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Sets nothing on the booking itself: LoadDraft reads contract_signed from the signature's own
// status. This adds the audit entry, under the system actor and with the time in UTC, and
// announces the change.
void Service::ContractSignedTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, std::string_view booking_id,
                               std::string_view signed_document_id, Time signed_at) const {
  store::RentalBooking b = ContractBooking(ctx, tx, scope, booking_id);
  nlohmann::ordered_json diff = {{"signed_document_id", signed_document_id},
                                 {"at", store::FormatTime(store::UTC(signed_at))}};
  Audit(ctx, tx, scope, audit::Actor{"system", ""}, "rental_booking.contract_signed",
        "rental_booking", b.id, diff.dump());
  Changed(ctx, tx, scope, b, "contract");
}

// A failed signature is announced under the same "contract" topic as a signed one, but leaves no
// audit entry here.
void Service::ContractFailedTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               std::string_view booking_id) const {
  Changed(ctx, tx, scope, ContractBooking(ctx, tx, scope, booking_id), "contract");
}

}  // namespace vorlo::rental::handover
