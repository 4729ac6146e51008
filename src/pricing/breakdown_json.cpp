// JSON forms of the price breakdown and the quote input, as stored in price snapshots.
#include "base/json.h"
#include "pricing/breakdown.h"

namespace vorlo::pricing {
namespace {

// An empty value leaves out the key as well as the string, so a reader sees a missing member,
// never "". Members written with a plain String call keep their key even when the text is empty,
// so swapping one form for the other changes the stored JSON.
void StrO(json::Writer& w, std::string_view key, std::string_view v) {
  if (!v.empty()) w.Key(key).String(v);
}

// Writes the array alone, so the caller must have written the key just before. With no entries it
// still gives [], which is what keeps "modifiers" and "discounts" present on blocks and lines
// without any.
void WriteApplied(json::Writer& w, const std::vector<Applied>& list) {
  w.BeginArray();
  for (const auto& a : list) {
    w.BeginObject().Key("rule_id").String(a.rule_id).Key("delta_cents").Int(a.delta.value());
    w.EndObject();
  }
  w.EndArray();
}

// The end date goes out as it is held, exclusive: a single night from 1 May has "to" on 2 May.
// Nothing is computed here; base, modifiers and amount are copied from the block, so they agree
// only if the caller filled them consistently.
void WriteBlock(json::Writer& w, const Block& b) {
  w.BeginObject();
  w.Key("from");
  WriteDate(w, b.from);
  w.Key("to");
  WriteDate(w, b.to);
  w.Key("unit").String(b.unit);
  w.Key("nights").Int(b.nights);
  StrO(w, "period", b.period);
  w.Key("rule_id").String(b.rule_id);
  w.Key("base_cents").Int(b.base.value());
  w.Key("modifiers");
  WriteApplied(w, b.modifiers);
  w.Key("amount_cents").Int(b.amount.value());
  w.EndObject();
}

// The dates of a line and of its blocks follow different rules, and neither is converted:
// service_to is the last night itself, while a block's "to" is the day after its last. Of the
// members, only revenue_class, external_code and vat_nature can be absent.
void WriteLine(json::Writer& w, const Line& l) {
  w.BeginObject();
  w.Key("seq").Int(l.seq);
  w.Key("kind").String(l.kind);
  w.Key("item_id").String(l.item_id);
  w.Key("item_code").String(l.item_code);
  w.Key("item_type").String(l.item_type);
  StrO(w, "revenue_class", l.revenue_class);
  StrO(w, "external_code", l.external_code);
  w.Key("qty_milli").Int(l.qty.value());
  w.Key("blocks").BeginArray();
  for (const auto& b : l.blocks) WriteBlock(w, b);
  w.EndArray();
  w.Key("base_cents").Int(l.base.value());
  w.Key("modifier_total_cents").Int(l.modifier_total.value());
  w.Key("discounts");
  WriteApplied(w, l.discounts);
  w.Key("amount_cents").Int(l.amount.value());
  w.Key("rounding_share_cents").Int(l.rounding_share.value());
  w.Key("gross_cents").Int(l.gross.value());
  w.Key("net_cents").Int(l.net.value());
  w.Key("vat_cents").Int(l.vat.value());
  w.Key("vat_rate_bp").Int(l.vat_rate_bp);
  StrO(w, "vat_nature", l.vat_nature);
  w.Key("price_includes_vat").Bool(l.price_includes_vat);
  w.Key("service_from");
  WriteDate(w, l.service_from);
  w.Key("service_to");
  WriteDate(w, l.service_to);
  w.EndObject();
}

// Absence is decided by the optional, not by the number: a set 0 is written as 0, and only an
// unset value drops the key.
void WriteOptInt(json::Writer& w, std::string_view key, const std::optional<int64_t>& v) {
  if (v) w.Key(key).Int(*v);
}

void WriteStrings(json::Writer& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}

}  // namespace

// Writes one value and no key. Callers write the key first and then always call this, so a date
// member is present even when the date is zero.
void WriteDate(json::Writer& w, Date d) {
  if (d.IsZero()) {
    w.Null();
  } else {
    w.String(DayText(d));
  }
}

// Public because it also serves other callers with a bucket of their own; the member names match
// those of a line, so rate_bp becomes "vat_rate_bp" and nature becomes "vat_nature".
void WriteJSON(json::Writer& w, const VATBucket& b) {
  w.BeginObject();
  w.Key("vat_rate_bp").Int(b.rate_bp);
  StrO(w, "vat_nature", b.nature);
  w.Key("net_cents").Int(b.net.value());
  w.Key("vat_cents").Int(b.vat.value());
  w.Key("gross_cents").Int(b.gross.value());
  w.EndObject();
}

// The members follow one fixed sequence and the totals are written as given, not summed again from
// the lines. The overload for VATBucket is picked by argument type inside the vat_summary loop, so
// this function doesn't call itself there.
void WriteJSON(json::Writer& w, const Breakdown& b) {
  w.BeginObject();
  w.Key("engine_version").Int(b.engine_version);
  w.Key("price_list_id").String(b.price_list_id);
  w.Key("catalog_hash").String(b.catalog_hash);
  w.Key("contract_type").String(b.contract_type);
  w.Key("nights").Int(b.nights);
  w.Key("lines").BeginArray();
  for (const auto& l : b.lines) WriteLine(w, l);
  w.EndArray();
  w.Key("subtotal_cents").Int(b.subtotal.value());
  w.Key("discount_total_cents").Int(b.discount_total.value());
  w.Key("rounding_total_cents").Int(b.rounding_total.value());
  w.Key("total_cents").Int(b.total.value());
  w.Key("net_cents").Int(b.net.value());
  w.Key("vat_cents").Int(b.vat.value());
  w.Key("vat_summary").BeginArray();
  for (const auto& v : b.vat_summary) WriteJSON(w, v);
  w.EndArray();
  w.Key("deposit_cents").Int(b.deposit.value());
  w.Key("trace").BeginArray();
  for (const auto& t : b.trace) {
    w.BeginObject();
    w.Key("code").String(t.code);
    // A step that concerns no line or block is written with -1, not left out, so both numbers can
    // be read without a presence check.
    w.Key("line").Int(t.line);
    w.Key("block").Int(t.block);
    StrO(w, "rule_id", t.rule_id);
    // Params come from a std::map, so they are written in key order whatever order they were added
    // in. A step without params has no "params" member at all.
    if (!t.params.empty()) {
      w.Key("params").BeginObject();
      for (const auto& [k, v] : t.params) w.Key(k).String(v);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();
  w.Key("warnings");
  WriteStrings(w, b.warnings);
  w.EndObject();
}

// The input form is sparser than the breakdown form: most optional parts vanish when unset, while
// contract_type, the three dates and the resource object are written in any case.
void WriteJSON(json::Writer& w, const Input& in) {
  w.BeginObject();
  w.Key("contract_type").String(in.contract_type);
  w.Key("arrival");
  WriteDate(w, in.arrival);
  w.Key("departure");
  WriteDate(w, in.departure);
  StrO(w, "item_id", in.item_id);
  if (in.vessel) {
    w.Key("vessel").BeginObject();
    w.Key("loa_cm").Int(in.vessel->loa_cm);
    w.Key("beam_cm").Int(in.vessel->beam_cm);
    w.Key("hull_type").String(in.vessel->hull_type);
    w.EndObject();
  }
  // The resource object is written even when nothing in it is set, giving {}. Inside it, 0 counts
  // as unknown for a length or width and is dropped.
  const Resource& r = in.resource;
  w.Key("resource").BeginObject();
  StrO(w, "category", r.category);
  if (r.length_cm != 0) w.Key("length_cm").Int(r.length_cm);
  if (r.width_cm != 0) w.Key("width_cm").Int(r.width_cm);
  if (!r.group_ids.empty()) {
    w.Key("group_ids");
    WriteStrings(w, r.group_ids);
  }
  w.EndObject();
  StrO(w, "channel", in.channel);
  StrO(w, "customer_category", in.customer_category);
  StrO(w, "promo_code", in.promo_code);
  w.Key("quoted_on");
  WriteDate(w, in.quoted_on);
  if (!in.services.empty()) {
    w.Key("services").BeginArray();
    for (const auto& s : in.services) {
      w.BeginObject().Key("item_id").String(s.item_id);
      // A quantity of 0 is treated as not given, so the service is stored with its item_id only.
      if (s.qty.value() != 0) w.Key("qty_milli").Int(s.qty.value());
      w.EndObject();
    }
    w.EndArray();
  }
  // Three cases stay distinct: no deposit drops the member, a deposit with neither field set gives
  // {}, and a field set to 0 is written as 0.
  if (in.deposit) {
    w.Key("deposit").BeginObject();
    WriteOptInt(w, "percent_bp", in.deposit->percent_bp);
    if (in.deposit->amount_cents) w.Key("amount_cents").Int(in.deposit->amount_cents->value());
    w.EndObject();
  }
  w.EndObject();
}

// Take is called only once the outermost object has been closed, so the text handed over is a
// complete document.
std::string ToJSON(const Breakdown& b) {
  json::Writer w;
  WriteJSON(w, b);
  return w.Take();
}

std::string ToJSON(const Input& in) {
  json::Writer w;
  WriteJSON(w, in);
  return w.Take();
}

}  // namespace vorlo::pricing
