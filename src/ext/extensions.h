// The record through which a host that embeds the server plugs outside implementations into
// it. The executable passes it empty; the wiring adds the built-in drivers to copies of the
// lists (see builtin.h) and never modifies the record.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ext/auth.h"
#include "ext/bot.h"
#include "ext/channel.h"
#include "ext/charge_export.h"
#include "ext/event.h"
#include "ext/fiscal.h"
#include "ext/http_fwd.h"
#include "ext/notifier.h"
#include "ext/payment.h"
#include "ext/sensor.h"
#include "ext/signature.h"

namespace vorlo::ext {

// Receives the router and may add routes to it.
using HTTPRoutes = std::function<void(http::Router& router)>;

struct Extensions {
  // The event dispatcher's sinks after the three built-in ones.
  std::vector<std::shared_ptr<EventSink>> event_sinks;
  // Replaces the in-process broker under the replay bus.
  std::shared_ptr<EventBus> event_bus;
  // Carried for the host; nothing in the server reads them.
  std::vector<std::shared_ptr<AuthProvider>> auth_providers;
  std::shared_ptr<TenantResolver> tenant_resolver;
  // The signature and communications services.
  std::vector<std::shared_ptr<Notifier>> notifiers;
  // Online booking and the customer portal.
  std::shared_ptr<BotProtection> bot_protection;
  // The signature service; their presence is published as a capability.
  std::vector<std::shared_ptr<SignatureProvider>> signature_providers;
  // The payment provider registry, after the built-in card provider.
  std::vector<std::shared_ptr<PaymentProvider>> payment_providers;
  // The fiscal service, before the desktop fiscal driver.
  std::vector<std::shared_ptr<FiscalDriver>> fiscal_drivers;
  // The charge service; published as a capability.
  std::vector<std::shared_ptr<ChargeExporter>> charge_exporters;
  // The channel service, before the development channel; published as a capability.
  std::vector<std::shared_ptr<BookingChannel>> booking_channels;
  // The sensor service, before the development source.
  std::vector<std::shared_ptr<SensorSource>> sensor_sources;
  HTTPRoutes http_routes;
};

}  // namespace vorlo::ext
