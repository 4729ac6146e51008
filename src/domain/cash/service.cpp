/*
 * Manages a marina's cash registers and gives the helpers that scope, stamp, audit and announce
 * their changes. The public list, create and update calls first turn the principal into a marina
 * scope through an authorization check. Both changes then run inside RunInTx, with the row, its
 * audit entry and its event going through the same transaction runner. The default register comes
 * into being on the first list or create, so no setup step is needed.
 */
#include "domain/cash/service.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/organizations.h"

namespace vorlo::cash {
namespace {

// The casts to unsigned char are needed because std::isspace is undefined for negative char
// values, such as bytes of UTF-8 letters. For "  Bar " b stops at 2 and e at 5, giving "Bar"; an
// all-blank string gives an empty one.
std::string TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

Service::Service(Deps deps) : d_(std::move(deps)) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The day is taken in the marina's zone, not in UTC: 22:30 UTC in June is already the next day in
// Rome.
calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  return calendar::In(Now(), store::MarinaLocation(ctx, r, scope).get());
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string detail) const {
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, entity_type, entity_id, std::move(detail)));
}

void Service::Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   std::string_view register_id, std::string_view session_id,
                   std::string_view change) const {
  event::CashChangedData data;
  data.register_id = register_id;
  data.session_id = session_id;
  data.change = change;
  d_.outbox->Write(ctx, r, scope, "cash.changed", data);
}

// Full collection is tried first, and the flag is true only when the cash-only permission had to
// do. A principal with neither gets the error of the second Authorize.
std::pair<store::MarinaScope, bool> Service::AuthorizeCollect(const Context& ctx,
                                                              const auth::Principal& p,
                                                              std::string_view marina_id) const {
  try {
    return {p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPaymentsCollect), false};
  } catch (const Error& e) {
    // Only a refusal leads on to the narrower permission; any other failure is passed on, so it
    // cannot turn into a cash-only answer.
    if (!errors::Is(e, auth::kErrForbidden)) throw;
  }
  return {p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPaymentsCollectCash), true};
}

std::string Service::DefaultRegisterName(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope) const {
  try {
    const std::string locale = store::GetMarina(ctx, r, scope).default_locale;
    // The match is case-sensitive: "en" and "en-GB" pass, "EN" does not. A locale that cannot be
    // read also ends in the Italian name.
    if (locale.size() >= 2 && locale.starts_with("en")) return "Main register";
  } catch (const Error&) {
  }
  return "Cassa principale";
}

store::CashRegister Service::EnsureDefaultRegister(const Context& ctx, store::Runner& r,
                                                   const store::MarinaScope& scope) const {
  return store::EnsureDefaultCashRegister(ctx, r, scope, DefaultRegisterName(ctx, r, scope),
                                          Now());
}

// Reads before it writes, so once the default exists a listing opens no transaction here.
void Service::EnsureDefault(const Context& ctx, const store::MarinaScope& scope) const {
  try {
    store::DefaultCashRegister(ctx, *d_.db, scope);
    return;
  } catch (const Error&) {
  }
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    EnsureDefaultRegister(c, tx, scope);
  });
}

// An explicit id is only looked up; the empty id takes the path that may insert a row.
store::CashRegister Service::ResolveRegister(const Context& ctx, store::Runner& r,
                                             const store::MarinaScope& scope,
                                             std::string_view register_id) const {
  if (!register_id.empty()) return store::GetCashRegister(ctx, r, scope, register_id);
  return EnsureDefaultRegister(ctx, r, scope);
}

std::vector<Register> Service::ListRegisters(const Context& ctx, const auth::Principal& p,
                                             std::string_view marina_id) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  EnsureDefault(ctx, scope);
  std::vector<store::CashRegister> regs = store::ListCashRegisters(ctx, *d_.db, scope);
  // Open sessions are fetched once, keyed by register id, and joined in memory instead of being
  // queried for each register.
  std::map<std::string, std::string> open = store::OpenCashSessionIDs(ctx, *d_.db, scope);
  std::vector<Register> out;
  for (store::CashRegister& reg : regs) {
    // The lookup must come before the next line, which moves reg and its id away.
    auto it = open.find(reg.id);
    out.push_back({std::move(reg), it == open.end() ? std::string() : it->second});
  }
  return out;
}

Register Service::CreateRegister(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, RegisterInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMarinaConfigure);
  std::string code = TrimSpace(in.code);
  // Lowercasing before the insert makes "BAR" collide with an existing "bar".
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  std::string name = TrimSpace(in.name);
  auth::ValidationError v;
  // Both fields are checked before throwing, so the caller gets every problem at once. The limits
  // count bytes, not characters.
  if (code.empty() || code.size() > 32) v.Add("code", "invalid");
  if (name.size() > 120) v.Add("name", "too_long");
  v.ThrowIfAny();

  store::CashRegister reg;
  reg.id = store::NewID();
  reg.marina_id = scope.ID();
  reg.code = code;
  reg.name = name;
  reg.active = in.active;
  reg.created_at = reg.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Runs ahead of the insert so that a marina never gets an extra register without having its
    // default: creating "bar" first leaves two rows.
    EnsureDefaultRegister(c, tx, scope);
    try {
      store::InsertCashRegister(c, tx, reg);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrCodeTaken);
      throw;
    }
    json::Writer w;
    w.BeginObject().Key("code").String(reg.code).Key("active").Bool(reg.active).EndObject();
    Audit(c, tx, scope, p.Actor(), "cash_register.create", "cash_register", reg.id, w.Take());
    Emit(c, tx, scope, reg.id, "", "created");
  });
  return {reg, ""};
}

Register Service::UpdateRegister(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, std::string_view register_id,
                                 int64_t version, const RegisterPatch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMarinaConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CashRegister reg = store::GetCashRegister(c, tx, scope, register_id);
    // Comes before the patch is validated, so a stale caller learns of the mismatch even when the
    // new name is also invalid.
    if (reg.version != version) throw Error(kErrVersionMismatch);
    std::string open;
    try {
      open = store::OpenCashSessionOf(c, tx, scope, reg.id).id;
    } catch (const Error& e) {
      // Not found just means that no session is open, and leaves the id empty.
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
    if (patch.name) {
      std::string name = TrimSpace(*patch.name);
      if (name.size() > 120) throw auth::MakeValidationError("name", "too_long");
      reg.name = std::move(name);
    }
    const Time now = Now();
    // Only true has an effect: the flag moves by naming another register, so sending false keeps
    // the default where it is.
    if (patch.is_default.value_or(false) && !reg.is_default) {
      store::ClearDefaultCashRegister(c, tx, scope, reg.id, now);
      reg.is_default = true;
    }
    if (patch.active) {
      // Looks at is_default after the step above, so one patch cannot both make a register the
      // default and switch it off.
      if (!*patch.active && (!open.empty() || reg.is_default)) throw Error(kErrRegisterInUse);
      reg.active = *patch.active;
    }
    try {
      // The version is passed again so that a change made since the read above is also caught, and
      // reported with the same error.
      store::UpdateCashRegister(c, tx, scope, reg, version, now);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    json::Writer w;
    w.BeginObject().Key("active").Bool(reg.active).Key("is_default").Bool(reg.is_default);
    w.EndObject();
    Audit(c, tx, scope, p.Actor(), "cash_register.update", "cash_register", reg.id, w.Take());
    Emit(c, tx, scope, reg.id, "", "updated");
    return Register{reg, open};
  });
}

// Parsing runs with exceptions off: malformed text yields a discarded value, which is not an
// object, and so an empty map. In {"cash":12950,"card_pos":1.5} only cash is kept.
std::map<std::string, money::Cents> DecodeAmounts(std::string_view text) {
  std::map<std::string, money::Cents> out;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.value().is_number_integer()) out[it.key()] = money::Cents(it.value().get<int64_t>());
  }
  return out;
}

}  // namespace vorlo::cash
