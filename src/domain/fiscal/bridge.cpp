#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/fiscal/service.h"
#include "store/apikeys.h"
#include "store/billing_settings.h"
#include "store/db/errors.h"
#include "store/payments.h"

namespace vorlo::fiscal {
namespace {

constexpr auto kBridgeLease = std::chrono::seconds(60);
constexpr auto kBridgeFutureSlack = std::chrono::minutes(10);

}  // namespace

std::vector<Bucket> Service::DecodeBuckets(std::string_view text) {
  std::vector<Bucket> out;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& item : doc) {
    if (!item.is_object()) continue;
    out.push_back({item.value("vat_rate_bp", int64_t{0}), item.value("vat_nature", ""),
                   item.value("net_cents", int64_t{0}), item.value("vat_cents", int64_t{0}),
                   item.value("gross_cents", int64_t{0})});
  }
  return out;
}

store::MarinaScope Service::BridgeScope(const Context& ctx, const auth::Principal& p) const {
  if (p.kind != "device" || p.device_id.empty()) throw Error(auth::kErrForbidden);
  store::Device dev;
  store::MarinaScope scope;
  try {
    dev = store::DeviceByID(ctx, *d_.db, p.device_id);
    if (dev.revoked_at != Time{}) throw Error(auth::kErrUnauthenticated);
    scope = store::ResolveMarinaScope(ctx, *d_.db, dev.marina_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrUnauthenticated);
    throw;
  }
  store::BillingSettings settings = store::GetBillingSettings(ctx, *d_.db, scope, Now());
  if (settings.fiscal_bridge_device_id != dev.id || dev.kind != "desktop" ||
      dev.access != "token") {
    throw Error(kErrNotBridgeDevice);
  }
  return scope;
}

std::vector<BridgeClaim> Service::ClaimBridge(const Context& ctx, const auth::Principal& p,
                                              int64_t wanted) const {
  store::MarinaScope scope = BridgeScope(ctx, p);
  const Time now = Now();
  const Time until = now + kBridgeLease;
  wanted = std::clamp<int64_t>(wanted, 1, 10);
  std::vector<BridgeClaim> out;
  for (const std::string& id :
       store::BridgeCandidates(ctx, *d_.db, scope, wanted * 2, "bridge", now)) {
    if (static_cast<int64_t>(out.size()) >= wanted) break;
    BridgeClaim claim;
    claim.claim_id = store::NewID();
    if (!store::ClaimBridgeDocument(ctx, *d_.db, scope, id, p.device_id, claim.claim_id, now,
                                    until)) {
      continue;
    }
    claim.claim_until = until;
    claim.document = store::GetFiscalDocument(ctx, *d_.db, scope, id);
    claim.lines = DecodeLines(claim.document.lines.bytes());
    claim.vat = DecodeBuckets(claim.document.vat.bytes());
    try {
      claim.method = store::GetPayment(ctx, *d_.db, scope, claim.document.payment_id).method;
    } catch (const Error&) {
      claim.method.clear();
    }
    out.push_back(std::move(claim));
  }
  return out;
}

void Service::BridgeOutcome(const Context& ctx, const auth::Principal& p, std::string_view id,
                            const BridgeOutcomeInput& in) const {
  store::MarinaScope scope = BridgeScope(ctx, p);
  if (in.claim_id.empty() || in.claim_id.size() > 64) {
    throw auth::MakeValidationError("claim_id", "invalid");
  }
  if (in.status != "issued" && in.status != "failed" && in.status != "deferred") {
    throw auth::MakeValidationError("status", "invalid");
  }
  if (in.external_ref.size() > 100) throw auth::MakeValidationError("external_ref", "too_long");
  if (in.error_code.size() > 64) throw auth::MakeValidationError("error_code", "too_long");

  store::FiscalDocument doc = store::GetFiscalDocument(ctx, *d_.db, scope, id);
  if (doc.driver != "bridge") throw Error(store::kErrNotFound);
  const bool same_claim = in.claim_id == doc.bridge_claim_id && p.device_id == doc.bridge_device_id;
  if (same_claim && ((in.status == "issued" && doc.status == "issued") ||
                     (in.status == "failed" && doc.status == "failed"))) {
    return;  // a repeated final report
  }
  const Time now = Now();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    if (in.status == "issued" && doc.status == "issued") {
      // The receipt was printed again under another claim of this device (its first report
      // came late): the document stays as recorded, and the second print is on the record.
      if (doc.bridge_device_id != p.device_id) throw Error(kErrClaimExpired);
      json::Writer w;
      w.BeginObject().Key("status").String(in.status).Key("device_id").String(p.device_id);
      w.Key("claim_id").String(in.claim_id).Key("external_ref").String(in.external_ref);
      w.Key("recorded_external_ref").String(doc.external_ref).EndObject();
      Audit(c, tx, scope, p.Actor(), "fiscal.bridge_issue", doc.id, w.Take());
      return;
    }
    store::FiscalDocument out = doc;
    bool stored = false;
    if (in.status == "issued") {
      Time at = in.issued_at;
      if (at == Time{} || at > now + kBridgeFutureSlack) at = now;
      stored = store::SetBridgeIssued(c, tx, scope, doc.id, p.device_id, in.claim_id,
                                      in.external_ref, at, now);
      out.status = "issued";
    } else if (in.status == "failed") {
      const std::string code = in.error_code.empty() ? "driver_error" : in.error_code;
      stored = store::SetBridgeOutcome(c, tx, scope, doc.id, in.claim_id, "failed", "", code,
                                       Time{}, now);
      out.status = "failed";
    } else {
      stored = store::SetBridgeOutcome(c, tx, scope, doc.id, in.claim_id, "pending", "", "",
                                       Time{}, now);
      out.status = "pending";
    }
    if (!stored) throw Error(kErrClaimExpired);
    json::Writer w;
    w.BeginObject().Key("status").String(in.status).Key("device_id").String(p.device_id);
    w.Key("claim_id").String(in.claim_id).EndObject();
    Audit(c, tx, scope, p.Actor(), "fiscal.bridge_issue", doc.id, w.Take());
    if (out.status != "pending") Emit(c, tx, scope, out);
  });
}

}  // namespace vorlo::fiscal
