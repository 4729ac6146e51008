/*
 * Converts the backup manifest between its struct and JSON text. Encoding writes compact JSON and
 * passes it through the indenter as a last step; decoding parses the whole text into a tree, then
 * pulls each member through small typed readers. Those readers share one rule: a missing or null
 * member gives an empty or zero value, while a value of the wrong type throws kErrNotBackup. Row
 * counts, checksums and names are handed over as written, so callers have to compare them with the
 * real data themselves.
 */
#include "backup/manifest.h"

#include <charconv>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/json.h"
#include "store/backup/backup.h"

namespace vorlo::backup {
namespace {

using store::JsonValue;

// Floors to whole seconds, so any fraction is lost when written. The text is in UTC and
// created_at_offset is not encoded, so a decoded offset does not survive encoding again.
std::string RFC3339Seconds(vorlo::Time t) {
  return store::FormatBackupTime(store::BackupTime(std::chrono::floor<std::chrono::seconds>(t)));
}

const JsonValue* Member(const JsonValue& obj, std::string_view key) { return obj.Find(key); }

[[noreturn]] void Bad() { throw Error(kErrNotBackup); }

// Callers cannot tell a missing member from an empty string.
std::string StringOf(const JsonValue* v) {
  if (v == nullptr || v->type == JsonValue::Type::kNull) return "";
  if (v->type != JsonValue::Type::kString) Bad();
  return v->text;
}

// The number's text must be consumed to its end: "1.5" stops at the point and is refused, and so
// is a value beyond int64. Negative numbers pass.
int64_t IntOf(const JsonValue* v) {
  if (v == nullptr || v->type == JsonValue::Type::kNull) return 0;
  if (v->type != JsonValue::Type::kNumber) Bad();
  int64_t n = 0;
  const std::string& s = v->text;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) Bad();
  return n;
}

// One element that is not an object rejects the whole document, even after fn has run for earlier
// ones.
template <class F>
void ForEach(const JsonValue* v, F&& fn) {
  if (v == nullptr || v->type == JsonValue::Type::kNull) return;
  if (v->type != JsonValue::Type::kArray) Bad();
  for (const JsonValue& item : v->items) {
    if (item.type != JsonValue::Type::kObject) Bad();
    fn(item);
  }
}

// Searches by the same names EncodeManifest writes, so a new kind has to be added to this list to
// be read back.
std::optional<store::ColumnKind> KindOf(std::string_view name) {
  using K = store::ColumnKind;
  for (K k : {K::kText, K::kInt, K::kBool, K::kDate, K::kTime, K::kJSON, K::kBytes}) {
    if (store::ColumnKindName(k) == name) return k;
  }
  return std::nullopt;
}

// RFC 3339 as the manifest writes it; keeps the offset for printing.
void ParseCreatedAt(const JsonValue* v, Manifest& m) {
  std::string s = StringOf(v);
  // Without a time, created_at and its offset keep their defaults.
  if (s.empty()) return;
  // The instant: the archive's own reader of times accepts RFC 3339.
  if (s.size() < 20 || s[10] != 'T') Bad();
  try {
    m.created_at = store::ParseBackupTime(s).Micros();
  } catch (const Error&) {
    Bad();
  }
  // The length check above keeps these indexes in range. For "2025-06-01T10:30:00+02:30" the sixth
  // character from the end is '+', h is 2 and mi is 30, giving an offset of 9000 seconds.
  char z = s[s.size() - 6];
  if (s.back() != 'Z' && (z == '+' || z == '-')) {
    int h = (s[s.size() - 5] - '0') * 10 + (s[s.size() - 4] - '0');
    int mi = (s[s.size() - 2] - '0') * 10 + (s[s.size() - 1] - '0');
    m.created_at_offset = (z == '+' ? 1 : -1) * (h * 3600 + mi * 60);
  }
}

}  // namespace

// Returns the first match; a table that is not listed gives 0, just like an empty one.
int64_t Manifest::Rows(std::string_view table) const {
  for (const Table& t : tables) {
    if (t.name == table) return t.rows;
  }
  return 0;
}

int64_t Manifest::TotalRows() const {
  int64_t sum = 0;
  for (const Table& t : tables) sum += t.rows;
  return sum;
}

std::string Manifest::CreatedAtText() const {
  using namespace std::chrono;
  // Shifts the instant so that the UTC formatter prints local wall time: 08:00:00Z with offset
  // 9000 becomes 10:30:00. The formatter's "Z" is then untrue and is replaced by the real offset.
  sys_seconds local = floor<seconds>(created_at) + seconds(created_at_offset);
  std::string text = store::FormatBackupTime(store::BackupTime(local));  // "YYYY-MM-DDThh:mm:ssZ"
  text[10] = ' ';
  text.pop_back();
  if (created_at_offset == 0) return text + "Z";
  // The sign is printed separately, as dividing a negative offset would put a minus in both parts:
  // -5400 gives 5400, then "-01:30".
  int off = created_at_offset < 0 ? -created_at_offset : created_at_offset;
  return fmt::format("{}{}{:02d}:{:02d}", text, created_at_offset < 0 ? '-' : '+', off / 3600,
                     off % 3600 / 60);
}

std::string EncodeManifest(const Manifest& m) {
  json::Writer w;
  w.BeginObject();
  w.Key("format").String(m.format);
  w.Key("vorlo_version").String(m.vorlo_version);
  w.Key("schema_version").Int(m.schema_version);
  w.Key("dialect").String(m.dialect);
  w.Key("created_at").String(RFC3339Seconds(m.created_at));
  w.Key("tables").BeginArray();
  for (const Table& t : m.tables) {
    w.BeginObject();
    w.Key("name").String(t.name);
    w.Key("file").String(t.file);
    w.Key("rows").Int(t.rows);
    w.Key("sha256").String(t.sha256);
    w.Key("columns").BeginArray();
    for (const store::Column& c : t.columns) {
      w.BeginObject();
      w.Key("name").String(c.name);
      w.Key("kind").String(store::ColumnKindName(c.kind));
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  if (!m.files.empty()) {
    w.Key("files").BeginArray();
    for (const File& f : m.files) {
      w.BeginObject();
      w.Key("path").String(f.path);
      w.Key("size").Int(f.size);
      w.Key("sha256").String(f.sha256);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  // IndentJSON copies blanks outside strings unchanged, so it needs the compact text the writer
  // gives.
  return IndentJSON(w.str(), "  ");
}

Manifest DecodeManifest(std::string_view text) {
  JsonValue doc;
  try {
    doc = store::ParseJsonValue(text);
  } catch (const Error&) {
    Bad();
  }
  // An empty object passes and yields a manifest of empty strings and zeros, which is why callers
  // must check the format.
  if (doc.type != JsonValue::Type::kObject) Bad();
  Manifest m;
  m.format = StringOf(Member(doc, "format"));
  m.vorlo_version = StringOf(Member(doc, "vorlo_version"));
  m.schema_version = IntOf(Member(doc, "schema_version"));
  m.dialect = StringOf(Member(doc, "dialect"));
  ParseCreatedAt(Member(doc, "created_at"), m);
  ForEach(Member(doc, "tables"), [&](const JsonValue& t) {
    Table table;
    table.name = StringOf(Member(t, "name"));
    table.file = StringOf(Member(t, "file"));
    table.rows = IntOf(Member(t, "rows"));
    table.sha256 = StringOf(Member(t, "sha256"));
    ForEach(Member(t, "columns"), [&](const JsonValue& c) {
      // Informational only: a kind this build does not know is kept as text.
      store::Column col;
      col.name = StringOf(Member(c, "name"));
      col.kind = KindOf(StringOf(Member(c, "kind"))).value_or(store::ColumnKind::kText);
      table.columns.push_back(std::move(col));
    });
    m.tables.push_back(std::move(table));
  });
  ForEach(Member(doc, "files"), [&](const JsonValue& f) {
    File file;
    file.path = StringOf(Member(f, "path"));
    file.size = IntOf(Member(f, "size"));
    file.sha256 = StringOf(Member(f, "sha256"));
    m.files.push_back(std::move(file));
  });
  return m;
}

std::string IndentJSON(std::string_view in, std::string_view indent) {
  std::string out;
  out.reserve(in.size() * 2);
  int depth = 0;
  bool in_string = false;
  auto newline = [&] {
    out += '\n';
    for (int i = 0; i < depth; ++i) out += indent;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < in.size()) {
        out += in[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
          out += in[++i];  // an empty container stays on its line
        } else {
          // Depth rises before the line break so that the first member is indented; at the closing
          // bracket it falls before the break, which lines the bracket up with its opening line.
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vorlo::backup
