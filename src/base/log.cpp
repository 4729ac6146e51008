#include "base/log.h"

#include <algorithm>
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
void AppendTime(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto us = time_point_cast<microseconds>(t);
  auto day = floor<days>(us);
  year_month_day ymd{day};
  hh_mm_ss hms{floor<seconds>(us - day)};
  auto frac = (us - floor<seconds>(us)).count();
  char buf[40];
  char* end = fmt::format_to(buf, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                             static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                             hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (frac != 0) {
    char* dot = end;
    end = fmt::format_to(end, ".{:06d}", frac);
    while (end > dot + 1 && end[-1] == '0') --end;
  }
  *end++ = 'Z';
  out.append(buf, end);
}

std::string FormatTime(std::chrono::system_clock::time_point t) {
  std::string out;
  AppendTime(out, t);
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  return fmt::format("{}ms", static_cast<double>(d.count()) / 1e6);
}

// The value as text, redacted where it must be.
std::string ValueText(const Attr& a, bool* is_string) {
  *is_string = false;
  if (IsSecretKey(a.key)) {
    *is_string = true;
    return std::string(kRedacted);
  }
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *is_string = true;
          return RedactURLs(v);
        } else if constexpr (std::is_same_v<T, Secret>) {
          *is_string = true;
          return std::string(kRedacted);
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          return json::FormatDouble(v);
        } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
          *is_string = true;
          return FormatDuration(v);
        } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
          *is_string = true;
          return FormatTime(v);
        } else {
          return fmt::format("{}", v);
        }
      },
      a.value);
}

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= ' ' || c == '"' || c == '=' || c >= 0x7f) return true;
  }
  return false;
}

class LineHandler : public Handler {
 public:
  LineHandler(Format format, Level min_level, Sink sink, NowFunc now)
      : format_(format), min_level_(min_level), sink_(std::move(sink)), now_(std::move(now)) {}

  bool Enabled(Level level) const override {
    return static_cast<int>(level) >= static_cast<int>(min_level_);
  }

  void Handle(std::chrono::system_clock::time_point time, Level level, std::string_view message,
              const std::vector<Attr>& attrs) override {
    if (time == std::chrono::system_clock::time_point{} && now_) time = now_();
    std::string line = format_ == Format::kJSON ? JSONLine(time, level, message, attrs)
                                                : TextLine(time, level, message, attrs) + '\n';
    // Only the write is serialised, so that lines never interleave.
    std::lock_guard lock(mu_);
    sink_(line);
  }

 private:
  // The whole line, newline included, in one buffer.
  static std::string JSONLine(std::chrono::system_clock::time_point time, Level level,
                              std::string_view message, const std::vector<Attr>& attrs) {
    std::string out;
    out.reserve(160 + 48 * attrs.size());
    out += R"({"time":")";
    AppendTime(out, time);
    out += R"(","level":")";
    out += LevelName(level);
    out += R"(","msg":)";
    AppendText(out, message);
    for (const Attr& a : attrs) {
      out += ',';
      json::AppendString(out, a.key);
      out += ':';
      AppendValue(out, a);
    }
    out += "}\n";
    return out;
  }

  // A string value as JSON, URLs with credentials redacted.
  static void AppendText(std::string& out, std::string_view text) {
    if (text.find("://") == std::string_view::npos) {
      json::AppendString(out, text);
    } else {
      json::AppendString(out, RedactURLs(text));
    }
  }

  static void AppendValue(std::string& out, const Attr& a) {
    if (IsSecretKey(a.key)) {
      json::AppendString(out, kRedacted);
      return;
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            AppendText(out, v);
          } else if constexpr (std::is_same_v<T, Secret>) {
            json::AppendString(out, kRedacted);
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<T, double>) {
            out += json::FormatDouble(v);
          } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
            json::AppendString(out, FormatDuration(v));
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

  static std::string TextLine(std::chrono::system_clock::time_point time, Level level,
                              std::string_view message, const std::vector<Attr>& attrs) {
    auto field = [](std::string_view v) {
      return NeedsQuoting(v) ? json::QuoteString(v) : std::string(v);
    };
    std::string out = "time=" + FormatTime(time) + " level=" + std::string(LevelName(level)) +
                      " msg=" + field(RedactURLs(message));
    for (const Attr& a : attrs) {
      bool is_string = false;
      out += " " + a.key + "=" + field(ValueText(a, &is_string));
    }
    return out;
  }

  Format format_;
  Level min_level_;
  Sink sink_;
  NowFunc now_;
  std::mutex mu_;
};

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

std::shared_ptr<Handler> NewHandler(Format format, Level min_level, Sink sink, NowFunc now) {
  return std::make_shared<LineHandler>(format, min_level, std::move(sink), std::move(now));
}

Logger::Logger() : attrs_(std::make_shared<const std::vector<Attr>>()) {}

Logger::Logger(std::shared_ptr<Handler> handler)
    : handler_(std::move(handler)), attrs_(std::make_shared<const std::vector<Attr>>()) {}

Logger Logger::With(std::initializer_list<Attr> attrs) const {
  return With(std::vector<Attr>(attrs));
}

Logger Logger::With(std::vector<Attr> attrs) const {
  Logger out = *this;
  auto merged = std::make_shared<std::vector<Attr>>(*attrs_);
  merged->insert(merged->end(), std::make_move_iterator(attrs.begin()),
                 std::make_move_iterator(attrs.end()));
  out.attrs_ = std::move(merged);
  return out;
}

bool Logger::Enabled(Level level) const { return handler_ && handler_->Enabled(level); }

void Logger::Log(Level level, std::string_view message, std::initializer_list<Attr> attrs) const {
  if (!Enabled(level)) return;
  std::vector<Attr> all(*attrs_);
  all.insert(all.end(), attrs.begin(), attrs.end());
  handler_->Handle({}, level, message, all);
}

void Logger::Log(Level level, std::string_view message, const std::vector<Attr>& attrs) const {
  if (!Enabled(level)) return;
  std::vector<Attr> all(*attrs_);
  all.insert(all.end(), attrs.begin(), attrs.end());
  handler_->Handle({}, level, message, all);
}

}  // namespace vorlo::log
