/*
 * Parses, prints and masks IP addresses and prefixes, and splits host:port text. ParseIPAddr picks
 * the IPv4 or IPv6 parser by the first telling character, and the IPv6 parser hands an embedded
 * dotted tail to the IPv4 one. Prefix parsing builds on address parsing and turns its errors into
 * prefix errors, and the list parser builds on both. Addresses of both families share one 16-byte
 * array, with a flag that says how much of it counts. Failures in text are thrown as errors
 * carrying a sentinel, while a bad length given directly to the prefix constructor is a Panic.
 */
#include "base/netip.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/quote.h"

namespace vorlo {
namespace {

// Builds the error without throwing it. `in` is the full text the caller passed, so a fault in an
// embedded IPv4 tail still quotes the whole address.
Error AddrError(std::string_view in, std::string_view msg) {
  return Error(fmt::format("ParseAddr({}): {}", Quote(in), msg)).WithSentinel(kErrInvalidIP);
}

// Reads `s` and uses `in` only for messages. Each dot stores the field before it, and the last
// field is stored after the loop.
IPAddr ParseV4(std::string_view in, std::string_view s) {
  std::array<uint8_t, 4> out{};
  int fields = 0;
  int val = 0;
  int digits = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // A second digit after a lone zero is refused: "0" is fine, "01" is not.
      if (digits == 1 && val == 0) throw AddrError(in, "IPv4 field has octet with leading zero");
      val = val * 10 + (c - '0');
      ++digits;
      // Checked after every digit, so val never grows beyond 2559 and cannot overflow.
      if (val > 255) throw AddrError(in, "IPv4 field has value >255");
    } else if (c == '.') {
      // Catches a dot at the start, at the end or after another dot, so no empty field is stored
      // as zero.
      if (i == 0 || i == s.size() - 1 || s[i - 1] == '.') {
        throw AddrError(in, "IPv4 field must have at least one digit");
      }
      if (fields == 3) throw AddrError(in, "IPv4 address too long");
      out[fields++] = static_cast<uint8_t>(val);
      val = 0;
      digits = 0;
    } else {
      throw AddrError(in, "unexpected character");
    }
  }
  if (fields < 3) throw AddrError(in, "IPv4 address too short");
  out[3] = static_cast<uint8_t>(val);
  return IPAddr::V4(out);
}

// Fills `ip` two bytes per field from the left and remembers in `ellipsis` the byte offset where
// "::" stood. The gap is opened at the end, once the number of bytes read is known.
IPAddr ParseV6(std::string_view in) {
  std::string_view s = in;
  std::string zone;
  // The zone is cut off first, so its characters are never read as address fields.
  if (size_t pct = s.find('%'); pct != std::string_view::npos) {
    zone = std::string(s.substr(pct + 1));
    s = s.substr(0, pct);
    if (zone.empty()) throw AddrError(in, "zone must be a non-empty string");
  }
  std::array<uint8_t, 16> ip{};
  int ellipsis = -1;
  // A leading "::" is taken here because the loop expects a digit at the start of each field. A
  // single leading colon therefore fails there.
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return IPAddr::V6(ip, zone);
  }
  int i = 0;
  while (i < 16) {
    uint32_t off = 0;
    uint32_t acc = 0;
    while (off < s.size()) {
      char c = s[off];
      int v;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else {
        break;
      }
      if (off > 3) throw AddrError(in, "each colon-separated field must have at most 4 hex digits");
      acc = acc * 16 + static_cast<uint32_t>(v);
      ++off;
    }
    if (off == 0) throw AddrError(in, "each colon-separated field must have at least one digit");
    // The digits just read were decimal after all. `acc` is dropped and the tail is parsed again
    // from its first digit, as `s` has not advanced yet.
    if (off < s.size() && s[off] == '.') {
      if (ellipsis < 0 && i != 12) throw AddrError(in, "embedded IPv4 address must replace the final 2 fields of the address");
      if (i + 4 > 16) throw AddrError(in, "too many hex fields to fit an embedded IPv4 at the end of the address");
      IPAddr v4 = ParseV4(in, s);
      for (int k = 0; k < 4; ++k) ip[i + k] = v4.bytes()[k];
      s = {};
      i += 4;
      break;
    }
    ip[i] = static_cast<uint8_t>(acc >> 8);
    ip[i + 1] = static_cast<uint8_t>(acc);
    i += 2;
    s.remove_prefix(off);
    if (s.empty()) break;
    if (s[0] != ':') throw AddrError(in, "unexpected character, want colon");
    // Refuses "1:" and also guarantees that s[0] exists after the colon is removed.
    if (s.size() == 1) throw AddrError(in, "colon must be followed by more characters");
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) throw AddrError(in, "multiple :: in address");
      ellipsis = i;
      s.remove_prefix(1);
      // An address may end in "::". Without this break the next round would complain of a field
      // without digits.
      if (s.empty()) break;
    }
  }
  // Text is left over when 16 bytes are full, as with a ninth field.
  if (!s.empty()) throw AddrError(in, "trailing garbage after address");
  if (i < 16) {
    if (ellipsis < 0) throw AddrError(in, "address string too short");
    int n = 16 - i;
    // Moves the bytes read after "::" to the end and zeroes the gap. For "2001:db8::1", i is 6 and
    // ellipsis is 4, so n is 10: bytes 4 and 5 go to 14 and 15, and 4 to 13 become zero. Going
    // from the top down keeps overlapping bytes from being overwritten before they are moved.
    for (int j = i - 1; j >= ellipsis; --j) ip[j + n] = ip[j];
    for (int j = ellipsis + n - 1; j >= ellipsis; --j) ip[j] = 0;
  } else if (ellipsis >= 0) {
    throw AddrError(in, "the :: must expand to at least one field of zeros");
  }
  return IPAddr::V6(ip, zone);
}

}  // namespace

IPAddr IPAddr::V4(std::array<uint8_t, 4> b) {
  IPAddr a;
  a.is4_ = true;
  for (int i = 0; i < 4; ++i) a.bytes_[i] = b[i];
  return a;
}

IPAddr IPAddr::V6(std::array<uint8_t, 16> b, std::string zone) {
  IPAddr a;
  a.is4_ = false;
  a.bytes_ = b;
  a.zone_ = std::move(zone);
  return a;
}

IPAddr IPAddr::WithoutZone() const {
  IPAddr a = *this;
  a.zone_.clear();
  return a;
}

// IPv4-mapped addresses are written with a dotted tail, and the zone is appended last.
std::string IPAddr::String() const {
  const auto& b = bytes_;
  if (is4_) return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
  std::string out;
  bool mapped = true;
  for (int i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped && b[10] == 0xff && b[11] == 0xff) {
    out = fmt::format("::ffff:{}.{}.{}.{}", b[12], b[13], b[14], b[15]);
  } else {
    // The longest run of two or more zero fields (the first of equal runs) becomes "::".
    auto field = [&](int i) { return (b[2 * i] << 8) | b[2 * i + 1]; };
    int zero_start = -1, zero_end = -1;
    for (int i = 0; i < 8; ++i) {
      int j = i;
      while (j < 8 && field(j) == 0) ++j;
      // The strict comparison keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 prints as
      // "2001:db8::1:0:0:1". A single zero field stays "0".
      if (j - i >= 2 && j - i > zero_end - zero_start) {
        zero_start = i;
        zero_end = j;
      }
    }
    for (int i = 0; i < 8; ++i) {
      if (i == zero_start) {
        out += "::";
        // Jumps to the first field after the run, which is printed without a colon of its own
        // because "::" already separates it. A run that reaches the end leaves nothing to print.
        i = zero_end;
        if (i >= 8) break;
      } else if (i > 0) {
        out += ':';
      }
      out += fmt::format("{:x}", field(i));
    }
  }
  if (!zone_.empty()) out += "%" + zone_;
  return out;
}

IPPrefix::IPPrefix(IPAddr addr, int bits) : addr_(std::move(addr)), bits_(bits) {
  // Asks addr_ and not the parameter, which has been moved from.
  if (bits < 0 || bits > addr_.BitLen()) throw Panic("netip: prefix length out of range");
}

IPPrefix IPPrefix::Masked() const {
  std::array<uint8_t, 16> b = addr_.bytes();
  int n = addr_.BitLen() / 8;
  for (int i = 0; i < n; ++i) {
    int keep = bits_ - 8 * i;
    if (keep >= 8) continue;
    b[i] = keep <= 0 ? 0 : static_cast<uint8_t>(b[i] & (0xff << (8 - keep)));
  }
  // Rebuilding from the bytes also drops an IPv6 zone.
  IPAddr a = addr_.Is4() ? IPAddr::V4({b[0], b[1], b[2], b[3]}) : IPAddr::V6(b);
  return IPPrefix(a, bits_);
}

bool IPPrefix::Contains(const IPAddr& ip) const {
  // An IPv4-mapped IPv6 address is thus not inside an IPv4 prefix. The test also keeps bits_ in
  // range for `ip` below, where a /64 on an IPv4 address would be a Panic.
  if (ip.Is4() != addr_.Is4()) return false;
  IPPrefix want = Masked();
  IPPrefix got = IPPrefix(ip.WithoutZone(), bits_).Masked();
  return want.addr_.bytes() == got.addr_.bytes();
}

std::string IPPrefix::String() const { return fmt::format("{}/{}", addr_.String(), bits_); }

IPAddr ParseIPAddr(std::string_view text) {
  for (char c : text) {
    if (c == '.') return ParseV4(text, text);
    if (c == ':') return ParseV6(text);
    if (c == '%') throw AddrError(text, "missing IPv6 address");
  }
  if (text.empty()) throw AddrError(text, "empty string");
  throw AddrError(text, "unable to parse IP");
}

IPPrefix ParseIPPrefix(std::string_view text) {
  auto fail = [&](std::string_view msg) {
    return Error(fmt::format("netip.ParsePrefix({}): {}", Quote(text), msg))
        .WithSentinel(kErrInvalidPrefix);
  };
  size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) throw fail("no '/'");
  IPAddr addr;
  try {
    addr = ParseIPAddr(text.substr(0, slash));
  } catch (const Error& e) {
    // Keeps the wording of the address error but puts the prefix sentinel on the new one.
    throw Error(fmt::format("netip.ParsePrefix({}): {}", Quote(text), e.message()), {e})
        .WithSentinel(kErrInvalidPrefix);
  }
  if (!addr.zone().empty()) throw fail("IPv6 zones cannot be present in a prefix");
  std::string_view bits_text = text.substr(slash + 1);
  // At most three characters bounds the number at 999, so the sum below cannot overflow. "0" is
  // allowed, "08" is not.
  if (bits_text.empty() || bits_text.size() > 3 || (bits_text.size() > 1 && bits_text[0] == '0')) {
    throw fail("bad bits after slash: " + Quote(bits_text));
  }
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') throw fail("bad bits after slash: " + Quote(bits_text));
    bits = bits * 10 + (c - '0');
  }
  if (bits > addr.BitLen()) throw fail("prefix length out of range");
  return IPPrefix(addr, bits);
}

std::vector<IPPrefix> ParseIPPrefixList(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::vector<IPPrefix> out;
  size_t start = 0;
  // With <=, the empty item after a final comma is visited and skipped. When no comma is left,
  // `comma` is clamped to the size, and start then moves one past it, which ends the loop.
  while (start <= text.size()) {
    size_t comma = std::min(text.find(',', start), text.size());
    std::string_view item = text.substr(start, comma - start);
    start = comma + 1;
    size_t b = item.find_first_not_of(kSpace);
    if (b == std::string_view::npos) continue;
    item = item.substr(b, item.find_last_not_of(kSpace) - b + 1);
    if (item.find('/') != std::string_view::npos) {
      out.push_back(ParseIPPrefix(item).Masked());
      continue;
    }
    IPAddr addr;
    try {
      addr = ParseIPAddr(item).WithoutZone();
    } catch (const Error& e) {
      // Same message, but with the prefix sentinel, so a caller has one kind of error to test for
      // the whole list.
      throw Error(e.message(), {e}).WithSentinel(kErrInvalidPrefix);
    }
    out.emplace_back(addr, addr.BitLen());
  }
  return out;
}

HostPort SplitHostPort(std::string_view hp) {
  auto fail = [&](std::string_view msg) {
    return Error(fmt::format("address {}: {}", hp, msg)).WithSentinel(kErrInvalidHostPort);
  };
  // The port follows the last colon. It may be empty and is not checked to be a number.
  size_t i = hp.rfind(':');
  if (i == std::string_view::npos) throw fail("missing port in address");
  std::string_view host;
  size_t j = 0, k = 0;
  if (!hp.empty() && hp[0] == '[') {
    size_t end = hp.find(']');
    if (end == std::string_view::npos) throw fail("missing ']' in address");
    if (end + 1 == hp.size()) throw fail("missing port in address");
    // The last colon must directly follow the bracket. "[::1]:80:90" has too many colons, while
    // "[::1]80" has no port.
    if (end + 1 != i) {
      if (hp[end + 1] == ':') throw fail("too many colons in address");
      throw fail("missing port in address");
    }
    host = hp.substr(1, end - 1);
    // j and k are where the searches for stray brackets begin, past the pair already accepted. For
    // "[::1]:80" the host is "::1", j is 1 and k is 5.
    j = 1;
    k = end + 1;
  } else {
    host = hp.substr(0, i);
    // An IPv6 literal without brackets is refused, as "::1:80" would not show where the port
    // begins.
    if (host.find(':') != std::string_view::npos) throw fail("too many colons in address");
  }
  if (hp.substr(j).find('[') != std::string_view::npos) throw fail("unexpected '[' in address");
  if (hp.substr(k).find(']') != std::string_view::npos) throw fail("unexpected ']' in address");
  return HostPort{std::string(host), std::string(hp.substr(i + 1))};
}

}  // namespace vorlo
