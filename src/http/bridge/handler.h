// The peripheral bridge under /api/bridge/v1: the desktop window reaches the receipt printer,
// label printer, QR reader and local fiscal device of the office computer through the desktop
// runtime. The loopback guard in front answers these paths only on the loopback listener; the
// server executable has no runtime and answers every one of them not_found.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "ext/desktop.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::bridge {

// Where the peripherals and receipts come from: the desktop runtime by default, or another
// source put in its place.
class Backend {
 public:
  virtual ~Backend() = default;
  // Throws unless the caller may run a test print.
  virtual void AuthorizeTest(const Context& ctx) const = 0;
  virtual ext::Peripherals Peripherals() const = 0;
  // The courtesy receipt of the payment; the source judges the caller's right to it.
  virtual ext::ReceiptDoc Receipt(const Context& ctx, std::string_view payment_id) const = 0;
};

// The backend over a desktop runtime: its peripherals, its receipt source when it offers one
// (else "desktop: not found"), and tests for an organisation-wide owner only.
class LocalBackend final : public Backend {
 public:
  explicit LocalBackend(ext::DesktopRuntime& rt) : rt_(rt) {}
  void AuthorizeTest(const Context& ctx) const override;
  ext::Peripherals Peripherals() const override;
  ext::ReceiptDoc Receipt(const Context& ctx, std::string_view payment_id) const override;

 private:
  ext::DesktopRuntime& rt_;
};

struct Handler {
  ext::DesktopRuntime* runtime = nullptr;  // absent in the server executable
  std::shared_ptr<const Backend> backend;  // absent: a LocalBackend over the runtime

  void GetBridgeStatus(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void PrintBridgeReceipt(const Context& ctx, server::Request& req,
                          server::ResponseWriter& w) const;
  void TestBridgePeripheral(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const;
  void NextBridgeScan(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      std::optional<int64_t> timeout) const;

 private:
  // The backend to use; without one answers not_found and gives nullptr.
  std::shared_ptr<const Backend> BackendFor(const Context& ctx, server::Request& req,
                                            server::ResponseWriter& w) const;
};

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::bridge
