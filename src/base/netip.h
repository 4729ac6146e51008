// IP addresses and prefixes in their text forms, read and written as Go's net/netip does:
// IPv4 in dotted decimal without leading zeros, IPv6 with "::" and an optional embedded IPv4
// tail and "%zone"; prefixes as "address/bits". Plus host:port splitting as net.SplitHostPort.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo {

inline constexpr Sentinel kErrInvalidIP{"netip: invalid address"};
inline constexpr Sentinel kErrInvalidPrefix{"netip: invalid prefix"};
inline constexpr Sentinel kErrInvalidHostPort{"net: invalid host:port"};

// An IPv4 or IPv6 address. An IPv4-mapped IPv6 address (::ffff:1.2.3.4) stays IPv6.
class IPAddr {
 public:
  IPAddr() = default;
  static IPAddr V4(std::array<uint8_t, 4> b);
  static IPAddr V6(std::array<uint8_t, 16> b, std::string zone = {});

  bool Is4() const { return is4_; }
  bool Is6() const { return !is4_; }
  int BitLen() const { return is4_ ? 32 : 128; }
  // The 4 (IPv4) or 16 (IPv6) bytes, in network order, in the front of the array.
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  const std::string& zone() const { return zone_; }
  IPAddr WithoutZone() const;

  // "192.0.2.1", "2001:db8::1", "::ffff:192.0.2.1", "fe80::1%eth0".
  std::string String() const;

  friend bool operator==(const IPAddr&, const IPAddr&) = default;

 private:
  std::array<uint8_t, 16> bytes_{};
  bool is4_ = true;
  std::string zone_;
};

// An address with a prefix length, as written; Masked() clears the host bits.
class IPPrefix {
 public:
  IPPrefix() = default;
  // Throws Panic when bits is outside 0..addr.BitLen().
  IPPrefix(IPAddr addr, int bits);

  const IPAddr& addr() const { return addr_; }
  int bits() const { return bits_; }
  IPPrefix Masked() const;
  // True when `ip` (of the same family, zone ignored) lies inside the prefix.
  bool Contains(const IPAddr& ip) const;
  std::string String() const;

  friend bool operator==(const IPPrefix&, const IPPrefix&) = default;

 private:
  IPAddr addr_;
  int bits_ = 0;
};

// Throws kErrInvalidIP with a message that names the problem.
IPAddr ParseIPAddr(std::string_view text);
// "address/bits" without a zone; throws kErrInvalidPrefix.
IPPrefix ParseIPPrefix(std::string_view text);

// A comma-separated list of prefixes ("10.0.0.0/8, 192.0.2.7, fd00::/8"): items are trimmed,
// empty items skipped; a bare address stands for itself (a prefix of full length, its IPv6
// zone dropped); host bits are cleared (10.1.2.3/8 becomes 10.0.0.0/8). Throws
// kErrInvalidPrefix at the first item that is neither a prefix nor an address.
std::vector<IPPrefix> ParseIPPrefixList(std::string_view text);

struct HostPort {
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;  // possibly empty ("localhost:")
};

// Splits "host:port", "[v6]:port" or ":port" as Go's net.SplitHostPort does; throws
// kErrInvalidHostPort when the port is missing or the brackets and colons do not fit.
HostPort SplitHostPort(std::string_view text);

}  // namespace vorlo
