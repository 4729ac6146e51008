// The settings record: its defaults, its stored form and the two reads.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/onlineconf/row.h"
#include "store/db/errors.h"

namespace vorlo::onlineconf {

namespace {

using OJSON = nlohmann::ordered_json;

// The decode failure of a member of the wrong kind.
Error WrongKind(std::string_view key, std::string_view want) {
  // Returned rather than thrown, so each caller writes the throw itself. A refund_bp holding text
  // gives "json: cannot unmarshal refund_bp into int64", and Decode then puts the column in front.
  return Error("json: cannot unmarshal " + std::string(key) + " into " + std::string(want));
}

// Each reader leaves its target alone when the member is absent or null.
void ReadInt(const OJSON& doc, std::string_view key, int64_t& out) {
  auto it = doc.find(std::string(key));
  if (it == doc.end() || it->is_null()) return;
  // Takes whole numbers only: a value written as 7.0 or 1e3 is parsed as a float and ends in the
  // throw below.
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
    return;
  }
  throw WrongKind(key, "int64");
}

void ReadBool(const OJSON& doc, std::string_view key, bool& out) {
  auto it = doc.find(std::string(key));
  if (it == doc.end() || it->is_null()) return;
  if (!it->is_boolean()) throw WrongKind(key, "bool");
  out = it->get<bool>();
}

void ReadString(const OJSON& doc, std::string_view key, std::string& out) {
  auto it = doc.find(std::string(key));
  if (it == doc.end() || it->is_null()) return;
  if (!it->is_string()) throw WrongKind(key, "string");
  out = it->get<std::string>();
}

// A list member: absent keeps the target, null empties it.
void ReadStrings(const OJSON& doc, std::string_view key, std::vector<std::string>& out) {
  auto it = doc.find(std::string(key));
  if (it == doc.end()) return;
  // Cleared before the null test, so null and [] both end as an empty list, while an absent member
  // has already returned with the target untouched. A failure further down leaves a half-filled
  // target, but the throw leaves FromRow as well, so no caller sees it.
  out.clear();
  if (it->is_null()) return;
  if (!it->is_array()) throw WrongKind(key, "[]string");
  for (const OJSON& e : *it) {
    if (!e.is_string()) throw WrongKind(key, "string");
    out.push_back(e.get<std::string>());
  }
}

void RequireObject(const OJSON& doc, std::string_view what) {
  // Null passes as well as an object, so callers must deal with null themselves. A list or a
  // scalar is refused here because find() on it would simply report every member as absent.
  if (!doc.is_object() && !doc.is_null()) throw WrongKind("value", what);
}

void ReadLongText(const OJSON& doc, LongText& out) {
  RequireObject(doc, "LongText");
  if (doc.is_null()) return;
  ReadString(doc, "it", out.it);
  ReadString(doc, "en", out.en);
}

// A document that is empty, "{}" or "null" is left out; anything else must decode.
bool Skipped(const std::string& bytes) {
  // Compares exact bytes. "[]" is not among them, so an empty list saved on purpose is decoded and
  // replaces a default, whereas "{}" leaves the default standing.
  return bytes.empty() || bytes == "{}" || bytes == "null";
}

template <class F>
void Decode(std::string_view column, const store::JSON& doc, F&& fn) {
  // Returning without calling fn is what keeps the value from Defaults() for a column that was
  // never filled.
  if (Skipped(doc.bytes())) return;
  try {
    fn(json::Parse(doc.bytes()));
  } catch (const Error& e) {
    // The cause is wrapped so that the column is named. The library's own exceptions get the same
    // treatment below and become an Error, so callers need to catch one type only.
    throw errors::Wrap("onlineconf: decode " + std::string(column), e);
  } catch (const nlohmann::json::exception& e) {
    throw errors::Wrap("onlineconf: decode " + std::string(column), Error(e.what()));
  }
}

// An empty vector is written as an empty array, not as null, and so survives the Skipped test when
// it is read back.
void WriteInts(json::Writer& w, const std::vector<int64_t>& v) {
  w.BeginArray();
  for (int64_t n : v) w.Int(n);
  w.EndArray();
}

void WriteStrings(json::Writer& w, const std::vector<std::string>& v) {
  w.BeginArray();
  for (const std::string& s : v) w.String(s);
  w.EndArray();
}

void WriteLongText(json::Writer& w, const LongText& t) {
  w.BeginObject();
  w.Key("it").String(t.it);
  // TextSHA256 and PublishText hash the bytes produced here. Writing an empty "en", or changing
  // the key order, would give the same text a different hash from the one already stored.
  if (!t.en.empty()) w.Key("en").String(t.en);
  w.EndObject();
}

}  // namespace

Settings Defaults() {
  Settings s;
  // The tiers stand in the order Normalize sorts to, larger min_days_before first, and refund_bp
  // falls along with them from 10000 to 5000 to 0, so they satisfy the checks in ValidateTiers.
  s.cancellation_tiers = {Tier{7, 10000}, Tier{2, 5000}, Tier{0, 0}};
  s.required_fields.documents = {"insurance_policy"};
  return s;
}

std::string LongTextJSON(const LongText& t) {
  json::Writer w;
  WriteLongText(w, t);
  return w.Take();
}

Settings FromRow(const store::OnlineBookingSettings& row) {
  // Starting from the defaults matters for the JSON columns only, where a skipped document or an
  // absent member keeps them. The plain columns below overwrite their fields whatever they hold.
  Settings s = Defaults();
  s.min_nights = row.min_nights;
  s.max_nights = row.max_nights;
  s.min_advance_hours = row.min_advance_hours;
  s.max_advance_days = row.max_advance_days;
  s.arrival_from = row.arrival_from;
  s.arrival_to = row.arrival_to;
  s.payment_mode = row.payment_mode;
  s.deposit_bp = row.deposit_bp;
  s.refund_as = row.refund_as;
  s.reveal_berth = row.reveal_berth;
  s.late_payment_recovery = row.late_payment_recovery;
  s.allow_without_provider = row.allow_without_provider;
  s.max_live_holds = row.max_live_holds;
  s.theme_preset = row.theme_preset;
  s.hide_header_in_embed = row.hide_header_in_embed;
  s.show_feet = row.show_feet;
  s.version = row.version;

  Decode("closed_weekdays", row.closed_weekdays, [&](const OJSON& doc) {
    if (doc.is_null()) return;
    if (!doc.is_array()) throw WrongKind("value", "[]int");
    for (const OJSON& e : doc) {
      if (!e.is_number_integer()) throw WrongKind("value", "int");
      // Values are appended to the list that came from Defaults(), unlike the tiers below, which
      // replace theirs.
      s.closed_weekdays.push_back(e.get<int64_t>());
    }
  });
  Decode("cancellation_tiers", row.cancellation_tiers, [&](const OJSON& doc) {
    if (doc.is_null()) return;
    if (!doc.is_array()) throw WrongKind("value", "[]Tier");
    // Collected apart and moved in at the end, so stored tiers replace the default three as a
    // whole. A stored list with one tier gives one tier, not four, and a stored [] gives none.
    std::vector<Tier> tiers;
    for (const OJSON& e : doc) {
      RequireObject(e, "Tier");
      Tier t;
      // A null element passes RequireObject and still counts as a tier, with the values a fresh
      // Tier has.
      if (e.is_object()) {
        ReadInt(e, "min_days_before", t.min_days_before);
        ReadInt(e, "refund_bp", t.refund_bp);
      }
      tiers.push_back(t);
    }
    s.cancellation_tiers = std::move(tiers);
  });
  Decode("approval", row.approval, [&](const OJSON& doc) {
    RequireObject(doc, "Approval");
    if (doc.is_null()) return;
    // Read by hand because null has a meaning of its own here: it clears the optional, where
    // ReadInt would leave the earlier value in place. An absent member still changes nothing.
    auto loa = doc.find("loa_over_cm");
    if (loa != doc.end()) {
      if (loa->is_null()) {
        s.approval.loa_over_cm.reset();
      } else if (loa->is_number_integer()) {
        s.approval.loa_over_cm = loa->get<int64_t>();
      } else {
        throw WrongKind("loa_over_cm", "int64");
      }
    }
    ReadStrings(doc, "group_ids", s.approval.group_ids);
    ReadBool(doc, "always", s.approval.always);
    ReadInt(doc, "hold_hours", s.approval.hold_hours);
  });
  Decode("required_fields", row.required_fields, [&](const OJSON& doc) {
    RequireObject(doc, "RequiredFields");
    if (doc.is_null()) return;
    // Absent keeps the default "insurance_policy"; null or [] means that no document is required.
    ReadStrings(doc, "documents", s.required_fields.documents);
    ReadBool(doc, "people_on_board", s.required_fields.people_on_board);
    ReadBool(doc, "phone", s.required_fields.phone);
    ReadBool(doc, "documents_later", s.required_fields.documents_later);
  });
  Decode("arrival_info", row.arrival_info, [&](const OJSON& doc) {
    RequireObject(doc, "ArrivalInfo");
    if (doc.is_null()) return;
    ReadString(doc, "vhf_channel", s.arrival_info.vhf_channel);
    ReadString(doc, "phone", s.arrival_info.phone);
    ReadString(doc, "rules_url", s.arrival_info.rules_url);
    auto text = doc.find("text");
    // A null "text" is accepted and leaves both languages as they were, since ReadLongText returns
    // early on it.
    if (text != doc.end()) ReadLongText(*text, s.arrival_info.text);
  });
  return s;
}

store::OnlineBookingSettings ToRow(const Settings& s) {
  store::OnlineBookingSettings row;
  row.min_nights = s.min_nights;
  row.max_nights = s.max_nights;
  row.min_advance_hours = s.min_advance_hours;
  row.max_advance_days = s.max_advance_days;
  row.arrival_from = s.arrival_from;
  row.arrival_to = s.arrival_to;
  row.payment_mode = s.payment_mode;
  row.deposit_bp = s.deposit_bp;
  row.refund_as = s.refund_as;
  row.reveal_berth = s.reveal_berth;
  row.late_payment_recovery = s.late_payment_recovery;
  row.allow_without_provider = s.allow_without_provider;
  row.max_live_holds = s.max_live_holds;
  row.theme_preset = s.theme_preset;
  row.hide_header_in_embed = s.hide_header_in_embed;
  row.show_feet = s.show_feet;
  row.version = s.version;
  {
    json::Writer w;
    WriteInts(w, s.closed_weekdays);
    row.closed_weekdays = store::JSON(w.Take());
  }
  {
    json::Writer w;
    w.BeginArray();
    for (const Tier& t : s.cancellation_tiers) {
      w.BeginObject();
      w.Key("min_days_before").Int(t.min_days_before);
      w.Key("refund_bp").Int(t.refund_bp);
      w.EndObject();
    }
    w.EndArray();
    row.cancellation_tiers = store::JSON(w.Take());
  }
  {
    json::Writer w;
    w.BeginObject();
    // The key is written even without a value, as null, so that FromRow clears the optional
    // instead of falling back on the default.
    w.Key("loa_over_cm");
    if (s.approval.loa_over_cm) {
      w.Int(*s.approval.loa_over_cm);
    } else {
      w.Null();
    }
    w.Key("group_ids");
    WriteStrings(w, s.approval.group_ids);
    w.Key("always").Bool(s.approval.always);
    w.Key("hold_hours").Int(s.approval.hold_hours);
    w.EndObject();
    row.approval = store::JSON(w.Take());
  }
  {
    json::Writer w;
    w.BeginObject();
    w.Key("documents");
    // Written even when empty. Without the key, FromRow would bring "insurance_policy" back for a
    // marina that had removed it.
    WriteStrings(w, s.required_fields.documents);
    w.Key("people_on_board").Bool(s.required_fields.people_on_board);
    w.Key("phone").Bool(s.required_fields.phone);
    w.Key("documents_later").Bool(s.required_fields.documents_later);
    w.EndObject();
    row.required_fields = store::JSON(w.Take());
  }
  {
    const ArrivalInfo& a = s.arrival_info;
    json::Writer w;
    w.BeginObject();
    // Empty fields are left out, so with nothing filled in the column holds "{}", which Decode
    // skips. A field left out is read back with the value Defaults() gives it.
    if (!a.vhf_channel.empty()) w.Key("vhf_channel").String(a.vhf_channel);
    if (!a.phone.empty()) w.Key("phone").String(a.phone);
    if (!a.rules_url.empty()) w.Key("rules_url").String(a.rules_url);
    if (!a.text.IsZero()) {
      w.Key("text");
      // Once the text is written, "it" is present even if empty; only "en" can be missing.
      WriteLongText(w, a.text);
    }
    w.EndObject();
    row.arrival_info = store::JSON(w.Take());
  }
  return row;
}

// Does no permission check: the scope is built unchecked from the two ids, so the caller must have
// authorised them first, as Get and Update do. The runner may be the database or an open
// transaction; Update passes its transaction so that the version it compares is read there.
Settings Load(const Context& ctx, store::Runner& runner, std::string_view marina_id,
              std::string_view org_id) {
  store::OnlineBookingSettings row;
  try {
    row = store::GetOnlineBookingSettings(
        ctx, runner, store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id)));
  } catch (const Error& e) {
    // A marina that has never saved has no row, which is not an error. Other failures pass
    // through, and FromRow runs outside the try, so a decode failure is not mistaken for a missing
    // row.
    if (errors::Is(e, store::kErrNotFound)) return Defaults();
    throw;
  }
  return FromRow(row);
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

Settings Service::Get(const Context& ctx, const auth::Principal* p,
                      std::string_view marina_id) const {
  // Authorize comes first and supplies the ids for Load, which relies on them having been checked.
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaConfigure);
  return Load(ctx, *d_.db, scope.ID(), scope.OrgID());
}

}  // namespace vorlo::onlineconf
