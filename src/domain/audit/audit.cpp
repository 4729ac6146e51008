#include "domain/audit/audit.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/netip.h"
#include "base/timetext.h"
#include "clock/clock.h"
#include "reqctx/reqctx.h"
#include "store/audit.h"
#include "store/db/types.h"

namespace vorlo::audit {
namespace {

using nlohmann::ordered_json;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The canonical text of a valid address; empty otherwise.
std::string AddressText(std::string_view ip) {
  if (ip.empty()) return {};
  try {
    return ParseIPAddr(ip).String();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

bool SensitiveKey(std::string_view key) {
  std::string k = Lower(key);
  return k.starts_with("password") || k.starts_with("totp") ||
         k.find("token") != std::string::npos || k.find("secret") != std::string::npos ||
         k == "email" || k == "phone" || k == "code";
}

namespace {

// Drops the sensitive keys where they stand: a diff just parsed is redacted without a copy.
void RedactInPlace(ordered_json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (SensitiveKey(it.key())) {
        it = value.erase(it);
      } else {
        RedactInPlace(it.value());
        ++it;
      }
    }
  } else if (value.is_array()) {
    for (auto& v : value) RedactInPlace(v);
  }
}

// Reads one diff in the form the JSON writer gives it, checking on the way what a parse and
// redaction would change. Audit diffs are built with json::Writer and nearly always come back
// unchanged from Parse, RedactInPlace and Encode; a diff that lists many identifiers costs far
// more to parse into a tree than to store, so text that provably stays the same is stored as
// it is. Anything this reader does not vouch for (escapes, non-ASCII text, fractions, white
// space, duplicate or sensitive keys, deep nesting, malformed text) takes the full road.
class CanonicalDiff {
 public:
  explicit CanonicalDiff(std::string_view text) : s_(text) {}

  bool Check() {
    if (!Value(0)) return false;
    return i_ == s_.size();
  }

 private:
  static constexpr int kMaxDepth = 64;  // the parser's default bound
  static constexpr size_t kMaxKeys = 64;

  bool Value(int depth) {
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return Object(depth + 1);
    if (c == '[') return Array(depth + 1);
    if (c == '"') return String(nullptr);
    if (c == '-' || (c >= '0' && c <= '9')) return Integer();
    return Literal("true") || Literal("false") || Literal("null");
  }

  bool Object(int depth) {
    if (depth > kMaxDepth) return false;
    ++i_;
    if (Peek('}')) return true;
    std::vector<std::string_view> keys;
    for (;;) {
      std::string_view key;
      if (!String(&key) || SensitiveKey(key)) return false;
      // A repeated key keeps its first place and its last value in the parsed tree.
      // Wide objects are left to the parser rather than compared key by key.
      if (keys.size() >= kMaxKeys || std::find(keys.begin(), keys.end(), key) != keys.end()) {
        return false;
      }
      keys.push_back(key);
      if (!Peek(':') || !Value(depth)) return false;
      if (Peek('}')) return true;
      if (!Peek(',')) return false;
    }
  }

  bool Array(int depth) {
    if (depth > kMaxDepth) return false;
    ++i_;
    if (Peek(']')) return true;
    for (;;) {
      if (!Value(depth)) return false;
      if (Peek(']')) return true;
      if (!Peek(',')) return false;
    }
  }

  // Plain printable ASCII only: the writer escapes the rest, and escapes are not read here.
  bool String(std::string_view* out) {
    if (!Peek('"')) return false;
    size_t start = i_;
    while (i_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        if (out != nullptr) *out = s_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20 || c >= 0x7f || c == '\\' || c == '<' || c == '>' || c == '&') return false;
      ++i_;
    }
    return false;
  }

  // Integers that read back exactly: no fraction, exponent, leading zero or minus zero.
  bool Integer() {
    size_t start = i_;
    if (s_[i_] == '-') ++i_;
    size_t digits = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    size_t n = i_ - digits;
    if (n == 0 || n > 18) return false;
    if (s_[digits] == '0' && (n > 1 || digits != start)) return false;
    return i_ >= s_.size() || (s_[i_] != '.' && s_[i_] != 'e' && s_[i_] != 'E');
  }

  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool Peek(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

ordered_json Redact(const ordered_json& value) {
  ordered_json out = value;
  RedactInPlace(out);
  return out;
}

std::string FormatOfflineTime(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto micros = (t - secs).count();
  std::string out = CivilSeconds(secs);
  if (micros != 0) {
    std::string frac = fmt::format("{:06d}", micros);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

void Writer::Write(const Context& ctx, store::Runner& runner, const Entry& entry) const {
  if (entry.action.empty() || entry.entity_type.empty()) throw Error(kErrEntryIncomplete);
  auto info = reqctx::From(ctx);

  store::AuditEntry row;
  row.id = store::NewID();
  row.organization_id = entry.organization_id;
  row.marina_id = entry.marina_id;
  row.actor_type = entry.actor.type.empty() ? std::string(kActorSystem) : entry.actor.type;
  row.actor_id = entry.actor.id;
  row.action = entry.action;
  row.entity_type = entry.entity_type;
  row.entity_id = entry.entity_id;
  row.request_id = info->request_id;
  row.ip = AddressText(info->client_ip);
  row.created_at = store::UTC(clock_.Now());

  bool as_written = !entry.diff.empty() && info->offline_queued_at == Time{} &&
                    CanonicalDiff(entry.diff).Check();
  if (as_written) row.diff = store::JSON(entry.diff);
  std::optional<ordered_json> diff;
  if (!entry.diff.empty() && !as_written) {
    try {
      diff = json::Parse(entry.diff);
      RedactInPlace(*diff);
    } catch (const Error&) {
      // A diff that does not read back is left out; the change itself still gets its entry.
      diff.reset();
    }
  }
  if (!as_written && info->offline_queued_at != Time{}) {
    std::string queued = FormatOfflineTime(info->offline_queued_at);
    if (!diff) {
      diff = ordered_json::object({{"offline_queued_at", queued}});
    } else if (diff->is_object()) {
      if (!diff->contains("offline_queued_at")) (*diff)["offline_queued_at"] = queued;
    } else {
      ordered_json wrapped = ordered_json::object();
      wrapped["diff"] = std::move(*diff);
      wrapped["offline_queued_at"] = queued;
      diff = std::move(wrapped);
    }
  }
  if (diff) {
    try {
      row.diff = store::JSON(json::Encode(*diff));
    } catch (const Error& e) {
      throw errors::Wrap("audit: marshal diff", e);
    }
  }
  try {
    store::InsertAudit(ctx, runner, std::move(row));
  } catch (const Error& e) {
    throw errors::Wrap("audit: write", e);
  }
}

Entry InMarina(const store::MarinaScope& scope, Actor actor, std::string_view action,
               std::string_view entity_type, std::string_view entity_id, std::string diff) {
  Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = std::move(actor);
  e.action = action;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.diff = std::move(diff);
  return e;
}

}  // namespace vorlo::audit
