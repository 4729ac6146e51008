// Assembling a PDF file from numbered objects: the header with its binary comment, objects in
// number order, one classic cross-reference table and the trailer. Every stream's /Length is
// written as a direct integer, as the reader of this package requires.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/time.h"

namespace vorlo::docengine::pdf {

class ObjectWriter {
 public:
  // A new object number (from 1).
  int Reserve() { return next_++; }

  // Sets object `num` to the dictionary or value text `body`.
  void Put(int num, std::string body);
  // Sets object `num` to a stream: the dictionary entries `entries` (without the outer "<<"
  // and ">>"; /Length is added) and the bytes `data` as they are to be stored.
  void PutStream(int num, std::string_view entries, std::string data);

  // The whole file; `root` and `info` are the catalog and the information dictionary.
  std::string Finish(int root, int info) const;

 private:
  int next_ = 1;
  std::map<int, std::string> objects_;  // number -> everything between "obj\n" and "endobj"
};

// zlib compression at the default level.
std::string Deflate(std::string_view data);

// A number in PDF syntax: at most four decimals, no exponent, no trailing zeros.
std::string Num(double v);

// A text string as UTF-16BE with byte-order mark, in hexadecimal: <FEFF...>.
std::string TextString(std::string_view utf8);

// The UTC calendar fields of an instant, truncated to whole seconds.
struct UTCFields {
  int year, month, day, hour, minute, second;
};
UTCFields UTCOf(Time t);

}  // namespace vorlo::docengine::pdf
