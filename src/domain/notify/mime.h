// The e-mail as the file and SMTP transports hand it on: the header block in a fixed order and
// a MIME body (multipart/alternative of text and HTML, inside multipart/mixed when there are
// attachments), quoted-printable and base64 written in a single pass.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace vorlo::notify {

inline constexpr Sentinel kErrInvalidRecipient{"notify: invalid recipient"};
inline constexpr Sentinel kErrInvalidFrom{"notify: invalid From address"};

struct Attachment {
  std::string name;
  std::string content_type;
  std::string content;  // bytes
};

// A prepared e-mail.
struct Message {
  std::string id;  // the queue row's id; the left part of the Message-ID
  std::string template_name;
  std::string locale;
  std::string to;
  std::string recipient_hash;
  std::string subject;
  std::string text;
  std::string html;
  Time date{};
  std::vector<Attachment> attachments;
  std::map<std::string, std::string> headers;  // only the List-Unsubscribe pair is written
};

// Fills its argument with random bytes; the boundaries come from it.
using RandomSource = std::function<void(std::span<uint8_t>)>;

// The complete e-mail. A sender or recipient holding a line break would let a stored value
// add headers, so either fails the message (kErrInvalidFrom, kErrInvalidRecipient). Without a
// random source the secure one is used.
std::string BuildRFC5322(std::string_view from, const Message& m, const RandomSource& random = {});

// The encoders, exposed for their tests.
std::string QuotedPrintable(std::string_view text);
std::string Base64Lines(std::string_view data);
std::string EncodeSubject(std::string_view subject);
std::string FormatDisposition(std::string_view filename);
std::string FormatDate(Time t);

}  // namespace vorlo::notify
