// Generators that work along an existing structure: berths along a quay side and a linear
// dynamic area on a pier or quay side.
#include <algorithm>

#include "geo/generators.h"
#include "geo/structure.h"

namespace vorlo::geo {
namespace {

// A structure from the map whose points lie outside the coordinate range, or whose width does,
// cannot be measured without overflowing; it counts as an invalid reference.
bool MeasurableGeometry(const Structure& s) {
  return std::all_of(s.points.begin(), s.points.end(), InBounds) && s.width >= 0 &&
         s.width <= kCoordBound;
}

// The smallest position on the 10 cm lattice from `pos` at which some later segment of the
// support could hold a span of `width`; none when no segment can. Stepping there directly gives
// the same berths as trying every 10 cm in between, all of which would fail.
std::optional<Cm> NextPlaceable(const Support& support, Cm pos, Cm width) {
  Cm acc = 0;
  for (std::size_t i = 1; i < support.line.size(); ++i) {
    const Cm len = SegLen(support.line[i - 1], support.line[i]);
    if (len >= width && acc > pos) return pos + CeilDiv(acc - pos, 10) * 10;
    acc += len;
  }
  return std::nullopt;
}

}  // namespace

Generated GenerateQuayBerths(QuayBerthsParams p) {
  ValidationError ve;
  CheckCommon(ve, p.key_prefix, &p.numbering);
  if (!RectSide(p.berth_width_cm)) ve.Add("berth_width_cm", "invalid");
  if (!RectSide(p.berth_length_cm)) ve.Add("berth_length_cm", "invalid");
  if (p.side != "left" && p.side != "right") ve.Add("side", "invalid");
  if (p.count < 0 || p.count > 2000) ve.Add("count", "invalid");
  if (p.quay.closed || p.quay.rect || p.quay.points.size() < 2 || !MeasurableGeometry(p.quay)) {
    ve.Add("quay_id", "invalid");
  }
  CheckMooringType(ve, &p.mooring_type, "mooring_line");
  ve.ThrowIfAny();
  const Cm support_len = SupportLength(p.quay, p.side);
  if (p.from_cm < 0 || p.to_cm > support_len || p.from_cm >= p.to_cm) {
    BadParam("to_cm", "outside_structure");
  }
  const Support support = *SupportOf(p.quay, p.side);
  Generated g;
  const int64_t limit = p.count > 0 ? p.count : kMaxGeneratedElements + 1;
  Cm pos = p.from_cm;
  while (pos + p.berth_width_cm <= p.to_cm &&
         static_cast<int64_t>(g.berths.size()) < limit) {
    const auto r = TryPlaceAlong(p.quay, p.side, pos, p.berth_width_cm, p.berth_length_cm);
    if (!r) {
      const auto next = NextPlaceable(support, pos, p.berth_width_cm);
      if (!next) break;
      pos = *next;
      continue;
    }
    const Box box = Bounds(*r);
    const bool clash = std::any_of(g.berths.begin(), g.berths.end(), [&](const Berth& b) {
      return Intersects(box, Bounds(b.rect)) && BerthsOverlap(*r, b.rect);
    });
    if (clash) {
      pos += 10;
      continue;
    }
    const int64_t n = static_cast<int64_t>(g.berths.size());
    const int64_t number = p.numbering.Start() + n;
    g.berths.push_back(NewBerth(p.key_prefix + "b" + std::to_string(n + 1),
                                p.numbering.Code(number, p.side), p.quay.ref, p.side, n, *r,
                                p.mooring_type, 0, p.price_rule));
    pos += p.berth_width_cm + GapFor(r->rotation);
  }
  const int64_t made = static_cast<int64_t>(g.berths.size());
  if (made == 0 || (p.count > 0 && made != p.count)) BadParam("count", "does_not_fit");
  return Finish(std::move(g));
}

Generated GenerateLinearArea(LinearAreaParams p) {
  ValidationError ve;
  CheckCommon(ve, p.key_prefix, nullptr);
  if (!ValidCode(p.code)) ve.Add("code", "invalid");
  if (p.mode != "stern_to" && p.mode != "alongside") ve.Add("mode", "invalid");
  if ((p.structure.kind != "pier" && p.structure.kind != "quay") ||
      !MeasurableGeometry(p.structure)) {
    ve.Add("structure_id", "invalid");
  } else {
    const auto sides = UsableSides(p.structure);
    if (std::find(sides.begin(), sides.end(), p.side) == sides.end()) ve.Add("side", "invalid");
  }
  if (p.cell_cm == 0) p.cell_cm = 50;
  if (p.cell_cm < 10 || p.cell_cm > 1000) ve.Add("cell_cm", "invalid");
  if (p.margin_cm < 0 || p.margin_cm > 1000) ve.Add("margin_cm", "invalid");
  if (!NonNegative(p.max_loa_cm)) ve.Add("max_loa_cm", "invalid");
  if (!NonNegative(p.max_beam_cm)) ve.Add("max_beam_cm", "invalid");
  ve.ThrowIfAny();
  const Cm support_len = SupportLength(p.structure, p.side);
  if (!(p.from_cm >= 0 && p.to_cm <= support_len && p.from_cm < p.to_cm)) {
    BadParam("to_cm", "outside_structure");
  }
  DynamicArea a;
  a.ref = p.key_prefix + "a1";
  a.code = p.code;
  a.kind = "linear";
  a.structure = p.structure.ref;
  a.side = p.side;
  a.from = p.from_cm;
  a.to = p.to_cm;
  a.mode = p.mode;
  a.cell = p.cell_cm;
  a.margin = p.margin_cm;
  a.max_loa = p.max_loa_cm;
  a.max_beam = p.max_beam_cm;
  Generated g;
  g.areas.push_back(std::move(a));
  return g;
}

}  // namespace vorlo::geo
