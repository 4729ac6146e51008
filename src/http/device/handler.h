// The operations of paired devices under /api/device/v1 that are served here: the fiscal
// bridge, through which the marina's paired desktop claims pending fiscal documents, prints
// them on its fiscal device and reports each outcome. The chain in front has already required
// a device token; the fiscal service checks that the device is the marina's bridge.
#pragma once

#include <memory>

#include "base/context.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::fiscal {
class Service;
}  // namespace vorlo::fiscal

namespace vorlo::http::device {

struct Handler {
  // Absent: the fiscal operations answer not_found.
  const fiscal::Service* fiscal = nullptr;

  void ClaimFiscalDocuments(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const;
  void ReportFiscalOutcome(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                           std::string_view document_id) const;
};

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::device
