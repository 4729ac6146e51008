/*
 * Turns rows of a file into active mooring contracts, and can take such an import back. Parse
 * groups rows by reference, checks their format, resolves customers, vessels and berths, and
 * compares the plan with the total; a dry run stops there. Apply parses again inside the caller's
 * transaction, creates each accepted contract and stores its plan through PlanTx. Undo terminates
 * those contracts as long as they are unchanged. Problems with rows go to the report while other
 * failures are thrown, so the caller must roll back in both cases.
 */
#include "domain/contract/import.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "csvimport/errors.h"
#include "csvimport/registry.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/policy.h"
#include "domain/contract/service.h"
#include "domain/occupancy/errors.h"
#include "money/cents.h"
#include "store/addenda.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/installments.h"
#include "store/occupancy_settings.h"
#include "store/renewals.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

const std::vector<std::string>& ContractImportFields() {
  static const std::vector<std::string> kFields = {
      "ref",     "customer_id", "customer_fiscal_code", "vessel_id", "vessel_registration",
      "berth_code", "term",     "starts_on",            "ends_on",   "total",
      "due_on",  "amount",      "status"};
  return kFields;
}

// One instalment as read from the file. The amount is in cents and the status is scheduled, issued
// or paid, because Parse adds no row with another value.
struct ImportedRow {
  int64_t line = 0;
  calendar::Date due_on;
  int64_t amount = 0;
  std::string status;
};

// One contract of the file. The head fields come from the first row with its reference, while the
// plan collects instalments from that row and later ones. Problems found for the contract as a
// whole are reported on the line of that first row.
struct ImportedContract {
  std::string ref;
  int64_t line = 0;
  std::string customer_id;
  std::string vessel_id;
  std::string berth_id;  // the berth code until resolved
  std::string term;
  calendar::Date starts_on;
  calendar::Date ends_on;
  int64_t total = 0;
  std::vector<ImportedRow> plan;
  std::string fiscal_code;
  std::string registration;
  // Set by a bad head field or plan row. Later rows of the reference are still checked, but the
  // contract is not resolved or created.
  bool rejected = false;
};

// Turns the parser's exception into nullopt, so that the caller can report the field and go on
// with the others.
std::optional<calendar::Date> ImportDate(std::string_view text) {
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Cents of a non-negative amount; nullopt for anything else.
std::optional<int64_t> ImportAmount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  try {
    // The result is in cents: both "300,00" and "300.00" give 30000, while "1.234" is refused.
    int64_t v = money::ParseCents(text).value();
    if (v < 0) return std::nullopt;
    return v;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The comparison is exact, so "Annual" is refused.
bool ImportTerm(std::string_view t) {
  return t == "annual" || t == "seasonal" || t == "monthly" || t == "period";
}

// Whether the party exists in the marina; store and database errors pass.
bool ImportPartyExists(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       std::string_view vessel_id, std::string_view customer_id) {
  try {
    // Parse asks about one party at a time and leaves the other id empty. An empty customer id
    // becomes an empty list, not a list holding an empty id.
    CheckParties(ctx, r, scope, vessel_id,
                 customer_id.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{std::string(customer_id)});
    return true;
  } catch (const Error& e) {
    // Just these two errors mean that the party is missing. Returning false for others would
    // report a database failure as a fault in the file.
    if (errors::Is(e, auth::kErrNotFound) || errors::Is(e, store::kErrNotFound)) return false;
    throw;
  }
}

// A conflict, a taken resource and a blocked fit all reach the user under the single code
// resource_taken.
bool ImportIsTaken(const Error& e) {
  return errors::As<occupancy::ConflictError>(e) != nullptr ||
         errors::Is(e, occupancy::kErrResourceTaken) || errors::Is(e, occupancy::kErrFitBlocked);
}

class ContractImport final : public csvimport::EntityHandler {
 public:
  explicit ContractImport(const Service& svc) : svc_(svc) {}

  std::string Entity() const override { return "contracts"; }
  std::vector<std::string> Fields() const override { return ContractImportFields(); }

  // The parsed contracts are dropped and the report is the result. Ended contracts and occupied
  // berths are not looked for here, so a file that passes can still fail in Apply.
  void DryRun(const Context& ctx, store::Runner& db, const store::MarinaScope& scope,
              const std::vector<csvimport::Row>& rows, csvimport::Report& report) override {
    Parse(ctx, db, scope, rows, report);
  }

  // Contracts are created in the order their references first appear. A rejected one does not stop
  // the loop, so some contracts may already be written when the report holds rejections; the
  // caller has to roll back then.
  std::vector<csvimport::Created> Apply(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope,
                                        const std::vector<csvimport::Row>& rows,
                                        csvimport::Report& report) override {
    RequireLedger();
    std::vector<ImportedContract> valid = Parse(ctx, tx, scope, rows, report);
    store::OccupancySettings occ = store::ContractOccupancySettings(ctx, tx, scope, svc_.Now());
    calendar::Date today = svc_.Today(ctx, tx, scope);
    std::vector<csvimport::Created> created;
    for (const ImportedContract& ic : valid) {
      // ends_on is exclusive, so a contract ending today has no night left: with today and ends_on
      // both 2025-06-15 it is rejected.
      if (!(today < ic.ends_on)) {
        report.Reject(ic.line, "ended", "ends_on", ic.ref);
        continue;
      }
      NewContract n;
      n.kind = "mooring";
      n.term = ic.term;
      n.customer_id = ic.customer_id;
      n.vessel_id = ic.vessel_id;
      n.starts_on = ic.starts_on;
      n.ends_on = ic.ends_on;
      n.channel = "api";
      n.policy.version = kPolicyVersion;
      n.policy.reprice_on_move = occ.reprice_on_move;
      n.policy.release_policy = occ.release_policy;
      n.policy.allow_segments = true;
      Segment seg;
      seg.resource_type = std::string(kResourceBerth);
      seg.resource_id = ic.berth_id;
      seg.first = ic.starts_on;
      // The segment counts nights inclusively while ends_on is exclusive: an end of 2026-01-01
      // gives a last night of 2025-12-31.
      seg.last = ic.ends_on.AddDays(-1);
      n.segments.push_back(seg);
      n.skip_list_check = true;
      // The file's total replaces a computed price, and no plan is made at creation because PlanTx
      // adds the one from the file.
      n.total_override = ic.total;
      n.no_plan = true;
      store::Contract c;
      try {
        c = svc_.CreateMooringTx(ctx, tx, scope, std::move(n), true, occ);
      } catch (const Error& e) {
        // The line is reported so that the user can find it, and the error is then rethrown: the
        // remaining contracts are not tried and the transaction fails.
        if (ImportIsTaken(e)) report.Reject(ic.line, "resource_taken", "berth_code", ic.ref);
        throw;
      }
      PlanTx(ctx, tx, scope, c, ic);
      created.push_back({"contract", c.id});
    }
    return created;
  }

  // Everything created must still be as the import left it. The check is made contract by
  // contract, so earlier ones may already be terminated when a later one throws; the caller's
  // transaction has to revert them.
  void Undo(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
            const std::vector<csvimport::Created>& created) override {
    RequireLedger();
    Who system;
    for (const csvimport::Created& rec : created) {
      if (rec.entity_type != "contract") continue;
      store::Contract c = LockContract(ctx, tx, scope, 0, rec.entity_id, "mooring");
      // A contract still has version 1 after Apply, so a higher one means a later change. An open
      // proposal and addenda are looked up separately, not inferred from the version.
      if (c.version != 1 || c.status != kStatusActive ||
          store::OpenProposalOfSource(ctx, tx, scope, c.id).has_value() ||
          !store::AddendaOfContract(ctx, tx, scope, c.id).empty()) {
        throw Error(csvimport::kErrNotUndoable);
      }
      // Looked up while the status is still the old one. The same row supplies the new status and
      // is passed to EmitTransition.
      const Transition& row = FindContractTransition(c.status, kActionTerminate);
      std::vector<store::Allocation> active;
      for (store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
        if (a.status == "active") active.push_back(std::move(a));
      }
      svc_.CancelAllocs(ctx, tx, scope, active, "cancelled", "cancel");
      // Paid instalments stay paid. The returned ids are those actually cancelled, and they go
      // into the audit entry.
      std::vector<std::string> cancelled = svc_.CancelPlanTx(ctx, tx, scope, c, true);
      // Kept before the status is overwritten, because the audit entry records both.
      std::string from = c.status;
      c.status = std::string(row.to);
      // Ending on its first day with a zero amount leaves no period and nothing owed for the
      // termination.
      c.terminated_on = c.starts_on;
      c.terminate_reason = "import undone";
      c.termination_amount_cents = 0;
      // The 1 is the version required by the check above.
      UpdateContractTx(ctx, tx, scope, 1, c, svc_.Now());
      json::Writer w;
      w.BeginObject();
      w.Key("from_status").String(from);
      w.Key("status").String(c.status);
      w.Key("import_undo").Bool(true);
      w.Key("installment_ids").BeginArray();
      for (const std::string& id : cancelled) w.String(id);
      w.EndArray();
      w.EndObject();
      svc_.WriteAudit(ctx, tx, scope, system, "contract.terminate", "contract", c.id, w.Take());
      TransitionEmit e;
      e.row = &row;
      e.contract = &c;
      svc_.EmitTransition(ctx, tx, scope, e);
    }
  }

 private:
  // Apply and Undo both change allocations, so they stop before any work when the occupancy
  // service is absent. DryRun does not need it.
  void RequireLedger() const {
    if (svc_.deps().occupancy == nullptr) throw Error("contract: occupancy service not wired");
  }

  // Works in two passes. The first groups the rows and checks their format, collecting fiscal
  // codes and registrations so that these are looked up together. The second resolves the parties
  // and berth and checks the sum, returning just the contracts that pass.
  std::vector<ImportedContract> Parse(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      const std::vector<csvimport::Row>& rows,
                                      csvimport::Report& report) const {
    std::vector<ImportedContract> all;
    std::map<std::string, size_t> by_ref;
    std::vector<std::string> codes;
    std::vector<std::string> regs;
    for (const csvimport::Row& row : rows) {
      int64_t line = row.Line();
      std::string ref = row.Get("ref");
      // Without a reference the row belongs to no contract, so it is reported alone and marks no
      // other as rejected.
      if (ref.empty()) {
        report.Reject(line, "required", "ref");
        continue;
      }
      // Only the first row of a reference supplies the head fields. Later rows may leave them
      // blank, and different values there are ignored, not compared.
      auto found = by_ref.find(ref);
      if (found == by_ref.end()) {
        ImportedContract ic;
        ic.ref = ref;
        ic.line = line;
        ic.customer_id = row.Get("customer_id");
        ic.vessel_id = row.Get("vessel_id");
        ic.berth_id = row.Get("berth_code");
        // Upper-cased so that "rssnna80a01h501u" finds a customer stored as "RSSNNA80A01H501U".
        // The berth code is left as written.
        ic.fiscal_code = UpperUnicode(row.Get("customer_fiscal_code"));
        ic.registration = UpperUnicode(row.Get("vessel_registration"));
        if (!ic.fiscal_code.empty()) codes.push_back(ic.fiscal_code);
        if (!ic.registration.empty()) regs.push_back(ic.registration);
        auto reject = [&](std::string_view field) {
          report.Reject(line, "invalid", std::string(field), ref);
          ic.rejected = true;
        };
        std::optional<calendar::Date> starts = ImportDate(row.Get("starts_on"));
        std::optional<calendar::Date> ends = ImportDate(row.Get("ends_on"));
        if (!starts) reject("starts_on");
        // The order of the dates is judged only when the start is readable, so a start of
        // 2025-13-01 yields one issue, not two. Equal dates are refused, since the end is
        // exclusive.
        if (!ends || (starts && !(*starts < *ends))) reject("ends_on");
        std::optional<int64_t> total = ImportAmount(row.Get("total"));
        if (!total) reject("total");
        ic.term = row.Get("term");
        if (!ImportTerm(ic.term)) reject("term");
        if (starts) ic.starts_on = *starts;
        if (ends) ic.ends_on = *ends;
        if (total) ic.total = *total;
        // The size before the push is the index of the new entry. The map holds indexes because
        // growth of the vector would invalidate pointers.
        found = by_ref.emplace(ref, all.size()).first;
        all.push_back(std::move(ic));
      }
      // The row that opened the contract passes through here too, as it also carries the first
      // instalment.
      ImportedContract& ic = all[found->second];
      std::optional<calendar::Date> due = ImportDate(row.Get("due_on"));
      std::optional<int64_t> amount;
      std::string status = row.Get("status");
      // A blank status means a plain scheduled instalment.
      if (status.empty()) status = "scheduled";
      // At most one plan problem is reported per row, in the order date, amount, status. The
      // amount is parsed inside its condition, so it is set before the last branch uses it.
      if (!due) {
        report.Reject(line, "invalid", "due_on", ref);
      } else if (!(amount = ImportAmount(row.Get("amount")))) {
        report.Reject(line, "invalid", "amount", ref);
      } else if (status != "scheduled" && status != "issued" && status != "paid") {
        report.Reject(line, "invalid", "status", ref);
      } else {
        ic.plan.push_back({line, *due, *amount, status});
        continue;
      }
      // Reached only after a failed check, because a good row has already continued.
      ic.rejected = true;
    }

    std::map<std::string, std::string> customers =
        store::CustomerIDsByFiscalCode(ctx, r, scope, codes);
    std::set<std::string> shared_codes = store::SharedFiscalCodes(ctx, r, scope, codes);
    std::map<std::string, std::string> vessels = store::VesselIDsByRegistration(ctx, r, scope, regs);
    std::set<std::string> shared_regs = store::SharedRegistrations(ctx, r, scope, regs);
    std::map<std::string, std::string> berths = store::BerthIDsByCode(ctx, r, scope);

    std::vector<ImportedContract> valid;
    for (ImportedContract& ic : all) {
      if (ic.rejected) continue;
      // A fiscal code or registration that several records share names no one holder: the
      // contract would go to an arbitrary one of them.
      if (ic.customer_id.empty()) {
        // The fiscal code is consulted only when the file gives no customer id, so an id wins even
        // over a shared code.
        if (shared_codes.contains(ic.fiscal_code)) {
          report.Reject(ic.line, "ambiguous", "customer_fiscal_code", ic.ref);
          continue;
        }
        // An empty code goes straight to "not found" and is not used as a key.
        auto it = ic.fiscal_code.empty() ? customers.end() : customers.find(ic.fiscal_code);
        if (it != customers.end()) ic.customer_id = it->second;
      }
      if (ic.customer_id.empty() || !ImportPartyExists(ctx, r, scope, "", ic.customer_id)) {
        report.Reject(ic.line, "not_found", "customer", ic.ref);
        continue;
      }
      if (ic.vessel_id.empty()) {
        if (shared_regs.contains(ic.registration)) {
          report.Reject(ic.line, "ambiguous", "vessel_registration", ic.ref);
          continue;
        }
        auto it = ic.registration.empty() ? vessels.end() : vessels.find(ic.registration);
        if (it != vessels.end()) ic.vessel_id = it->second;
      }
      // Ids taken from the file are checked as well as resolved ones, so an unknown id is reported
      // here and does not fail later in Apply.
      if (ic.vessel_id.empty() || !ImportPartyExists(ctx, r, scope, ic.vessel_id, "")) {
        report.Reject(ic.line, "not_found", "vessel", ic.ref);
        continue;
      }
      auto berth = berths.find(ic.berth_id);
      if (berth == berths.end()) {
        report.Reject(ic.line, "not_found", "berth_code", ic.ref);
        continue;
      }
      // From here on the field holds the berth's id, which Apply uses for the segment.
      ic.berth_id = berth->second;
      int64_t sum = 0;
      bool overflow = false;
      for (const ImportedRow& p : ic.plan) {
        // Plain addition could wrap: two amounts of 9223372036854775807 cents plus one of 2 would
        // come to 0 and match a total of 0.
        if (__builtin_add_overflow(sum, p.amount, &sum)) {
          overflow = true;
          break;
        }
      }
      // There is no tolerance: instalments adding up to 30000 cents do not match a total of 30001.
      if (overflow || sum != ic.total) {
        report.Reject(ic.line, "plan_sum_mismatch", "amount", ic.ref);
        continue;
      }
      // PlanTx numbers instalments in this order. The stable sort keeps those due on the same day
      // in file order.
      std::stable_sort(ic.plan.begin(), ic.plan.end(),
                       [](const ImportedRow& a, const ImportedRow& b) { return a.due_on < b.due_on; });
      valid.push_back(std::move(ic));
    }
    return valid;
  }

  // The file's plan as the contract's next plan version; paid rows settled as the system.
  void PlanTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
              store::Contract& c, const ImportedContract& ic) const {
    Time now = svc_.Now();
    // A contract created without a plan is at plan version 0, so the file's plan becomes version
    // 1.
    int64_t version = c.installment_plan_version + 1;
    std::vector<store::Installment> rows;
    int64_t seq = 0;
    for (const ImportedRow& p : ic.plan) {
      store::Installment i;
      i.id = store::NewID();
      i.marina_id = scope.ID();
      i.contract_id = c.id;
      i.plan_version = version;
      i.seq = ++seq;
      i.kind = "installment";
      i.issue_on = i.due_on = p.due_on;
      i.amount_cents = p.amount;
      // A paid row is first stored as scheduled and then settled below, so that it gets its
      // settlement data and audit entry like other settlements.
      i.status = p.status == "issued" ? "issued" : "scheduled";
      // The file has no issue date, so the time of the import is used.
      if (p.status == "issued") i.issued_at = now;
      i.created_at = i.updated_at = now;
      i.version = 1;
      rows.push_back(std::move(i));
    }
    store::InsertInstallments(ctx, tx, rows);
    c.installment_plan_version = version;
    store::SetContractPlan(ctx, tx, scope, c, now);
    Who system;
    for (size_t k = 0; k < rows.size(); ++k) {
      // rows was built from ic.plan in the same order, so index k means the same instalment in
      // both.
      if (ic.plan[k].status != "paid") continue;
      SettleInput in{.method = "other", .reference = {}, .settled_on = ic.plan[k].due_on};
      // A false result would leave an instalment scheduled that the file calls paid, so the whole
      // import is abandoned.
      if (!svc_.SettleTx(ctx, tx, scope, system, rows[k], 0, "manual", in)) {
        throw MakeSettleConflict("a paid instalment of the plan cannot be settled");
      }
    }
  }

  const Service& svc_;
};

}  // namespace

std::shared_ptr<csvimport::EntityHandler> ImportHandler(const Service& svc) {
  return std::make_shared<ContractImport>(svc);
}

}  // namespace vorlo::contract
