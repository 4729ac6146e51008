/*
 * Turns the rows of a CSV import into open deadlines. A dry run and a real run go through the same
 * Plan step, which resolves customers and vessels, checks each row and adds rejections to the
 * report; the dry run stops there. Apply inserts the planned rows only when the report holds no
 * rejection. Undo deletes what Apply listed as created, and relies on the version number 1 that
 * Apply gave those rows.
 */
#include "domain/deadline/import.h"

#include <map>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "csvimport/errors.h"
#include "domain/deadline/service.h"
#include "store/customers.h"
#include "store/deadlines.h"
#include "store/imports.h"
#include "store/vessels.h"

namespace vorlo::deadline {
namespace {

// Counted in characters, not bytes, and equal to the limit Service::Update puts on a note; change
// the two together, or an imported note could be too long to save again.
inline constexpr size_t kImportNoteMax = 1000;

// A row that passed its checks; an empty customer_id or vessel_id means the row named none.
struct PlannedDeadline {
  int64_t line = 0;
  std::string kind;
  calendar::Date due_on;
  std::string customer_id;
  std::string vessel_id;
  std::string note;
};

class DeadlinesImport final : public csvimport::EntityHandler {
 public:
  explicit DeadlinesImport(const clock::Clock& clock) : clock_(clock) {}

  std::string Entity() const override { return "deadlines"; }
  std::vector<std::string> Fields() const override {
    return {"kind", "due_on", "customer_fiscal_code", "vessel_registration", "note"};
  }

  void DryRun(const Context& ctx, store::Runner& db, const store::MarinaScope& scope,
              const std::vector<csvimport::Row>& rows, csvimport::Report& report) override {
    Plan(ctx, db, scope, rows, report);
  }

  std::vector<csvimport::Created> Apply(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope,
                                        const std::vector<csvimport::Row>& rows,
                                        csvimport::Report& report) override {
    std::vector<PlannedDeadline> plan = Plan(ctx, tx, scope, rows, report);
    // All or nothing: one rejection, even one already in the report on entry, keeps the whole
    // batch from being written.
    if (!report.rejected.empty()) return {};
    Time now = clock_.Now();
    std::vector<csvimport::Created> created;
    for (const PlannedDeadline& p : plan) {
      store::Deadline d;
      d.id = store::NewID();
      d.marina_id = scope.ID();
      d.source_type = "import";
      // The row has no outside source, so it names itself; two identical CSV rows still get
      // distinct source ids.
      d.source_id = d.id;
      d.kind = p.kind;
      d.customer_id = p.customer_id;
      d.vessel_id = p.vessel_id;
      d.due_on = p.due_on;
      d.status = "open";
      d.note = p.note;
      d.notified_at = store::JSON("[]");
      d.version = 1;
      d.created_at = d.updated_at = now;
      store::InsertDeadline(ctx, tx, d);
      created.push_back({"deadline", d.id});
    }
    return created;
  }

  void Undo(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
            const std::vector<csvimport::Created>& created) override {
    for (const csvimport::Created& c : created) {
      if (c.entity_type != "deadline") continue;
      // Version 1 is what Apply wrote, so a row edited since then does not match and the throw
      // stops the undo. Deletions made earlier in the loop are taken back only by the caller's
      // transaction.
      if (!store::DeleteRow(ctx, tx, scope, 1, "deadlines", c.entity_id)) {
        throw Error(csvimport::kErrNotUndoable);
      }
    }
  }

 private:
  std::vector<PlannedDeadline> Plan(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    const std::vector<csvimport::Row>& rows,
                                    csvimport::Report& report) const {
    std::vector<std::string> codes;
    std::vector<std::string> registrations;
    // A first pass gathers the codes and registrations so that each table is looked up once, not
    // once per row. Both passes upper-case the values the same way, or the finds below would miss.
    for (const csvimport::Row& row : rows) {
      std::string code = UpperUnicode(row.Get("customer_fiscal_code"));
      if (!code.empty()) codes.push_back(code);
      std::string reg = UpperUnicode(row.Get("vessel_registration"));
      if (!reg.empty()) registrations.push_back(reg);
    }
    std::map<std::string, std::string> customers =
        store::CustomerIDsByFiscalCode(ctx, r, scope, codes);
    std::map<std::string, std::string> vessels =
        store::VesselIDsByRegistration(ctx, r, scope, registrations);

    std::vector<PlannedDeadline> plan;
    for (const csvimport::Row& row : rows) {
      int64_t line = row.Line();
      // The count before this row's checks: the row is planned only if it is unchanged after them.
      // Checks do not stop at the first failure, so one row can add several rejections.
      size_t rejected = report.rejected.size();
      PlannedDeadline p{.line = line, .kind = row.Get("kind"), .note = row.Get("note")};
      if (!IsKind(p.kind)) report.Reject(line, "kind_invalid", "kind");
      try {
        p.due_on = calendar::Parse(row.Get("due_on"));
      } catch (const Error&) {
        report.Reject(line, "date_invalid", "due_on");
      }
      std::string code = UpperUnicode(row.Get("customer_fiscal_code"));
      if (!code.empty()) {
        auto it = customers.find(code);
        if (it == customers.end()) {
          report.Reject(line, "customer_unknown", "customer_fiscal_code");
        } else {
          p.customer_id = it->second;
        }
      }
      std::string reg = UpperUnicode(row.Get("vessel_registration"));
      if (!reg.empty()) {
        auto it = vessels.find(reg);
        if (it == vessels.end()) {
          report.Reject(line, "vessel_unknown", "vessel_registration", reg);
        } else {
          p.vessel_id = it->second;
        }
      }
      if (CountRunes(p.note) > kImportNoteMax) report.Reject(line, "too_long", "note");
      if (report.rejected.size() == rejected) plan.push_back(std::move(p));
    }
    return plan;
  }

  const clock::Clock& clock_;
};

}  // namespace

std::shared_ptr<csvimport::EntityHandler> ImportHandler(const clock::Clock& clock) {
  return std::make_shared<DeadlinesImport>(clock);
}

}  // namespace vorlo::deadline
