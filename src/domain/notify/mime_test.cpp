/*
 * Compares whole messages and single encoders with the exact bytes expected. A counting random
 * source makes the boundaries predictable, and Sample and Alternative supply the message and the
 * body section that the two full-message tests share. The remaining tests cover refused addresses
 * and the limits at which the encoders break lines or change form.
 */
#include "domain/notify/mime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vorlo::notify {
namespace {

using namespace std::chrono;

// Counting bytes: the first boundary is 000102…1d, the second 1e1f…3b.
RandomSource Counter() {
  // The counter sits behind a shared pointer, so copies of the returned function go on with the
  // same count instead of starting again.
  auto next = std::make_shared<uint8_t>(0);
  return [next](std::span<uint8_t> b) {
    for (uint8_t& x : b) x = (*next)++;
  };
}

// 30 bytes each, written as 60 hex digits. The alternative part takes the first, the enclosing
// mixed part the second.
constexpr std::string_view kB1 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d";
constexpr std::string_view kB2 = "1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b";

Message Sample() {
  Message m;
  m.id = "0190aaaa-0000-7000-8000-000000000001";
  m.template_name = "quote";
  m.to = "a@b.it";
  m.subject = "Hi";
  // The bare LF must come out as CRLF, and the leading dot stays single: the builder does no
  // doubling of dots.
  m.text = "Hello\n.dot";
  m.html = "<p>\xc3\xa9</p>";
  m.date = Time(sys_days(2026y / 3 / 7) + 14h + 5min + 2s);
  return m;
}

// The expected inner section ends with a line break after its closing delimiter, so inside
// multipart/mixed a blank line comes before the next delimiter.
std::string Alternative(std::string_view b) {
  return fmt::format(
      "--{0}\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "\r\n"
      "Hello\r\n.dot\r\n"
      "--{0}\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "\r\n"
      "<p>=C3=A9</p>\r\n"
      "--{0}--\r\n",
      b);
}

TEST(BuildRFC5322, WithoutAttachmentsIsMultipartAlternative) {
  Message m = Sample();
  // The line break makes the builder leave this header out, while its partner, set on the next
  // line, is still written. Bcc is not one of the two names the builder looks up, so it is
  // ignored.
  m.headers["List-Unsubscribe"] = "<https://x.it/u>\r\nBcc: z@z.it";
  m.headers["List-Unsubscribe-Post"] = "List-Unsubscribe=One-Click";
  m.headers["Bcc"] = "never@x.it";
  std::string want = fmt::format(
      "From: Porto Uno <office@porto.it>\r\n"
      "To: a@b.it\r\n"
      "Subject: Hi\r\n"
      "Date: Sat, 07 Mar 2026 14:05:02 +0000\r\n"
      "Message-ID: <0190aaaa-0000-7000-8000-000000000001@porto.it>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary={}\r\n"
      "Auto-Submitted: auto-generated\r\n"
      "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
      "\r\n{}",
      kB1, Alternative(kB1));
  EXPECT_EQ(BuildRFC5322("Porto Uno <office@porto.it>", m, Counter()), want);
}

TEST(BuildRFC5322, AttachmentsMakeMultipartMixed) {
  Message m = Sample();
  m.subject = "Caff\xc3\xa8";
  m.attachments.push_back({"preventivo \xc3\xa8.pdf", "application/pdf", "%PDF"});
  // Two cases in one: a content type with a line break is replaced by application/octet-stream,
  // and empty content gives a single blank line.
  m.attachments.push_back({"empty.txt", "text/plain\r\nX: y", ""});
  std::string want = fmt::format(
      "From: not an address\r\n"
      "To: a@b.it\r\n"
      "Subject: =?utf-8?q?Caff=C3=A8?=\r\n"
      "Date: Sat, 07 Mar 2026 14:05:02 +0000\r\n"
      "Message-ID: <0190aaaa-0000-7000-8000-000000000001@vorlo.local>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary={1}\r\n"
      "Auto-Submitted: auto-generated\r\n"
      "\r\n"
      "--{1}\r\n"
      "Content-Type: multipart/alternative; boundary={0}\r\n"
      "\r\n"
      "{2}"
      "\r\n--{1}\r\n"
      "Content-Disposition: attachment; filename*=utf-8''preventivo%20%C3%A8.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: application/pdf\r\n"
      "\r\n"
      "JVBERg==\r\n"
      "\r\n--{1}\r\n"
      "Content-Disposition: attachment; filename=empty.txt\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "\r\n"
      "\r\n--{1}--\r\n",
      kB1, kB2, Alternative(kB1));
  // The sender cannot be parsed as an address, so it is written unchanged in From and the
  // Message-ID takes the local domain.
  EXPECT_EQ(BuildRFC5322("not an address", m, Counter()), want);
}

TEST(BuildRFC5322, LineBreaksInAddressesFailTheMessage) {
  Message m = Sample();
  m.to = "a@b.it\r\nBcc: x@y.it";
  // The inner handler checks which error it is and throws it again, because EXPECT_THROW has to
  // see the exception itself.
  EXPECT_THROW(
      try { BuildRFC5322("o@p.it", m); } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrInvalidRecipient));
        throw;
      },
      Error);
  // A fresh message restores the valid recipient, so that just the sender can be at fault.
  m = Sample();
  EXPECT_THROW(
      try { BuildRFC5322("o@p.it\nBcc: x@y.it", m); } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrInvalidFrom));
        throw;
      },
      Error);
}

// The two long inputs test the limit of 75 characters before a soft break. Of 80 letters, 75 stay
// on the first line; after 74 letters one place is left, too little for the three characters of
// =C3, so the break comes earlier.
TEST(MIMEEncoders, QuotedPrintable) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b \nc", "a b=20\r\nc"},
      {"x=y\r\nz\t", "x=3Dy\r\nz=09"},
      {"cr\ronly", "cr\r\nonly"},
      {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
      {std::string(74, 'a') + "\xc3\xa8", std::string(74, 'a') + "=\r\n=C3=A8"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(QuotedPrintable(in), want) << in;
}

TEST(MIMEEncoders, HeadersAndBase64) {
  EXPECT_EQ(EncodeSubject("Plain ASCII"), "Plain ASCII");
  EXPECT_EQ(EncodeSubject("a\r\nBcc: x"), "=?utf-8?q?a=0D=0ABcc:_x?=");
  EXPECT_EQ(EncodeSubject("tab\there"), "=?utf-8?q?tab=09here?=");
  std::string ten;
  // Ten letters of two bytes take 60 characters, and an eleventh would pass the 63 an encoded word
  // can hold. Thirty letters therefore make three full words.
  for (int i = 0; i < 10; ++i) ten += "=C3=A8";
  std::string e30;
  for (int i = 0; i < 30; ++i) e30 += "\xc3\xa8";
  EXPECT_EQ(EncodeSubject(e30), "=?utf-8?q?" + ten + "?= =?utf-8?q?" + ten + "?= =?utf-8?q?" + ten + "?=");

  EXPECT_EQ(FormatDisposition("a.pdf"), "attachment; filename=a.pdf");
  EXPECT_EQ(FormatDisposition("my file.pdf"), "attachment; filename=\"my file.pdf\"");
  EXPECT_EQ(FormatDisposition("a\"b.pdf"), "attachment; filename=\"a\\\"b.pdf\"");
  EXPECT_EQ(FormatDisposition("x\r\n.pdf"), "attachment; filename*=utf-8''x%0D%0A.pdf");

  EXPECT_EQ(Base64Lines(""), "\r\n");
  // 57 bytes fill one line exactly: 76 characters and a line break. The 58th byte goes to a second
  // line, where a single "x" is "eA==".
  EXPECT_EQ(Base64Lines(std::string(57, 'x')).size(), 78u);
  std::string two = Base64Lines(std::string(58, 'x'));
  EXPECT_EQ(two.size(), 76u + 2 + 4 + 2);
  EXPECT_EQ(two.substr(76, 2), "\r\n");
  EXPECT_EQ(two.substr(78), "eA==\r\n");
}

}  // namespace
}  // namespace vorlo::notify
