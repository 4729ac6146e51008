// The fiscal driver of the desktop edition: forwards every call to the fiscal device of the
// desktop's local peripherals, asking for the peripherals at each call, so that a device
// configured while the server runs is used from the next call on.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "ext/desktop.h"
#include "ext/fiscal.h"

namespace vorlo::ext {

// No fiscal device is configured locally. Thrown with a Deferrer, so the fiscal service keeps
// the document pending and tries again at its next run.
inline constexpr Sentinel kErrFiscalNotConfigured{"desktop: no local fiscal device configured"};

class DesktopFiscal final : public FiscalDriver {
 public:
  explicit DesktopFiscal(PeripheralsSource peripherals);

  // "desktop".
  std::string Code() const override;
  // The current device's result and error, unchanged; kErrFiscalNotConfigured without one.
  FiscalDocumentResult Issue(const Context& ctx, const FiscalDocumentRequest& req) override;
  // The current device's status; without one, not online, no message and no error.
  DeviceStatus Status(const Context& ctx) override;
  void Void(const Context& ctx, std::string_view external_ref) override;

 private:
  std::shared_ptr<FiscalDriver> Current() const;
  PeripheralsSource peripherals_;
};

}  // namespace vorlo::ext
