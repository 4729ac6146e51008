#include "base/log.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <cctype>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "base/json.h"

namespace vorlo::log {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// RFC 3339 with nanoseconds trimmed the way Go's slog writes times, in UTC, appended to `out`.
// Written by hand: this runs for every log line, and a strftime-style format costs far more.
// A thread keeps the text of the last second it wrote: most lines fall into the same one.
void AppendTime(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto us = time_point_cast<microseconds>(t);
  auto sec = floor<seconds>(us);
  thread_local sys_seconds cached_sec = sys_seconds::min();
  thread_local char cached[32];
  thread_local size_t cached_len = 0;
  if (sec != cached_sec) {
    auto day = floor<days>(sec);
    year_month_day ymd{day};
    hh_mm_ss hms{sec - day};
    char* end = fmt::format_to(cached, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}",
                               static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                               static_cast<unsigned>(ymd.day()), hms.hours().count(),
                               hms.minutes().count(), hms.seconds().count());
    cached_len = static_cast<size_t>(end - cached);
    cached_sec = sec;
  }
  char buf[48];
  std::memcpy(buf, cached, cached_len);
  char* end = buf + cached_len;
  auto frac = static_cast<unsigned>((us - sec).count());  // 0 ..< 1,000,000
  if (frac != 0) {
    char* dot = end;
    *end++ = '.';
    for (unsigned div = 100000; div > 0; div /= 10) *end++ = static_cast<char>('0' + frac / div % 10);
    while (end > dot + 1 && end[-1] == '0') --end;
  }
  *end++ = 'Z';
  out.append(buf, end);
}

void AppendDuration(std::string& out, std::chrono::nanoseconds d) {
  fmt::format_to(std::back_inserter(out), "{}ms", static_cast<double>(d.count()) / 1e6);
}

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= ' ' || c == '"' || c == '=' || c >= 0x7f) return true;
  }
  return false;
}

// A text field of a text line: bare when it can be, else quoted.
void AppendField(std::string& out, std::string_view v) {
  if (NeedsQuoting(v)) {
    json::AppendString(out, v);
  } else {
    out += v;
  }
}

// The text of an attribute value, URLs with credentials redacted; `redacted` keeps a copy when
// one was needed.
std::string_view TextOf(std::string_view text, std::string& redacted) {
  if (text.find("://") == std::string_view::npos) return text;
  redacted = RedactURLs(text);
  return redacted;
}

// IsSecretKey of keys already seen on this thread, by their text: the lines of one kind name
// the same few attributes again and again. A slot holds the last short key that fell on it.
struct KeyVerdict {
  uint8_t size = 0;  // 0: empty
  bool secret = false;
  char text[30];
};

thread_local KeyVerdict key_verdicts[64];

bool SecretKey(std::string_view key) {
  if (key.empty() || key.size() > sizeof(KeyVerdict::text)) return IsSecretKey(key);
  auto at = [&](size_t i) { return static_cast<unsigned char>(key[i]); };
  size_t slot = (key.size() * 7 + at(0) * 3 + at(key.size() / 2) * 5 + at(key.size() - 1)) % 64;
  KeyVerdict& v = key_verdicts[slot];
  if (v.size == key.size() && std::memcmp(v.text, key.data(), key.size()) == 0) return v.secret;
  bool secret = IsSecretKey(key);
  v.size = static_cast<uint8_t>(key.size());
  v.secret = secret;
  std::memcpy(v.text, key.data(), key.size());
  return secret;
}

class LineHandler;

// The lines that a thread's open Batch keeps, per batched handler.
struct Pending {
  std::shared_ptr<LineHandler> handler;
  std::string lines;
};

// Past this many bytes kept, a batch flushes at once.
constexpr size_t kBatchBytes = 48 * 1024;

struct ThreadBatch {
  int depth = 0;
  size_t bytes = 0;
  std::vector<Pending> pending;
};

thread_local ThreadBatch thread_batch;

void FlushThreadBatch();

class LineHandler : public Handler, public std::enable_shared_from_this<LineHandler> {
 public:
  LineHandler(Format format, Level min_level, Sink sink, NowFunc now, bool batched)
      : format_(format),
        min_level_(min_level),
        batched_(batched),
        sink_(std::move(sink)),
        now_(std::move(now)) {}

  bool Enabled(Level level) const override {
    return static_cast<int>(level) >= static_cast<int>(min_level_);
  }

  void Handle(std::chrono::system_clock::time_point time, Level level, std::string_view message,
              std::span<const Attr> bound, std::span<const Attr> attrs) override {
    if (time == std::chrono::system_clock::time_point{} && now_) time = now_();
    if (batched_ && thread_batch.depth > 0) {
      Pending& p = PendingOfThisThread();
      size_t before = p.lines.size();
      AppendLine(p.lines, time, level, message, bound, attrs);
      thread_batch.bytes += p.lines.size() - before;
      if (thread_batch.bytes > kBatchBytes) FlushThreadBatch();
      return;
    }
    // Formatted into a buffer that the thread keeps for its next line (a fresh one when a sink
    // logs from within its own write).
    thread_local std::string scratch;
    thread_local bool in_use = false;
    std::string local;
    std::string& out = in_use ? local : scratch;
    bool took = !in_use;
    in_use = true;
    out.clear();
    try {
      AppendLine(out, time, level, message, bound, attrs);
      Write(out);
    } catch (...) {
      if (took) in_use = false;
      throw;
    }
    if (took) in_use = false;
    if (scratch.capacity() > 64 * 1024) std::string().swap(scratch);
  }

  // Hands whole lines to the sink; only the write is serialised, so that lines never interleave.
  void Write(std::string_view lines) {
    std::lock_guard lock(mu_);
    sink_(lines);
  }

 private:
  Pending& PendingOfThisThread() {
    for (Pending& p : thread_batch.pending) {
      if (p.handler.get() == this) return p;
    }
    thread_batch.pending.push_back(Pending{shared_from_this(), {}});
    return thread_batch.pending.back();
  }

  void AppendLine(std::string& out, std::chrono::system_clock::time_point time, Level level,
                  std::string_view message, std::span<const Attr> bound,
                  std::span<const Attr> attrs) const {
    if (format_ == Format::kJSON) {
      out += R"({"time":")";
      AppendTime(out, time);
      out += R"(","level":")";
      out += LevelName(level);
      out += R"(","msg":)";
      AppendJSONText(out, message);
      for (std::span<const Attr> group : {bound, attrs}) {
        for (const Attr& a : group) {
          out += ',';
          json::AppendString(out, a.key);
          out += ':';
          AppendJSONValue(out, a);
        }
      }
      out += "}\n";
      return;
    }
    out += "time=";
    AppendTime(out, time);
    out += " level=";
    out += LevelName(level);
    out += " msg=";
    std::string redacted;
    AppendField(out, TextOf(message, redacted));
    for (std::span<const Attr> group : {bound, attrs}) {
      for (const Attr& a : group) {
        out += ' ';
        out += a.key;
        out += '=';
        AppendTextValue(out, a);
      }
    }
    out += '\n';
  }

  // A string value as JSON, URLs with credentials redacted.
  static void AppendJSONText(std::string& out, std::string_view text) {
    std::string redacted;
    json::AppendString(out, TextOf(text, redacted));
  }

  static void AppendJSONValue(std::string& out, const Attr& a) {
    if (SecretKey(a.key)) {
      json::AppendString(out, kRedacted);
      return;
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
            AppendJSONText(out, v);
          } else if constexpr (std::is_same_v<T, Secret>) {
            json::AppendString(out, kRedacted);
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<T, double>) {
            out += json::FormatDouble(v);
          } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
            out += '"';
            AppendDuration(out, v);
            out += '"';
          } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
            out += '"';
            AppendTime(out, v);
            out += '"';
          } else {
            fmt::format_to(std::back_inserter(out), "{}", v);
          }
        },
        a.value);
  }

  static void AppendTextValue(std::string& out, const Attr& a) {
    if (SecretKey(a.key)) {
      out += kRedacted;
      return;
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
            std::string redacted;
            AppendField(out, TextOf(v, redacted));
          } else if constexpr (std::is_same_v<T, Secret>) {
            out += kRedacted;
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<T, double>) {
            AppendField(out, json::FormatDouble(v));
          } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
            std::string d;
            AppendDuration(d, v);
            AppendField(out, d);
          } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
            AppendTime(out, v);
          } else {
            fmt::format_to(std::back_inserter(out), "{}", v);
          }
        },
        a.value);
  }

  Format format_;
  Level min_level_;
  bool batched_;
  Sink sink_;
  NowFunc now_;
  std::mutex mu_;
};

void FlushThreadBatch() {
  ThreadBatch& b = thread_batch;
  if (b.bytes == 0) return;
  b.bytes = 0;
  // Taken out first: a sink that logs again starts a fresh list.
  std::vector<Pending> pending = std::move(b.pending);
  b.pending.clear();
  for (Pending& p : pending) {
    if (p.lines.empty()) continue;
    try {
      p.handler->Write(p.lines);
    } catch (...) {
      // No caller to tell: a sink that fails loses these lines, as it would one at a time.
    }
  }
  // The buffers stay with the thread for its next batch, unless one grew large.
  if (b.pending.empty()) {
    for (Pending& p : pending) {
      p.lines.clear();
      if (p.lines.capacity() > 4 * kBatchBytes) std::string().swap(p.lines);
    }
    b.pending = std::move(pending);
  }
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
  }
  return "INFO";
}

bool IsSecretKey(std::string_view key) {
  static constexpr std::string_view kWords[] = {
      "password", "passwd", "secret", "token", "authorization", "cookie", "api_key", "apikey",
      "private_key", "card_number", "cvc", "cvv", "pan", "otp", "totp", "key_material"};
  // Keys are short: lower-cased on the stack, a long one on the heap.
  char small[64];
  std::string large;
  char* buf = small;
  if (key.size() > sizeof(small)) {
    large.resize(key.size());
    buf = large.data();
  }
  for (size_t i = 0; i < key.size(); ++i) {
    buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  }
  std::string_view k(buf, key.size());
  if (k == "key") return true;
  for (std::string_view w : kWords) {
    if (k == w) return true;
    if (k.size() < w.size()) continue;
    // Whole words inside snake_case names: "smtp_password", "reset_token_hash" stays
    // secret too, "token_prefix" does not.
    auto pos = k.find(w);
    while (pos != std::string::npos) {
      bool start = pos == 0 || k[pos - 1] == '_' || k[pos - 1] == '.';
      size_t end = pos + w.size();
      bool stop = end == k.size() || k[end] == '_' || k[end] == '.';
      if (start && stop && k.substr(end) != "_prefix" && k.substr(end) != "_id") return true;
      pos = k.find(w, pos + 1);
    }
  }
  return false;
}

std::string RedactURLs(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t scheme_end = text.find("://", i);
    if (scheme_end == std::string_view::npos) break;
    size_t auth_start = scheme_end + 3;
    size_t auth_end = auth_start;
    while (auth_end < text.size() && text[auth_end] != '/' && text[auth_end] != '?' &&
           text[auth_end] != '#' && !std::isspace(static_cast<unsigned char>(text[auth_end]))) {
      ++auth_end;
    }
    std::string_view authority = text.substr(auth_start, auth_end - auth_start);
    size_t at = authority.rfind('@');
    out.append(text.substr(i, auth_start - i));
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      size_t colon = userinfo.find(':');
      if (colon != std::string_view::npos) {
        out.append(userinfo.substr(0, colon));
        out.append(":xxxxx");
      } else {
        out.append(userinfo);
      }
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    i = auth_end;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::shared_ptr<Handler> NewHandler(Format format, Level min_level, Sink sink, NowFunc now,
                                    bool batched) {
  return std::make_shared<LineHandler>(format, min_level, std::move(sink), std::move(now),
                                       batched);
}

Batch::Batch() { ++thread_batch.depth; }

Batch::~Batch() {
  if (--thread_batch.depth == 0) FlushThreadBatch();
}

void Batch::Flush() { FlushThreadBatch(); }

// Owned copies of the keys and texts of bound attributes; the Attrs point into `text`, whose
// elements never move.
struct Logger::Bound {
  std::deque<std::string> text;
  std::vector<Attr> attrs;

  void Add(const Attr& a) {
    std::string_view key = text.emplace_back(a.key);
    Attr::Value value = a.value;
    if (auto* v = std::get_if<std::string_view>(&value)) {
      value = std::string_view(text.emplace_back(*v));
    } else if (auto* s = std::get_if<std::string>(&value)) {
      value = std::string_view(text.emplace_back(std::move(*s)));
    } else if (auto* secret = std::get_if<Secret>(&value)) {
      secret->value = text.emplace_back(secret->value);
    }
    Attr out(key, 0);
    out.value = std::move(value);
    attrs.push_back(std::move(out));
  }
};

Logger::Logger() = default;

Logger::Logger(std::shared_ptr<Handler> handler) : handler_(std::move(handler)) {}

Logger Logger::With(std::initializer_list<Attr> attrs) const {
  return With(std::vector<Attr>(attrs));
}

Logger Logger::With(std::vector<Attr> attrs) const {
  Logger out = *this;
  auto merged = std::make_shared<Bound>();
  if (bound_) {
    for (const Attr& a : bound_->attrs) merged->Add(a);
  }
  for (const Attr& a : attrs) merged->Add(a);
  out.bound_ = std::move(merged);
  return out;
}

bool Logger::Enabled(Level level) const { return handler_ && handler_->Enabled(level); }

void Logger::Log(Level level, std::string_view message, std::initializer_list<Attr> attrs) const {
  if (!Enabled(level)) return;
  std::span<const Attr> bound;
  if (bound_) bound = bound_->attrs;
  handler_->Handle({}, level, message, bound, std::span<const Attr>(attrs.begin(), attrs.size()));
}

void Logger::Log(Level level, std::string_view message, const std::vector<Attr>& attrs) const {
  if (!Enabled(level)) return;
  std::span<const Attr> bound;
  if (bound_) bound = bound_->attrs;
  handler_->Handle({}, level, message, bound, attrs);
}

}  // namespace vorlo::log
