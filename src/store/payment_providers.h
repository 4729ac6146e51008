// Payment provider settings and provider events. Settings are one versioned row per marina and
// provider, holding only key-ring ciphertext of the credentials and webhook secret (the online
// collection service seals and opens them). Events are the register of provider deliveries
// already received: the unique index on (marina, provider, event id) lets each one take effect
// once, because the caller records the event in the transaction that applies it.
//
// Settings functions filter by the scope's marina first; MarinasWithEnabledProvider,
// InsertProviderEvent and DeleteOldProviderEvents span every marina (the event row carries its
// own). Every function runs inside the caller's transaction and keeps no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "payment_provider_settings". Empty sealed values are written as NULL.
struct PaymentProviderSettings {
  std::string id;
  std::string marina_id;
  std::string provider_code;
  bool enabled = false;
  std::string mode = "test";  // "test" or "live"
  std::string credentials_enc;     // sealed under "paycreds:" marina ":" provider
  std::string webhook_secret_enc;  // the same
  std::string publishable_key_last4;
  bool sepa_enabled = false;
  JSON methods;  // JSON array of checkout methods
  std::string statement_descriptor;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const PaymentProviderSettings&) const = default;
};

// A row of "payment_provider_events".
struct PaymentProviderEvent {
  std::string id;
  std::string marina_id;
  std::string provider_code;
  std::string event_id;
  std::string kind;
  std::string intent_id;  // empty is NULL
  std::string status;     // "applied", "ignored", "deferred"
  Time received_at{};
  Time created_at{};

  bool operator==(const PaymentProviderEvent&) const = default;
};

// The marina's settings of the provider; kErrNotFound when it has none.
PaymentProviderSettings GetProviderSettings(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view provider_code);
// Every settings row of the marina by provider code.
std::vector<PaymentProviderSettings> ListProviderSettings(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope);
// Saves the row of its provider code for the marina: `expected` 0 creates it (new id, version
// 1, created_at now), any other version updates the stored row at that version and raises it.
// `s` takes the marina, updated_at and the new version (and id, created_at when created).
// kErrVersionMismatch for a stale or missing row, or a second creation of the same provider.
void SaveProviderSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          PaymentProviderSettings& s, int64_t expected, Time now);
// The ids of the marinas in use with at least one enabled provider, ascending.
std::vector<std::string> MarinasWithEnabledProvider(const Context& ctx, Runner& runner);
// Records the event unless its marina already holds the provider's event id; true when added.
bool InsertProviderEvent(const Context& ctx, Runner& runner, const PaymentProviderEvent& e);
// Stores the outcome of applying the marina's event `id` (an empty intent id is NULL).
void SetProviderEventOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id, std::string_view status,
                             std::string_view intent_id);
// Deletes the events of every marina received before the cut-off; returns how many.
int64_t DeleteOldProviderEvents(const Context& ctx, Runner& runner, Time cutoff);

}  // namespace vorlo::store
