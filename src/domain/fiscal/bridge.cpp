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

namespace {

// Reads a stored VAT breakdown (an array of bucket objects) as it is parsed, without building a
// tree: the totals of a year read one breakdown per document, and the tree was most of their
// time. What it yields is what reading the parsed tree gives: members absent are 0 or empty, a
// repeated member counts with its last value, items that are not objects and members of other
// names (at any depth) are skipped, numbers of any form are cut to integers as the tree's
// conversion does, and text that is not JSON or not an array is no buckets at all. A known
// member of the wrong kind (text or a boolean for an amount, a number for the nature, null, an
// array or an object) is an error, as the tree's conversion throws one.
class BucketReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Bucket> out;
  bool wrong_kind = false;

  bool null() override { return Scalar(Kind::kNull, 0, nullptr); }
  bool boolean(bool) override { return Scalar(Kind::kNull, 0, nullptr); }
  bool number_integer(number_integer_t v) override { return Scalar(Kind::kNumber, v, nullptr); }
  bool number_unsigned(number_unsigned_t v) override {
    return Scalar(Kind::kNumber, static_cast<int64_t>(v), nullptr);
  }
  bool number_float(number_float_t v, const string_t&) override {
    // Beyond the range of int64 the tree's cast has no defined result: count it as wrong.
    if (!(v > -9.2e18 && v < 9.2e18)) return Scalar(Kind::kNull, 0, nullptr);
    return Scalar(Kind::kNumber, static_cast<int64_t>(v), nullptr);
  }
  bool string(string_t& v) override { return Scalar(Kind::kText, 0, &v); }
  bool binary(binary_t&) override { return Scalar(Kind::kNull, 0, nullptr); }

  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      in_item_ = true;
      item_ = Item{};
    } else if (depth_ == 2 && in_item_) {
      MarkWrong();
    }
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 2 && in_item_) field_ = FieldOf(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 1 && in_item_) {
      in_item_ = false;
      for (bool bad : item_.bad) wrong_kind = wrong_kind || bad;
      out.push_back({item_.num[kRate], std::move(item_.nature), item_.num[kNet], item_.num[kVat],
                     item_.num[kGross]});
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) top_array_ = true;
    if (depth_ == 2 && in_item_) MarkWrong();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool top_array() const { return top_array_; }

 private:
  enum Field { kRate, kNet, kVat, kGross, kNature, kOther };
  enum class Kind { kNull, kNumber, kText };  // kNull: any kind that no member takes
  struct Item {
    int64_t num[4] = {0, 0, 0, 0};
    std::string nature;
    bool bad[5] = {false, false, false, false, false};
  };

  static Field FieldOf(std::string_view k) {
    if (k == "vat_rate_bp") return kRate;
    if (k == "net_cents") return kNet;
    if (k == "vat_cents") return kVat;
    if (k == "gross_cents") return kGross;
    if (k == "vat_nature") return kNature;
    return kOther;
  }

  void MarkWrong() {
    if (field_ != kOther) item_.bad[field_] = true;
  }

  bool Scalar(Kind kind, int64_t n, string_t* text) {
    if (depth_ != 2 || !in_item_ || field_ == kOther) return true;
    if (field_ == kNature) {
      item_.bad[kNature] = kind != Kind::kText;
      if (kind == Kind::kText) item_.nature = std::move(*text);
    } else {
      item_.bad[field_] = kind != Kind::kNumber;
      if (kind == Kind::kNumber) item_.num[field_] = n;
    }
    return true;
  }

  int depth_ = 0;
  bool top_array_ = false;
  bool in_item_ = false;
  Field field_ = kOther;
  Item item_;
};

// Reads a breakdown of the form the service writes (an array of objects whose members are
// integers or texts of printable ASCII without escapes, integers of at most 18 digits) into
// `out` and returns true; returns false for any other text, which the reader above then reads.
// On the forms it takes it yields what the reader yields, at a fraction of its cost: the totals
// of a year read a hundred thousand breakdowns.
bool ReadPlainBuckets(std::string_view text, std::vector<Bucket>& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  auto space = [&] {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  };
  auto skip = [&](char c) {
    space();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  };
  auto text_at = [&](std::string_view& v) {
    if (p == end || *p != '"') return false;
    const char* first = ++p;
    while (p < end && *p != '"') {
      const auto ch = static_cast<unsigned char>(*p);
      if (ch < 0x20 || ch > 0x7e || ch == '\\') return false;
      ++p;
    }
    if (p == end) return false;
    v = std::string_view(first, static_cast<size_t>(p - first));
    ++p;
    return true;
  };
  auto integer_at = [&](int64_t& v) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* first = p;
    if (p == end || *p < '0' || *p > '9') return false;
    if (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9') return false;
    int64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (p - first == 18) return false;
      n = n * 10 + (*p - '0');
    }
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    v = negative ? -n : n;
    return true;
  };
  out.clear();
  if (!skip('[')) return false;
  if (!skip(']')) {
    do {
      if (!skip('{')) return false;
      Bucket b;
      if (!skip('}')) {
        do {
          space();
          std::string_view key;
          if (!text_at(key) || !skip(':')) return false;
          space();
          int64_t* amount = key == "vat_rate_bp" ? &b.vat_rate_bp
                            : key == "net_cents" ? &b.net_cents
                            : key == "vat_cents" ? &b.vat_cents
                            : key == "gross_cents" ? &b.gross_cents
                                                   : nullptr;
          if (p < end && *p == '"') {
            std::string_view value;
            if (amount != nullptr || !text_at(value)) return false;
            if (key == "vat_nature") b.vat_nature.assign(value);
          } else {
            int64_t value = 0;
            if (key == "vat_nature" || !integer_at(value)) return false;
            if (amount != nullptr) *amount = value;
          }
        } while (skip(','));
        if (!skip('}')) return false;
      }
      out.push_back(std::move(b));
    } while (skip(','));
    if (!skip(']')) return false;
  }
  space();
  return p == end;
}

}  // namespace

std::vector<Bucket> Service::DecodeBuckets(std::string_view text) {
  std::vector<Bucket> out;
  DecodeBucketsInto(text, out);
  return out;
}

void Service::DecodeBucketsInto(std::string_view text, std::vector<Bucket>& out) {
  if (ReadPlainBuckets(text, out)) return;
  out.clear();
  BucketReader reader;
  if (!nlohmann::json::sax_parse(text, &reader) || !reader.top_array()) return;
  if (reader.wrong_kind) throw Error("fiscal: VAT breakdown with a member of the wrong kind");
  out = std::move(reader.out);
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
