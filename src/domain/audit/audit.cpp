#include "domain/audit/audit.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base/json.h"
#include "base/netip.h"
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

}  // namespace

ordered_json Redact(const ordered_json& value) {
  ordered_json out = value;
  RedactInPlace(out);
  return out;
}

std::string FormatOfflineTime(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto micros = (t - secs).count();
  std::string out = fmt::format("{:%Y-%m-%dT%H:%M:%S}", secs);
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

  std::optional<ordered_json> diff;
  if (!entry.diff.empty()) {
    try {
      diff = json::Parse(entry.diff);
      RedactInPlace(*diff);
    } catch (const Error&) {
      // A diff that does not read back is left out; the change itself still gets its entry.
      diff.reset();
    }
  }
  if (info->offline_queued_at != Time{}) {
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
    store::InsertAudit(ctx, runner, row);
  } catch (const Error& e) {
    throw errors::Wrap("audit: write", e);
  }
}

}  // namespace vorlo::audit
