// The addendum's life: a draft created with its price effect, the list of a contract's addenda,
// the signature request, activation on paper, cancellation, and the signature service's
// callbacks. What an active addendum changes on the contract is ApplyAddendumTx.
#include "domain/contract/addenda.h"

#include <array>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/signing.h"
#include "domain/contract/transitions.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/signature/service.h"
#include "store/closures.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/files.h"

namespace vorlo::contract {

namespace {

// A kind added here also needs its checks and its pricing branch in CreateAddendum; without a
// branch it would be stored with a delta of 0.
constexpr std::array<std::string_view, 6> kAddendumKinds = {
    "service_add", "service_remove", "parking", "billing_customer", "price_change",
    "vessel_change"};

// The addendum's own state table; "create" has no source status.
const std::vector<Transition>& AddendumTransitions() {
  // Nothing leads out of "active" or "cancelled", so both are final. A failed signature returns
  // the addendum to "draft", from where it can be sent, activated or cancelled again.
  static const std::vector<Transition> rows = {
      {"", "create", "draft", {}},
      {"draft", "request_signature", "awaiting_signature", {}},
      {"draft", "activate", "active", {}},
      {"awaiting_signature", "sign", "active", {}},
      {"awaiting_signature", "activate", "active", {}},
      {"awaiting_signature", "signature_failed", "draft", {}},
      {"draft", "cancel", "cancelled", {}},
      {"awaiting_signature", "cancel", "cancelled", {}},
  };
  return rows;
}

const Transition& FindAddendumTransition(std::string_view from, std::string_view action) {
  return FindTransition(AddendumTransitions(), from, action);
}

// Answers yes or no, so that OnAddendumFailedTx can ignore a callback that no longer fits the
// status.
bool HasAddendumTransition(std::string_view from, std::string_view action) {
  for (const Transition& t : AddendumTransitions()) {
    if (t.from == from && t.action == action) return true;
  }
  return false;
}

// Checks only the textual shape of a UUID, 8-4-4-4-12 hex digits in either case; whether the
// record exists is left to later lookups.
bool AddendumWellFormed(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(ch))) {
      // The cast above matters: isxdigit is undefined for negative char values, which bytes
      // outside ASCII can produce.
      return false;
    }
  }
  return true;
}

// A blank text gives "". For "  a b ", b is 2 and e is 4, so three characters, "a b", are kept.
std::string AddendumTrimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Any failure of the lookup, not only a missing row, is reported as not found. LockAddendumOf is
// stricter and translates only the real not-found error.
store::Contract ReadAddendumContract(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope,
                                     std::string_view contract_id) {
  store::Contract c;
  try {
    c = store::GetContract(ctx, runner, scope, contract_id);
  } catch (const Error&) {
    throw Error(auth::kErrNotFound);
  }
  // Transit contracts have no addenda, so they are answered as if they did not exist.
  if (c.kind == "transit") throw Error(auth::kErrNotFound);
  return c;
}

store::ContractAddendum LockAddendumOf(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       std::string_view contract_id, std::string_view id) {
  try {
    return store::LockAddendum(ctx, tx, scope, contract_id, id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// The kind outranks the term: a storage contract with an annual term is priced as "storage". Any
// term other than annual or seasonal falls back to "monthly".
std::string_view AddendumPriceType(const store::Contract& c) {
  if (c.kind == "storage") return "storage";
  if (c.kind == "transit") return "transit";
  if (c.term == "annual") return "annual";
  if (c.term == "seasonal") return "seasonal";
  return "monthly";
}

// Adapter that forwards the signature service's callbacks to the contract service, within the
// transaction it is given. It holds a plain pointer, so the Service must outlive it.
class AddendumSubject final : public signature::Subject {
 public:
  explicit AddendumSubject(const Service* svc) : svc_(svc) {}
  std::string Kind() const override { return "addendum"; }
  void OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view signed_document_id,
                  Time /*signed_at*/) override {
    svc_->OnAddendumSignedTx(ctx, tx, scope, subject_id, signed_document_id);
  }
  void OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view status) override {
    svc_->OnAddendumFailedTx(ctx, tx, scope, subject_id, status);
  }

 private:
  const Service* svc_;
};

}  // namespace

// Empty texts and a zero quantity are left out, and DecodeAddendum restores them as the same
// defaults. Keys must match in both functions. The two remaining prices are written even when they
// are 0.
std::string EncodeAddendumPayload(const AddendumPayload& p) {
  json::Writer w;
  w.BeginObject();
  if (!p.item_id.empty()) w.Key("item_id").String(p.item_id);
  if (p.qty_milli != 0) w.Key("qty_milli").Int(p.qty_milli);
  if (!p.line_id.empty()) w.Key("line_id").String(p.line_id);
  if (!p.land_resource_id.empty()) w.Key("land_resource_id").String(p.land_resource_id);
  if (!p.customer_id.empty()) w.Key("customer_id").String(p.customer_id);
  // Tested for presence, not for zero: a new total of 0 is a valid price and must survive the
  // round trip.
  if (p.new_total_cents) w.Key("new_total_cents").Int(*p.new_total_cents);
  if (!p.reason.empty()) w.Key("reason").String(p.reason);
  if (!p.vessel_id.empty()) w.Key("vessel_id").String(p.vessel_id);
  w.Key("old_remaining_cents").Int(p.old_remaining_cents);
  w.Key("new_remaining_cents").Int(p.new_remaining_cents);
  if (!p.fit_override.empty()) w.Key("fit_override").String(p.fit_override);
  w.EndObject();
  return w.Take();
}

// Tolerant on purpose of the stored payload: a row with an unreadable one still comes back, with
// the row filled in and the payload at its defaults, so one such row does not make ListAddenda
// fail.
Addendum DecodeAddendum(const store::ContractAddendum& row) {
  Addendum out;
  out.row = row;
  // Depends on the kind, not on the amount: a price_change with a delta of 0 still counts as
  // having a price effect.
  out.price_effect = row.kind != "billing_customer";
  // The last argument turns parse exceptions off; invalid text then yields a discarded value,
  // which fails the object test below.
  nlohmann::json j = nlohmann::json::parse(row.payload.bytes(), nullptr, false);
  if (!j.is_object()) return out;
  AddendumPayload& p = out.payload;
  // A key that is missing or holds another type leaves the field as it was, that is, empty.
  auto text = [&](const char* key, std::string& into) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) into = it->get<std::string>();
  };
  // Accepts integers only: 1000 is read, while 2.5 or the text "1000" counts as absent.
  auto number = [&](const char* key) -> std::optional<int64_t> {
    auto it = j.find(key);
    if (it != j.end() && it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
  };
  text("item_id", p.item_id);
  p.qty_milli = number("qty_milli").value_or(0);
  text("line_id", p.line_id);
  text("land_resource_id", p.land_resource_id);
  text("customer_id", p.customer_id);
  p.new_total_cents = number("new_total_cents");
  text("reason", p.reason);
  text("vessel_id", p.vessel_id);
  p.old_remaining_cents = number("old_remaining_cents").value_or(0);
  p.new_remaining_cents = number("new_remaining_cents").value_or(0);
  text("fit_override", p.fit_override);
  return out;
}

std::shared_ptr<signature::Subject> NewAddendumSubject(const Service* svc) {
  return std::make_shared<AddendumSubject>(svc);
}

std::vector<Addendum> Service::ListAddenda(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id,
                                           std::string_view contract_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  store::Contract c = ReadAddendumContract(ctx, *d_.db, scope, contract_id);
  std::vector<Addendum> out;
  for (const store::ContractAddendum& a : store::AddendaOfContract(ctx, *d_.db, scope, c.id)) {
    out.push_back(DecodeAddendum(a));
  }
  return out;
}

// Prices the stretch from the given day to the contract's end with the given vessel and services.
// CreateAddendum calls it once for the present state and once for the changed one, and uses the
// difference.
int64_t Service::RemainingPrice(const Context& ctx, const auth::Principal& p,
                                const store::MarinaScope& scope, const store::Contract& c,
                                std::string_view vessel_id, calendar::Date day,
                                const std::vector<ServiceRequest>& services) const {
  const store::Allocation* berth = nullptr;
  // berth points into this vector, so the vector must stay alive and unchanged until the request
  // has been filled.
  std::vector<store::Allocation> allocs = ContractAllocs(ctx, *d_.db, scope, c.id);
  for (const store::Allocation& a : allocs) {
    if (a.status != "active" || a.resource_type == "land_resource") continue;
    // An allocation whose last night is the day itself still counts: with day 10 June, a last
    // night of 10 June is kept and 9 June is skipped. The first match in list order wins.
    if (a.last_night.Before(day)) continue;
    berth = &a;
    break;
  }
  // Without a berth there is nothing to price, so the addendum is refused as an action the
  // contract's status does not permit.
  if (berth == nullptr) throw MakeTransitionError(c.status, std::string(kActionAddendum));
  PriceRequest req;
  req.contract_type = std::string(AddendumPriceType(c));
  // Arrival is the effective day, not the contract's start, which limits the price to the
  // remaining time. The placement below keeps the allocation's own nights, which may begin
  // earlier.
  req.arrival = day;
  req.departure = c.ends_on;
  req.placement.resource_type = berth->resource_type;
  req.placement.resource_id = berth->resource_id;
  req.placement.x = berth->x_cm;
  req.placement.y = berth->y_cm;
  req.placement.rotation_dd = berth->rotation_dd;
  req.placement.first = berth->first_night;
  req.placement.last = berth->last_night;
  req.vessel_id = std::string(vessel_id);
  req.customer_id = c.customer_id;
  req.channel = "desk";
  req.services = services;
  Priced priced = Price(ctx, p, scope.ID(), req);
  return priced.snapshot.breakdown.total.value();
}

// Validation and pricing run before the transaction, so the contract lock is held only while the
// draft is numbered, inserted and audited. The contract itself is not changed here; the draft just
// records the delta and the payload.
Addendum Service::CreateAddendum(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view contract_id,
                                 AddendumInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  // Overriding the fit takes its own authorization on top of the right to write contracts.
  if (in.fit_override) AuthorizeOverride(ctx, p, marina_id, &*in.fit_override);
  store::Contract c = ReadAddendumContract(ctx, *d_.db, scope, contract_id);
  // The returned row is not needed; the lookup is made for its check that the contract's status
  // allows an addendum.
  FindContractTransition(c.status, kActionAddendum);

  AddendumPayload pay = in.payload;
  // Remaining prices sent by the caller are discarded; the pricing below sets them, and they stay
  // 0 for kinds that are not priced.
  pay.old_remaining_cents = 0;
  pay.new_remaining_cents = 0;
  {
    auth::ValidationError v;
    bool known = false;
    for (std::string_view k : kAddendumKinds) known = known || k == in.kind;
    if (!known) v.Add("kind", "invalid");
    // The start day is allowed and the end day is not. For a contract from 1 April to 1 October, 1
    // April and 30 September pass, while 31 March and 1 October are refused.
    if (in.effective_on.IsZero() || in.effective_on.Before(c.starts_on) ||
        !in.effective_on.Before(c.ends_on)) {
      v.Add("effective_on", "outside_contract");
    }
    if (in.kind == "parking" && !AddendumWellFormed(pay.land_resource_id)) {
      v.Add("payload.land_resource_id", "invalid");
    }
    if (in.kind == "service_add") {
      if (!AddendumWellFormed(pay.item_id)) v.Add("payload.item_id", "invalid");
      // A missing, zero or negative quantity is not an error but becomes 1000, the same quantity
      // the parking branch uses for its item.
      if (pay.qty_milli < 1) pay.qty_milli = 1000;
    }
    if (in.kind == "price_change") {
      // A total of 0 passes; only a missing or negative one is refused. The price_change branch
      // below relies on this check when it dereferences the optional.
      if (!pay.new_total_cents || *pay.new_total_cents < 0) {
        v.Add("payload.new_total_cents", "invalid");
      }
      if (AddendumTrimmed(pay.reason).empty()) v.Add("payload.reason", "required");
    }
    // Naming the vessel already on the contract is refused, since nothing would change.
    if (in.kind == "vessel_change" &&
        (!AddendumWellFormed(pay.vessel_id) || pay.vessel_id == c.vessel_id)) {
      v.Add("payload.vessel_id", "invalid");
    }
    if (in.kind == "service_remove" && !AddendumWellFormed(pay.line_id)) {
      v.Add("payload.line_id", "invalid");
    }
    if (in.kind == "billing_customer" && !AddendumWellFormed(pay.customer_id)) {
      v.Add("payload.customer_id", "invalid");
    }
    if (in.fit_override) {
      // The cleaned reason is what gets stored; an override whose reason is empty after cleaning
      // is refused.
      std::string reason = CleanReason(*in.fit_override);
      if (reason.empty()) {
        v.Add("fit_override.reason", "required");
      } else {
        pay.fit_override = reason;
      }
    }
    // Problems are collected first and thrown together, so the caller sees all the bad fields
    // found in this block at once.
    v.ThrowIfAny();
  }

  // The contract's present services, which are the baseline for the old price and the starting
  // point for the new list.
  std::vector<ServiceRequest> current;
  for (const store::ContractLine& l : store::LinesOfContracts(ctx, *d_.db, scope, {c.id})) {
    if (l.line_kind == "service" && !l.id.empty()) {
      current.push_back(ServiceRequest{l.item_id, l.qty_milli});
    }
  }
  int64_t delta = 0;
  // Being set is the signal to reprice below. Kinds that leave it empty keep the delta they have:
  // 0 for billing_customer and for parking without an item, or the direct difference for
  // price_change.
  std::optional<std::vector<ServiceRequest>> priced_services;
  std::string priced_vessel = c.vessel_id;
  if (in.kind == "parking") {
    bool exists = false;
    try {
      exists = store::ResourceExists(ctx, *d_.db, scope, "land_resource", pay.land_resource_id);
    } catch (const Error&) {
      // A failed lookup is treated like a missing land resource, so the caller gets a field error
      // instead of a store error.
      exists = false;
    }
    if (!exists) throw auth::MakeValidationError("payload.land_resource_id", "invalid");
    if (!pay.item_id.empty()) {
      priced_services = current;
      priced_services->push_back(ServiceRequest{pay.item_id, 1000});
    }
  } else if (in.kind == "service_add") {
    priced_services = current;
    priced_services->push_back(ServiceRequest{pay.item_id, pay.qty_milli});
  } else if (in.kind == "price_change") {
    // The new figure replaces the whole contract total, so here the "remaining" fields hold full
    // totals. Going from 120000 to 100000 cents gives a delta of -20000.
    delta = *pay.new_total_cents - c.total_cents;
    pay.old_remaining_cents = c.total_cents;
    pay.new_remaining_cents = *pay.new_total_cents;
  } else if (in.kind == "vessel_change") {
    CheckParties(ctx, *d_.db, scope, pay.vessel_id, {c.customer_id});
    // The services stay as they are and only the vessel differs between the two prices.
    priced_services = current;
    priced_vessel = pay.vessel_id;
  } else if (in.kind == "service_remove") {
    // Matching is by line id, not item id, so if two lines share an item, only the named one is
    // dropped. A line that is not a service line of this contract is never found and is refused.
    std::vector<ServiceRequest> rest;
    bool found = false;
    for (const store::ContractLine& l : store::LinesOfContracts(ctx, *d_.db, scope, {c.id})) {
      if (l.line_kind != "service" || l.id.empty()) continue;
      if (l.id == pay.line_id) {
        found = true;
      } else {
        rest.push_back(ServiceRequest{l.item_id, l.qty_milli});
      }
    }
    if (!found) throw auth::MakeValidationError("payload.line_id", "invalid");
    priced_services = std::move(rest);
  } else if (in.kind == "billing_customer") {
    CheckParties(ctx, *d_.db, scope, "", {pay.customer_id});
  }
  // Both prices come from the same calculation over the same days, so the delta shows only the
  // effect of the changed vessel or services, not a gap between the calculated price and the
  // agreed total. An old price of 80000 and a new one of 95000 give 15000.
  if (priced_services) {
    int64_t old_price = RemainingPrice(ctx, *p, scope, c, c.vessel_id, in.effective_on, current);
    int64_t new_price =
        RemainingPrice(ctx, *p, scope, c, priced_vessel, in.effective_on, *priced_services);
    pay.old_remaining_cents = old_price;
    pay.new_remaining_cents = new_price;
    if (__builtin_sub_overflow(new_price, old_price, &delta)) throw Error(kErrRepriceRefused);
  }
  int64_t total = 0;
  // The sum is used only for this test and is not stored. A total of 50000 with a delta of -60000
  // would become -10000 and is refused, as is an overflow.
  if (__builtin_add_overflow(c.total_cents, delta, &total) || total < 0) {
    throw Error(kErrRepriceRefused);
  }

  store::ContractAddendum row;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The contract is locked before the next sequence number is read, so that two addenda created
    // at once on one contract do not draw the same number.
    store::Contract locked = LockContract(cx, tx, scope, 0, c.id, "mooring");
    Time now = Now();
    // The row outlives the lambda and is returned afterwards, so it is reset here to start blank
    // whenever the body runs.
    row = store::ContractAddendum{};
    row.id = store::NewID();
    row.marina_id = scope.ID();
    row.contract_id = locked.id;
    row.seq = store::NextAddendumSeq(cx, tx, scope, locked.id);
    row.kind = in.kind;
    row.effective_on = in.effective_on;
    row.payload = store::JSON(EncodeAddendumPayload(pay));
    row.amount_delta_cents = delta;
    row.status = "draft";
    // Only a principal of kind "user" is stored as creator; for others the field stays unset.
    if (p != nullptr && p->kind == "user") row.created_by_user_id = p->user_id;
    row.version = 1;
    row.created_at = now;
    row.updated_at = now;
    try {
      store::InsertAddendum(cx, tx, row);
    } catch (const Error& err) {
      // A conflict on insert is reported as a version mismatch, which tells the caller that the
      // data changed in the meantime.
      if (errors::Is(err, store::kErrConflict)) throw Error(kErrVersionMismatch);
      throw;
    }
    json::Writer w;
    w.BeginObject();
    w.Key("contract_id").String(locked.id);
    w.Key("kind").String(row.kind);
    w.Key("effective_on").String(row.effective_on.String());
    w.Key("amount_delta_cents").Int(delta);
    w.Key("seq").Int(row.seq);
    w.EndObject();
    Who who;
    if (p != nullptr) who.principal = *p;
    WriteAudit(cx, tx, scope, who, "addendum.create", "addendum", row.id, w.Take());
  });
  return DecodeAddendum(row);
}

// Shared last step of the status changes: callers set the new values on the addendum first, then
// this stores the row, audits it and announces the change. The details come by value, so the
// contract id is added to a copy.
void Service::SaveAddendumTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const Who& who,
                             const store::Contract& c, store::ContractAddendum& a,
                             std::string_view action, nlohmann::ordered_json details,
                             std::string_view change) const {
  try {
    // The version read under the lock is passed as the expected one, and a store error is
    // translated by VersionErr.
    store::UpdateAddendum(ctx, tx, scope, a.version, a, Now());
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  details["contract_id"] = c.id;
  WriteAudit(ctx, tx, scope, who, action, "addendum", a.id, details.dump());
  // An empty change means audit only; CancelAddendum uses this to stay without an event.
  if (change.empty()) return;
  event::ContractChangedData d;
  d.contract_id = c.id;
  d.change = std::string(change);
  d_.outbox->Write(ctx, tx, scope, "contract.changed", d);
}

// Common frame of the desk actions: authorize, open a transaction, lock the contract and then its
// addendum, check the version, run the action. An exception from the action leaves RunInTx before
// the result is used.
Addendum Service::OnAddendum(const Context& ctx, const auth::Principal* p,
                             std::string_view marina_id, std::string_view contract_id,
                             int64_t expected, std::string_view addendum_id,
                             const AddendumAction& action) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  // Checked for any action run through here, before a transaction is opened, even if the action
  // itself does not move occupancy.
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  Who who;
  if (p != nullptr) who.principal = *p;
  Addendum out;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, 0, contract_id, "mooring");
    store::ContractAddendum a = LockAddendumOf(cx, tx, scope, c.id, addendum_id);
    // The version is the addendum's, not the contract's. An expected value of 0 skips the check; 3
    // against a stored 4 is refused.
    if (expected != 0 && expected != a.version) throw Error(kErrVersionMismatch);
    // The action changes the addendum in place, so decoding has to come after it. Its return value
    // becomes the replanned count, which is 0 for signature requests and cancellations.
    int64_t replanned = action(cx, tx, scope, who, c, a);
    out = DecodeAddendum(a);
    out.replanned = replanned;
  });
  return out;
}

Addendum Service::RequestAddendumSignature(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id,
                                           std::string_view contract_id, int64_t expected,
                                           std::string_view addendum_id,
                                           const SignatureInput& in) const {
  // Bad input is rejected before authorization, transaction and locks.
  ValidateSignatureInput(in);
  return OnAddendum(
      ctx, p, marina_id, contract_id, expected, addendum_id,
      [&](const Context& cx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
          store::Contract& c, store::ContractAddendum& a) -> int64_t {
        // The transition is looked up before the request is opened, so an addendum in the wrong
        // status does not get one.
        const Transition& row = FindAddendumTransition(a.status, "request_signature");
        store::ContractSettings settings = SettingsTx(cx, tx, scope);
        SignatureOpened opened = RequestSignatureTx(cx, tx, scope, who, settings, "addendum",
                                                    a.id, "addendum", "addendum",
                                                    c.customer_id, in);
        // Copied before the status is overwritten, because the audit details need both values.
        std::string from = a.status;
        a.status = std::string(row.to);
        a.signature_request_id = opened.request_id;
        a.document_id = opened.document_id;
        nlohmann::ordered_json details;
        details["from_status"] = from;
        details["status"] = a.status;
        details["signature_request_id"] = a.signature_request_id;
        details["document_id"] = a.document_id;
        SaveAddendumTx(cx, tx, scope, who, c, a, "addendum.request_signature", details,
                       "signature_requested");
        return 0;
      });
}

// Activates without an electronic signature, from "draft" or "awaiting_signature". The status is
// not set here: the target status goes to ApplyAddendumTx, whose result becomes the replanned
// count.
Addendum Service::ActivateAddendum(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, std::string_view contract_id,
                                   int64_t expected, std::string_view addendum_id,
                                   std::string_view scan_file_id) const {
  return OnAddendum(
      ctx, p, marina_id, contract_id, expected, addendum_id,
      [&](const Context& cx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
          store::Contract& c, store::ContractAddendum& a) -> int64_t {
        const Transition& row = FindAddendumTransition(a.status, kActionActivate);
        store::ContractSettings settings = SettingsTx(cx, tx, scope);
        if (!scan_file_id.empty()) {
          try {
            // Called only to prove that the file can be found in this marina's scope; the result
            // is dropped and any failure becomes a field error.
            store::GetStoredFile(cx, tx, scope, scan_file_id);
          } catch (const Error&) {
            throw auth::MakeValidationError("paper_scan_file_id", "invalid");
          }
        } else if (settings.stored && settings.require_paper_scan) {
          throw Error(kErrPaperScanRequired);
        }
        // Withdraw the open request in the same transaction; otherwise it could still be signed
        // for an addendum that is already active, a status with no "sign" transition.
        if (a.status == "awaiting_signature" && d_.signatures != nullptr) {
          d_.signatures->CancelTx(cx, tx, scope, "addendum", a.id);
        }
        nlohmann::ordered_json details;
        details["paper_scan_file_id"] = std::string(scan_file_id);
        return ApplyAddendumTx(cx, tx, scope, who, c, a, row.to, std::move(details));
      });
}

Addendum Service::CancelAddendum(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view contract_id,
                                 int64_t expected, std::string_view addendum_id) const {
  return OnAddendum(
      ctx, p, marina_id, contract_id, expected, addendum_id,
      [&](const Context& cx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
          store::Contract& c, store::ContractAddendum& a) -> int64_t {
        const Transition& row = FindAddendumTransition(a.status, kActionCancel);
        // Only an addendum awaiting signature has an open request to withdraw, and this must be
        // tested before the status is overwritten below.
        if (a.status == "awaiting_signature" && d_.signatures != nullptr) {
          d_.signatures->CancelTx(cx, tx, scope, "addendum", a.id);
        }
        std::string from = a.status;
        a.status = std::string(row.to);
        a.cancelled_at = Now();
        nlohmann::ordered_json details;
        details["from_status"] = from;
        details["status"] = a.status;
        SaveAddendumTx(cx, tx, scope, who, c, a, "addendum.cancel", details, "");
        return 0;
      });
}

namespace {

// The addendum named by a signature callback and its contract, locked in that order.
std::pair<store::Contract, store::ContractAddendum> LockForCallback(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    std::string_view addendum_id) {
  // This first read takes no lock; it serves only to learn which contract the addendum belongs to,
  // since a callback brings just the addendum's id.
  store::ContractAddendum first;
  try {
    first = store::GetAddendumByID(ctx, tx, scope, addendum_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // The contract is locked first and the addendum second, the same order as in OnAddendum, so a
  // callback and a desk action cannot block each other by locking in opposite orders. The addendum
  // is read again under its lock because its status may have changed since the first read.
  store::Contract c = LockContract(ctx, tx, scope, 0, first.contract_id, "");
  store::ContractAddendum a = LockAddendumOf(ctx, tx, scope, c.id, addendum_id);
  return {std::move(c), std::move(a)};
}

}  // namespace

// Runs in the signature service's transaction, so an exception here reaches that caller. The empty
// Who stands for the absence of a signed-in user.
void Service::OnAddendumSignedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, std::string_view addendum_id,
                                 std::string_view signed_document_id) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  auto [c, a] = LockForCallback(ctx, tx, scope, addendum_id);
  const Transition& row = FindAddendumTransition(a.status, kActionSign);
  // The signed document replaces the one sent out for signature, and is set before the addendum is
  // handed on to be applied.
  a.document_id = std::string(signed_document_id);
  nlohmann::ordered_json details;
  details["signed_document_id"] = std::string(signed_document_id);
  ApplyAddendumTx(ctx, tx, scope, Who{}, c, a, row.to, std::move(details));
}

void Service::OnAddendumFailedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, std::string_view addendum_id,
                                 std::string_view request_status) const {
  auto [c, a] = LockForCallback(ctx, tx, scope, addendum_id);
  // A late failure for an addendum that has since been activated or cancelled is ignored without
  // an error; only "awaiting_signature" has this transition.
  if (!HasAddendumTransition(a.status, kActionSignatureFailed)) return;
  const Transition& row = FindAddendumTransition(a.status, kActionSignatureFailed);
  std::string from = a.status;
  // Only the status goes back; the ids of the failed request and its document stay on the row
  // until a new request overwrites them.
  a.status = std::string(row.to);
  nlohmann::ordered_json details;
  details["from_status"] = from;
  details["status"] = a.status;
  details["request_status"] = std::string(request_status);
  SaveAddendumTx(ctx, tx, scope, Who{}, c, a, "addendum.signature_failed", details,
                 "signature_failed");
}

}  // namespace vorlo::contract
