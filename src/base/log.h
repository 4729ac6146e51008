// The structured logger: JSON lines or text, levels debug/info/warn/error, key/value attributes.
// It never prints a secret: attributes whose key names a secret (password, token, secret, key,
// authorization, cookie, card data) are written as "[REDACTED]", and URLs with credentials have
// their password replaced. Loggers are cheap values and may be shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace vorlo::log {

enum class Level { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view LevelName(Level level);

// An attribute value. A Secret is always written redacted.
struct Secret {
  std::string_view value;
};

// A key and its value. Text is borrowed, not copied: an Attr given to Log lives only for that
// call, so the key and a text value must outlive it (a temporary std::string is moved in and
// owned instead). Logger::With keeps copies of what it is given.
struct Attr {
  using Value = std::variant<std::string_view, int64_t, uint64_t, double, bool,
                             std::chrono::nanoseconds, std::chrono::system_clock::time_point,
                             Secret, std::string>;

  Attr(std::string_view k, std::string_view v) : key(k), value(v) {}
  Attr(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
  Attr(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
  Attr(std::string_view k, std::string&& v) : key(k), value(std::move(v)) {}
  Attr(std::string_view k, int v) : key(k), value(int64_t{v}) {}
  Attr(std::string_view k, long v) : key(k), value(int64_t{v}) {}
  Attr(std::string_view k, long long v) : key(k), value(int64_t{v}) {}
  Attr(std::string_view k, unsigned v) : key(k), value(uint64_t{v}) {}
  Attr(std::string_view k, unsigned long v) : key(k), value(uint64_t{v}) {}
  Attr(std::string_view k, unsigned long long v) : key(k), value(uint64_t{v}) {}
  Attr(std::string_view k, double v) : key(k), value(v) {}
  Attr(std::string_view k, bool v) : key(k), value(v) {}
  Attr(std::string_view k, std::chrono::nanoseconds v) : key(k), value(v) {}
  Attr(std::string_view k, std::chrono::system_clock::time_point v) : key(k), value(v) {}
  Attr(std::string_view k, Secret v) : key(k), value(v) {}
  Attr(std::string_view k, const std::exception& e) : key(k), value(std::string(e.what())) {}

  std::string_view key;
  Value value;
};

// Receives finished records: the attributes a logger carries (`bound`, from With) and those of
// the call (`attrs`), in that order. Implementations must be thread-safe.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual bool Enabled(Level level) const = 0;
  virtual void Handle(std::chrono::system_clock::time_point time, Level level,
                      std::string_view message, std::span<const Attr> bound,
                      std::span<const Attr> attrs) = 0;
};

enum class Format { kJSON, kText };

// Receives whole lines, newline included: one line per call, or, for a handler made with
// `batched`, the lines of a Batch at once. Calls never overlap.
using Sink = std::function<void(std::string_view lines)>;
using NowFunc = std::function<std::chrono::system_clock::time_point()>;

// A handler writing one line per record to `sink`, records below `min_level` dropped. With
// `batched`, the lines that a thread writes while a Batch is open on it reach the sink together
// when the batch flushes (a sink that writes to a file then costs one system call per batch).
std::shared_ptr<Handler> NewHandler(Format format, Level min_level, Sink sink, NowFunc now,
                                    bool batched = false);

// Opens a batch on the calling thread, for a thread that runs many short tasks between waits
// (an event loop): the lines of batched handlers are kept until Flush, which hands each
// handler's lines to its sink in one call, in the order they were written, before the thread
// waits. The destructor flushes, so no line is lost when the thread ends. A batch also flushes
// by itself once it holds more than a few tens of KiB. Not shareable between threads; nested
// batches flush with the outermost.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Hands the kept lines to their sinks now.
  void Flush();
};

class Logger {
 public:
  // A logger that drops everything.
  Logger();
  explicit Logger(std::shared_ptr<Handler> handler);

  // A logger that adds `attrs` to every record; it keeps copies of their keys and texts.
  Logger With(std::initializer_list<Attr> attrs) const;
  Logger With(std::vector<Attr> attrs) const;

  bool Enabled(Level level) const;
  void Log(Level level, std::string_view message, std::initializer_list<Attr> attrs = {}) const;
  void Log(Level level, std::string_view message, const std::vector<Attr>& attrs) const;
  void Debug(std::string_view m, std::initializer_list<Attr> a = {}) const { Log(Level::kDebug, m, a); }
  void Info(std::string_view m, std::initializer_list<Attr> a = {}) const { Log(Level::kInfo, m, a); }
  void Warn(std::string_view m, std::initializer_list<Attr> a = {}) const { Log(Level::kWarn, m, a); }
  void Error(std::string_view m, std::initializer_list<Attr> a = {}) const { Log(Level::kError, m, a); }

 private:
  struct Bound;
  std::shared_ptr<Handler> handler_;
  std::shared_ptr<const Bound> bound_;  // null when nothing is bound
};

// True when an attribute with this key must never show its value.
bool IsSecretKey(std::string_view key);
// Replaces the password of URLs with credentials in `text` by "xxxxx".
std::string RedactURLs(std::string_view text);

}  // namespace vorlo::log
