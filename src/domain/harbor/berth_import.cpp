// The berth CSV import: a list of berths read from CSV text and placed along the map's piers
// and quays, one after another on the chosen side.
#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "csvimport/csv.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/save_core.h"
#include "geo/generate.h"
#include "geo/structure.h"
#include "qty/milli.h"

namespace vorlo::harbor {
namespace {

// Counts data rows; a header comes on top.
constexpr size_t kMaxImportRows = 5000;

bool OneOfWords(std::string_view v, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Strips spaces, tabs and line ends from both ends and leaves inner ones alone.
std::string TrimmedText(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) {
    --e;
  }
  return std::string(s.substr(b, e - b));
}

// The trimmed text of the column, when the record has it.
std::optional<std::string> Cell(const std::vector<std::string>& record,
                                std::optional<int64_t> index) {
  // A record shorter than the mapped column gives no value, while a present but blank cell gives
  // an empty string. Required fields treat both as invalid, optional ones treat both as not given.
  if (!index || *index < 0 || static_cast<size_t>(*index) >= record.size()) return std::nullopt;
  return TrimmedText(record[static_cast<size_t>(*index)]);
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// One record after parsing, with sizes in centimetres. A depth of 0 and an empty price_class or
// mooring_type mean not given. The structure pointer leads into the map that PlanImport builds, so
// a row must not outlive that map.
struct ImportRow {
  int64_t row = 0;
  std::string code;
  std::string pier;
  std::string side;
  int64_t width = 0;
  int64_t length = 0;
  int64_t depth = 0;
  std::string price_class;
  std::string mooring_type;
  std::vector<ImportFieldError> errors;
  const geo::Structure* structure = nullptr;
};

using CursorKey = std::pair<std::string, std::string>;  // structure id, side

}  // namespace

// Collects every bad option and throws once at the end. It also writes the default delimiter back
// into the request, so it has to run before ParseCSV.
void CheckImport(BerthImport& in) {
  auth::ValidationError ve;
  if (in.delimiter.empty()) in.delimiter = "comma";
  if (!OneOfWords(in.delimiter, {"comma", "semicolon", "tab"})) ve.Add("delimiter", "invalid");
  if (!OneOfWords(in.units, {"m", "cm"})) ve.Add("units", "invalid");
  if (!OneOfWords(in.start, {"after_existing", "root"})) ve.Add("placement.start", "invalid");
  if (!OneOfWords(in.side_policy, {"alternate", "column", "left", "right"})) {
    ve.Add("placement.side_policy", "invalid");
  }
  const ImportMapping& m = in.mapping;
  auto range = [&](const char* field, std::optional<int64_t> v) {
    // Column numbers start at zero; an unmapped column passes.
    if (v && (*v < 0 || *v > 255)) ve.Add(field, "out_of_range");
  };
  range("mapping.code", m.code);
  range("mapping.pier", m.pier);
  range("mapping.length", m.length);
  range("mapping.width", m.width);
  range("mapping.depth", m.depth);
  range("mapping.price_class", m.price_class);
  range("mapping.side", m.side);
  range("mapping.mooring_type", m.mooring_type);
  // This policy takes the side from each row, so without the column no row could be placed.
  if (in.side_policy == "column" && !m.side) ve.Add("mapping.side", "required");
  ve.ThrowIfAny();
}

std::vector<std::vector<std::string>> ParseCSV(const BerthImport& in) {
  std::string_view text = in.csv;
  // Drops a UTF-8 byte order mark, which would otherwise stick to the first field.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  char sep = in.delimiter == "semicolon" ? ';' : in.delimiter == "tab" ? '\t' : ',';
  csvimport::CSVReader reader(text, sep);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  // Room for a header, the full 5000 rows and one more. With a header, 5002 records leave 5001
  // after it is dropped, which is enough to refuse the file without reading the rest.
  const size_t stop = kMaxImportRows + 2;
  try {
    while (records.size() < stop && reader.Next(fields)) records.push_back(fields);
  } catch (const Error& e) {
    throw errors::Detail(Error(kErrCSVInvalid), e.what());
  }
  if (in.has_header && !records.empty()) records.erase(records.begin());
  // A file holding just a header ends here too.
  if (records.empty() || records.size() > kMaxImportRows) throw Error(kErrCSVInvalid);
  return records;
}

// Reads a size in the chosen unit and answers whole centimetres, or nothing when the text is no
// number or out of range.
std::optional<int64_t> ParseLength(std::string_view raw, std::string_view units) {
  std::string text = TrimmedText(raw);
  int64_t cm = 0;
  if (units == "cm") {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, cm);
    // The whole text has to be an integer: "12.5" stops at the point and is refused.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  } else {
    try {
      // The value is in thousandths of a metre, rounded to two decimals: "3.456" is 3456, becomes
      // 3460, and gives 346 cm.
      cm = qty::Parse(text).Round(2).value() / 10;
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  // From 1 cm to 5 km. In metres, "0.004" rounds to 0 and is refused here.
  if (cm < 1 || cm > 500000) return std::nullopt;
  return cm;
}

// Works in stages: checks every record, sorts out duplicates, then places the accepted rows in
// file order, so an earlier row gets the earlier spot. The document is only read. New berths are
// appended to `berths`, which may be null when just the report is wanted.
ImportReport PlanImport(const Document& doc, const std::vector<std::vector<std::string>>& records,
                        const BerthImport& in, const geo::PriceClassRule& rule,
                        std::vector<Berth>* berths) {
  ImportReport report;
  report.rows_total = static_cast<int64_t>(records.size());

  std::map<std::string, geo::Structure> structures;  // by code; the first of a code wins
  for (const Structure& s : doc.elements.structures) {
    if (s.kind != "pier" && s.kind != "quay") continue;
    if (structures.count(s.code) != 0) continue;
    geo::Structure g;
    g.ref = s.id;
    g.kind = s.kind;
    g.code = s.code;
    g.points = s.points;
    g.width = s.width_cm;
    g.sides = s.sides;
    structures.emplace(s.code, std::move(g));
  }
  // Berths, dynamic areas and land resources share one set of codes, so a new berth may not reuse
  // a code from any of them.
  std::set<std::string> taken_on_map;
  for (const Berth& b : doc.elements.berths) taken_on_map.insert(b.code);
  for (const DynamicArea& a : doc.elements.dynamic_areas) taken_on_map.insert(a.code);
  for (const LandResource& l : doc.elements.land_resources) taken_on_map.insert(l.code);

  // Parse and check every record.
  const ImportMapping& mp = in.mapping;
  // Rows are numbered from 1 with the header counted, so the first data row after a header is 2.
  // The count follows records, not text lines.
  int64_t first_row = in.has_header ? 2 : 1;
  std::vector<ImportRow> rows;
  rows.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& rec = records[i];
    ImportRow r;
    r.row = first_row + static_cast<int64_t>(i);
    // Adds to the row and goes on, so one report names all the bad fields of a row.
    auto err = [&](const char* f, const char* c) { r.errors.push_back({f, c}); };
    r.code = Cell(rec, mp.code).value_or("");
    if (!geo::ValidCode(r.code)) err("code", "invalid");
    r.pier = Cell(rec, mp.pier).value_or("");
    if (auto it = structures.find(r.pier); it != structures.end()) {
      r.structure = &it->second;
    } else {
      err("pier", "unknown_structure");
    }
    if (auto v = ParseLength(Cell(rec, mp.length).value_or(""), in.units)) {
      r.length = *v;
    } else {
      err("length", "invalid");
    }
    if (auto v = ParseLength(Cell(rec, mp.width).value_or(""), in.units)) {
      r.width = *v;
    } else {
      err("width", "invalid");
    }
    if (auto d = Cell(rec, mp.depth); d && !d->empty()) {
      if (auto v = ParseLength(*d, in.units)) {
        r.depth = *v;
      } else {
        err("depth", "invalid");
      }
    }
    if (auto pc = Cell(rec, mp.price_class); pc && !pc->empty()) {
      r.price_class = *pc;
      if (!geo::ValidCode(*pc)) err("price_class", "invalid");
    }
    if (auto mt = Cell(rec, mp.mooring_type); mt && !mt->empty()) {
      r.mooring_type = *mt;
      if (!OneOfWords(*mt, {"mooring_line", "finger", "alongside", "piles"})) {
        err("mooring_type", "invalid");
      }
    }
    if (in.side_policy == "column") {
      // Lowercased first, so "Left" is accepted.
      r.side = Lower(Cell(rec, mp.side).value_or(""));
      if (!OneOfWords(r.side, {"left", "right", "head"})) err("side", "invalid");
    }
    rows.push_back(std::move(r));
  }

  // Classify: field errors, duplicates, accepted.
  std::vector<const ImportRow*> accepted;
  std::set<std::string> taken_in_file;
  for (const ImportRow& r : rows) {
    // A row with field errors does not claim its code, so a later correct row with the same code
    // can still be accepted.
    if (!r.errors.empty()) {
      report.rejected.push_back({r.row, r.errors});
    } else if (taken_in_file.count(r.code) != 0) {
      report.duplicates.push_back({r.row, r.code, "code_in_file"});
    } else if (taken_on_map.count(r.code) != 0) {
      report.duplicates.push_back({r.row, r.code, "code_on_map"});
      // Claimed as well, so the first such row reads "code_on_map" and its repeats read
      // "code_in_file".
      taken_in_file.insert(r.code);
    } else {
      taken_in_file.insert(r.code);
      accepted.push_back(&r);
    }
  }

  // Placement cursors from the berths already on the map.
  std::map<CursorKey, int64_t> position;
  std::map<CursorKey, int64_t> distance;
  std::map<std::string, const geo::Structure*> by_id;
  for (const auto& [code, s] : structures) by_id.emplace(s.ref, &s);
  for (const Berth& b : doc.elements.berths) {
    if (b.structure_id.empty()) continue;
    CursorKey key{b.structure_id, b.side};
    auto& pos = position[key];
    // Order numbers go in tens: after 0, 10 and 20 the next is 30. They continue behind the
    // existing berths even when placement starts at the root; only the distance then begins at 0.
    pos = std::max(pos, b.position + 10);
    if (in.start != "after_existing") continue;
    auto it = by_id.find(b.structure_id);
    // Structures other than the piers and quays kept above have no entry.
    if (it == by_id.end()) continue;
    // The far edge of the berth: its anchor projected on the structure plus half the width,
    // rounded up. An anchor at 1000 with a width of 351 ends at 1176. Berths on the head do not
    // push the cursor.
    int64_t end = b.side == "head" ? 0
                                   : geo::ProjectOnStructure(b.anchor, *it->second) +
                                         (b.width_cm + 1) / 2;
    auto& dist = distance[key];
    dist = std::max(dist, end);
  }

  std::vector<ImportRejected> unplaced;
  std::map<std::string, int64_t> turn;  // per pier code
  if (berths != nullptr) berths->reserve(berths->size() + accepted.size());
  report.planned.reserve(accepted.size());
  for (const ImportRow* r : accepted) {
    const geo::Structure& s = *r->structure;
    std::vector<geo::Side> usable = geo::UsableSides(s);
    std::string side;
    if (in.side_policy == "left" || in.side_policy == "right") {
      side = in.side_policy;
    } else if (in.side_policy == "column") {
      side = r->side;
    } else if (s.kind == "quay") {
      side = usable.empty() ? "" : usable.front();
    } else {
      // The first row of a pier goes left, the second right, and so on. The turn advances even if
      // the side then proves unusable or the berth does not fit, so on a pier with one usable side
      // every other row is rejected.
      side = turn[r->pier]++ % 2 == 0 ? "left" : "right";
    }
    if (side.empty() || std::find(usable.begin(), usable.end(), side) == usable.end()) {
      unplaced.push_back({r->row, {{"side", "not_usable"}}});
      continue;
    }
    CursorKey key{s.ref, side};
    int64_t support = geo::SupportLength(s, side);
    std::optional<geo::Rect> rect;
    int64_t start = distance[key];
    // Tries starts 10 cm apart while the width still fits the side. With a support of 1000 and a
    // width of 400, starting at 0, the last start tried is 600.
    for (; start + r->width <= support; start += 10) {
      rect = geo::TryPlaceAlong(s, side, start, r->width, r->length);
      if (rect) break;
    }
    if (!rect) {
      // The cursor stays where it was, so a narrower row later in the file may still find room.
      unplaced.push_back({r->row, {{"pier", "does_not_fit"}}});
      continue;
    }
    // The next berth starts right behind this one, or 2 cm further when the rotation is no
    // multiple of 900: a width of 400 from 0 leads to 400 or 402.
    distance[key] = start + r->width + (rect->rotation % 900 != 0 ? 2 : 0);
    Berth b;
    // RejectRefusedRows reads the row number back out of this key, so the two formats must change
    // together.
    b.key = "csv:" + std::to_string(r->row);
    b.code = r->code;
    b.structure_id = s.ref;
    b.side = side;
    b.position = position[key];
    position[key] += 10;
    b.anchor = rect->anchor;
    b.rotation_dd = rect->rotation;
    b.width_cm = r->width;
    b.length_cm = r->length;
    b.max_loa_cm = r->length;
    b.max_beam_cm = geo::DefaultMaxBeam(r->width);
    b.depth_cm = r->depth;
    b.mooring_type = r->mooring_type.empty() ? "mooring_line" : r->mooring_type;
    // A class given in the file wins; otherwise the rule picks one from the width.
    b.price_class = r->price_class.empty() ? geo::PriceClassFor(rule, r->width) : r->price_class;
    b.active = true;
    if (berths != nullptr) berths->push_back(std::move(b));
    report.planned.push_back({r->row, r->code, r->pier, side});
  }
  // Rows that found no place follow those with field errors, so the list is not in row order at
  // this point.
  for (auto& u : unplaced) report.rejected.push_back(std::move(u));
  report.valid = static_cast<int64_t>(report.planned.size());
  return report;
}

// Moves planned rows that the layout validation refused over to the rejected ones. The link is the
// "csv:" key in the issue's references: "csv:7" rejects row 7, while references to saved elements
// are skipped.
void RejectRefusedRows(const geo::Report& validation, ImportReport& report) {
  std::map<int64_t, std::vector<ImportFieldError>> refused;
  for (const geo::Issue& issue : validation.errors) {
    for (const geo::Ref& ref : issue.refs) {
      if (!ref.starts_with("csv:")) continue;
      int64_t row = 0;
      auto [end, ec] = std::from_chars(ref.data() + 4, ref.data() + ref.size(), row);
      if (ec != std::errc() || end != ref.data() + ref.size()) continue;
      std::vector<ImportFieldError>& errs = refused[row];
      // One row can be named by many issues of the same code; it gets that code once.
      if (std::none_of(errs.begin(), errs.end(),
                       [&](const ImportFieldError& e) { return e.code == issue.code; })) {
        errs.push_back({"position", issue.code});
      }
    }
  }
  if (refused.empty()) return;
  std::erase_if(report.planned,
                [&](const ImportPlanned& p) { return refused.contains(p.row); });
  // A refused row was planned until now, so it adds a new entry instead of repeating an earlier
  // one.
  for (auto& [row, errs] : refused) report.rejected.push_back({row, std::move(errs)});
  std::sort(report.rejected.begin(), report.rejected.end(),
            [](const ImportRejected& a, const ImportRejected& b) { return a.row < b.row; });
  report.valid = static_cast<int64_t>(report.planned.size());
}

// A dry run answers the report alone, and a real import also saves the map. Both place the rows
// with PlanImport on a document loaded inside their own transaction.
ImportReport MapService::ImportBerths(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, std::string_view map_id,
                                      int64_t expected_version, BerthImport in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  // The result is dropped; this just makes a failed map lookup come before any complaint about the
  // options or the CSV.
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::GetMap(c, tx, scope, map_id);
  });
  CheckImport(in);
  std::vector<std::vector<std::string>> records = ParseCSV(in);
  // The dry run does not compare expected_version; it plans against the map as it stands now.
  if (in.dry_run) {
    return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::Map m = store::GetMap(c, tx, scope, map_id);
      Document doc = LoadDocument(c, tx, scope, m);
      Settings settings = LoadSettings(c, tx, scope);
      std::vector<Berth> berths;
      ImportReport report = PlanImport(doc, records, in, settings.price_class_rule, &berths);
      // With nothing placed there are no new rows for the validation to refuse.
      if (berths.empty()) return report;
      // The rows the import would then refuse (a berth over another element, say) are
      // rejected here, by the layout validation the import runs on the whole map.
      SaveRequest req = doc.Request();
      for (Berth& b : berths) req.elements.berths.push_back(std::move(b));
      RejectRefusedRows(core::Validate(core::PrepareIn(c, tx, scope, m.id, req)), report);
      return report;
    });
  }
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Locked before the version is compared, so the document planned on is still the one being
    // saved over.
    store::Map m = store::LockMap(c, tx, scope, map_id);
    if (m.version != expected_version) throw Error(kErrVersionMismatch);
    Document doc = LoadDocument(c, tx, scope, m);
    Settings settings = LoadSettings(c, tx, scope);
    std::vector<Berth> berths;
    ImportReport report = PlanImport(doc, records, in, settings.price_class_rule, &berths);
    // A dry run returns its report in this case, but a real import with no berth to add fails and
    // saves nothing.
    if (berths.empty()) throw auth::MakeValidationError("csv", "no_valid_rows");
    SaveRequest req = doc.Request();
    for (Berth& b : berths) req.elements.berths.push_back(std::move(b));
    // Planned rows are not filtered by RejectRefusedRows here: the request goes in whole, inside
    // the transaction that holds the lock, and an exception leaves the map as it was.
    report.document =
        ApplyDocument(c, tx, p, scope, m, expected_version, req, "map.berth_import", "updated");
    return report;
  });
}

}  // namespace vorlo::harbor
