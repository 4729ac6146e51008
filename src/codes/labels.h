// The printed names of the codes that documents and exports show: payment methods, sources and
// kinds, kinds of statement entries, rental deposits, charge origins and states, contract kinds,
// in Italian and in English. A
// document prints the name in its own language; an export that a machine reads keeps the code
// in a column of its own beside it. The table is built at compile time and only read.
#pragma once

#include <string>
#include <string_view>

namespace vorlo::codes {

// The groups of codes the table names.
inline constexpr std::string_view kLabelPaymentMethod = "payment_method";
inline constexpr std::string_view kLabelStatementEntry = "statement_entry";
inline constexpr std::string_view kLabelPaymentSource = "payment_source";
inline constexpr std::string_view kLabelDepositMode = "deposit_mode";
inline constexpr std::string_view kLabelPaymentKind = "payment_kind";
inline constexpr std::string_view kLabelChargeOrigin = "charge_origin";
inline constexpr std::string_view kLabelChargePaymentStatus = "charge_payment_status";
inline constexpr std::string_view kLabelInvoicingStatus = "invoicing_status";
inline constexpr std::string_view kLabelFiscalMode = "fiscal_mode";
inline constexpr std::string_view kLabelContractKind = "contract_kind";
inline constexpr std::string_view kLabelCashSessionStatus = "cash_session_status";
inline constexpr std::string_view kLabelContractTerm = "contract_term";
inline constexpr std::string_view kLabelContractStatus = "contract_status";
inline constexpr std::string_view kLabelMapKind = "map_kind";
inline constexpr std::string_view kLabelCustomerCategory = "customer_category";
inline constexpr std::string_view kLabelInquiryOutcome = "inquiry_outcome";
inline constexpr std::string_view kLabelSearchPurpose = "search_purpose";
inline constexpr std::string_view kLabelChannel = "channel";
inline constexpr std::string_view kLabelInquirySource = "inquiry_source";
inline constexpr std::string_view kLabelUtilityKind = "utility_kind";
inline constexpr std::string_view kLabelResourceType = "resource_type";
inline constexpr std::string_view kLabelMaintenanceElement = "maintenance_element";
inline constexpr std::string_view kLabelMaintenanceIntervention = "maintenance_intervention";
inline constexpr std::string_view kLabelMaintenancePriority = "maintenance_priority";
inline constexpr std::string_view kLabelMaintenanceSource = "maintenance_source";
inline constexpr std::string_view kLabelMaintenanceStatus = "maintenance_status";
inline constexpr std::string_view kLabelConsumptionStatus = "consumption_status";
inline constexpr std::string_view kLabelOccupancyRole = "occupancy_role";
inline constexpr std::string_view kLabelOccupancyKind = "occupancy_kind";
inline constexpr std::string_view kLabelSensorContractual = "sensor_contractual";
inline constexpr std::string_view kLabelPresenceState = "presence_state";
inline constexpr std::string_view kLabelSensorPhysical = "sensor_physical";
inline constexpr std::string_view kLabelSensorDiscrepancy = "sensor_discrepancy";
inline constexpr std::string_view kLabelCommonRunKind = "common_run_kind";
inline constexpr std::string_view kLabelMandateMove = "mandate_move";
inline constexpr std::string_view kLabelPresenceEvent = "presence_event";
inline constexpr std::string_view kLabelReceivableKind = "receivable_kind";

// The name of `code` of `group` in `locale`: English for a locale whose language is English
// ("en", "en-GB"), Italian for every other. A code the table does not know prints as itself,
// so that a new code shows up rather than vanishing. Thread-safe.
std::string Label(std::string_view group, std::string_view code, std::string_view locale);

// True when the table names `code` of `group`.
bool HasLabel(std::string_view group, std::string_view code);

}  // namespace vorlo::codes
