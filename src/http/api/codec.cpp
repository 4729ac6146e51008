#include "http/api/codec.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/mailaddr.h"
#include "base/timetext.h"
#include "http/api/codec_impl.h"
#include "http/api/instant.h"

namespace vorlo::http::api {

std::string FormatInstant(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  int64_t micros = (t - secs).count();
  std::string out = CivilSeconds(secs);
  if (micros != 0) {
    std::string frac = fmt::format("{:06d}", micros);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

void DecodeText(std::string_view text,
                const std::function<void(const nlohmann::ordered_json&)>& into) {
  into(json::Parse(text));
}

std::map<std::string, std::string> SentMembers(const nlohmann::ordered_json& value,
                                               std::span<const std::string_view> names) {
  if (!value.is_object()) codec::Fail("an object is expected");
  std::map<std::string, std::string> sent;
  for (auto it = value.begin(); it != value.end(); ++it) {
    size_t i = codec::FindName(names, it.key());
    if (i == names.size()) codec::Fail("unknown member \"" + it.key() + "\"");
    sent[std::string(names[i])] = json::Encode(it.value());
  }
  return sent;
}

namespace codec {

void Fail(std::string_view what) { throw errors::Detail(Error(kErrRecordShape), what); }

size_t FindName(std::span<const std::string_view> names, std::string_view key) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  // A member written in another case still finds its field, as clients of the API expect.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view n = names[i];
    if (n.size() != key.size()) continue;
    bool same = true;
    for (size_t j = 0; j < n.size() && same; ++j) {
      same = std::tolower(static_cast<unsigned char>(n[j])) ==
             std::tolower(static_cast<unsigned char>(key[j]));
    }
    if (same) return i;
  }
  return names.size();
}

void Get(const J& v, std::string& out) {
  if (!v.is_string()) Fail("a string is expected");
  out = v.get_ref<const std::string&>();
}

void Get(const J& v, int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) {
      out = static_cast<int64_t>(u);
      return;
    }
  }
  Fail("an integer of 64 bits is expected");
}

void Get(const J& v, bool& out) {
  if (!v.is_boolean()) Fail("true or false is expected");
  out = v.get<bool>();
}

void Get(const J& v, Time& out) {
  if (!v.is_string()) Fail("an RFC 3339 instant is expected");
  Instant instant;
  std::string reason;
  if (!ParseRfc3339(v.get_ref<const std::string&>(), &instant, &reason)) {
    Fail("an RFC 3339 instant is expected: " + reason);
  }
  out = instant.ToTime();
}

void Get(const J& v, RawJSON& out) { out.text = json::Encode(v, true); }

void Get(const J& v, Email& out) {
  std::string text;
  Get(v, text);
  try {
    out.address = ParseMailAddress(text).address;
  } catch (const Error&) {
    Fail("email: failed to pass regex validation");
  }
}

}  // namespace codec
}  // namespace vorlo::http::api
