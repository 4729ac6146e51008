// The rights import: rows grouped into rights by berth code and first-night text, every fault
// of a row rejecting its whole right, rights created through the ordinary creation path; undo
// removes rights that nothing has touched since.
#include "domain/rights/import.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "csvimport/errors.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "domain/rights/service.h"
#include "store/berth_rights.h"
#include "store/db/errors.h"
#include "store/millesimal.h"

namespace vorlo::rights {
namespace {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& ImpFields() {
  static const std::vector<std::string> kFields = {
      "berth_code",   "kind",         "from_on",      "to_on",        "holder_tax_id",
      "share_millis", "title_deed",   "title_number", "title_notary", "title_date"};
  return kFields;
}

// One right being assembled from its rows. The first accepted row sets the berth, kind, dates and
// title; later rows add only their line number and a holder. rows holds only lines that passed
// their own checks, so a faulty line is never reported a second time through its group.
struct ImpGroup {
  std::string key;
  std::string code;
  std::vector<int64_t> rows;
  RightInput input;
};

// Turns a parse failure into an empty result, so that a date such as 2025-02-30 rejects one row
// instead of ending the whole import.
std::optional<calendar::Date> ImpDate(std::string_view text) {
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Tax ids are folded on both sides of the customer lookup, so "aaa" finds "AAA". The unsigned char
// parameter matters, because passing a negative char to toupper is undefined behaviour.
std::string ImpUpper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Dry run and apply share Parse and so reject the same row faults. Only apply calls CreateRightTx,
// so a berth already taken, for instance, comes to light there and not in the dry run.
class RightsImport final : public csvimport::EntityHandler {
 public:
  explicit RightsImport(const Service& s) : s_(s) {}

  std::string Entity() const override { return "rights"; }
  std::vector<std::string> Fields() const override { return ImpFields(); }

  void DryRun(const Context& ctx, store::Runner& db, const store::MarinaScope& scope,
              const std::vector<csvimport::Row>& rows, csvimport::Report& report) override {
    for (const ImpGroup& g : Parse(ctx, db, scope, rows, report)) {
      // valid counts rows, not rights: one right with two holders adds 2.
      report.valid += static_cast<int64_t>(g.rows.size());
    }
  }

  // Rejections do not undo the rights created before them in the loop. The caller owns the
  // transaction and has to roll it back when the report holds any.
  std::vector<csvimport::Created> Apply(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope,
                                        const std::vector<csvimport::Row>& rows,
                                        csvimport::Report& report) override {
    std::vector<csvimport::Created> out;
    for (ImpGroup& g : Parse(ctx, tx, scope, rows, report)) {
      std::string code;
      try {
        store::BerthRight r = s_.CreateRightTx(ctx, tx, scope, nullptr, g.input, "");
        report.valid += static_cast<int64_t>(g.rows.size());
        out.push_back(csvimport::Created{"berth_right", r.id});
        // Success leaves the iteration here, so the rejection loop below runs only for a fault
        // that Classify gave a code.
        continue;
      } catch (const Error& e) {
        code = Classify(e);
        // Rethrows the original exception, so a fault that is not about the row's data ends the
        // apply.
        if (code.empty()) throw;
      }
      for (int64_t line : g.rows) report.Reject(line, code, "", g.code);
    }
    report.created["berth_right"] += static_cast<int64_t>(out.size());
    return out;
  }

  void Undo(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
            const std::vector<csvimport::Created>& created) override {
    // A right that cannot be undone throws out of the loop. Those removed before it come back only
    // if the caller rolls the transaction back.
    for (const csvimport::Created& c : created) {
      if (c.entity_type != "berth_right") continue;
      s_.UndoImportedRightTx(ctx, tx, scope, c.entity_id);
    }
  }

 private:
  // The code of a creation fault that rejects the right's rows; empty for a fault that ends
  // the apply.
  static std::string Classify(const Error& e) {
    // Occupancy faults are matched both as a plain error value and as a typed error, since either
    // form leads to the same code.
    if (errors::Is(e, occupancy::kErrResourceTaken) ||
        errors::As<occupancy::ConflictError>(e) != nullptr) {
      return "resource_taken";
    }
    if (errors::As<SumError>(e) != nullptr) return "shares_invalid";
    if (errors::Is(e, occupancy::kErrFitBlocked) ||
        errors::As<occupancy::FitError>(e) != nullptr) {
      return "fit_blocked";
    }
    if (errors::As<auth::ValidationError>(e) != nullptr) return "invalid";
    return "";
  }

  // Works in two passes. The first checks each row and adds it to its group; the second drops
  // groups with a faulty row, bad shares or a bad end. The second has to wait for all rows,
  // because a fault on the last line can still reject a right begun on the first.
  std::vector<ImpGroup> Parse(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope,
                              const std::vector<csvimport::Row>& rows,
                              csvimport::Report& report) const {
    std::set<std::string> shared;
    const auto berths = store::RightsBerthCodes(ctx, r, scope, &shared);
    std::vector<std::string> tax_ids;
    for (const csvimport::Row& row : rows) {
      std::string t = ImpUpper(row.Get("holder_tax_id"));
      if (!t.empty()) tax_ids.push_back(std::move(t));
    }
    std::sort(tax_ids.begin(), tax_ids.end());
    // unique removes only neighbouring duplicates, which is why the ids are sorted first.
    tax_ids.erase(std::unique(tax_ids.begin(), tax_ids.end()), tax_ids.end());
    const auto customers = store::CustomersByTaxIDs(ctx, r, scope, tax_ids);
    const std::optional<calendar::Date> default_end = s_.DefaultEnd(ctx, r, scope);

    std::vector<ImpGroup> groups;
    std::map<std::string, size_t> by_key;
    std::set<std::string> incomplete;
    for (const csvimport::Row& row : rows) {
      const int64_t line = row.Line();
      const std::string code = row.Get("berth_code");
      const std::string from_text = row.Get("from_on");
      // The key uses the raw text, so it exists before the code or date is checked and even a row
      // with an unreadable date can mark its group.
      const std::string key = code + "|" + from_text;
      // Reports the row and marks its group incomplete. Each call must be followed by continue, or
      // the faulty row would still join the right.
      auto reject = [&](std::string_view issue, std::string_view field) {
        report.Reject(line, std::string(issue), std::string(field), code);
        incomplete.insert(key);
      };
      auto berth = berths.find(code);
      if (code.empty() || berth == berths.end()) {
        reject("unknown_berth", "berth_code");
        continue;
      }
      // A code that berths of two maps share names neither for sure.
      if (shared.count(code) != 0) {
        reject("ambiguous_berth", "berth_code");
        continue;
      }
      std::optional<calendar::Date> from = ImpDate(from_text);
      if (!from) {
        reject("invalid", "from_on");
        continue;
      }
      const std::string to_text = row.Get("to_on");
      // May stay empty when the marina has no default end; the check on the finished group then
      // rejects the right.
      std::optional<calendar::Date> to = default_end;
      if (!to_text.empty()) {
        to = ImpDate(to_text);
        if (!to) {
          reject("invalid", "to_on");
          continue;
        }
      }
      std::string kind = row.Get("kind");
      if (kind.empty()) kind = "ownership_share";
      if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
        reject("invalid", "kind");
        continue;
      }
      auto customer = customers.find(ImpUpper(row.Get("holder_tax_id")));
      if (customer == customers.end()) {
        reject("unknown_customer", "holder_tax_id");
        continue;
      }
      // A single holder may leave the share out and gets the whole, 1000.
      int64_t share = 1000;
      if (const std::string s = row.Get("share_millis"); !s.empty()) {
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), share);
        // The whole text must be consumed, so "600x" is refused although its first digits parse. 0
        // and 1001 fall outside the range.
        if (ec != std::errc() || end != s.data() + s.size() || share < 1 || share > 1000) {
          reject("invalid", "share_millis");
          continue;
        }
      }
      auto it = by_key.find(key);
      if (it == by_key.end()) {
        ImpGroup g;
        g.key = key;
        g.code = code;
        g.input.BerthID = berth->second.id;
        g.input.Kind = kind;
        g.input.FromOn = *from;
        if (to) g.input.ToOn = *to;
        g.input.Title.Deed = row.Get("title_deed");
        g.input.Title.Number = row.Get("title_number");
        g.input.Title.Notary = row.Get("title_notary");
        if (const std::string d = row.Get("title_date"); !d.empty()) {
          std::optional<calendar::Date> td = ImpDate(d);
          // The group is not stored yet at this point. A later row with the same key may still
          // start one, but the key is already incomplete and the second pass rejects it.
          if (!td) {
            reject("invalid", "title_date");
            continue;
          }
          g.input.Title.Date = *td;
        }
        // The map keeps an index and not a pointer, because push_back may move the groups in
        // memory.
        it = by_key.emplace(key, groups.size()).first;
        groups.push_back(std::move(g));
      }
      ImpGroup& g = groups[it->second];
      g.rows.push_back(line);
      g.input.Holders.push_back(Share{customer->second.id, share});
    }

    std::vector<ImpGroup> valid;
    for (ImpGroup& g : groups) {
      if (incomplete.count(g.key) != 0) {
        for (int64_t line : g.rows) report.Reject(line, "right_incomplete", "", g.code);
        continue;
      }
      try {
        Service::CheckShares(g.input.Holders);
      } catch (const Error&) {
        for (int64_t line : g.rows) report.Reject(line, "shares_invalid", "share_millis", g.code);
        continue;
      }
      // Reported once, on the first accepted row, since the end date was taken from that row. An
      // end equal to the first night passes as a right of one night.
      if (g.input.ToOn.IsZero() || g.input.ToOn < g.input.FromOn) {
        report.Reject(g.rows.front(), "invalid", "to_on", g.code);
        continue;
      }
      valid.push_back(std::move(g));
    }
    return valid;
  }

  const Service& s_;
};

}  // namespace

std::shared_ptr<csvimport::EntityHandler> ImportHandler(const Service& rights) {
  return std::make_shared<RightsImport>(rights);
}

// Locks the right before checking it, so that the checks still hold when it is deleted. The nights
// are cancelled and the deletion is recorded in the same transaction.
void Service::UndoImportedRightTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  std::string_view right_id) const {
  store::BerthRight r;
  try {
    r = store::LockBerthRight(ctx, tx, scope, right_id);
  } catch (const Error& e) {
    // A right already gone counts as undone, so the rest of the import can still be removed.
    if (errors::Is(e, store::kErrNotFound)) return;
    throw;
  }
  // Version 1 means no edit since creation. Dependents are counted separately because a record
  // such as a charge can name the right without changing its version.
  if (r.version != 1 || r.status != "active" ||
      store::RightDependents(ctx, tx, scope, r.id) != 0) {
    throw Error(csvimport::kErrNotUndoable);
  }
  auto allocations = store::AllocationsOfRights(ctx, tx, scope, {r.id}, true);
  for (const store::Allocation& a : allocations[r.id]) {
    d_.occupancy->CancelTx(ctx, tx, scope, a.id, "cancelled");
  }
  store::DeleteBerthRight(ctx, tx, scope, r.id);
  auto ev = std::make_shared<event::RightsChangedData>();
  ev->entity = "right";
  ev->entity_id = r.id;
  ev->change = "deleted";
  Change ch{"right.cancel", "right", r.id, R"({"import_undo":true})", {}};
  // The event is attached to the change, so Write receives it together with the audit entry.
  ch.Events.emplace_back("rights.changed", std::move(ev));
  Write(ctx, tx, scope, audit::SystemActor(), ch);
}

}  // namespace vorlo::rights
