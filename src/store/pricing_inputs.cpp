/*
 * Reads the facts a price is worked out from and hands them back as plain values. The SELECT texts
 * are fixed and end at the table name; each function then appends the marina condition and its
 * other filters with bound values. Rows are read by position, so the column order of a SELECT and
 * the indexes of its reader must change together. Reading a resource goes on to fetch its berth
 * groups in a second statement, while the price class read merges three tables in memory.
 */
#include "store/pricing_inputs.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The columns each table gives a resource's pricing view: price class, length, width, largest
// length overall, largest beam.
struct ResourceSource {
  std::string_view type;
  std::string_view select;
};
// All three entries yield five columns in the same order, because one reader serves them all. A
// dynamic area has no length or width of its own, so its limits stand in: 1500 by 450 gives length
// 1500, width 450 and the same two numbers again as limits.
constexpr ResourceSource kResourceSources[] = {
    {"berth", "SELECT price_class, length_cm, width_cm, max_loa_cm, max_beam_cm FROM berths"},
    {"dynamic_area",
     "SELECT price_class, COALESCE(max_loa_cm, 0), COALESCE(max_beam_cm, 0), "
     "COALESCE(max_loa_cm, 0), COALESCE(max_beam_cm, 0) FROM dynamic_areas"},
    {"land_resource", "SELECT price_class, length_cm, width_cm, 0, 0 FROM land_resources"},
};

// The grouped maxima of one table, under the aliases code, loa, beam, len and wid.
constexpr std::string_view kClassDimsQueries[] = {
    "SELECT price_class AS code, COALESCE(MAX(max_loa_cm), 0) AS loa, "
    "COALESCE(MAX(max_beam_cm), 0) AS beam, COALESCE(MAX(length_cm), 0) AS len, "
    "COALESCE(MAX(width_cm), 0) AS wid FROM berths",
    "SELECT price_class AS code, COALESCE(MAX(max_loa_cm), 0) AS loa, "
    "COALESCE(MAX(max_beam_cm), 0) AS beam, COALESCE(MAX(max_loa_cm), 0) AS len, "
    "COALESCE(MAX(max_beam_cm), 0) AS wid FROM dynamic_areas",
    "SELECT price_class AS code, COALESCE(MAX(length_cm), 0) AS loa, "
    "COALESCE(MAX(width_cm), 0) AS beam, COALESCE(MAX(length_cm), 0) AS len, "
    "COALESCE(MAX(width_cm), 0) AS wid FROM land_resources",
};

}  // namespace

PricingResource PricingResourceByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view type, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  const ResourceSource* src = nullptr;
  // The caller's type is only compared with the fixed names and never becomes SQL text; an unknown
  // one leaves the pointer null.
  for (const ResourceSource& s : kResourceSources) {
    if (s.type == type) src = &s;
  }
  if (src == nullptr) throw Error(kErrNotFound);
  Statement s(src->select);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  PricingResource r = internal::QueryOne(ctx, runner, s, [&](const Row& row) {
    PricingResource out;
    out.id = std::string(id);
    out.type = std::string(type);
    out.price_class = row.Text(0);
    out.length_cm = row.Int(1);
    out.width_cm = row.Int(2);
    out.max_loa_cm = row.Int(3);
    out.max_beam_cm = row.Int(4);
    return out;
  });
  // Runs only once the row was found, since QueryOne throws otherwise.
  r.group_ids = ResourceGroupIDs(ctx, runner, scope, type, id);
  return r;
}

// The type is part of the match, so the same id under another type brings no groups. An unknown
// type gives an empty list here, where PricingResourceByID throws.
std::vector<std::string> ResourceGroupIDs(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view type,
                                          std::string_view id) {
  if (!ValidID(id)) return {};
  Statement g("SELECT group_id FROM berth_group_members");
  g.Where("marina_id = ?", {scope.ID()});
  g.Where("resource_type = ?", {type});
  g.Where("resource_id = ?", {id});
  g.Add(" ORDER BY group_id");
  return internal::QueryAll(ctx, runner, g, [](const Row& row) { return row.Text(0); });
}

PricingVessel PricingVesselByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s("SELECT id, hull_type, loa_cm, beam_cm, COALESCE(measured_loa_cm, 0), "
              "COALESCE(measured_beam_cm, 0), dimensions_source FROM vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) {
    // Filled by position: loa and beam are both integers, so swapping two columns would still
    // compile and price the wrong size.
    return PricingVessel{r.Text(0), r.Text(1), r.Int(2), r.Int(3),
                         r.Int(4),  r.Int(5),  r.Text(6)};
  });
}

std::string CustomerCategoryByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s("SELECT category FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

std::map<std::string, int64_t> CustomerCategoryCounts(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope) {
  Statement s("SELECT category, COUNT(*) AS n FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("archived_at IS NULL");
  s.Add(" GROUP BY category");
  std::map<std::string, int64_t> out;
  // Adds instead of assigning because SQL groups NULL and '' apart while both read as an empty
  // string: 3 customers with NULL and 2 with '' must give 5.
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)] += r.Int(1); });
  return out;
}

// Each table yields its own maxima per class, and the larger value wins field by field. If class A
// reaches 1200 in berths and 1500 in land resources, its max_loa_cm ends as 1500.
std::vector<PriceClassDims> PriceClassMaxDims(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  std::map<std::string, PriceClassDims> by_code;
  for (std::string_view q : kClassDimsQueries) {
    Statement s(q);
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("active = ?", {true});
    s.Where("price_class IS NOT NULL AND price_class <> ''");
    s.Add(" GROUP BY price_class");
    runner.QueryEach(ctx, s, [&](const Row& r) {
      // The first sight of a code creates an entry with zero dimensions, which any positive
      // maximum then replaces.
      PriceClassDims& d = by_code[r.Text(0)];
      d.code = r.Text(0);
      d.max_loa_cm = std::max(d.max_loa_cm, r.Int(1));
      d.max_beam_cm = std::max(d.max_beam_cm, r.Int(2));
      d.max_length_cm = std::max(d.max_length_cm, r.Int(3));
      d.max_width_cm = std::max(d.max_width_cm, r.Int(4));
    });
  }
  std::vector<PriceClassDims> out;
  // The map is ordered by code, which gives the result its ascending order without a sort.
  for (auto& [code, d] : by_code) out.push_back(std::move(d));
  return out;
}

}  // namespace vorlo::store
