// Small text helpers of the middleware (private to the package).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace vorlo::http::middleware::internal {

// Without leading and trailing spaces and tabs.
inline std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "application/json" or a type ending in "+json" (lower-case input).
inline bool IsJSONType(std::string_view t) {
  return t == "application/json" || (t.size() >= 5 && t.substr(t.size() - 5) == "+json");
}

}  // namespace vorlo::http::middleware::internal
