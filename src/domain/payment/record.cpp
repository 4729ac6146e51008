// Recording: the checks and normal form of a payment's input, its hash, and the one writer of
// payment rows.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/notify/service.h"
#include "domain/payment/service.h"
#include "store/customers.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

// These methods hold for any source but "provider", so "manual" and "backfill" share them.
// "bank_transfer" and "other" stand in both lists, so the method alone does not tell where a
// payment came from.
const std::vector<std::string_view> kManualMethods = {"cash", "card_pos", "bank_transfer",
                                                      "cheque", "other"};
const std::vector<std::string_view> kProviderMethods = {"card_online", "wallet", "sepa_debit",
                                                        "bank_transfer", "other"};
// For a credit the source names its reason. A credit with source "manual" is therefore refused.
const std::vector<std::string_view> kCreditSources = {"adjustment", "goodwill", "release",
                                                      "mandate", "opening_balance"};

bool In(const std::vector<std::string_view>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// The payment's id is part of the string, so the id must be assigned before the reference is
// encrypted, and the same string must be rebuilt from the row to decrypt it.
std::string PaymentRefAAD(std::string_view id) { return "payment-ref:" + std::string(id); }

// A JSON string with "<", ">" and "&" escaped as \u003c, \u003e and \u0026.
void HashString(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (ch < 0x20) {
          out += fmt::format("\\u{:04x}", ch);
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
}

}  // namespace

// Stops at the first fault and throws it alone, unlike CheckRecord, which gathers its faults. An
// amount is at least one cent and a list holds 1 to 500 matches.
void Service::CheckMatches(const std::vector<MatchInput>& matches) {
  if (matches.empty() || matches.size() > 500) {
    throw auth::MakeValidationError("matches", "count");
  }
  std::unordered_set<std::string> seen;
  seen.reserve(matches.size());
  for (const MatchInput& m : matches) {
    if (m.amount < 1) throw auth::MakeValidationError("matches.amount_cents", "positive");
    // Ids are compared in lower case, so "AB" and "ab" count as the same charge. The matches
    // themselves keep the spelling they came with.
    if (!seen.insert(LowerASCII(m.charge_id)).second) {
      throw auth::MakeValidationError("matches", "duplicate");
    }
  }
}

// Brings the input into its normal form in place and throws all gathered faults at once. It has to
// run before InputHash, which relies on the trimmed notes and on the method set here for credits.
void Service::CheckRecord(RecordInput& in) {
  auth::ValidationError v;
  if (in.kind == "credit") {
    // Whatever method the caller sent is replaced, so credits with different methods hash the
    // same.
    in.method = "credit_note";
    if (!In(kCreditSources, in.source)) v.Add("source", "invalid");
  } else if (in.kind == "payment" || in.kind == "deposit") {
    bool ok = in.source == "provider" ? In(kProviderMethods, in.method)
                                      : In(kManualMethods, in.method);
    if (!ok) v.Add("method", "invalid");
  } else {
    v.Add("kind", "invalid");
  }
  if (in.source == "provider") {
    if (in.provider_code.empty()) v.Add("provider_code", "required");
  } else if (in.source != "manual" && in.source != "backfill" && in.kind != "credit") {
    v.Add("source", "invalid");
  }
  if (in.amount < 1) v.Add("amount_cents", "positive");
  if (in.customer_id.empty()) {
    // A payment may come without a customer; a deposit or a credit has to belong to one.
    if (in.kind != "payment") v.Add("customer_id", "required");
  } else if (!store::ValidID(in.customer_id)) {
    v.Add("customer_id", "invalid");
  }
  in.reference = std::string(TrimSpace(in.reference));
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.reference) > 200) v.Add("reference", "too_long");
  if (CountRunes(in.notes) > 500) v.Add("notes", "too_long");
  // An empty list counts as no matches, so it may go with auto_match or a deposit.
  bool has_matches = in.matches.has_value() && !in.matches->empty();
  if (!in.auto_match.empty() && in.auto_match != "oldest_due_first") {
    v.Add("auto_match", "invalid");
  }
  if (!in.auto_match.empty() && has_matches) v.Add("matches", "with_auto_match");
  if (in.kind == "deposit" && (has_matches || !in.auto_match.empty())) {
    v.Add("matches", "deposit");
  }
  // This throws by itself, so a bad match hides the faults gathered so far in v.
  if (has_matches) CheckMatches(*in.matches);
  // The key's limit is in bytes, while reference and notes are counted in characters.
  if (in.idempotency_key.size() > 255) v.Add("idempotency_key", "too_long");
  v.ThrowIfAny();
}

// Builds one JSON text by hand and hashes it. Field names, their order and the escaping are all
// part of the stored hashes: change one and a replay of an earlier key no longer compares equal
// and is refused with kErrIdempotencyReused.
std::string Service::InputHash(const RecordInput& in) {
  std::string s = "{";
  auto text = [&](std::string_view name, std::string_view value) {
    if (s.size() > 1) s += ',';
    s += fmt::format("\"{}\":", name);
    HashString(s, value);
  };
  auto integer = [&](std::string_view name, int64_t value) {
    if (s.size() > 1) s += ',';
    s += fmt::format("\"{}\":{}", name, value);
  };
  text("CustomerID", in.customer_id);
  text("Kind", in.kind);
  text("Method", in.method);
  text("Source", in.source);
  integer("Amount", in.amount);
  // A missing date is hashed as null, not as today, so the same request repeated after midnight
  // still matches.
  s += in.received_on ? fmt::format(",\"ReceivedOn\":\"{}\"", in.received_on->String())
                      : std::string(",\"ReceivedOn\":null");
  text("Reference", TrimSpace(in.reference));
  text("Notes", in.notes);
  // A missing list gives null and an empty one gives [], so the two hash differently although both
  // record a payment without matches.
  if (!in.matches) {
    s += ",\"Matches\":null";
  } else {
    s += ",\"Matches\":[";
    for (size_t i = 0; i < in.matches->size(); ++i) {
      if (i > 0) s += ',';
      s += "{\"ChargeID\":";
      HashString(s, (*in.matches)[i].charge_id);
      s += fmt::format(",\"Amount\":{}}}", (*in.matches)[i].amount);
    }
    s += ']';
  }
  text("AutoMatch", in.auto_match);
  text("CashRegisterID", in.cash_register_id);
  // The key and the receipt wish are written as constants. A replay that differs just in
  // send_receipt is thus the same input.
  text("IdempotencyKey", "");
  s += ",\"SendReceipt\":false";
  text("ProviderCode", in.provider_code);
  text("ProviderRef", in.provider_ref);
  text("IntentID", in.intent_id);
  integer("Fee", in.fee);
  text("AdjustmentChargeID", in.adjustment_charge_id);
  text("ReleaseID", in.release_id);
  text("MandateID", in.mandate_id);
  s += '}';
  return crypto::SHA256Hex(s);
}

// Runs wholly in the caller's transaction: any throw after the ledger number is drawn must roll
// back that number, the row, its audit entry and its matches together. Replays are answered before
// anything is written, so they add no second audit entry, event or receipt.
store::Payment Service::RecordTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 RecordInput in) const {
  // Set before the check and the hash, so an empty source and "manual" are the same input.
  if (in.source.empty()) in.source = "manual";
  CheckRecord(in);
  std::string hash = InputHash(in);
  if (!in.idempotency_key.empty()) {
    try {
      store::Payment found = store::PaymentByIdempotencyKey(ctx, tx, scope, in.idempotency_key);
      // This throw lands in the catch just below, which swallows kErrNotFound and passes on
      // everything else.
      if (found.idempotency_hash != hash) throw Error(kErrIdempotencyReused);
      return found;
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  // A provider's own reference is enough to recognise a payment. The hash is not compared here, so
  // a repeat with another amount gets the first payment back.
  if (in.source == "provider" && !in.provider_ref.empty()) {
    try {
      return store::PaymentByProviderRef(ctx, tx, scope, in.provider_code, in.provider_ref);
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  calendar::Date today = TodayTx(ctx, tx, scope);
  if (in.received_on && *in.received_on > today) {
    throw auth::MakeValidationError("received_on", "in_future");
  }
  calendar::Date received = in.received_on.value_or(today);
  if (!in.customer_id.empty() &&
      store::CustomersByIDs(ctx, tx, scope, {in.customer_id}).empty()) {
    throw Error(store::kErrNotFound);
  }
  std::string session;
  // Manual payments other than bank transfers ask for a cash session, and the last argument tells
  // whether it is real cash. Without cash_, a card or cheque goes on with an empty session but
  // cash is refused.
  if (in.kind != "credit" && in.source == "manual" && in.method != "bank_transfer") {
    if (cash_) {
      session = cash_->SessionForPaymentTx(ctx, tx, scope, in.cash_register_id,
                                           in.method == "cash");
    } else if (in.method == "cash") {
      throw Error(kErrCashNotWired);
    }
  }
  Time now = Now();
  // The number counts within the year of receipt, not of entry: a payment received in December
  // 2024 and entered in January draws from 2024.
  int64_t counter = store::NextLedgerNumber(ctx, tx, scope, received.Year(), "payment");

  store::Payment p;
  p.id = store::NewID();
  p.marina_id = scope.ID();
  p.number = LedgerNumber("P", received.Year(), counter);
  p.customer_id = in.customer_id;
  p.kind = in.kind;
  p.method = in.method;
  p.source = in.source;
  p.provider_code = in.provider_code;
  p.provider_ref = in.provider_ref;
  p.intent_id = in.intent_id;
  p.adjustment_charge_id = in.adjustment_charge_id;
  p.release_id = in.release_id;
  p.mandate_id = in.mandate_id;
  p.amount_cents = in.amount;
  p.fee_cents = in.fee;
  p.currency = "EUR";
  p.received_on = received;
  p.cash_session_id = session;
  // The split starts empty; matching fills it in.
  p.vat_split = store::JSON("[]");
  p.notes = in.notes;
  p.idempotency_key = in.idempotency_key;
  if (!in.idempotency_key.empty()) p.idempotency_hash = hash;
  p.recorded_by_user_id = UserOf(actor);
  p.recorded_by_actor = ActorString(actor);
  p.version = 1;
  p.created_at = p.updated_at = now;
  if (!in.reference.empty()) {
    if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
    p.reference_enc = d_.keys->EncryptString(in.reference, PaymentRefAAD(p.id));
  }
  store::InsertPayment(ctx, tx, p);

  // The audit entry tells just that a reference exists, as its text is stored encrypted.
  json::Writer w;
  w.BeginObject()
      .Key("number").String(p.number)
      .Key("customer_id").String(p.customer_id)
      .Key("kind").String(p.kind)
      .Key("method").String(p.method)
      .Key("source").String(p.source)
      .Key("provider_code").String(p.provider_code)
      .Key("amount_cents").Int(p.amount_cents)
      .Key("received_on").String(p.received_on.String())
      .Key("cash_session_id").String(p.cash_session_id)
      .Key("intent_id").String(p.intent_id)
      .Key("has_reference").Bool(!in.reference.empty())
      .EndObject();
  Audit(ctx, tx, scope, actor, "payment.record", p.id, w.Take());

  // CheckRecord has ruled out both at once. The automatic form passes an empty list and leaves the
  // choice of charges to MatchTxWith.
  if (in.matches && !in.matches->empty()) {
    MatchTxWith(ctx, tx, scope, actor, p.id, *in.matches, MatchOptions{.issue_receipts = true});
  } else if (in.auto_match == "oldest_due_first") {
    MatchTxWith(ctx, tx, scope, actor, p.id, {},
                MatchOptions{.automatic = true, .issue_receipts = true});
  }
  // Matching changes the stored row, such as its allocated amount, split and version, so the event
  // and the caller need the row read afresh.
  p = store::GetPayment(ctx, tx, scope, p.id);

  event::PaymentSucceededData ev;
  ev.payment_id = p.id;
  ev.customer_id = p.customer_id;
  ev.kind = p.kind;
  ev.method = p.method;
  ev.source = p.source;
  ev.provider_code = p.provider_code;
  ev.amount_cents = p.amount_cents;
  ev.allocated_cents = p.allocated_cents;
  d_.outbox->Write(ctx, tx, scope, "payment.succeeded", ev);
  if (in.send_receipt && !p.customer_id.empty()) QueueReceiptTx(ctx, tx, scope, p);
  return p;
}

// Without a notifier, a customer row or a usable address it returns quietly, so the recording
// still stands.
void Service::QueueReceiptTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Payment& p) const {
  if (d_.notify == nullptr) return;
  std::vector<store::Customer> found = store::CustomersByIDs(ctx, tx, scope, {p.customer_id});
  if (found.empty()) return;
  const store::Customer& c = found.front();
  std::string to;
  try {
    auto list = nlohmann::json::parse(c.emails.bytes());
    if (list.is_array()) {
      for (const auto& e : list) {
        // Entries of another shape are skipped, and the first address that is not blank is taken.
        if (!e.is_object() || !e.contains("value") || !e["value"].is_string()) continue;
        std::string v(TrimSpace(e["value"].get<std::string>()));
        if (!v.empty()) {
          to = v;
          break;
        }
      }
    }
  } catch (const nlohmann::json::exception&) {
    to.clear();
  }
  if (to.empty()) return;
  notify::Mail m;
  m.template_name = "payment_receipt";
  m.marina_id = scope.ID();
  m.customer_id = c.id;
  m.to = to;
  m.locale = c.locale;
  m.dedupe_key = "payment:" + p.id + ":receipt";
  m.source_type = "payment";
  m.source_id = p.id;
  // Negating in unsigned arithmetic keeps even the smallest int64 defined. An amount of -705 gives
  // 705 and prints as "-7.05".
  uint64_t magnitude = p.amount_cents < 0 ? 0 - static_cast<uint64_t>(p.amount_cents)
                                          : static_cast<uint64_t>(p.amount_cents);
  m.values = {{"payment_number", p.number},
              {"amount", fmt::format("{}{}.{:02d}", p.amount_cents < 0 ? "-" : "",
                                     magnitude / 100, magnitude % 100)},
              {"received_on", p.received_on.String()},
              {"method", p.method}};
  try {
    d_.notify->QueueMailTx(ctx, tx, m);
  } catch (const Error& err) {
    // An unknown template is recognised by the error's text and costs just the receipt; other
    // errors go on and end the transaction.
    if (std::string_view(err.what()).find("unknown template") == std::string_view::npos) throw;
  }
}

// Lets a replay through when its key is already recorded, as RecordTx then answers with that
// payment. Otherwise it accepts just a cash payment whose explicit matches add up to its amount.
void Service::CheckOffline(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const RecordInput& in) const {
  if (!in.idempotency_key.empty()) {
    try {
      store::PaymentByIdempotencyKey(ctx, r, scope, in.idempotency_key);
      return;
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  bool ok = in.method == "cash" && in.kind == "payment" && in.matches && !in.matches->empty() &&
            in.auto_match.empty();
  if (ok) {
    int64_t sum = 0;
    std::vector<std::string> ids;
    for (const MatchInput& m : *in.matches) {
      // CheckMatches has not run yet, so bad amounts and an overflowing sum are caught here.
      if (m.amount <= 0 || __builtin_add_overflow(sum, m.amount, &sum)) ok = false;
      ids.push_back(LowerASCII(m.charge_id));
    }
    ok = ok && sum == in.amount;
    if (ok) {
      for (const store::Charge& c : store::LedgerChargesByIDs(ctx, r, scope, ids)) {
        if (c.fiscal_mode == "receipt") ok = false;
      }
    }
  }
  if (!ok) throw Error(kErrNotAllowedOffline);
}

// Runs RecordTx in its own transaction and settles the race of two requests with one key.
Detail Service::Record(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       RecordInput in, bool offline_replay) const {
  auto [scope, granted] = p.AuthorizeAny(
      ctx, *d_.db, marina_id,
      {auth::Permission::kPaymentsCollect, auth::Permission::kPaymentsCollectCash});
  if (granted == auth::Permission::kPaymentsCollectCash && in.method != "cash") {
    throw Error(auth::kErrForbidden);
  }
  // These fields belong to callers inside the program, so whatever the request put there is
  // overwritten.
  in.source = "manual";
  in.provider_code.clear();
  in.provider_ref.clear();
  in.intent_id.clear();
  in.fee = 0;
  in.adjustment_charge_id.clear();
  in.release_id.clear();
  in.mandate_id.clear();
  if (in.kind == "credit") throw auth::MakeValidationError("kind", "invalid");
  if (offline_replay) CheckOffline(ctx, *d_.db, scope, in);
  audit::Actor actor = p.Actor();
  std::string id;
  try {
    id = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // RecordTx works on a copy, so in stays as sent.
      return RecordTx(c, tx, scope, actor, in).id;
    });
  } catch (const Error& err) {
    // Two requests can both find the key free; the later insert then breaks the unique index. The
    // winner is read outside the failed transaction.
    if (!store::IsUniqueViolation(err) || in.idempotency_key.empty()) throw;
    store::Payment winner;
    try {
      winner = store::PaymentByIdempotencyKey(ctx, *d_.db, scope, in.idempotency_key);
    } catch (const Error&) {
      throw err;
    }
    RecordInput norm = in;
    // The copy gets the same normal form as in RecordTx, or the hashes would differ over blanks.
    CheckRecord(norm);
    if (winner.idempotency_hash != InputHash(norm)) throw Error(kErrIdempotencyReused);
    id = winner.id;
  }
  return DetailOf(ctx, *d_.db, scope, &p, id);
}

}  // namespace vorlo::payment
