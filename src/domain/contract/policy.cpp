/*
 * Translates contract policies between JSON text, the Policy structs and the instalment planner's
 * input, and checks, merges and resolves their clauses. Decoding walks the parsed document through
 * tables that map a member name to a decoder; the tables nest as the document does and pass a path
 * along so that a failure names the exact spot. Encoding writes the members in a fixed order and
 * leaves out what decoding would restore as a default. MergePolicy lays overrides on a base and
 * collects field errors, while Effective picks the three clauses at the time of use. Decoding
 * checks only shape and types; allowed words and ranges are checked by the Validate functions and
 * MergePolicy, so a document that decodes may still hold values they refuse.
 */
#include "domain/contract/policy.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <utility>

#include "base/json.h"
#include "calendar/date.h"
#include "store/contract_settings.h"

namespace vorlo::contract {

namespace {

using Json = nlohmann::ordered_json;

// A decoding failure; DecodePolicy turns it into "contract policy: <message>".
struct PolicyDecodeFailure {
  std::string message;
};

// The thrown type has no base class, so a handler for Error does not catch it. Each public decoder
// therefore needs its own handler for it beside the one for Error.
[[noreturn]] void PolFail(std::string message) { throw PolicyDecodeFailure{std::move(message)}; }

// The root has an empty path, so a document such as [] is reported as "policy" instead of leaving
// the message without a name.
std::string PolWhere(std::string_view path) { return path.empty() ? "policy" : std::string(path); }

// A null leaves the field as it is, as for every optional value of the document.
void PolInt(const Json& v, std::string_view path, int64_t& out) {
  if (v.is_null()) return;
  // The JSON library stores a non-negative literal as unsigned and counts unsigned values as
  // integers too, so this branch is left with the negative ones.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return;
  }
  // The bound is tested before the cast: 9223372036854775807 fits, while one more would turn
  // negative and goes on to the failure below. Fractions such as 1.5 are floating-point values,
  // match neither branch and end there as well.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(INT64_MAX)) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return;
  }
  PolFail("cannot decode " + v.dump() + " into the integer " + PolWhere(path));
}

void PolBool(const Json& v, std::string_view path, bool& out) {
  if (v.is_null()) return;
  // There is no conversion from other types: 0, 1 and "yes" are all refused.
  if (!v.is_boolean()) PolFail("cannot decode " + v.dump() + " into the boolean " + PolWhere(path));
  out = v.get<bool>();
}

void PolString(const Json& v, std::string_view path, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) PolFail("cannot decode " + v.dump() + " into the string " + PolWhere(path));
  out = v.get<std::string>();
}

using PolFields = std::map<std::string_view, std::function<void(const Json&, const std::string&)>>;

// Walks an object's members, refusing members that `fields` does not name.
void PolObject(const Json& v, std::string_view path, const PolFields& fields) {
  // Null is not an object and fails here. Callers for which null means "not given" must handle it
  // before they call, as PolOptional does; array elements get no such handling, so "dates":[null]
  // is refused although "dates":null is accepted.
  if (!v.is_object()) PolFail("cannot decode " + v.dump() + " into the object " + PolWhere(path));
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Builds the dotted path used in messages: "payment" at the root, then "payment.schedule" and
    // "payment.schedule.mode" further down.
    std::string child = path.empty() ? it.key() : std::string(path) + "." + it.key();
    auto f = fields.find(it.key());
    // The first bad member ends the walk, and members before it are already written to the target.
    // The public decoders fill local objects and leave by exception, so a half-filled policy does
    // not reach their callers.
    if (f == fields.end()) PolFail("unknown field \"" + child + "\"");
    f->second(it.value(), child);
  }
}

// Keeps "absent" apart from "present with defaults". {"renewal":null} leaves the clause empty, so
// Effective looks further for one; {"renewal":{}} sets it with notice_days 0, and Effective then
// uses that 0 rather than a default.
template <class T, class Fn>
void PolOptional(const Json& v, std::optional<T>& out, Fn decode) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  // Decodes into a fresh value and assigns it last, so `out` changes only once decoding has
  // succeeded.
  T value{};
  decode(value);
  out = std::move(value);
}

// Replaces the whole content of `out`; null gives an empty list. Elements keep the document's
// order, and the index goes into the path, as in "payment.schedule.dates[1].bp".
template <class T, class Fn>
void PolArray(const Json& v, std::string_view path, std::vector<T>& out, Fn decode_one) {
  if (v.is_null()) {
    out.clear();
    return;
  }
  if (!v.is_array()) PolFail("cannot decode " + v.dump() + " into the array " + std::string(path));
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    T item{};
    decode_one(v[i], std::string(path) + "[" + std::to_string(i) + "]", item);
    out.push_back(std::move(item));
  }
}

// The table's lambdas capture `s` by reference, which holds because PolObject calls them before
// this function returns. The mode is taken as any string, and nothing here checks that the other
// members suit it.
void PolDecodeSchedule(const Json& v, const std::string& path, SchedulePolicy& s) {
  PolObject(v, path, {
      {"mode", [&](const Json& x, const std::string& p) { PolString(x, p, s.mode); }},
      {"dates", [&](const Json& x, const std::string& p) {
         PolArray(x, p, s.dates, [](const Json& e, const std::string& ep, FixedDueOn& f) {
           PolObject(e, ep, {
               {"due_on", [&](const Json& y, const std::string& q) { PolString(y, q, f.due_on); }},
               {"bp", [&](const Json& y, const std::string& q) { PolInt(y, q, f.bp); }},
           });
         });
       }},
      {"every_months", [&](const Json& x, const std::string& p) { PolInt(x, p, s.every_months); }},
      {"count", [&](const Json& x, const std::string& p) { PolInt(x, p, s.count); }},
      {"first_due_offset_months",
       [&](const Json& x, const std::string& p) { PolInt(x, p, s.first_due_offset_months); }},
      {"due_offset_days",
       [&](const Json& x, const std::string& p) { PolInt(x, p, s.due_offset_days); }},
  });
}

void PolDecodePayment(const Json& v, const std::string& path, PaymentPolicy& pay) {
  PolObject(v, path, {
      {"deposit", [&](const Json& x, const std::string& p) {
         // The decode callback receives only the value to fill; the JSON and its path come from
         // the enclosing lambda through the captures.
         PolOptional(x, pay.deposit, [&](DepositPolicy& d) {
           PolObject(x, p, {
               {"bp", [&](const Json& y, const std::string& q) {
                  // PolInt would accept null and leave n at 0, and the assignment below would then
                  // mark the key as present. Returning first keeps "bp":null absent while "bp":0
                  // is present.
                  if (y.is_null()) return;
                  int64_t n = 0;
                  PolInt(y, q, n);
                  d.bp = n;
                }},
               {"cents", [&](const Json& y, const std::string& q) {
                  // Same rule as for bp: presence is what ValidatePayment tests, so null must not
                  // turn into 0.
                  if (y.is_null()) return;
                  int64_t n = 0;
                  PolInt(y, q, n);
                  d.cents = n;
                }},
           });
         });
       }},
      {"deposit_due_days",
       [&](const Json& x, const std::string& p) { PolInt(x, p, pay.deposit_due_days); }},
      {"schedule",
       [&](const Json& x, const std::string& p) {
         // The schedule is a plain member, not an optional one, so null keeps the default
         // schedule; handed on, it would be refused by PolObject.
         if (!x.is_null()) PolDecodeSchedule(x, p, pay.schedule);
       }},
      {"issue_days_before_due",
       [&](const Json& x, const std::string& p) { PolInt(x, p, pay.issue_days_before_due); }},
      {"rounding_unit_cents",
       [&](const Json& x, const std::string& p) { PolInt(x, p, pay.rounding_unit_cents); }},
      {"early_payment", [&](const Json& x, const std::string& p) {
         PolOptional(x, pay.early_payment, [&](EarlyPaymentPolicy& e) {
           PolObject(x, p, {
               {"discount_bp", [&](const Json& y, const std::string& q) { PolInt(y, q, e.discount_bp); }},
               {"pay_by_offset_days",
                [&](const Json& y, const std::string& q) { PolInt(y, q, e.pay_by_offset_days); }},
           });
         });
       }},
      {"sepa", [&](const Json& x, const std::string& p) { PolBool(x, p, pay.sepa); }},
  });
}

// Shared by the full document and by DecodeOnlinePolicy. Both pass "online" as the path, so a bad
// member is named the same way, for example "online.deposit_bp".
void PolDecodeOnline(const Json& v, const std::string& path, OnlinePolicy& o) {
  PolObject(v, path, {
      {"cancellation_tiers", [&](const Json& x, const std::string& p) {
         PolArray(x, p, o.cancellation_tiers,
                  [](const Json& e, const std::string& ep, OnlineTier& t) {
                    PolObject(e, ep, {
                        {"min_days_before",
                         [&](const Json& y, const std::string& q) { PolInt(y, q, t.min_days_before); }},
                        {"refund_bp",
                         [&](const Json& y, const std::string& q) { PolInt(y, q, t.refund_bp); }},
                    });
                  });
       }},
      {"payment_mode", [&](const Json& x, const std::string& p) { PolString(x, p, o.payment_mode); }},
      {"deposit_bp", [&](const Json& x, const std::string& p) { PolInt(x, p, o.deposit_bp); }},
      {"refund_as", [&](const Json& x, const std::string& p) { PolString(x, p, o.refund_as); }},
      {"reveal_berth", [&](const Json& x, const std::string& p) { PolString(x, p, o.reveal_berth); }},
  });
}

Policy PolDecodeDocument(const Json& doc) {
  Policy out;
  // The JSON text null counts as an empty policy. Other non-object roots go on to PolObject and
  // are refused.
  if (doc.is_null()) return out;
  PolObject(doc, "", {
      {"version", [&](const Json& x, const std::string& p) { PolInt(x, p, out.version); }},
      {"reprice_on_move", [&](const Json& x, const std::string& p) { PolBool(x, p, out.reprice_on_move); }},
      {"release_policy", [&](const Json& x, const std::string& p) { PolString(x, p, out.release_policy); }},
      {"allow_segments", [&](const Json& x, const std::string& p) { PolBool(x, p, out.allow_segments); }},
      {"payment", [&](const Json& x, const std::string& p) {
         PolOptional(x, out.payment, [&](PaymentPolicy& v) { PolDecodePayment(x, p, v); });
       }},
      {"renewal", [&](const Json& x, const std::string& p) {
         PolOptional(x, out.renewal, [&](RenewalPolicy& r) {
           PolObject(x, p, {
               {"tacit", [&](const Json& y, const std::string& q) { PolBool(y, q, r.tacit); }},
               {"notice_days", [&](const Json& y, const std::string& q) { PolInt(y, q, r.notice_days); }},
           });
         });
       }},
      {"cancellation", [&](const Json& x, const std::string& p) {
         PolOptional(x, out.cancellation, [&](CancellationPolicy& c) {
           PolObject(x, p, {
               {"notice_days", [&](const Json& y, const std::string& q) { PolInt(y, q, c.notice_days); }},
               {"refund", [&](const Json& y, const std::string& q) { PolString(y, q, c.refund); }},
               {"penalty_bp", [&](const Json& y, const std::string& q) { PolInt(y, q, c.penalty_bp); }},
           });
         });
       }},
      {"online", [&](const Json& x, const std::string& p) {
         PolOptional(x, out.online, [&](OnlinePolicy& o) { PolDecodeOnline(x, p, o); });
       }},
  });
  return out;
}

// Writes a payment clause so that PolDecodePayment gives back an equal one. The deposit and
// early_payment keys are always written, as null when absent, whereas the schedule leaves out
// empty dates and zero numbers.
void PolWritePayment(json::Writer& w, const PaymentPolicy& p) {
  w.BeginObject().Key("deposit");
  if (p.deposit) {
    w.BeginObject();
    // Keys are written by presence and not by value: a deposit with only cents set to 0 becomes
    // {"cents":0}. Testing for non-zero here would lose that key on the next decode.
    if (p.deposit->bp) w.Key("bp").Int(*p.deposit->bp);
    if (p.deposit->cents) w.Key("cents").Int(*p.deposit->cents);
    w.EndObject();
  } else {
    w.Null();
  }
  w.Key("deposit_due_days").Int(p.deposit_due_days);
  const SchedulePolicy& s = p.schedule;
  w.Key("schedule").BeginObject().Key("mode").String(s.mode);
  if (!s.dates.empty()) {
    w.Key("dates").BeginArray();
    for (const FixedDueOn& f : s.dates) {
      w.BeginObject().Key("due_on").String(f.due_on).Key("bp").Int(f.bp).EndObject();
    }
    w.EndArray();
  }
  // The zeros left out come back as the struct's defaults. The test is for non-zero, not for
  // positive, so a negative value survives a round trip too.
  if (s.every_months != 0) w.Key("every_months").Int(s.every_months);
  if (s.count != 0) w.Key("count").Int(s.count);
  if (s.first_due_offset_months != 0) w.Key("first_due_offset_months").Int(s.first_due_offset_months);
  if (s.due_offset_days != 0) w.Key("due_offset_days").Int(s.due_offset_days);
  w.EndObject();
  w.Key("issue_days_before_due").Int(p.issue_days_before_due);
  w.Key("rounding_unit_cents").Int(p.rounding_unit_cents);
  w.Key("early_payment");
  if (p.early_payment) {
    w.BeginObject()
        .Key("discount_bp").Int(p.early_payment->discount_bp)
        .Key("pay_by_offset_days").Int(p.early_payment->pay_by_offset_days)
        .EndObject();
  } else {
    w.Null();
  }
  w.Key("sepa").Bool(p.sepa).EndObject();
}

// Both bounds are inclusive.
bool PolInRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

Policy DecodePolicy(std::string_view raw) {
  // The empty text is not valid JSON, so it has to be answered before parsing. For "{}" this only
  // saves the parser's work: "{ }" takes the long way and gives an equal result.
  if (raw.empty() || raw == "{}") return Policy{};
  try {
    return PolDecodeDocument(json::Parse(raw));
  } catch (const PolicyDecodeFailure& f) {
    // The Error thrown here is not caught by the handler below, since handlers of one try block do
    // not cover each other. The prefix is therefore added once.
    throw Error("contract policy: " + f.message);
  } catch (const Error& err) {
    throw errors::Wrap("contract policy", err);
  }
}

OnlinePolicy DecodeOnlinePolicy(std::string_view raw) {
  OnlinePolicy out;
  try {
    Json doc = json::Parse(raw);
    // Null gives the default OnlinePolicy. The empty text has no shortcut as in DecodePolicy and
    // goes to the parser.
    if (!doc.is_null()) PolDecodeOnline(doc, "online", out);
  } catch (const PolicyDecodeFailure& f) {
    throw Error("contract policy: " + f.message);
  } catch (const Error& err) {
    throw errors::Wrap("contract policy", err);
  }
  return out;
}

// Writes the values as they are, without validation. An absent clause is left out altogether,
// which decodes the same as null.
std::string EncodePolicy(const Policy& p) {
  json::Writer w;
  w.BeginObject()
      .Key("version").Int(p.version)
      .Key("reprice_on_move").Bool(p.reprice_on_move)
      .Key("release_policy").String(p.release_policy)
      .Key("allow_segments").Bool(p.allow_segments);
  if (p.payment) {
    w.Key("payment");
    PolWritePayment(w, *p.payment);
  }
  if (p.renewal) {
    w.Key("renewal").BeginObject()
        .Key("tacit").Bool(p.renewal->tacit)
        .Key("notice_days").Int(p.renewal->notice_days)
        .EndObject();
  }
  if (p.cancellation) {
    w.Key("cancellation").BeginObject()
        .Key("notice_days").Int(p.cancellation->notice_days)
        .Key("refund").String(p.cancellation->refund)
        .Key("penalty_bp").Int(p.cancellation->penalty_bp)
        .EndObject();
  }
  if (p.online) {
    const OnlinePolicy& o = *p.online;
    // Tiers are written in the order they are held, and the array appears even when it is empty.
    w.Key("online").BeginObject().Key("cancellation_tiers").BeginArray();
    for (const OnlineTier& t : o.cancellation_tiers) {
      w.BeginObject().Key("min_days_before").Int(t.min_days_before).Key("refund_bp").Int(t.refund_bp)
          .EndObject();
    }
    w.EndArray()
        .Key("payment_mode").String(o.payment_mode)
        .Key("deposit_bp").Int(o.deposit_bp)
        .Key("refund_as").String(o.refund_as)
        .Key("reveal_berth").String(o.reveal_berth)
        .EndObject();
  }
  w.EndObject();
  return w.Take();
}

// A null pointer means no payment clause was given and adds no error. At most one error is added
// per call.
void ValidatePayment(auth::ValidationError& errors, const PaymentPolicy* payment) {
  if (payment == nullptr) return;
  // Tested by presence and before Planner runs, because Planner turns a missing key into 0. After
  // it, bp 0 with cents 500 would look the same as cents 500 alone.
  if (payment->deposit && payment->deposit->bp && payment->deposit->cents) {
    errors.Add("policy.payment.deposit", "invalid");
    return;
  }
  try {
    schedule::Validate(Planner(*payment));
  } catch (const Error& err) {
    // Only the planner's "invalid policy" error becomes a field error. Any other Error is a
    // failure of a different kind and is passed on unchanged.
    if (!errors::Is(err, schedule::kErrInvalidPaymentPolicy)) throw;
    errors.Add("policy.payment", "invalid");
  }
}

// Either pointer may be null to skip that clause. Problems are added independently, in the order
// renewal notice, refund, penalty, cancellation notice; the tests compare that order.
void ValidateClauses(auth::ValidationError& errors, const RenewalPolicy* renewal,
                     const CancellationPolicy* cancellation) {
  if (renewal != nullptr && !PolInRange(renewal->notice_days, 0, 365)) {
    errors.Add("policy.renewal.notice_days", "invalid");
  }
  if (cancellation != nullptr) {
    // The empty string is refused as well, so a cancellation clause given without a refund does
    // not pass.
    if (cancellation->refund != "pro_rata" && cancellation->refund != "none") {
      errors.Add("policy.cancellation.refund", "invalid");
    }
    if (!PolInRange(cancellation->penalty_bp, 0, 10000)) {
      errors.Add("policy.cancellation.penalty_bp", "invalid");
    }
    if (!PolInRange(cancellation->notice_days, 0, 365)) {
      errors.Add("policy.cancellation.notice_days", "invalid");
    }
  }
}

Policy MergePolicy(auth::ValidationError& errors, const PolicyInput* input, const Policy& base) {
  Policy out = base;
  // The result is stamped with the current version whatever the base or the input says. The
  // input's version is only checked: 1 is accepted, yet the result carries 2.
  out.version = kPolicyVersion;
  if (input == nullptr) return out;
  if (input->version && *input->version != 1 && *input->version != 2) {
    errors.Add("policy.version", "invalid");
  }
  if (input->reprice_on_move) out.reprice_on_move = *input->reprice_on_move;
  if (input->release_policy) {
    // An override of "" is refused, although a base that holds an empty release policy passes
    // through unchecked.
    if (*input->release_policy != "never" && *input->release_policy != "with_consent") {
      errors.Add("policy.release_policy", "invalid");
    }
    out.release_policy = *input->release_policy;
  }
  if (input->allow_segments) out.allow_segments = *input->allow_segments;
  if (input->payment) {
    ValidatePayment(errors, &*input->payment);
    // The clause is replaced even when it was found invalid, and no fields are mixed: if the base
    // has a deposit and the new clause has none, the result has none.
    out.payment = *input->payment;
  }
  if (input->renewal) out.renewal = *input->renewal;
  if (input->cancellation) out.cancellation = *input->cancellation;
  // Only the clauses given in the input are checked; those kept from the base are not. PolicyInput
  // has no online member, so that part also stays as the base has it.
  ValidateClauses(errors, input->renewal ? &*input->renewal : nullptr,
                  input->cancellation ? &*input->cancellation : nullptr);
  return out;
}

// Deposit and early payment stay absent, and the single mode needs none of the schedule's other
// fields.
PaymentPolicy BuiltinPayment() {
  PaymentPolicy p;
  p.schedule.mode = std::string(schedule::kModeSingle);
  p.issue_days_before_due = 15;
  p.rounding_unit_cents = 1;
  return p;
}

// The values go by member order: tacit, then notice_days.
RenewalPolicy BuiltinRenewal() { return RenewalPolicy{false, 60}; }

// In member order: 30 days' notice, a pro rata refund and no penalty.
CancellationPolicy BuiltinCancellation() { return CancellationPolicy{30, "pro_rata", 0}; }

// Resolves the clauses one by one, so a contract can use its own cancellation, the marina's
// payment and the built-in renewal together. A clause is never filled in field by field from a
// lower level.
EffectiveClauses Effective(const Policy& policy, const store::ContractSettings* settings) {
  Policy fallback;
  if (settings != nullptr) {
    try {
      fallback = DecodePolicy(settings->default_policy.bytes());
    } catch (const Error&) {
      fallback = Policy{};  // a broken default counts as empty
    }
  }
  EffectiveClauses out;
  // Presence decides, not content: a clause present with zeros still wins over the next level.
  out.payment = policy.payment     ? *policy.payment
                : fallback.payment ? *fallback.payment
                                   : BuiltinPayment();
  out.renewal = policy.renewal     ? *policy.renewal
                : fallback.renewal ? *fallback.renewal
                                   : BuiltinRenewal();
  out.cancellation = policy.cancellation     ? *policy.cancellation
                     : fallback.cancellation ? *fallback.cancellation
                                             : BuiltinCancellation();
  return out;
}

schedule::PaymentPolicy Planner(const PaymentPolicy& payment) {
  schedule::PaymentPolicy out;
  if (payment.deposit) {
    // The planner's deposit has plain numbers, so a missing key becomes 0: bp 2000 alone gives
    // {2000, 0}.
    out.deposit = schedule::Deposit{payment.deposit->bp.value_or(0), payment.deposit->cents.value_or(0)};
  }
  out.deposit_due_days = payment.deposit_due_days;
  out.schedule.mode = payment.schedule.mode;
  for (const FixedDueOn& f : payment.schedule.dates) {
    schedule::FixedDue due;
    due.bp = f.bp;
    // The length alone tells the two forms apart. Five characters are taken as "MM-DD" and passed
    // on unchecked, so "13-01" gets through here and is left for schedule::Validate to refuse.
    if (f.due_on.size() == 5) {
      due.month_day = f.due_on;
    } else {
      try {
        due.date = calendar::Parse(f.due_on);
      } catch (const Error&) {
        // A date that cannot be parsed does not throw here. It becomes a month_day that is no
        // month and day, which schedule::Validate refuses, so "2025-02-30" ends as an error on
        // policy.payment.
        due.month_day = "invalid";
      }
    }
    out.schedule.dates.push_back(std::move(due));
  }
  out.schedule.every_months = payment.schedule.every_months;
  out.schedule.count = payment.schedule.count;
  out.schedule.first_due_offset_months = payment.schedule.first_due_offset_months;
  out.schedule.due_offset_days = payment.schedule.due_offset_days;
  out.issue_days_before_due = payment.issue_days_before_due;
  out.rounding_unit = payment.rounding_unit_cents;
  if (payment.early_payment) {
    out.early_payment = schedule::EarlyPayment{payment.early_payment->discount_bp,
                                               payment.early_payment->pay_by_offset_days};
  }
  out.sepa = payment.sepa;
  return out;
}

}  // namespace vorlo::contract
