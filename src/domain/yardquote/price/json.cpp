// The stored JSON form of snapshots, priced lines and totals. Stored quotes are priced again
// from this text, so the writer keeps member order and the "omitted when empty" rules exactly,
// and the reader is lenient in the way stored data needs: a missing member is its zero value,
// null is empty, and unknown members are ignored.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/yardquote/price/snapshot.h"

namespace vorlo::yardquote::price {
namespace {

using Json = nlohmann::ordered_json;
using json::Writer;

// ---- writing ----

void OptMilli(Writer& w, std::string_view key, const std::optional<Milli>& v, bool omit) {
  // An unset value is either left out or written as null. Only the table rows pass false for omit,
  // since their null marks the open last row and stays visible in the text; both forms read back
  // as unset.
  if (!v) {
    if (!omit) w.Key(key).Null();
    return;
  }
  w.Key(key).Int(v->value());
}

void OptCents(Writer& w, std::string_view key, const std::optional<Cents>& v) {
  // Tests for presence, not for zero: an override with a discount of 0 is written as 0 and so
  // stays distinct from an override without a discount.
  if (v) w.Key(key).Int(v->value());
}

void StrOmit(Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}

// Usable only where zero and missing mean the same, because ReadInt gives 0 for a missing member.
// A value that must tell the two apart goes through OptMilli or OptCents.
void IntOmit(Writer& w, std::string_view key, int64_t v) {
  if (v != 0) w.Key(key).Int(v);
}

void WriteTexts(Writer& w, const Texts& t) {
  w.BeginObject();
  // The map iterates in key order, so "en" comes before "it" whatever order the texts were added
  // in, and equal maps give equal text.
  for (const auto& [k, v] : t) w.Key(k).String(v);
  w.EndObject();
}

void WriteStrings(Writer& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}

// The kind is written even when empty, so a failed derived value becomes {"kind":""}. Zero, false
// and empty text are dropped: the number 0 is {"kind":"number"} and a false bool is
// {"kind":"bool"}, and ReadValue restores both from the defaults.
void WriteValue(Writer& w, const VariableValue& v) {
  w.BeginObject().Key("kind").String(v.kind);
  IntOmit(w, "num", v.num.value());
  if (v.b) w.Key("bool").Bool(true);
  StrOmit(w, "enum", v.enum_text);
  w.EndObject();
}

void WriteValues(Writer& w, const Values& values) {
  w.BeginObject();
  for (const auto& [k, v] : values) {
    w.Key(k);
    WriteValue(w, v);
  }
  w.EndObject();
}

// Lists that are always written are null when empty, as the build writes them.
template <class T, class F>
void WriteList(Writer& w, const std::vector<T>& list, F&& each) {
  // ReadArray takes null as an empty list, so the value survives a round trip. Writing [] here
  // would change the stored text of empty lines, rows, VAT buckets and issue lists.
  if (list.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& x : list) each(w, x);
  w.EndArray();
}

// The title is written even when it has no texts, as {}, while an empty checklist disappears.
// MarshalTask and WriteSpec both come through here, so a task has the same text alone and inside a
// line.
void WriteTask(Writer& w, const TaskSpec& t) {
  w.BeginObject().Key("title");
  WriteTexts(w, t.title);
  if (!t.checklist.empty()) {
    w.Key("checklist");
    WriteStrings(w, t.checklist);
  }
  w.EndObject();
}

// The seq, source, item_id and work_type_id members appear even when zero or empty; the others
// appear only when set. A manual price of 0 counts as set and is kept, unlike a package_version of
// 0. ReadSpec must read the same keys, or a stored line loses data when it is read.
void WriteSpec(Writer& w, const LineSpec& l) {
  w.BeginObject().Key("seq").Int(l.seq).Key("source").String(l.source);
  StrOmit(w, "package_id", l.package_id);
  IntOmit(w, "package_version", l.package_version);
  IntOmit(w, "package_line_seq", l.package_line_seq);
  w.Key("item_id").String(l.item_id).Key("work_type_id").String(l.work_type_id);
  StrOmit(w, "description", l.description);
  StrOmit(w, "qty_formula", l.qty_formula);
  StrOmit(w, "price_formula", l.price_formula);
  if (l.task) {
    w.Key("task");
    WriteTask(w, *l.task);
  }
  OptMilli(w, "manual_qty_milli", l.manual_qty, true);
  OptCents(w, "manual_unit_cents", l.manual_unit);
  w.EndObject();
}

// Writes a rate of 0 explicitly, as in
// {"vat_rate_bp":0,"vat_nature":"N2","price_includes_vat":false}. The same form serves item
// records and priced lines.
void WriteVAT(Writer& w, const ItemVAT& v) {
  w.BeginObject().Key("vat_rate_bp").Int(v.rate_bp);
  StrOmit(w, "vat_nature", v.nature);
  w.Key("price_includes_vat").Bool(v.price_includes_vat).EndObject();
}

void WriteIssue(Writer& w, const LineIssue& i) {
  w.BeginObject().Key("code").String(i.code);
  StrOmit(w, "field", i.field);
  IntOmit(w, "pos", i.pos);
  StrOmit(w, "ref", i.ref);
  w.EndObject();
}

void WriteLine(Writer& w, const Line& l) {
  w.BeginObject().Key("spec");
  WriteSpec(w, l.spec);
  StrOmit(w, "qualification_id", l.qualification_id);
  w.Key("qty_milli").Int(l.qty.value())
      .Key("unit_cents").Int(l.unit.value())
      .Key("discount_cents").Int(l.discount.value())
      .Key("qty_overridden").Bool(l.qty_overridden)
      .Key("price_overridden").Bool(l.price_overridden)
      .Key("net_cents").Int(l.net.value())
      .Key("vat_cents").Int(l.vat.value())
      .Key("gross_cents").Int(l.gross.value())
      .Key("vat_data");
  WriteVAT(w, l.vat_data);
  w.Key("unit_cost_cents").Int(l.unit_cost.value())
      .Key("estimated_hours_milli").Int(l.estimated_hours.value());
  StrOmit(w, "price_list_id", l.price_list_id);
  StrOmit(w, "rule_id", l.rule_id);
  // Issues are left out here when there are none, whereas MarshalLineIssues writes null for an
  // empty list, so the two places can't share WriteList.
  if (!l.issues.empty()) {
    w.Key("issues").BeginArray();
    for (const auto& i : l.issues) WriteIssue(w, i);
    w.EndArray();
  }
  w.EndObject();
}

// ---- reading ----

[[noreturn]] void Bad(std::string_view what) {
  throw errors::Detail(Error(json::kErrInvalidJSON), std::string(what));
}

// Joins missing and null into one nullptr, which is how the typed readers give both the same
// default. A parent that is not an object throws, even if the member would have been optional. The
// pointer refers into o and is valid only while that document lives.
const Json* Member(const Json& o, std::string_view key) {
  if (!o.is_object()) Bad("object expected");
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

int64_t ReadInt(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  if (v == nullptr) return 0;
  // A number with a decimal point or exponent is parsed as floating point and rejected, so 1.5
  // fails and so does 1.0. Integers too large for 64 bits also become floating point and end here.
  if (!v->is_number_integer()) Bad(key);
  // The parser keeps non-negative integers as unsigned. 9223372036854775808 would pass the check
  // above and turn negative in the conversion, so anything over INT64_MAX is refused first.
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) Bad(key);
  return v->get<int64_t>();
}

std::optional<int64_t> ReadOptInt(const Json& o, std::string_view key) {
  // Keeps "not given" apart from 0, which ReadInt alone would merge: a deposit_bp of 0 comes back
  // as 0, a missing or null one as nullopt.
  if (Member(o, key) == nullptr) return std::nullopt;
  return ReadInt(o, key);
}

std::string ReadStr(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  if (v == nullptr) return "";
  if (!v->is_string()) Bad(key);
  return v->get<std::string>();
}

bool ReadBool(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) Bad(key);
  return v->get<bool>();
}

template <class F>
void ReadArray(const Json& o, std::string_view key, F&& each) {
  const Json* v = Member(o, key);
  if (v == nullptr) return;
  if (!v->is_array()) Bad(key);
  // The elements go to the callback unchecked. A null element is therefore not skipped: it throws
  // as soon as the callback reads a member of it, because Member demands an object.
  for (const Json& x : *v) each(x);
}

template <class F>
void ReadObject(const Json& o, std::string_view key, F&& each) {
  const Json* v = Member(o, key);
  if (v == nullptr) return;
  if (!v->is_object()) Bad(key);
  // Hands over the entries in document order, but the callers store them in maps, which sort by
  // key. Text with unsorted keys is thus accepted and comes out sorted when written again.
  for (auto it = v->begin(); it != v->end(); ++it) each(it.key(), it.value());
}

Texts ReadTexts(const Json& o, std::string_view key) {
  Texts t;
  ReadObject(o, key, [&](const std::string& k, const Json& v) {
    // Null is allowed for the whole map but not for one text: "label":null reads as empty, while
    // "label":{"en":null} throws.
    if (!v.is_string()) Bad(key);
    t[k] = v.get<std::string>();
  });
  return t;
}

std::vector<std::string> ReadStrings(const Json& o, std::string_view key) {
  std::vector<std::string> out;
  ReadArray(o, key, [&](const Json& v) {
    if (!v.is_string()) Bad(key);
    out.push_back(v.get<std::string>());
  });
  return out;
}

VariableValue ReadValue(const Json& o) {
  // The initialisers fill VariableValue by position, so they must follow its field order. Two
  // string fields swapped in the struct would still compile and put the kind where the enum text
  // belongs.
  return {ReadStr(o, "kind"), Milli(ReadInt(o, "num")), ReadBool(o, "bool"), ReadStr(o, "enum")};
}

Values ReadValues(const Json& o, std::string_view key) {
  Values out;
  ReadObject(o, key, [&](const std::string& k, const Json& v) { out[k] = ReadValue(v); });
  return out;
}

std::optional<Milli> OptMilliOf(const Json& o, std::string_view key) {
  auto v = ReadOptInt(o, key);
  return v ? std::optional<Milli>(Milli(*v)) : std::nullopt;
}

std::optional<Cents> OptCentsOf(const Json& o, std::string_view key) {
  auto v = ReadOptInt(o, key);
  return v ? std::optional<Cents>(Cents(*v)) : std::nullopt;
}

ItemVAT ReadVAT(const Json& o) {
  return {ReadInt(o, "vat_rate_bp"), ReadStr(o, "vat_nature"), ReadBool(o, "price_includes_vat")};
}

LineSpec ReadSpec(const Json& o) {
  LineSpec l;
  l.seq = ReadInt(o, "seq");
  l.source = ReadStr(o, "source");
  l.package_id = ReadStr(o, "package_id");
  l.package_version = ReadInt(o, "package_version");
  l.package_line_seq = ReadInt(o, "package_line_seq");
  l.item_id = ReadStr(o, "item_id");
  l.work_type_id = ReadStr(o, "work_type_id");
  l.description = ReadStr(o, "description");
  l.qty_formula = ReadStr(o, "qty_formula");
  l.price_formula = ReadStr(o, "price_formula");
  // Stays unset when the member is missing or null. An empty object gives a task with no title and
  // no checklist, which is written back as "task":{"title":{}}.
  if (const Json* t = Member(o, "task")) l.task = TaskSpec{ReadTexts(*t, "title"), ReadStrings(*t, "checklist")};
  l.manual_qty = OptMilliOf(o, "manual_qty_milli");
  l.manual_unit = OptCentsOf(o, "manual_unit_cents");
  return l;
}

LineIssue ReadIssue(const Json& o) {
  return {ReadStr(o, "code"), ReadStr(o, "field"), static_cast<int>(ReadInt(o, "pos")),
          ReadStr(o, "ref")};
}

}  // namespace

// The order of the calls is the order of members in the stored text, so moving a block changes the
// bytes of every snapshot that has that member. The members language_version, quoted_on, vessel,
// lines, prices and items are written even when empty; the others only when set. A new member
// needs a matching read in UnmarshalSnapshot, where an absent key gives the default that older
// text will get.
std::string MarshalSnapshot(const Snapshot& s) {
  Writer w;
  w.BeginObject().Key("language_version").Int(s.language_version).Key("quoted_on").String(s.quoted_on);
  w.Key("vessel");
  WriteValues(w, s.vessel);
  if (!s.vessel_overrides.empty()) {
    w.Key("vessel_overrides");
    WriteValues(w, s.vessel_overrides);
  }
  if (!s.job_inputs.empty()) {
    w.Key("job_inputs");
    WriteValues(w, s.job_inputs);
  }
  if (!s.derived.empty()) {
    w.Key("derived").BeginArray();
    for (const auto& d : s.derived) {
      w.BeginObject().Key("name").String(d.name).Key("src").String(d.src).Key("value");
      WriteValue(w, d.value);
      w.EndObject();
    }
    w.EndArray();
  }
  if (!s.tables.empty()) {
    w.Key("tables").BeginArray();
    for (const auto& t : s.tables) {
      w.BeginObject().Key("name").String(t.name).Key("rows");
      WriteList(w, t.rows, [](Writer& w, const TableRowSnapshot& r) {
        w.BeginObject();
        // An unset bound is written as "up_to_milli":null, as in the last hull_band row of the
        // golden snapshot, instead of being dropped like other unset quantities.
        OptMilli(w, "up_to_milli", r.up_to, false);
        w.Key("value_milli").Int(r.value.value()).EndObject();
      });
      w.EndObject();
    }
    w.EndArray();
  }
  w.Key("lines");
  WriteList(w, s.lines, [](Writer& w, const LineSpec& l) { WriteSpec(w, l); });
  if (!s.overrides.empty()) {
    w.Key("overrides").BeginArray();
    for (const auto& o : s.overrides) {
      w.BeginObject().Key("seq").Int(o.seq);
      OptMilli(w, "qty_milli", o.qty, true);
      OptCents(w, "unit_cents", o.unit);
      OptCents(w, "discount_cents", o.discount);
      // Tests the optional, not the text: an empty string is a real override that blanks the
      // line's description, so StrOmit would lose it.
      if (o.description) w.Key("description").String(*o.description);
      if (o.remove) w.Key("remove").Bool(true);
      w.EndObject();
    }
    w.EndArray();
  }
  w.Key("prices").BeginObject();
  for (const auto& [id, p] : s.prices) {
    // The map key and the record's own item_id are stored separately and read back separately;
    // nothing here requires them to agree.
    w.Key(id).BeginObject().Key("item_id").String(p.item_id).Key("unit_cents").Int(p.unit_cents.value());
    StrOmit(w, "price_list_id", p.price_list_id);
    StrOmit(w, "rule_id", p.rule_id);
    w.Key("price_includes_vat").Bool(p.price_includes_vat).Key("found").Bool(p.found).EndObject();
  }
  w.EndObject();
  w.Key("items").BeginObject();
  for (const auto& [id, it] : s.items) {
    w.Key(id).BeginObject().Key("item_id").String(it.item_id).Key("code").String(it.code)
        .Key("item_type").String(it.item_type).Key("unit").String(it.unit).Key("vat");
    WriteVAT(w, it.vat);
    w.Key("cost_cents").Int(it.cost_cents.value());
    StrOmit(w, "qualification_id", it.qualification_id);
    w.EndObject();
  }
  w.EndObject();
  // A rate of 0 is written too, since a present 0 and an absent rate are different snapshots under
  // operator==.
  if (s.deposit_bp) w.Key("deposit_bp").Int(*s.deposit_bp);
  OptCents(w, "deposit_cents", s.deposit_cents);
  if (!s.selections.empty()) {
    w.Key("selections").BeginArray();
    for (const auto& sel : s.selections) {
      w.BeginObject();
      StrOmit(w, "package_id", sel.package_id);
      StrOmit(w, "item_id", sel.item_id);
      w.EndObject();
    }
    w.EndArray();
  }
  StrOmit(w, "customer_category", s.customer_category);
  if (!s.job_vars.empty()) {
    w.Key("job_vars").BeginArray();
    for (const auto& j : s.job_vars) {
      w.BeginObject().Key("name").String(j.name).Key("kind").String(j.kind).Key("unit").String(j.unit);
      if (!j.label.empty()) {
        w.Key("label");
        WriteTexts(w, j.label);
      }
      OptMilli(w, "min_milli", j.min, true);
      OptMilli(w, "max_milli", j.max, true);
      // The presence of the default matters apart from its content: a default of false is written
      // as {"kind":"bool"} and reads back as a set value, not as no default.
      if (j.def) {
        w.Key("default");
        WriteValue(w, *j.def);
      }
      if (!j.enum_values.empty()) {
        w.Key("enum");
        WriteStrings(w, j.enum_values);
      }
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

Snapshot UnmarshalSnapshot(std::string_view text) {
  const Json o = json::Parse(text);
  // Rejects a root that is valid JSON but no object, null included. UnmarshalValues and
  // UnmarshalLineIssues differ here, as they take a null root as empty.
  if (!o.is_object()) Bad("snapshot");
  Snapshot s;
  s.language_version = ReadInt(o, "language_version");
  s.quoted_on = ReadStr(o, "quoted_on");
  s.vessel = ReadValues(o, "vessel");
  s.vessel_overrides = ReadValues(o, "vessel_overrides");
  s.job_inputs = ReadValues(o, "job_inputs");
  ReadArray(o, "derived", [&](const Json& d) {
    // Without a stored value the entry keeps the default, whose empty kind is also the mark of a
    // failed computation.
    VariableValue v;
    if (const Json* m = Member(d, "value")) v = ReadValue(*m);
    s.derived.push_back({ReadStr(d, "name"), ReadStr(d, "src"), v});
  });
  ReadArray(o, "tables", [&](const Json& t) {
    TableSnapshot ts{ReadStr(t, "name"), {}};
    ReadArray(t, "rows", [&](const Json& r) {
      ts.rows.push_back({OptMilliOf(r, "up_to_milli"), Milli(ReadInt(r, "value_milli"))});
    });
    s.tables.push_back(std::move(ts));
  });
  ReadArray(o, "lines", [&](const Json& l) { s.lines.push_back(ReadSpec(l)); });
  ReadArray(o, "overrides", [&](const Json& v) {
    Override ov;
    ov.seq = ReadInt(v, "seq");
    ov.qty = OptMilliOf(v, "qty_milli");
    ov.unit = OptCentsOf(v, "unit_cents");
    ov.discount = OptCentsOf(v, "discount_cents");
    // ReadStr returns "" both for a missing member and for an empty text. The presence check keeps
    // the first as "no override" and the second as "blank the description".
    if (Member(v, "description") != nullptr) ov.description = ReadStr(v, "description");
    ov.remove = ReadBool(v, "remove");
    s.overrides.push_back(std::move(ov));
  });
  ReadObject(o, "prices", [&](const std::string& id, const Json& p) {
    // Filled by position, with several neighbouring strings, so the order must match UnitPrice in
    // snapshot.h; the compiler can't notice two strings that changed places. The same holds for
    // ItemData below.
    s.prices[id] = UnitPrice{ReadStr(p, "item_id"), Cents(ReadInt(p, "unit_cents")),
                             ReadStr(p, "price_list_id"), ReadStr(p, "rule_id"),
                             ReadBool(p, "price_includes_vat"), ReadBool(p, "found")};
  });
  ReadObject(o, "items", [&](const std::string& id, const Json& i) {
    ItemVAT vat;
    if (const Json* m = Member(i, "vat")) vat = ReadVAT(*m);
    s.items[id] = ItemData{ReadStr(i, "item_id"), ReadStr(i, "code"), ReadStr(i, "item_type"),
                           ReadStr(i, "unit"), vat, Cents(ReadInt(i, "cost_cents")),
                           ReadStr(i, "qualification_id")};
  });
  s.deposit_bp = ReadOptInt(o, "deposit_bp");
  s.deposit_cents = OptCentsOf(o, "deposit_cents");
  ReadArray(o, "selections", [&](const Json& v) {
    s.selections.push_back({ReadStr(v, "package_id"), ReadStr(v, "item_id")});
  });
  s.customer_category = ReadStr(o, "customer_category");
  ReadArray(o, "job_vars", [&](const Json& v) {
    JobVar j;
    j.name = ReadStr(v, "name");
    j.kind = ReadStr(v, "kind");
    j.unit = ReadStr(v, "unit");
    j.label = ReadTexts(v, "label");
    j.min = OptMilliOf(v, "min_milli");
    j.max = OptMilliOf(v, "max_milli");
    if (const Json* d = Member(v, "default")) j.def = ReadValue(*d);
    j.enum_values = ReadStrings(v, "enum");
    s.job_vars.push_back(std::move(j));
  });
  return s;
}

std::string MarshalLine(const Line& l) {
  Writer w;
  WriteLine(w, l);
  return w.Take();
}

std::string MarshalLines(const std::vector<Line>& lines) {
  Writer w;
  WriteList(w, lines, [](Writer& w, const Line& l) { WriteLine(w, l); });
  return w.Take();
}

std::string MarshalTotals(const Totals& t) {
  Writer w;
  w.BeginObject().Key("net_cents").Int(t.net.value()).Key("vat_cents").Int(t.vat.value())
      .Key("gross_cents").Int(t.gross.value()).Key("deposit_amount_cents").Int(t.deposit.value())
      .Key("vat");
  WriteList(w, t.buckets, [](Writer& w, const VATBucket& b) {
    w.BeginObject().Key("vat_rate_bp").Int(b.rate_bp);
    StrOmit(w, "vat_nature", b.nature);
    w.Key("net_cents").Int(b.net.value()).Key("vat_cents").Int(b.vat.value())
        .Key("gross_cents").Int(b.gross.value()).EndObject();
  });
  w.Key("estimated_hours").BeginObject();
  // Hours are written as plain thousandths although the key carries no _milli suffix: {"q1":2}
  // means 0.002 hours. With no qualifications the member is {}, while an empty bucket list is
  // null.
  for (const auto& [q, h] : t.estimated_hours) w.Key(q).Int(h.value());
  w.EndObject().Key("blocking").Bool(t.blocking).EndObject();
  return w.Take();
}

std::string MarshalLineIssues(const std::vector<LineIssue>& issues) {
  Writer w;
  WriteList(w, issues, [](Writer& w, const LineIssue& i) { WriteIssue(w, i); });
  return w.Take();
}

std::vector<LineIssue> UnmarshalLineIssues(std::string_view text) {
  const Json o = json::Parse(text);
  std::vector<LineIssue> out;
  // Needed to read back what MarshalLineIssues writes for an empty list, which is null and not [].
  if (o.is_null()) return out;
  if (!o.is_array()) Bad("issues");
  for (const Json& i : o) out.push_back(ReadIssue(i));
  return out;
}

std::string MarshalValues(const Values& values) {
  Writer w;
  WriteValues(w, values);
  return w.Take();
}

Values UnmarshalValues(std::string_view text) {
  const Json o = json::Parse(text);
  Values out;
  if (o.is_null()) return out;
  if (!o.is_object()) Bad("values");
  // Each entry must be an object: {"loa":null} throws, although a null root is accepted above.
  for (const auto& [k, v] : o.items()) out[k] = ReadValue(v);
  return out;
}

std::string MarshalTask(const TaskSpec& task) {
  Writer w;
  WriteTask(w, task);
  return w.Take();
}

}  // namespace vorlo::yardquote::price
