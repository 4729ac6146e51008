// How the request arrived: the kind of listener that accepted the connection, the bearer-token
// prefixes that tell credential kinds apart, and the address keys that rate limits, throttles
// and idempotency scopes count by. A leaf package: the HTTP layer writes these facts, domain
// code reads them, and neither depends on the other through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/netip.h"

namespace vorlo::reqctx {

// Fixed bearer-token prefixes: two letters, "_", a kind marker, "_". Issuers and the
// authentication middleware must use these same constants.
inline constexpr std::string_view kAPIKeyPrefix = "vo_live_";
inline constexpr std::string_view kDeviceTokenPrefix = "vo_dev_";
inline constexpr std::string_view kGatewayKeyPrefix = "vo_gw_";
inline constexpr std::string_view kSensorKeyPrefix = "vo_sns_";

// Listener kinds: the executable's own listeners, and the two the desktop edition opens.
inline constexpr std::string_view kListenerServer = "server";
inline constexpr std::string_view kListenerLAN = "lan";
inline constexpr std::string_view kListenerLoopback = "loopback";
bool ValidListenerKind(std::string_view kind);

Context WithListener(const Context& ctx, std::string kind);
// The stored kind when it is one of the three valid kinds, otherwise "server".
std::string_view ListenerFrom(const Context& ctx);
// True exactly when the stored listener kind is "loopback".
bool IsLoopbackListener(const Context& ctx);

// An IPv4-mapped IPv6 address (::ffff:192.0.2.1) as plain IPv4; any other address unchanged.
IPAddr Unmap(const IPAddr& a);

// The address prefix a limit or scope counts by: "invalid" for an empty or unparsable address,
// the /24 of an IPv4 address (IPv4-mapped ones included), the /56 of an IPv6 address, as
// prefix text ("203.0.113.0/24").
std::string IPPrefixKey(std::string_view ip);
// IPPrefixKey, except that loopback, private and link-local unicast addresses count alone
// (their own text), so that clients of one local network are told apart.
std::string PeerKey(std::string_view ip);

// The text made valid UTF-8 (each invalid byte becomes U+FFFD) and cut to at most 256 bytes on
// a character boundary.
std::string TruncateUserAgent(std::string_view ua);

}  // namespace vorlo::reqctx
