/*
 * Forwards fiscal calls to whichever device the peripherals source names at that moment. Each
 * forwarded call asks Current() once and keeps the returned shared_ptr, so the device outlives the
 * call even if the host replaces it meanwhile.
 */
#include "ext/desktop_fiscal.h"

#include <memory>
#include <utility>

namespace vorlo::ext {
namespace {

// The Deferrer payload sets this apart from a device's own failure.
Error NotConfigured() {
  return Error(kErrFiscalNotConfigured).WithPayload(std::make_shared<const Deferrer>());
}

}  // namespace

DesktopFiscal::DesktopFiscal(PeripheralsSource peripherals)
    : peripherals_(std::move(peripherals)) {}

std::string DesktopFiscal::Code() const { return "desktop"; }

std::shared_ptr<FiscalDriver> DesktopFiscal::Current() const {
  // An empty source counts as no device; calling it would throw std::bad_function_call.
  return peripherals_ ? peripherals_().fiscal : nullptr;
}

FiscalDocumentResult DesktopFiscal::Issue(const Context& ctx, const FiscalDocumentRequest& req) {
  auto device = Current();
  if (!device) throw NotConfigured();
  return device->Issue(ctx, req);
}

DeviceStatus DesktopFiscal::Status(const Context& ctx) {
  auto device = Current();
  if (!device) return DeviceStatus{};
  return device->Status(ctx);
}

void DesktopFiscal::Void(const Context& ctx, std::string_view external_ref) {
  auto device = Current();
  if (!device) throw NotConfigured();
  device->Void(ctx, external_ref);
}

}  // namespace vorlo::ext
