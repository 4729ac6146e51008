/*
 * A slug passes three checks in order, byte length, full pattern match and reserved list, and each
 * failure throws the same kErrInvalid.
 */
#include "domain/slug/slug.h"

#include <re2/re2.h>

#include <array>

namespace vorlo::slug {
namespace {

// Compiled once at start, so the first request pays nothing.
const RE2& Pattern() {
  static const RE2 kPattern("^[a-z0-9]+(-[a-z0-9]+)*$");
  return kPattern;
}
// Binding this reference during static initialisation forces the first Pattern() call, which
// builds the regex.
[[maybe_unused]] const RE2& kCompiledAtStart = Pattern();

constexpr std::array<std::string_view, 8> kReserved = {
    "admin", "api", "b", "static", "assets", "healthz", "readyz", "webhooks"};

}  // namespace

void Validate(std::string_view s) {
  if (s.size() < 3 || s.size() > 63) throw Error(kErrInvalid);
  if (!RE2::FullMatch(s, Pattern())) throw Error(kErrInvalid);
  for (std::string_view r : kReserved) {
    if (s == r) throw Error(kErrInvalid);
  }
}

}  // namespace vorlo::slug
