// The price matrix and coverage. Every cell is a full quote through the pipeline, so a cell
// always equals what a price simulation of the same probe returns; the catalogue hash is
// computed once per matrix.
#include "pricing/matrix.h"

#include <algorithm>

#include "base/json.h"
#include "pricing/arith.h"
#include "pricing/dates.h"
#include "pricing/engine.h"
#include "pricing/quote.h"

namespace vorlo::pricing {
namespace {

// A row's description with a partly filled input: MatrixRows sets only the vessel and resource,
// and Matrix adds the contract type, dates and other stay fields to a copy for each cell.
struct RowProbe {
  MatrixRow row;
  Input probe;
};

std::vector<RowProbe> MatrixRows(const Catalog& cat, const MatrixSpec& spec) {
  std::vector<RowProbe> out;
  if (spec.rows.empty() || spec.rows == "bands") {
    // The latest band limit seen so far, from which an open-ended band gets its probe length.
    std::optional<int64_t> last;
    for (const auto& b : cat.price_list.bands) {
      int64_t length;
      if (b.max_cm) {
        length = *b.max_cm;
      } else {
        // An open band is probed 1 cm above the previous limit, so 1200 leads to 1201. With no
        // positive limit before it, the probe is 100 cm long.
        length = last && *last > 0 ? *last + 1 : 100;
      }
      if (b.max_cm) last = b.max_cm;
      RowProbe rp;
      rp.row = {b.code, "band", length, ProbeBeam(cat.price_list.settings, length)};
      rp.probe.vessel = Vessel{length, rp.row.probe_beam_cm, "monohull_motor"};
      rp.probe.resource.category = b.category;
      out.push_back(std::move(rp));
    }
    return out;
  }
  if (spec.rows == "categories") {
    for (const auto& c : spec.categories) {
      RowProbe rp;
      rp.row = {c.code, "category", c.loa_cm, c.beam_cm};
      rp.probe.resource = {c.code, c.berth_length_cm, c.berth_width_cm, {}};
      // Without a positive length the probe gets no vessel, and only the berth size in the
      // resource is left to describe it.
      if (c.loa_cm > 0) rp.probe.vessel = Vessel{c.loa_cm, c.beam_cm, "monohull_motor"};
      out.push_back(std::move(rp));
    }
    return out;
  }
  throw MakeInputError("rows", "invalid_rows");
}

// Chooses the probe stays by the contract type's billing unit. Year and season contracts have a
// single column; month and night contracts get one for each rate period that overlaps the list's
// validity.
std::vector<MatrixColumn> MatrixColumns(const Catalog& cat, std::string_view contract_type) {
  const PriceList& pl = cat.price_list;
  std::string_view unit = BlockUnit(contract_type);
  if (unit == "year") return {{"year", pl.valid_from, AddMonths(pl.valid_from, 12)}};
  if (unit == "season") {
    const auto& w = pl.settings.season_window;
    // The window's last day is inclusive while a departure day is not part of the stay, so one day
    // is added. The fallback to the validity dates does the same.
    if (w) return {{"season", w->from, w->to.AddDays(1)}};
    return {{"season", pl.valid_from, pl.valid_to.AddDays(1)}};
  }
  // The shortest stay that fills one billing unit: a calendar month for monthly contracts,
  // otherwise one night.
  auto end = [&](Date d) { return unit == "month" ? AddMonths(d, 1) : d.AddDays(1); };
  std::vector<MatrixColumn> out;
  if (pl.periods.empty()) {
    out.push_back({"all", pl.valid_from, end(pl.valid_from)});
    return out;
  }
  // Sorted as a copy, because the catalogue is const and its order must stay as stored.
  std::vector<RatePeriod> periods = pl.periods;
  std::stable_sort(periods.begin(), periods.end(), [](const RatePeriod& a, const RatePeriod& b) {
    bool as = a.kind == "season", bs = b.kind == "season";
    bool ae = a.kind == "event", be = b.kind == "event";
    // Columns show seasons first, then events, then other kinds, each group by code.
    int ra = as ? 0 : ae ? 1 : 2, rb = bs ? 0 : be ? 1 : 2;
    if (ra != rb) return ra < rb;
    return a.code < b.code;
  });
  for (auto& p : periods) {
    std::stable_sort(p.ranges.begin(), p.ranges.end(),
                     [](const DateRange& a, const DateRange& b) { return a.from < b.from; });
    for (const auto& r : p.ranges) {
      // Skips reversed ranges and those wholly outside the validity. The first range left gives
      // the period its only column; a period with none gets no column.
      if (r.to.Before(r.from) || r.to.Before(pl.valid_from) || r.from.After(pl.valid_to)) continue;
      // A range that began before the list is probed from the list's first day: a period from
      // 2024-10-01 in a list valid from 2025-01-01 gets 2025-01-01 as its arrival.
      Date arrival = r.from.Before(pl.valid_from) ? pl.valid_from : r.from;
      out.push_back({p.code, arrival, end(arrival)});
      break;
    }
  }
  return out;
}

}  // namespace

int64_t ProbeBeam(const ListSettings& s, int64_t length) {
  int64_t num = 1, den = 3;
  // A ratio counts only when both parts are positive, which also keeps a zero divisor out of
  // MulDiv; otherwise 1/3 applies.
  if (s.min_beam_ratio && s.min_beam_ratio->num > 0 && s.min_beam_ratio->den > 0) {
    num = s.min_beam_ratio->num;
    den = s.min_beam_ratio->den;
  }
  return arith::MulDiv(length, num, den);
}

// Looks for the payloads first, because they carry the detail after the colon, and then for plain
// sentinels. Anything it doesn't recognise becomes "error".
std::string ErrorCode(const std::exception& ex) {
  const auto* e = dynamic_cast<const Error*>(&ex);
  if (e == nullptr) return "error";
  if (const auto* np = errors::As<NoPriceError>(*e)) return "no_price:" + np->reason;
  if (const auto* ie = errors::As<InputError>(*e)) return "invalid_input:" + ie->code;
  if (errors::Is(*e, kErrPromoNotApplicable)) return "promo_not_applicable";
  if (errors::Is(*e, kErrAmountOverflow)) return "overflow";
  return "error";
}

// Checks the contract type, channel and row kind before quoting, then fills the cells row by row:
// the cell at row r and column c has the index r x columns + c.
MatrixResult Matrix(const Catalog& cat, const MatrixSpec& spec) {
  if (!Contains(cat.price_list.contract_types, spec.contract_type)) {
    throw MakeInputError("contract_type", "contract_type_not_served");
  }
  if (!spec.channel.empty() && !KnownChannel(spec.channel)) {
    throw MakeInputError("channel", "invalid_channel");
  }
  std::vector<RowProbe> rows = MatrixRows(cat, spec);
  MatrixResult res;
  res.contract_type = spec.contract_type;
  res.columns = MatrixColumns(cat, spec.contract_type);
  res.item_id = spec.item_id;
  // Resolves the primary item only for the result's own item_id. The probes keep the item from the
  // spec, even when it is empty, and leave the choice to the quote.
  if (res.item_id.empty()) {
    auto it = cat.price_list.settings.primary_items.find(spec.contract_type);
    if (it != cat.price_list.settings.primary_items.end()) res.item_id = it->second;
  }
  std::string hash = CatalogHash(cat);
  for (size_t r = 0; r < rows.size(); ++r) {
    res.rows.push_back(rows[r].row);
    for (size_t c = 0; c < res.columns.size(); ++c) {
      MatrixCell cell;
      cell.row = static_cast<int>(r);
      cell.col = static_cast<int>(c);
      cell.probe = rows[r].probe;
      cell.probe.contract_type = spec.contract_type;
      cell.probe.arrival = res.columns[c].arrival;
      cell.probe.departure = res.columns[c].departure;
      cell.probe.item_id = spec.item_id;
      cell.probe.channel = spec.channel.empty() ? "desk" : spec.channel;
      cell.probe.customer_category = spec.customer_category;
      cell.probe.quoted_on = spec.quoted_on;
      // A failed quote leaves breakdown unset and puts its code in the cell, so the rest of the
      // grid is still priced.
      try {
        cell.breakdown = QuoteWithHash(hash, cell.probe, cat);
      } catch (const Error& e) {
        cell.error = ErrorCode(e);
      }
      res.cells.push_back(std::move(cell));
    }
  }
  return res;
}

// Runs a category matrix and a band matrix for each served contract type, in the order of
// kContractTypes, and turns the cells without a price into gaps.
std::vector<Gap> Coverage(const std::vector<CoverageCategory>& categories, Date quoted_on,
                          const Catalog& cat, int* probes) {
  std::vector<Gap> gaps;
  int examined = 0;
  for (const char* ct : kContractTypes) {
    if (!Contains(cat.price_list.contract_types, ct)) continue;
    std::string item;
    auto it = cat.price_list.settings.primary_items.find(ct);
    if (it != cat.price_list.settings.primary_items.end()) item = it->second;
    for (const char* rows : {"categories", "bands"}) {
      MatrixSpec spec;
      spec.contract_type = ct;
      spec.rows = rows;
      spec.categories = categories;
      spec.quoted_on = quoted_on;
      MatrixResult m;
      try {
        m = Matrix(cat, spec);
      } catch (const Error&) {
        continue;
      }
      for (const auto& cell : m.cells) {
        // Counts every cell, priced or not, so the caller can set the number of gaps against it.
        ++examined;
        // Only no_price codes are gaps. A probe that fails for its input, such as
        // invalid_input:dimensions_required, says nothing about a hole in the list.
        if (cell.breakdown || cell.error.rfind("no_price:", 0) != 0) continue;
        Gap g;
        g.contract_type = ct;
        g.item_id = item;
        // Drops the nine characters of "no_price:" and keeps the reason.
        g.reason = cell.error.substr(9);
        const MatrixRow& row = m.rows[cell.row];
        if (row.kind == "band") {
          g.band = row.key;
          g.category = cell.probe.resource.category;
        } else {
          g.category = row.key;
        }
        const std::string& key = m.columns[cell.col].key;
        // These three keys stand for a whole contract or list and not for a rate period, so the
        // gap's period stays empty.
        if (key != "year" && key != "season" && key != "all") g.period = key;
        gaps.push_back(std::move(g));
      }
    }
  }
  if (probes != nullptr) *probes = examined;
  return gaps;
}

void WriteJSON(json::Writer& w, const MatrixRow& r) {
  w.BeginObject().Key("key").String(r.key).Key("kind").String(r.kind);
  w.Key("probe_loa_cm").Int(r.probe_loa_cm).Key("probe_beam_cm").Int(r.probe_beam_cm);
  w.EndObject();
}

void WriteJSON(json::Writer& w, const MatrixColumn& c) {
  w.BeginObject().Key("key").String(c.key).Key("arrival");
  WriteDate(w, c.arrival);
  w.Key("departure");
  WriteDate(w, c.departure);
  w.EndObject();
}

void WriteJSON(json::Writer& w, const MatrixCell& c) {
  w.BeginObject().Key("row").Int(c.row).Key("col").Int(c.col).Key("probe");
  WriteJSON(w, c.probe);
  if (c.breakdown) {
    w.Key("breakdown");
    WriteJSON(w, *c.breakdown);
  }
  if (!c.error.empty()) w.Key("error").String(c.error);
  w.EndObject();
}

// Empty category, band and period are left out, while item_id and reason are written even when
// empty.
void WriteJSON(json::Writer& w, const Gap& g) {
  w.BeginObject().Key("contract_type").String(g.contract_type);
  if (!g.category.empty()) w.Key("category").String(g.category);
  if (!g.band.empty()) w.Key("band").String(g.band);
  if (!g.period.empty()) w.Key("period").String(g.period);
  w.Key("item_id").String(g.item_id).Key("reason").String(g.reason);
  w.EndObject();
}

// An absent amount is omitted, whereas a price of 0 is written as 0, so readers can tell free from
// unpriced.
void WriteJSON(json::Writer& w, const DiffCell& d) {
  w.BeginObject().Key("row").Int(d.row).Key("col").Int(d.col);
  if (d.old_cents) w.Key("old_cents").Int(d.old_cents->value());
  if (d.new_cents) w.Key("new_cents").Int(d.new_cents->value());
  if (d.delta_cents) w.Key("delta_cents").Int(d.delta_cents->value());
  if (d.delta_bp) w.Key("delta_bp").Int(*d.delta_bp);
  w.EndObject();
}

}  // namespace vorlo::pricing
