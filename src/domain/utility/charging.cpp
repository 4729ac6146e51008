// The charging side of utilities: the run that turns a contract's pending consumptions into
// charges of origin "utility", the hourly job over every marina, and the charge ledger's
// cancel hook.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "domain/audit/actor.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/contract/records.h"
#include "domain/utility/service.h"
#include "pricing/errors.h"
#include "qty/milli.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::utility {
namespace {

using ChargeJson = nlohmann::ordered_json;

// Consumptions per page when the charged rows of a contract are read.
constexpr int64_t kChargedPage = 200;

// Scans the table in order and returns an empty view for an unknown key, so a caller that needs a
// fallback must test for it. The view points into the table's own text.
std::string_view Lookup(std::span<const std::pair<std::string_view, std::string_view>> table,
                        std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return {};
}

// Day before month with leading zeros and no year: 3 February gives "03/02". The five characters
// and the terminator fit the buffer.
std::string ShortDate(calendar::Date d) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d/%02d", d.Day(), d.Month());
  return buf;
}

std::string LineDescription(const store::UtilityMeter& meter, const store::UtilityConsumption& c) {
  std::string_view label = Lookup(kKindLabels, meter.kind);
  if (label.empty()) label = meter.kind;
  // The prefix follows the row's own share key, not the group it is charged in, so a correction
  // that ends up among the ordinary rows still reads as one.
  std::string out = c.share_key.starts_with("corr:") ? "Rettifica " : "";
  out += label;
  out += ' ';
  out += qty::Milli(c.qty_milli).Format(3, ',');
  out += ' ';
  out += Lookup(kUnitLabels, meter.unit);
  out += ' ';
  out += ShortDate(c.first_night);
  out += "\u2013";
  out += ShortDate(c.last_night);
  out += ", ";
  out += meter.code;
  return out;
}

// Whether a contract is charged today under the marina's schedule, and the due date its
// utility charge then takes (zero: the ledger's default).
struct Due {
  bool due = false;
  calendar::Date due_on;
};

// Tests the contract's end before the charging mode, so the last consumptions of a finished
// contract do not wait for a first of the month or an instalment. Only the instalment branch
// supplies a due date; the others leave it zero.
Due DueToday(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
             const store::Contract& c, std::string_view mode, calendar::Date today) {
  if (c.kind == "transit") {
    if (c.status == "departed") return {true, {}};
    const calendar::Date last = store::LastNightOfContract(ctx, tx, scope, c.id);
    // Strictly before today, because the last night must be over: with a last night on the 10th
    // the contract is due from the 11th. A contract without a last night is not due until it
    // departs.
    return {!last.IsZero() && last < today, {}};
  }
  if (c.status == "expired" || c.status == "terminated" || c.status == "cancelled" ||
      c.status == "renewed") {
    return {true, {}};
  }
  // Unlike a transit stay, a contract is already due on its end date itself.
  if (!c.ends_on.IsZero() && c.ends_on <= today) return {true, {}};
  // A consumption that becomes pending on the 2nd waits for the next 1st, unless the contract ends
  // or a run is forced for it.
  if (mode == "monthly") return {today.Day() == 1, {}};
  const store::InstallmentIssued issued =
      store::InstallmentChargeIssued(ctx, tx, scope, c.id, today);
  return {issued.found, issued.due_on};
}

}  // namespace

// The consumptions that go on one charge: the ordinary ones, or the corrections of one charge.
struct Service::Group {
  // Empty for the ordinary group, otherwise the id of the corrected charge. ChargeGroup tells a
  // primary billing from an adjustment by this field alone.
  std::string corrects;
  std::vector<store::UtilityConsumption> rows;
};

// Without a contract id the whole marina is run and the due rules apply. Naming a contract forces
// it, so its pending rows are charged even when it is not due today.
RunResult Service::Run(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view contract_id) const {
  const store::MarinaScope scope =
      AuthorizeAny(ctx, p, marina, {auth::Permission::kChargesManage});
  RunResult out;
  if (contract_id.empty()) {
    ChargeMarina(ctx, scope, p.Actor(), out);
    return out;
  }
  if (!store::ValidID(contract_id)) throw Error(auth::kErrNotFound);
  try {
    // Checks only that the contract exists in this marina; the result is dropped because
    // ChargeContractTx reads it again under a lock.
    store::GetContract(ctx, *d_.db, scope, contract_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  ChargeContract(ctx, scope, p.Actor(), contract_id, true, out);
  return out;
}

// One marina's error must not keep the others from being charged, so the first error is kept and
// thrown after the loop, and later ones are dropped.
void Service::RunCharge(const Context& ctx) const {
  std::optional<Error> first;
  for (const std::string& id : store::ActiveMarinaIDs(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      // A marina whose scope cannot be obtained is passed over and does not count as a failure of
      // the job.
      continue;
    }
    try {
      RunResult ignored;
      ChargeMarina(ctx, scope, audit::SystemActor(), ignored);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// The ids are read outside the contracts' transactions, so a contract may have nothing pending by
// its turn; ChargeContractTx handles that. An error stops the loop, but contracts already
// committed stay charged.
void Service::ChargeMarina(const Context& ctx, const store::MarinaScope& scope,
                           const audit::Actor& actor, RunResult& out) const {
  for (const std::string& id : store::ContractsWithPendingConsumptions(ctx, *d_.db, scope)) {
    ChargeContract(ctx, scope, actor, id, false, out);
  }
}

// Gives each contract its own transaction and retries once when another run took some of its rows.
// Results gather in `part` and reach `out` only after the transaction has returned, so a
// rolled-back attempt never reports a charge.
void Service::ChargeContract(const Context& ctx, const store::MarinaScope& scope,
                             const audit::Actor& actor, std::string_view contract_id,
                             bool forced, RunResult& out) const {
  for (int attempt = 0; attempt < 2; ++attempt) {
    RunResult part;
    try {
      d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        // Starts every execution of the body with an empty result, so entries from an abandoned
        // one cannot appear twice.
        part = RunResult{};
        ChargeContractTx(c, tx, scope, actor, contract_id, forced, part);
      });
    } catch (const Error& e) {
      if (errors::Is(e, kErrClaimedByAnotherRun)) continue;
      throw;
    }
    for (auto& c : part.charges) out.charges.push_back(std::move(c));
    for (auto& s : part.skipped) out.skipped.push_back(std::move(s));
    return;
  }
  // Reached only when both attempts lost rows to another run; the contract is then reported as
  // skipped, not as an error.
  out.skipped.push_back(RunSkip{std::string(contract_id), "", "not_due"});
}

// Locks the contract, checks that it is due, then splits the pending rows into one ordinary group
// and one group per corrected charge. All groups share the caller's transaction, so a failure in
// one undoes the others too.
void Service::ChargeContractTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               std::string_view contract_id, bool forced,
                               RunResult& out) const {
  store::Contract contract;
  try {
    // The lock comes before the pending rows are read, so a second run that locks the same
    // contract waits and then sees what the first one left.
    contract = store::LockContract(ctx, tx, scope, contract_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  std::vector<store::UtilityConsumption> pending =
      store::PendingConsumptionsOfContract(ctx, tx, scope, contract.id);
  if (pending.empty()) return;
  const calendar::Date today = Today(ctx, tx, scope);
  const store::UtilitySettings settings = store::GetUtilitySettings(ctx, tx, scope, Now());
  // Stays untouched on a forced run, whose charges therefore take the ledger's default due date.
  Due due;
  if (!forced) {
    due = DueToday(ctx, tx, scope, contract, settings.mode, today);
    if (!due.due) {
      out.skipped.push_back(RunSkip{contract.id, "", "not_due"});
      return;
    }
  }
  // The charge of each charged interval, by its pair of readings.
  std::map<std::pair<std::string, std::string>, std::string> charged;
  store::UtilityConsumptionFilter f{.status = "charged", .contract_id = contract.id};
  for (;;) {
    store::Page<store::UtilityConsumption> page =
        store::ListUtilityConsumptions(ctx, tx, scope, f, kChargedPage);
    for (const auto& c : page.items) {
      // A correction carries the same pair of readings as the row it corrects, but its charge is
      // the adjustment. Leaving it out keeps the map pointing at the original charge.
      if (c.share_key.starts_with("corr:")) continue;
      // `emplace` keeps the first charge found when several charged rows share a pair of readings.
      charged.emplace(std::make_pair(c.from_reading_id, c.to_reading_id), c.charge_id);
    }
    if (page.next_cursor.empty()) break;
    f.cursor = page.next_cursor;
  }
  Group ordinary;
  std::map<std::string, Group> corrections;  // by the corrected charge's id, ascending
  std::map<std::string, store::UtilityMeter> meters;
  for (auto& c : pending) {
    // Reads each meter once and covers every pending row, which ChargeGroup relies on when it
    // calls `meters.at`.
    if (!meters.contains(c.meter_id)) {
      meters.emplace(c.meter_id, store::GetUtilityMeter(ctx, tx, scope, c.meter_id));
    }
    // Only corrections are looked up. If readings r1 to r2 were charged on charge A, a "corr:" row
    // for r1 to r2 joins the group of A; if that interval was never charged, there is nothing to
    // correct and the row is billed as an ordinary one.
    auto it = charged.end();
    if (c.share_key.starts_with("corr:")) {
      it = charged.find({c.from_reading_id, c.to_reading_id});
    }
    if (it == charged.end()) {
      ordinary.rows.push_back(std::move(c));
    } else {
      Group& g = corrections[it->second];
      g.corrects = it->second;
      g.rows.push_back(std::move(c));
    }
  }
  const std::string customer =
      contract.billing_customer_id.empty() ? contract.customer_id : contract.billing_customer_id;
  if (!ordinary.rows.empty()) {
    ChargeGroup(ctx, tx, scope, actor, contract, customer, due.due_on, today, settings, meters,
                ordinary, out);
  }
  for (const auto& [id, g] : corrections) {
    ChargeGroup(ctx, tx, scope, actor, contract, customer, due.due_on, today, settings, meters, g,
                out);
  }
}

// Sorts the rows three ways: zero quantities are excluded, rows without a price are reported and
// stay pending, and the rest become charge lines. The charge is created first, then the billing is
// stored and the rows are claimed for both.
void Service::ChargeGroup(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Contract& contract,
                          std::string_view customer_id, calendar::Date due_on,
                          calendar::Date today, const store::UtilitySettings& settings,
                          const std::map<std::string, store::UtilityMeter>& meters,
                          const Group& group, RunResult& out) const {
  std::vector<std::string> zero;
  std::vector<std::string> billed;
  std::vector<charge::ItemLine> lines;
  // Set for every correction group, and below for an ordinary group as soon as one priced row has
  // a quantity under zero.
  bool negative = !group.corrects.empty();
  for (const auto& c : group.rows) {
    if (c.qty_milli == 0) {
      zero.push_back(c.id);
      continue;
    }
    const store::UtilityMeter& meter = meters.at(c.meter_id);
    std::string item = meter.item_id;
    // The meter's own item wins over the marina's setting, and a meter of any other kind has no
    // fallback.
    if (item.empty() && meter.kind == "power") item = settings.power_item_id;
    if (item.empty() && meter.kind == "water") item = settings.water_item_id;
    if (item.empty()) {
      out.skipped.push_back(RunSkip{contract.id, c.id, "no_price"});
      continue;
    }
    int64_t unit = 0;
    try {
      // The whole row takes the price of its last night: one from 25 March to 5 April is priced as
      // of 5 April.
      unit = d_.charges->ItemPrice(ctx, tx, scope, item, c.last_night);
    } catch (const Error& e) {
      // Only a missing price skips the row. Any other error leaves the method and rolls the
      // contract back.
      if (!errors::Is(e, pricing::kErrNoPrice)) throw;
      out.skipped.push_back(RunSkip{contract.id, c.id, "no_price"});
      continue;
    }
    lines.push_back(charge::ItemLine{.item_id = item,
                                     .qty = c.qty_milli,
                                     .unit = unit,
                                     .description = LineDescription(meter, c),
                                     .service_from = c.first_night,
                                     .service_to = c.last_night});
    // Grows together with `lines`, so the claim below covers exactly the rows that were put on the
    // charge.
    billed.push_back(c.id);
    if (c.qty_milli < 0) negative = true;
  }
  // Must come before the early return, so that zero rows leave the pending list even when nothing
  // is left to charge.
  Exclude(ctx, tx, scope, zero, "zero_quantity");
  if (lines.empty()) return;
  std::vector<charge::LineInput> priced = d_.charges->PriceLines(ctx, tx, scope, lines, negative);

  store::UtilityBilling billing;
  // The id is made up front because the charge names the billing as its origin, while the billing
  // takes the charge's id only once that exists.
  billing.id = store::NewID();
  billing.contract_id = contract.id;
  billing.kind = group.corrects.empty() ? "primary" : "adjustment";
  billing.run_on = today;
  billing.created_at = Now();
  if (actor.type == "user") billing.created_by_user_id = actor.id;

  charge::CreateInput in;
  in.origin_type = "utility";
  in.origin_id = billing.id;
  in.customer_id = std::string(customer_id);
  in.contract_id = contract.id;
  in.vessel_id = contract.vessel_id;
  in.due_on = due_on;
  in.description = "Consumi utenze " + contract::Code(contract);
  if (!group.corrects.empty()) {
    in.corrects_charge_id = group.corrects;
    in.correction_kind = "delta";
    in.description = "Rettifica consumi utenze " + contract::Code(contract);
  }
  in.lines = std::move(priced);
  const charge::Created created = d_.charges->CreateTx(ctx, tx, scope, actor, std::move(in));
  // No charge came out of these lines, so no billing is stored, and the rows are excluded so that
  // later runs do not pick them up again.
  if (created.Empty()) {
    Exclude(ctx, tx, scope, billed, "zero_amount");
    return;
  }
  billing.charge_id = created.charge.id;
  store::InsertUtilityBilling(ctx, tx, scope, billing);
  const int64_t claimed =
      store::ClaimConsumptions(ctx, tx, scope, billed, created.charge.id, billing.id, Now());
  // With 3 rows billed and only 2 claimed, another run holds the third. Throwing undoes the charge
  // and the billing, and ChargeContract tries again with the rows then pending.
  if (claimed < static_cast<int64_t>(billed.size())) throw Error(kErrClaimedByAnotherRun);
  Audit(ctx, tx, scope, actor, "utility.charge", "contract", contract.id,
        ChargeJson{{"billing_id", billing.id},
                   {"charge_id", created.charge.id},
                   {"consumptions", claimed},
                   {"kind", billing.kind}}
            .dump());
  Changed(ctx, tx, scope, "billing", billing.id, "", "charged");
  out.charges.push_back(utility::RunCharge{.charge_id = created.charge.id,
                                           .billing_id = billing.id,
                                           .contract_id = contract.id,
                                           .lines = static_cast<int64_t>(created.lines.size()),
                                           .total_cents = created.charge.total_cents,
                                           .adjustment = !group.corrects.empty()});
}

// Reads each row afresh and updates it against the version just read, so a change made in between
// surfaces as an error and is not overwritten.
void Service::Exclude(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const std::vector<std::string>& ids, std::string_view reason) const {
  for (const std::string& id : ids) {
    store::UtilityConsumption c = store::GetUtilityConsumption(ctx, tx, scope, id);
    c.status = "excluded";
    c.exclude_reason = std::string(reason);
    try {
      store::UpdateUtilityConsumption(ctx, tx, scope, c, c.version, Now());
    } catch (const Error& e) {
      throw VersionErr(e);
    }
  }
}

// Works inside the transaction that cancels the charge, so the rows reopen only if the
// cancellation commits. A charge that held no consumptions leaves no audit entry or event.
// `origin_id` serves as the billing id because ChargeGroup stored it that way.
void Service::OnChargeCancelledTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  const store::Charge& charge) const {
  const std::vector<std::string> reopened =
      store::ReopenConsumptionsOfCharge(ctx, tx, scope, charge.id, Now());
  if (reopened.empty()) return;
  Audit(ctx, tx, scope, actor, "utility.charge_cancelled", "charge", charge.id,
        ChargeJson{{"billing_id", charge.origin_id}, {"consumptions", reopened.size()}}.dump());
  Changed(ctx, tx, scope, "billing", charge.origin_id, "", "pending");
}

}  // namespace vorlo::utility
