/*
 * Turns a text table of record types into the field lists that templates may use, and converts
 * views to and from snapshot JSON by the same table. The table is parsed once, on first use, and
 * then shared read-only. Decoding and encoding both walk a record's declared fields and recurse
 * into nested records and lists, so a new field in the table is carried by both without further
 * code. Inside a view values are keyed by the template name; in JSON they go by the snapshot name,
 * which may differ.
 */
#include "domain/docs/fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/error.h"
#include "base/json.h"
#include "calendar/date.h"
#include "store/db/value.h"

namespace vorlo::docs {
namespace {

using docengine::tmpl::Field;
using docengine::tmpl::Type;
using docengine::tmpl::Value;

// One field of a record type as the table gives it.
struct FieldDesc {
  std::string name;      // in templates
  std::string json;      // in snapshots
  std::string key;       // description key
  Type type = Type::kText;
  std::string record;    // the record of an object, or of a list's elements
  Type elem = Type::kNone;  // a list's element type: kObject for records
  bool optional = false;    // may be absent; left out of the snapshot when it is
};

// The fields stay in table order, which is also the order of members in a snapshot.
struct RecordDesc {
  std::string name;
  std::vector<FieldDesc> fields;
};

// The included text has to be a string literal, as it becomes the initializer here.
constexpr std::string_view kViewRecordTable =
#include "domain/docs/view_records.inc"
    ;

// The words point into the line and are valid only while it is unchanged. Runs of spaces give no
// empty words; other white space does not separate.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// A bad word is a mistake in the table, not in input, hence a panic. Lists and objects are refused
// because the table writes them as brackets and record names instead.
Type ScalarType(std::string_view word) {
  std::optional<Type> t = docengine::tmpl::TypeFromName(word);
  if (!t || *t == Type::kList || *t == Type::kObject) {
    throw Panic("docs: view record table: unknown type " + std::string(word));
  }
  return *t;
}

// An upper-case first letter is what tells a record from a scalar type in the table.
bool IsRecordName(std::string_view word) { return !word.empty() && word[0] >= 'A' && word[0] <= 'Z'; }

// A line with @ opens a record, and the lines after it are its fields: name, type, then options.
// Under "@Doc doc", the line "rows [Row] opt j=lines" gives an optional list of Row records,
// called rows in templates and lines in snapshots, with the key "fields.doc.rows".
std::map<std::string, RecordDesc, std::less<>> ParseTable() {
  std::map<std::string, RecordDesc, std::less<>> out;
  std::istringstream in{std::string(kViewRecordTable)};
  std::string line;
  RecordDesc* current = nullptr;
  std::string group;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string_view> w = SplitWords(line);
    if (line[0] == '@') {
      std::string name(w[0].substr(1));
      // The pointer stays good while more records are added, since a map does not move its
      // entries. It is null until the first header, so the table must begin with one.
      current = &out[name];
      current->name = name;
      // A missing group or a "-" leaves the fields without a description key, unless one sets its
      // own with k=.
      group = w.size() > 1 && w[1] != "-" ? std::string(w[1]) : "";
      continue;
    }
    FieldDesc f;
    f.name = std::string(w[0]);
    f.json = f.name;
    f.key = group.empty() ? "" : "fields." + group + "." + f.name;
    std::string_view type = w[1];
    if (type.size() > 2 && type.front() == '[' && type.back() == ']') {
      f.type = Type::kList;
      std::string_view elem = type.substr(1, type.size() - 2);
      if (IsRecordName(elem)) {
        f.elem = Type::kObject;
        f.record = std::string(elem);
      } else {
        f.elem = ScalarType(elem);
      }
    } else if (IsRecordName(type)) {
      f.type = Type::kObject;
      f.record = std::string(type);
    } else {
      f.type = ScalarType(type);
    }
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "opt") {
        f.optional = true;
      } else if (w[i].starts_with("j=")) {
        f.json = std::string(w[i].substr(2));
      } else if (w[i].starts_with("k=")) {
        f.key = std::string(w[i].substr(2));
      }
    }
    current->fields.push_back(std::move(f));
  }
  return out;
}

const std::map<std::string, RecordDesc, std::less<>>& Records() {
  // Never freed, so the pointers FindRecord gives out stay valid until the process ends. The
  // static makes the first call parse the table, once, even when threads race.
  static const auto* const kRecords =
      new std::map<std::string, RecordDesc, std::less<>>(ParseTable());
  return *kRecords;
}

const RecordDesc* FindRecord(std::string_view type) {
  auto it = Records().find(type);
  return it == Records().end() ? nullptr : &it->second;
}

// A parent comes before its children, and a list of records adds no index: a total in a list named
// rows is "rows.total". A record must not contain itself, directly or through others, or this
// would not end.
void Walk(const RecordDesc& rec, const std::string& prefix, std::vector<Field>& out) {
  for (const FieldDesc& f : rec.fields) {
    std::string path = prefix.empty() ? f.name : prefix + "." + f.name;
    out.push_back(Field{.path = path,
                        .type = f.type,
                        .list = f.type == Type::kList,
                        .description_key = f.key});
    bool nested = f.type == Type::kObject || (f.type == Type::kList && f.elem == Type::kObject);
    if (nested) {
      if (const RecordDesc* sub = FindRecord(f.record)) Walk(*sub, path, out);
    }
  }
}

[[noreturn]] void SnapshotFail(const std::string& reason) {
  throw Error("docs: snapshot: " + reason);
}

Value ZeroScalar(Type t) {
  Value v;
  v.type = t;
  return v;
}

Value DecodeRecord(const RecordDesc& rec, const nlohmann::json* j, const std::string& at);

// The parser's message is kept and prefixed with the field's path, so a bad snapshot names the
// place.
Value DecodeDate(const std::string& text, const std::string& at) {
  calendar::Date d;
  try {
    d = calendar::Date::UnmarshalText(text);
  } catch (const Error& e) {
    SnapshotFail(at + ": " + e.message());
  }
  return Value::DateText(d.String());
}

Value DecodeInstant(const std::string& text, const std::string& at) {
  // The empty string is how EncodeScalar writes a zero instant, so it must read back as one.
  if (text.empty()) return Value::DateTime(Time{}, nullptr);
  Time t{};
  try {
    t = store::ParseTime(text);
  } catch (const Error& e) {
    SnapshotFail(at + ": " + e.message());
  }
  return Value::DateTime(t, nullptr);
}

Value DecodeScalar(Type t, const nlohmann::json& j, const std::string& at) {
  // Null is accepted for each scalar type and becomes its zero value.
  if (j.is_null()) return ZeroScalar(t);
  switch (t) {
    case Type::kText:
    case Type::kNotes:
      if (!j.is_string()) SnapshotFail(at + ": want a string");
      return t == Type::kText ? Value::Text(j.get<std::string>())
                              : Value::Notes(j.get<std::string>());
    case Type::kDate:
      if (!j.is_string()) SnapshotFail(at + ": want a date");
      return DecodeDate(j.get<std::string>(), at);
    case Type::kDateTime:
      if (!j.is_string()) SnapshotFail(at + ": want an instant");
      return DecodeInstant(j.get<std::string>(), at);
    case Type::kBool:
      if (!j.is_boolean()) SnapshotFail(at + ": want a boolean");
      return Value::Bool(j.get<bool>());
    default: {
      // The types not named above are held as integers. A number with a fraction part, even 1.0,
      // is refused.
      if (!j.is_number_integer()) SnapshotFail(at + ": want an integer");
      Value v = ZeroScalar(t);
      v.n = j.get<int64_t>();
      return v;
    }
  }
}

Value DecodeField(const FieldDesc& f, const nlohmann::json* j, const std::string& at) {
  if (f.type == Type::kObject) {
    const RecordDesc* sub = FindRecord(f.record);
    // Only an optional object may be null. A required one that is missing is still decoded, from
    // nothing, so its fields exist with their zero values.
    if (f.optional && (j == nullptr || j->is_null())) return Value::Null(Type::kObject);
    return DecodeRecord(*sub, j, at);
  }
  if (f.type == Type::kList) {
    std::vector<Value> items;
    // A missing or null list reads as an empty one.
    if (j != nullptr && !j->is_null()) {
      if (!j->is_array()) SnapshotFail(at + ": want an array");
      items.reserve(j->size());
      for (size_t i = 0; i < j->size(); ++i) {
        std::string item_at = fmt::format("{}[{}]", at, i);
        const nlohmann::json& e = (*j)[i];
        if (f.elem == Type::kObject) {
          items.push_back(DecodeRecord(*FindRecord(f.record), &e, item_at));
        } else {
          items.push_back(DecodeScalar(f.elem, e, item_at));
        }
      }
    }
    return Value::List(std::move(items));
  }
  if (j == nullptr) return ZeroScalar(f.type);
  return DecodeScalar(f.type, *j, at);
}

// Walks the table's fields, not the JSON's, so unknown members are ignored and missing ones arrive
// as a null pointer. The path grows on the way down, as in "lines[2].total", for use in error
// messages.
Value DecodeRecord(const RecordDesc& rec, const nlohmann::json* j, const std::string& at) {
  if (j != nullptr && !j->is_null() && !j->is_object()) SnapshotFail(at + ": want an object");
  Value out = Value::Object();
  for (const FieldDesc& f : rec.fields) {
    const nlohmann::json* member = nullptr;
    if (j != nullptr && j->is_object()) {
      auto it = j->find(f.json);
      if (it != j->end()) member = &*it;
    }
    out.o.emplace(f.name, DecodeField(f, member, at.empty() ? f.json : at + "." + f.json));
  }
  return out;
}

void EncodeValue(json::Writer& w, const FieldDesc& f, Type t, const Value& v);

void EncodeRecord(json::Writer& w, const RecordDesc& rec, const Value& v) {
  w.BeginObject();
  for (const FieldDesc& f : rec.fields) {
    auto it = v.o.find(f.name);
    // Absent optional fields are left out; absent required ones are written as zero values, so a
    // snapshot has each required member.
    bool absent = it == v.o.end() || it->second.null;
    if (f.optional && absent) continue;
    w.Key(f.json);
    if (it == v.o.end()) {
      Value zero = f.type == Type::kObject ? Value::Object() : ZeroScalar(f.type);
      EncodeValue(w, f, f.type, zero);
    } else {
      EncodeValue(w, f, f.type, it->second);
    }
  }
  w.EndObject();
}

void EncodeScalar(json::Writer& w, Type t, const Value& v) {
  switch (t) {
    case Type::kText:
    case Type::kNotes:
      w.String(v.s);
      return;
    case Type::kDate:
      // An empty date is written as null but a zero instant as an empty string; decoding brings
      // both back to their zero values.
      if (v.s.empty()) {
        w.Null();
      } else {
        w.String(v.s);
      }
      return;
    case Type::kDateTime:
      w.String(IsZero(v.t) ? std::string() : store::FormatTime(v.t));
      return;
    case Type::kBool:
      w.Bool(v.b);
      return;
    default:
      w.Int(v.n);
  }
}

void EncodeValue(json::Writer& w, const FieldDesc& f, Type t, const Value& v) {
  if (t == Type::kObject) {
    EncodeRecord(w, *FindRecord(f.record), v);
    return;
  }
  if (t == Type::kList) {
    w.BeginArray();
    for (const Value& e : v.l) {
      if (f.elem == Type::kObject) {
        EncodeRecord(w, *FindRecord(f.record), e);
      } else {
        EncodeScalar(w, f.elem, e);
      }
    }
    w.EndArray();
    return;
  }
  EncodeScalar(w, t, v);
}

}  // namespace

bool HasRecord(std::string_view type) { return FindRecord(type) != nullptr; }

std::vector<Field> WalkFields(std::string_view type, std::string_view prefix) {
  std::vector<Field> out;
  if (const RecordDesc* rec = FindRecord(type)) Walk(*rec, std::string(prefix), out);
  return out;
}

std::vector<Field> RecordFields(std::string_view type) {
  std::vector<Field> out = WalkFields(type, "");
  // Sorted by path, whereas WalkFields keeps the table's order with parents first.
  std::sort(out.begin(), out.end(),
            [](const Field& a, const Field& b) { return a.path < b.path; });
  return out;
}

Value ToValue(const View& view) {
  // A view of an unknown type yields a null object, whatever value it holds.
  if (!HasRecord(view.type)) return Value::Null(Type::kObject);
  return view.value;
}

View DecodeSnapshot(std::string_view type, std::string_view json) {
  const RecordDesc* rec = FindRecord(type);
  if (rec == nullptr) throw Error(fmt::format("docs: snapshot: unknown record {}", type));
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    SnapshotFail(e.what());
  }
  // DecodeRecord takes null as an empty record, so a snapshot that is just null has to be refused
  // here.
  if (!j.is_object()) SnapshotFail("want an object");
  return View{.type = std::string(type), .value = DecodeRecord(*rec, &j, "")};
}

std::string SnapshotJSON(const View& view) {
  const RecordDesc* rec = FindRecord(view.type);
  // An unknown type gives an empty object here, while DecodeSnapshot throws for one.
  if (rec == nullptr) return "{}";
  json::Writer w;
  EncodeRecord(w, *rec, view.value);
  return w.Take();
}

View EmptyView(std::string_view type) {
  const RecordDesc* rec = FindRecord(type);
  if (rec == nullptr) return View{.type = std::string(type), .value = Value::Null(Type::kObject)};
  // Decoding from no JSON at all fills in zero scalars, empty lists and complete required objects;
  // optional objects stay null.
  return View{.type = std::string(type), .value = DecodeRecord(*rec, nullptr, "")};
}

}  // namespace vorlo::docs
