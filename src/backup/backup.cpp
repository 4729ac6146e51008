/*
 * Saves the database's tables and the stored files as one compressed tar archive, and loads such
 * an archive back into an empty database. A backup dumps each table to a temporary directory as
 * JSON lines, so that the row counts and digests are known before the manifest, which leads the
 * archive, is written. A restore goes the other way: it unpacks everything into a temporary
 * directory, checks it against the manifest, and only then touches the database. Rows are loaded
 * in one transaction, with some columns held back until the rows they depend on exist, and the
 * stored files are copied last.
 */
#include "backup/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "backup/archive.h"
#include "backup/files.h"
#include "backup/manifest.h"
#include "backup/tar.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/quote.h"
#include "crypto/sha256.h"
#include "migrations/runner.h"
#include "store/backup/backup_tables.h"
#include "store/db/insert_batch.h"

namespace vorlo::backup {
namespace {

using store::Column;
using store::ColumnKind;
using store::JsonValue;
using store::Value;

// Each prefix both names the new temporary directory and selects the stale ones to remove, so
// backup and restore keep to their own.
constexpr std::string_view kBackupTempPrefix = "vorlo-backup-";
constexpr std::string_view kRestoreTempPrefix = "vorlo-restore-";
constexpr size_t kDumpBuffer = 4096;
constexpr size_t kCopyBuffer = 64 * 1024;
constexpr int64_t kManifestLimit = 1 << 20;
constexpr size_t kMaxLine = 16 << 20;
constexpr size_t kLineChunk = 64 << 10;
// Nesting allowed in a row's JSON documents; deeper input is refused, not recursed into.
constexpr int kMaxDepth = 512;

// Columns that may point to a later row of the same table: inserted as NULL, set once the
// whole table is in.
const std::unordered_map<std::string_view, std::vector<std::string_view>>& SelfReferences() {
  // Allocated once and never freed, so it stays valid during static destruction at exit. The views
  // point at string literals, which live as long as the program.
  static const auto* m = new std::unordered_map<std::string_view, std::vector<std::string_view>>{
      {"harbor_structures", {"parent_id"}},   {"customers", {"merged_into_id"}},
      {"revenue_classes", {"parent_id"}},     {"price_lists", {"source_price_list_id"}},
      {"allocations", {"moved_from_id"}},     {"maintenance_tasks", {"follows_task_id"}},
  };
  return *m;
}

// Columns that a guard trigger, or a reference to a table loaded later, would refuse at insert
// time: inserted with a placeholder and set to their value after all tables are in.
struct Guarded {
  std::string_view table;
  std::string_view column;
  std::optional<std::string_view> placeholder;  // nullopt: NULL
};

// The placeholder has to be a value the table accepts at insert. A row whose real value equals it
// needs no second write: a charge with payment_status "open" is finished at once, and one with
// another status is updated after all tables are in.
constexpr Guarded kGuarded[] = {
    {"price_lists", "status", "draft"},
    {"inquiries", "quote_id", std::nullopt},
    {"inquiries", "contract_id", std::nullopt},
    {"quotes", "accepted_option_id", std::nullopt},
    {"quotes", "contract_id", std::nullopt},
    {"millesimal_tables", "status", "draft"},
    {"management_fee_runs", "status", "draft"},
    {"common_charge_runs", "status", "draft"},
    {"charges", "invoicing_status", "to_invoice"},
    {"charges", "payment_status", "open"},
};

Error Corrupt(std::string_view detail) { return errors::Detail(Error(kErrCorrupt), detail); }

// The result carries both kErrCorrupt and the underlying error, so a caller can test for
// corruption without losing the cause.
Error Corrupt(const Error& cause) {
  return errors::Join(fmt::format("{}: {}", kErrCorrupt.text(), cause.message()),
                      {Error(kErrCorrupt), cause});
}

Error SchemaMismatch(int64_t archive, int64_t database) {
  return errors::Detail(Error(kErrSchemaVersion),
                        fmt::format("archive {}, database {}", archive, database));
}


// A write may take only part of the data, so the loop drops what was written and goes on with the
// rest. An interrupted call is repeated; any other error throws with errno still set by the failed
// write.
void WriteAll(int fd, std::string_view data, std::string_view what) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SysError(what);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads up to n bytes; 0 at the end.
size_t ReadSome(int fd, char* buf, size_t n, std::string_view what) {
  // A short count is a normal result, not the end of the file; callers have to loop until they get
  // 0.
  while (true) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw SysError(what);
  }
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

// ---- backup ----

Table DumpTableToFile(const Context& ctx, store::Tx& tx, store::Kind kind, const std::string& name,
                      const std::string& dir) {
  Table table;
  table.name = name;
  table.file = "tables/" + name + ".jsonl";
  table.columns = store::TableColumns(ctx, tx, kind, name);
  const std::vector<Column>& columns = table.columns;

  // Each line is an object with the keys in byte order; the keys are encoded once.
  std::vector<size_t> order(columns.size());
  // Sorts column positions instead of the columns, because the values of each row arrive in column
  // order. For columns id, name, code the order becomes 2, 0, 1, and a line lists code, id, name.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return columns[a].name < columns[b].name; });
  std::vector<std::string> keys(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    json::AppendString(keys[i], columns[i].name);
    keys[i] += ':';
  }

  std::string path = JoinPath(dir, name + ".jsonl");
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw SysError("open " + path);
  crypto::SHA256Hasher hasher;
  std::string buffer;
  buffer.reserve(kDumpBuffer);
  // The hash is fed the same bytes as the file, in the same order, so the digest describes the
  // file without reading it again.
  auto flush = [&] {
    WriteAll(fd.get(), buffer, "write " + path);
    hasher.Update(buffer);
    buffer.clear();
  };
  std::string line;
  store::DumpTable(ctx, tx, name, columns, [&](std::span<const store::PortableValue> values) {
    line.clear();
    line += '{';
    for (size_t k = 0; k < order.size(); ++k) {
      if (k > 0) line += ',';
      line += keys[order[k]];
      store::AppendPortableValue(line, values[order[k]]);
    }
    line += "}\n";
    ++table.rows;
    std::string_view rest = line;
    // A line may straddle buffers. With 4000 bytes buffered and a line of 200, the first 96 fill
    // the buffer to 4096 and flush it, and the other 104 start the next one.
    while (!rest.empty()) {
      size_t n = std::min(rest.size(), kDumpBuffer - buffer.size());
      buffer.append(rest.substr(0, n));
      rest.remove_prefix(n);
      if (buffer.size() == kDumpBuffer) flush();
    }
  });
  // Writes the remainder that did not fill a buffer. It must run before the file is closed and the
  // digest taken, or the tail of the table would be missing from both.
  flush();
  fd.Close("close " + path);
  table.sha256 = hasher.HexDigest();
  return table;
}

// Copies the file at `fd` into the archive under `name`, with the size the file system gives
// now. The content is hashed as it is copied and must match what the manifest says, or the
// archive would fail its own checksum on restore.
void WriteFileEntry(TarGzWriter& w, int fd, std::string_view name, vorlo::Time mtime,
                    const std::string& want_sha256, std::optional<int64_t> want_size) {
  auto changed = [&] {
    return Error(fmt::format("backup: files: {} changed while the backup ran", name));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SysError(fmt::format("stat {}", name));
  int64_t size = st.st_size;
  // Stored files have their size in the manifest and are checked before the entry begins. Table
  // files come with nullopt and rely on the digest alone.
  if (want_size && size != *want_size) throw changed();
  w.Begin(name, size, mtime);
  crypto::SHA256Hasher hasher;
  std::vector<char> buf(kCopyBuffer);
  // A tar header states the size before the content, so exactly `size` bytes must follow. Bytes
  // appended to the file meanwhile are not read, and a file that became shorter ends in an error.
  int64_t left = size;
  while (left > 0) {
    size_t n = ReadSome(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(left, kCopyBuffer)),
                        fmt::format("read {}", name));
    if (n == 0) throw changed();
    std::string_view chunk(buf.data(), n);
    hasher.Update(chunk);
    w.Write(chunk);
    left -= static_cast<int64_t>(n);
  }
  if (hasher.HexDigest() != want_sha256) throw changed();
}

}  // namespace

void WriteArchive(std::ostream& out, const Manifest& m, const std::string& tmp,
                  const std::string& files_dir) {
  TarGzWriter w(out);
  std::string manifest = EncodeManifest(m);
  // The manifest has to be the first entry, since ReadManifest accepts nothing else there. Its
  // created_at also serves as the modification time of all entries.
  w.Begin("manifest.json", static_cast<int64_t>(manifest.size()), m.created_at);
  w.Write(manifest);
  for (const Table& t : m.tables) {
    std::string path = JoinPath(tmp, t.name + ".jsonl");
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw SysError("open " + path);
    WriteFileEntry(w, fd.get(), t.file, m.created_at, t.sha256, std::nullopt);
  }
  // The directory is opened only if there are files to store, so a backup without any does not
  // need it to exist.
  if (!m.files.empty()) {
    std::optional<Root> root;
    try {
      root.emplace(files_dir);
    } catch (const Error& e) {
      throw errors::Wrap("backup: files", e);
    }
    for (const File& f : m.files) {
      int raw = -1;
      try {
        // Drops the six characters of "files/": the archive path "files/ab/cd" is "ab/cd" beneath
        // files_dir.
        raw = root->OpenRead(std::string_view(f.path).substr(6));
      } catch (const Error& e) {
        throw errors::Wrap("backup: files", e);
      }
      Fd fd(raw);
      WriteFileEntry(w, fd.get(), f.path, m.created_at, f.sha256, f.size);
    }
  }
  w.Close();
}

namespace {

// ---- restore ----

// What extraction may write is bounded by the archive's own bytes, not by what its manifest
// claims: the tar stream may expand to at most kMaxExpansion times the compressed bytes read so
// far, plus kExpansionAllowance. A hostile archive thus costs at most that multiple of its size
// in the temporary directory (deflate alone would allow about 1000:1). Backups of real data
// stay far below the ratio: every row carries a random identifier, and stored files are
// encrypted, so they hardly compress at all.
constexpr int64_t kMaxExpansion = 128;
constexpr int64_t kExpansionAllowance = 1 << 20;

// Copies the current entry to `rel` beneath `root` while hashing it. An entry longer than
// `limit`, or than its tar header says, or (with `max_lines`) with more lines than that, cannot
// match its manifest entry and is cut off there rather than filling the disk.
void ExtractFile(TarGzReader& r, const Root& root, std::string_view rel, const std::string& want,
                 int64_t limit, std::string_view label,
                 std::optional<int64_t> max_lines = std::nullopt) {
  auto mismatch = [&] { return Corrupt(fmt::format("checksum of {}", label)); };
  // An entry whose header already claims too much is refused before a file is created. A known
  // size then replaces the limit, as the entry may hold no more than it declares; a negative size
  // leaves the caller's limit in force.
  if (r.Size() > limit) throw mismatch();
  if (r.Size() >= 0) limit = r.Size();
  int64_t lines = 0;
  Fd fd(root.Create(rel));
  crypto::SHA256Hasher hasher;
  std::vector<char> buf(kCopyBuffer);
  int64_t total = 0;
  while (true) {
    size_t n = 0;
    // Only errors from reading the archive become kErrCorrupt. Those from writing the output stay
    // outside this block, so a full disk is not reported as a damaged archive.
    try {
      n = r.Read(buf.data(), buf.size());
    } catch (const Error& e) {
      throw Corrupt(e);
    }
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > limit) throw mismatch();
    // Checked after each read of at most 64 KiB and before that chunk is written. After 10000
    // compressed bytes the stream may have grown to 1048576 + 128 * 10000 = 2328576 bytes.
    if (r.ExpandedBytes() > kExpansionAllowance + kMaxExpansion * r.CompressedBytes()) {
      throw Corrupt(fmt::format("{} expands beyond {} times the archive's size", label,
                                kMaxExpansion));
    }
    std::string_view chunk(buf.data(), n);
    if (max_lines) {
      // Every row but perhaps the last ends with a line feed: more of them than rows is wrong.
      lines += std::count(chunk.begin(), chunk.end(), '\n');
      if (lines > *max_lines) throw mismatch();
    }
    hasher.Update(chunk);
    WriteAll(fd.get(), chunk, fmt::format("write {}", rel));
  }
  fd.Close(fmt::format("close {}", rel));
  // The digest is known only at the end, so on a mismatch the extracted file is already on disk.
  // Callers must not use it unless this function returns normally.
  if (hasher.HexDigest() != want) throw mismatch();
}

// Until the manifest has been read, nothing shows that the input is a backup at all. Read errors,
// a different first entry and a text above 1 MiB are therefore all reported as kErrNotBackup
// instead of corruption.
Manifest ReadManifest(TarGzReader& r) {
  std::optional<std::string> first;
  try {
    first = r.Next();
  } catch (const Error&) {
    throw Error(kErrNotBackup);
  }
  if (!first || *first != "manifest.json") throw Error(kErrNotBackup);
  std::string text;
  std::vector<char> buf(kCopyBuffer);
  try {
    while (true) {
      size_t n = r.Read(buf.data(), buf.size());
      if (n == 0) break;
      text.append(buf.data(), n);
      if (static_cast<int64_t>(text.size()) > kManifestLimit) throw Error(kErrNotBackup);
    }
  } catch (const Error&) {
    throw Error(kErrNotBackup);
  }
  Manifest m = DecodeManifest(text);
  // The format is compared before the caller looks at any other field, because those have their
  // meaning only within this format.
  if (m.format != kFormat) throw Error(kErrNotBackup);
  return m;
}

std::string LastElement(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Manifest Extract(std::istream& in, const std::string& dir) {
  TarGzReader r(in);
  if (!r.Open()) throw Error(kErrNotBackup);
  Manifest m = ReadManifest(r);

  std::map<std::string, size_t> table_by_file;
  // Table names later become file names and parts of SQL statements, so only names known to
  // IsBackupTable pass, each with exactly the path derived from it.
  for (size_t i = 0; i < m.tables.size(); ++i) {
    const Table& t = m.tables[i];
    if (!store::IsBackupTable(t.name) || t.file != "tables/" + t.name + ".jsonl") {
      throw Corrupt(fmt::format("unexpected table {}", Quote(t.name)));
    }
    // emplace keeps the first of two equal keys. If the manifest lists a table twice, the second
    // index is never marked as seen, and the completeness check at the end refuses the archive.
    table_by_file.emplace(t.file, i);
  }
  std::map<std::string, size_t> file_by_path;
  for (size_t i = 0; i < m.files.size(); ++i) {
    if (!ValidFilePath(m.files[i].path)) {
      throw Corrupt(fmt::format("unexpected file {}", Quote(m.files[i].path)));
    }
    file_by_path.emplace(m.files[i].path, i);
  }

  Root root(dir);
  // One flag per manifest entry, shared by the loop and the final check. Together they make sure
  // that each listed file arrives exactly once.
  std::vector<bool> table_seen(m.tables.size()), file_seen(m.files.size());
  while (true) {
    std::optional<std::string> name;
    try {
      name = r.Next();
    } catch (const Error& e) {
      throw Corrupt(e);
    }
    if (!name) break;
    // Lookups use the cleaned name, and the output path comes from the manifest, never from the
    // name in the tar header.
    std::string clean = CleanPath(*name);
    if (auto it = file_by_path.find(clean); it != file_by_path.end()) {
      if (file_seen[it->second]) throw Corrupt(fmt::format("duplicate entry {}", Quote(*name)));
      file_seen[it->second] = true;
      const File& f = m.files[it->second];
      ExtractFile(r, root, f.path, f.sha256, f.size, LastElement(f.path));
      continue;
    }
    // A second entry for the same table fails the table_seen test and ends up as an unexpected
    // entry below.
    if (auto it = table_by_file.find(clean); it != table_by_file.end() && !table_seen[it->second]) {
      table_seen[it->second] = true;
      const Table& t = m.tables[it->second];
      // No line is longer than the line limit, so this bounds what a table entry can hold.
      int64_t limit = t.rows < 0 ? 0
                                 : (t.rows > (INT64_MAX / static_cast<int64_t>(kMaxLine + 2))
                                        ? INT64_MAX
                                        : t.rows * static_cast<int64_t>(kMaxLine + 2));
      ExtractFile(r, root, t.name + ".jsonl", t.sha256, limit, t.name + ".jsonl",
                  std::max<int64_t>(t.rows, 0));
      continue;
    }
    throw Corrupt(fmt::format("unexpected entry {}", Quote(*name)));
  }
  bool complete = std::all_of(table_seen.begin(), table_seen.end(), [](bool b) { return b; }) &&
                  std::all_of(file_seen.begin(), file_seen.end(), [](bool b) { return b; });
  // Entries that are absent from the archive raise no error in the loop, so they are caught here.
  if (!complete) throw Corrupt("missing table files");
  return m;
}

namespace {

// Lines of a file, one at a time: a line ends at a line feed, a carriage return before it is
// dropped, and the last line need not end with one.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // Returns false once the input is used up. "a\r\nb" gives "a", then "b" at the end of the file,
  // then false. The descriptor stays with the caller and must outlive the reader.
  bool Next(std::string& line) {
    while (true) {
      size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos) {
        line.assign(buf_, pos_, nl - pos_);
        pos_ = nl + 1;
        Trim(line);
        return true;
      }
      // Reached only when no line feed is buffered, so this keeps an endless line from growing the
      // buffer without bound.
      if (buf_.size() - pos_ > kMaxLine) throw Error("line too long");
      // Consumed text is dropped only when more input is needed, so the many short lines of one
      // chunk do not each move the buffer.
      buf_.erase(0, pos_);
      pos_ = 0;
      if (eof_) {
        if (buf_.empty()) return false;
        line.swap(buf_);
        buf_.clear();
        Trim(line);
        return true;
      }
      size_t old = buf_.size();
      buf_.resize(old + kLineChunk);
      size_t n = ReadSome(fd_, buf_.data() + old, kLineChunk, "read table file");
      // resize first made room for a whole chunk; this cuts it back to what was read, or the
      // unused zero bytes would count as text.
      buf_.resize(old + n);
      if (n == 0) eof_ = true;
    }
  }

 private:
  static void Trim(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// A guarded row's postponed columns, written together in one update.
struct LateRow {
  std::string table;
  std::string id;
  std::vector<std::string> columns;
  std::vector<Value> values;
};

bool SameValue(const Value& a, const Value& b) {
  // The types must agree before a typed accessor is used. Types without a case of their own are
  // compared by their text.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::kNull:
      return true;
    case Value::Type::kInt:
    case Value::Type::kBool:
      return a.int_value() == b.int_value();
    case Value::Type::kDouble:
      return a.double_value() == b.double_value();
    default:
      return a.text() == b.text();
  }
}

void LoadTable(const Context& ctx, store::Tx& tx, const std::string& dir, const Table& table,
               std::vector<LateRow>& late) {
  // The columns come from the database being filled, not from the manifest, and every one of them
  // must appear as a key in each line.
  const std::vector<Column> columns = store::TableColumns(ctx, tx, tx.kind(), table.name);
  std::vector<std::string> names;
  std::vector<bool> self_ref(columns.size());
  // An empty optional means the column is not guarded. One that holds a null Value means it is
  // guarded and NULL is its placeholder, so the two must not be confused.
  std::vector<std::optional<Value>> placeholder(columns.size());
  auto refs = SelfReferences().find(table.name);
  for (size_t i = 0; i < columns.size(); ++i) {
    names.push_back(columns[i].name);
    if (refs != SelfReferences().end()) {
      self_ref[i] = std::find(refs->second.begin(), refs->second.end(), columns[i].name) !=
                    refs->second.end();
    }
    for (const Guarded& g : kGuarded) {
      if (g.table == table.name && g.column == columns[i].name) {
        placeholder[i] = g.placeholder ? Value(*g.placeholder) : Value();
      }
    }
  }

  struct Later {
    std::string id;
    size_t column;
    Value value;
  };
  std::vector<Later> later;
  std::string path = JoinPath(dir, table.name + ".jsonl");
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw SysError("open " + path);
  LineReader reader(fd.get());
  std::string line;
  std::vector<Value> values(columns.size());
  // The rows go in multi-row statements, in the archive's order: a round trip per row made a
  // restore on PostgreSQL take as long as writing the data in the first place.
  const std::vector<std::string_view> column_names(names.begin(), names.end());
  const bool batched = !names.empty() && names.size() <= store::kInsertBatchMaxColumns;
  constexpr size_t kBatchRows = store::kInsertBatchRows[0];
  std::vector<Value> pending;
  auto flush = [&] {
    store::InsertBatch(ctx, tx, table.name, column_names, pending);
    pending.clear();
  };
  int64_t line_no = 0;
  while (reader.Next(line)) {
    ++line_no;
    JsonValue obj;
    try {
      obj = store::ParseJsonValue(line, kMaxDepth);
    } catch (const Error&) {
      throw Corrupt(fmt::format("line {}", line_no));
    }
    if (obj.type != JsonValue::Type::kObject) throw Corrupt(fmt::format("line {}", line_no));
    const JsonValue* id_value = obj.Find("id");
    // The id is kept as text, because held-back columns find their row again through it.
    std::string id = id_value != nullptr && id_value->type == JsonValue::Type::kString
                         ? id_value->text
                         : std::string();
    LateRow row_late;
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& col = columns[i];
      const JsonValue* v = obj.Find(col.name);
      if (v == nullptr) throw Corrupt(fmt::format("column {} missing", col.name));
      JsonValue decoded;
      if (col.kind == ColumnKind::kBytes && v->type != JsonValue::Type::kNull) {
        std::optional<std::vector<uint8_t>> bytes;
        if (v->type == JsonValue::Type::kString) bytes = Base64Decode(v->text, kBase64Std);
        if (!bytes) throw Corrupt(fmt::format("column {}", col.name));
        decoded.type = JsonValue::Type::kBytes;
        decoded.text.assign(bytes->begin(), bytes->end());
        // JSON has no binary type, so bytes arrive as base64. `decoded` is declared outside this
        // block because v points to it until ImportValue has run.
        v = &decoded;
      }
      try {
        values[i] = store::ImportValue(col.kind, *v);
      } catch (const Error& e) {
        throw errors::Wrap(fmt::format("column {}", col.name), e);
      }
      // A NULL refers to nothing and is inserted as it is, even in a guarded column with another
      // placeholder.
      if (values[i].IsNull()) continue;
      // Self-references are settled at the end of this table, while guarded columns wait for all
      // tables, so they go to separate lists.
      if (self_ref[i]) {
        later.push_back({id, i, std::move(values[i])});
        values[i] = Value();
      } else if (placeholder[i]) {
        if (!SameValue(values[i], *placeholder[i])) {
          row_late.columns.push_back(col.name);
          row_late.values.push_back(std::move(values[i]));
        }
        values[i] = *placeholder[i];
      }
    }
    if (batched) {
      std::move(values.begin(), values.end(), std::back_inserter(pending));
      // pending counts values, not rows: a batch of rows with 5 columns is full at 5 * kBatchRows.
      // The moved-from slots in `values` are all assigned again by the next line.
      if (pending.size() == kBatchRows * names.size()) flush();
    } else {
      store::InsertRow(ctx, tx, table.name, names, values);
    }
    if (!row_late.columns.empty()) {
      row_late.table = table.name;
      row_late.id = std::move(id);
      late.push_back(std::move(row_late));
    }
  }
  // Inserts the last, partly filled batch before the row updates below, which need their rows in
  // the table. It also runs when nothing is pending, so InsertBatch must accept an empty list.
  if (batched) flush();
  // Extraction only bounded the number of lines from above; here the count must match exactly.
  if (line_no != table.rows) {
    throw Corrupt(fmt::format("{} rows, manifest says {}", line_no, table.rows));
  }
  // Every row of the table is now present, so a parent_id may point to a row that came later in
  // the file.
  for (const Later& l : later) {
    store::SetColumnByID(ctx, tx, table.name, names[l.column], l.id, l.value);
  }
}

void MkdirAll(const std::string& dir) {
  std::string prefix;
  for (size_t i = 0; i <= dir.size(); ++i) {
    // Creates each parent in turn: "/srv/files" makes "/srv", then "/srv/files". The test i > 0
    // skips the leading slash, which would give an empty path, and directories that exist already
    // are accepted.
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      prefix = dir.substr(0, i);
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) throw SysError("mkdir " + prefix);
    }
  }
}

void RestoreFiles(const Manifest& m, const std::string& source, const std::string& files_dir) {
  if (m.files.empty()) return;
  MkdirAll(files_dir);
  Root src(source);
  Root dst(files_dir);
  std::vector<char> buf(kCopyBuffer);
  for (const File& f : m.files) {
    // `source` is already the "files" directory of the extracted archive, so the same
    // six-character prefix is dropped for both sides.
    std::string_view rel = std::string_view(f.path).substr(6);
    Fd in(src.OpenRead(rel));
    Fd out(dst.Create(rel));
    try {
      while (size_t n = ReadSome(in.get(), buf.data(), buf.size(), fmt::format("read {}", rel))) {
        WriteAll(out.get(), std::string_view(buf.data(), n), fmt::format("write {}", rel));
      }
      // Closed explicitly so that an error reported only at close is thrown rather than lost.
      out.Close(fmt::format("close {}", rel));
    } catch (const Error& e) {
      throw errors::Wrap("backup: restore file", e);
    }
  }
}

bool DatabaseEmpty(const Context& ctx, store::DB& db) {
  std::vector<std::string> tables = store::BackupTables();
  // These two are counted as well as the backup tables, so a database that holds nothing but
  // sessions is still not empty. Tables that do not exist count as empty.
  tables.emplace_back("sessions");
  tables.emplace_back("idempotency_keys");
  for (const std::string& t : tables) {
    if (store::TableExists(ctx, db, db.kind(), t) && store::CountRows(ctx, db, t) > 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

Manifest Backup(const Context& ctx, store::DB& db, std::ostream& out, std::string_view version,
                const std::string& files_dir, const clock::Clock& clock) {
  migrations::Runner runner = migrations::Migrator(db);
  int64_t schema = runner.Version(ctx);
  TempDir::RemoveStale(kBackupTempPrefix);
  TempDir tmp(kBackupTempPrefix);
  Manifest m;
  m.format = std::string(kFormat);
  m.vorlo_version = std::string(version);
  m.schema_version = schema;
  m.dialect = std::string(store::KindName(db.kind()));
  // Whole seconds only, as the time is also written into the tar headers.
  m.created_at = std::chrono::floor<std::chrono::seconds>(clock.Now());
  // All tables are dumped within one read transaction, and a table the database does not have is
  // left out of the manifest.
  db.ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    for (const std::string& name : store::BackupTables()) {
      if (!store::TableExists(c, tx, tx.kind(), name)) continue;
      try {
        m.tables.push_back(DumpTableToFile(c, tx, tx.kind(), name, tmp.path()));
      } catch (const Error& e) {
        throw errors::Wrap(fmt::format("backup: {}", name), e);
      }
    }
  });
  // Listed after the tables, so files stored while the dump ran are included too.
  m.files = ListFiles(files_dir);
  WriteArchive(out, m, tmp.path(), files_dir);
  return m;
}

Manifest BackupToFile(const Context& ctx, store::DB& db, const std::string& path,
                      std::string_view version, const std::string& files_dir,
                      const clock::Clock& clock) {
  AtomicFile file(path);
  // The stream buffer closes the descriptor it is given. A duplicate lets it do so while `file`
  // keeps its own open for Commit.
  int fd = ::dup(file.fd());
  if (fd < 0) throw SysError("open " + file.partial_path());
  Manifest m;
  {
    __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::out);
    std::ostream out(&buf);
    m = Backup(ctx, db, out, version, files_dir, clock);
    out.flush();
    bool ok = static_cast<bool>(out);
    // close runs first in the condition, so it is called even if the flush failed, and either
    // failure throws before Commit.
    if (buf.close() == nullptr || !ok) {
      throw Error(fmt::format("write {}: write failed", file.partial_path()));
    }
  }
  file.Commit();
  return m;
}

Manifest Restore(const Context& ctx, store::DB& db, std::istream& in, bool force,
                 const std::string& files_dir) {
  TempDir::RemoveStale(kRestoreTempPrefix);
  TempDir tmp(kRestoreTempPrefix);
  // The whole input is unpacked and verified here, so a damaged or truncated archive fails while
  // the database is still untouched.
  Manifest m = Extract(in, tmp.path());
  if (!m.files.empty() && files_dir.empty()) throw Error(kErrNoFilesDir);

  // Every check comes before the first change: a forced restore wipes the database only once
  // the archive is known to fit this executable's schema.
  migrations::Runner runner = migrations::Migrator(db);
  if (force) {
    int64_t latest = migrations::Latest(store::KindName(db.kind()));
    // Reset followed by Up ends at the latest schema, so the archive is compared with that version
    // and not with the one the database has now.
    if (latest != m.schema_version) throw SchemaMismatch(m.schema_version, latest);
    runner.Reset(ctx);
    runner.Up(ctx);
  }
  int64_t version = runner.Version(ctx);
  // Without `force` this is the only schema check, and nothing has been changed yet. After a
  // forced reset it confirms where Up arrived.
  if (version != m.schema_version) throw SchemaMismatch(m.schema_version, version);
  if (!DatabaseEmpty(ctx, db)) throw Error(kErrNotEmpty);

  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Rebuilt on every attempt: a retried transaction starts from nothing.
    std::vector<LateRow> late;
    for (const Table& t : m.tables) {
      try {
        LoadTable(c, tx, tmp.path(), t, late);
      } catch (const Error& e) {
        throw errors::Wrap(fmt::format("backup: restore {}", t.name), e);
      }
    }
    // Runs after the last table, in the same transaction, so a quote can now point to an option or
    // contract whose table was loaded after it.
    for (const LateRow& row : late) {
      try {
        store::SetColumnsByID(c, tx, row.table, row.columns, row.values, row.id);
      } catch (const Error& e) {
        std::string cols;
        for (const std::string& col : row.columns) cols += (cols.empty() ? "" : ",") + col;
        throw errors::Wrap(fmt::format("backup: restore {}.{}", row.table, cols), e);
      }
    }
  });
  // Starts only after RunInTx has returned, so no file is copied for a load that failed, and a
  // retried transaction does not copy them twice.
  RestoreFiles(m, JoinPath(tmp.path(), "files"), files_dir);
  return m;
}

}  // namespace vorlo::backup
