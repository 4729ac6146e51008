// The rental documents: the handover as the document service's data source of the rental
// contract (subject: the booking) and the handover report (subject: the completed draft), the
// text rules of their views, and the contract composed and rendered on demand. The views only
// read, through the runner the document service hands in, so a report composed inside the
// check-out or check-in transaction shows what that transaction wrote.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "domain/auth/errors.h"
#include "domain/docs/fields.h"
#include "codes/labels.h"
#include "domain/docs/service.h"
#include "domain/rental/handover/service.h"
#include "domain/rental/slots/slots.h"
#include "store/catalog.h"
#include "store/collections.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/users.h"
#include "store/vessels.h"

namespace vorlo::rental::handover {

namespace {

// Builds the JSON behind the rental contract and the handover report, and composes the contract
// when it is asked for. HandoverSource chooses by kind, loads the booking, for a report by way of
// its handover, and has ContractViewJSON or HandoverViewJSON write the view. Both start with the
// marina header and share RentalInfoJSON for renter, vessel and rental. Side details that cannot
// be read, such as the skipper's name, are left blank, but an unreadable unit or formula fails the
// whole view.
constexpr std::string_view kContractKind = "rental_contract";
constexpr std::string_view kReportKind = "rental_handover";

class HandoverSource final : public docs::DataSource {
 public:
  explicit HandoverSource(const Service* svc) : svc_(svc) {}

  docs::View DemoView(std::string_view kind, std::string_view /*locale*/) const override {
    std::optional<docs::View> v = docs::DemoView(kind);
    if (!v) throw Error(fmt::format("handover: no demo for {}", kind));
    return *v;
  }

  // These must stay in step with the branches of GetView, which throws for any other kind.
  std::vector<std::string> Kinds() const override {
    return {std::string(kContractKind), std::string(kReportKind)};
  }

  // The kind decides what subject_id means: a booking for the contract, a handover for the report.
  // Reads go through the given runner, so uncommitted rows of a surrounding transaction are
  // visible.
  docs::View GetView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view kind, std::string_view /*subject_type*/,
                     std::string_view subject_id, std::string_view locale) const override {
    if (kind == kContractKind) {
      store::RentalBooking b = store::GetRentalBooking(ctx, r, scope, subject_id);
      return docs::DecodeSnapshot("RentalContractView",
                                  svc_->ContractViewJSON(ctx, r, scope, b, locale));
    }
    if (kind == kReportKind) {
      store::RentalHandover h = store::RentalHandoverByID(ctx, r, scope, subject_id);
      store::RentalBooking b = store::GetRentalBooking(ctx, r, scope, h.booking_id);
      return docs::DecodeSnapshot("RentalHandoverView",
                                  svc_->HandoverViewJSON(ctx, r, scope, b, h, locale));
    }
    throw Error(fmt::format("handover: kind {}", kind));
  }

 private:
  // Not owned: the Service must outlive every source made by NewDocumentSource.
  const Service* svc_;
};

// The first two characters of a locale, so "en-GB" gives "en"; a shorter text comes back whole.
// The result points into the argument and must not outlive it.
std::string_view Language(std::string_view locale) { return locale.substr(0, 2); }

// The vessel record of a document, its draft always 0; {} when the vessel cannot be read.
std::string VesselJSON(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       std::string_view vessel_id) {
  try {
    store::Vessel v = store::GetVessel(ctx, r, scope, vessel_id);
    json::Writer w;
    w.BeginObject();
    w.Key("name").String(v.name);
    w.Key("registration").String(v.registration);
    w.Key("flag").String(v.flag);
    w.Key("hull_type").String(v.hull_type);
    w.Key("loa_cm").Int(v.loa_cm);
    w.Key("beam_cm").Int(v.beam_cm);
    w.Key("draft_cm").Int(0);
    w.EndObject();
    return w.Take();
  } catch (const Error&) {
    // An empty object keeps the surrounding JSON valid, because the caller inserts this text raw.
    return "{}";
  }
}

}  // namespace

// Formats as day/month/year hour:minute with leading zeros, in the given zone, or in UTC when the
// zone is null.
std::string LocalTime(Time t, const calendar::Location* zone) {
  const calendar::Location& z = zone != nullptr ? *zone : calendar::Location::UTC();
  calendar::CivilTime c = z.ToCivil(t);
  return fmt::format("{:02d}/{:02d}/{:04d} {:02d}:{:02d}", c.day, c.month, c.year, c.hour,
                     c.minute);
}

// Picks one language from a JSON object of translations, falling back to Italian:
// {"it":"Giornata","de":""} asked for "de" gives "Giornata". The key must match exactly, so
// callers shorten a locale with Language first. Text that is not a JSON object gives an empty
// string.
std::string I18n(std::string_view text, std::string_view language) {
  nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
  if (!o.is_object()) return "";
  auto entry = [&o](std::string_view key) {
    auto it = o.find(std::string(key));
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string own = entry(language);
  return own.empty() ? entry("it") : own;
}

// Prints a quantity held in thousandths without trailing zeros: 1500 gives "1,5", or "1.5" in
// English, 2000 gives "2" and -250 gives "-0,25".
std::string QtyText(int64_t milli, std::string_view language) {
  const bool negative = milli < 0;
  // Negated as unsigned so that the smallest value has a magnitude too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(milli) : static_cast<uint64_t>(milli);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 1000);
  // The padding to three digits keeps the place of each digit: 1050 leaves a remainder of 50,
  // which becomes "050" and then "05", so the result is "1,05" and not "1,5".
  std::string frac = fmt::format("{:03d}", magnitude % 1000);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += (Language(language) == "en" ? "." : ",") + frac;
  return out;
}

// Any phase other than check-in reads as a check-out, and any language other than English gets the
// Italian word.
std::string PhaseWord(std::string_view phase, std::string_view language) {
  const bool en = Language(language) == "en";
  if (phase == kCheckin) return en ? "check-in" : "riconsegna";
  return en ? "check-out" : "consegna";
}

std::shared_ptr<const docs::DataSource> NewDocumentSource(const Service* svc) {
  return std::make_shared<HandoverSource>(svc);
}

// Decrypts the contact stored on the booking itself. No stored contact, no keys, a failed
// decryption and content that is not an object all give an empty result, so callers need not tell
// these cases apart.
std::optional<RenterContact> Service::Renter(const store::RentalBooking& b) const {
  if (b.renter_enc.empty() || d_.keys == nullptr) return std::nullopt;
  try {
    // The decryption context is built from the booking id, so it has to match the one used when
    // the contact was encrypted. Parsing is told not to throw; malformed text fails the object
    // check instead.
    nlohmann::json o = nlohmann::json::parse(
        d_.keys->DecryptString(b.renter_enc, RenterContext(b.id)), nullptr, false);
    if (!o.is_object()) return std::nullopt;
    auto text = [&o](const char* key) {
      auto it = o.find(key);
      return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return RenterContact{text("name"), text("phone"), text("email")};
  } catch (const Error&) {
    return std::nullopt;
  }
}

// A linked customer takes precedence over the contact typed into the booking. If that customer
// cannot be read the result is an empty object, without falling back to the contact.
std::string Service::RenterJSON(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope,
                                const store::RentalBooking& b) const {
  if (!b.customer_id.empty()) {
    try {
      return docs::PartyJSON(docs::PartyOf(store::GetCustomer(ctx, r, scope, b.customer_id)));
    } catch (const Error&) {
      return "{}";
    }
  }
  std::optional<RenterContact> c = Renter(b);
  if (!c) return "{}";
  docs::Party p;
  p.kind = "person";
  p.display_name = c->name;
  p.email = c->email;
  p.phone = c->phone;
  return docs::PartyJSON(p);
}

// Writes the keys renter, vessel and rental into an object the caller has already opened, and
// leaves that object open for more keys.
void Service::RentalInfoJSON(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, const store::RentalBooking& b,
                             std::string_view locale, json::Writer& w) const {
  auto zone = store::MarinaLocation(ctx, r, scope);
  // Neither of these reads is caught: without the unit or the formula there is no rental to
  // describe.
  store::RentalUnit unit = store::GetRentalUnit(ctx, r, scope, b.unit_id);
  store::RentalFormula formula = store::GetRentalFormula(ctx, r, scope, b.formula_id);
  std::string formula_name = I18n(formula.name.bytes(), Language(locale));
  // The formula name is tried in the document's language, then in Italian, and last comes the
  // formula's code, so the line is not left blank for want of a translation.
  if (formula_name.empty()) formula_name = formula.code;
  std::string skipper;
  if (!b.skipper_id.empty()) {
    try {
      skipper = store::GetRentalSkipper(ctx, r, scope, b.skipper_id).name;
    } catch (const Error&) {
      // Printed without a skipper's name.
    }
  }
  w.Key("renter").Raw(RenterJSON(ctx, r, scope, b));
  w.Key("vessel").Raw(VesselJSON(ctx, r, scope, unit.vessel_id));
  w.Key("rental").BeginObject();
  // Year and number are padded to fixed widths: number 42 of year 2031 prints as NL2031-000042.
  w.Key("number").String(fmt::format("NL{:04d}-{:06d}", b.year, b.number));
  w.Key("unit_code").String(unit.code);
  w.Key("category").String(unit.category);
  w.Key("seats").Int(unit.seats);
  w.Key("formula").String(formula_name);
  w.Key("kind").String(formula.kind);
  // The marina's zone is used twice, to turn day and slot into an instant and to print that
  // instant, so the document shows local times.
  w.Key("start").String(LocalTime(slots::Instant(b.starts_on, b.start_slot, zone.get()),
                                  zone.get()));
  w.Key("end").String(LocalTime(slots::Instant(b.ends_on, b.end_slot, zone.get()), zone.get()));
  w.Key("skipper").String(skipper);
  w.Key("licence_required").Bool(SnapshotOf(b).licence_required);
  w.Key("fuel_metered").Bool(formula.fuel == "metered");
  w.Key("grace_minutes").Int(formula.grace_minutes);
  w.Key("late_step_minutes").Int(formula.late_step_minutes);
  w.Key("qr").String("VR1:" + b.id);
  w.Key("notes").String(b.note);
  w.EndObject();
}

std::string Service::ContractViewJSON(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      const store::RentalBooking& b,
                                      std::string_view locale) const {
  const std::string marina = docs::MarinaJSON(docs::MarinaHeader(ctx, r, scope, d_.keys));
  json::Writer w;
  w.BeginObject();
  w.Key("marina").Raw(marina);
  RentalInfoJSON(ctx, r, scope, b, locale, w);
  // Lines and total both come from the booking's price snapshot, so they agree with each other;
  // only the item names are looked up in the catalogue.
  price::Snapshot snap = SnapshotOf(b);
  std::vector<std::string> ids;
  for (const pricing::RentalLine& l : snap.breakdown.lines) ids.push_back(l.item_id);
  std::map<std::string, std::string> names;
  for (const store::Item& item : store::ItemsByIDs(ctx, r, scope, ids)) {
    std::string name = I18n(item.name.bytes(), Language(locale));
    names[item.id] = name.empty() ? item.code : name;
  }
  w.Key("lines").BeginArray();
  int64_t seq = 0;
  for (const pricing::RentalLine& l : snap.breakdown.lines) {
    auto name = names.find(l.item_id);
    w.BeginObject();
    w.Key("seq").Int(++seq);
    // An item the catalogue did not return leaves the description empty, but the line keeps its
    // quantity and amount, so the lines still match the total.
    w.Key("description").String(name == names.end() ? "" : name->second);
    w.Key("qty").String(QtyText(l.qty.value(), locale));
    w.Key("amount_cents").Int(l.amount.value());
    w.EndObject();
  }
  w.EndArray();
  w.Key("total_cents").Int(snap.breakdown.total.value());
  int64_t deposit = b.deposit_cents;
  // Before a deposit is taken the contract shows the unit's standard amount: 0 on the booking and
  // 30000 on the unit prints 30000. A waived deposit really is 0 and stays so.
  if (deposit == 0 && b.deposit_mode != "waived") {
    try {
      deposit = store::GetRentalUnit(ctx, r, scope, b.unit_id).deposit_cents;
    } catch (const Error&) {
      deposit = 0;
    }
  }
  w.Key("deposit_cents").Int(deposit);
  w.Key("deposit_mode").String(b.deposit_mode.empty()
                                   ? std::string()
                                   : codes::Label(codes::kLabelDepositMode, b.deposit_mode, locale));
  w.EndObject();
  return w.Take();
}

std::string Service::HandoverViewJSON(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      const store::RentalBooking& b,
                                      const store::RentalHandover& h,
                                      std::string_view locale) const {
  const std::string marina = docs::MarinaJSON(docs::MarinaHeader(ctx, r, scope, d_.keys));
  auto zone = store::MarinaLocation(ctx, r, scope);
  json::Writer w;
  w.BeginObject();
  w.Key("marina").Raw(marina);
  RentalInfoJSON(ctx, r, scope, b, locale, w);

  int64_t photos = 0;
  for (const store::RentalHandoverFileRow& f : store::RentalHandoverFilesOf(ctx, r, scope, {h.id})) {
    // Only pictures of the boat and of damages count as photos; other files attached to the
    // handover are left out of the number.
    if (f.kind == "boat" || f.kind == "damage") ++photos;
  }
  std::string operator_name;
  if (!h.completed_by_user_id.empty()) {
    try {
      operator_name = store::MarinaMemberUser(ctx, r, scope, h.completed_by_user_id).name;
    } catch (const Error&) {
      // Printed without the operator.
    }
  }
  w.Key("handover").BeginObject();
  w.Key("phase").String(PhaseWord(h.phase, locale));
  w.Key("at").String(IsZero(h.actual_at) ? "" : LocalTime(h.actual_at, zone.get()));
  w.Key("operator").String(operator_name);
  w.Key("fuel_eighths").Int(h.fuel_eighths.value_or(0));
  // Hours that were not recorded print as an empty text, so they differ from a reading of zero;
  // 1234500 prints as "1234,5" in Italian.
  w.Key("engine_hours").String(h.engine_hours_milli ? QtyText(*h.engine_hours_milli, locale)
                                                    : "");
  w.Key("photos").Int(photos);
  w.Key("notes").String(h.notes);
  w.EndObject();

  // Labels come from the current settings, while the entries printed below come from the handover.
  // An entry whose item has left the settings, or has no label, is printed with its key.
  std::map<std::string, std::string> labels;
  for (const store::RentalChecklistItem& item : d_.fleet->LoadSettingsTx(ctx, r, scope).checklist) {
    auto label = [&item](std::string_view lang) {
      auto it = item.label.find(std::string(lang));
      return it == item.label.end() ? std::string() : it->second;
    };
    std::string text = label(Language(locale));
    labels[item.key] = text.empty() ? label("it") : text;
  }
  w.Key("checklist").BeginArray();
  for (const ChecklistEntry& e : DecodeChecklist(h.checklist)) {
    auto label = labels.find(e.key);
    w.BeginObject();
    w.Key("label").String(label == labels.end() || label->second.empty() ? e.key
                                                                          : label->second);
    w.Key("ok").Bool(e.ok);
    w.Key("note").String(e.note);
    w.EndObject();
  }
  w.EndArray();

  const bool checkin = h.phase == kCheckin;
  // These stay at zero in a check-out report, which still writes every key along with an empty
  // damages list.
  int64_t late_minutes = 0, late_fee = 0, fuel = 0, return_total = 0;
  w.Key("damages").BeginArray();
  if (checkin) {
    for (const store::RentalDamage& d : store::RentalDamagesOf(ctx, r, scope, b.id)) {
      w.BeginObject();
      w.Key("description").String(d.description);
      w.Key("estimate_cents").Int(d.estimate_cents);
      w.Key("status").String(d.status);
      w.EndObject();
    }
    for (const store::RentalLinkedCharge& c : store::RentalChargesOf(ctx, r, scope, b.id)) {
      // Only the first return charge that is not cancelled is used; the loop stops after it.
      if (c.link_kind != "return" || c.payment_status == "cancelled") continue;
      return_total = c.total_cents;
      try {
        store::RentalFormula f = store::GetRentalFormula(ctx, r, scope, b.formula_id);
        for (const store::ChargeLine& l : store::CollectChargeLines(ctx, r, scope, c.id)) {
          // Without this test, a line with no item would match a formula whose late or fuel item
          // is unset, and would be counted as that fee.
          if (l.item_id.empty()) continue;
          if (l.item_id == f.late_item_id) late_fee += l.gross_cents;
          if (l.item_id == f.fuel_item_id) fuel += l.gross_cents;
        }
      } catch (const Error&) {
        // If the formula or the lines cannot be read, both partial sums are dropped, since a
        // half-finished split would mislead. The total, set before, is kept.
        late_fee = fuel = 0;
      }
      break;
    }
    if (!IsZero(b.returned_at)) {
      Time planned = slots::Instant(b.ends_on, b.end_slot, zone.get());
      // Counts whole minutes after the planned end and never goes below zero: planned 18:00 and
      // returned 18:47:59 gives 47, returned 17:50 gives 0.
      late_minutes = std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::minutes>(b.returned_at - planned).count());
    }
  }
  w.EndArray();
  w.Key("late_minutes").Int(late_minutes);
  w.Key("late_fee_cents").Int(late_fee);
  w.Key("fuel_cents").Int(fuel);
  w.Key("return_total_cents").Int(return_total);
  w.Key("deposit_cents").Int(b.deposit_cents);
  w.Key("deposit_mode").String(b.deposit_mode.empty()
                                   ? std::string()
                                   : codes::Label(codes::kLabelDepositMode, b.deposit_mode, locale));
  // Only money taken at the desk can be handed back. Of 30000 in cash with 12000 retained the
  // report shows 18000 released; for a pre-authorised card it shows 0.
  const bool desk = b.deposit_mode == "cash" || b.deposit_mode == "card_pos";
  w.Key("deposit_retained_cents").Int(checkin ? b.deposit_retained_cents : 0);
  w.Key("deposit_released_cents")
      .Int(checkin && desk ? b.deposit_cents - b.deposit_retained_cents : 0);
  w.EndObject();
  return w.Take();
}

// Returns the booking's contract, composing it on first use and rendering it if it is not ready.
// Composing happens inside a transaction, rendering after it.
store::GeneratedDocument Service::EnsureContract(const Context& ctx,
                                                 const store::MarinaScope& scope,
                                                 const Principal& p,
                                                 std::string_view booking_id) const {
  if (d_.docs == nullptr) throw Error("handover: document service not wired");
  // Only not-found counts as having no contract yet. The runner is a parameter because the same
  // lookup is made outside and inside the transaction.
  auto current = [&](const Context& c, store::Runner& r) -> std::optional<store::GeneratedDocument> {
    try {
      return store::RentalDocument(c, r, scope, kContractKind, booking_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
      throw;
    }
  };
  std::optional<store::GeneratedDocument> doc = current(ctx, *d_.db);
  if (!doc) {
    const audit::Actor actor = p.Actor();
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Lock(c, tx, scope, booking_id, 0, {});
      // Checked again now that the booking is locked: of two requests that both found no contract,
      // the second waits for the lock, finds the first one's document and composes nothing.
      if (current(c, tx)) return;
      docs::ComposeRequest req;
      req.kind = std::string(kContractKind);
      req.subject_type = "rental_booking";
      req.subject_id = std::string(booking_id);
      req.pdfa = true;
      req.created_by = actor.type == "user" ? actor.id : "";
      req.at = Now();
      d_.docs->ComposeTx(c, tx, scope, req);
    });
    // Read back by booking, because the body may have left early on finding a document composed by
    // another request.
    doc = store::RentalDocument(ctx, *d_.db, scope, kContractKind, booking_id);
  }
  if (doc->status == "ready") return *doc;
  d_.docs->RenderPending(ctx, doc->id);
  // Read again so that the caller sees the state after rendering and not the pending copy held
  // here.
  return store::GetGeneratedDocument(ctx, *d_.db, scope, doc->id);
}

}  // namespace vorlo::rental::handover
