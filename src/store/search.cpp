#include "store/search.h"

namespace vorlo::store {
namespace {

void AppendLikeEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '!' || c == '%' || c == '_') out.push_back('!');
    out.push_back(c);
  }
}

}  // namespace

std::string LikePattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  out.push_back('%');
  AppendLikeEscaped(out, text);
  out.push_back('%');
  return out;
}

std::string LikePrefixPattern(std::string_view prefix) {
  std::string out;
  out.reserve(prefix.size() + 4);
  AppendLikeEscaped(out, prefix);
  out.push_back('%');
  return out;
}

}  // namespace vorlo::store
