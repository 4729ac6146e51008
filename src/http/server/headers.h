// HTTP header fields: an ordered list of name/value pairs whose names compare without regard to
// ASCII case. Names keep the spelling they were set with. Not thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlo::http::server {

// True when `a` and `b` are equal ignoring ASCII case.
bool EqualFold(std::string_view a, std::string_view b);

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or an empty view when absent.
  std::string_view Get(std::string_view name) const;
  // The first value of `name`, or nullopt when the field is absent.
  std::optional<std::string_view> Find(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const;

  // Replaces every value of `name` by `value`.
  void Set(std::string_view name, std::string_view value);
  // Appends one more value of `name`.
  void Add(std::string_view name, std::string_view value);
  // Removes every value of `name`.
  void Del(std::string_view name);

  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  const std::vector<Field>& fields() const { return fields_; }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

// True when the comma-separated list header `name` holds `token` (compared ignoring case),
// as "Connection: keep-alive, Upgrade" holds "upgrade".
bool HasToken(const Headers& headers, std::string_view name, std::string_view token);

}  // namespace vorlo::http::server
