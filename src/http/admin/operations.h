// The table of bound operations, shared by the files that implement Handler's methods: each
// file adds the operations whose services are set.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string_view>

#include "http/admin/handler.h"
#include "http/api/route_table.h"

namespace vorlo::http::admin {

// One operation: unpacks its path values and parameter record for its Handler method.
using Bound = std::function<void(const Handler&, const Context&, ResponseWriter&, Request&,
                                 const api::PathValues&, const std::any&)>;
using OperationTable = std::map<std::string_view, Bound>;

// getMeta, the session and account operations, and the stream.
void AddAccountOperations(const Handler& h, OperationTable& ops);
// The harbour map and settings operations.
void AddHarborOperations(const Handler& h, OperationTable& ops);
// The customer and consent operations.
void AddCustomerOperations(const Handler& h, OperationTable& ops);
// The catalogue operations, when the catalogue service is set.
void AddCatalogOperations(const Handler& h, OperationTable& ops);
// The vessel, registry document and customer merge operations.
void AddVesselOperations(const Handler& h, OperationTable& ops);
void AddDocumentOperations(const Handler& h, OperationTable& ops);
void AddCustomerMergeOperations(const Handler& h, OperationTable& ops);
// The occupancy settings, block, release and closure operations.
void AddOccupancyOperations(const Handler& h, OperationTable& ops);
// The placement search and check.
void AddOccupancySearchOperations(const Handler& h, OperationTable& ops);
// The day view, the map occupancy and the allocation detail.
void AddOccupancyViewOperations(const Handler& h, OperationTable& ops);
// The move, swap, area layout and undo operations.
void AddOccupancyMoveOperations(const Handler& h, OperationTable& ops);
// Sensor devices, gateways, polled sources and settings, when the sensor service is set.
void AddSensorOperations(const Handler& h, OperationTable& ops);
void AddSensorWatchOperations(const Handler& h, OperationTable& ops);
// The public profile administration.
void AddProfileOperations(const Handler& h, OperationTable& ops);
// Presence photos and the movements board.
void AddPresenceOperations(const Handler& h, OperationTable& ops);
// The print-template operations, when the document service is set.
void AddTemplateOperations(const Handler& h, OperationTable& ops);
// The price-list and pricing tool operations, when the price-list service is set.
void AddPriceListOperations(const Handler& h, OperationTable& ops);
// The customer overview and export, when the customer, vessel, document and deadline
// services are all set.
void AddCustomerOverviewOperations(const Handler& h, OperationTable& ops);
// The deadline and reminder policy operations, when the deadline service is set.
void AddDeadlineOperations(const Handler& h, OperationTable& ops);
void AddWorklistOperations(const Handler& h, OperationTable& ops);
// The CSV import operations, when the import registry is set.
void AddImportOperations(const Handler& h, OperationTable& ops);
// The communication operations (comms_handlers.cpp).
void AddCommunicationOperations(const Handler& h, OperationTable& ops);
// The charge and billing settings operations, when the charge service is set.
void AddChargeOperations(const Handler& h, OperationTable& ops);
// The operations of the exports to the accountant, when the charge service is set.
void AddChargeExportOperations(const Handler& h, OperationTable& ops);
// Payments, matches and refunds (payment_handlers.cpp).
void AddPaymentOperations(const Handler& h, OperationTable& ops);
// The cash desk and the fiscal documents (cash_handlers.cpp), when their services are set.
void AddCashOperations(const Handler& h, OperationTable& ops);
// The signature request and provider settings operations, when the signature service is set.
void AddSignatureOperations(const Handler& h, OperationTable& ops);
// The equipment and maintenance operations, when the maintenance service is set.
void AddEquipmentOperations(const Handler& h, OperationTable& ops);
// The rental fleet operations, when the fleet service is set.
void AddRentalFleetOperations(const Handler& h, OperationTable& ops);
void AddRentalBookingOperations(const Handler& h, OperationTable& ops);
void AddRentalHandoverOperations(const Handler& h, OperationTable& ops);
void AddMaintenanceOperations(const Handler& h, OperationTable& ops);
// The storage areas, plans and arrangement views, when the storage service is set.
void AddStorageOperations(const Handler& h, OperationTable& ops);
// The storage scenarios; AddStorageOperations adds them.
void AddStorageScenarioOperations(const Handler& h, OperationTable& ops);
void AddUtilityOperations(const Handler& h, OperationTable& ops);
// The contract operations, when the contract service is set.
void AddContractOperations(const Handler& h, OperationTable& ops);
// Activation, cancellation, termination, suspension and resumption (AddContractOperations
// adds them).
void AddContractLifeOperations(const Handler& h, OperationTable& ops);
// Reading and changing the contract settings (AddContractOperations adds them).
void AddContractSettingsOperations(const Handler& h, OperationTable& ops);
// Issuing and reminding instalments (AddContractOperations adds them).
void AddInstallmentOperations(const Handler& h, OperationTable& ops);
// The desk's transit operations (AddContractOperations adds them).
void AddTransitOperations(const Handler& h, OperationTable& ops);
// The yard catalogue operations, when the yard-quote service is set (yard_catalog.cpp).
void AddYardCatalogOperations(const Handler& h, OperationTable& ops);
// The work-order operations, when the work-order service is set (work_order_handlers.cpp).
void AddWorkOrderOperations(const Handler& h, OperationTable& ops);
// Their stock movements, external costs, final account and billings
// (work_order_money_handlers.cpp), and the time entries and the worker's day
// (timesheet_handlers.cpp); AddWorkOrderOperations adds them.
void AddWorkOrderMoneyOperations(OperationTable& ops);
void AddTimesheetOperations(OperationTable& ops);
// The staff, absence and planner operations, when the yard planning service is set
// (yard_staff_handlers.cpp).
void AddYardPlanOperations(const Handler& h, OperationTable& ops);
void AddLiftingOperations(const Handler& h, OperationTable& ops);
// The payment provider operations, when the collection service is set.
void AddCollectOperations(const Handler& h, OperationTable& ops);
// The payment requests and the transit's payment link, when the collection service is set.
void AddPaymentRequestOperations(const Handler& h, OperationTable& ops);

// Reminder runs, reminder items and dunning exclusions (dunning_handlers.cpp).
void AddDunningOperations(const Handler& h, OperationTable& ops);
// Inquiries (inquiry_handlers.cpp) and charter fleets, contracts and rotation
// (charter_handlers.cpp), when the contract service is set.
void AddInquiryOperations(const Handler& h, OperationTable& ops);
void AddQuoteOperations(const Handler& h, OperationTable& ops);
// Desk renewals, renewal campaigns and their proposals (renewal_handlers.cpp).
void AddRenewalOperations(const Handler& h, OperationTable& ops);
void AddCharterOperations(const Handler& h, OperationTable& ops);
// The berth-rights and concession operations, when the rights service is set.
void AddRightsOperations(const Handler& h, OperationTable& ops);
// The online booking settings, texts and quotas (online_settings_handlers.cpp).
void AddOnlineSettingsOperations(const Handler& h, OperationTable& ops);
// The desk of online bookings and the check of documents (online_booking_handlers.cpp).
void AddOnlineBookingOperations(const Handler& h, OperationTable& ops);
// User id -> name for the ids that are not empty; empty when the lookup fails.
std::map<std::string, std::string> OnlineUserNames(const Handler& h, const Context& ctx,
                                                   std::string_view marina_id,
                                                   const std::vector<std::string>& user_ids);
// The report endpoints, when the report service is set (report_handlers.cpp).
void AddReportOperations(const Handler& h, OperationTable& ops);
void AddMoneyReportOperations(const Handler& h, OperationTable& ops);
// The occupancy-side report endpoints (report_occupancy_handlers.cpp); AddReportOperations
// adds them.
void AddOccupancyReportOperations(OperationTable& ops);
// The dashboard and the report comparison (report_dashboard_handlers.cpp); AddReportOperations
// adds them.
void AddDashboardOperations(OperationTable& ops);

// The booking channel operations, when the channel service is set.
void AddChannelOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::admin
