// What the six berth-layout generators share: the field-error report, the key prefix and
// numbering checks, element codes, tapering and spacing, generated berths with their price
// class, and the result record with its element limit. Generators are pure functions of their
// parameter record; they never look at the rest of the map (validation does that afterwards).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "geo/elements.h"

namespace vorlo::geo {

// Every generator failure is this error (its payload is the ValidationError with the fields).
inline constexpr Sentinel kErrBadGeneratorParams{"layout: bad generator parameters"};

inline constexpr int64_t kMaxGeneratedElements = 2000;

struct FieldError {
  std::string field;  // the API path: "berth_width_cm", "numbering.prefix", "lanes[2]", …
  std::string code;   // "invalid", "required", "does_not_fit", …
  friend bool operator==(const FieldError&, const FieldError&) = default;
};

// The field errors of one generator call, in the order found.
class ValidationError : public ErrorPayload {
 public:
  ValidationError() = default;
  ValidationError(std::string field, std::string code) { Add(std::move(field), std::move(code)); }

  void Add(std::string field, std::string code) {
    fields_.push_back({std::move(field), std::move(code)});
  }
  const std::vector<FieldError>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }
  // "layout: bad generator parameters (%d fields)", which Is kErrBadGeneratorParams and
  // carries a copy of this record.
  Error ToError() const;
  // Throws ToError() unless there are no fields.
  void ThrowIfAny() const;

 private:
  std::vector<FieldError> fields_;
};

// Throws the ValidationError holding only this field error: the form of every failure found
// while building.
[[noreturn]] void BadParam(std::string field, std::string code);

struct Numbering {
  std::string scheme;  // "continuous" (also when empty), "odd_left_even_right", "per_side"
  std::string prefix;  // at most 16 characters, no control characters
  int64_t start = 0;   // 0..1000000; below 1 numbers from 1
  int64_t pad = 0;     // minimum digits, 0..3

  int64_t Start() const { return start < 1 ? 1 : start; }
  // Prefix, the side letter (only under "per_side": L, R or H), and the number padded to Pad
  // digits.
  std::string Code(int64_t number, std::string_view side) const;
};

struct PriceBand {
  Cm max_cm = 0;
  std::string klass;
};

// The marina's rule for assigning price classes; Basis is not read here.
struct PriceClassRule {
  std::string basis;
  std::vector<PriceBand> bands;
  std::string fallback;
};

struct Generated {
  std::vector<Structure> structures;
  std::vector<Berth> berths;
  std::vector<DynamicArea> areas;
  std::vector<LandResource> land_resources;
  int64_t Count() const {
    return static_cast<int64_t>(structures.size() + berths.size() + areas.size() +
                                land_resources.size());
  }
};

// The mooring types in their fixed order, and the land kinds.
const std::vector<std::string>& MooringTypes();
const std::vector<std::string>& LandKinds();

// Non-empty, at most 32 code points, valid UTF-8, no white space at either end, no control
// character (below 32, or 127).
bool ValidCode(std::string_view code);

// Refuses ("mooring_type", "invalid") a type outside the list, and "buoy"; an empty type
// becomes `fallback`.
void CheckMooringType(ValidationError& ve, std::string* type, const char* fallback);

// The key prefix check and, when a numbering is given, its checks; an empty scheme becomes
// "continuous" in the given record.
void CheckCommon(ValidationError& ve, std::string_view key_prefix, Numbering* numbering);

// a at index 0 to b at index n − 1, rounded half to even; a when b ≤ 0 or n ≤ 1.
Cm Taper(Cm a, Cm b, int64_t index, int64_t count);
// 2 cm between tilted rectangles, 0 when the rotation is a multiple of 900.
Cm GapFor(Angle rotation);

inline bool Positive(int64_t v) { return v >= 1 && v <= 500000; }
inline bool RectSide(int64_t v) { return v >= 2 && v <= 500000; }
inline bool RectSideOrZero(int64_t v) { return v == 0 || RectSide(v); }
inline bool NonNegative(int64_t v) { return v >= 0 && v <= 500000; }

// w − 50, at least 1.
Cm DefaultMaxBeam(Cm width);
// The class of the first band wide enough, else the fallback.
std::string PriceClassFor(const PriceClassRule& rule, Cm width);
Berth NewBerth(Ref ref, std::string code, Ref structure, Side side, int64_t index, Rect rect,
               std::string mooring, Cm depth, const PriceClassRule& rule);

// The element limit and the codes of berths and land resources; throws the single field
// error ("generator", "too_many") or ("numbering.prefix", "code_too_long").
Generated Finish(Generated g);

}  // namespace vorlo::geo
