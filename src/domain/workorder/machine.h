// The life cycle of a work order: its statuses, the moves between them and the checks of a
// requested move that need no database; the decoding of the rate snapshot frozen on an order;
// the translation of store errors of order writes. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/workorder/account/account.h"

namespace vorlo::store {
struct WorkOrderLine;
}  // namespace vorlo::store

namespace vorlo::workorder {

inline constexpr std::string_view kStatusPlanned = "planned";
inline constexpr std::string_view kStatusInProgress = "in_progress";
inline constexpr std::string_view kStatusOnHold = "on_hold";
inline constexpr std::string_view kStatusCompleted = "completed";
inline constexpr std::string_view kStatusDelivered = "delivered";
inline constexpr std::string_view kStatusInvoiced = "invoiced";
inline constexpr std::string_view kStatusCancelled = "cancelled";

// The longest hold or cancel reason, in code points.
inline constexpr size_t kMaxReasonRunes = 500;

struct Move {
  std::string_view from;
  std::string_view action;
  std::string_view to;
};

// The allowed moves, searched in order for the first row matching (from, action).
inline constexpr Move kTransitions[] = {
    {kStatusPlanned, "start", kStatusInProgress},
    {kStatusInProgress, "hold", kStatusOnHold},
    {kStatusOnHold, "resume", kStatusInProgress},
    {kStatusInProgress, "complete", kStatusCompleted},
    {kStatusCompleted, "reopen", kStatusInProgress},
    {kStatusCompleted, "deliver", kStatusDelivered},
    {kStatusInvoiced, "deliver", kStatusInvoiced},
    {kStatusCompleted, "invoice", kStatusInvoiced},
    {kStatusDelivered, "invoice", kStatusInvoiced},
    {kStatusPlanned, "cancel", kStatusCancelled},
    {kStatusInProgress, "cancel", kStatusCancelled},
    {kStatusOnHold, "cancel", kStatusCancelled},
};

// The actions office staff may request; "invoice" is left to the final billing.
inline constexpr std::string_view kTransitionActions[] = {"start",  "hold",    "resume", "complete",
                                                          "reopen", "deliver", "cancel"};

// The target status of `action` from `from`, or nothing when no row allows it.
std::optional<std::string_view> NextStatus(std::string_view from, std::string_view action);

// The checks of a requested move before any database work: the action must be one of
// kTransitionActions (field "action", code "invalid"); the reason, trimmed of white space, at
// most kMaxReasonRunes code points ("reason" / "too_long") and not empty for "cancel"
// ("reason" / "required"). Returns the trimmed reason; throws the validation error.
std::string CheckTransitionInput(std::string_view action, std::string_view reason);

// Statuses in which an order still accepts work (tasks, variations, costs).
bool IsOpenForWork(std::string_view status);

// The order number shown to people: "C<year>-<number>", "C%04d-%06d".
std::string OrderNumber(int64_t year, int64_t number);

// The prices frozen on an order.
struct RateSnapshot {
  std::map<std::string, money::Cents> units;
  std::map<std::string, std::string> labour_items;
  std::map<std::string, account::VAT> vat;
};

// The budget line of an order line as the account reads it (the item type is Assemble's).
account::BudgetLine BudgetLineOf(const store::WorkOrderLine& l);

// Decodes the stored snapshot ({"units", "labour_items", "vat"}); never fails: what does not
// decode is left out and every missing part is an empty map.
RateSnapshot RateSnapshotOf(std::string_view json);
// The stored form of a snapshot, keys sorted.
std::string RateSnapshotJSON(const RateSnapshot& s);

// A store error of an order write in the service's terms: "store: version mismatch" becomes
// kErrVersionMismatch, "store: not found" becomes "auth: not found", anything else is returned
// unchanged.
Error VersionErr(const Error& e);

}  // namespace vorlo::workorder
