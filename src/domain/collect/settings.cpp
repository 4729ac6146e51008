// Provider settings and credentials. Secrets are sealed with the key ring under a context
// naming the marina and the provider, so a ciphertext cannot be moved to another row; they
// never leave the service, and audits carry only whether they changed.
#include <nlohmann/json.hpp>
#include <set>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "ext/errors.h"
#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::collect {

namespace {

// Builds the context that binds a ciphertext to its row, for example "paycreds:<marina>:fakepay".
// Sealing and opening must produce the same bytes, so a change to this format would make the
// secrets already stored unreadable.
std::string CredsContext(std::string_view marina_id, std::string_view code) {
  return "paycreds:" + std::string(marina_id) + ":" + std::string(code);
}

// Reads the stored list without throwing. With exceptions switched off, malformed JSON yields a
// value that is not an array, so it ends as an empty list, as an empty column does. Elements that
// are not strings are skipped.
std::vector<std::string> DecodeMethods(const store::JSON& j) {
  std::vector<std::string> out;
  if (j.empty()) return out;
  nlohmann::json v = nlohmann::json::parse(j.bytes(), nullptr, false);
  if (!v.is_array()) return out;
  for (const auto& m : v) {
    if (m.is_string()) out.push_back(m.get<std::string>());
  }
  return out;
}

// Turns "no row yet" into an empty optional and lets other errors through. It takes a Runner so
// that the update can read inside its transaction while the read calls pass the database.
std::optional<store::PaymentProviderSettings> FindRow(const Context& ctx, store::Runner& runner,
                                                      const store::MarinaScope& scope,
                                                      std::string_view code) {
  try {
    return store::GetProviderSettings(ctx, runner, scope, code);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
}

}  // namespace

// The row is not needed, but the signature has to match the function pointer that
// FindEnabledProvider takes.
bool Service::NeedCheckout(const ext::PaymentCapabilities& c,
                           const store::PaymentProviderSettings&) {
  return c.checkout;
}

// The driver must be able both to set up and to charge a mandate, and the marina must have
// switched SEPA on.
bool Service::NeedSEPA(const ext::PaymentCapabilities& c,
                       const store::PaymentProviderSettings& row) {
  return c.mandate_setup && c.mandate_charge && row.sepa_enabled;
}

// Adds its own leading slash, so base_url must not end in one. The two last segments are the code
// and marina id that WebhookProvider is later given.
std::string Service::WebhookURL(std::string_view code, std::string_view marina_id) const {
  return d_.base_url + "/webhooks/payments/" + std::string(code) + "/" + std::string(marina_id);
}

// The flags are derived from whether a sealed value is present. Nothing is decrypted, so a view
// can be built without a key ring.
ProviderSettings Service::View(const store::PaymentProviderSettings& row) const {
  ProviderSettings v;
  v.row = row;
  v.has_secret_key = !row.credentials_enc.empty();
  v.has_webhook_secret = !row.webhook_secret_enc.empty();
  v.methods = DecodeMethods(row.methods);
  v.webhook_url = WebhookURL(row.provider_code, row.marina_id);
  return v;
}

// Walks the registered drivers, not the stored rows: a driver without a row is listed as disabled
// with an empty mode, and a row whose driver is not registered is left out.
std::vector<ProviderInfo> Service::ListProviders(const Context& ctx, const Principal& p,
                                                 std::string_view marina) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kPaymentsCollect);
  std::vector<store::PaymentProviderSettings> rows =
      store::ListProviderSettings(ctx, *d_.db, scope);
  std::vector<ProviderInfo> out;
  if (d_.drivers == nullptr) return out;
  for (const std::string& code : d_.drivers->Codes()) {
    ProviderInfo info;
    info.code = code;
    info.capabilities = d_.drivers->Get(code)->Capabilities();
    // Manual payments have no settings row, so they are enabled by definition.
    if (code == "manual") {
      info.enabled = true;
    } else {
      for (const auto& r : rows) {
        if (r.provider_code != code) continue;
        info.enabled = r.enabled;
        info.mode = r.mode;
      }
    }
    out.push_back(std::move(info));
  }
  return out;
}

ProviderSettings Service::GetProviderSettings(const Context& ctx, const Principal& p,
                                              std::string_view marina,
                                              std::string_view code) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  if (!Driver(code)) throw Error(kErrProviderUnknown);
  std::optional<store::PaymentProviderSettings> row = FindRow(ctx, *d_.db, scope, code);
  if (!row) {
    // Builds defaults for a provider that was never saved, without storing them. The version keeps
    // its initial value of 1, which the update accepts as the expected version of a missing row.
    row.emplace();
    row->marina_id = scope.ID();
    row->provider_code = std::string(code);
    row->methods = store::JSON(R"(["card"])");
  }
  return View(*row);
}

// Checks the input first and reports its errors together. Then one transaction reads the row,
// compares versions, merges the input, saves, and writes the audit entry and the outbox event, so
// a failure at any of these steps undoes them all.
ProviderSettings Service::UpdateProviderSettings(const Context& ctx, const Principal& p,
                                                 std::string_view marina, std::string_view code,
                                                 int64_t expected,
                                                 const ProviderSettingsInput& in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::shared_ptr<ext::PaymentProvider> drv = Driver(code);
  if (!drv) throw Error(kErrProviderUnknown);
  ext::PaymentCapabilities caps = drv->Capabilities();

  auth::ValidationError v;
  if (in.mode != "test" && in.mode != "live") v.Add("mode", "invalid");
  std::vector<std::string> methods;
  {
    // Keeps the first occurrence of each method in the order given: card, card, wallet becomes
    // card, wallet. The first method the driver does not offer ends the loop, so "methods" gets at
    // most one error.
    std::set<std::string, std::less<>> seen;
    for (const std::string& m : in.methods) {
      bool offered = false;
      for (const std::string& c : caps.methods) offered = offered || c == m;
      if (!offered) {
        v.Add("methods", "invalid");
        break;
      }
      if (seen.insert(m).second) methods.push_back(m);
    }
  }
  if (in.sepa_enabled && !caps.mandate_setup) v.Add("sepa_enabled", "unsupported");
  // The limits count bytes of the raw input, before the trimming further down, so surrounding
  // spaces count too.
  if (in.secret_key && in.secret_key->size() > 500) v.Add("secret_key", "too_long");
  if (in.webhook_secret && in.webhook_secret->size() > 500) v.Add("webhook_secret", "too_long");
  if (in.publishable_key && in.publishable_key->size() > 500) {
    v.Add("publishable_key", "too_long");
  }
  if (in.statement_descriptor && in.statement_descriptor->size() > 22) {
    v.Add("statement_descriptor", "too_long");
  }
  v.ThrowIfAny();
  // Required even when no secret is being changed.
  if (!d_.keys) throw Error(kErrKeyRingNotWired);

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::optional<store::PaymentProviderSettings> found = FindRow(c, tx, scope, code);
    store::PaymentProviderSettings row;
    // Two numbers for a missing row: the caller passes 1, as shown by the default view, while the
    // store is given 0. For an existing row both are the stored version.
    int64_t current = 1;
    int64_t store_expected = 0;
    if (found) {
      row = *found;
      current = row.version;
      store_expected = row.version;
    } else {
      row.marina_id = scope.ID();
      row.provider_code = std::string(code);
    }
    if (expected != current) throw Error(kErrVersionMismatch);
    std::string context = CredsContext(scope.ID(), code);
    // An absent value keeps the stored key, a blank one clears it, and anything else replaces it.
    if (in.secret_key) {
      row.credentials_enc.clear();
      std::string key(TrimSpace(*in.secret_key));
      if (!key.empty()) {
        // Sealed as a JSON object, because WithCreds expects an object of strings and hands its
        // entries to the driver. The webhook secret below is sealed as plain text instead.
        row.credentials_enc =
            d_.keys->EncryptString(nlohmann::json{{"secret_key", key}}.dump(), context);
      }
    }
    if (in.webhook_secret) {
      row.webhook_secret_enc.clear();
      std::string secret(TrimSpace(*in.webhook_secret));
      if (!secret.empty()) row.webhook_secret_enc = d_.keys->EncryptString(secret, context);
    }
    if (in.publishable_key) {
      std::string key(TrimSpace(*in.publishable_key));
      // Keeps just the last four characters; the key itself is not put in the row. A key of three
      // characters or fewer gives an empty string, so substr cannot start before the beginning.
      row.publishable_key_last4 = key.size() > 3 ? key.substr(key.size() - 4) : "";
    }
    if (in.statement_descriptor) {
      row.statement_descriptor = std::string(TrimSpace(*in.statement_descriptor));
    }
    // These four fields are not optional in the input, so they are overwritten on each update: a
    // caller that omits the methods clears them.
    row.methods = store::JSON(nlohmann::json(methods).dump());
    row.enabled = in.enabled;
    row.mode = in.mode;
    row.sepa_enabled = in.sepa_enabled;
    // Has to wait until the merge is done, since a secret saved earlier counts as well. With
    // either one missing, the error is placed on "secret_key".
    if (row.enabled && (row.credentials_enc.empty() || row.webhook_secret_enc.empty())) {
      throw auth::MakeValidationError("secret_key", "required");
    }
    // Another writer may have changed the row after it was read above. The store's own version
    // check catches that, and its error is translated so that callers see the same mismatch in
    // both cases. The save also updates the version in `row`, which the returned view shows.
    try {
      store::SaveProviderSettings(c, tx, scope, row, store_expected, Now());
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    // The two "changed" flags say that a value was supplied, including a blank one that clears the
    // secret or one equal to the old. The values themselves stay out.
    nlohmann::ordered_json diff = {{"enabled", row.enabled},
                                   {"mode", row.mode},
                                   {"sepa_enabled", row.sepa_enabled},
                                   {"methods", methods},
                                   {"credentials_changed", in.secret_key.has_value()},
                                   {"webhook_secret_changed", in.webhook_secret.has_value()}};
    Audit(c, tx, scope, p.Actor(), "provider_settings.update", "payment_provider", code,
          diff.dump());
    // Written through the same transaction as the row, so the event exists only if the change is
    // committed.
    event::BillingChangedData data;
    data.entity = "provider";
    data.entity_id = row.id;
    data.change = "updated";
    d_.outbox->Write(c, tx, scope, "billing.changed", data);
    return View(row);
  });
}

// Reports problems with the credentials as a result with a code, and throws for a missing right or
// an unknown provider. The enabled flag is not looked at, so a key can be tried before the
// provider is switched on.
ProviderTest Service::TestProvider(const Context& ctx, const Principal& p, std::string_view marina,
                                   std::string_view code) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::shared_ptr<ext::PaymentProvider> drv = Driver(code);
  if (!drv) throw Error(kErrProviderUnknown);
  std::optional<store::PaymentProviderSettings> row = FindRow(ctx, *d_.db, scope, code);
  if (!row || row->credentials_enc.empty()) return {false, "no_credentials"};
  // Testing credentials is an optional interface of a driver. The raw pointer stays valid because
  // `drv` holds the driver until the call returns.
  auto* tester = dynamic_cast<ext::CredentialTester*>(drv.get());
  if (tester == nullptr) return {false, "not_supported"};
  Context cctx;
  // Kept apart from the provider call below, so a key that cannot be decrypted is not reported as
  // a refusal by the provider.
  try {
    cctx = WithCreds(ctx, scope, *row);
  } catch (const Error&) {
    return {false, "credentials_unreadable"};
  }
  try {
    tester->TestCredentials(cctx);
  } catch (const Error& e) {
    return {false, ProviderCodeOf(e)};
  }
  return {true, ""};
}

// Asks for a provider with checkout and turns just the "disabled" error into false; a database
// failure still reaches the caller.
bool Service::ProviderEnabled(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope) const {
  try {
    FindEnabledProvider(ctx, runner, scope, &NeedCheckout);
    return true;
  } catch (const Error& e) {
    if (errors::Is(e, kErrProviderDisabled)) return false;
    throw;
  }
}

// Adapts a simple capability check to the general overload by reading the driver's capabilities
// for it.
EnabledProvider Service::FindEnabledProvider(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    bool (*test)(const ext::PaymentCapabilities&, const store::PaymentProviderSettings&)) const {
  return FindEnabledProvider(
      ctx, runner, scope,
      [test](ext::PaymentProvider& drv, const store::PaymentProviderSettings& row) {
        return test(drv.Capabilities(), row);
      });
}

// Returns the first usable provider in order of code. The sort makes the choice independent of the
// order the store returns: with "b" and "a" both usable, "a" is taken. Rows that are disabled,
// lack a key or have no registered driver are passed over.
EnabledProvider Service::FindEnabledProvider(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    const std::function<bool(ext::PaymentProvider&, const store::PaymentProviderSettings&)>& test)
    const {
  std::vector<store::PaymentProviderSettings> rows =
      store::ListProviderSettings(ctx, runner, scope);
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.provider_code < b.provider_code; });
  for (const auto& row : rows) {
    if (!row.enabled || row.credentials_enc.empty()) continue;
    std::shared_ptr<ext::PaymentProvider> drv = Driver(row.provider_code);
    if (!drv || !test(*drv, row)) continue;
    return EnabledProvider{drv, row};
  }
  throw Error(kErrProviderDisabled);
}

// Looks up one provider whether or not it is enabled or has credentials; callers check what they
// need. A missing row surfaces as the store's not-found error.
EnabledProvider Service::ProviderByCode(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope,
                                        std::string_view code) const {
  std::shared_ptr<ext::PaymentProvider> drv = Driver(code);
  if (!drv) throw Error(kErrProviderUnknown);
  return EnabledProvider{drv, store::GetProviderSettings(ctx, runner, scope, code)};
}

// Opens the sealed key and returns a context that carries the credentials for the driver to read.
// The content must be a JSON object holding only strings; anything else is an error, so a driver
// never gets a partial set.
Context Service::WithCreds(const Context& ctx, const store::MarinaScope& scope,
                           const store::PaymentProviderSettings& row) const {
  if (!d_.keys || row.credentials_enc.empty()) throw Error(kErrProviderDisabled);
  std::string plain =
      d_.keys->DecryptString(row.credentials_enc, CredsContext(scope.ID(), row.provider_code));
  nlohmann::json j = nlohmann::json::parse(plain, nullptr, false);
  if (!j.is_object()) throw Error("collect: credentials unreadable");
  ext::ProviderCredentialMap creds;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) throw Error("collect: credentials unreadable");
    creds[it.key()] = it.value().get<std::string>();
  }
  return ext::WithProviderCredentials(ctx, std::move(creds));
}

std::pair<std::shared_ptr<ext::PaymentProvider>, std::string> Service::WebhookProvider(
    const Context& ctx, std::string_view code, std::string_view marina_id) const {
  // Turns away malformed ids before the database is asked.
  if (!store::ValidID(marina_id)) throw Error(store::kErrNotFound);
  EnabledProvider found;
  try {
    store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
    found = ProviderByCode(ctx, *d_.db, scope, code);
  } catch (const Error& e) {
    // An unknown marina, provider or row becomes one and the same error, so the reply does not
    // reveal which of them was missing.
    if (errors::Is(e, store::kErrNotFound) || errors::Is(e, kErrProviderUnknown) ||
        errors::Is(e, auth::kErrNotFound)) {
      throw Error(store::kErrNotFound);
    }
    throw;
  }
  if (!d_.keys) throw Error(store::kErrNotFound);
  // A separate error, so that a provider set up without a secret can be told from one that does
  // not exist. The enabled flag plays no part, so webhooks of a disabled provider still resolve.
  if (found.row.webhook_secret_enc.empty()) throw Error(kErrWebhookSecretMissing);
  try {
    // The context is built from the id as the path writes it: a ciphertext opens only there.
    std::string secret =
        d_.keys->DecryptString(found.row.webhook_secret_enc, CredsContext(marina_id, code));
    return {found.drv, std::move(secret)};
  } catch (const Error&) {
    throw Error(store::kErrNotFound);
  }
}

}  // namespace vorlo::collect
