// Opening balances: the amounts owed before the marina used the system, brought in from a
// spreadsheet as invoiced charges, checked first by a dry run and undone as a whole.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/charge/service.h"

namespace vorlo::charge {

// Reads a stored report leniently: a missing or wrongly typed number becomes 0, a malformed issue
// entry is skipped, and text that is not a JSON object gives an empty report. A damaged record
// therefore does not stop the caller from showing the import.
OpeningReport ReportOfImport(const store::ChargeImport& i) {
  OpeningReport r;
  try {
    nlohmann::ordered_json j = json::Parse(i.report.bytes());
    if (!j.is_object()) return {};
    auto num = [&](const char* key) -> int64_t {
      auto it = j.find(key);
      return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    r.valid_rows = num("valid_rows");
    r.total_cents = num("total_cents");
    if (auto it = j.find("issues"); it != j.end() && it->is_array()) {
      for (const auto& e : *it) {
        // An entry that is an object but lacks row or code is still kept, with the default value
        // in that field, so the number of issues stays meaningful.
        if (!e.is_object()) continue;
        OpeningIssue issue;
        if (auto row = e.find("row"); row != e.end() && row->is_number_integer()) {
          issue.row = row->get<int64_t>();
        }
        if (auto code = e.find("code"); code != e.end() && code->is_string()) {
          issue.code = code->get<std::string>();
        }
        r.issues.push_back(std::move(issue));
      }
    }
  } catch (const std::exception&) {
    // Returns a new empty report instead of r, which may be half filled when the exception
    // arrives.
    return {};
  }
  return r;
}

}  // namespace vorlo::charge

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "base/base64.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "csvimport/parse.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::charge {
namespace {

// The 128-bit type holds amounts far beyond int64_t, so range is checked once at the end of
// ParseEuros. The __extension__ keyword keeps pedantic builds from warning about it.
__extension__ typedef __int128 i128;

// Computes v * base + digit for a non-negative v, or returns false and leaves v unchanged when the
// result would exceed 2^125. That bound sits below the 128-bit limit, so doubling a remainder when
// rounding in ParseEuros cannot overflow.
bool MulAdd(i128& v, int base, int digit) {
  constexpr i128 kMax = (static_cast<i128>(1) << 125);
  // Tested by division before the multiplication, because signed overflow would be undefined
  // behaviour.
  if (v > (kMax - digit) / base) return false;
  v = v * base + digit;
  return true;
}

// Returns -1 for a character that is no digit of this base, such as '8' in base 8 or 'a' in base
// 10.
int DigitOf(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d >= 0 && d < base ? d : -1;
}

// An unsigned integer of the base with single underscores between digits (only after a base
// prefix, as the exact rational reader admits them).
bool ReadInteger(std::string_view s, int base, bool underscores, i128& out) {
  if (s.empty()) return false;
  out = 0;
  bool prev_digit = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && underscores) {
      // Since prev_digit starts false and is cleared by an underscore, a leading or doubled one is
      // refused; the index test refuses a trailing one. "1_000" passes, "1__0" does not.
      if (!prev_digit || i + 1 == s.size()) return false;
      prev_digit = false;
      continue;
    }
    int d = DigitOf(s[i], base);
    if (d < 0 || !MulAdd(out, base, d)) return false;
    prev_digit = true;
  }
  return prev_digit;
}

// An unsigned rational: 0x/0o/0b integers, a/b fractions, decimals with an exponent. The
// value is num / den with den > 0.
bool ReadRational(std::string_view s, i128& num, i128& den) {
  // The part before the slash is read by a recursive call, the part after it as plain decimal
  // digits. A second slash fails in either reading.
  if (auto slash = s.find('/'); slash != std::string_view::npos) {
    i128 b = 0;
    if (!ReadRational(s.substr(0, slash), num, den)) return false;
    // The numerator must be a whole number: "1.5/2" leaves a denominator of 10 here and is
    // refused. Later the fraction's own denominator takes that place.
    if (den != 1) return false;
    std::string_view ds = s.substr(slash + 1);
    if (ds.empty() || !std::isdigit(static_cast<unsigned char>(ds[0]))) return false;
    if (!ReadInteger(ds, 10, false, b) || b == 0) return false;
    den = b;
    return true;
  }
  den = 1;
  // The length test leaves a bare "0x" to the decimal path, which refuses the x. A leading zero
  // without a base letter, as in "010", is read as decimal 10.
  if (s.size() > 2 && s[0] == '0') {
    int base = s[1] == 'x' || s[1] == 'X' ? 16 : s[1] == 'o' || s[1] == 'O' ? 8
             : s[1] == 'b' || s[1] == 'B' ? 2 : 0;
    if (base != 0) {
      std::string_view rest = s.substr(2);
      // One underscore directly after the prefix is accepted, which ReadInteger itself would
      // refuse as a leading one.
      if (!rest.empty() && rest[0] == '_') rest.remove_prefix(1);
      return ReadInteger(rest, base, true, num);
    }
  }
  size_t e = s.find_first_of("eE");
  std::string_view mant = s.substr(0, e);
  int64_t exp = 0;
  if (e != std::string_view::npos) {
    std::string_view es = s.substr(e + 1);
    bool neg = false;
    if (!es.empty() && (es[0] == '+' || es[0] == '-')) {
      neg = es[0] == '-';
      es.remove_prefix(1);
    }
    // Six digits at most, so exp cannot overflow and the scaling loops below stay bounded.
    if (es.empty() || es.size() > 6) return false;
    for (char c : es) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      exp = exp * 10 + (c - '0');
    }
    if (neg) exp = -exp;
  }
  size_t dot = mant.find('.');
  // The decimal point is removed and its position moved into the exponent: "12.34" becomes the
  // digits 1234 with exponent -2, hence 1234 / 100.
  std::string digits(mant.substr(0, dot));
  if (dot != std::string_view::npos) {
    std::string_view frac = mant.substr(dot + 1);
    if (frac.find('.') != std::string_view::npos) return false;
    digits += frac;
    exp -= static_cast<int64_t>(frac.size());
  }
  // Refuses "." and an exponent without digits before it, while "5." and ".5" pass because one
  // side is enough.
  if (digits.empty()) return false;
  num = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    if (!MulAdd(num, 10, c - '0')) return false;
  }
  for (; exp > 0; --exp) {
    // Zero needs no scaling, so "0e999999" stays zero; any other number fails as soon as it passes
    // the limit of MulAdd.
    if (num != 0 && !MulAdd(num, 10, 0)) return false;
  }
  for (; exp < 0; ++exp) {
    if (!MulAdd(den, 10, 0)) {
      num = 0;  // below any cent
      den = 1;
      return true;
    }
  }
  return true;
}

// A column below 0 or beyond the end of a short row reads as an empty cell, so an unmapped column
// and a missing value look the same to the importer.
std::string Cell(const std::vector<std::string>& row, int64_t column) {
  if (column < 0 || column >= static_cast<int64_t>(row.size())) return {};
  return std::string(TrimSpace(row[static_cast<size_t>(column)]));
}

// The first `n` code points of a UTF-8 text.
std::string CutRunes(const std::string& s, size_t n) {
  size_t count = 0, i = 0;
  for (; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops at the
    // first byte of character n + 1, so a character of several bytes is not cut in half.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
  }
  return s.substr(0, i);
}

// Changes a to z only and leaves other bytes alone, so UTF-8 text stays intact and the result does
// not depend on the system locale.
std::string UpperASCII(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

// A row that passed the checks: one known customer, a non-zero amount in cents, possibly negative,
// and a valid due date. The row number is the one shown to the user.
struct OpeningRow {
  int64_t row = 0;
  std::string customer_id;
  int64_t amount = 0;
  calendar::Date due_on;
  std::string description;
  std::string reference;
};

}  // namespace

// Gives the amount in cents, or nullopt for empty, malformed or out-of-range text. Separators are
// first rewritten to a plain decimal point, then ReadRational computes an exact fraction, so no
// floating-point error enters before the rounding.
std::optional<int64_t> ParseEuros(std::string_view text) {
  std::string s(TrimSpace(text));
  // The euro sign takes three bytes in UTF-8, hence the substr(3). It is dropped only at the start
  // and before the sign is read, so "€ -5" works while "-€5" is refused.
  if (s.rfind("\xE2\x82\xAC", 0) == 0) s = std::string(TrimSpace(std::string_view(s).substr(3)));
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    // A no-break space, which spreadsheets may put between digit groups, takes two bytes; the
    // extra increment skips the second.
    if (s.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;
      continue;
    }
    t += s[i];
  }
  if (t.empty()) return std::nullopt;
  // When both separators occur, the last one is the decimal mark: "1.234,56" and "1,234.56" both
  // become 1234.56.
  size_t comma = t.rfind(','), point = t.rfind('.');
  if (comma != std::string::npos) {
    if (point != std::string::npos && point < comma) {
      std::string u;
      for (char c : t) {
        if (c != '.') u += c;
      }
      // The text has at least one comma in this branch, so find succeeds. Any further comma stays
      // in and makes ReadRational refuse the text.
      u[u.find(',')] = '.';
      t = u;
    } else if (point != std::string::npos) {
      std::string u;
      for (char c : t) {
        if (c != ',') u += c;
      }
      t = u;
    } else {
      // Commas alone are accepted only once, as the decimal mark: "12,5" becomes 12.5, while
      // "1,234,567" is refused.
      if (t.find(',') != comma) return std::nullopt;
      t[comma] = '.';
    }
  }
  bool neg = false;
  std::string_view v(t);
  // One sign is removed here because ReadRational accepts none; a second sign therefore fails.
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  i128 num = 0, den = 1;
  if (!ReadRational(v, num, den)) return std::nullopt;
  if (!MulAdd(num, 100, 0)) return std::nullopt;
  i128 q = num / den, r = num % den;
  // Rounds half to even. "0.125" gives 12500 / 1000, so q = 12 with an exact half left and stays
  // 12; "0.135" gives 13 and a half and becomes 14. The sign is applied afterwards, so negative
  // amounts round the same way.
  if (2 * r > den || (2 * r == den && q % 2 == 1)) ++q;
  if (neg) q = -q;
  if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<int64_t>(q);
}

// Accepts year-month-day, or day, month and four-digit year split by non-digit characters, as in
// "5/3/2025" for 2025-03-05. Anything else, empty text included, gives nullopt.
std::optional<calendar::Date> ParseInvoiceDate(std::string_view text) {
  std::string_view s = TrimSpace(text);
  try {
    // Text of this shape is settled here: if Parse refuses it, the day-first reading below is not
    // tried.
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') return calendar::Parse(s);
  } catch (const Error&) {
    return std::nullopt;
  }
  std::vector<std::string> groups(1);
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      groups.back() += c;
    } else if (!groups.back().empty()) {
      groups.emplace_back();
    }
  }
  // A separator at the end, or text without digits, leaves an empty last group that would spoil
  // the count.
  if (!groups.empty() && groups.back().empty()) groups.pop_back();
  if (groups.size() != 3 || groups[2].size() != 4 || groups[0].size() > 2 ||
      groups[1].size() > 2) {
    return std::nullopt;
  }
  try {
    return calendar::Parse(fmt::format("{}-{:0>2}-{:0>2}", groups[2], groups[1], groups[0]));
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string DecodeBase64File(std::string_view text) {
  auto bytes = Base64Decode(TrimSpace(text), kBase64Std);
  if (!bytes) throw auth::MakeValidationError("file_base64", "invalid");
  return std::string(bytes->begin(), bytes->end());
}

// Parses the file, checks each row, then either stores a report alone (dry run) or also creates
// one invoiced charge request per valid row. Bad rows become issues in the report and do not stop
// the valid ones. A bad format, delimiter or match mode, or an overflowing total, refuses the
// whole file.
store::ChargeImport Service::ImportOpeningBalances(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id,
                                                   OpeningInput in) const {
  // Access is checked before the file is decoded or parsed, and the scope it returns limits the
  // later reads and writes to this marina.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  // Raw bytes take precedence; the base64 text is decoded only when no file was passed.
  std::string bytes = in.file ? std::move(*in.file) : DecodeBase64File(in.file_base64);
  csvimport::Table table;
  if (in.format == "csv") {
    // Left empty when the caller names no delimiter; an unknown name is an error rather than a
    // silent fallback.
    std::optional<char> delim;
    if (!in.delimiter.empty()) {
      delim = csvimport::DelimiterByName(in.delimiter);
      if (!delim) throw auth::MakeValidationError("delimiter", "invalid");
    }
    table = csvimport::Parse(bytes, delim, in.has_header);
  } else if (in.format == "xlsx") {
    table = csvimport::ParseXLSX(bytes, in.has_header);
  } else {
    throw auth::MakeValidationError("format", "invalid");
  }
  const OpeningMapping& m = in.mapping;
  if (m.customer_match != "fiscal_code" && m.customer_match != "vat_number" &&
      m.customer_match != "customer_code") {
    throw auth::MakeValidationError("mapping.customer_match", "invalid");
  }
  std::string sha = crypto::SHA256Hex(bytes);
  audit::Actor actor = p.Actor();
  bool by_code = m.customer_match == "customer_code";

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Every customer key of the file resolved in one call.
    std::vector<std::string> keys;
    for (const auto& row : table.rows) {
      std::string k = Cell(row, m.customer_column);
      // Fiscal codes and VAT numbers are compared in upper case, customer codes exactly as
      // written. The lookup in the row loop must change its key the same way, or it would miss.
      if (!k.empty()) keys.push_back(by_code ? k : UpperASCII(k));
    }
    auto found = store::CustomerKeys(c, tx, scope, m.customer_match, keys);
    OpeningReport report;
    std::vector<OpeningRow> valid;
    // With a header the first data row is number 2, matching the row in the user's spreadsheet.
    int64_t number = table.has_header ? 2 : 1;
    for (const auto& row : table.rows) {
      int64_t at = number++;
      std::string key = Cell(row, m.customer_column);
      if (!by_code) key = UpperASCII(key);
      auto it = key.empty() ? found.end() : found.find(key);
      std::optional<int64_t> amount = ParseEuros(Cell(row, m.amount_column));
      std::optional<calendar::Date> due = ParseInvoiceDate(Cell(row, m.due_on_column));
      std::string issue;
      // A row gets one issue, the first that applies in this order, so a row with an unknown
      // customer and a bad date reports only the customer.
      if (it == found.end() || it->second.empty()) issue = "unknown_customer";
      else if (it->second.size() > 1) issue = "ambiguous_customer";
      else if (!amount) issue = "invalid_amount";
      else if (*amount == 0) issue = "zero_amount";
      else if (!due) issue = "invalid_date";
      if (!issue.empty()) {
        report.issues.push_back({.row = at, .code = issue});
        continue;
      }
      // The description is cut to 300 characters and the reference to 64, counted as code points
      // and not as bytes.
      OpeningRow r{.row = at, .customer_id = it->second.front(), .amount = *amount,
                   .due_on = *due,
                   .description = CutRunes(Cell(row, m.description_column), 300),
                   .reference = CutRunes(Cell(row, m.reference_column), 64)};
      ++report.valid_rows;
      // Amounts may be negative, so the sum can leave the range in either direction; that stops
      // the import instead of storing a wrong total.
      if (__builtin_add_overflow(report.total_cents, r.amount, &report.total_cents)) {
        throw auth::MakeValidationError("file_base64", "out_of_range");
      }
      valid.push_back(std::move(r));
    }

    Time now = Now();
    store::ChargeImport imp;
    imp.id = store::NewID();
    imp.marina_id = scope.ID();
    imp.status = in.dry_run ? "dry_run" : "applied";
    imp.file_sha256 = sha;
    imp.format = in.format;
    json::Writer mw;
    mw.BeginObject()
        .Key("customer_match").String(m.customer_match)
        .Key("customer_column").Int(m.customer_column)
        .Key("amount_column").Int(m.amount_column)
        .Key("due_on_column").Int(m.due_on_column)
        .Key("description_column").Int(m.description_column)
        .Key("reference_column").Int(m.reference_column)
        .EndObject();
    imp.mapping = store::JSON(mw.Take());
    json::Writer rw;
    rw.BeginObject().Key("valid_rows").Int(report.valid_rows);
    rw.Key("total_cents").Int(report.total_cents).Key("issues").BeginArray();
    for (const OpeningIssue& i : report.issues) {
      rw.BeginObject().Key("row").Int(i.row).Key("code").String(i.code).EndObject();
    }
    rw.EndArray().EndObject();
    imp.report = store::JSON(rw.Take());
    // The column names a user, so the id of any other type of actor is left out.
    if (actor.type == "user") imp.created_by_user_id = actor.id;
    imp.version = 1;
    imp.created_at = imp.updated_at = now;

    // A dry run leaves a record with the report and an audit entry, but creates no charges and
    // sends no event.
    if (in.dry_run) {
      store::InsertChargeImport(c, tx, imp);
      json::Writer w;
      w.BeginObject().Key("valid_rows").Int(report.valid_rows);
      w.Key("issues").Int(static_cast<int64_t>(report.issues.size())).EndObject();
      Write(c, tx, scope, actor, "opening_balance.dry_run", "charge_import", imp.id, w.Take());
      return imp;
    }
    std::string item_id = store::OriginItem(c, tx, scope, "opening_balance");
    // The missing item matters only when there is something to charge: a file without valid rows
    // is still recorded as applied, with a count of 0.
    if (item_id.empty() && !valid.empty()) throw Error(kErrBillingItemMissing);
    calendar::Date today = TodayTx(c, tx, scope);
    int64_t count = 0;
    for (const OpeningRow& r : valid) {
      pricing::chargeplan::Line line = LineOfItem(c, tx, scope, item_id, r.amount, {}, {});
      if (!r.description.empty()) line.description = r.description;
      CreateInput ci;
      for (const auto& part :
           pricing::chargeplan::All({{.line = line, .gross = line.gross, .vat = line.vat}})) {
        ci.lines.push_back(LineOfPart(part));
      }
      // The reference serves as invoice number and as the code in the charge description; rows
      // without one share this fixed code.
      std::string code = r.reference.empty() ? "SALDO-APERTURA" : r.reference;
      ci.origin_type = "opening_balance";
      // Ties the charge to this import; UndoOpeningBalances later finds its charges through the
      // import id.
      ci.origin_id = imp.id;
      ci.customer_id = r.customer_id;
      ci.issued_on = today;
      ci.due_on = r.due_on;
      ci.description = Describe(c, tx, scope, "opening_balance", code, 0);
      ci.invoiced = true;
      ci.invoice_number = code;
      ci.invoice_date = today;
      // Counts the charges really created, so the number may be lower than valid_rows when
      // CreateTx returns an empty result.
      if (!CreateTx(c, tx, scope, actor, std::move(ci)).Empty()) ++count;
    }
    // The charges name the import as their origin; the record follows with their count.
    imp.charge_count = count;
    store::InsertChargeImport(c, tx, imp);
    json::Writer w;
    w.BeginObject().Key("charges").Int(count).Key("total_cents").Int(report.total_cents);
    w.Key("issues").Int(static_cast<int64_t>(report.issues.size())).EndObject();
    Write(c, tx, scope, actor, "opening_balance.apply", "charge_import", imp.id, w.Take());
    event::BillingChangedData ev;
    ev.entity = "import";
    ev.entity_id = imp.id;
    ev.change = "applied";
    // Written through the same transaction as the charges and the import record.
    d_.outbox->Write(c, tx, scope, "billing.changed", ev);
    return imp;
  });
}

// Returns one page of imports; next_cursor is passed back as cursor to get the following page.
ImportPage Service::ListOpeningImports(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view cursor,
                                       int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  store::Page<store::ChargeImport> page =
      store::ListChargeImports(ctx, *d_.db, scope, limit, cursor);
  return ImportPage{.imports = std::move(page.items), .next_cursor = std::move(page.next_cursor)};
}

// Cancels the charges of an applied import as a whole: one charge that was paid, credited or
// matched makes the undo fail. The caller passes the version it last saw, so an import changed
// since then is not undone by mistake.
store::ChargeImport Service::UndoOpeningBalances(const Context& ctx, const Principal& p,
                                                 std::string_view marina_id,
                                                 std::string_view import_id,
                                                 int64_t expected_version) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  audit::Actor actor = p.Actor();
  std::string id = LowerASCII(std::string(import_id));
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The import is locked before its version and status are checked, so two undo calls at once
    // cannot both pass the checks.
    store::ChargeImport imp = Mapped([&] { return store::LockChargeImport(c, tx, scope, id); });
    if (imp.version != expected_version) throw Error(kErrVersionMismatch);
    if (imp.status != "applied") throw Error(kErrImportNotUndoable);
    std::vector<std::string> ids;
    for (const store::Charge& ch : store::ChargesOfImport(c, tx, scope, imp.id)) {
      ids.push_back(ch.id);
    }
    // The checks below use these locked rows, not the earlier list, because a payment may have
    // arrived between the two reads.
    std::vector<store::Charge> locked =
        Mapped([&] { return store::LockChargesSorted(c, tx, scope, ids); });
    Time now = Now();
    for (const store::Charge& ch : locked) {
      // A charge cancelled earlier needs no work, gets no second event and does not block the
      // undo.
      if (ch.payment_status == "cancelled") continue;
      // Charges with a negative total also block the undo, as does any match that HasMatches finds
      // even when the paid amount is 0.
      if (ch.total_cents < 0 || ch.paid_amount_cents != 0 || ch.credited_cents != 0 ||
          store::HasMatches(c, tx, scope, ch.id)) {
        throw Error(kErrImportNotUndoable);
      }
      bool ok = Mapped([&] {
        return store::CancelImportedCharge(c, tx, scope, ch.id, "opening_balance_undo", now);
      });
      // The store can still decline to cancel a charge after the checks above; that too ends the
      // undo.
      if (!ok) throw Error(kErrImportNotUndoable);
      event::ChargeCancelledData ev;
      ev.charge_id = ch.id;
      ev.origin_type = ch.origin_type;
      d_.outbox->Write(c, tx, scope, "charge.cancelled", ev);
    }
    if (!store::MarkChargeImportUndone(c, tx, scope, expected_version, imp.id, now)) {
      throw Error(kErrVersionMismatch);
    }
    json::Writer w;
    w.BeginObject().Key("charges").Int(static_cast<int64_t>(ids.size())).EndObject();
    Write(c, tx, scope, actor, "opening_balance.undo", "charge_import", imp.id, w.Take());
    event::BillingChangedData ev;
    ev.entity = "import";
    ev.entity_id = imp.id;
    ev.change = "undone";
    d_.outbox->Write(c, tx, scope, "billing.changed", ev);
    // Mirrors in memory what the store call just marked, so the caller gets the new state and
    // version without a second read.
    imp.status = "undone";
    imp.undone_at = now;
    imp.version += 1;
    imp.updated_at = now;
    return imp;
  });
}

}  // namespace vorlo::charge
