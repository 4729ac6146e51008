#include "store/search.h"

namespace vorlo::store {

std::string LikePattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  out.push_back('%');
  for (char c : text) {
    if (c == '!' || c == '%' || c == '_') out.push_back('!');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

}  // namespace vorlo::store
