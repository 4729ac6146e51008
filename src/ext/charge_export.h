// Charge exporters: deliver an export's charges to the marina's accounting system and report
// the invoice numbers it assigns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"

namespace vorlo::ext {

struct ChargeBatch;  // completed by the charge export service

struct ExportReceipt {
  std::string ref;
  Time sent_at{};
};

// An invoice number the accounting system gave to one charge.
struct InvoiceRef {
  std::string charge_id;
  std::string number;
  calendar::Date date;
};

class ChargeExporter {
 public:
  virtual ~ChargeExporter() = default;
  virtual std::string Code() const = 0;
  // Delivers one export's batch; no receipt when the exporter keeps none.
  virtual std::optional<ExportReceipt> Export(const Context& ctx, const ChargeBatch& batch) = 0;
  // The invoice numbers assigned so far for a delivered batch.
  virtual std::vector<InvoiceRef> Poll(const Context& ctx, const ExportReceipt& receipt) = 0;
};

}  // namespace vorlo::ext
