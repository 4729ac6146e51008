// What the online collection service reports of a card deposit: the renter authorised it, an
// amount was captured (recorded as a deposit payment and kept as a retention), or the
// authorisation was released. Each runs in the collection service's transaction.
#include <nlohmann/json.hpp>

#include "domain/collect/service.h"
#include "domain/payment/service.h"
#include "domain/rental/handover/service.h"
#include "store/db/errors.h"
#include "store/payment_matches.h"
#include "store/rental_settings.h"

namespace vorlo::rental::handover {

// Keeps a booking's deposit columns in step with its card authorisation. DepositHooks hands the
// collection service an adapter that forwards each callback to the matching Service method, which
// finds the booking by the intent id, then writes the new status and an audit entry. FinalDeposit
// tells which statuses leave nothing to settle; an empty status counts as none, while pending,
// authorized, held and capture_pending are still open. Once a capture or release makes the status
// final, CloseIfDoneTx closes a booking that was already returned.
bool FinalDeposit(std::string_view status) {
  return status.empty() || status == "none" || status == "waived" || status == "released" ||
         status == "retained" || status == "partially_retained";
}

namespace {

class DepositHooksOf final : public collect::RentalDepositHooks {
 public:
  explicit DepositHooksOf(const Service& s) : s_(s) {}
  void OnRentalDepositAuthorizedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   const store::PaymentIntent& intent) const override {
    s_.DepositAuthorizedTx(ctx, tx, scope, actor, intent);
  }
  void OnRentalDepositCapturedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const store::PaymentIntent& intent, int64_t amount,
                                 std::string_view ref) const override {
    s_.DepositCapturedTx(ctx, tx, scope, actor, intent, amount, ref);
  }
  void OnRentalDepositVoidedTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               const store::PaymentIntent& intent) const override {
    s_.DepositVoidedTx(ctx, tx, scope, actor, intent);
  }

 private:
  // A reference without ownership: the Service must outlive every hooks object that DepositHooks
  // hands out.
  const Service& s_;
};

}  // namespace

std::shared_ptr<collect::RentalDepositHooks> Service::DepositHooks() const {
  return std::make_shared<DepositHooksOf>(*this);
}

// Finds the booking that currently refers to this intent. Only not-found becomes an empty result;
// other errors propagate, so a failed read is not mistaken for an abandoned authorisation.
std::optional<store::RentalBooking> Service::DepositBooking(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const store::PaymentIntent& intent) const {
  try {
    return store::RentalBookingByDepositIntent(ctx, tx, scope, intent.id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
}

// Chooses the item under which kept money is charged: the ledger's item for deposit retentions if
// there is one, otherwise the damage item of the settings. A failed ledger lookup is treated like
// an empty one.
std::string Service::RetentionItem(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope,
                                   const store::RentalSettings& settings) const {
  try {
    std::string item = store::LedgerOriginItemID(ctx, tx, scope, "deposit_retention");
    if (!item.empty()) return item;
  } catch (const Error&) {
    // The rental settings' damage item below.
  }
  return settings.damage_item_id;
}

// Decides from the struct it is given and does not read the row again, so callers must set
// deposit_status on their copy first. A returned booking with a released deposit is closed; one
// still checked out stays as it is.
void Service::CloseIfDoneTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                            const audit::Actor& actor, const store::RentalBooking& b) const {
  if (b.status == "returned" && FinalDeposit(b.deposit_status)) {
    d_.reservations->CloseTx(ctx, tx, scope, actor, b.id);
  }
}

void Service::DepositAuthorizedTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  const store::PaymentIntent& intent) const {
  std::optional<store::RentalBooking> b = DepositBooking(ctx, tx, scope, intent);
  // The booking counts as waiting for this card in three statuses, but only pending moves on
  // below. The other two mean the authorisation was already noted, and they must not lead to the
  // card being let go.
  bool waited = b && (b->deposit_status == "pending" || b->deposit_status == "authorized" ||
                      b->deposit_status == "capture_pending");
  if (!waited) {
    // No booking holds this authorisation any more (replaced by a desk deposit, released
    // with a cancelled booking): the card is let go after the commit.
    if (d_.collect == nullptr) return;
    // The callback runs after this method has returned, so it holds copies of the id and scope
    // instead of the intent reference. The detached context lets the release go on even if the
    // request is cancelled meanwhile.
    std::string id = intent.id;
    Context detached = ctx.WithoutCancel();
    store::AfterCommit(ctx, [this, scope, id, detached] {
      try {
        // The transaction has already committed when this runs, so a failure can no longer undo it
        // and is only logged.
        d_.collect->VoidIntent(detached, scope, id);
      } catch (const std::exception& e) {
        d_.log.Warn("rental pre-authorisation not voided", {{"intent_id", id}, {"err", e.what()}});
      }
    });
    return;
  }
  // A repeated report changes nothing, and a deposit already in capture_pending is not set back to
  // authorized.
  if (b->deposit_status != "pending") return;
  store::SetRentalBookingDeposit(ctx, tx, scope, {{"deposit_status", store::Value("authorized")}},
                                 b->id, Now());
  b->deposit_status = "authorized";
  Audit(ctx, tx, scope, actor, "rental_booking.deposit", "rental_booking", b->id,
        nlohmann::ordered_json{{"status", "authorized"}, {"intent_id", intent.id}}.dump());
  Changed(ctx, tx, scope, *b, "deposit");
}

// Records the captured money as a deposit payment, then retains that payment, then marks the
// booking. A booking that no longer refers to the intent is ignored.
void Service::DepositCapturedTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                const store::PaymentIntent& intent, int64_t amount,
                                std::string_view ref) const {
  std::optional<store::RentalBooking> b = DepositBooking(ctx, tx, scope, intent);
  if (!b) return;
  int64_t kept = amount;
  // The decided amount is both the ceiling and the fallback. With a decision of 12000, a report of
  // 30000 keeps 12000, a report of 0 keeps 12000, and a report of 8000 keeps 8000. Without a
  // decision the reported amount stands.
  if (b->deposit_decision_cents && (kept <= 0 || kept > *b->deposit_decision_cents)) {
    kept = *b->deposit_decision_cents;
  }
  // A stored payment id means this capture was already recorded, so a repeated report does not
  // create a second payment. With nothing to keep there is nothing to record either.
  if (!b->deposit_payment_id.empty() || kept <= 0) return;
  if (d_.payments == nullptr) throw Error("rental handover: payments not wired");
  store::RentalSettings settings = store::LoadRentalSettings(ctx, tx, scope);
  payment::RecordInput in;
  in.customer_id = intent.customer_id;
  in.kind = "deposit";
  in.method = "card_online";
  in.source = "provider";
  in.amount = kept;
  in.notes = "Cauzione noleggio";
  in.provider_code = intent.provider_code;
  in.provider_ref = std::string(ref);
  in.intent_id = intent.id;
  store::Payment pay = d_.payments->RecordTx(ctx, tx, scope, actor, in);
  payment::RetainDepositInput keep;
  // The retention refers to the payment by id, so the payment has to be recorded first.
  keep.deposit_payment_id = pay.id;
  keep.amount = kept;
  keep.fiscal_mode = b->invoice_requested ? "invoice" : "receipt";
  keep.item_id = RetentionItem(ctx, tx, scope, settings);
  keep.customer_id = b->customer_id;
  keep.booking_id = b->id;
  keep.reason = "Trattenuta cauzione noleggio";
  d_.payments->RetainDepositTx(ctx, tx, scope, actor, keep);
  // Compared with the whole deposit: of 30000, keeping 12000 is partial, while keeping 30000 is a
  // full retention.
  std::string status = kept < b->deposit_cents ? "partially_retained" : "retained";
  store::SetRentalBookingDeposit(ctx, tx, scope,
                                 {{"deposit_payment_id", store::Value(pay.id)},
                                  {"deposit_retained_cents", store::Value(kept)},
                                  {"deposit_status", store::Value(status)}},
                                 b->id, Now());
  b->deposit_status = status;
  Audit(ctx, tx, scope, actor, "rental_booking.deposit", "rental_booking", b->id,
        nlohmann::ordered_json{{"status", "captured"},
                               {"intent_id", intent.id},
                               {"payment_id", pay.id},
                               {"retained_cents", kept}}
            .dump());
  Changed(ctx, tx, scope, *b, "deposit");
  // Closing needs a full transaction, while the hook receives only a runner. If the runner is not
  // a store::Tx, the deposit is still updated but the booking is not closed here.
  if (auto* t = dynamic_cast<store::Tx*>(&tx)) CloseIfDoneTx(ctx, *t, scope, actor, *b);
}

// Also called by the settlement job, which locks the booking first, when an intent is already
// voided but its booking was still waiting.
void Service::DepositVoidedTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const audit::Actor& actor,
                              const store::PaymentIntent& intent) const {
  std::optional<store::RentalBooking> b = DepositBooking(ctx, tx, scope, intent);
  // A release reported after the deposit reached a final status is ignored, so it cannot overwrite
  // a retention or a waiver.
  if (!b || FinalDeposit(b->deposit_status)) return;
  store::SetRentalBookingDeposit(ctx, tx, scope,
                                 {{"deposit_status", store::Value("released")},
                                  {"deposit_retained_cents", store::Value(int64_t{0})}},
                                 b->id, Now());
  b->deposit_status = "released";
  Audit(ctx, tx, scope, actor, "rental_booking.deposit", "rental_booking", b->id,
        nlohmann::ordered_json{{"status", "released"}, {"intent_id", intent.id}, {"voided", true}}
            .dump());
  Changed(ctx, tx, scope, *b, "deposit");
  if (auto* t = dynamic_cast<store::Tx*>(&tx)) CloseIfDoneTx(ctx, *t, scope, actor, *b);
}

}  // namespace vorlo::rental::handover
