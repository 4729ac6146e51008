// Fiscal drivers: devices that issue and void fiscal documents for the cash desk.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace vorlo::ext {

struct FiscalLine {
  std::string description;
  int64_t qty_milli = 0;
  int64_t gross_cents = 0;  // the line's share of the total, VAT included
  int64_t vat_rate_bp = 0;  // basis points, 0 to 10000
  std::string vat_nature;   // the exemption nature; only on lines with rate 0
};

// One fiscal document as handed to a device.
struct FiscalDocumentRequest {
  std::string marina_id;
  std::string document_id;
  std::string number;         // the internal daily number "YYYYMMDD-NNNN"
  std::string business_date;  // YYYY-MM-DD
  std::vector<FiscalLine> lines;
  int64_t total_cents = 0;
  std::string method;  // the payment method; empty when the payment cannot be read
  std::string currency = "EUR";
};

struct FiscalDocumentResult {
  std::string external_ref;  // the number the device assigned
  Time issued_at{};          // zero when the device gives none
};

struct DeviceStatus {
  bool online = false;
  std::string message;
};

// The payload of an error that asks the fiscal service to keep a document pending and offer it
// again at its next run instead of recording a failure.
class Deferrer : public ErrorPayload {
 public:
  virtual bool Deferred() const { return true; }
};

// True when a Deferrer in the cause tree of `err` answers true.
bool IsDeferred(const std::exception& err);

class FiscalDriver {
 public:
  virtual ~FiscalDriver() = default;
  virtual std::string Code() const = 0;
  // Issues one document on the device; throws an error carrying a Deferrer to wait.
  virtual FiscalDocumentResult Issue(const Context& ctx, const FiscalDocumentRequest& req) = 0;
  virtual DeviceStatus Status(const Context& ctx) = 0;
  // Cancels an issued document, given the reference Issue returned.
  virtual void Void(const Context& ctx, std::string_view external_ref) = 0;
};

}  // namespace vorlo::ext
