// The harbour step: eight berth groups, the water map (quay, breakwater, channel mouth, five
// fixed piers, a dynamic pier with two linear areas, a buoy field, pedestals, symbols and depth
// labels) and the yard, shed and parking maps. Every element comes from the harbour service's
// layout generators driven with fixed parameters; each map is saved once, at its end.
#include <fmt/format.h>

#include <map>
#include <string_view>

#include "app/app.h"
#include "app/components.h"
#include "demo/rand.h"
#include "demo/seed.h"
#include "demo/seed_pricing.h"
#include "domain/harbor/maps.h"
#include "geo/plane.h"

namespace vorlo::demo {
namespace {

using harbor::Point;

struct HarborGroupRow {
  std::string_view code, name, kind;
};
// The codes are lookup keys as well as labels: BuildWaterMap fetches "PONT-" plus the pier's code,
// and also PONT-T, BOE and TRANSITI, with at(), which throws when one is absent. Renaming a code
// here means changing it there.
constexpr HarborGroupRow kHarborGroups[] = {
    {"PONT-A", "Pontile A", "structure"},       {"PONT-B", "Pontile B", "structure"},
    {"PONT-C", "Pontile C", "structure"},       {"PONT-D", "Pontile D", "structure"},
    {"PONT-E", "Pontile E", "structure"},       {"PONT-T", "Pontile dinamico T", "area"},
    {"TRANSITI", "Transiti", "transit"},        {"BOE", "Campo boe", "custom"},
};

// Lengths are in centimetres. A 0 in width_end, finger_every or head_berths means the option is
// not passed to the generator, and length_end is read only when width_end is above 0.
struct PierRow {
  std::string_view code;
  int64_t root_x, per_side, width_left, width_right, length, length_end, width_end,
      finger_every, head_berths, pier_length;
};
// per_side times width must fit in pier_length: on pier A the right side takes 40 * 350 = 14000,
// exactly the pier, and the left 40 * 300 = 12000. The roots also leave water between neighbours:
// A to B is 3600, less 300 for the pier width and 800 + 1000 for the berths, which leaves 1500.
constexpr PierRow kPiers[] = {
    {"A", 2000, 40, 300, 350, 800, 0, 0, 0, 0, 14000},
    {"B", 5600, 36, 400, 400, 1000, 0, 0, 2, 0, 15500},
    {"C", 9600, 32, 450, 400, 1200, 0, 0, 0, 0, 14400},
    {"D", 14000, 28, 500, 450, 1400, 0, 0, 0, 0, 14000},
    {"E", 19200, 22, 550, 550, 1600, 2000, 700, 0, 4, 14000},
};

struct SymbolRow {
  std::string_view asset;
  int64_t x, y;
};
// The nine service symbols have y below 3000, on the land strip. The two lights stand just before
// the channel outline, which begins at y 33000, and the lighthouse is on the centre line of the
// breakwater, x 57750 between 57000 and 58500.
constexpr SymbolRow kSymbols[] = {
    {"harbour_office", 30000, 1500}, {"fuel_station", 27500, 2600}, {"toilets", 8000, 1500},
    {"showers", 9500, 1500},         {"travel_lift", 40000, 2400},  {"crane", 43000, 2400},
    {"slipway", 46000, 2400},        {"light_red", 50500, 32500},   {"light_green", 56500, 32500},
    {"lighthouse", 57750, 29000},    {"waste_collection", 12000, 1500},
    {"pump_out", 28500, 2600},
};

// Built once, on the first call, and copied into each pedestal. Codes, amps and phases must match
// the three arrays in AddPedestals, which write the same values onto the berths.
const std::vector<harbor::Socket>& PedestalSockets() {
  static const std::vector<harbor::Socket> kSockets = {{"S1", "power", 16, "single"},
                                                       {"S2", "power", 16, "single"},
                                                       {"S3", "power", 32, "single"},
                                                       {"S4", "power", 32, "three"}};
  return kSockets;
}

// A start or pad left out stays unset, so the generator's own default applies.
harbor::Numbering Continuous(std::string prefix, std::optional<int64_t> start = std::nullopt,
                             std::optional<int64_t> pad = std::nullopt) {
  harbor::Numbering n;
  n.scheme = "continuous";
  n.prefix = std::move(prefix);
  n.start = start;
  n.pad = pad;
  return n;
}

// One map while it is being built: its elements are saved once, at the end.
class HarborSeeder {
 public:
  // Context and principal are kept as references, so both must outlive the seeder; the marina id
  // is owned.
  HarborSeeder(const Context& ctx, app::App& a, const auth::Principal& p, std::string marina_id)
      : ctx_(ctx), maps_(*a.components().maps), p_(p), m_(std::move(marina_id)) {}

  // Creates the empty map and starts its document from what the service answered.
  void Create(std::string_view kind, int64_t width, std::string_view it, std::string_view en,
              int64_t height) {
    harbor::Document d = maps_.CreateMap(
        ctx_, p_, m_,
        harbor::MapCreate{.kind = std::string(kind),
                          .name = harbor::I18nText{std::string(it), std::string(en)},
                          .width_cm = width,
                          .height_cm = height});
    // From here on Discard has a map to delete. If CreateMap throws, the id stays empty and
    // Discard does nothing.
    map_id_ = d.id;
    doc_.meta = d.meta;
    doc_.elements = d.elements;
  }

  // Runs one generator on the document so far and appends what it made (pedestals and
  // decorations of a generator are not taken).
  void Generate(const harbor::GeneratorSpec& spec) {
    // The whole document goes along with the spec because a generator may refer to earlier
    // elements by key, as the piers do with "quay". Nothing is stored yet; the result lives in
    // doc_ until Save.
    harbor::GenerateResult res;
    try {
      res = maps_.Generate(ctx_, p_, m_, map_id_,
                           harbor::GenerateInput{.generator = spec, .document = doc_});
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("generate {} {}", spec.type, spec.key_prefix), e);
    }
    // A generator can answer with errors in its report instead of throwing. That is turned into an
    // Error before anything is appended, so a partial layout does not enter the document.
    if (res.report && !res.report->errors.empty()) {
      throw Error(fmt::format("generate {} {}: {} errors", spec.type, spec.key_prefix,
                              res.report->errors.size()));
    }
    // Appending at the end keeps the berths in the order of the Generate calls, and AddPedestals
    // numbers its pedestals by that order.
    auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    append(doc_.elements.structures, res.elements.structures);
    append(doc_.elements.berths, res.elements.berths);
    append(doc_.elements.dynamic_areas, res.elements.dynamic_areas);
    append(doc_.elements.land_resources, res.elements.land_resources);
  }

  harbor::SaveResult Save() { return maps_.SaveMap(ctx_, p_, m_, map_id_, 1, doc_); }

  // A map whose build failed goes again, so that a later run does not take it for a finished
  // step. Its own error is dropped: the build's error is the one to report.
  void Discard() noexcept {
    // The catch has to be inside, since an exception leaving a noexcept function would end the
    // program.
    if (map_id_.empty()) return;
    try {
      maps_.DeleteMap(ctx_, p_, m_, map_id_, 1);
    } catch (const std::exception&) {
    }
  }

  // Gives write access, so builders add elements and change generated ones directly. The reference
  // stays good across Generate calls, but references to single elements do not, because appending
  // can move a vector's storage.
  harbor::SaveRequest& doc() { return doc_; }

 private:
  const Context& ctx_;
  harbor::MapService& maps_;
  const auth::Principal& p_;
  std::string m_;
  std::string map_id_;
  harbor::SaveRequest doc_;
};

// Builds one map with `build`, saves it and answers its berth count; a failure removes the map.
template <class Build>
int64_t BuildMap(HarborSeeder& s, Build&& build) {
  // The count comes from the document Save answered, not from the one that was sent. An exception
  // of whatever type, from the build or from Save, leads to Discard, and the bare throw passes the
  // original on with its type intact.
  try {
    build(s);
    return static_cast<int64_t>(s.Save().document.elements.berths.size());
  } catch (...) {
    s.Discard();
    throw;
  }
}

// Transit berths are the pier heads and the ten codes A-31 to A-40. The codes are compared as
// text, so the length test matters: "A-4" sorts after "A-31" and before "A-40" and would otherwise
// be taken for one of them.
bool IsTransitBerth(const harbor::Berth& b) {
  if (b.side == "head") return true;
  return b.code.size() == 4 && b.code >= "A-31" && b.code <= "A-40";
}

void AddPedestals(harbor::SaveRequest& doc) {
  // Berths grouped by (structure, side) in order of first appearance, buoys and heads left out.
  std::vector<std::pair<std::string, std::string>> order;
  // The map would sort the sides by key, so order separately remembers when each first appeared.
  // Positions in the berths vector are stored, hence this must run after the last generator.
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> sides;
  for (size_t i = 0; i < doc.elements.berths.size(); ++i) {
    const harbor::Berth& b = doc.elements.berths[i];
    if (b.mooring_type == "buoy" || b.side == "head") continue;
    auto key = std::make_pair(b.structure_id, b.side);
    // try_emplace leaves an existing list alone and reports inserted only for the first berth of a
    // side.
    auto [it, inserted] = sides.try_emplace(key);
    if (inserted) order.push_back(key);
    it->second.push_back(i);
  }
  static constexpr std::string_view kSocketCodes[] = {"S1", "S2", "S3", "S4"};
  static constexpr int64_t kAmps[] = {16, 16, 32, 32};
  static constexpr std::string_view kPhases[] = {"single", "single", "single", "three"};
  // Counts across all sides, so pedestal keys and codes do not repeat.
  int k = 0;
  for (const auto& key : order) {
    const std::vector<size_t>& berths = sides[key];
    // Only full runs of four get a pedestal: on a side of 22 berths the runs start at 0, 4, 8, 12
    // and 16, and the last two berths get none. With the counts in kPiers that makes 20 + 18 + 16
    // + 14 + 10 = 78, under the limit of 80.
    for (size_t run = 0; run + 4 <= berths.size() && k < 80; run += 4) {
      ++k;
      // The second berth of the four serves as the reference, which puts the pedestal near the
      // middle of the run.
      const harbor::Berth& second = doc.elements.berths[berths[run + 1]];
      harbor::Pedestal ped;
      ped.key = fmt::format("col-{}", k);
      ped.code = fmt::format("C{:02d}", k);
      // Moves 60 cm from the berth's anchor, against its direction. Multiplying before dividing
      // keeps the fraction in whole-number arithmetic: a cosine value of 500000000 gives 30, while
      // dividing first would give 0.
      ped.position = Point{second.anchor.x - geo::Cos(second.rotation_dd) * 60 / 1000000000,
                           second.anchor.y - geo::Sin(second.rotation_dd) * 60 / 1000000000};
      ped.sockets = PedestalSockets();
      ped.meters = {{"power", fmt::format("EN-{:04d}", k)}, {"water", fmt::format("AQ-{:04d}", k)}};
      for (int j = 0; j < 4; ++j) {
        // This reference stays valid because the loop adds to pedestals and never to berths.
        harbor::Berth& b = doc.elements.berths[berths[run + j]];
        // The berth points to its pedestal by key, so ped.key must be read before ped is moved
        // into the document below.
        b.pedestal_id = ped.key;
        b.pedestal_socket = std::string(kSocketCodes[j]);
        b.power_a = kAmps[j];
        b.power_phase = std::string(kPhases[j]);
        b.water = true;
      }
      doc.elements.pedestals.push_back(std::move(ped));
    }
  }
}

harbor::Structure HarborStructure(std::string key, std::string kind, std::string code,
                                  std::string name, std::vector<Point> points) {
  harbor::Structure st;
  st.key = std::move(key);
  st.kind = std::move(kind);
  st.code = std::move(code);
  st.name = std::move(name);
  st.points = std::move(points);
  return st;
}

// The order matters: fixed structures first, then the generators that refer to them, then the
// changes to the finished berths, then decorations.
void BuildWaterMap(HarborSeeder& s, const std::map<std::string, std::string>& groups) {
  s.Create("water", 60000, "Specchio acqueo", "Water area", 40000);
  // Only the depth labels at the end draw from it; a draw added before them would change their
  // values.
  Rand rng = SeedRand();
  harbor::SaveRequest& doc = s.doc();
  // Land and water meet at y 3000, which is also the line of the quay and the root of the piers.
  // Moving the shore means changing all of them.
  doc.meta.water_polygons = {{{0, 3000}, {60000, 3000}, {60000, 40000}, {0, 40000}}};
  doc.meta.land_polygons = {{{0, 0}, {60000, 0}, {60000, 3000}, {0, 3000}}};
  // Three corners that are not on one line are enough to fix both map axes. The first coordinate
  // falls as y grows, and the second rises with x.
  doc.meta.georef = harbor::Georef{{{0, 0, 409101000, 95402000},
                                    {60000, 0, 409101000, 95472260},
                                    {0, 40000, 409065068, 95402000}}};
  harbor::Structure quay = HarborStructure("quay", "quay", "BANCHINA", "Banchina di riva",
                                           {{0, 3000}, {60000, 3000}});
  quay.sides = {"right"};
  quay.depth_profile = {{0, 60000, 400}};
  harbor::Structure diga =
      HarborStructure("diga", "breakwater", "DIGA", "Diga foranea",
                      {{57000, 3000}, {58500, 3000}, {58500, 30000}, {57000, 30000}});
  // A closed outline lists its four corners without repeating the first.
  diga.closed = true;
  harbor::Structure canale =
      HarborStructure("canale", "channel", "IMBOCCATURA", "Imboccatura",
                      {{50000, 33000}, {60000, 33000}, {60000, 40000}, {50000, 40000}});
  canale.closed = true;
  // These must be in the document before the first Generate call, because the piers name "quay" as
  // their root.
  doc.elements.structures.push_back(quay);
  doc.elements.structures.push_back(diga);
  doc.elements.structures.push_back(canale);

  for (size_t i = 0; i < std::size(kPiers); ++i) {
    const PierRow& row = kPiers[i];
    const std::string& group = groups.at(fmt::format("PONT-{}", row.code));
    harbor::GeneratorSpec pier;
    pier.type = "pier";
    // The row index keeps the keys of the five piers apart, "p0-" to "p4-".
    pier.key_prefix = fmt::format("p{}-", i);
    pier.group_id = group;
    pier.origin = Point{row.root_x, 3000};
    pier.rotation_dd = 900;
    pier.length_cm = row.pier_length;
    pier.width_cm = 300;
    pier.code = std::string(row.code);
    pier.root_id = "quay";
    // One pier spec carries a single berth width. Piers B and E have equal sides and are done in
    // one call; A, C and D get only their left side here, and the right one from a second
    // generator below.
    bool both = row.width_left == row.width_right;
    pier.sides = both ? std::vector<std::string>{"left", "right"} : std::vector<std::string>{"left"};
    pier.berths_per_side = row.per_side;
    pier.berth_width_cm = row.width_left;
    pier.berth_length_cm = row.length;
    if (row.width_end > 0) {
      pier.berth_width_end_cm = row.width_end;
      pier.berth_length_end_cm = row.length_end;
    }
    if (row.finger_every > 0) pier.finger_every = row.finger_every;
    if (row.head_berths > 0) pier.head_berths = row.head_berths;
    pier.numbering = Continuous(fmt::format("{}-", row.code));
    // The depth grows by 50 per pier, from 300 at A to 500 at E.
    pier.depth_cm = 300 + 50 * static_cast<int64_t>(i);
    s.Generate(pier);
    if (!both) {
      harbor::GeneratorSpec right;
      right.type = "quay_berths";
      right.key_prefix = fmt::format("p{}r-", i);
      right.group_id = group;
      // Names the structure the pier generator has just appended, "p0-s1" for pier A, so this call
      // has to come after s.Generate(pier).
      right.quay_id = fmt::format("p{}-s1", i);
      right.from_cm = 0;
      right.to_cm = row.pier_length;
      right.side = "right";
      right.berth_width_cm = row.width_right;
      right.count = row.per_side;
      right.berth_length_cm = row.length;
      // Continues the left side's numbers so that codes stay unique on the pier: with 40 berths on
      // the left of A, the right starts at 41.
      right.numbering = Continuous(fmt::format("{}-", row.code), row.per_side + 1);
      s.Generate(right);
    }
  }

  // Drawn directly, without a pier generator, so it gets no fixed berths; its two sides are filled
  // by the linear areas. Its length, 15000 - 3000 = 12000, has to match the depth profile and the
  // to_cm of both areas.
  harbor::Structure pier_t = HarborStructure("pier-t", "pier", "T", "Pontile dinamico",
                                             {{24200, 3000}, {24200, 15000}});
  pier_t.width_cm = 300;
  pier_t.parent_id = "quay";
  pier_t.sides = {"left", "right"};
  pier_t.depth_profile = {{0, 12000, 450}};
  doc.elements.structures.push_back(pier_t);

  // Adds an area along one full side of pier-t, which must already be in the document. At 50 cm a
  // cell, 12000 cm is 240 cells.
  auto linear = [&](std::string prefix, std::string code, std::string side, std::string mode,
                    int64_t margin, int64_t max_beam) {
    harbor::GeneratorSpec g;
    g.type = "linear_area";
    g.key_prefix = std::move(prefix);
    g.code = std::move(code);
    g.structure_id = "pier-t";
    g.side = std::move(side);
    g.from_cm = 0;
    g.to_cm = 12000;
    g.mode = std::move(mode);
    g.cell_cm = 50;
    g.margin_cm = margin;
    g.max_beam_cm = max_beam;
    g.group_id = groups.at("PONT-T");
    s.Generate(g);
  };
  linear("tl-", "T-POPPA", "left", "stern_to", 50, 1200);
  linear("tr-", "T-FIANCO", "right", "alongside", 100, 600);
  harbor::GeneratorSpec buoys;
  buoys.type = "buoy_field";
  buoys.key_prefix = "boe-";
  buoys.outline = std::vector<Point>{{30000, 22000}, {45400, 22000}, {45400, 37000}, {30000, 37000}};
  buoys.swing_radius_cm = 1400;
  buoys.layout = "staggered";
  buoys.max_loa_cm = 1200;
  buoys.numbering = Continuous("BOA-", std::nullopt, 2);
  buoys.group_id = groups.at("BOE");
  s.Generate(buoys);

  const std::string& transit = groups.at("TRANSITI");
  // Runs after the last generator so that no berth is missed. A berth whose max_loa_cm is not
  // above 0 is classed by its own length instead.
  for (harbor::Berth& b : doc.elements.berths) {
    // The generators class berths by width; the demo's categories are named after the longest
    // boat ("Fino a 12 m"), so each berth takes the category of its length, buoys their own.
    b.price_class = b.mooring_type == "buoy" ? "BOA" : seedLengthClass(b.max_loa_cm > 0 ? b.max_loa_cm : b.length_cm);
    if (!IsTransitBerth(b)) continue;
    // Added to the groups the berth already has, so a transit berth does not lose its pier's
    // group.
    b.group_ids.push_back(transit);
    b.attributes.push_back("transit_only");
  }
  // Pedestals hold berth positions only while this runs, but they need the complete list, so it
  // follows all generators.
  AddPedestals(doc);

  int n = 0;
  for (const SymbolRow& sym : kSymbols) {
    harbor::Decoration d;
    d.key = fmt::format("deco-{}", n++);
    d.kind = "symbol";
    d.asset = std::string(sym.asset);
    d.size_cm = 600;
    d.position = Point{sym.x, sym.y};
    doc.elements.decorations.push_back(std::move(d));
  }
  harbor::Decoration north;
  north.key = "north";
  north.kind = "north_arrow";
  north.size_cm = 1200;
  north.position = Point{58500, 1500};
  north.rotation_dd = 0;
  doc.elements.decorations.push_back(north);
  harbor::Decoration scale;
  scale.key = "scale";
  scale.kind = "scale_bar";
  // The two points are 10000 cm apart, which is the 100 m of the label; change both together.
  scale.points = {{1000, 39000}, {11000, 39000}};
  scale.label = harbor::I18nText{"100 m", std::nullopt};
  doc.elements.decorations.push_back(scale);
  // Eight labels at x 3000, 9000 and so on up to 45000. Depth is drawn before offset, and swapping
  // the two draws would change the labels.
  for (int l = 0; l < 8; ++l) {
    int64_t depth = 300 + static_cast<int64_t>(rng.Below(500));
    int64_t offset = static_cast<int64_t>(rng.Below(15000));
    harbor::Decoration d;
    d.key = fmt::format("depth-{}", l);
    d.kind = "depth_label";
    d.position = Point{3000 + 6000 * l, 20000 + offset};
    d.depth_cm = depth;
    doc.elements.decorations.push_back(std::move(d));
  }
}

// Fixes the cell at 100 cm and the margin at 60 for both yard and shed. The exits below are placed
// on that cell size.
harbor::GeneratorSpec SurfaceArea(std::string prefix, std::string code, std::vector<Point> outline,
                                  int64_t max_loa, std::vector<Point> exits) {
  harbor::GeneratorSpec g;
  g.type = "surface_area";
  g.key_prefix = std::move(prefix);
  g.code = std::move(code);
  g.outline = std::move(outline);
  g.cell_cm = 100;
  g.margin_cm = 60;
  g.max_loa_cm = max_loa;
  g.exits = std::move(exits);
  return g;
}

void BuildYardMap(HarborSeeder& s) {
  s.Create("yard", 12000, "Piazzale", "Yard", 8000);
  s.doc().meta.land_polygons = {{{0, 0}, {12000, 0}, {12000, 8000}, {0, 8000}}};
  std::vector<Point> exits;
  // Six exits at each end, at y 3750 to 4250. Counted from the outline's corner at 2000, 1500,
  // they fall on cell centres: x 2050 is the middle of the first column and 9950 that of the last.
  for (int64_t i = 0; i < 6; ++i) {
    exits.push_back({2050, 3750 + 100 * i});
    exits.push_back({9950, 3750 + 100 * i});
  }
  harbor::GeneratorSpec g = SurfaceArea(
      "yard-", "PIAZZALE", {{2000, 1500}, {10000, 1500}, {10000, 6500}, {2000, 6500}}, 2400, exits);
  // The lane runs the full length of the outline at y 4000. With a width of 400 it covers y 3800
  // to 4200, between the exits at both ends.
  g.lanes = std::vector<harbor::LaneSpec>{{{2000, 4000}, {10000, 4000}, 400}};
  s.Generate(g);
}

void BuildShedMap(HarborSeeder& s) {
  s.Create("shed", 5000, "Capannone", "Shed", 3000);
  std::vector<Point> exits;
  // Exits on one side only, in the first column of cells: y 1250 to 1750, around the middle of the
  // outline, which is 1500.
  for (int64_t i = 0; i < 6; ++i) exits.push_back({550, 1250 + 100 * i});
  harbor::GeneratorSpec g = SurfaceArea(
      "shed-", "CAPANNONE", {{500, 250}, {4500, 250}, {4500, 2750}, {500, 2750}}, 1500, exits);
  g.max_height_cm = 1400;
  s.Generate(g);
  // front() on an empty vector is undefined, so a generator that made no area must stop the build
  // here.
  if (s.doc().elements.dynamic_areas.empty()) {
    throw Error("generate surface_area shed-: no area");
  }
  // The document holds just the one area generated above, so front() is the shed. Its outline of
  // 4000 by 2500 makes 40 by 25 cells, and the numbers must stay below 1000. Counted row by row,
  // 330, 340 and 350 share row 8, and 650, 660 and 670 share row 16.
  std::vector<int64_t>& blocked = s.doc().elements.dynamic_areas.front().blocked_cells;
  for (int64_t cell : {330, 340, 350, 650, 660, 670}) blocked.push_back(cell);
}

harbor::GeneratorSpec LandGrid(std::string prefix, Point origin, int64_t rows, int64_t cols,
                               int64_t width, int64_t length, std::string kind,
                               harbor::Numbering numbering) {
  harbor::GeneratorSpec g;
  g.type = "land_grid";
  g.key_prefix = std::move(prefix);
  g.origin = origin;
  g.rotation_dd = 0;
  g.rows = rows;
  g.cols = cols;
  g.item_width_cm = width;
  g.item_length_cm = length;
  g.kind = std::move(kind);
  g.numbering = std::move(numbering);
  return g;
}

void BuildParkingMap(HarborSeeder& s) {
  s.Create("parking", 10000, "Parcheggi e box", "Parking and boxes", 7000);
  // Six rows of 500 with 600 aisles after the second and fourth take 4200, from y 500 to 4700,
  // which stays clear of the boxes starting at 5000.
  harbor::GeneratorSpec park = LandGrid("park-", Point{500, 500}, 6, 10, 250, 500, "parking",
                                        Continuous("P", std::nullopt, 2));
  park.aisle_cm = 600;
  park.aisle_every = 2;
  s.Generate(park);
  // No aisles here: two rows of 600 end at y 6200, inside the map's 7000, and twelve boxes of 300
  // end at x 4100.
  s.Generate(LandGrid("box-", Point{500, 5000}, 2, 12, 300, 600, "box",
                      Continuous("BOX-", std::nullopt, 2)));
}

}  // namespace

void seedHarbor(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  harbor::MapService& maps = *a.components().maps;
  // One existing map of whatever kind ends the step, which is why BuildMap deletes a map that
  // failed.
  if (!maps.ListMaps(ctx, p, r.marina_id).empty()) return;
  // Groups are found by code, so a run that stopped after them does not make them twice.
  std::map<std::string, std::string> groups;
  for (const harbor::Group& g : maps.ListGroups(ctx, p, r.marina_id)) groups[g.code] = g.id;
  for (const HarborGroupRow& row : kHarborGroups) {
    if (groups.contains(std::string(row.code))) continue;
    harbor::Group g = maps.CreateGroup(
        ctx, p, r.marina_id,
        harbor::GroupInput{.code = std::string(row.code),
                           .name = harbor::I18nText{std::string(row.name), std::nullopt},
                           .kind = std::string(row.kind)});
    // Stored under the code the service answered; BuildWaterMap finds the ids by it.
    groups[g.code] = g.id;
  }
  {
    // A fresh seeder per map, since it carries the id and document of a single one.
    HarborSeeder s(ctx, a, p, r.marina_id);
    int64_t berths = 0;
    // By the time the error is caught here, BuildMap has already discarded the map; this only adds
    // its name to the message.
    try {
      berths = BuildMap(s, [&](HarborSeeder& h) { BuildWaterMap(h, groups); });
    } catch (const Error& e) {
      throw errors::Wrap("water map", e);
    }
    ++r.maps;
    r.berths += berths;
  }
  // These three need no groups and share one signature, so plain function pointers do, whereas the
  // water map needs a lambda to pass them. The counters change only after a map was saved.
  for (void (*build)(HarborSeeder&) : {&BuildYardMap, &BuildShedMap, &BuildParkingMap}) {
    HarborSeeder s(ctx, a, p, r.marina_id);
    r.berths += BuildMap(s, build);
    ++r.maps;
  }
}

}  // namespace vorlo::demo
