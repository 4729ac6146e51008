/*
 * Turns CSV rows into new customers and boats, and can take them back again. A planning pass does
 * all the judging: it looks up known codes and registrations, groups the rows into customers and
 * notes refusals and duplicates in the report, without inserting anything. A dry run keeps only
 * that report, while applying plans afresh inside its transaction and inserts the plan only when
 * no row was rejected. The inserted rows are returned in insertion order, and undoing walks that
 * list backwards.
 */
#include "domain/customer/import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "csvimport/errors.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/customer/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/imports.h"
#include "store/vessels.h"

namespace vorlo::customer {
namespace {

const std::vector<std::string>& ImportFields() {
  static const std::vector<std::string> kFields = {
      "kind",          "first_name",          "last_name",     "company_name",
      "fiscal_code",   "vat_number",          "email",         "phone",
      "address_line1", "postal_code",         "city",          "province",
      "country",       "locale",              "vessel_name",   "vessel_registration",
      "vessel_loa_cm", "vessel_beam_cm",      "vessel_draft_cm", "vessel_hull_type"};
  return kFields;
}

// Plan lower-cases the cell before it looks here and turns an empty one into "other", so "other"
// must stay listed or every boat without a hull type would be refused.
const std::vector<std::string>& ImportHullTypes() {
  static const std::vector<std::string> kHulls = {"monohull_motor", "monohull_sail", "catamaran",
                                                  "trimaran",       "rib",           "gozzo",
                                                  "other"};
  return kHulls;
}

// Upper-cases the code and drops its spaces, so that "rssmra85 t10a562s" and "RSSMRA85T10A562S"
// meet under one key. A cell of nothing but spaces becomes empty and counts as no code.
std::string ImportCode(std::string_view text) {
  std::string out;
  for (char c : UpperUnicode(text)) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// A whole number from `lo` to `hi`, written as plain decimal digits.
std::optional<int64_t> ImportWhole(std::string_view text, int64_t lo, int64_t hi) {
  // At most nine digits keep the number below 10^9, so the sum cannot overflow; leading zeros
  // count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// The folded name, the folded registration and that registration without spaces, as words.
std::string ImportSearchText(const store::Vessel& v) {
  // A folded registration "ge 1" yields the words "ge", "1" and "ge1", so both ways of writing it
  // are in the text. If it has no spaces, the same word simply comes twice.
  std::string reg = Fold(v.registration);
  std::string compact;
  for (char c : reg) {
    if (c != ' ') compact.push_back(c);
  }
  std::string out;
  for (const std::string& part : {Fold(v.name), reg, compact}) {
    size_t i = 0;
    while (i < part.size()) {
      size_t j = part.find(' ', i);
      if (j == std::string::npos) j = part.size();
      if (j > i) {
        if (!out.empty()) out.push_back(' ');
        out.append(part, i, j - i);
      }
      i = j + 1;
    }
  }
  return out;
}

// One customer of the plan with the new boats its rows bring. For a customer already stored,
// `existing` is true and only the id of `row` is filled in, which is all the owner link needs.
struct ImportedCustomer {
  std::string key;
  store::Customer row;
  bool existing = false;
  std::vector<std::pair<store::Vessel, int64_t>> vessels;
  int64_t first_line = 0;
};

// The customer rules' refusal as rejected issues of the row.
void RejectFields(csvimport::Report& report, int64_t line, const Error& e) {
  const auth::ValidationError* v = errors::As<auth::ValidationError>(e);
  if (v == nullptr || v->fields.empty()) {
    report.Reject(line, "invalid");
    return;
  }
  // One issue per field, under the rules' field name and not the CSV column's: a bad "email" cell
  // is reported as "emails".
  for (const auth::FieldError& f : v->fields) report.Reject(line, f.code, f.field);
}

class CustomersVesselsImport final : public csvimport::EntityHandler {
 public:
  explicit CustomersVesselsImport(const Service& customers) : customers_(customers) {}

  std::string Entity() const override { return "customers_vessels"; }
  std::vector<std::string> Fields() const override { return ImportFields(); }

  void DryRun(const Context& ctx, store::Runner& db, const store::MarinaScope& scope,
              const std::vector<csvimport::Row>& rows, csvimport::Report& report) override {
    Plan(ctx, db, scope, rows, report);
  }

  std::vector<csvimport::Created> Apply(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope,
                                        const std::vector<csvimport::Row>& rows,
                                        csvimport::Report& report) override {
    std::vector<ImportedCustomer> plan = Plan(ctx, tx, scope, rows, report);
    // One rejected row stops the whole file before the first insert. Duplicates do not: a known
    // customer still gets its new boats, and a known boat has simply been left out of the plan.
    if (!report.rejected.empty()) return {};
    Time now = customers_.Now();
    std::vector<csvimport::Created> created;
    for (const ImportedCustomer& c : plan) {
      // Known customers are neither inserted nor listed as created, so Undo does not delete them.
      if (!c.existing) {
        store::InsertCustomer(ctx, tx, c.row);
        created.push_back({"customer", c.row.id});
      }
      for (const auto& [vessel, line] : c.vessels) {
        store::InsertVessel(ctx, tx, vessel);
        store::VesselParty owner{.id = store::NewID(),
                                 .marina_id = scope.ID(),
                                 .vessel_id = vessel.id,
                                 .customer_id = c.row.id,
                                 .role = "owner",
                                 .share_millis = 1000,
                                 .created_at = now,
                                 .updated_at = now};
        store::ReplaceVesselParties(ctx, tx, scope, vessel.id, {owner});
        created.push_back({"vessel", vessel.id});
      }
    }
    return created;
  }

  void Undo(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
            const std::vector<csvimport::Created>& created) override {
    // Backwards, because a customer precedes its boats in the list: the boats and their owner
    // links must go before the customer those links point to.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      try {
        bool gone = false;
        if (it->entity_type == "vessel") {
          store::ReplaceVesselParties(ctx, tx, scope, it->entity_id, {});
          // The 1 is the version Plan gave the row. A record changed since then no longer matches,
          // and the whole undo fails.
          gone = store::DeleteRow(ctx, tx, scope, 1, "vessels", it->entity_id);
        } else if (it->entity_type == "customer") {
          gone = store::DeleteRow(ctx, tx, scope, 1, "customers", it->entity_id);
        } else {
          continue;
        }
        if (!gone) throw Error(csvimport::kErrNotUndoable);
      } catch (const Error& e) {
        // Another record still refers to the row; that is answered as not undoable instead of as a
        // database error.
        if (store::IsForeignKeyViolation(e)) throw Error(csvimport::kErrNotUndoable);
        throw;
      }
    }
  }

 private:
  std::vector<ImportedCustomer> Plan(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     const std::vector<csvimport::Row>& rows,
                                     csvimport::Report& report) const {
    // Codes and registrations of the whole file are gathered first, so two lookups serve all rows.
    // They must be normalised exactly as in the loop below, or known records would slip through as
    // new.
    std::vector<std::string> codes;
    std::vector<std::string> registrations;
    for (const csvimport::Row& row : rows) {
      for (const char* field : {"fiscal_code", "vat_number"}) {
        std::string code = ImportCode(row.Get(field));
        if (!code.empty()) codes.push_back(code);
      }
      std::string reg = UpperUnicode(row.Get("vessel_registration"));
      if (!reg.empty()) registrations.push_back(reg);
    }
    // VAT numbers go into the same lookup, which matches stored fiscal codes: a row with only a
    // VAT number still finds a customer stored with that number as its fiscal code.
    std::map<std::string, std::string> known_customers =
        store::CustomerIDsByFiscalCode(ctx, r, scope, codes);
    std::map<std::string, std::string> known_vessels =
        store::VesselIDsByRegistration(ctx, r, scope, registrations);

    Time now = customers_.Now();
    std::vector<ImportedCustomer> plan;
    std::map<std::string, size_t> by_key;
    std::map<std::string, int64_t> registration_lines;
    for (const csvimport::Row& row : rows) {
      int64_t line = row.Line();
      std::string kind = LowerUnicode(row.Get("kind"));
      if (kind.empty()) kind = "person";
      if (kind != "person" && kind != "company") {
        report.Reject(line, "kind_invalid", "kind");
        continue;
      }
      std::string fiscal = ImportCode(row.Get("fiscal_code"));
      std::string vat = ImportCode(row.Get("vat_number"));
      // The fiscal code wins over the VAT number. A row with neither is keyed by its line, so two
      // such rows stay two customers even with equal names; the lower-case "row:" cannot equal an
      // upper-cased code.
      std::string key = !fiscal.empty() ? fiscal
                        : !vat.empty()  ? vat
                                        : "row:" + std::to_string(line);
      auto found = by_key.find(key);
      // Only the first row of a key sets the customer's data. Later rows with that key add boats,
      // and their name and contact cells are ignored.
      if (found == by_key.end()) {
        ImportedCustomer c{.key = key, .first_line = line};
        auto known = fiscal.empty() ? known_customers.end() : known_customers.find(fiscal);
        if (known == known_customers.end() && !vat.empty()) known = known_customers.find(vat);
        if (known != known_customers.end()) {
          // Reported once per customer, on its first row in the file. The row's cells are not
          // applied, so the stored data stays as it is.
          report.Duplicate(line, "customer_exists");
          c.existing = true;
          c.row.id = known->second;
        } else {
          c.row.id = store::NewID();
          c.row.marina_id = scope.ID();
          c.row.version = 1;
          c.row.created_at = c.row.updated_at = now;
          try {
            customers_.Apply(c.row, true, RowPatch(row, kind, fiscal, vat));
          } catch (const Error& e) {
            // The row's boat is skipped too, and the key stays unregistered: the next row with the
            // same code is tried as a first row and reports its own issues.
            RejectFields(report, line, e);
            continue;
          }
        }
        found = by_key.emplace(key, plan.size()).first;
        plan.push_back(std::move(c));
      }
      ImportedCustomer& owner = plan[found->second];

      std::string name = row.Get("vessel_name");
      std::string registration = UpperUnicode(row.Get("vessel_registration"));
      std::string loa_text = row.Get("vessel_loa_cm");
      // A beam, draft or hull type alone makes no boat and raises no issue. From here on,
      // `continue` drops only the boat; its customer is already in the plan.
      if (name.empty() && registration.empty() && loa_text.empty()) continue;
      std::string draft_text = row.Get("vessel_draft_cm");
      // An empty draft means 0, while nullopt means unreadable or above 5000. The checks stop at
      // the first fault, so a row reports at most one boat issue.
      std::optional<int64_t> draft =
          draft_text.empty() ? std::optional<int64_t>(0) : ImportWhole(draft_text, 0, 5000);
      if (!draft) {
        report.Reject(line, "invalid", "vessel_draft_cm");
        continue;
      }
      if (name.empty()) {
        report.Reject(line, "required", "vessel_name");
        continue;
      }
      std::optional<int64_t> loa = ImportWhole(loa_text, 1, 20000);
      if (!loa) {
        report.Reject(line, "invalid", "vessel_loa_cm");
        continue;
      }
      std::optional<int64_t> beam = ImportWhole(row.Get("vessel_beam_cm"), 1, 5000);
      if (!beam) {
        report.Reject(line, "invalid", "vessel_beam_cm");
        continue;
      }
      std::string hull = LowerUnicode(row.Get("vessel_hull_type"));
      if (hull.empty()) hull = "other";
      const std::vector<std::string>& hulls = ImportHullTypes();
      if (std::find(hulls.begin(), hulls.end(), hull) == hulls.end()) {
        report.Reject(line, "invalid", "vessel_hull_type");
        continue;
      }
      // Checked last, so a boat refused for its measures does not claim its registration. A boat
      // without a registration is not compared with others at all.
      if (!registration.empty()) {
        // Tested before the file's own lines: two rows with the same known registration are both
        // duplicates, and neither is rejected.
        if (known_vessels.contains(registration)) {
          report.Duplicate(line, "vessel_exists", registration);
          continue;
        }
        auto earlier = registration_lines.find(registration);
        if (earlier != registration_lines.end()) {
          report.Reject(line, "duplicate_in_file", "vessel_registration",
                        std::to_string(earlier->second));
          continue;
        }
        registration_lines.emplace(registration, line);
      }
      store::Vessel v;
      v.id = store::NewID();
      v.marina_id = scope.ID();
      v.name = name;
      v.registration = registration;
      v.hull_type = hull;
      v.loa_cm = *loa;
      v.beam_cm = *beam;
      v.draft_cm = *draft;
      v.dimensions_source = "declared";
      v.engines = store::JSON("[]");
      v.search_text = ImportSearchText(v);
      v.version = 1;
      v.created_at = v.updated_at = now;
      owner.vessels.emplace_back(std::move(v), line);
    }
    return plan;
  }

  // An empty cell leaves its field unset, so the rules see it as not given. The kind and both
  // codes arrive normalised from Plan and should not be read from the row again.
  static Patch RowPatch(const csvimport::Row& row, const std::string& kind,
                        const std::string& fiscal, const std::string& vat) {
    Patch p;
    p.kind = kind;
    auto text = [&](std::optional<std::string>& out, const char* field) {
      std::string v = row.Get(field);
      if (!v.empty()) out = std::move(v);
    };
    text(p.first_name, "first_name");
    text(p.last_name, "last_name");
    text(p.company_name, "company_name");
    text(p.locale, "locale");
    if (!fiscal.empty()) p.fiscal_code = fiscal;
    if (!vat.empty()) p.vat_number = vat;
    if (std::string email = row.Get("email"); !email.empty()) {
      p.emails = std::vector<Contact>{{"import", email}};
    }
    if (std::string phone = row.Get("phone"); !phone.empty()) {
      p.phones = std::vector<Contact>{{"import", phone}};
    }
    Address a{.line1 = row.Get("address_line1"),
              .postal_code = row.Get("postal_code"),
              .city = row.Get("city"),
              .province = row.Get("province"),
              .country = row.Get("country")};
    if (!a.line1.empty() || !a.postal_code.empty() || !a.city.empty() || !a.province.empty() ||
        !a.country.empty()) {
      p.billing_address = a;
    }
    return p;
  }

  const Service& customers_;
};

}  // namespace

std::shared_ptr<csvimport::EntityHandler> ImportHandler(const Service& customers) {
  return std::make_shared<CustomersVesselsImport>(customers);
}

}  // namespace vorlo::customer
