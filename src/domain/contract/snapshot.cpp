/*
 * Turns a price snapshot into JSON and back, and builds the quote request for the price list from
 * a contract's price request. The writers mostly leave out empty values and the readers turn a
 * missing key into the empty value, so both sides have to be changed together, key by key.
 * Decoding is all or nothing: text that cannot be read gives no snapshot, not a partial one.
 */
#include "domain/contract/snapshot.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "pricing/stored_json.h"

namespace vorlo::contract {

namespace {

// A zero date is written as null when `always` is set and left out otherwise. SnapDay reads both
// forms back as a zero date.
void SnapDate(json::Writer& w, std::string_view key, calendar::Date d, bool always) {
  if (d.IsZero() && !always) return;
  w.Key(key);
  if (d.IsZero()) {
    w.Null();
  } else {
    w.String(d.String());
  }
}

void SnapText(json::Writer& w, std::string_view key, std::string_view v) {
  if (!v.empty()) w.Key(key).String(v);
}

// Drops 0, which SnapNum gives back for a missing key. It suits only fields where 0 and "not
// given" mean the same.
void SnapInt(json::Writer& w, std::string_view key, int64_t v) {
  if (v != 0) w.Key(key).Int(v);
}

void SnapIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

void SnapRequest(json::Writer& w, const pricelist::QuoteRequest& r) {
  w.BeginObject();
  SnapText(w, "price_list_id", r.price_list_id);
  w.Key("contract_type").String(r.contract_type);
  SnapDate(w, "arrival", r.arrival, true);
  SnapDate(w, "departure", r.departure, true);
  SnapText(w, "item_id", r.item_id);
  SnapText(w, "vessel_id", r.vessel_id);
  // A vessel that is present is written whole, zeros included, so that it differs from a request
  // without one.
  if (r.vessel) {
    w.Key("vessel").BeginObject();
    w.Key("loa_cm").Int(r.vessel->loa_cm).Key("beam_cm").Int(r.vessel->beam_cm);
    w.Key("hull_type").String(r.vessel->hull_type);
    w.EndObject();
  }
  if (r.resource) {
    w.Key("resource").BeginObject();
    w.Key("type").String(r.resource->type).Key("id").String(r.resource->id);
    w.EndObject();
  }
  SnapText(w, "category", r.category);
  SnapInt(w, "berth_length_cm", r.berth_length_cm);
  SnapInt(w, "berth_width_cm", r.berth_width_cm);
  // An unset list and an empty one both write nothing, so an empty list is read back as unset.
  if (r.group_ids && !r.group_ids->empty()) SnapIDs(w, "group_ids", *r.group_ids);
  SnapText(w, "customer_id", r.customer_id);
  SnapText(w, "customer_category", r.customer_category);
  SnapText(w, "channel", r.channel);
  SnapText(w, "promo_code", r.promo_code);
  SnapDate(w, "quoted_on", r.quoted_on, false);
  if (!r.services.empty()) {
    w.Key("services").BeginArray();
    for (const pricing::ServiceRequest& s : r.services) {
      // Quantities are stored as whole thousandths, so 1.5 becomes 1500 and no fraction is lost to
      // floating point.
      w.BeginObject().Key("item_id").String(s.item_id).Key("qty_milli").Int(s.qty.value());
      w.EndObject();
    }
    w.EndArray();
  }
  // Each part is written only when set, so an explicit 0 is kept apart from a part not given. A
  // deposit with neither part becomes {} and is read back as a deposit with both unset.
  if (r.deposit) {
    w.Key("deposit").BeginObject();
    if (r.deposit->percent_bp) w.Key("percent_bp").Int(*r.deposit->percent_bp);
    if (r.deposit->amount_cents) w.Key("amount_cents").Int(r.deposit->amount_cents->value());
    w.EndObject();
  }
  w.EndObject();
}

void SnapResolved(json::Writer& w, const pricelist::Resolved& r) {
  w.BeginObject();
  w.Key("price_list_id").String(r.price_list_id);
  w.Key("price_list_code").String(r.price_list_code);
  w.Key("item_id").String(r.item_id);
  SnapInt(w, "loa_cm", r.loa_cm);
  SnapInt(w, "beam_cm", r.beam_cm);
  SnapText(w, "hull_type", r.hull_type);
  SnapText(w, "category", r.category);
  SnapInt(w, "berth_length_cm", r.berth_length_cm);
  SnapInt(w, "berth_width_cm", r.berth_width_cm);
  SnapIDs(w, "group_ids", r.group_ids);
  SnapText(w, "customer_category", r.customer_category);
  w.Key("channel").String(r.channel);
  // Here the date is always present, as null if zero, while the request leaves out a zero
  // quoted_on.
  SnapDate(w, "quoted_on", r.quoted_on, true);
  w.Key("dimension_origin").String(r.dimension_origin);
  w.EndObject();
}

using OJ = nlohmann::ordered_json;

// A missing key and a null both give an empty string. A value of another type throws, and
// DecodeSnapshot turns that into no snapshot at all.
std::string SnapStr(const OJ& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return "";
  return it->get<std::string>();
}

// Missing and null give 0, and a string throws. A fractional number is cut to its whole part by
// the JSON library, so 1200.7 would be read as 1200.
int64_t SnapNum(const OJ& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  return it->get<int64_t>();
}

calendar::Date SnapDay(const OJ& o, const char* key) {
  std::string s = SnapStr(o, key);
  return s.empty() ? calendar::Date() : calendar::Parse(s);
}

// Missing and null give an empty list, while one element that is not a string throws and so
// rejects the whole snapshot.
std::vector<std::string> SnapList(const OJ& o, const char* key) {
  std::vector<std::string> out;
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return out;
  for (const OJ& v : *it) out.push_back(v.get<std::string>());
  return out;
}

// Reads what SnapRequest writes. A value that is not an object gives a default request and no
// error.
pricelist::QuoteRequest SnapReadRequest(const OJ& o) {
  pricelist::QuoteRequest r;
  if (!o.is_object()) return r;
  r.price_list_id = SnapStr(o, "price_list_id");
  r.contract_type = SnapStr(o, "contract_type");
  r.arrival = SnapDay(o, "arrival");
  r.departure = SnapDay(o, "departure");
  r.item_id = SnapStr(o, "item_id");
  r.vessel_id = SnapStr(o, "vessel_id");
  // Only an object sets the vessel. Inside it, missing measures become 0, so a vessel with no keys
  // is still a vessel and not the same as none.
  if (auto it = o.find("vessel"); it != o.end() && it->is_object()) {
    r.vessel = pricing::Vessel{SnapNum(*it, "loa_cm"), SnapNum(*it, "beam_cm"),
                               SnapStr(*it, "hull_type")};
  }
  if (auto it = o.find("resource"); it != o.end() && it->is_object()) {
    r.resource = pricelist::ResourceRef{SnapStr(*it, "type"), SnapStr(*it, "id")};
  }
  r.category = SnapStr(o, "category");
  r.berth_length_cm = SnapNum(o, "berth_length_cm");
  r.berth_width_cm = SnapNum(o, "berth_width_cm");
  // The presence of the key decides: null or [] sets an empty list, and only a missing key leaves
  // group_ids unset.
  if (o.contains("group_ids")) r.group_ids = SnapList(o, "group_ids");
  r.customer_id = SnapStr(o, "customer_id");
  r.customer_category = SnapStr(o, "customer_category");
  r.channel = SnapStr(o, "channel");
  r.promo_code = SnapStr(o, "promo_code");
  r.quoted_on = SnapDay(o, "quoted_on");
  if (auto it = o.find("services"); it != o.end() && it->is_array()) {
    for (const OJ& s : *it) {
      r.services.push_back({SnapStr(s, "item_id"), qty::Milli(SnapNum(s, "qty_milli"))});
    }
  }
  if (auto it = o.find("deposit"); it != o.end() && it->is_object()) {
    pricing::DepositPolicy d;
    // Tested with contains because SnapNum alone would turn a missing part into 0, and a part that
    // was never given would look like one set to zero.
    if (it->contains("percent_bp")) d.percent_bp = SnapNum(*it, "percent_bp");
    if (it->contains("amount_cents")) d.amount_cents = money::Cents(SnapNum(*it, "amount_cents"));
    r.deposit = d;
  }
  return r;
}

pricelist::Resolved SnapReadResolved(const OJ& o) {
  pricelist::Resolved r;
  if (!o.is_object()) return r;
  r.price_list_id = SnapStr(o, "price_list_id");
  r.price_list_code = SnapStr(o, "price_list_code");
  r.item_id = SnapStr(o, "item_id");
  r.loa_cm = SnapNum(o, "loa_cm");
  r.beam_cm = SnapNum(o, "beam_cm");
  r.hull_type = SnapStr(o, "hull_type");
  r.category = SnapStr(o, "category");
  r.berth_length_cm = SnapNum(o, "berth_length_cm");
  r.berth_width_cm = SnapNum(o, "berth_width_cm");
  r.group_ids = SnapList(o, "group_ids");
  r.customer_category = SnapStr(o, "customer_category");
  r.channel = SnapStr(o, "channel");
  r.quoted_on = SnapDay(o, "quoted_on");
  r.dimension_origin = SnapStr(o, "dimension_origin");
  return r;
}

}  // namespace

// Keys are written in a fixed order, so equal snapshots give equal text. The version should not be
// 0, because DecodeSnapshot takes that as no snapshot.
std::string EncodeSnapshot(const PriceSnapshot& s) {
  json::Writer w;
  w.BeginObject();
  w.Key("version").Int(s.version);
  w.Key("engine_version").Int(s.engine_version);
  // The helper on the next line writes the value belonging to this key, so nothing may be written
  // between the two.
  w.Key("request");
  SnapRequest(w, s.request);
  w.Key("resolved");
  SnapResolved(w, s.resolved);
  w.Key("breakdown");
  pricing::WriteJSON(w, s.breakdown);
  // The key is left out when there are no adjustments, and the decoder then leaves the list empty.
  if (!s.adjustments.empty()) {
    w.Key("adjustments").BeginArray();
    for (const PriceAdjustment& a : s.adjustments) {
      w.BeginObject();
      w.Key("kind").String(a.kind);
      w.Key("allocation_id").String(a.allocation_id);
      SnapDate(w, "from", a.from, true);
      SnapDate(w, "to", a.to, true);
      w.Key("old_resource_id").String(a.old_resource_id);
      w.Key("new_resource_id").String(a.new_resource_id);
      // Written even when 0, unlike the fields that go through SnapInt, so both prices of an
      // adjustment can be seen in the stored text.
      w.Key("old_cents").Int(a.old_cents);
      w.Key("new_cents").Int(a.new_cents);
      w.Key("price_list_id").String(a.price_list_id);
      SnapText(w, "addendum_id", a.addendum_id);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

// Gives nothing for empty text, for JSON that is not an object, for a missing or zero version and
// for anything that throws on the way. Callers cannot tell these cases apart.
std::optional<PriceSnapshot> DecodeSnapshot(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  try {
    OJ o = json::Parse(raw);
    if (!o.is_object()) return std::nullopt;
    PriceSnapshot s;
    s.version = SnapNum(o, "version");
    // Only 0 is turned away; other version numbers are read by the same rules and kept in the
    // result.
    if (s.version == 0) return std::nullopt;
    s.engine_version = SnapNum(o, "engine_version");
    // A missing section keeps its default value and does not reject the snapshot.
    if (auto it = o.find("request"); it != o.end()) s.request = SnapReadRequest(*it);
    if (auto it = o.find("resolved"); it != o.end()) s.resolved = SnapReadResolved(*it);
    if (auto it = o.find("breakdown"); it != o.end() && it->is_object()) {
      s.breakdown = pricing::ReadParsedBreakdown(*it);
    }
    if (auto it = o.find("adjustments"); it != o.end() && it->is_array()) {
      for (const OJ& a : *it) {
        PriceAdjustment adj;
        adj.kind = SnapStr(a, "kind");
        adj.allocation_id = SnapStr(a, "allocation_id");
        adj.from = SnapDay(a, "from");
        adj.to = SnapDay(a, "to");
        adj.old_resource_id = SnapStr(a, "old_resource_id");
        adj.new_resource_id = SnapStr(a, "new_resource_id");
        adj.old_cents = SnapNum(a, "old_cents");
        adj.new_cents = SnapNum(a, "new_cents");
        adj.price_list_id = SnapStr(a, "price_list_id");
        adj.addendum_id = SnapStr(a, "addendum_id");
        s.adjustments.push_back(std::move(adj));
      }
    }
    return s;
  } catch (const std::exception&) {
    // One unreadable field discards everything read so far, so no caller gets a price with parts
    // silently missing.
    return std::nullopt;
  }
}

// Copies only what a price request knows. Price list, item, category, berth size and quote date
// stay unset in the result.
pricelist::QuoteRequest QuoteRequestOf(const PriceRequest& req) {
  pricelist::QuoteRequest q;
  q.contract_type = req.contract_type;
  q.arrival = req.arrival;
  q.departure = req.departure;
  q.customer_id = req.customer_id;
  q.channel = req.channel;
  q.promo_code = req.promo_code;
  for (const ServiceRequest& s : req.services) {
    q.services.push_back({s.item_id, qty::Milli(s.qty_milli)});
  }
  // One of the two parts is enough to set the resource, so a type without an id is passed on as it
  // is. Only when both are empty is the resource left unset.
  if (!req.placement.resource_type.empty() || !req.placement.resource_id.empty()) {
    q.resource = pricelist::ResourceRef{req.placement.resource_type, req.placement.resource_id};
  }
  // Measures given directly win over a stored vessel: if the request has both, the vessel id is
  // not passed on, and the quote request never carries two sources for the size.
  if (req.vessel) {
    q.vessel = req.vessel;
  } else {
    q.vessel_id = req.vessel_id;
  }
  return q;
}

}  // namespace vorlo::contract
