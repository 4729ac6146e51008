/*
 * Collects numbered objects as text and joins them into one PDF, with helpers that format the
 * values inside them. Put and PutStream may come in any order; Finish writes the objects by number
 * and notes the byte offset of each for the cross-reference table. Any number used in a reference
 * has to come from Reserve, since the table ends at the last reserved one.
 */
#include "docengine/pdf/objects.h"

#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "base/error.h"
#include "docengine/text.h"

namespace vorlo::docengine::pdf {

// Storing a number again replaces its earlier body.
void ObjectWriter::Put(int num, std::string body) { objects_[num] = std::move(body) + "\n"; }

void ObjectWriter::PutStream(int num, std::string_view entries, std::string data) {
  std::string body = "<<";
  if (!entries.empty()) {
    body += " ";
    body += entries;
  }
  // /Length counts only the data, not the line break before "endstream".
  body += fmt::format(" /Length {} >>\nstream\n", data.size());
  body += data;
  body += "\nendstream\n";
  objects_[num] = std::move(body);
}

std::string ObjectWriter::Finish(int root, int info) const {
  // The comment of bytes above 127 marks the file as binary for transfer programs.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> offsets;
  for (const auto& [num, body] : objects_) {
    // Offsets count from the start of the header, which takes 15 bytes, so the first object lies
    // at 15.
    offsets[num] = out.size();
    out += fmt::format("{} 0 obj\n", num);
    out += body;
    out += "endobj\n";
  }
  size_t xref = out.size();
  int size = next_;
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
  for (int num = 1; num < size; ++num) {
    auto it = offsets.find(num);
    // A number reserved but never stored gets a free entry, which keeps later rows in step with
    // their numbers.
    if (it == offsets.end()) {
      out += "0000000000 65535 f \n";
    } else {
      // Each row must be exactly 20 bytes, hence the space before the line break.
      out += fmt::format("{:010} 00000 n \n", it->second);
    }
  }
  out += fmt::format("trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n",
                     size, root, info, xref);
  return out;
}

std::string Deflate(std::string_view data) {
  // cap starts as the worst-case size and compress2 overwrites it with the real one.
  uLongf cap = compressBound(static_cast<uLong>(data.size()));
  std::string out(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw Error("pdf: compression failed");
  }
  out.resize(cap);
  return out;
}

// 12.5 passes through "12.5000" to "12.5", 100 through "100." to "100", and -0.00001 through "-0"
// to "0". NaN and infinities become 0.
std::string Num(double v) {
  if (!std::isfinite(v)) v = 0;
  std::string s = fmt::format("{:.4f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string TextString(std::string_view utf8) {
  std::string out = "<FEFF";
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t r = DecodeRune(utf8, &i);
    if (r >= 0x10000) {
      r -= 0x10000;
      out += fmt::format("{:04X}{:04X}", 0xD800 + (r >> 10), 0xDC00 + (r & 0x3FF));
    } else {
      out += fmt::format("{:04X}", static_cast<uint32_t>(r));
    }
  }
  out += ">";
  return out;
}

UTCFields UTCOf(Time t) {
  // floor rounds towards the past, so one second before 1970 falls on 31 December 1969.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto day = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{secs - day};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

}  // namespace vorlo::docengine::pdf
