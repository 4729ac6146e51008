// Charge exporters: deliver an export's charges to the marina's accounting system and report
// the invoice numbers it assigns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace vorlo::ext {

// The customer of a charge as the fiscal snapshot of export time names it.
struct FiscalParty {
  std::string name;
  std::string fiscal_code;
  std::string vat_number;
  std::string sdi_code;
  std::string pec;
  std::string street;
  std::string postal_code;
  std::string city;
  std::string province;
  std::string country;
  bool company = false;
  bool operator==(const FiscalParty&) const = default;
};

// One charge line; amounts in cents, the quantity in thousandths, dates as YYYY-MM-DD or empty.
struct ExportedLine {
  int64_t seq = 0;
  std::string item_code;
  std::string external_code;
  std::string description;
  int64_t qty_milli = 0;
  int64_t unit_cents = 0;
  int64_t discount_cents = 0;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  std::string revenue_class;
  std::string service_from;
  std::string service_to;
  bool operator==(const ExportedLine&) const = default;
};

// One charge of a batch; dates as YYYY-MM-DD.
struct ExportedCharge {
  std::string charge_id;
  std::string number;
  std::string issued_on;
  std::string due_on;
  std::string origin_type;
  std::string corrects_number;
  bool commercial_document = false;  // a fiscal document was issued for the charge
  FiscalParty customer;
  int64_t total_cents = 0;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  std::vector<ExportedLine> lines;
};

// The charges of one export, by charge number, each with its lines by sequence.
struct ChargeBatch {
  std::string marina_id;
  std::string export_id;
  std::string number;  // the export's number
  std::string currency = "EUR";
  std::vector<ExportedCharge> charges;
};

struct ExportReceipt {
  std::string ref;
  Time sent_at{};
};

// An invoice number the accounting system gave to one charge; the date as the system wrote it.
struct InvoiceRef {
  std::string charge_id;
  std::string number;
  std::string date;
};

// The code that names an exporter's failure: an exporter attaches it to the Error it throws
// from Export (directly or on an error it wraps), and the export records it.
class ExportFailure : public ErrorPayload {
 public:
  explicit ExportFailure(std::string code) : code_(std::move(code)) {}
  const std::string& Code() const { return code_; }

 private:
  std::string code_;
};

class ChargeExporter {
 public:
  virtual ~ChargeExporter() = default;
  virtual std::string Code() const = 0;
  // Delivers one export's batch; no receipt when the exporter keeps none. A refusal is thrown.
  virtual std::optional<ExportReceipt> Export(const Context& ctx, const ChargeBatch& batch) = 0;
  // The invoice numbers assigned so far for a delivered batch.
  virtual std::vector<InvoiceRef> Poll(const Context& ctx, const ExportReceipt& receipt) = 0;
};

}  // namespace vorlo::ext
