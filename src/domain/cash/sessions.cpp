/*
 * Opens, reads, lists and closes cash sessions and records cash put into or taken out of them.
 * Every method that takes a principal first calls AuthorizeCollect, and the scope it returns goes
 * into the store calls that follow. Opening, adding a movement and closing each make their change,
 * the audit entry and the Emit call inside one RunInTx. Movements, closing and payments lock the
 * session row before they read its status. SessionForPaymentTx opens no transaction and works on
 * the runner it is given. Amounts are added up from the store's totals by summary::Compute.
 */
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/cash/service.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::cash {
namespace {

// The cast matters because std::isspace is undefined for negative char values, which bytes above
// 127 can be. Text of spaces only gives an empty string: b reaches e and the second loop never
// runs. For " ab " b is 1 and e is 3, so two bytes are kept.
std::string CashTrim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

summary::Amounts ToAmounts(const std::map<std::string, int64_t>& m) {
  summary::Amounts out;
  for (const auto& [k, v] : m) out[k] = money::Cents(v);
  return out;
}

// Gives an empty id for an actor that is not a user, so the session and movement rows then carry
// no user id.
std::string UserOfActor(const audit::Actor& a) { return a.type == "user" ? a.id : std::string(); }

// Writes one object keyed by method, such as {"cash":13000,"card_pos":4000}. The list must not
// repeat a method, or the object would have duplicate keys; the lists from summary::Compute never
// do.
std::string EncodeAmounts(const std::vector<summary::MethodAmount>& list) {
  json::Writer w;
  w.BeginObject();
  for (const summary::MethodAmount& m : list) w.Key(m.method).Int(m.amount.value());
  w.EndObject();
  return w.Take();
}

}  // namespace

// Works the summary out afresh from the store's totals at each call and does not use the session's
// stored expected amounts. An empty register_code asks for a lookup by the session's register id.
Session Service::SessionView(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, const store::CashSession& s,
                             std::string_view register_code) const {
  Session v;
  v.session = s;
  store::CashTotals t = store::SessionCashTotals(ctx, r, scope, s.id);
  summary::Amounts counted;
  // Counted amounts are decoded for closed sessions only. Any other session is computed with
  // nothing counted, so its difference is minus the expected total: −10000 for a float of 10000
  // and no other activity.
  if (s.status == "closed") counted = DecodeAmounts(s.counted.bytes());
  v.movements = store::ListCashMovements(ctx, r, scope, s.id);
  v.register_code = std::string(register_code);
  if (v.register_code.empty()) {
    try {
      // A failed lookup leaves the code empty, so the session can still be shown without its
      // register's code.
      v.register_code = store::GetCashRegister(ctx, r, scope, s.register_id).code;
    } catch (const Error&) {
      v.register_code.clear();
    }
  }
  v.summary = summary::Compute(money::Cents(s.float_cents), ToAmounts(t.payments_by_method),
                               ToAmounts(t.refunds_by_method), money::Cents(t.cash_in),
                               money::Cents(t.cash_out), counted);
  return v;
}

Session Service::OpenSession(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view register_id,
                             int64_t float_cents) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  // A float of 0 is accepted; only negative values are refused.
  if (float_cents < 0) throw auth::MakeValidationError("float_cents", "invalid");
  const audit::Actor actor = p.Actor();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CashRegister reg = ResolveRegister(c, tx, scope, register_id);
    if (!reg.active) throw Error(kErrRegisterInUse);
    // One reading of the clock serves opened_at, created_at and updated_at, so the three are equal
    // on a new session.
    const Time now = Now();
    store::CashSession s;
    s.id = store::NewID();
    s.marina_id = scope.ID();
    s.register_id = reg.id;
    s.status = "open";
    s.opened_by_user_id = UserOfActor(actor);
    s.opened_at = now;
    s.business_date = Today(c, tx, scope);
    s.float_cents = float_cents;
    s.created_at = s.updated_at = now;
    try {
      // Nothing looks for an open session beforehand. The insert's conflict is the signal that
      // there is one, and it becomes kErrSessionOpen; other errors pass unchanged.
      store::InsertCashSession(c, tx, s);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrSessionOpen);
      throw;
    }
    json::Writer w;
    w.BeginObject().Key("register_id").String(reg.id).Key("float_cents").Int(float_cents);
    w.Key("business_date").String(s.business_date.String()).EndObject();
    Audit(c, tx, scope, actor, "cash_session.open", "cash_session", s.id, w.Take());
    Emit(c, tx, scope, reg.id, s.id, "opened");
    Session v;
    v.session = s;
    v.register_code = reg.code;
    // A new session has no payments, refunds or movements, so the summary needs no store reads.
    // Compute still lists "cash" for empty maps: a float of 10000 gives 10000 expected, 0 counted
    // and a difference of −10000.
    v.summary = summary::Compute(money::Cents(float_cents), {}, {}, money::Cents(),
                                 money::Cents(), {});
    return v;
  });
}

// An empty register_id means the default register. Store errors are not caught here, unlike in
// SessionForPaymentTx, which turns a missing open session into its own result.
Session Service::CurrentSession(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id,
                                std::string_view register_id) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  store::CashRegister reg = register_id.empty()
                                ? store::DefaultCashRegister(ctx, *d_.db, scope)
                                : store::GetCashRegister(ctx, *d_.db, scope, register_id);
  store::CashSession s = store::OpenCashSessionOf(ctx, *d_.db, scope, reg.id);
  return SessionView(ctx, *d_.db, scope, s, reg.code);
}

Session Service::GetSession(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view session_id) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  store::CashSession s = store::GetCashSession(ctx, *d_.db, scope, session_id);
  // The empty code makes SessionView fetch it from the register.
  return SessionView(ctx, *d_.db, scope, s, "");
}

store::Page<Session> Service::ListSessions(const Context& ctx, const auth::Principal& p,
                                           std::string_view marina_id, std::string_view cursor,
                                           int64_t limit, const SessionFilter& filter) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  store::CashSessionFilter f{.register_id = filter.register_id, .status = filter.status,
                             .from = filter.from, .to = filter.to};
  store::Page<store::CashSession> page =
      store::ListCashSessions(ctx, *d_.db, scope, f, cursor, limit);
  // The registers' codes are read once for the page.
  std::map<std::string, std::string> codes;
  for (const store::CashRegister& reg : store::ListCashRegisters(ctx, *d_.db, scope)) {
    codes[reg.id] = reg.code;
  }
  store::Page<Session> out;
  out.next_cursor = page.next_cursor;
  for (const store::CashSession& s : page.items) {
    auto it = codes.find(s.register_id);
    // A session whose register is not in the map gets an empty code, which sends SessionView to
    // its own lookup. SessionView also reads totals and movements for each session, so the number
    // of store reads grows with the page.
    Session v = SessionView(ctx, *d_.db, scope, s, it == codes.end() ? "" : it->second);
    // List items go out without movements. The summary stays right, because it was computed from
    // the totals and not from this list.
    v.movements.clear();
    out.items.push_back(std::move(v));
  }
  return out;
}

store::CashMovement Service::AddMovement(const Context& ctx, const auth::Principal& p,
                                         std::string_view marina_id, std::string_view session_id,
                                         std::string_view kind, int64_t amount_cents,
                                         std::string_view reason) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  const std::string why = CashTrim(reason);
  // Faults are collected and thrown together, so the caller learns of all the bad fields at once.
  auth::ValidationError v;
  if (kind != "in" && kind != "out") v.Add("kind", "invalid");
  if (amount_cents <= 0) v.Add("amount_cents", "invalid");
  // The limit applies to the trimmed text and counts bytes, so accented letters in UTF-8 use up
  // more than one each.
  if (why.empty() || why.size() > 500) v.Add("reason", "invalid");
  v.ThrowIfAny();
  const audit::Actor actor = p.Actor();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The lock comes before the status check and the totals, so both describe the row this
    // transaction holds.
    store::CashSession s = store::LockCashSession(c, tx, scope, session_id);
    if (s.status != "open") throw Error(kErrSessionClosed);
    if (kind == "out") {
      store::CashTotals t = store::SessionCashTotals(c, tx, scope, s.id);
      auto of = [](const std::map<std::string, int64_t>& m) {
        auto it = m.find("cash");
        return it == m.end() ? int64_t{0} : it->second;
      };
      // Only the "cash" method counts here, as card payments put no money in the drawer. With
      // float 10000, cash payments 5000, cash refunds 1000, in 2000 and out 500, 15500 is on hand:
      // taking out 15500 passes and 15501 is refused.
      const int64_t on_hand = s.float_cents + of(t.payments_by_method) -
                              of(t.refunds_by_method) + t.cash_in - t.cash_out;
      if (amount_cents > on_hand) throw Error(kErrInsufficientCash);
    }
    // Runs before the insert, so no movement is written when the store reports that the session
    // was not touched as open.
    if (!store::TouchOpenCashSession(c, tx, scope, s.id)) throw Error(kErrSessionClosed);
    store::CashMovement m;
    m.id = store::NewID();
    m.marina_id = scope.ID();
    m.session_id = s.id;
    m.kind = std::string(kind);
    m.amount_cents = amount_cents;
    m.reason = why;
    m.created_by_user_id = UserOfActor(actor);
    m.created_at = Now();
    store::InsertCashMovement(c, tx, m);
    json::Writer w;
    w.BeginObject().Key("movement_id").String(m.id).Key("kind").String(m.kind);
    w.Key("amount_cents").Int(amount_cents).EndObject();
    Audit(c, tx, scope, actor, "cash_session.movement", "cash_session", s.id, w.Take());
    Emit(c, tx, scope, s.register_id, s.id, "movement");
    return m;
  });
}

// Checks the counted amounts and notes, then locks the session, computes the final figures and
// stores them with the session. The caller must pass the version it last saw.
Session Service::CloseSession(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view session_id,
                              int64_t version, const std::vector<CountedInput>& counted,
                              std::string_view notes) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  auth::ValidationError v;
  summary::Amounts amounts;
  bool bad = false;
  for (const CountedInput& in : counted) {
    // A count of 0 is valid; an empty method or a negative amount is not. The flag makes several
    // bad entries yield a single "counted" error.
    if (in.method.empty() || in.amount < 0) {
      bad = true;
      continue;
    }
    // Entries for the same method add up: "cash" 5000 and "cash" 700 become 5700.
    amounts[in.method] += money::Cents(in.amount);
  }
  if (bad) v.Add("counted", "invalid");
  // The length is checked before trimming, so surrounding spaces count towards the 2000 bytes.
  if (notes.size() > 2000) v.Add("notes", "too_long");
  v.ThrowIfAny();
  const audit::Actor actor = p.Actor();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CashSession s = store::LockCashSession(c, tx, scope, session_id);
    if (s.status != "open") throw Error(kErrSessionClosed);
    // Refuses to close on figures the caller has not seen, when the row has changed since it was
    // read.
    if (s.version != version) throw Error(kErrVersionMismatch);
    store::CashTotals t = store::SessionCashTotals(c, tx, scope, s.id);
    summary::Result sum = summary::Compute(
        money::Cents(s.float_cents), ToAmounts(t.payments_by_method),
        ToAmounts(t.refunds_by_method), money::Cents(t.cash_in), money::Cents(t.cash_out),
        amounts);
    s.closed_by_user_id = UserOfActor(actor);
    // Both lists name the same methods, so a method that was expected but not counted is stored
    // with an explicit 0.
    s.expected = store::JSON(EncodeAmounts(sum.expected));
    s.counted = store::JSON(EncodeAmounts(sum.counted));
    s.difference_cents = sum.difference.value();
    s.notes = CashTrim(notes);
    try {
      // The version goes to the store as well, and its mismatch error is turned into this domain's
      // own, so callers see one error for both checks.
      store::CloseCashSession(c, tx, scope, s, version, Now());
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    json::Writer w;
    w.BeginObject().Key("expected_cents").Int(sum.expected_total.value());
    w.Key("counted_cents").Int(sum.counted_total.value());
    w.Key("difference_cents").Int(sum.difference.value()).EndObject();
    Audit(c, tx, scope, actor, "cash_session.close", "cash_session", s.id, w.Take());
    Emit(c, tx, scope, s.register_id, s.id, "closed");
    Session out;
    out.session = s;
    out.summary = sum;
    out.movements = store::ListCashMovements(c, tx, scope, s.id);
    try {
      out.register_code = store::GetCashRegister(c, tx, scope, s.register_id).code;
    } catch (const Error&) {
      out.register_code.clear();
    }
    return out;
  });
}

// Returns the id of the session a payment belongs to, or an empty string when there is none and
// required is false. It runs on the caller's runner, so the lock it takes belongs to the caller's
// transaction.
std::string Service::SessionForPaymentTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         std::string_view register_id, bool required) {
  std::optional<store::CashRegister> reg;
  try {
    reg = register_id.empty() ? store::DefaultCashRegister(ctx, tx, scope)
                              : store::GetCashRegister(ctx, tx, scope, register_id);
  } catch (const Error& e) {
    // Only a missing default register is tolerated. A register named by the caller must exist,
    // even when no session is required.
    if (!errors::Is(e, store::kErrNotFound) || !register_id.empty()) throw;
  }
  std::optional<store::CashSession> open;
  if (reg) {
    try {
      open = store::OpenCashSessionOf(ctx, tx, scope, reg->id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  if (!open) {
    if (required) throw Error(kErrSessionRequired);
    return {};
  }
  // The session was found before it was locked and may have closed in between, so its status is
  // read again from the locked row.
  store::CashSession locked = store::LockCashSession(ctx, tx, scope, open->id);
  if (locked.status == "open" && store::TouchOpenCashSession(ctx, tx, scope, locked.id)) {
    return locked.id;
  }
  // Reached when an open session was found but was no longer open once locked, hence a different
  // error from the one for no session at all.
  if (required) throw Error(kErrSessionClosed);
  return {};
}

}  // namespace vorlo::cash
