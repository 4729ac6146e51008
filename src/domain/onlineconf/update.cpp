// Saving the settings: canonical form, every field test, the approval groups looked up, the
// version compared and the row saved with its audit entry, all in one transaction.
#include <algorithm>
#include <limits>
#include <set>

#include "base/json.h"
#include "base/url.h"
#include "base/utf8.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/onlineconf/row.h"
#include "store/berth_groups.h"
#include "store/db/errors.h"

namespace vorlo::onlineconf {

namespace {

// Returns a string of its own, so the result can be assigned back to the field it was trimmed
// from.
std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Both bounds are allowed values: Outside(366, 1, 366) is false.
bool Outside(int64_t v, int64_t lo, int64_t hi) { return v < lo || v > hi; }

// days × 24 < hours, without overflow for any stored value.
bool AdvanceHoursBelow(int64_t days, int64_t hours) {
  // Validate calls this even after reporting days as out of range, so any int64 can arrive. Past
  // kLimit the product would exceed every possible hours, hence false; below -kLimit it would be
  // under every one, hence true. In the normal range 1 day against 25 hours gives 24 < 25, true,
  // and against 24 hours false.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 24;
  if (days > kLimit) return false;
  if (days < -kLimit) return true;
  return days * 24 < hours;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM" from 00:00 to 23:59, two digits each.
bool ValidTime(std::string_view t) {
  // The length test comes first because it makes the fixed indexes below valid.
  if (t.size() != 5 || t[2] != ':') return false;
  if (!IsDigit(t[0]) || !IsDigit(t[1]) || !IsDigit(t[3]) || !IsDigit(t[4])) return false;
  int hour = (t[0] - '0') * 10 + (t[1] - '0');
  // The last digit is already known to be 0 to 9, so checking the tens of the minutes is enough:
  // "23:59" passes, "12:60" and "24:00" do not.
  return hour <= 23 && t[3] <= '5';
}

// 1 to 32 of lower-case letters, digits and hyphens, not starting with a hyphen.
bool ValidTheme(std::string_view t) {
  if (t.empty() || t.size() > 32 || t[0] == '-') return false;
  return std::all_of(t.begin(), t.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-'; });
}

bool ValidRulesURL(std::string_view raw) {
  // A limit in bytes, unlike the rune counts used for the other texts.
  if (raw.size() > 500) return false;
  try {
    URL u = ParseURL(raw);
    // Lowered before comparing, so a scheme in capitals is accepted too.
    std::string scheme = LowerASCII(u.scheme);
    return (scheme == "http" || scheme == "https") && !u.host.empty();
  } catch (const Error&) {
    return false;
  }
}

// Reports at most one problem, the first found, because each failure returns. Ranges and
// duplicates are settled before neighbours are compared.
void ValidateTiers(auth::ValidationError& errs, const std::vector<Tier>& tiers) {
  constexpr std::string_view kField = "cancellation_tiers";
  if (tiers.empty()) return errs.Add(std::string(kField), "required");
  if (tiers.size() > 10) return errs.Add(std::string(kField), "too_many");
  std::set<int64_t> seen;
  for (const Tier& t : tiers) {
    if (Outside(t.min_days_before, 0, 1095)) return errs.Add(std::string(kField), "invalid_days");
    if (Outside(t.refund_bp, 0, 10000)) return errs.Add(std::string(kField), "invalid_refund");
    if (!seen.insert(t.min_days_before).second) {
      return errs.Add(std::string(kField), "duplicate_days");
    }
  }
  for (size_t i = 1; i < tiers.size(); ++i) {
    // Expects the order Normalize produces, larger min_days_before first; an ascending pair fails
    // the first condition and is not reported. With 7 days at 5000 and 2 days at 8000 the refund
    // grows as arrival nears, which is "not_decreasing". Equal refunds pass.
    if (tiers[i].min_days_before < tiers[i - 1].min_days_before &&
        tiers[i].refund_bp > tiers[i - 1].refund_bp) {
      return errs.Add(std::string(kField), "not_decreasing");
    }
  }
}

void ValidateArrivalInfo(auth::ValidationError& errs, const ArrivalInfo& a) {
  if (CountRunes(a.vhf_channel) > 64) errs.Add("arrival_info.vhf_channel", "too_long");
  if (CountRunes(a.phone) > 64) errs.Add("arrival_info.phone", "too_long");
  // The address is optional, so an empty one is not tested.
  if (!a.rules_url.empty() && !ValidRulesURL(a.rules_url)) {
    errs.Add("arrival_info.rules_url", "invalid");
  }
  if (CountRunes(a.text.it) > 4000 || CountRunes(a.text.en) > 4000) {
    errs.Add("arrival_info.text", "too_long");
  }
}

// The first approval group that is not one of the marina's, looked up in order; a malformed
// entry (already reported) ends the look-up.
void CheckGroups(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 const std::vector<std::string>& ids, auth::ValidationError& errs) {
  for (const std::string& id : ids) {
    // Runs even after Validate found errors, so a malformed id can still turn up; it must not
    // reach the store.
    if (id.size() != 36 || !store::ValidID(id)) return;
    try {
      store::GetBerthGroup(ctx, tx, scope, id);
    } catch (const Error& e) {
      // Only a missing group is the caller's mistake and becomes a field error. A failing database
      // must not look like an unknown group, so it is rethrown.
      if (!errors::Is(e, store::kErrNotFound)) throw;
      errs.Add("approval.group_ids", "unknown");
      return;
    }
  }
}

}  // namespace

// Works on a copy and reports nothing; values it cannot put right are left for Validate. Several
// tests there rely on the order and uniqueness set up here.
Settings Normalize(const Settings& in) {
  Settings s = in;
  s.arrival_from = Trimmed(s.arrival_from);
  s.arrival_to = Trimmed(s.arrival_to);
  s.theme_preset = Trimmed(s.theme_preset);
  // Sorted first because std::unique drops only neighbouring repeats: {6, 0, 6} becomes {0, 6, 6}
  // and then {0, 6}.
  std::sort(s.closed_weekdays.begin(), s.closed_weekdays.end());
  s.closed_weekdays.erase(std::unique(s.closed_weekdays.begin(), s.closed_weekdays.end()),
                          s.closed_weekdays.end());
  // Tiers with the same min_days_before are kept, in their incoming order, because merging them
  // would mean choosing one refund. ValidateTiers reports them as "duplicate_days".
  std::stable_sort(s.cancellation_tiers.begin(), s.cancellation_tiers.end(),
                   [](const Tier& a, const Tier& b) { return a.min_days_before > b.min_days_before; });
  std::vector<std::string>& groups = s.approval.group_ids;
  // The sorted order is also the order in which CheckGroups looks the groups up.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  ArrivalInfo& a = s.arrival_info;
  a.vhf_channel = Trimmed(a.vhf_channel);
  a.phone = Trimmed(a.phone);
  a.rules_url = Trimmed(a.rules_url);
  a.text.it = Trimmed(a.text.it);
  a.text.en = Trimmed(a.text.en);
  return s;
}

// Collects errors without throwing, so one save can report several fields. It needs no database;
// Update adds the group look-up and then throws. The input should already have been through
// Normalize.
auth::ValidationError Validate(const Settings& s) {
  auth::ValidationError errs;
  if (Outside(s.min_nights, 1, 366)) errs.Add("rules.min_nights", "out_of_range");
  if (Outside(s.max_nights, 1, 366)) errs.Add("rules.max_nights", "out_of_range");
  // Added independently of the range tests, so a max_nights of 0 with a min_nights of 1 is
  // reported for both reasons.
  if (s.max_nights < s.min_nights) errs.Add("rules.max_nights", "less_than_min");
  if (Outside(s.min_advance_hours, 0, 8760)) errs.Add("rules.min_advance_hours", "out_of_range");
  if (Outside(s.max_advance_days, 1, 1095)) errs.Add("rules.max_advance_days", "out_of_range");
  if (AdvanceHoursBelow(s.max_advance_days, s.min_advance_hours)) {
    errs.Add("rules.min_advance_hours", "beyond_max_advance");
  }
  bool from_ok = ValidTime(s.arrival_from);
  bool to_ok = ValidTime(s.arrival_to);
  if (!from_ok) errs.Add("rules.arrival_from", "invalid");
  if (!to_ok) errs.Add("rules.arrival_to", "invalid");
  // Comparing the strings is comparing the times, since both have two zero-padded digits on each
  // side: "09:00" sorts before "18:30". This holds only for valid forms, hence the two flags.
  // Equal times are allowed.
  if (from_ok && to_ok && s.arrival_from > s.arrival_to) {
    errs.Add("rules.arrival_to", "before_from");
  }
  if (std::any_of(s.closed_weekdays.begin(), s.closed_weekdays.end(),
                  [](int64_t d) { return Outside(d, 0, 6); })) {
    errs.Add("rules.closed_weekdays", "invalid");
  }
  // Counts entries, which equals counting distinct days only because Normalize removed the
  // repeats.
  if (s.closed_weekdays.size() >= 7) errs.Add("rules.closed_weekdays", "all_closed");
  if (s.payment_mode != "deposit" && s.payment_mode != "full") errs.Add("payment_mode", "invalid");
  // Tested whatever payment_mode is, so a marina set to "full" must still carry a valid value.
  if (Outside(s.deposit_bp, 1, 10000)) errs.Add("deposit_bp", "out_of_range");
  ValidateTiers(errs, s.cancellation_tiers);
  if (s.refund_as != "refund" && s.refund_as != "credit") errs.Add("refund_as", "invalid");
  if (Outside(s.approval.hold_hours, 1, 144)) errs.Add("approval.hold_hours", "out_of_range");
  if (s.approval.loa_over_cm && Outside(*s.approval.loa_over_cm, 1, 10000)) {
    errs.Add("approval.loa_over_cm", "out_of_range");
  }
  if (std::any_of(s.approval.group_ids.begin(), s.approval.group_ids.end(),
                  [](const std::string& id) { return id.size() != 36 || !store::ValidID(id); })) {
    errs.Add("approval.group_ids", "invalid");
  }
  {
    std::set<std::string> seen;
    for (const std::string& d : s.required_fields.documents) {
      bool known = std::find(std::begin(kDocumentKinds), std::end(kDocumentKinds), d) !=
                   std::end(kDocumentKinds);
      // Unknown and repeated kinds share one code, and the loop stops at the first. Normalize
      // leaves repeats in this list alone, so they do arrive here.
      if (!known || !seen.insert(d).second) {
        errs.Add("required_fields.documents", "invalid");
        break;
      }
    }
  }
  if (s.reveal_berth != "never" && s.reveal_berth != "after_confirmation") {
    errs.Add("reveal_berth", "invalid");
  }
  if (Outside(s.max_live_holds, 1, 10000)) errs.Add("max_live_holds", "out_of_range");
  if (!ValidTheme(s.theme_preset)) errs.Add("theme_preset", "invalid");
  ValidateArrivalInfo(errs, s.arrival_info);
  return errs;
}

Settings Service::Update(const Context& ctx, const auth::Principal* p,
                         std::string_view marina_id, int64_t expected,
                         const Settings& in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaConfigure);
  // Done before the transaction; the lambda only reads the result.
  Settings s = Normalize(in);
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    auth::ValidationError errs = Validate(s);
    CheckGroups(cx, tx, scope, s.approval.group_ids, errs);
    // Field errors are thrown before the version is compared, so a request that is both invalid
    // and stale is answered with its field errors.
    errs.ThrowIfAny();
    Settings current = Load(cx, tx, scope.ID(), scope.OrgID());
    // Guards against overwriting a save the caller has not seen. For a marina without a row, Load
    // gives the defaults, so expected must then equal the version they carry.
    if (current.version != expected) throw Error(store::kErrVersionMismatch);
    store::OnlineBookingSettings row = ToRow(s);
    // ToRow does not fill this in, because Settings carries no marina.
    row.marina_id = scope.ID();
    store::SaveOnlineBookingSettings(cx, tx, scope, expected, row, Now());
    // Goes through the same transaction as the row. It records a short summary, such as the number
    // of tiers, rather than the whole settings.
    if (d_.audit != nullptr) {
      json::Writer w;
      w.BeginObject();
      w.Key("version").Int(row.version);
      w.Key("payment_mode").String(row.payment_mode);
      w.Key("approval_always").Bool(s.approval.always);
      w.Key("tiers").Int(static_cast<int64_t>(s.cancellation_tiers.size()));
      w.EndObject();
      d_.audit->Write(cx, tx,
                      audit::InMarina(scope, auth::ActorOf(p), "online_booking_settings.update",
                                      "online_booking_settings", scope.ID(), w.Take()));
    }
    // Built from the row, so the caller gets the settings as they will be read later, in
    // normalised form.
    return FromRow(row);
  });
}

}  // namespace vorlo::onlineconf
