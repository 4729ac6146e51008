// The office's changes of a charge: edits in place while it is editable, cancellation,
// corrections by adjustment charges, the accountant's invoice reference, and the charge of a
// contract's termination amount.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/berth_rights.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::charge {
namespace {

using auth::Permission;

[[noreturn]] void RefuseEdit(std::string field, std::string code) {
  throw auth::MakeValidationError(std::move(field), std::move(code));
}

// The charge's contract or berth right, locked ahead of the charge so that every writer takes
// the parent first.
void LockParent(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                const store::Charge& c) {
  if (c.origin_type == "installment" && !c.contract_id.empty()) {
    Mapped([&] { store::LockContract(ctx, r, scope, c.contract_id); });
  } else if (c.origin_type == "holder_installment" && !c.right_id.empty()) {
    Mapped([&] { store::LockBerthRight(ctx, r, scope, c.right_id); });
  }
}

bool ContractOrigin(std::string_view t) {
  return t == "installment" || t == "transit" || t == "contract_trueup";
}

}  // namespace

Detail Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                       ManualInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kChargesManage);
  audit::Actor actor = p.Actor();
  store::Charge c = d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
    return CreateManualTx(tc, tx, scope, actor, std::move(in));
  });
  return DetailOf(ctx, *d_.db, scope, p, c.id);
}

bool Service::EditableTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::Charge& c) const {
  if (c.invoicing_status != "to_invoice" || c.payment_status != "open" ||
      c.paid_amount_cents != 0 || c.credited_cents != 0 || c.total_cents <= 0) {
    return false;
  }
  if (store::HasMatches(ctx, r, scope, c.id)) return false;
  for (const store::Charge& k : store::CorrectionsOf(ctx, r, scope, c.id)) {
    if (k.payment_status != "cancelled") return false;
  }
  return true;
}

calendar::Date Service::DueDefaultTx(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope) const {
  calendar::Date today = TodayTx(ctx, r, scope);
  int64_t days = 30;
  try {
    days = store::GetBillingSettings(ctx, r, scope, Now()).default_due_days;
  } catch (const Error&) {
  }
  return today.AddDays(days);
}

bool Service::CancelIfPossibleTx(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const store::Charge& c, std::string_view reason) const {
  bool done = Mapped(
      [&] { return store::CancelChargeRow(ctx, r, scope, c.id, 0, reason, Now()); });
  if (!done) return false;
  json::Writer w;
  w.BeginObject().Key("reason").String(reason).Key("total_cents").Int(c.total_cents).EndObject();
  Write(ctx, r, scope, actor, "charge.cancel", "charge", c.id, w.Take());
  if (CancelHook hook = CancelHookOf(c.origin_type)) {
    store::Charge cancelled = c;
    cancelled.payment_status = "cancelled";
    cancelled.cancel_reason = reason;
    hook(ctx, r, scope, actor, cancelled);
  }
  event::ChargeCancelledData ev;
  ev.charge_id = c.id;
  ev.origin_type = c.origin_type;
  d_.outbox->Write(ctx, r, scope, "charge.cancelled", ev);
  return true;
}

Detail Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view charge_id, int64_t expected_version,
                       EditInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kChargesManage);
  audit::Actor actor = p.Actor();
  std::string id = LowerASCII(std::string(charge_id));
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Charge ch = Mapped([&] { return store::LockCharge(c, tx, scope, id); });
    if (ch.version != expected_version) throw Error(kErrVersionMismatch);
    if (ch.payment_status == "cancelled") throw Error(kErrCancelled);
    bool customer_change = in.customer_id && *in.customer_id != ch.customer_id;
    if ((in.lines || customer_change) && !EditableTx(c, tx, scope, ch)) {
      throw Error(kErrImmutable);
    }
    store::ChargeEdit edit;
    json::Writer w;
    w.BeginObject();
    if (customer_change) {
      if (in.customer_id->empty()) {
        if (ch.fiscal_mode != "receipt") throw Error(kErrCustomerRequired);
        edit.fiscal_snapshot = std::string();
      } else {
        CheckRefs(c, tx, scope, *in.customer_id, "", "");
        edit.fiscal_snapshot = CustomerSnapshot(c, tx, scope, *in.customer_id, ch.id);
      }
      edit.customer_id = *in.customer_id;
      w.Key("customer_changed").Bool(true);
    }
    if (in.lines) {
      if (ch.origin_type != "manual" && ch.origin_type != "counter_sale") {
        throw Error(kErrImmutable);
      }
      std::vector<LineInput> priced = PriceLines(c, tx, scope, *in.lines, false);
      // CreateTx's own line checks and sums build the stored lines; nothing of it is written.
      std::vector<store::ChargeLine> lines;
      int64_t total = 0, net = 0, vat = 0;
      calendar::Date from, to;
      Time now = Now();
      for (size_t i = 0; i < priced.size(); ++i) {
        const LineInput& l = priced[i];
        if ((l.vat_rate_bp == 0) == l.vat_nature.empty()) {
          RefuseEdit(fmt::format("lines[{}].vat_nature", i), "invalid");
        }
        if (__builtin_add_overflow(total, l.gross, &total) ||
            __builtin_add_overflow(net, l.net, &net) ||
            __builtin_add_overflow(vat, l.vat, &vat)) {
          RefuseEdit("lines", "out_of_range");
        }
        store::ChargeLine sl =
            StoredLine(l, scope.ID(), ch.id, static_cast<int64_t>(i) + 1, now);
        if (!l.service_from.IsZero() && (from.IsZero() || l.service_from < from)) {
          from = l.service_from;
        }
        if (!l.service_to.IsZero() && (to.IsZero() || to < l.service_to)) to = l.service_to;
        lines.push_back(std::move(sl));
      }
      if (total < 1) RefuseEdit("lines", "zero_total");
      edit.lines = std::move(lines);
      edit.total = total;
      edit.net = net;
      edit.vat = vat;
      edit.service_from = from;
      edit.service_to = to;
      w.Key("total_cents").Int(total).Key("previous_total_cents").Int(ch.total_cents);
      w.Key("lines").Int(static_cast<int64_t>(edit.lines->size()));
    }
    if (in.due_on) {
      edit.due_on = *in.due_on;
      w.Key("due_on").String(in.due_on->String()).Key("previous_due_on").String(ch.due_on.String());
    }
    if (in.description) {
      edit.description = *in.description;
      w.Key("description_changed").Bool(true);
    }
    w.EndObject();
    bool any = customer_change || in.lines || in.due_on || in.description;
    if (!any) return;
    Mapped([&] { store::EditCharge(c, tx, scope, ch.id, expected_version, edit, Now()); });
    Write(c, tx, scope, actor, "charge.update", "charge", ch.id, w.Take());
    event::ChargeChangedData ev;
    ev.charge_id = ch.id;
    ev.change = in.due_on && !in.lines && !customer_change ? "due_changed" : "updated";
    d_.outbox->Write(c, tx, scope, "charge.changed", ev);
  });
  return DetailOf(ctx, *d_.db, scope, p, id);
}

Detail Service::Cancel(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view charge_id, int64_t expected_version,
                       std::string_view reason) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kChargesManage);
  std::string why(TrimSpace(reason));
  if (why.empty()) RefuseEdit("reason", "required");
  audit::Actor actor = p.Actor();
  std::string id = LowerASCII(std::string(charge_id));
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Charge ch = Mapped([&] { return store::LockCharge(c, tx, scope, id); });
    if (ch.version != expected_version) throw Error(kErrVersionMismatch);
    if (ch.payment_status == "cancelled") throw Error(kErrCancelled);
    if (store::HasMatches(c, tx, scope, ch.id)) throw Error(kErrImmutable);
    if (!CancelIfPossibleTx(c, tx, scope, actor, ch, why)) throw Error(kErrImmutable);
  });
  return DetailOf(ctx, *d_.db, scope, p, id);
}

std::vector<Detail> Service::Adjust(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view charge_id,
                                    int64_t expected_version, AdjustInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kChargesManage);
  std::string why(TrimSpace(in.reason));
  if (why.empty()) RefuseEdit("reason", "required");
  if (in.mode != "delta" && in.mode != "replace") RefuseEdit("mode", "invalid");
  bool refunds = auth::Can(&p, scope.OrgID(), scope.ID(), Permission::kRefundsIssue);
  audit::Actor actor = p.Actor();
  std::string id = LowerASCII(std::string(charge_id));
  std::vector<std::string> made = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The parent (contract or right) is locked before the charge, as every writer does.
    store::Charge ch = Mapped([&] { return store::GetCharge(c, tx, scope, id); });
    LockParent(c, tx, scope, ch);
    ch = Mapped([&] { return store::LockCharge(c, tx, scope, id); });
    if (ch.version != expected_version) throw Error(kErrVersionMismatch);
    if (ch.payment_status == "cancelled") throw Error(kErrCancelled);
    if (ch.total_cents < 0) throw Error(kErrImmutable);
    if (EditableTx(c, tx, scope, ch)) throw Error(kErrUseEdit);
    std::vector<LineInput> priced = PriceLines(c, tx, scope, in.lines, in.mode == "delta");
    calendar::Date due = DueDefaultTx(c, tx, scope);
    auto base = [&](std::string_view key, std::string_view origin_type,
                    std::string_view origin_id) {
      CreateInput ci;
      ci.origin_type = origin_type;
      ci.origin_id = origin_id;
      ci.customer_id = ch.customer_id;
      ci.contract_id = ch.contract_id;
      ci.vessel_id = ch.vessel_id;
      ci.right_id = ch.right_id;
      ci.fiscal_mode = ch.fiscal_mode;
      ci.corrects_charge_id = ch.id;
      ci.correction_kind = in.mode;
      ci.due_on = due;
      ci.description = Describe(c, tx, scope, key, ch.number, 0);
      return ci;
    };
    std::vector<std::string> ids;
    json::Writer w;
    w.BeginObject().Key("mode").String(in.mode);
    if (in.mode == "delta") {
      int64_t sum = 0;
      for (const LineInput& l : priced) {
        if (__builtin_add_overflow(sum, l.gross, &sum)) RefuseEdit("lines", "out_of_range");
      }
      if (sum < 0 && !refunds) throw Error(auth::kErrForbidden);
      CreateInput ci = base("adjustment", "adjustment", ch.id);
      ci.lines = std::move(priced);
      Created k = CreateTx(c, tx, scope, actor, std::move(ci));
      if (k.Empty()) RefuseEdit("lines", "zero_total");
      ids.push_back(k.charge.id);
      w.Key("adjustment_id").String(k.charge.id).Key("total_cents").Int(k.charge.total_cents);
    } else {
      if (!refunds) throw Error(auth::kErrForbidden);
      CreateInput rev = base("reversal", "adjustment", ch.id);
      for (const store::ChargeLine& l : store::ChargeLinesOf(c, tx, scope, {ch.id})) {
        rev.lines.push_back(ReversalOf(l));
      }
      Created r1 = CreateTx(c, tx, scope, actor, std::move(rev));
      if (!r1.Empty()) ids.push_back(r1.charge.id);
      CreateInput rep = base("replace", ch.origin_type, ch.origin_id);
      rep.lines = std::move(priced);
      Created r2 = CreateTx(c, tx, scope, actor, std::move(rep));
      if (!r2.Empty()) ids.push_back(r2.charge.id);
      w.Key("adjustment_ids").BeginArray();
      for (const std::string& k : ids) w.String(k);
      w.EndArray();
    }
    w.Key("reason").String(why).EndObject();
    Write(c, tx, scope, actor, "charge.adjust", "charge", ch.id, w.Take());
    return ids;
  });
  std::vector<Detail> out;
  for (const std::string& k : made) out.push_back(DetailOf(ctx, *d_.db, scope, p, k));
  return out;
}

void Service::InvoicedTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const audit::Actor& actor, const store::Charge& c, calendar::Date date,
                         std::string_view source, bool reentry) const {
  json::Writer w;
  w.BeginObject()
      .Key("invoice_date").String(date.String())
      .Key("source").String(source)
      .Key("reentry").Bool(reentry)
      .EndObject();
  Write(ctx, r, scope, actor, "charge.invoice", "charge", c.id, w.Take());
  event::ChargeInvoicedData ev;
  ev.charge_id = c.id;
  ev.invoice_date = date;
  ev.source = source;
  d_.outbox->Write(ctx, r, scope, "charge.invoiced", ev);
}

Detail Service::SetInvoice(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view charge_id, std::string_view number,
                           calendar::Date date) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kChargesExport);
  std::string num(TrimSpace(number));
  if (num.empty() || num.size() > 64) RefuseEdit("number", "invalid");
  if (date.IsZero()) RefuseEdit("date", "required");
  audit::Actor actor = p.Actor();
  std::string id = LowerASCII(std::string(charge_id));
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Charge ch = Mapped([&] { return store::LockCharge(c, tx, scope, id); });
    if (ch.payment_status == "cancelled") throw Error(kErrCancelled);
    bool reentry = ch.invoicing_status == "invoiced";
    bool ok = Mapped([&] { return store::SetChargeInvoice(c, tx, scope, ch.id, num, date, Now()); });
    if (!ok) throw Error(kErrNotExported);
    InvoicedTx(c, tx, scope, actor, ch, date, "manual", reentry);
  });
  return DetailOf(ctx, *d_.db, scope, p, id);
}

Detail Service::CreateTermination(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view contract_id,
                                  int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kChargesManage);
  bool refunds = auth::Can(&p, scope.OrgID(), scope.ID(), Permission::kRefundsIssue);
  audit::Actor actor = p.Actor();
  std::string made = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Contract k = Mapped([&] { return store::LockContract(c, tx, scope, contract_id); });
    if (k.version != expected_version) throw Error(kErrVersionMismatch);
    int64_t amount = k.termination_amount_cents.value_or(0);
    if (amount == 0) throw Error(kErrNoTerminationAmount);
    if (amount < 0 && !refunds) throw Error(auth::kErrForbidden);
    // A refund corrects an earlier charge and so is no primary charge: any live termination
    // charge of the contract, refund or penalty, counts.
    if (!store::ChargesOfOrigin(c, tx, scope, "termination", k.id, true).empty()) {
      throw Error(kErrOriginAlreadyCharged);
    }
    calendar::Date day = k.terminated_on.IsZero() ? TodayTx(c, tx, scope) : k.terminated_on;
    pricing::chargeplan::Line line =
        OriginLine(c, tx, scope, amount < 0 ? "termination_refund" : "termination_penalty",
                   amount, day, day);
    line.description.clear();
    line.key.clear();
    std::vector<pricing::chargeplan::Part> parts =
        pricing::chargeplan::All({{.line = line, .gross = line.gross, .vat = line.vat}});
    CreateInput in;
    for (const auto& part : parts) in.lines.push_back(LineOfPart(part));
    DescribeLines(c, tx, scope, in.lines, "");
    if (amount < 0) {
      std::string target;
      for (const store::Charge& ch : store::ChargesOfContract(c, tx, scope, k.id)) {
        if (ch.payment_status != "cancelled" && ContractOrigin(ch.origin_type) &&
            ch.total_cents > 0) {
          target = ch.id;
        }
      }
      in.corrects_charge_id = target;
    }
    std::string code = contract::ContractCode(k.kind, k.year, k.number);
    in.origin_type = "termination";
    in.origin_id = k.id;
    in.contract_id = k.id;
    in.customer_id = k.billing_customer_id.empty() ? k.customer_id : k.billing_customer_id;
    in.vessel_id = k.vessel_id;
    in.due_on = DueDefaultTx(c, tx, scope);
    in.description = Describe(c, tx, scope, "termination", code, 0);
    Created out = CreateTx(c, tx, scope, actor, std::move(in));
    return out.charge.id;
  });
  return DetailOf(ctx, *d_.db, scope, p, made);
}

}  // namespace vorlo::charge
