// The operations of paired devices under /api/device/v1: pairing with a one-time code (a
// device token for native clients, a device session in cookies for a browser), the device's
// view of itself and its unpairing, and the fiscal bridge, through which the marina's paired
// desktop claims pending fiscal documents, prints them and reports each outcome. The chain in
// front rate-limits the pairing operations and requires a device token for the others; the
// fiscal service checks that the device is the marina's bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::fiscal {
class Service;
}  // namespace vorlo::fiscal
namespace vorlo::auth {
class Service;
}  // namespace vorlo::auth
namespace vorlo::device {
class Service;
struct PairResult;
}  // namespace vorlo::device

namespace vorlo::http::device {

struct Handler {
  auth::Service* auth = nullptr;
  const vorlo::device::Service* devices = nullptr;
  std::string base_url;  // the configured public base URL, answered to paired devices
  bool secure_cookies = false;
  // Absent: the fiscal operations answer not_found.
  const fiscal::Service* fiscal = nullptr;

  void PairDevice(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void DemoPairDevice(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void GetDeviceSelf(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void UnpairDeviceSelf(const Context& ctx, server::Request& req,
                        server::ResponseWriter& w) const;
  void PairDeviceSession(const Context& ctx, server::Request& req,
                         server::ResponseWriter& w) const;
  void VerifyDeviceSessionTotp(const Context& ctx, server::Request& req,
                               server::ResponseWriter& w) const;

  void ClaimFiscalDocuments(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const;
  void ReportFiscalOutcome(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                           std::string_view document_id) const;

 private:
  // Runs a pairing and answers it: the new token authenticated once (so the device's last use
  // is the pairing), the device's view of itself, the base URL; any failure through the error
  // map.
  void WritePairResult(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                       const std::function<vorlo::device::PairResult()>& pair) const;
  // Cookies are Secure under the configuration's rule, an https base URL or a TLS request.
  bool SecureCookies(const server::Request& req) const;
};

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::device
