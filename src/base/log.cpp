#include "base/log.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/json.h"

namespace vorlo::log {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// RFC 3339 with nanoseconds trimmed the way Go's slog writes times, in UTC.
std::string FormatTime(std::chrono::system_clock::time_point t) {
  auto us = std::chrono::time_point_cast<std::chrono::microseconds>(t);
  auto secs = std::chrono::floor<std::chrono::seconds>(us);
  auto frac = (us - secs).count();
  std::string out = fmt::format("{:%Y-%m-%dT%H:%M:%S}", secs);
  if (frac != 0) {
    std::string digits = fmt::format("{:06d}", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "Z";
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
                                                : TextLine(time, level, message, attrs);
    line.push_back('\n');
    std::lock_guard lock(mu_);
    sink_(line);
  }

 private:
  static std::string JSONLine(std::chrono::system_clock::time_point time, Level level,
                              std::string_view message, const std::vector<Attr>& attrs) {
    json::Writer w;
    w.BeginObject();
    w.Key("time").String(FormatTime(time));
    w.Key("level").String(LevelName(level));
    w.Key("msg").String(RedactURLs(message));
    for (const Attr& a : attrs) {
      bool is_string = false;
      std::string text = ValueText(a, &is_string);
      w.Key(a.key);
      if (is_string) {
        w.String(text);
      } else {
        w.Raw(text);
      }
    }
    w.EndObject();
    return w.Take();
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
  std::string k = Lower(key);
  if (k == "key") return true;
  for (std::string_view w : kWords) {
    if (k == w) return true;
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
