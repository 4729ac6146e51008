/*
 * Stores and reads the listener kind in a request context, and turns client addresses and user
 * agents into bounded text. Both address keys parse the text, unwrap IPv4-mapped addresses and
 * drop the zone before they classify or mask it, so one client does not get several keys through
 * different spellings. PeerKey keeps local addresses whole and leaves the rest to IPPrefixKey.
 */
#include "reqctx/identity.h"

#include "base/netip.h"

namespace vorlo::reqctx {
namespace {

constexpr ContextKey<std::string> kListenerKey{"reqctx.listener"};

bool InPrefix(const IPAddr& a, std::string_view prefix) {
  return ParseIPPrefix(prefix).Contains(a);
}

bool IsLocal(const IPAddr& a) {
  static constexpr std::string_view kV4[] = {"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12",
                                             "192.168.0.0/16", "169.254.0.0/16"};
  static constexpr std::string_view kV6[] = {"::1/128", "fc00::/7", "fe80::/10"};
  // The two lists are split by family, so a mapped IPv4 address must go through Unmap first to
  // match kV4.
  if (a.Is4()) {
    for (auto p : kV4) {
      if (InPrefix(a, p)) return true;
    }
    return false;
  }
  for (auto p : kV6) {
    if (InPrefix(a, p)) return true;
  }
  return false;
}

// Length of the valid UTF-8 sequence at the front of `s`, or 0 when it is not one.
size_t ValidRune(std::string_view s) {
  // Reads the first byte unconditionally, so `s` must not be empty.
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t min;
  uint32_t cp;
  if ((c & 0xe0) == 0xc0) {
    n = 2, min = 0x80, cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3, min = 0x800, cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    auto d = static_cast<unsigned char>(s[i]);
    if ((d & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3f);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. The bytes c0 80 decode
  // to 0, below the two-byte minimum of 0x80, and so are invalid.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

IPAddr Unmap(const IPAddr& a) {
  if (a.Is4()) return a;
  const auto& b = a.bytes();
  for (int i = 0; i < 10; ++i) {
    if (b[i] != 0) return a;
  }
  if (b[10] != 0xff || b[11] != 0xff) return a;
  return IPAddr::V4({b[12], b[13], b[14], b[15]});
}

bool ValidListenerKind(std::string_view kind) {
  return kind == kListenerServer || kind == kListenerLAN || kind == kListenerLoopback;
}

// The kind is stored unchecked; ListenerFrom reads an unknown one as "server".
Context WithListener(const Context& ctx, std::string kind) {
  return ctx.WithValue(kListenerKey, std::move(kind));
}

std::string_view ListenerFrom(const Context& ctx) {
  const std::string* kind = ctx.Value(kListenerKey);
  if (kind == nullptr) return kListenerServer;
  // Returns the constant and not the stored string, so the view stays valid after the context is
  // gone.
  if (*kind == kListenerLAN) return kListenerLAN;
  if (*kind == kListenerLoopback) return kListenerLoopback;
  return kListenerServer;
}

bool IsLoopbackListener(const Context& ctx) { return ListenerFrom(ctx) == kListenerLoopback; }

std::string IPPrefixKey(std::string_view ip) {
  if (ip.empty()) return "invalid";
  IPAddr a;
  try {
    a = Unmap(ParseIPAddr(ip)).WithoutZone();
  } catch (const Error&) {
    return "invalid";
  }
  return IPPrefix(a, a.Is4() ? 24 : 56).Masked().String();
}

std::string PeerKey(std::string_view ip) {
  if (ip.empty()) return IPPrefixKey(ip);
  IPAddr a;
  try {
    a = Unmap(ParseIPAddr(ip)).WithoutZone();
  } catch (const Error&) {
    return IPPrefixKey(ip);
  }
  if (IsLocal(a)) return a.String();
  return IPPrefixKey(a.String());
}

std::string TruncateUserAgent(std::string_view ua) {
  constexpr size_t kMax = 256;
  std::string out;
  while (!ua.empty()) {
    size_t n = ValidRune(ua);
    std::string_view rune = n > 0 ? ua.substr(0, n) : std::string_view("\xef\xbf\xbd");
    // The limit counts output bytes, since a bad byte grows to three: 100 of them stop at 85
    // replacements, 255 bytes.
    if (out.size() + rune.size() > kMax) break;
    out += rune;
    ua.remove_prefix(n > 0 ? n : 1);
  }
  return out;
}

}  // namespace vorlo::reqctx
