/*
 * Converts meters, readings, consumptions, charging runs and settings from their domain views into
 * API records. Store rows supply most fields, while the views add what a row lacks, such as the
 * last reading, the delta or the contract. Empty strings stand for missing values and pass through
 * one helper that turns them into none; creation, update and reading times pass through
 * store::UTC. Each converter works only on its argument.
 */
#include "http/view/utility.h"

#include "http/view/contracts.h"
#include "store/db/types.h"

namespace vorlo::http::view {
namespace {

// Used for optional ids and free text: "" becomes none and any other text is copied unchanged,
// blanks included.
std::optional<std::string> Given(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

api::UtilityMeter UtilityMeter(const utility::MeterView& v) {
  const store::UtilityMeter& r = v.row;
  api::UtilityMeter out;
  out.active = r.active;
  out.code = r.code;
  out.created_at = store::UTC(r.created_at);
  out.daily_threshold_milli = r.daily_threshold_milli;
  out.equipment_id = Given(r.equipment_id);
  out.id = r.id;
  out.item_id = Given(r.item_id);
  out.kind = api::MeterKind(r.kind);
  // A meter that has not been read has no last reading, so the brief is left out instead of being
  // filled with zeros.
  if (v.last) {
    out.last_reading = api::MeterReadingBrief{.id = v.last->id,
                                              .read_at = store::UTC(v.last->read_at),
                                              .read_on = v.last->read_on.String(),
                                              .value_milli = v.last->value_milli};
  }
  out.multiplier_milli = r.multiplier_milli;
  out.pedestal_id = Given(r.pedestal_id);
  out.resource_id = Given(r.resource_id);
  // The type is an enum in the API, so it is wrapped only when there is text. It is tested apart
  // from resource_id.
  if (!r.resource_type.empty()) out.resource_type = api::ResourceType(r.resource_type);
  out.rollover_milli = r.rollover_milli;
  out.serial = Given(r.serial);
  out.socket_code = Given(r.socket_code);
  out.unit = api::UtilityUnit(r.unit);
  out.updated_at = store::UTC(r.updated_at);
  out.version = r.version;
  return out;
}

api::MeterReading MeterReading(const utility::ReadingView& v) {
  const store::MeterReading& r = v.row;
  api::MeterReading out;
  // The codes are obtained from the row through the utility domain, so how they are stored is not
  // known here. A reading without anomalies gives an empty list.
  for (const std::string& code : utility::AnomalyCodesOf(r)) {
    out.anomaly_codes.push_back(api::MeterAnomalyCode(code));
  }
  out.client_ref = Given(r.client_ref);
  out.created_at = store::UTC(r.created_at);
  // The delta comes from the view and not from the row, unlike the value itself.
  out.delta_milli = v.delta;
  out.id = r.id;
  out.kind = api::MeterReadingKind(r.kind);
  out.meter_id = r.meter_id;
  out.note = Given(r.note);
  out.photo_file_id = Given(r.photo_file_id);
  out.read_at = store::UTC(r.read_at);
  out.read_on = r.read_on.String();
  out.source = api::MeterReadingSource(r.source);
  out.status = api::MeterReadingStatus(r.status);
  out.user_id = Given(r.user_id);
  out.value_milli = r.value_milli;
  out.version = r.version;
  return out;
}

api::UtilityConsumption UtilityConsumption(const utility::ConsumptionView& v) {
  const store::UtilityConsumption& r = v.row;
  api::UtilityConsumption out;
  out.allocation_id = Given(r.allocation_id);
  out.billing_id = Given(r.billing_id);
  out.charge_id = Given(r.charge_id);
  // ContractBrief takes a pointer, so the optional is turned into an address or null. The address
  // points into v and is needed only during this call.
  out.contract = ContractBrief(v.contract ? &*v.contract : nullptr);
  out.customer_id = Given(r.customer_id);
  out.exclude_reason = Given(r.exclude_reason);
  out.first_night = r.first_night.String();
  out.from_reading_id = r.from_reading_id;
  out.id = r.id;
  // Kind and meter code belong to the meter and come from the view, since the consumption is
  // otherwise described by its own row.
  out.kind = api::MeterKind(v.kind);
  out.last_night = r.last_night.String();
  out.meter_code = Given(v.meter_code);
  out.meter_id = r.meter_id;
  out.qty_milli = r.qty_milli;
  out.resource_id = Given(r.resource_id);
  if (!r.resource_type.empty()) out.resource_type = api::ResourceType(r.resource_type);
  out.status = api::UtilityConsumptionStatus(r.status);
  out.to_reading_id = r.to_reading_id;
  out.version = r.version;
  return out;
}

// Reports both outcomes of a run: the charges made and the entries skipped with their reason, each
// in the order of the run.
api::UtilityChargeRunResult UtilityChargeRunResult(const utility::RunResult& r) {
  api::UtilityChargeRunResult out;
  for (const utility::RunCharge& c : r.charges) {
    api::UtilityChargeRunCharge e;
    // Set only when true. For an ordinary charge the field keeps its default instead of being
    // given an explicit false.
    if (c.adjustment) e.adjustment = true;
    e.billing_id = c.billing_id;
    e.charge_id = c.charge_id;
    e.contract_id = c.contract_id;
    e.lines = c.lines;
    e.total_cents = c.total_cents;
    out.charges.push_back(std::move(e));
  }
  for (const utility::RunSkip& s : r.skipped) {
    api::UtilityChargeRunSkip e;
    // A skip may concern a consumption, a contract or both, so either id can be none.
    e.consumption_id = Given(s.consumption_id);
    e.contract_id = Given(s.contract_id);
    e.reason = api::UtilityChargeRunResultSkippedReason(s.reason);
    out.skipped.push_back(std::move(e));
  }
  return out;
}

// Power and water each have a threshold and an item. The thresholds are copied even when zero, but
// an empty item id becomes none.
api::UtilitySettings UtilitySettings(const store::UtilitySettings& s) {
  api::UtilitySettings out;
  out.mode = api::UtilityChargingMode(s.mode);
  out.power_daily_threshold_milli = s.power_daily_threshold_milli;
  out.power_item_id = Given(s.power_item_id);
  out.version = s.version;
  out.water_daily_threshold_milli = s.water_daily_threshold_milli;
  out.water_item_id = Given(s.water_item_id);
  return out;
}

}  // namespace vorlo::http::view
