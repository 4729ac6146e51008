/*
 * Stores, edits and searches header fields by linear scans that fold ASCII case in names. Get and
 * Has rest on Find, which stops at the first match, while Values and Del go through the whole
 * list. Views handed out point into the stored strings, so a later Set, Add or Del can invalidate
 * them.
 */
#include "http/server/headers.h"

#include <algorithm>

namespace vorlo::http::server {
namespace {

// Independent of the locale, unlike std::tolower; bytes outside A-Z pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The fields a Headers makes room for with its first one.
constexpr size_t kFirstRoom = 16;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Headers::Get(std::string_view name) const {
  auto v = Find(name);
  return v ? *v : std::string_view();
}

std::optional<std::string_view> Headers::Find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualFold(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : fields_) {
    if (EqualFold(k, name)) out.emplace_back(v);
  }
  return out;
}

bool Headers::Has(std::string_view name) const { return Find(name).has_value(); }

void Headers::Set(std::string_view name, std::string_view value) {
  // The new field lands at the end, not in the old one's place. Neither argument may view a field
  // removed here, as Add copies them only afterwards.
  Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  // An answer carries a dozen fields or so: room for them at once, not by doubling.
  if (fields_.capacity() == 0) fields_.reserve(kFirstRoom);
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

bool HasToken(const Headers& headers, std::string_view name, std::string_view token) {
  for (const auto& [k, v] : headers) {
    if (!EqualFold(k, name)) continue;
    std::string_view value = v;
    // For "keep-alive, Upgrade" the comma is at 10: "keep-alive" is compared first, then "
    // Upgrade" once trimmed.
    while (!value.empty()) {
      size_t comma = value.find(',');
      std::string_view part = Trim(value.substr(0, comma));
      if (EqualFold(part, token)) return true;
      // Without this exit npos + 1 would wrap to 0, remove nothing and loop forever.
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace vorlo::http::server
