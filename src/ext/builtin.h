// Where the built-in drivers join the drivers of the extension record. Each function returns a
// new list and leaves the record as it was. The drivers themselves are built by their
// subsystems; the wiring hands them in.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ext/desktop.h"
#include "ext/extensions.h"
#include "ext/options.h"

namespace vorlo::ext {

// The source of the desktop fiscal driver: the options' peripherals, else the desktop
// runtime's own, else none (empty function).
PeripheralsSource PeripheralsSourceOf(const Options& options);

// The extension fiscal drivers, then the desktop fiscal driver when there is a peripherals
// source.
std::vector<std::shared_ptr<FiscalDriver>> FiscalDriverList(const Extensions& ext,
                                                            const Options& options);

// The built-in card provider first, then the extension providers in their order. (The
// provider registry keeps the last driver of each code and adds its own manual driver.)
std::vector<std::shared_ptr<PaymentProvider>> PaymentProviderList(
    std::shared_ptr<PaymentProvider> card, const Extensions& ext);

// The extension channels, then the development channel when both switches are on.
std::vector<std::shared_ptr<BookingChannel>> BookingChannelList(
    const Extensions& ext, bool dev_fake_channel, bool dev,
    const std::function<std::shared_ptr<BookingChannel>()>& development_channel);

// The extension sources, then the development source in development mode or when both demo
// pairing settings are set.
std::vector<std::shared_ptr<SensorSource>> SensorSourceList(
    const Extensions& ext, bool dev, bool demo_pairing,
    const std::function<std::shared_ptr<SensorSource>()>& development_source);

}  // namespace vorlo::ext
