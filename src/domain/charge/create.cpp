// Charge creation: the lines' checks and sums, the number, the sealed fiscal snapshot, the
// invoiced-at-creation mark, and what becomes of a negative total.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/berth_rights.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::charge {
namespace {

// Creates charges inside the caller's transaction and settles those with a negative total.
// CreateTx checks and sums the lines, takes a number, seals the customer's fiscal data, inserts
// the charge and then writes the audit entry and the event through the same runner. A negative
// total goes on to SettleNegativeTx, which first reduces the corrected charge and passes what is
// left to the credit granter. The snapshot functions turn a customer into encrypted JSON and back,
// under a context built from the charge id. ReversalOf turns a stored line into input for a
// correcting charge.
constexpr std::string_view kSnapshotLabel = "charge.fiscal_snapshot:";

// These origins may come without an origin id; CreateTx then makes the charge its own origin.
bool OwnOriginAllowed(std::string_view origin_type) {
  return origin_type == "manual" || origin_type == "counter_sale";
}

// a + b, or a validation error on "lines" when it leaves the 64-bit range.
int64_t AddChecked(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    throw auth::MakeValidationError("lines", "out_of_range");
  }
  return out;
}

// An actor of type "system" with id "billing" is stored as "system:billing", and an empty type
// counts as system. For types other than user and system only the type is kept, not the id.
void Creator(const audit::Actor& actor, store::Charge& c) {
  if (actor.type == "user") {
    c.created_by_actor = "user";
    c.created_by_user_id = actor.id;
  } else if (actor.type == "system" || actor.type.empty()) {
    c.created_by_actor = actor.id.empty() ? "system" : "system:" + actor.id;
  } else {
    c.created_by_actor = actor.type;
  }
}

// A missing key and a non-string value both read as empty, so callers need no checks of their own.
std::string JSONText(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Encryption and decryption must build the identical string, so changing the label or a charge's
// id would break the match for snapshots already stored.
std::string SnapshotContext(std::string_view charge_id) {
  return std::string(kSnapshotLabel) + std::string(charge_id);
}

// One of fiscal code and VAT number is enough for a person. A company also needs an SDI code or a
// PEC: with a VAT number and a PEC it is complete, with a VAT number alone it is not.
bool FiscalSnapshot::Incomplete() const {
  if (fiscal_code.empty() && vat_number.empty()) return true;
  return kind == "company" && sdi_code.empty() && pec.empty();
}

FiscalSnapshot SnapshotOf(const store::Customer& c) {
  FiscalSnapshot s;
  s.kind = c.kind;
  // Trimming removes the stray space left when either name is empty.
  s.name = std::string(TrimSpace(c.first_name + " " + c.last_name));
  if (c.kind == "company" && !c.company_name.empty()) s.name = c.company_name;
  s.fiscal_code = c.fiscal_code;
  s.vat_number = c.vat_number;
  s.sdi_code = c.sdi_code;
  s.pec = c.pec;
  s.anonymised = !IsZero(c.anonymized_at);
  s.customer_ref = c.id;
  // An address that does not parse leaves the address fields empty and keeps the rest of the
  // snapshot.
  try {
    nlohmann::ordered_json a = json::Parse(c.billing_address.bytes());
    if (a.is_object()) {
      s.address = {JSONText(a, "line1"), JSONText(a, "line2"), JSONText(a, "postal_code"),
                   JSONText(a, "city"),  JSONText(a, "province"), JSONText(a, "country")};
    }
  } catch (const std::exception&) {
  }
  return s;
}

std::string Service::EncryptSnapshot(std::string_view charge_id, const FiscalSnapshot& s) const {
  // Without a keyring the snapshot is stored empty, which DecryptSnapshot reads back as a blank
  // one.
  if (d_.keys == nullptr) return {};
  json::Writer w;
  w.BeginObject().Key("kind").String(s.kind).Key("name").String(s.name);
  // Empty values are left out; JSONText turns the absent key back into an empty string, so the
  // round trip loses nothing.
  auto opt = [&](const char* k, const std::string& v) {
    if (!v.empty()) w.Key(k).String(v);
  };
  opt("fiscal_code", s.fiscal_code);
  opt("vat_number", s.vat_number);
  opt("sdi_code", s.sdi_code);
  opt("pec", s.pec);
  w.Key("address").BeginObject().Key("line1").String(s.address.line1);
  if (!s.address.line2.empty()) w.Key("line2").String(s.address.line2);
  w.Key("postal_code").String(s.address.postal_code).Key("city").String(s.address.city);
  w.Key("province").String(s.address.province).Key("country").String(s.address.country);
  w.EndObject();
  if (s.anonymised) w.Key("anonymised").Bool(true);
  opt("customer_ref", s.customer_ref);
  w.EndObject();
  return d_.keys->EncryptString(w.str(), SnapshotContext(charge_id));
}

// Reads the keys EncryptSnapshot writes, so a key renamed in one must be renamed in the other. A
// blank result can mean no snapshot or no keyring.
FiscalSnapshot Service::DecryptSnapshot(const store::Charge& c) const {
  if (c.fiscal_snapshot_enc.empty() || d_.keys == nullptr) return {};
  std::string text = d_.keys->DecryptString(c.fiscal_snapshot_enc, SnapshotContext(c.id));
  nlohmann::ordered_json j = json::Parse(text);
  FiscalSnapshot s;
  s.kind = JSONText(j, "kind");
  s.name = JSONText(j, "name");
  s.fiscal_code = JSONText(j, "fiscal_code");
  s.vat_number = JSONText(j, "vat_number");
  s.sdi_code = JSONText(j, "sdi_code");
  s.pec = JSONText(j, "pec");
  if (auto a = j.find("address"); a != j.end() && a->is_object()) {
    s.address = {JSONText(*a, "line1"), JSONText(*a, "line2"), JSONText(*a, "postal_code"),
                 JSONText(*a, "city"),  JSONText(*a, "province"), JSONText(*a, "country")};
  }
  if (auto a = j.find("anonymised"); a != j.end() && a->is_boolean()) s.anonymised = a->get<bool>();
  s.customer_ref = JSONText(j, "customer_ref");
  return s;
}

store::ChargeLine StoredLine(const LineInput& l, std::string_view marina_id,
                             std::string_view charge_id, int64_t seq, Time now) {
  store::ChargeLine sl;
  sl.id = store::NewID();
  sl.marina_id = std::string(marina_id);
  sl.charge_id = std::string(charge_id);
  sl.seq = seq;
  sl.item_id = l.item_id;
  sl.item_code = l.item_code;
  sl.description = l.description;
  // Quantities are in thousandths, so an input of 0, meaning not given, becomes 1000, one unit.
  sl.qty_milli = l.qty == 0 ? 1000 : l.qty;
  sl.unit_cents = l.unit;
  sl.discount_cents = l.discount;
  sl.net_cents = l.net;
  sl.vat_cents = l.vat;
  sl.gross_cents = l.gross;
  sl.vat_rate_bp = l.vat_rate_bp;
  sl.vat_nature = l.vat_nature;
  sl.price_includes_vat = l.price_includes_vat;
  sl.revenue_class_code = l.revenue_class_code;
  sl.external_code = l.external_code;
  sl.service_from = l.service_from;
  sl.service_to = l.service_to;
  sl.plan_key = l.plan_key;
  sl.created_at = sl.updated_at = now;
  return sl;
}

std::string Service::CustomerSnapshot(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view customer_id,
                                      std::string_view charge_id) const {
  // A customer id not found within this marina's scope stops the creation with kErrNotFound.
  auto found = store::CustomersByIDs(ctx, r, scope, {std::string(customer_id)});
  if (found.empty()) throw Error(auth::kErrNotFound);
  return EncryptSnapshot(charge_id, SnapshotOf(found.front()));
}

// Negates quantity, discount and amounts but keeps the unit price, rate and nature. A line of
// 10000 + 2200 = 12200 becomes -10000 - 2200 = -12200, which still passes CreateTx's sum check and
// falls under the same VAT rate. The result has no plan_key.
LineInput ReversalOf(const store::ChargeLine& l) {
  LineInput li;
  li.item_id = l.item_id;
  li.item_code = l.item_code;
  li.description = l.description;
  li.qty = -l.qty_milli;
  li.unit = l.unit_cents;
  li.discount = -l.discount_cents;
  li.net = -l.net_cents;
  li.vat = -l.vat_cents;
  li.gross = -l.gross_cents;
  li.vat_rate_bp = l.vat_rate_bp;
  li.vat_nature = l.vat_nature;
  li.price_includes_vat = l.price_includes_vat;
  li.revenue_class_code = l.revenue_class_code;
  li.external_code = l.external_code;
  li.service_from = l.service_from;
  li.service_to = l.service_to;
  return li;
}

// Takes the input by value because missing defaults are filled in on it. A caller must be ready
// for an empty Created, which means the lines cancelled out and nothing was written.
Created Service::CreateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, CreateInput in) const {
  if (in.lines.empty()) throw auth::MakeValidationError("lines", "required");
  if (in.fiscal_mode.empty()) in.fiscal_mode = "invoice";
  // Only a receipt may go without a customer.
  if (in.customer_id.empty() && in.fiscal_mode != "receipt") throw Error(kErrCustomerRequired);
  Time now = Now();
  if (in.issued_on.IsZero()) in.issued_on = TodayTx(ctx, tx, scope);
  // Billing settings are read only when no due date is given; 30 default days turn an issue date
  // of 2025-06-01 into 2025-07-01.
  if (in.due_on.IsZero()) {
    store::BillingSettings bs = store::GetBillingSettings(ctx, tx, scope, now);
    in.due_on = in.issued_on.AddDays(bs.default_due_days);
  }

  Created out;
  store::Charge& c = out.charge;
  c.id = store::NewID();
  for (size_t i = 0; i < in.lines.size(); ++i) {
    const LineInput& l = in.lines[i];
    int64_t sum = 0;
    // The overflow test comes first, so a wrapped sum can never equal gross by accident.
    if (__builtin_add_overflow(l.net, l.vat, &sum) || sum != l.gross) {
      throw Error(fmt::format("charge: line {} net + vat != gross", i + 1));
    }
    // Exactly one of a non-zero rate and a nature must be present: rate 0 without a nature fails,
    // and so does rate 2200 with one. The index in the field name counts from 0, while the message
    // above counts from 1.
    if ((l.vat_rate_bp == 0) == l.vat_nature.empty()) {
      throw auth::MakeValidationError(fmt::format("lines[{}].vat_nature", i), "invalid");
    }
    store::ChargeLine sl =
        StoredLine(l, scope.ID(), c.id, static_cast<int64_t>(i) + 1, now);
    c.net_cents = AddChecked(c.net_cents, l.net);
    c.vat_cents = AddChecked(c.vat_cents, l.vat);
    c.total_cents = AddChecked(c.total_cents, l.gross);
    // The charge's service period spans its lines, from the earliest start to the latest end;
    // unset dates are ignored.
    if (!l.service_from.IsZero() &&
        (c.service_from.IsZero() || l.service_from < c.service_from)) {
      c.service_from = l.service_from;
    }
    if (!l.service_to.IsZero() && (c.service_to.IsZero() || c.service_to < l.service_to)) {
      c.service_to = l.service_to;
    }
    out.lines.push_back(std::move(sl));
  }
  // Returning before the number is taken means that lines such as 12200 and -12200 use up no
  // number.
  if (c.total_cents == 0) return {};
  if (in.origin_id.empty()) {
    if (!OwnOriginAllowed(in.origin_type)) {
      throw auth::MakeValidationError("origin_id", "required");
    }
    in.origin_id = c.id;
  }

  // The counter follows the year of the issue date, not of today: number 42 for a date in 2025
  // gives A2025-000042.
  int year = in.issued_on.Year();
  int64_t n = store::NextBillingNumber(ctx, tx, scope, year, "charge");
  c.marina_id = scope.ID();
  c.number = fmt::format("A{:04d}-{:06d}", year, n);
  c.customer_id = in.customer_id;
  c.origin_type = in.origin_type;
  c.origin_id = in.origin_id;
  c.contract_id = in.contract_id;
  c.vessel_id = in.vessel_id;
  c.right_id = in.right_id;
  c.issued_on = in.issued_on;
  c.due_on = in.due_on;
  // A negative charge is never awaiting payment, so it starts fully credited: for a total of
  // -5000, paid 0 plus credited -5000 equals the total.
  if (c.total_cents < 0) {
    c.credited_cents = c.total_cents;
    c.payment_status = "paid";
  }
  c.fiscal_mode = in.fiscal_mode;
  c.corrects_charge_id = in.corrects_charge_id;
  c.correction_kind = in.correction_kind;
  c.description = in.description;
  Creator(actor, c);
  c.version = 1;
  c.created_at = c.updated_at = now;
  if (!c.customer_id.empty()) {
    c.fiscal_snapshot_enc = CustomerSnapshot(ctx, tx, scope, c.customer_id, c.id);
  }
  Mapped([&] { store::InsertCharge(ctx, tx, c, out.lines); });
  // The row is marked by a second statement after the insert, and the same values are set on c so
  // that the returned charge agrees with the row.
  if (in.invoiced) {
    store::MarkChargeInvoicedAtCreation(ctx, tx, scope, c.id, in.invoice_number,
                                        in.invoice_date, now);
    c.invoicing_status = "invoiced";
    c.external_invoice_number = in.invoice_number;
    c.external_invoice_date = in.invoice_date;
    c.invoiced_at = now;
  }

  json::Writer w;
  w.BeginObject()
      .Key("number").String(c.number)
      .Key("origin_type").String(c.origin_type)
      .Key("origin_id").String(c.origin_id)
      .Key("total_cents").Int(c.total_cents)
      .Key("net_cents").Int(c.net_cents)
      .Key("vat_cents").Int(c.vat_cents)
      .Key("issued_on").String(c.issued_on.String())
      .Key("due_on").String(c.due_on.String())
      .Key("lines").Int(static_cast<int64_t>(out.lines.size()));
  if (!c.corrects_charge_id.empty()) {
    w.Key("corrects_charge_id").String(c.corrects_charge_id);
    w.Key("correction_kind").String(c.correction_kind);
  }
  w.EndObject();
  Write(ctx, tx, scope, actor, "charge.create", "charge", c.id, w.Take());

  event::ChargeCreatedData ev;
  ev.charge_id = c.id;
  ev.origin_type = c.origin_type;
  ev.origin_id = c.origin_id;
  ev.contract_id = c.contract_id;
  ev.customer_id = c.customer_id;
  ev.total_cents = c.total_cents;
  ev.issued_on = c.issued_on;
  ev.due_on = c.due_on;
  ev.corrects_charge_id = c.corrects_charge_id;
  d_.outbox->Write(ctx, tx, scope, "charge.created", ev);

  // Runs after the insert because the offset refers to this charge by id. With no_credit set,
  // neither the offset nor the credit happens.
  if (c.total_cents < 0 && !in.no_credit) SettleNegativeTx(ctx, tx, scope, actor, c);
  return out;
}

void Service::SettleNegativeTx(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               const store::Charge& negative) const {
  // Kept as a positive amount and lowered by what the corrected charge absorbs.
  int64_t remaining = -negative.total_cents;
  if (!negative.corrects_charge_id.empty()) {
    // This first read only tells which contract or berth right owns the charge. The owner is
    // locked before the charge, and code that takes both locks must keep that order to avoid a
    // deadlock.
    store::Charge target =
        Mapped([&] { return store::GetCharge(ctx, r, scope, negative.corrects_charge_id); });
    if (target.origin_type == "installment" && !target.contract_id.empty()) {
      Mapped([&] { store::LockContract(ctx, r, scope, target.contract_id); });
    } else if (target.origin_type == "holder_installment" && !target.right_id.empty()) {
      Mapped([&] { store::LockBerthRight(ctx, r, scope, target.right_id); });
    }
    // Reads the charge again under its lock, since its residual may have changed since the first
    // read.
    target = Mapped([&] { return store::LockCharge(ctx, r, scope, target.id); });
    // With 3000 still open and 5000 to give back, 3000 is offset and 2000 remains. A charge with
    // nothing open is left untouched.
    int64_t offset = std::min(target.ResidualCents(), remaining);
    if (offset > 0) {
      Time now = Now();
      // A refused offset throws, so the caller's transaction can be rolled back instead of leaving
      // the amount half settled.
      if (!store::ApplyOffset(ctx, r, scope, offset, negative.id, target.id, now)) {
        throw Error(fmt::format("charge: offset of {} refused", target.id));
      }
      json::Writer w;
      w.BeginObject()
          .Key("negative_charge_id").String(negative.id)
          .Key("amount_cents").Int(offset)
          .EndObject();
      Write(ctx, r, scope, actor, "charge.offset", "charge", target.id, w.Take());
      event::ChargeChangedData changed;
      changed.charge_id = target.id;
      changed.change = "offset";
      d_.outbox->Write(ctx, r, scope, "charge.changed", changed);
      // target still holds the values from before the offset, so the offset is added here: paid
      // 2000, credited 0 and offset 3000 settle a total of 5000. A partial offset sends only
      // charge.changed.
      if (target.paid_amount_cents + target.credited_cents + offset == target.total_cents) {
        event::ChargePaidData paid;
        paid.charge_id = target.id;
        paid.total_cents = target.total_cents;
        paid.paid_amount_cents = target.paid_amount_cents;
        d_.outbox->Write(ctx, r, scope, "charge.paid", paid);
      }
      // The cast yields null both when no granter is set and when the granter does not follow
      // origins; the step is then skipped.
      if (auto* follower = dynamic_cast<OriginFollower*>(credits_.get())) {
        follower->FollowChargeOriginTx(ctx, r, scope, actor, target.id);
      }
      remaining -= offset;
    }
  }
  // Without a customer there is nobody to credit, so the rest is dropped.
  if (remaining == 0 || negative.customer_id.empty()) return;
  // A granter is required only once an amount is really left, so corrections absorbed in full work
  // without one.
  if (!credits_) throw Error(kErrNoCreditGranter);
  credits_->GrantAdjustmentCreditTx(ctx, r, scope, actor, negative, remaining);
}

}  // namespace vorlo::charge
