/*
 * Turns a prepared message into the bytes of an e-mail. BuildRFC5322 rejects line breaks in the
 * two addresses, builds the body first, because the Content-Type header needs the boundary chosen
 * there, and then writes the headers and appends the body. The multipart and quoted-printable
 * writers hold a reference to one shared output string, so the order of calls is the order of the
 * bytes. Each header value that may hold unsuitable characters passes through its own encoder or
 * check before it is written.
 */
#include "domain/notify/mime.h"

#include <fmt/format.h>

#include <chrono>

#include "base/base64.h"
#include "base/hex.h"
#include "base/mailaddr.h"
#include "crypto/secret.h"

namespace vorlo::notify {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr size_t kLineMax = 76;

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Quoted-printable after RFC 2045: line breaks (LF, CRLF or a lone CR) become CRLF, blanks at
// the end of a line are encoded, soft breaks keep every line within 76 characters.
class QPWriter {
 public:
  // Nothing reaches the output until a line is complete, so Close has to follow the last Write or
  // the tail of the text is lost.
  explicit QPWriter(std::string& out) : out_(out) {}

  void Write(std::string_view p) {
    for (char ch : p) {
      auto b = static_cast<unsigned char>(ch);
      if ((b >= '!' && b <= '~' && b != '=') || b == ' ' || b == '\t' || b == '\n' || b == '\r') {
        Literal(b);
      } else {
        Encode(b);
      }
    }
  }

  // The last line has no break after it, so its trailing blank is encoded here: "z\t" ends as
  // "z=09".
  void Close() {
    CheckLastByte();
    Flush();
  }

 private:
  void Literal(unsigned char b) {
    if (b == '\n' || b == '\r') {
      // The CR has already produced a line break, so the LF of a CRLF pair is swallowed. Without
      // the flag "\r\n" would give two breaks.
      if (cr_ && b == '\n') {
        cr_ = false;
        return;
      }
      cr_ = b == '\r';
      CheckLastByte();
      CRLF();
      return;
    }
    // line_ holds at most 75 characters between calls, which leaves room for the "=" of a soft
    // break as the 76th.
    if (line_.size() == kLineMax - 1) SoftBreak();
    line_ += static_cast<char>(b);
    cr_ = false;
  }

  void Encode(unsigned char b) {
    // The three characters of an escape must stay on one line. With 72 characters in the line it
    // still fits; with 73 a soft break comes first. The subtraction cannot wrap, because line_
    // never exceeds 75 here.
    if (kLineMax - 1 - line_.size() < 3) SoftBreak();
    line_ += '=';
    line_ += kUpperHex[b >> 4];
    line_ += kUpperHex[b & 0x0F];
    cr_ = false;
  }

  void CheckLastByte() {
    if (line_.empty()) return;
    char b = line_.back();
    if (b == ' ' || b == '\t') {
      // The blank is taken off before it is encoded, so a line of 75 characters drops to 74 and
      // Encode moves the escape to a new line.
      line_.pop_back();
      Encode(static_cast<unsigned char>(b));
    }
  }

  void SoftBreak() {
    line_ += '=';
    CRLF();
  }

  void CRLF() {
    line_ += "\r\n";
    Flush();
  }

  void Flush() {
    out_ += line_;
    line_.clear();
  }

  std::string& out_;
  std::string line_;
  bool cr_ = false;
};

// 30 bytes give 60 hex digits, below the 70 characters RFC 2046 allows for a boundary, and hex
// digits need no quotes in the Content-Type header.
std::string Boundary(const RandomSource& random) {
  std::vector<uint8_t> b(30);
  if (random) {
    random(b);
  } else {
    b = crypto::RandomBytes(30);
  }
  return HexEncode(b);
}

// A multipart body after RFC 2046; part headers are written in the order given, which callers
// keep alphabetical.
class Multipart {
 public:
  Multipart(std::string& out, std::string boundary) : out_(out), boundary_(std::move(boundary)) {}

  void Part(std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
    // The line break before a delimiter belongs to the delimiter and not to the part above it, so
    // a part need not end in one. The first delimiter opens the body and goes without.
    out_ += first_ ? "--" : "\r\n--";
    first_ = false;
    out_ += boundary_;
    out_ += "\r\n";
    for (const auto& [k, v] : headers) {
      out_ += k;
      out_ += ": ";
      out_ += v;
      out_ += "\r\n";
    }
    out_ += "\r\n";
  }

  void Close() {
    out_ += "\r\n--";
    out_ += boundary_;
    out_ += "--\r\n";
  }

  const std::string& boundary() const { return boundary_; }

 private:
  std::string& out_;
  std::string boundary_;
  bool first_ = true;
};

// The plain text goes first and the HTML second, since in multipart/alternative the last version a
// client can show is the preferred one.
void WriteAlternative(std::string& out, const std::string& boundary, const Message& m) {
  Multipart mp(out, boundary);
  mp.Part({{"Content-Transfer-Encoding", "quoted-printable"},
           {"Content-Type", "text/plain; charset=utf-8"}});
  QPWriter text(out);
  text.Write(m.text);
  text.Close();
  mp.Part({{"Content-Transfer-Encoding", "quoted-printable"},
           {"Content-Type", "text/html; charset=utf-8"}});
  QPWriter html(out);
  html.Write(m.html);
  html.Close();
  mp.Close();
}

bool IsTSpecial(unsigned char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos; }

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c >= 0x7F || IsTSpecial(c)) return false;
  }
  return true;
}

// Length in bytes of the UTF-8 sequence at i, which must be inside s. A stray or cut-off sequence
// counts as 1, so a caller's loop always moves forward: C3 A8 gives 2, a lone C3 at the end gives
// 1.
size_t RuneLen(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// An underscore stands for a space in this encoding, so a real underscore has to be written as
// =5F.
void WriteQ(std::string& out, std::string_view s) {
  for (unsigned char b : s) {
    if (b == ' ') {
      out += '_';
    } else if (b >= '!' && b <= '~' && b != '=' && b != '?' && b != '_') {
      out += static_cast<char>(b);
    } else {
      out += '=';
      out += kUpperHex[b >> 4];
      out += kUpperHex[b & 0x0F];
    }
  }
}

// The domain of Message-IDs when the sender gives none.
constexpr std::string_view kLocalDomain = "vorlo.local";

std::string MessageIDDomain(std::string_view from) {
  try {
    MailAddress a = ParseMailAddress(from);
    size_t at = a.address.find('@');
    if (at != std::string::npos && at + 1 < a.address.size()) return a.address.substr(at + 1);
  } catch (const Error&) {
  }
  return std::string(kLocalDomain);
}

// A content type from the attachment loader goes into a header: anything that could break the
// header is replaced by the neutral type.
std::string_view SafeContentType(std::string_view ct) {
  if (ct.empty()) return "application/octet-stream";
  for (unsigned char c : ct) {
    if (c < ' ' || c >= 0x7F) return "application/octet-stream";
  }
  return ct;
}

}  // namespace

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  QPWriter w(out);
  w.Write(text);
  w.Close();
  return out;
}

std::string Base64Lines(std::string_view data) {
  std::string enc = Base64Encode(data, kBase64Std);
  std::string out;
  out.reserve(enc.size() + (enc.size() / kLineMax + 1) * 2);
  // 76 base64 characters carry 57 bytes, so 58 bytes need a second line of four characters. Empty
  // data still gives one line break.
  for (size_t i = 0; i < enc.size(); i += kLineMax) {
    out.append(enc, i, kLineMax);
    out += "\r\n";
  }
  if (enc.empty()) out += "\r\n";
  return out;
}

std::string EncodeSubject(std::string_view s) {
  bool need = false;
  for (unsigned char b : s) {
    // Control characters, tabs and line breaks included, leave only inside encoded words.
    if (b < ' ' || b > '~') need = true;
  }
  if (!need) return std::string(s);
  // Ten characters go to the opening "=?utf-8?q?" and two to the closing "?=", which leaves 63 for
  // the content.
  constexpr size_t kMaxContent = 75 - 10 - 2;  // an encoded word is at most 75 characters
  std::string out = "=?utf-8?q?";
  size_t len = 0;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t rune = 1;
    size_t enc = 1;
    if (!(b >= ' ' && b <= '~' && b != '=' && b != '?' && b != '_')) {
      rune = RuneLen(s, i);
      // Each byte of the sequence takes three characters, as =XX. The whole sequence is measured
      // before it is written, so it is never split between two encoded words.
      enc = 3 * rune;
    }
    if (len + enc > kMaxContent) {
      // Decoders drop the blank between two neighbouring encoded words, so the split is not
      // visible to the reader. With "è" at six characters, ten fill 60 of the 63 and the eleventh
      // starts a new word.
      out += "?= =?utf-8?q?";
      len = 0;
    }
    WriteQ(out, s.substr(i, rune));
    len += enc;
    i += rune;
  }
  out += "?=";
  return out;
}

// Picks the simplest form that can carry the name: a bare token, a quoted string for blanks and
// special characters, or the extended UTF-8 form when there are control or non-ASCII characters. A
// tab alone does not force the extended form.
std::string FormatDisposition(std::string_view value) {
  std::string out = "attachment; filename";
  bool need = false;
  for (size_t i = 0; i < value.size();) {
    size_t n = RuneLen(value, i);
    auto b = static_cast<unsigned char>(value[i]);
    if ((b < ' ' || b > '~') && b != '\t') need = true;
    i += n;
  }
  if (need) {
    out += "*=utf-8''";
    for (unsigned char c : value) {
      // The characters *, ' and % have a meaning of their own in the extended form, so they are
      // escaped in addition to those a token excludes.
      if (c <= ' ' || c >= 0x7F || c == '*' || c == '\'' || c == '%' || IsTSpecial(c)) {
        out += '%';
        out += kUpperHex[c >> 4];
        out += kUpperHex[c & 0x0F];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }
  out += '=';
  // An empty name is not a token and therefore comes out as a pair of quotes.
  if (IsToken(value)) {
    out += value;
    return out;
  }
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatDate(Time t) {
  using namespace std::chrono;
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounding down, not towards zero, keeps the time of day positive for moments before 1970 too.
  // The day and month names are fixed English, as the mail format demands, whatever the process
  // locale.
  auto day = floor<days>(t);
  year_month_day ymd(day);
  weekday wd(day);
  hh_mm_ss<seconds> hms(floor<seconds>(t - day));
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} +0000", kDays[wd.c_encoding()],
                     static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

std::string BuildRFC5322(std::string_view from, const Message& m, const RandomSource& random) {
  if (HasLineBreak(from)) throw Error(kErrInvalidFrom);
  if (HasLineBreak(m.to)) throw Error(kErrInvalidRecipient);

  size_t attach_size = 0;
  // Only an estimate for the reserve below: base64 grows the content by a third, and 256 bytes
  // allow for the part's headers.
  for (const Attachment& a : m.attachments) attach_size += a.content.size() * 4 / 3 + 256;
  std::string body;
  body.reserve(m.text.size() * 11 / 10 + m.html.size() * 11 / 10 + attach_size + 1024);
  std::string content_type;
  // The inner boundary is drawn before the outer one, an order that a predictable random source
  // makes visible in the result.
  std::string alt_boundary = Boundary(random);
  if (m.attachments.empty()) {
    WriteAlternative(body, alt_boundary, m);
    content_type = "multipart/alternative; boundary=" + alt_boundary;
  } else {
    Multipart mixed(body, Boundary(random));
    std::string alt_type = "multipart/alternative; boundary=" + alt_boundary;
    mixed.Part({{"Content-Type", alt_type}});
    WriteAlternative(body, alt_boundary, m);
    for (const Attachment& a : m.attachments) {
      std::string disposition = FormatDisposition(a.name);
      mixed.Part({{"Content-Disposition", disposition},
                  {"Content-Transfer-Encoding", "base64"},
                  {"Content-Type", SafeContentType(a.content_type)}});
      body += Base64Lines(a.content);
    }
    mixed.Close();
    content_type = "multipart/mixed; boundary=" + mixed.boundary();
  }

  std::string out;
  out.reserve(body.size() + 1024);
  // Writes the value as it stands, so one that may hold line breaks must be checked or encoded
  // before it gets here.
  auto header = [&](std::string_view k, std::string_view v) {
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  };
  header("From", from);
  header("To", m.to);
  header("Subject", EncodeSubject(m.subject));
  header("Date", FormatDate(m.date));
  header("Message-ID", fmt::format("<{}@{}>", m.id, MessageIDDomain(from)));
  header("MIME-Version", "1.0");
  header("Content-Type", content_type);
  header("Auto-Submitted", "auto-generated");
  for (std::string_view name : {"List-Unsubscribe", "List-Unsubscribe-Post"}) {
    auto it = m.headers.find(std::string(name));
    // A line break in one of these optional values drops that header and lets the message go out,
    // unlike a break in an address.
    if (it != m.headers.end() && !it->second.empty() && !HasLineBreak(it->second)) {
      header(name, it->second);
    }
  }
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace vorlo::notify
