/*
 * Makes and checks row ids, keeps JSON documents and string lists as text, resolves organisation
 * and marina scopes against the database, and packs ids into pagination cursors. An id joins a
 * clock stamp, kept strictly increasing under one process-wide mutex, with a random word from a
 * pool held per thread. ValidID is the check the parts share: the resolvers apply it before their
 * query and DecodeCursor applies it after unpacking. Bad input surfaces as an Error, while a
 * failed random source or a value that cannot be encoded is a Panic.
 */
#include "store/db/types.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json.h"
#include "base/json_depth.h"
#include "store/db/errors.h"
#include "store/db/runner.h"

namespace vorlo::store {
namespace {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from `got` until the buffer is full. Another failure panics, because an id without its random
// part could equal one made by another process.
void FillRandom(void* out, size_t size) {
  auto* p = static_cast<char*>(out);
  size_t got = 0;
  while (got < size) {
    ssize_t r = ::getrandom(p + got, size - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw Panic("store: random source failed for a new id");
    }
    got += static_cast<size_t>(r);
  }
}

// Bumped in the child of every fork, so that a child never reuses the random words its parent
// had drawn: two processes would otherwise make the same ids in the same microsecond.
std::atomic<uint64_t> fork_generation{0};

// The random words of new ids, drawn from the kernel 32 at a time per thread instead of one
// system call per id (a change writing an audit row and an event per row makes hundreds).
uint64_t RandomUint64() {
  // The static runs the registration once per process, whichever thread arrives first. A child
  // inherits the handler, so a fork made by the child bumps the counter again.
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1); });
    return true;
  }();
  (void)registered;
  struct Pool {
    uint64_t words[32];
    size_t left = 0;
    uint64_t generation = 0;
  };
  thread_local Pool pool;
  const uint64_t generation = fork_generation.load(std::memory_order_relaxed);
  // A differing generation means the words were copied from the parent by fork, so they are
  // discarded even if some are left. A new thread starts with left = 0 and fills its pool on first
  // use.
  if (pool.left == 0 || pool.generation != generation) {
    FillRandom(pool.words, sizeof pool.words);
    pool.left = std::size(pool.words);
    pool.generation = generation;
  }
  // Words are taken from the end of the array, and the slot is cleared so that a word already in
  // an id does not stay in the pool.
  const uint64_t v = pool.words[--pool.left];
  pool.words[pool.left] = 0;
  return v;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kCursorPrefix = "c1:";

MarinaScope ResolveMarina(const Context& ctx, Runner& runner, std::string_view marina_id,
                          bool admit_archived) {
  // Checked before the query, so a malformed id costs no statement.
  if (!ValidID(marina_id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(
      ctx, "SELECT id, organization_id, archived_at FROM marinas WHERE id = ? LIMIT 1",
      {std::string(marina_id)});
  if (!row) throw Error(kErrNotFound);
  if (!row->IsNull(2) && !admit_archived) throw Error(kErrNotFound);
  // The scope takes both ids from the row, not from the argument, so it holds them as they are
  // stored.
  return MarinaScope::Unchecked(row->Text(0), row->Text(1));
}

}  // namespace

std::string NewID() {
  static std::mutex mu;
  static uint64_t last = 0;  // 48 bits of milliseconds, 12 bits of sequence
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  uint64_t ms = static_cast<uint64_t>(ns / 1000000);
  // The part below a millisecond is at most 999999 ns, and 999999 >> 8 is 3906, which fits the 12
  // sequence bits. One step is 256 ns: 500000 ns gives 1953.
  uint64_t seq = static_cast<uint64_t>(ns % 1000000) >> 8;
  uint64_t stamp = (ms << 12) | seq;
  {
    std::lock_guard lock(mu);
    // When the clock stands still or steps back, numbering goes on from the last stamp issued.
    // Adding 1 to sequence 4095 carries into the milliseconds, so the order holds even then, with
    // the stamp running ahead of the clock.
    if (stamp <= last) stamp = last + 1;
    last = stamp;
  }
  uint64_t rnd = RandomUint64();
  uint8_t b[16];
  uint64_t millis = stamp >> 12;
  // The most significant byte goes first, so comparing two ids as text compares their stamps.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(millis >> (40 - 8 * i));
  b[6] = static_cast<uint8_t>(0x70 | ((stamp >> 8) & 0x0f));
  b[7] = static_cast<uint8_t>(stamp & 0xff);
  // The two top bits are the variant and six random bits follow, so this byte lies between 0x80
  // and 0xbf and its first hex digit is 8, 9, a or b.
  b[8] = static_cast<uint8_t>(0x80 | ((rnd >> 56) & 0x3f));
  for (int i = 9; i < 16; ++i) b[i] = static_cast<uint8_t>(rnd >> (8 * (15 - i)));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

bool ValidID(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (id[i] != '-') return false;
    } else if (HexValue(id[i]) < 0) {
      return false;
    }
  }
  return true;
}

// Malformed ids are dropped without an error; duplicates stay.
std::vector<std::string> ValidIDs(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    if (ValidID(id)) out.push_back(id);
  }
  return out;
}

JSON JSON::Compact() const {
  // Text without whitespace outside its strings comes back unchanged whether it is JSON or not,
  // so it is not parsed: what the process writes itself (every event's payload) is such text.
  if (empty() || !json::SpaceOutsideStrings(bytes_)) return *this;
  try {
    // The parse is only a check and its result is dropped; the loop below works on the original
    // bytes, so key order and number spelling survive.
    json::Parse(bytes_, json::ParseOptions{.max_depth = 1000});
  } catch (const Error&) {
    return *this;
  }
  // Whitespace outside strings is insignificant; strings are copied byte for byte so their
  // escapes stay as they were written.
  std::string out;
  out.reserve(bytes_.size());
  bool in_string = false;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    char c = bytes_[i];
    if (in_string) {
      out += c;
      // A backslash takes the next character along with it, so an escaped quote does not end the
      // string and an escaped backslash does not escape the quote after it.
      if (c == '\\' && i + 1 < bytes_.size()) {
        out += bytes_[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return JSON(std::move(out));
}

JSON MustJSON(const nlohmann::ordered_json& value) {
  try {
    return JSON(json::Encode(value, /*sort_keys=*/true));
  } catch (const std::exception& e) {
    throw Panic(fmt::format("store: marshal json: {}", e.what()));
  }
}

std::string Strings::Encode() const {
  json::Writer w;
  w.BeginArray();
  for (const std::string& s : *this) w.String(s);
  w.EndArray();
  return w.Take();
}

Strings Strings::Decode(const std::optional<std::string>& text) {
  if (!text) return Strings();
  nlohmann::ordered_json doc;
  try {
    doc = json::Parse(*text);
  } catch (const Error& e) {
    throw errors::Wrap("store: scan Strings", e);
  }
  if (doc.is_null()) return Strings();
  auto bad = [] {
    return Error("store: scan Strings: json: cannot decode a value that is not a list of strings");
  };
  if (!doc.is_array()) throw bad();
  Strings out;
  out.reserve(doc.size());
  for (const auto& v : doc) {
    // One element of another type fails the whole list; nothing is skipped or converted.
    if (!v.is_string()) throw bad();
    out.push_back(v.get<std::string>());
  }
  return out;
}

MarinaScope ResolveMarinaScope(const Context& ctx, Runner& runner, std::string_view marina_id) {
  return ResolveMarina(ctx, runner, marina_id, false);
}

MarinaScope SystemMarinaScope(const Context& ctx, Runner& runner, std::string_view marina_id) {
  return ResolveMarina(ctx, runner, marina_id, true);
}

OrgScope ResolveOrgScope(const Context& ctx, Runner& runner, std::string_view org_id) {
  if (!ValidID(org_id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(ctx, "SELECT id FROM organizations WHERE id = ? LIMIT 1",
                             {std::string(org_id)});
  if (!row) throw Error(kErrNotFound);
  // The constructor is private and this function is its friend, so apart from copies a scope that
  // holds an id comes from here.
  return OrgScope(row->Text(0));
}

// The comparisons run in 64 bits before the cast, so a huge limit becomes 200 instead of being cut
// to its low bits.
int ClampLimit(int64_t limit) {
  if (limit <= 0) return kDefaultLimit;
  if (limit > kMaxLimit) return kMaxLimit;
  return static_cast<int>(limit);
}

// Prefix and id make 3 + 36 = 39 bytes, which is 13 groups of three and so 52 characters with
// nothing to pad. The id is not checked here; DecodeCursor does that.
std::string EncodeCursor(std::string_view id) {
  std::string raw(kCursorPrefix);
  raw += id;
  return Base64Encode(raw, kBase64RawURL);
}

std::string DecodeCursor(std::string_view cursor) {
  if (cursor.empty()) return {};
  auto bytes = Base64Decode(cursor, kBase64RawURL);
  if (!bytes) throw Error(kErrInvalidCursor);
  std::string raw(bytes->begin(), bytes->end());
  // Exactly 39 bytes must come out, which leaves 36 for the id once the prefix is cut off.
  if (raw.size() != kCursorPrefix.size() + 36 || !raw.starts_with(kCursorPrefix)) {
    throw Error(kErrInvalidCursor);
  }
  std::string id = raw.substr(kCursorPrefix.size());
  if (!ValidID(id)) throw Error(kErrInvalidCursor);
  return id;
}

}  // namespace vorlo::store
