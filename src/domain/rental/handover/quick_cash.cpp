// Quick cash: everything still open on a booking's rental charges, collected at the desk in
// one payment matched to each charge for its remainder, or sent to the renter as a pay link.
#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/collect/errors.h"
#include "domain/collect/service.h"
#include "domain/payment/service.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "store/fiscal_documents.h"
#include "store/locks.h"
#include "store/rental_charges.h"
#include "store/rental_settings.h"

namespace vorlo::rental::handover {

namespace {

// The caller has already limited the target to three words, so the last line stands for "open":
// every link kind except a replaced charge.
bool Fits(std::string_view target, std::string_view kind) {
  if (target == "main") return kind == "main" || kind == "adjustment";
  if (target == "return") return kind == "return";
  return kind != "replaced";
}

std::vector<reservation::ChargeRef> RefsOf(const std::vector<store::RentalLinkedCharge>& all) {
  std::vector<reservation::ChargeRef> out;
  for (const store::RentalLinkedCharge& c : all) {
    out.push_back({c.id, c.link_kind, c.payment_status, c.total_cents, c.paid_amount_cents,
                   c.fiscal_mode});
  }
  return out;
}

}  // namespace

// Picks the charges, locks them and records the payment or creates the link in one transaction
// under the booking's lock, so the amount collected is what was open at that moment.
QuickCashResult Service::QuickCash(const Context& ctx, const Principal& p,
                                   std::string_view marina, std::string_view booking_id,
                                   QuickCashInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  // Filled in before the check, so the audit entry shows "open" and not an empty target.
  if (in.target.empty()) in.target = "open";
  if (in.target != "main" && in.target != "open" && in.target != "return") {
    throw auth::MakeValidationError("target", "invalid");
  }
  auto can = [&](auth::Permission perm) { return p.Can(scope.OrgID(), scope.ID(), perm); };
  // Cash is accepted from a principal holding either collecting permission; card and pay link need
  // the full one. An unknown method is an input error, not a missing permission.
  if (in.method == "cash") {
    if (!can(auth::Permission::kPaymentsCollect) && !can(auth::Permission::kPaymentsCollectCash)) {
      throw Error(auth::kErrForbidden);
    }
  } else if (in.method == "card_pos" || in.method == "link") {
    if (!can(auth::Permission::kPaymentsCollect)) throw Error(auth::kErrForbidden);
  } else {
    throw auth::MakeValidationError("method", "invalid");
  }
  if (!in.register_id.empty() && !store::ValidID(in.register_id)) {
    throw auth::MakeValidationError("register_id", "invalid");
  }
  store::RentalSettings settings = store::LoadRentalSettings(ctx, *d_.db, scope);
  // The register chosen at the desk wins over the marina's default; it is only used when a payment
  // is recorded, not for a link.
  std::string register_id = in.register_id.empty() ? settings.default_register_id : in.register_id;
  audit::Actor actor = p.Actor();
  QuickCashResult out;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    out = QuickCashResult{};
    // An expected version of 0 skips the version check, so only the status can refuse the booking
    // here.
    store::RentalBooking b = Lock(c, tx, scope, booking_id, 0,
                                  {"confirmed", "checked_out", "returned", "closed", "no_show"});
    // Must run before the charges are listed, so that a main charge created now is collected too.
    // A no-show gets no new main charge, and a return collection does not need one.
    if (in.target != "return" && b.status != "no_show") EnsureMainChargeTx(c, tx, scope, actor, b);
    std::vector<std::string> ids;
    for (const store::RentalLinkedCharge& l : store::RentalChargesOf(c, tx, scope, b.id)) {
      if (l.payment_status != "cancelled" && l.total_cents >= 1 && Fits(in.target, l.link_kind)) {
        ids.push_back(l.id);
      }
    }
    std::vector<payment::MatchInput> matches;
    std::vector<std::string> collected;
    int64_t sum = 0;
    // The list above was read before these locks, so the cancelled and amount tests are repeated
    // on the locked rows and the open amounts are taken from them.
    for (const store::Charge& ch : store::LockChargesSorted(c, tx, scope, ids)) {
      if (ch.total_cents < 1 || ch.payment_status == "cancelled") continue;
      // Credits lower the debt just as payments do: a total of 10000 with 3000 paid and 2000
      // credited leaves 5000 cents. A charge settled or overpaid is skipped, so it cannot reduce
      // what the others owe.
      int64_t open = ch.total_cents - ch.paid_amount_cents - ch.credited_cents;
      if (open <= 0) continue;
      matches.push_back({ch.id, open});
      collected.push_back(ch.id);
      sum += open;
    }
    // Every match adds at least one cent, so a sum below 1 means that no charge was left open.
    if (sum < 1) throw Error(kErrNothingToCollect);
    // A link records no payment now: payment_id and the receipt stay empty, and the charges come
    // back below as they stand.
    if (in.method == "link") {
      if (d_.collect == nullptr) throw Error("rental handover: online collection not wired");
      try {
        collect::ChargeLink link =
            d_.collect->ChargeLinkTx(c, tx, scope, actor, b.customer_id, collected);
        out.link_url = link.url;
        out.link_expires_at = link.expires_at;
      } catch (const Error& e) {
        if (errors::Is(e, collect::kErrCustomerRequired)) throw Error(kErrCustomerRequired);
        throw;
      }
    } else {
      if (d_.payments == nullptr) throw Error("rental handover: payments not wired");
      payment::RecordInput pay;
      pay.customer_id = b.customer_id;
      pay.kind = "payment";
      pay.method = in.method;
      pay.source = "manual";
      // The amount is the sum of the matches built above, so the payment is used up entirely, with
      // no unmatched rest.
      pay.amount = sum;
      pay.notes = "Noleggio";
      pay.matches = matches;
      pay.cash_register_id = register_id;
      store::Payment payment = d_.payments->RecordTx(c, tx, scope, actor, pay);
      out.payment_id = payment.id;
      out.receipt_url =
          "/api/admin/v1/marinas/" + scope.ID() + "/payments/" + payment.id + "/receipt";
      for (const store::FiscalDocument& f :
           store::FiscalDocumentsOfPayment(c, tx, scope, payment.id)) {
        out.fiscal_document_ids.push_back(f.id);
      }
      // Sorted by id, so the answer does not depend on the order the store returned.
      std::sort(out.fiscal_document_ids.begin(), out.fiscal_document_ids.end());
    }
    Audit(c, tx, scope, actor, "rental_booking.quick_cash", "rental_booking", b.id,
          nlohmann::ordered_json{{"target", in.target},
                                 {"method", in.method},
                                 {"amount_cents", sum},
                                 {"payment_id", out.payment_id},
                                 {"charge_ids", collected}}
              .dump());
    Changed(c, tx, scope, b, "charge");
    // Read again after the payment, in the same transaction, so the caller sees the new paid
    // amounts and statuses.
    out.charges = RefsOf(store::RentalChargesOf(c, tx, scope, b.id));
  });
  return out;
}

}  // namespace vorlo::rental::handover
