/*
 * Merges built-in drivers with those of the extension record. Each list function copies shared
 * pointers, so the new list can grow without changing the record while both refer to the same
 * driver objects. Position matters where a later driver replaces an earlier one of the same code.
 */
#include "ext/builtin.h"

#include <utility>

#include "ext/desktop_fiscal.h"

namespace vorlo::ext {

PeripheralsSource PeripheralsSourceOf(const Options& options) {
  if (options.peripherals) return options.peripherals;
  if (options.desktop) {
    std::shared_ptr<DesktopRuntime> runtime = options.desktop;
    // Asks the runtime on each call instead of once at setup, and the captured pointer keeps the
    // runtime alive as long as the source.
    return [runtime] { return runtime->CurrentPeripherals(); };
  }
  return {};
}

std::vector<std::shared_ptr<FiscalDriver>> FiscalDriverList(const Extensions& ext,
                                                            const Options& options) {
  std::vector<std::shared_ptr<FiscalDriver>> list = ext.fiscal_drivers;
  // An empty function tests false, so no desktop driver is created without a source.
  if (PeripheralsSource source = PeripheralsSourceOf(options)) {
    list.push_back(std::make_shared<DesktopFiscal>(std::move(source)));
  }
  return list;
}

std::vector<std::shared_ptr<PaymentProvider>> PaymentProviderList(
    std::shared_ptr<PaymentProvider> card, const Extensions& ext) {
  std::vector<std::shared_ptr<PaymentProvider>> list;
  list.reserve(ext.payment_providers.size() + 1);
  list.push_back(std::move(card));
  list.insert(list.end(), ext.payment_providers.begin(), ext.payment_providers.end());
  return list;
}

std::vector<std::shared_ptr<BookingChannel>> BookingChannelList(
    const Extensions& ext, bool dev_fake_channel, bool dev,
    const std::function<std::shared_ptr<BookingChannel>()>& development_channel) {
  std::vector<std::shared_ptr<BookingChannel>> list = ext.booking_channels;
  // The factory runs only once both switches and its own presence are confirmed, so nothing is
  // built otherwise.
  if (dev_fake_channel && dev && development_channel) list.push_back(development_channel());
  return list;
}

std::vector<std::shared_ptr<SensorSource>> SensorSourceList(
    const Extensions& ext, bool dev, bool demo_pairing,
    const std::function<std::shared_ptr<SensorSource>()>& development_source) {
  std::vector<std::shared_ptr<SensorSource>> list = ext.sensor_sources;
  // Either switch is enough here, unlike the booking channel: demo pairing alone adds the source
  // outside development mode.
  if ((dev || demo_pairing) && development_source) list.push_back(development_source());
  return list;
}

}  // namespace vorlo::ext
