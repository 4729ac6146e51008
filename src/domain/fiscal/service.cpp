/*
 * Sets up the fiscal drivers and turns a payment matched to a charge into a fiscal document.
 * Record works out how much of the match has no document yet, spreads that amount over the
 * charge's lines, groups it by VAT and stores the result with a number. Documents of "none" and
 * "export" are stored as issued; the others start as pending and wake the worker after the commit.
 * Record writes through the caller's runner, so the document, its audit entry and its event share
 * the caller's transaction.
 */
#include "domain/fiscal/service.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "jobs/wake.h"
#include "money/cents.h"
#include "store/billing_settings.h"
#include "store/charges.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/payment_matches.h"
#include "store/payments.h"

namespace vorlo::fiscal {
namespace {

// The error carries both sentinels, the specific refusal and the general cause, and its text joins
// the two with ": ". Callers that know just the general conflict can still recognise it.
Error WrapSentinel(const Sentinel& s, const Sentinel& cause) {
  return Error(std::string(s.text()) + ": " + std::string(cause.text()), {Error(cause)})
      .WithSentinel(s);
}

// "none" and "export": documents are born issued and never reach Issue.
class InlineDriver final : public ext::FiscalDriver {
 public:
  explicit InlineDriver(std::string code) : code_(std::move(code)) {}
  std::string Code() const override { return code_; }
  ext::FiscalDocumentResult Issue(const Context&, const ext::FiscalDocumentRequest&) override {
    // An empty result has no reference and a zero time, which IssueOne replaces with the current
    // time.
    return {};
  }
  ext::DeviceStatus Status(const Context&) override { return {.online = true}; }
  void Void(const Context&, std::string_view) override {}

 private:
  std::string code_;
};

// Attached to the error that BridgeDriver throws, to mark it as a deferral and not a device
// failure.
class BridgeDeferral final : public ext::Deferrer {};

// "bridge": the paired desktop claims the documents, so Issue always defers.
class BridgeDriver final : public ext::FiscalDriver {
 public:
  std::string Code() const override { return "bridge"; }
  ext::FiscalDocumentResult Issue(const Context&, const ext::FiscalDocumentRequest&) override {
    throw Error(std::string(kBridgeDeferredText))
        .WithPayload(std::make_shared<BridgeDeferral>());
  }
  ext::DeviceStatus Status(const Context&) override { return {.online = true}; }
  void Void(const Context&, std::string_view) override {}
};

}  // namespace

Error MakeNotRetryable() { return WrapSentinel(kErrNotRetryable, store::kErrConflict); }
Error MakeNotVoidable() { return WrapSentinel(kErrNotVoidable, store::kErrConflict); }
Error MakeDriverFailed() { return WrapSentinel(kErrDriverFailed, store::kErrConflict); }
Error MakeInvalidRange() { return WrapSentinel(kErrInvalidRange, auth::kErrInvalidInput); }

// Built-in drivers go in first and configured ones after them, skipping null entries. The map
// keeps the last driver for a code, so a configured driver with the same code as a built-in
// replaces it.
Service::Service(Deps deps) : d_(std::move(deps)), wake_(std::make_shared<jobs::WakeSignal>()) {
  std::vector<std::shared_ptr<ext::FiscalDriver>> all{std::make_shared<InlineDriver>("none"),
                                                      std::make_shared<InlineDriver>("export"),
                                                      std::make_shared<BridgeDriver>()};
  for (const auto& drv : d_.drivers) {
    if (drv) all.push_back(drv);
  }
  for (const auto& drv : all) drivers_[drv->Code()] = drv;
}

std::shared_ptr<Service> NewService(Deps deps) { return std::make_shared<Service>(std::move(deps)); }

// Lists the configured drivers in their given order, then "bridge". "none" and "export" are left
// out unless a configured driver uses one of those codes.
std::vector<std::string> Service::DriverCodes() const {
  std::vector<std::string> out;
  for (const auto& drv : d_.drivers) {
    if (drv) out.push_back(drv->Code());
  }
  out.push_back("bridge");
  return out;
}

// Puts the two inline choices first and drops duplicates: configured codes "a", "export", "a" give
// none, export, a, bridge.
std::vector<std::string> Service::DriverChoices() const {
  std::vector<std::string> out{"none", "export"};
  for (std::string& code : DriverCodes()) {
    if (code == "none" || code == "export") continue;
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(std::move(code));
  }
  return out;
}

bool Service::KnownDriver(std::string_view code) const { return drivers_.contains(code); }

// Returns null for an unknown code, so callers must test the result before using it.
std::shared_ptr<ext::FiscalDriver> Service::DriverOf(std::string_view code) const {
  auto it = drivers_.find(code);
  return it == drivers_.end() ? nullptr : it->second;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The date is taken in the marina's own time zone, not in UTC: at 22:30 UTC a marina two hours
// ahead is already in the next day.
calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  return calendar::In(Now(), store::MarinaLocation(ctx, r, scope).get());
}

// Writes through the caller's runner, so the entry is rolled back together with the change it
// describes.
void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_id, std::string detail) const {
  d_.audit->Write(ctx, r, audit::InMarina(scope, actor, action, "fiscal_document", entity_id,
                                          std::move(detail)));
}

// The event carries just the id and the status, so doc must already hold its new status here. Like
// the audit entry, it goes through the caller's runner.
void Service::Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   const store::FiscalDocument& doc) const {
  event::FiscalDocumentChangedData data;
  data.fiscal_document_id = doc.id;
  data.status = doc.status;
  d_.outbox->Write(ctx, r, scope, "fiscal_document.changed", data);
}

void Service::Kick() const { wake_->Raise(); }

// Lines and buckets.

std::vector<Bucket> Service::SumBuckets(const std::vector<Bucket>& buckets) {
  // Merges buckets that share both rate and nature; two zero-rate buckets with different natures
  // stay apart. Nets of 10000 and 5000 at 2200 become one bucket of 15000. The result runs from
  // the highest rate down, then by nature, so the stored JSON does not depend on line order.
  std::vector<Bucket> out;
  for (const Bucket& b : buckets) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Bucket& o) {
      return o.vat_rate_bp == b.vat_rate_bp && o.vat_nature == b.vat_nature;
    });
    if (it == out.end()) {
      out.push_back(b);
    } else {
      it->net_cents += b.net_cents;
      it->vat_cents += b.vat_cents;
      it->gross_cents += b.gross_cents;
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Bucket& a, const Bucket& b) {
    if (a.vat_rate_bp != b.vat_rate_bp) return a.vat_rate_bp > b.vat_rate_bp;
    return a.vat_nature < b.vat_nature;
  });
  return out;
}

// Spreads the covered amount over the lines by gross. For lines of 6100 and 12200 (nets 5000 and
// 10000) with 9150 covered of 18300, the shares are 3050 and 6100, the nets 2500 and 5000, and the
// VAT 550 and 1100.
std::pair<std::vector<Line>, std::vector<Bucket>> Service::DocumentLines(
    const std::vector<store::ChargeLine>& lines, int64_t total, int64_t covered) {
  std::vector<int64_t> shares;
  // Full cover takes the gross amounts unchanged, negative lines included, so no rounding takes
  // place.
  if (covered == total) {
    for (const store::ChargeLine& l : lines) shares.push_back(l.gross_cents);
  } else if (!lines.empty()) {
    std::vector<int64_t> weights;
    bool any = false;
    for (const store::ChargeLine& l : lines) {
      // In a partial split a line with zero or negative gross weighs nothing.
      weights.push_back(l.gross_cents > 0 ? l.gross_cents : 0);
      any = any || l.gross_cents > 0;
    }
    // With no positive line the weights would all be zero and give nothing to divide by, so the
    // first line takes the whole amount.
    if (!any) weights[0] = 1;
    for (money::Cents c : money::Allocate(money::Cents(covered), weights)) {
      shares.push_back(c.value());
    }
  }
  std::vector<Line> out;
  std::vector<Bucket> buckets;
  for (size_t i = 0; i < lines.size() && i < shares.size(); ++i) {
    const store::ChargeLine& l = lines[i];
    const int64_t share = shares[i];
    // A line without a share is left out of the document and of the VAT buckets.
    if (share == 0) continue;
    int64_t net = l.net_cents;
    // The net is scaled by share over gross, and the check for zero gross avoids a division by
    // zero. A line covered in full keeps its stored net.
    if (share != l.gross_cents && l.gross_cents != 0) {
      net = money::Cents(l.net_cents).MulRat(share, l.gross_cents).value();
    }
    out.push_back({l.description, l.qty_milli, share, l.vat_rate_bp, l.vat_nature});
    // VAT is what remains after the net, not a second rounded product, so net plus VAT equals the
    // share to the cent.
    buckets.push_back({l.vat_rate_bp, l.vat_nature, net, share - net, share});
  }
  return {std::move(out), SumBuckets(buckets)};
}

std::string Service::EncodeLines(const std::vector<Line>& lines) {
  json::Writer w;
  w.BeginArray();
  for (const Line& l : lines) {
    w.BeginObject();
    w.Key("description").String(l.description);
    w.Key("qty_milli").Int(l.qty_milli);
    w.Key("gross_cents").Int(l.gross_cents);
    w.Key("vat_rate_bp").Int(l.vat_rate_bp);
    // Written only when set; DecodeLines reads a missing key back as an empty string.
    if (!l.vat_nature.empty()) w.Key("vat_nature").String(l.vat_nature);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

// Buckets use the same convention as the lines: amounts are whole cents and an empty nature is
// left out.
std::string Service::EncodeBuckets(const std::vector<Bucket>& buckets) {
  json::Writer w;
  w.BeginArray();
  for (const Bucket& b : buckets) {
    w.BeginObject();
    w.Key("vat_rate_bp").Int(b.vat_rate_bp);
    if (!b.vat_nature.empty()) w.Key("vat_nature").String(b.vat_nature);
    w.Key("net_cents").Int(b.net_cents);
    w.Key("vat_cents").Int(b.vat_cents);
    w.Key("gross_cents").Int(b.gross_cents);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

std::vector<Line> Service::DecodeLines(std::string_view text) {
  std::vector<Line> out;
  // Parsing runs with exceptions off, so malformed text yields a value that is not an array and
  // ends as an empty list. Array items that are not objects are skipped, and missing keys become
  // zero or empty.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& item : doc) {
    if (!item.is_object()) continue;
    Line l;
    l.description = item.value("description", "");
    l.qty_milli = item.value("qty_milli", int64_t{0});
    l.gross_cents = item.value("gross_cents", int64_t{0});
    l.vat_rate_bp = item.value("vat_rate_bp", int64_t{0});
    l.vat_nature = item.value("vat_nature", "");
    out.push_back(std::move(l));
  }
  return out;
}

// Recording.

int64_t Service::CoveredAmount(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view payment_id,
                               std::string_view charge_id) const {
  // Gives the matched amount that has no document yet. With 12200 matched and 10000 documented,
  // 2200 is left. Reversals are negative matches and lower the result, which can drop below zero.
  int64_t matched = 0;
  try {
    for (const store::PaymentMatch& m :
         store::MatchesOfPayments(ctx, r, scope, {std::string(payment_id)})) {
      if (m.charge_id == charge_id) matched += m.amount_cents;
    }
  } catch (const Error& e) {
    throw errors::Wrap("fiscal: matched amount", e);
  }
  int64_t documented = 0;
  try {
    for (const store::FiscalDocument& d :
         store::FiscalDocumentsOfPayment(ctx, r, scope, payment_id)) {
      // Pending and failed documents count as well as issued ones, so a second Record does not
      // document the same money twice. A void document frees its amount again, and refund
      // documents are kept out of the sum.
      if (d.charge_id == charge_id && d.refund_id.empty() && d.status != "void") {
        documented += d.total_cents;
      }
    }
  } catch (const Error& e) {
    throw errors::Wrap("fiscal: documented amount", e);
  }
  return matched - documented;
}

// For callers that need the document recorded but have no use for the result.
void Service::RecordTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::Payment& payment,
                       const store::Charge& charge) {
  Record(ctx, tx, scope, actor, payment, charge);
}

// Must run after the match is stored, in the same transaction. Returns nothing if the charge is
// not in receipt mode or no amount is left, so repeating the call for an unchanged match adds no
// second document.
std::optional<store::FiscalDocument> Service::Record(const Context& ctx, store::Runner& tx,
                                                     const store::MarinaScope& scope,
                                                     const audit::Actor& actor,
                                                     const store::Payment& payment,
                                                     const store::Charge& charge) const {
  if (charge.fiscal_mode != "receipt") return std::nullopt;
  const int64_t covered = CoveredAmount(ctx, tx, scope, payment.id, charge.id);
  if (covered <= 0) return std::nullopt;
  auto [lines, buckets] =
      DocumentLines(store::ChargeLinesOf(ctx, tx, scope, {charge.id}), charge.total_cents, covered);
  const Time now = Now();
  std::string driver = store::GetBillingSettings(ctx, tx, scope, now).fiscal_driver;
  // An unknown driver code falls back to "none", so the document is issued at once instead of
  // waiting for a driver that is not registered.
  if (!KnownDriver(driver)) driver = "none";
  const calendar::Date day =
      payment.received_on.IsZero() ? Today(ctx, tx, scope) : payment.received_on;

  store::FiscalDocument doc;
  doc.id = store::NewID();
  doc.marina_id = scope.ID();
  doc.payment_id = payment.id;
  doc.charge_id = charge.id;
  // The driver is fixed here: IssueOne and Void go by the document, so later changes to the
  // settings leave it alone.
  doc.driver = driver;
  // The number is drawn after the early returns, so calls that record nothing do not use one up.
  // It belongs to the business day, the date of receipt if there is one.
  doc.number = store::FiscalNumber(day, store::NextFiscalNumber(ctx, tx, scope, day));
  doc.business_date = day;
  doc.status = "pending";
  doc.lines = store::JSON(EncodeLines(lines));
  doc.vat = store::JSON(EncodeBuckets(buckets));
  doc.total_cents = covered;
  doc.created_at = doc.updated_at = now;
  // These documents need no driver call, so they are born issued with one attempt counted and do
  // not wake the worker.
  if (driver == "none" || driver == "export") {
    doc.status = "issued";
    doc.issued_at = now;
    doc.attempts = 1;
  }
  store::InsertFiscalDocument(ctx, tx, doc);

  json::Writer w;
  w.BeginObject();
  w.Key("number").String(doc.number);
  w.Key("payment_id").String(doc.payment_id);
  w.Key("charge_id").String(doc.charge_id);
  w.Key("driver").String(doc.driver);
  w.Key("status").String(doc.status);
  w.Key("total_cents").Int(doc.total_cents);
  w.Key("business_date").String(day.String());
  w.EndObject();
  // The action is the same for a document that is still pending; the status in the detail tells
  // the two apart.
  Audit(ctx, tx, scope, actor, "fiscal_document.issue", doc.id, w.Take());
  Emit(ctx, tx, scope, doc);
  // The signal is raised after the commit, when the worker can see the row, and is not raised if
  // the transaction rolls back. The callback holds its own shared pointer to the signal, so it
  // does not depend on this Service still existing.
  if (doc.status == "pending") {
    auto wake = wake_;
    store::AfterCommit(ctx, [wake] { wake->Raise(); });
  }
  return doc;
}

}  // namespace vorlo::fiscal
