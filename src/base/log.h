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

struct Attr {
  using Value = std::variant<std::string, int64_t, uint64_t, double, bool,
                             std::chrono::nanoseconds, std::chrono::system_clock::time_point,
                             Secret>;

  Attr(std::string_view k, std::string_view v) : key(k), value(std::string(v)) {}
  Attr(std::string_view k, const char* v) : key(k), value(std::string(v)) {}
  Attr(std::string_view k, const std::string& v) : key(k), value(v) {}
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

  std::string key;
  Value value;
};

// Receives finished records. Implementations must be thread-safe.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual bool Enabled(Level level) const = 0;
  virtual void Handle(std::chrono::system_clock::time_point time, Level level,
                      std::string_view message, const std::vector<Attr>& attrs) = 0;
};

enum class Format { kJSON, kText };

using Sink = std::function<void(std::string_view line)>;  // one line, newline included
using NowFunc = std::function<std::chrono::system_clock::time_point()>;

// A handler writing one line per record to `sink`, records below `min_level` dropped.
std::shared_ptr<Handler> NewHandler(Format format, Level min_level, Sink sink, NowFunc now);

class Logger {
 public:
  // A logger that drops everything.
  Logger();
  explicit Logger(std::shared_ptr<Handler> handler);

  // A logger that adds `attrs` to every record.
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
  std::shared_ptr<Handler> handler_;
  std::shared_ptr<const std::vector<Attr>> attrs_;
};

// True when an attribute with this key must never show its value.
bool IsSecretKey(std::string_view key);
// Replaces the password of URLs with credentials in `text` by "xxxxx".
std::string RedactURLs(std::string_view text);

}  // namespace vorlo::log
