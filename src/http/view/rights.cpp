/*
 * Converts rights-domain read models into API records, field by field, wrapping stored texts in
 * the API's enum types. The helpers in the unnamed namespace build the parts that several views
 * share, such as the berth reference and the holder list, and each page function runs the
 * single-item conversion over its vector and hands the cursor to NextCursor. Empty texts and zero
 * dates mostly become absent members, while empty lists stay lists. Sums, differences and flags
 * are taken from the model as given, so a wrong total has to be traced to whoever filled the
 * model. Stored JSON that does not decode, in a fit override or a fee-run plan, is treated as
 * missing instead of failing the answer.
 */
#include "http/view/rights.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "http/api/codec.h"
#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// The id is not checked: an empty one gives a reference with an empty resource_id. Callers whose
// berth may be unknown must test it first, as HolderInstallment does.
api::ResourceRef RightsBerthRef(const std::string& berth_id) {
  return api::ResourceRef{.resource_id = berth_id, .resource_type = api::ResourceType("berth")};
}

// An empty name leaves display_name absent but keeps the id and share, so {"c2", "", 400} becomes
// customer c2 without a name and share_millis 400.
api::RightHolder RightsHolder(const rights::Holder& h) {
  api::RightHolder out;
  out.customer.id = h.CustomerID;
  out.customer.display_name = OptionalText(h.DisplayName);
  out.share_millis = h.ShareMillis;
  return out;
}

// Keeps the order of the input and does not check that the shares add up. Rights, history entries
// and both sides of a transfer go through it, so a change here shows in all of them.
std::vector<api::RightHolder> RightsHolders(const std::vector<rights::Holder>& in) {
  std::vector<api::RightHolder> out;
  out.reserve(in.size());
  for (const rights::Holder& h : in) out.push_back(RightsHolder(h));
  return out;
}

// Each member is dropped on its own when empty. The title itself stays, so a right without any
// title data is encoded with "title":{}.
api::RightTitle RightsTitle(const rights::Title& t) {
  api::RightTitle out;
  out.deed = OptionalText(t.Deed);
  out.number = OptionalText(t.Number);
  out.notary = OptionalText(t.Notary);
  out.date = OptionalDate(t.Date);
  return out;
}

// Combines the vessel's own measures with what belongs to its link to the right: the primary flag
// and the fit override. The record's `fit` member is not filled here and stays absent.
api::RightVessel RightsVessel(const rights::Vessel& v) {
  api::RightVessel out;
  out.vessel.id = v.VesselID;
  out.vessel.name = v.Name;
  out.vessel.loa_cm = v.LOACm;
  out.vessel.beam_cm = v.BeamCm;
  out.vessel.hull_type = api::HullType(v.HullType);
  // A draft of 0 or less is left absent so that a client does not read it as a measurement; 150 is
  // shown as 150.
  if (v.DraftCm > 0) out.vessel.draft_cm = v.DraftCm;
  out.primary = v.Primary;
  out.fit_override = RcFitOverride(v.FitOverride);
  return out;
}

// Only the members that say what the owner holds: no placement, contract or expiry.
api::Allocation RightsAllocation(const store::Allocation& a) {
  api::Allocation out;
  out.id = a.id;
  out.resource_type = api::ResourceType(a.resource_type);
  out.resource_id = a.resource_id;
  out.map_id = a.map_id;
  // An allocation without a vessel leaves the member out instead of showing an empty id.
  out.vessel_id = OptionalText(a.vessel_id);
  out.first_night = a.first_night.String();
  out.last_night = a.last_night.String();
  out.kind = api::AllocationKind(a.kind);
  out.status = api::AllocationStatus(a.status);
  out.version = a.version;
  out.fit_override = RcFitOverride(a.fit_override);
  // Nothing is taken from the row for this member; it is encoded as "released":[].
  out.released = {};
  return out;
}

// Gives "" both for a missing key and for a value that is no string. The type is tested first
// because get<std::string>() throws on other types, and RcFitOverride calls this outside its try
// block.
std::string RightsText(const nlohmann::ordered_json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Used for vessels and allocations alike. Only user_id, reason and codes are carried over; other
// stored keys, such as api_key_id, are dropped. An empty object still counts as an override, with
// empty texts and no codes.
std::optional<api::FitOverride> RcFitOverride(const store::JSON& stored) {
  // The two ordinary forms of "no override" are answered without paying for a parse.
  if (stored.empty() || stored.bytes() == "null") return std::nullopt;
  nlohmann::ordered_json o;
  // The exception ends here, so one undecodable override hides only itself and the right or page
  // around it is still answered.
  try {
    o = json::Parse(stored.bytes());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Valid JSON such as [1,2] gets this far. Without the check the lookups below would find nothing
  // and report an override with empty texts.
  if (!o.is_object()) return std::nullopt;
  api::FitOverride out;
  out.user_id = RightsText(o, "user_id");
  out.reason = RightsText(o, "reason");
  // A missing `codes`, or one that is no array, leaves the list empty and does not discard the
  // user and reason already read.
  if (auto it = o.find("codes"); it != o.end() && it->is_array()) {
    for (const auto& c : *it) {
      // Elements that are no strings are skipped one by one, so ["loa_exceeds", 5] gives a single
      // code. Order and duplicates are kept.
      if (c.is_string()) out.codes.push_back(api::FitCode(c.get<std::string>()));
    }
  }
  return out;
}

// The full view of one right, also used for each item of RightPage. Berth code, end reason and
// active mandate vanish when empty, whereas the three lists and unpaid_fees are present even when
// there is nothing to report.
api::Right Right(const rights::Right& r) {
  api::Right out;
  out.id = r.ID;
  out.berth = RightsBerthRef(r.BerthID);
  out.berth_code = OptionalText(r.BerthCode);
  out.kind = api::RightKind(r.Kind);
  // Both bounds are printed without a test for a zero date, unlike dates that pass through
  // OptionalDate, so the model must have them set.
  out.from_on = r.FromOn.String();
  out.to_on = r.ToOn.String();
  out.title = RightsTitle(r.Title);
  out.status = api::RightStatus(r.Status);
  out.end_reason = OptionalText(r.EndReason);
  out.holders = RightsHolders(r.Holders);
  out.vessels.reserve(r.Vessels.size());
  for (const rights::Vessel& v : r.Vessels) out.vessels.push_back(RightsVessel(v));
  out.allocations.reserve(r.Allocations.size());
  for (const store::Allocation& a : r.Allocations) out.allocations.push_back(RightsAllocation(a));
  out.active_mandate_id = OptionalText(r.ActiveMandateID);
  out.unpaid_fees = r.UnpaidFees;
  out.created_at = r.CreatedAt;
  out.version = r.Version;
  return out;
}

// No items and an empty cursor give {"items":[],"next_cursor":null}: the cursor is encoded as null
// on the last page, not left out.
api::RightPage RightPage(const std::vector<rights::Right>& items, const std::string& next_cursor) {
  api::RightPage out;
  out.items.reserve(items.size());
  for (const rights::Right& r : items) out.items.push_back(Right(r));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

// The berth is given once for the whole chain, and each entry is cut down to the right's term,
// kind, status and holders. Vessels, allocations and title are not repeated here; entries keep the
// order they came in.
api::RightHistory RightHistory(const rights::History& h) {
  api::RightHistory out;
  out.berth = RightsBerthRef(h.BerthID);
  out.items.reserve(h.Entries.size());
  for (const rights::HistoryEntry& e : h.Entries) {
    api::RightHistoryEntry x;
    x.right_id = e.Right.ID;
    x.kind = api::RightKind(e.Right.Kind);
    x.from_on = e.Right.FromOn.String();
    x.to_on = e.Right.ToOn.String();
    x.status = api::RightStatus(e.Right.Status);
    // Present only on an entry that names a transfer; an empty id leaves the member out.
    x.transfer_id = OptionalText(e.TransferID);
    x.holders = RightsHolders(e.Right.Holders);
    // x is not used again, so moving it avoids copying its holder list.
    out.items.push_back(std::move(x));
  }
  return out;
}

// The date is only echoed. Items are not filtered or checked against it, so the caller must pass
// those that hold on that day.
api::MapRights MapRights(std::string_view map_id, const calendar::Date& date,
                         const std::vector<rights::MapRightItem>& items) {
  api::MapRights out;
  out.map_id = std::string(map_id);
  out.date = date.String();
  out.items.reserve(items.size());
  for (const rights::MapRightItem& i : items) {
    // Designated initializers must follow the declaration order of the struct, so these lines
    // cannot be rearranged freely. A berth with no right or mandate keeps its status and flag and
    // drops the two ids.
    out.items.push_back(api::MapRightsItem{.berth_id = i.BerthID,
                                           .mandate_id = OptionalText(i.MandateID),
                                           .right_id = OptionalText(i.RightID),
                                           .status = api::MapRightStatus(i.Status),
                                           .unpaid_fees = i.UnpaidFees});
  }
  return out;
}

// Takes the stored columns from t.Row and the data joined to them, berth, holders and issues, from
// t itself. `r` is a reference into t, so nothing of the row is copied up front.
api::RightTransfer Transfer(const rights::Transfer& t) {
  const store::RightTransfer& r = t.Row;
  api::RightTransfer out;
  out.id = r.id;
  out.right_id = r.right_id;
  out.berth = RightsBerthRef(t.BerthID);
  out.effective_on = r.effective_on.String();
  out.from_holders = RightsHolders(t.From);
  out.to_holders = RightsHolders(t.To);
  // Passed on as an optional: a declared price of 0 is shown as 0, while an undeclared one stays
  // absent.
  out.declared_price_cents = r.declared_price_cents;
  out.takeover_item_id = OptionalText(r.takeover_item_id);
  out.takeover_fee_cents = r.takeover_fee_cents;
  out.requirement_policy = api::RightTransferRequirementPolicy(r.requirement_policy);
  out.requirement_issues.reserve(t.RequirementIssues.size());
  for (const rights::RequirementIssue& i : t.RequirementIssues) {
    // An issue that concerns no particular customer drops customer_id, but its installment list is
    // kept as [] when empty.
    out.requirement_issues.push_back(
        api::TransferRequirementIssue{.amount_cents = i.AmountCents,
                                      .code = api::TransferRequirementIssueCode(i.Code),
                                      .customer_id = OptionalText(i.CustomerID),
                                      .holder_installment_ids = i.HolderInstallmentIDs});
  }
  out.fees_policy = api::RightTransferFeesPolicy(r.fees_policy);
  out.status = api::TransferStatus(r.status);
  // This and the ids and completion time below fill in as the transfer moves on; until then they
  // are absent.
  out.new_right_id = OptionalText(r.new_right_id);
  out.document_id = OptionalText(r.document_id);
  out.signature_request_id = OptionalText(r.signature_request_id);
  out.completed_at = OptionalTime(r.completed_at);
  out.created_at = r.created_at;
  out.version = r.version;
  return out;
}

api::RightTransferPage TransferPage(const std::vector<rights::Transfer>& items,
                                    const std::string& next_cursor) {
  api::RightTransferPage out;
  out.items.reserve(items.size());
  for (const rights::Transfer& t : items) out.items.push_back(Transfer(t));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

// A default model converts without special handling: the texts are shown as "" and surfaces as [],
// and only the two dates and a surface's note are left out when empty.
api::Concession Concession(const rights::Concession& c) {
  api::Concession out;
  out.authority = c.Authority;
  out.deed_kind = c.DeedKind;
  out.deed_number = c.DeedNumber;
  out.granted_on = OptionalDate(c.GrantedOn);
  out.expires_on = OptionalDate(c.ExpiresOn);
  out.annual_fee_cents = c.AnnualFeeCents;
  out.surfaces.reserve(c.Surfaces.size());
  for (const rights::Surface& s : c.Surfaces) {
    // The area is copied without conversion, so AreaCm must already hold square centimetres: 1200
    // is shown as 1200.
    out.surfaces.push_back(api::ConcessionSurface{.area_cm2 = s.AreaCm,
                                                  .kind = api::ConcessionSurfaceKind(s.Kind),
                                                  .note = OptionalText(s.Note)});
  }
  out.prescriptions = c.Prescriptions;
  out.status = api::ConcessionStatus(c.Status);
  out.version = c.Version;
  return out;
}

// Run, right, berth, name, settlement method and charge id are shown only when filled in, since
// installments from different sources carry different links. The overdue flag comes from the
// model; no date is compared here.
api::HolderInstallment HolderInstallment(const rights::HolderInstallment& h) {
  const store::HolderInstallment& r = h.Row;
  api::HolderInstallment out;
  out.id = r.id;
  out.source_type = api::HolderInstallmentSource(r.source_type);
  out.source_id = r.source_id;
  if (!r.run_id.empty()) out.run_id = r.run_id;
  if (!r.right_id.empty()) out.right_id = r.right_id;
  // The test is needed because RightsBerthRef would turn an empty id into a reference that points
  // at nothing.
  if (!h.BerthID.empty()) out.berth = RightsBerthRef(h.BerthID);
  out.customer.id = r.customer_id;
  if (!h.DisplayName.empty()) out.customer.display_name = h.DisplayName;
  out.seq = r.seq;
  out.kind = api::HolderInstallmentKind(r.kind);
  out.issue_on = r.issue_on.String();
  out.due_on = r.due_on.String();
  // The sign is kept: a credit of -300 is shown as -300.
  out.amount_cents = r.amount_cents;
  out.status = api::InstallmentStatus(r.status);
  out.overdue = h.Overdue;
  out.settled_on = OptionalDate(r.settled_on);
  // The enum is built only from a non-empty text; an unsettled installment has no method to name.
  if (!r.settlement_method.empty()) {
    out.settlement_method = api::SettlementMethod(r.settlement_method);
  }
  if (!r.charge_id.empty()) out.charge_id = r.charge_id;
  out.version = r.version;
  return out;
}

api::HolderInstallmentPage HolderInstallmentPage(const std::vector<rights::HolderInstallment>& items,
                                                 const std::string& next_cursor) {
  api::HolderInstallmentPage out;
  out.items.reserve(items.size());
  for (const auto& h : items) out.items.push_back(HolderInstallment(h));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

// The amount is optional, so 0 is shown and "no amount" is absent. done_on appears once the
// obligation has a completion date.
api::ConcessionObligation Obligation(const rights::Obligation& o) {
  api::ConcessionObligation out;
  out.id = o.ID;
  out.kind = api::ObligationKind(o.Kind);
  out.description = o.Description;
  out.due_on = o.DueOn.String();
  out.recurrence = api::ConcessionObligationRecurrence(o.Recurrence);
  out.amount_cents = o.AmountCents;
  out.done_on = OptionalDate(o.DoneOn);
  out.version = o.Version;
  return out;
}

// The count and the sum are copied next to the row's columns, not worked out from entries, and
// both are shown as 0 for an empty table.
api::MillesimalTable MillesimalTable(const rights::MillesimalTable& t) {
  api::MillesimalTable out;
  out.id = t.Row.id;
  out.name = t.Row.name;
  out.code = t.Row.code;
  out.status = api::MillesimalTableStatus(t.Row.status);
  out.entries_count = t.EntriesCount;
  out.sum_millis = t.SumMillis;
  out.activated_at = OptionalTime(t.Row.activated_at);
  out.version = t.Row.version;
  return out;
}

// sum_millis is copied from the model: entries of 400 and 600 show 1000 only because the model
// says so.
api::MillesimalEntries MillesimalEntries(const rights::MillesimalEntries& e) {
  api::MillesimalEntries out;
  out.table_id = e.TableID;
  out.sum_millis = e.SumMillis;
  out.entries.reserve(e.Entries.size());
  for (const rights::MillesimalEntry& x : e.Entries) {
    out.entries.push_back(
        {.berth_code = OptionalText(x.BerthCode), .berth_id = x.BerthID, .millis = x.Millis});
  }
  // The list is built aside and assigned only when there are refusals, so that otherwise the
  // optional member stays unset instead of holding an empty list.
  if (!e.Rejected.empty()) {
    std::vector<api::ImportRowIssue> rejected;
    rejected.reserve(e.Rejected.size());
    for (const csvimport::Issue& i : e.Rejected) {
      // `row` is the importer's own row number, not an index into this list. An issue about a
      // whole row has no field or ref, so {2, "columns", "", ""} becomes just a code and row 2.
      rejected.push_back({.code = i.code,
                          .field = OptionalText(i.field),
                          .ref = OptionalText(i.ref),
                          .row = i.row});
    }
    out.rejected = std::move(rejected);
  }
  return out;
}

// The previous total and the difference are optional and copied as they are; with 5 now and 7
// before, the -2 is already in the model. Without a previous year both stay absent.
api::FeeRunSimulation FeeSimulation(const rights::FeeTotals& t) {
  api::FeeRunSimulation out;
  out.total_cents = t.TotalCents;
  out.previous_total_cents = t.PreviousTotalCents;
  out.diff_previous_cents = t.DiffPreviousCents;
  out.totals_by_category.reserve(t.TotalsByCategory.size());
  for (const rights::FeeCategoryTotal& c : t.TotalsByCategory) {
    out.totals_by_category.push_back({.amount_cents = c.AmountCents,
                                      .category = c.Category,
                                      .previous_cents = c.PreviousCents,
                                      .rights = c.Rights});
  }
  out.excluded.reserve(t.Excluded.size());
  for (const rights::FeeExcluded& e : t.Excluded) {
    out.excluded.push_back(
        {.reason = api::FeeRunSimulationExcludedReason(e.Reason), .right_id = e.RightID});
  }
  return out;
}

// Dates and terms come from the row, while revenue and the owner's share are figures the model has
// already worked out. MandateStatement embeds the same view.
api::Mandate Mandate(const rights::Mandate& m) {
  api::Mandate out;
  out.id = m.Row.id;
  out.right_id = m.Row.right_id;
  out.berth = RightsBerthRef(m.BerthID);
  out.from_on = m.Row.from_on.String();
  out.to_on = m.Row.to_on.String();
  out.owner_share_bp = m.Row.owner_share_bp;
  out.min_guaranteed_cents = m.Row.min_guaranteed_cents;
  // Channels are copied in stored order, repeats included.
  for (const std::string& c : m.Row.channels) out.channels.push_back(api::MandateChannel(c));
  out.settlement = api::MandateSettlement(m.Row.settlement);
  out.status = api::MandateStatus(m.Row.status);
  out.ended_on = OptionalDate(m.Row.ended_on);
  out.revenue_cents = m.RevenueCents;
  out.owner_share_cents = m.OwnerShareCents;
  // Tests the raw stored status, so any value other than "active", for example "ended" or
  // "cancelled", shows the member, even with a count of 0.
  if (m.Row.status != "active") out.sold_nights_kept = m.SoldNightsKept;
  out.created_at = m.Row.created_at;
  out.version = m.Row.version;
  return out;
}

api::MandatePage MandatePage(const std::vector<rights::Mandate>& items,
                             const std::string& next_cursor) {
  api::MandatePage out;
  out.items.reserve(items.size());
  for (const rights::Mandate& m : items) out.items.push_back(Mandate(m));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

// Totals are copied from the statement, not added up from its lines, and the guaranteed top-up is
// given as a separate figure.
api::MandateStatement MandateStatement(const rights::Statement& s) {
  api::MandateStatement out;
  out.mandate = Mandate(s.Mandate);
  out.from = s.From.String();
  out.to = s.To.String();
  out.lines.reserve(s.Lines.size());
  for (const rights::StatementLine& l : s.Lines) {
    api::MandateStatementLine line;
    line.allocation_id = l.AllocationID;
    // The contract id alone decides: without it the line has no contract, whatever the other
    // contract fields hold.
    if (!l.ContractID.empty()) {
      api::ContractBrief c;
      c.id = l.ContractID;
      c.code = l.ContractCode;
      c.kind = api::ContractKind(l.ContractKind);
      c.status = api::ContractStatus(l.ContractStatus);
      // An empty term stays absent rather than becoming an enum built from "".
      if (!l.ContractTerm.empty()) c.term = api::ContractTerm(l.ContractTerm);
      line.contract = std::move(c);
    }
    // A line without dates drops both. Nights is copied, with first and last night both counting:
    // 2 July to 4 July is 3.
    line.first_night = OptionalDate(l.FirstNight);
    line.last_night = OptionalDate(l.LastNight);
    line.nights = l.Nights;
    line.revenue_cents = l.RevenueCents;
    line.owner_share_cents = l.OwnerShareCents;
    out.lines.push_back(std::move(line));
  }
  out.revenue_cents = s.RevenueCents;
  out.owner_share_cents = s.OwnerShareCents;
  out.guaranteed_top_up_cents = s.GuaranteedTopUpCents;
  return out;
}

// Joins the stored run with its latest simulation, which is converted by FeeSimulation.
api::FeeRun FeeRun(const rights::FeeRun& r) {
  api::FeeRun out;
  out.id = r.Row.id;
  out.year = r.Row.year;
  out.table_id = r.Row.table_id;
  out.status = api::FeeRunStatus(r.Row.status);
  if (!r.Row.plan.empty()) {
    // The assignment happens only after decoding has succeeded, so a plan that raises Error leaves
    // the default one, encoded as {}. Exceptions not derived from Error still reach the caller.
    try {
      out.plan = api::DecodeStoredRecord<api::PaymentPolicy>(r.Row.plan.bytes());
    } catch (const Error&) {
    }
  }
  // A run that was not simulated has no `totals` member at all, which differs from a simulation
  // with a total of 0.
  if (r.Simulation) out.totals = FeeSimulation(*r.Simulation);
  out.simulated_at = OptionalTime(r.Row.simulated_at);
  out.issued_at = OptionalTime(r.Row.issued_at);
  out.created_at = r.Row.created_at;
  out.version = r.Row.version;
  return out;
}

// An excluded line has the same shape as a billed one, with its reason added; previous_cents is
// optional, so 0 remains visible.
api::FeeLine FeeLine(const rights::FeeLine& l) {
  api::FeeLine out;
  out.id = l.Row.id;
  out.right_id = l.Row.right_id;
  out.berth = RightsBerthRef(l.Row.berth_id);
  out.category = l.Row.category;
  out.base_cents = l.Row.base_cents;
  out.days = l.Row.days;
  out.amount_cents = l.Row.amount_cents;
  out.previous_cents = l.Row.previous_cents;
  out.excluded = l.Row.excluded;
  out.exclusion_reason = OptionalText(l.Row.exclusion_reason);
  out.holders.reserve(l.HolderShares.size());
  // The split is already made: shares of 600 and 400 with amounts 3 and 2 are passed on without
  // being recalculated.
  for (const rights::LineHolder& h : l.HolderShares) {
    api::HolderAmount a;
    a.customer.id = h.CustomerID;
    a.customer.display_name = OptionalText(h.DisplayName);
    a.share_millis = h.ShareMillis;
    a.amount_cents = h.AmountCents;
    out.holders.push_back(std::move(a));
  }
  return out;
}

// actual_cents is optional: absent while there is no figure, 0 when the figure is zero.
api::Budget Budget(const rights::Budget& b) {
  api::Budget out;
  out.id = b.Row.id;
  out.year = b.Row.year;
  out.name = b.Row.name;
  out.status = api::BudgetStatus(b.Row.status);
  out.budget_cents = b.BudgetCents;
  out.actual_cents = b.ActualCents;
  out.items_count = b.ItemsCount;
  out.approved_at = OptionalTime(b.Row.approved_at);
  out.closed_at = OptionalTime(b.Row.closed_at);
  out.version = b.Row.version;
  return out;
}

// Totals come decoded in the model. A run without any shows total_cents 0, holders 0 and an empty
// item list, not absent members.
api::CommonChargeRun CommonRun(const rights::CommonRun& r) {
  api::CommonChargeRun out;
  out.id = r.Row.id;
  out.budget_id = r.Row.budget_id;
  out.kind = api::CommonRunKind(r.Row.kind);
  out.seq = r.Row.seq;
  out.share_bp = r.Row.share_bp;
  out.reference_on = r.Row.reference_on.String();
  out.status = api::CommonChargeRunStatus(r.Row.status);
  out.total_cents = r.Totals.TotalCents;
  out.holders = r.Totals.Holders;
  out.totals_by_item.reserve(r.Totals.Items.size());
  for (const rights::ItemTotal& i : r.Totals.Items) {
    out.totals_by_item.push_back({.allocated_cents = i.AllocatedCents,
                                  .amount_cents = i.AmountCents,
                                  .item_id = i.ItemID,
                                  .marina_share_cents = i.MarinaShareCents,
                                  .name = i.Name});
  }
  out.issued_at = OptionalTime(r.Row.issued_at);
  out.version = r.Row.version;
  return out;
}

api::CommonAllocation CommonAllocation(const rights::CommonAllocation& a) {
  api::CommonAllocation out;
  out.id = a.Row.id;
  out.item_id = a.Row.item_id;
  out.berth = RightsBerthRef(a.Row.berth_id);
  out.right_id = OptionalText(a.Row.right_id);
  // Three outcomes: no customer id gives no customer, an id without a name gives only the id, and
  // both give both. A name without an id is ignored.
  if (!a.Row.customer_id.empty()) {
    out.customer = api::CustomerBrief{.display_name = OptionalText(a.DisplayName),
                                      .id = a.Row.customer_id};
  }
  out.berth_share_cents = a.Row.berth_share_cents;
  out.amount_cents = a.Row.amount_cents;
  return out;
}

}  // namespace vorlo::http::view
