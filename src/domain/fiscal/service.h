// Fiscal documents: the receipts that certify payments of charges billed as receipts. The
// service records them inside the payment's transaction (as the payments ledger's
// FiscalRecorder), hands pending ones to their driver from the "fiscal.issue" job, and lets
// staff list, retry and void them. Drivers are called outside every transaction.
//
// Built once at start-up; the driver map is read-only afterwards, so the service is shared by
// every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "domain/fiscal/errors.h"
#include "base/log.h"
#include "calendar/date.h"
#include "domain/audit/actor.h"
#include "domain/auth/principal.h"
#include "domain/payment/service.h"
#include "ext/fiscal.h"
#include "store/db/db.h"
#include "store/fiscal_documents.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::jobs {
class WakeSignal;
}  // namespace vorlo::jobs
namespace vorlo::store {
struct Charge;
struct ChargeLine;
}  // namespace vorlo::store

namespace vorlo::fiscal {

// The three "not ..." and "driver failed" errors of the operations (errors.h) also wrap
// "store: conflict", and the invalid range wraps "auth: invalid input"; these build them.

Error MakeNotRetryable();
Error MakeNotVoidable();
Error MakeDriverFailed();
Error MakeInvalidRange();

// The text of the bridge driver's deferral.
inline constexpr std::string_view kBridgeDeferredText =
    "fiscal: bridge documents are issued by the desktop";

// A document line as stored and handed to drivers and the bridge.
struct Line {
  std::string description;
  int64_t qty_milli = 0;
  int64_t gross_cents = 0;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;  // omitted when empty
  bool operator==(const Line&) const = default;
};

// A VAT bucket: net + VAT = gross.
struct Bucket {
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  bool operator==(const Bucket&) const = default;
};

// One document claimed by the bridge device.
struct BridgeClaim {
  store::FiscalDocument document;
  std::string claim_id;
  Time claim_until{};
  std::vector<Line> lines;
  std::vector<Bucket> vat;
  std::string method;  // of the document's payment; empty when it cannot be read
};

// The outcome of a claimed document as the bridge device reports it.
struct BridgeOutcomeInput {
  std::string claim_id;
  std::string status;  // "issued", "failed", "deferred"
  std::string external_ref;
  std::string error_code;
  Time issued_at{};  // zero: not given
};

// Takings totals: issued documents summed by period, VAT rate and nature, and payment method,
// refunds subtracted.
struct TotalRow {
  std::string period;  // YYYY-MM-DD, or YYYY-MM by month
  int64_t rate_bp = 0;
  std::string nature;
  std::string method;
  int64_t documents = 0;
  int64_t gross = 0;
  int64_t net = 0;
  int64_t vat = 0;
  bool operator==(const TotalRow&) const = default;
};

struct Totals {
  calendar::Date from;
  calendar::Date to;
  std::string group;  // "day", "month"
  std::vector<TotalRow> rows;
  int64_t total = 0;
};

struct TotalsDoc {
  std::string payment_id;
  calendar::Date date;
  std::string method;
  std::vector<Bucket> buckets;
  bool split_only = false;  // only splits the payment's refunds
};

struct TotalsRefund {
  std::string payment_id;
  calendar::Date date;
  std::string method;
  int64_t amount = 0;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
  std::vector<std::shared_ptr<ext::FiscalDriver>> drivers;  // extension drivers, in order
};

class Service final : public payment::FiscalRecorder {
 public:
  explicit Service(Deps deps);

  // The signal the "fiscal.issue" job waits on beside its timer.
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }
  // The extension drivers' codes in order, then "bridge".
  std::vector<std::string> DriverCodes() const;
  // The codes offered for the billing settings: "none", "export", then DriverCodes() without
  // another "none" or "export".
  std::vector<std::string> DriverChoices() const;
  bool KnownDriver(std::string_view code) const;

  // The document of what `payment` covers of `charge` not yet documented, in the caller's
  // transaction; nothing for an invoice charge or when all is documented. The issuing job is
  // woken after the commit when the document waits for its driver.
  void RecordTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const audit::Actor& actor, const store::Payment& payment,
                const store::Charge& charge) override;
  // The same, returning the document (absent: none was due).
  std::optional<store::FiscalDocument> Record(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope,
                                              const audit::Actor& actor,
                                              const store::Payment& payment,
                                              const store::Charge& charge) const;

  // One run of the issuing job: hands the next pending documents (at most 50, not the
  // bridge's) to their drivers. Each run continues after the last document of the previous
  // one, so documents that stay pending cannot hold back the ones behind them.
  void RunIssue(const Context& ctx);
  // Issues one document through its driver and stores the outcome.
  void IssueOne(const Context& ctx, const store::FiscalDocument& doc) const;

  // charges.export.
  store::Page<store::FiscalDocument> List(const Context& ctx, const auth::Principal& p,
                                          std::string_view marina_id, std::string_view cursor,
                                          int64_t limit, calendar::Date from, calendar::Date to,
                                          std::string_view status,
                                          std::string_view session_id = {}) const;
  // The payment's documents, oldest first; no permission.
  std::vector<store::FiscalDocument> DocumentsOfPayment(const Context& ctx, store::Runner& r,
                                                        const store::MarinaScope& scope,
                                                        std::string_view payment_id) const;
  // Failed → pending (charges.export); a pending document comes back unchanged.
  store::FiscalDocument Retry(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view id) const;
  // Issued → void through the driver (refunds.issue).
  store::FiscalDocument Void(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view id) const;

  // The bridge: the marina's paired desktop claims pending "bridge" documents (1 to 10, each
  // for 60 seconds) and reports their outcomes. Only the device the billing settings name.
  std::vector<BridgeClaim> ClaimBridge(const Context& ctx, const auth::Principal& p,
                                       int64_t wanted) const;
  void BridgeOutcome(const Context& ctx, const auth::Principal& p, std::string_view id,
                     const BridgeOutcomeInput& in) const;
  store::MarinaScope BridgeScope(const Context& ctx, const auth::Principal& p) const;

  static std::vector<Bucket> DecodeBuckets(std::string_view json);
  // The same into `out`, whose storage is reused from one breakdown to the next.
  static void DecodeBucketsInto(std::string_view json, std::vector<Bucket>& out);

  // charges.export; an empty group is "day". MakeInvalidRange for a missing day, a range
  // backwards or of more than 400 days, or another group.
  Totals DailyTotals(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     calendar::Date from, calendar::Date to, std::string group) const;
  static std::pair<std::vector<TotalRow>, int64_t> Aggregate(
      const std::vector<TotalsDoc>& docs, const std::vector<TotalsRefund>& refunds,
      std::string_view group);
  // `amount` split over the buckets by their positive gross.
  static std::vector<Bucket> Spread(const std::vector<Bucket>& buckets, int64_t amount);
  // The semicolon-separated file with a byte order mark and CR LF lines.
  static std::string TotalsCSV(const Totals& t);
  // The workbook of one sheet "Corrispettivi"; a writer failure throws.
  static std::string TotalsXLSX(const Totals& t);

  // The lines and buckets of `covered` cents of a charge of `total` cents.
  static std::pair<std::vector<Line>, std::vector<Bucket>> DocumentLines(
      const std::vector<store::ChargeLine>& lines, int64_t total, int64_t covered);
  static std::vector<Bucket> SumBuckets(const std::vector<Bucket>& buckets);
  static std::string EncodeLines(const std::vector<Line>& lines);
  static std::string EncodeBuckets(const std::vector<Bucket>& buckets);
  static std::vector<Line> DecodeLines(std::string_view json);

 private:
  Time Now() const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_id,
             std::string detail) const;
  void Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            const store::FiscalDocument& doc) const;
  void Kick() const;
  int64_t CoveredAmount(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view payment_id, std::string_view charge_id) const;
  std::shared_ptr<ext::FiscalDriver> DriverOf(std::string_view code) const;

  Deps d_;
  std::map<std::string, std::shared_ptr<ext::FiscalDriver>, std::less<>> drivers_;
  std::shared_ptr<jobs::WakeSignal> wake_;
  // The last document id of the previous run of RunIssue (the job runs one at a time).
  std::mutex issue_mu_;
  std::string issue_after_;
};

std::shared_ptr<Service> NewService(Deps deps);

}  // namespace vorlo::fiscal
