// What the server uses of the desktop runtime that a desktop host hands in: its local
// peripherals (the fiscal device among them) and its LAN listener. The host implements it;
// its state may change while the server runs, so callers ask anew each time.
#pragma once

#include <functional>
#include <memory>

#include "ext/fiscal.h"

namespace vorlo::ext {

// The current local peripherals. Only the fiscal device is read by the server itself.
struct Peripherals {
  std::shared_ptr<FiscalDriver> fiscal;  // absent: no fiscal device configured
};

using PeripheralsSource = std::function<Peripherals()>;

struct LANStatus {
  bool listening = false;
};

class LANController {
 public:
  virtual ~LANController() = default;
  virtual LANStatus Status() = 0;
};

class DesktopRuntime {
 public:
  virtual ~DesktopRuntime() = default;
  virtual Peripherals CurrentPeripherals() = 0;  // "Peripherals"
  // The LAN controller, or nullptr when the runtime has none.
  virtual LANController* LAN() = 0;
};

}  // namespace vorlo::ext
