/*
 * Answers questions about a work order from its arguments alone. Status moves are looked up in the
 * kTransitions table, so a new move between statuses is a new row there. CheckTransitionInput
 * deals with the request only; whether the move fits the current status is for NextStatus. The
 * rate snapshot is encoded and decoded by a pair of functions that must agree on the key names,
 * because a key the decoder does not know is dropped without an error.
 */
#include "domain/workorder/machine.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/workorder/errors.h"
#include "store/db/errors.h"
#include "store/work_orders.h"

namespace vorlo::workorder {

// A result equal to `from` is still a permitted move: deliver on an invoiced order gives invoiced,
// while nullopt means refusal. The view points at constants and stays valid.
std::optional<std::string_view> NextStatus(std::string_view from, std::string_view action) {
  for (const Move& m : kTransitions) {
    if (m.from == from && m.action == action) return m.to;
  }
  return std::nullopt;
}

std::string CheckTransitionInput(std::string_view action, std::string_view reason) {
  if (std::find(std::begin(kTransitionActions), std::end(kTransitionActions), action) ==
      std::end(kTransitionActions)) {
    throw auth::MakeValidationError("action", "invalid");
  }
  std::string trimmed(TrimSpace(reason));
  // Trimming comes first, so padding does not count towards the limit and a reason of blanks is
  // missing for cancel.
  if (CountRunes(trimmed) > kMaxReasonRunes) throw auth::MakeValidationError("reason", "too_long");
  if (action == "cancel" && trimmed.empty()) throw auth::MakeValidationError("reason", "required");
  return trimmed;
}

bool IsOpenForWork(std::string_view status) {
  return status == kStatusPlanned || status == kStatusInProgress || status == kStatusOnHold ||
         status == kStatusCompleted;
}

// Year 2025 and number 42 give C2025-000042; the widths are minimums, so longer numbers are not
// cut.
std::string OrderNumber(int64_t year, int64_t number) {
  return fmt::format("C{:04d}-{:06d}", year, number);
}

account::BudgetLine BudgetLineOf(const store::WorkOrderLine& l) {
  account::BudgetLine b;
  b.line_id = l.id;
  b.item_id = l.item_id;
  b.work_type_id = l.work_type_id;
  b.qualification_id = l.qualification_id;
  b.qty = qty::Milli(l.qty_milli);
  b.unit = money::Cents(l.unit_cents);
  b.discount = money::Cents(l.discount_cents);
  b.net = money::Cents(l.net_cents);
  b.vat = money::Cents(l.vat_cents);
  b.gross = money::Cents(l.gross_cents);
  b.unit_cost = money::Cents(l.unit_cost_cents);
  // Left unset when no consumption is recorded, which differs from a recorded zero.
  if (l.consumed_qty_milli) b.consumed_qty = qty::Milli(*l.consumed_qty_milli);
  return b;
}

RateSnapshot RateSnapshotOf(std::string_view json) {
  RateSnapshot s;
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return s;
  if (auto it = doc.find("units"); it != doc.end() && it->is_object()) {
    for (const auto& [item, v] : it->items()) {
      if (v.is_number_integer()) s.units[item] = money::Cents(v.get<int64_t>());
    }
  }
  if (auto it = doc.find("labour_items"); it != doc.end() && it->is_object()) {
    for (const auto& [qual, v] : it->items()) {
      if (v.is_string()) s.labour_items[qual] = v.get<std::string>();
    }
  }
  if (auto it = doc.find("vat"); it != doc.end() && it->is_object()) {
    for (const auto& [item, v] : it->items()) {
      if (!v.is_object()) continue;
      // Fields that are missing or of the wrong type keep the defaults of VAT; the entry itself is
      // still kept.
      account::VAT vat;
      if (auto r = v.find("RateBP"); r != v.end() && r->is_number_integer()) {
        vat.rate_bp = r->get<int64_t>();
      }
      if (auto n = v.find("Nature"); n != v.end() && n->is_string()) {
        vat.nature = n->get<std::string>();
      }
      if (auto p = v.find("PriceIncludesVAT"); p != v.end() && p->is_boolean()) {
        vat.price_includes_vat = p->get<bool>();
      }
      s.vat[item] = std::move(vat);
    }
  }
  return s;
}

std::string RateSnapshotJSON(const RateSnapshot& s) {
  // The empty objects are set up first so that an empty map is written as {} and not left out.
  nlohmann::json doc = {{"labour_items", nlohmann::json::object()},
                        {"units", nlohmann::json::object()},
                        {"vat", nlohmann::json::object()}};
  for (const auto& [item, c] : s.units) doc["units"][item] = c.value();
  for (const auto& [qual, item] : s.labour_items) doc["labour_items"][qual] = item;
  for (const auto& [item, v] : s.vat) {
    doc["vat"][item] = {{"Nature", v.nature},
                        {"PriceIncludesVAT", v.price_includes_vat},
                        {"RateBP", v.rate_bp}};
  }
  return doc.dump();
}

Error VersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

}  // namespace vorlo::workorder
