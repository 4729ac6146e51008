/*
 * Lays out one straight pier with everything attached to it. GeneratePier has CheckPier validate
 * and complete the parameters, settles the berth count by measuring with PierFarEnd, and only then
 * builds the pier, the fingers and berths of its sides and the berths at its head. PierSlots and
 * PierFarEnd walk a side by the same rules, so a change to one must be made in the other.
 * Distances go to Offset doubled, which keeps slot centres and half widths whole numbers.
 */
#include <algorithm>

#include "geo/generators.h"
#include "geo/polyline.h"

namespace vorlo::geo {
namespace {

// The slots of one side for n berths: berths, and a finger after every finger_every berths
// except the last, each pair of neighbours separated by the gap.
std::vector<Slot> PierSlots(const PierParams& p, int64_t n, Cm gap) {
  // With start offset 100, two berths of 400, a finger of 60 after every berth and no gap, the
  // slots start at 100 (berth), 500 (finger) and 560 (berth).
  std::vector<Slot> slots;
  Cm pos = p.start_offset_cm;
  for (int64_t i = 0; i < n; ++i) {
    const Cm w = Taper(p.berth_width_cm, p.berth_width_end_cm, i, n);
    slots.push_back({pos, w, false, i});
    pos += w + gap;
    // A finger stands only between two berths: with finger_every 2 and four berths there is one
    // after the second and none after the fourth. The index 0 given to a finger is not read later.
    if (p.finger_every > 0 && (i + 1) % p.finger_every == 0 && i != n - 1) {
      slots.push_back({pos, p.finger_width_cm, true, 0});
      pos += p.finger_width_cm + gap;
    }
  }
  return slots;
}

// The far end of the slots of one side for n berths, without building them.
Cm PierFarEnd(const PierParams& p, int64_t n, Cm gap) {
  // pos is where the next slot would start and end is where the last one stopped, so the trailing
  // gap is not counted as used length. For n = 0 the result is the start offset.
  Cm pos = p.start_offset_cm;
  Cm end = p.start_offset_cm;
  for (int64_t i = 0; i < n; ++i) {
    end = pos + Taper(p.berth_width_cm, p.berth_width_end_cm, i, n);
    pos = end + gap;
    if (p.finger_every > 0 && (i + 1) % p.finger_every == 0 && i != n - 1) {
      end = pos + p.finger_width_cm;
      pos = end + gap;
    }
  }
  return end;
}

// Collects all findings before throwing, so the caller sees them together. It takes p by reference
// because CheckCommon and CheckMooringType also fill in defaults, such as the scheme "continuous"
// for an empty one, which the code after it relies on.
void CheckPier(PierParams& p) {
  ValidationError ve;
  CheckCommon(ve, p.key_prefix, &p.numbering);
  if (!Positive(p.length_cm)) ve.Add("length_cm", "invalid");
  if (!Positive(p.width_cm)) ve.Add("width_cm", "invalid");
  if (!RectSide(p.berth_width_cm)) ve.Add("berth_width_cm", "invalid");
  if (!RectSide(p.berth_length_cm)) ve.Add("berth_length_cm", "invalid");
  if (!RectSideOrZero(p.berth_width_end_cm)) ve.Add("berth_width_end_cm", "invalid");
  if (!RectSideOrZero(p.berth_length_end_cm)) ve.Add("berth_length_end_cm", "invalid");
  if (!NonNegative(p.start_offset_cm)) ve.Add("start_offset_cm", "invalid");
  if (!NonNegative(p.finger_width_cm)) ve.Add("finger_width_cm", "invalid");
  if (!NonNegative(p.finger_length_cm)) ve.Add("finger_length_cm", "invalid");
  if (p.rotation_dd < 0 || p.rotation_dd > 3599) ve.Add("rotation_dd", "invalid");
  // The root must lie on the map's plane, or the pier's points would leave the coordinate range.
  if (!InBounds(p.origin)) ve.Add("origin", "invalid");
  if (!ValidCode(p.code)) ve.Add("code", "invalid");
  if (p.berths_per_side < 0 || p.berths_per_side > 2000) ve.Add("berths_per_side", "invalid");
  if (p.finger_every < 0 || p.finger_every > 100) ve.Add("finger_every", "invalid");
  if (p.head_berths < 0 || p.head_berths > 4) ve.Add("head_berths", "invalid");
  if (p.sides.empty() && p.head_berths == 0) ve.Add("sides", "required");
  for (const std::string& s : p.sides) {
    if (s != "left" && s != "right") ve.Add("sides", "invalid");
  }
  CheckMooringType(ve, &p.mooring_type, p.finger_every > 0 ? "finger" : "mooring_line");
  // The length is tested first so that a bad length does not also file an error against the
  // offset.
  if (p.length_cm > 0 && p.start_offset_cm >= p.length_cm) ve.Add("start_offset_cm", "invalid");
  ve.ThrowIfAny();
}

}  // namespace

Generated GeneratePier(PierParams p) {
  CheckPier(p);
  // The defaults must be in place before PierFarEnd and PierSlots run, since both read the finger
  // width. The default finger length is three quarters of the berth length: 1000 gives 750.
  if (p.finger_width_cm == 0) p.finger_width_cm = 60;
  if (p.finger_length_cm == 0) p.finger_length_cm = DivRoundHalfEven(3 * p.berth_length_cm, 4);
  const Angle theta = p.rotation_dd;
  const Cm gap = GapFor(theta);
  // Head berths begin at the pier's end, so the last side slot has to stop one gap short of it.
  const Cm usable = p.length_cm - (p.head_berths > 0 ? gap : 0);
  const bool any_side = !p.sides.empty();
  int64_t n = p.berths_per_side;
  if (any_side && p.berths_per_side == 0) {
    n = kMaxGeneratedElements;
    // Each count is measured from scratch because the taper spreads over all n berths, so adding
    // one changes the widths of the others. For 1000 cm and untapered berths of 300 without
    // offset, fingers or gap, k = 4 needs 1200 and n becomes 3.
    for (int64_t k = 1; k <= kMaxGeneratedElements; ++k) {
      if (PierFarEnd(p, k, gap) > usable) {
        n = k - 1;
        break;
      }
    }
  } else if (any_side) {
    if (PierFarEnd(p, n, gap) > usable) BadParam("berths_per_side", "does_not_fit");
  }
  if (any_side && n == 0) BadParam("length_cm", "does_not_fit");

  Generated g;
  Structure pier;
  pier.ref = p.key_prefix + "s1";
  pier.kind = "pier";
  pier.code = p.code;
  pier.points = {p.origin, Offset(p.origin, theta, 2 * p.length_cm, 0)};
  pier.width = p.width_cm;
  pier.parent = p.root_id;
  pier.sides = p.sides;
  // Only the structure lists "head" as a side; p.sides keeps the long sides alone.
  if (p.head_berths > 0) pier.sides.push_back("head");
  pier.floating = p.floating;
  if (p.depth_cm > 0) pier.depth = {{0, p.length_cm, p.depth_cm}};
  // Copied, not moved: pier.ref is still needed as the parent of the fingers and berths.
  g.structures.push_back(pier);

  const Numbering& num = p.numbering;
  const int64_t s = num.Start();
  const bool both = std::find(p.sides.begin(), p.sides.end(), "left") != p.sides.end() &&
                    std::find(p.sides.begin(), p.sides.end(), "right") != p.sides.end();
  // Starts one below the first number, so that head berths begin at s when the pier has no side
  // berths.
  int64_t max_number = s - 1;
  int64_t finger_no = 0, berth_no = 0;
  const std::vector<Slot> slots = any_side ? PierSlots(p, n, gap) : std::vector<Slot>{};
  // Left is always built before right, whatever the order in p.sides, and a side named twice is
  // built once. The finger and berth counters run on across both sides, which keeps the refs
  // unique.
  for (const char* side : {"left", "right"}) {
    if (std::find(p.sides.begin(), p.sides.end(), side) == p.sides.end()) continue;
    const bool left = std::string_view(side) == "left";
    const Angle phi = AddAngle(theta, left ? -900 : 900);
    const Cm c = left ? p.width_cm : -p.width_cm;
    for (const Slot& slot : slots) {
      // Twice the slot's centre along the pier: a finger starting at 500 with width 60 gives 1060,
      // a centre at 530 cm. Across the pier, c is twice the half width, positive on the left.
      const Point anchor = Offset(p.origin, theta, 2 * slot.start + slot.width, c);
      if (slot.finger) {
        ++finger_no;
        Structure f;
        f.ref = p.key_prefix + "f" + std::to_string(finger_no);
        f.kind = "finger";
        f.code = p.code + "-F" + std::to_string(finger_no);
        f.rect = Rect{anchor, slot.width, p.finger_length_cm, phi};
        f.parent = pier.ref;
        f.floating = p.floating;
        g.structures.push_back(std::move(f));
        continue;
      }
      ++berth_no;
      const int64_t i = slot.index;
      int64_t number;
      // With s = 1 and three berths on each side, the left side gets 1, 3, 5 and the right 2, 4,
      // 6. Under "per_side" both get 1, 2, 3 and the side letter in the code tells them apart.
      // Otherwise the right side follows on with 4, 5, 6.
      if (num.scheme == "odd_left_even_right") {
        number = left ? s + 2 * i : s + 2 * i + 1;
      } else if (num.scheme == "per_side") {
        number = s + i;
      } else {
        number = left || !both ? s + i : s + i + n;
      }
      max_number = std::max(max_number, number);
      const Cm l = Taper(p.berth_length_cm, p.berth_length_end_cm, i, n);
      g.berths.push_back(NewBerth(p.key_prefix + "b" + std::to_string(berth_no),
                                  num.Code(number, side), pier.ref, side, i,
                                  Rect{anchor, slot.width, l, phi}, p.mooring_type, p.depth_cm,
                                  p.price_rule));
    }
  }
  if (p.head_berths > 0) {
    const int64_t h = p.head_berths;
    // Head berths take the size at the far end of the taper; an end size of 0 means the side does
    // not taper.
    const Cm gw = p.berth_width_end_cm > 0 ? p.berth_width_end_cm : p.berth_width_cm;
    const Cm gl = p.berth_length_end_cm > 0 ? p.berth_length_end_cm : p.berth_length_cm;
    const Cm row = (h - 1) * gap + h * gw;
    // Fingers are built only along the sides, so a head berth cannot use finger mooring.
    const std::string mooring = p.mooring_type == "finger" ? "mooring_line" : p.mooring_type;
    for (int64_t j = 0; j < h; ++j) {
      ++berth_no;
      // The row is centred on the pier's axis and runs from left to right. Two berths of 400
      // without a gap give row = 800 and doubled offsets of 400 and -400, so centres 200 cm to
      // either side.
      const Point anchor = Offset(p.origin, theta, 2 * p.length_cm, row - 2 * j * (gap + gw) - gw);
      // Outside "per_side" the head continues after the highest side number, which need not be the
      // berth count: a lone left side numbered 1, 3, 5 is followed by 6.
      const int64_t number = num.scheme == "per_side" ? s + j : max_number + 1 + j;
      g.berths.push_back(NewBerth(p.key_prefix + "b" + std::to_string(berth_no),
                                  num.Code(number, "head"), pier.ref, "head", j,
                                  Rect{anchor, gw, gl, theta}, mooring, p.depth_cm, p.price_rule));
    }
  }
  return Finish(std::move(g));
}

}  // namespace vorlo::geo
