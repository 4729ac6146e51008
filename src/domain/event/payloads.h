// The payload records of the event types: each names what changed (identifiers, a status or
// kind, dates, a few amounts), never the changed record itself. Their JSON is an external
// format (webhook subscribers receive it), so every record writes its keys in a fixed order;
// a key marked "omitted when empty" is left out when it holds empty text, zero, false, the
// zero date or an empty list. Dates are "YYYY-MM-DD", or null when unset; lists the writer
// left empty are written as [].
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "calendar/date.h"

namespace vorlo::event {

// What the outbox writer encodes as an event's data.
struct Payload {
  virtual ~Payload() = default;
  // Writes the record as one JSON object.
  virtual void Encode(json::Writer& w) const = 0;
};

// The compact JSON text of a payload; nullptr gives {}.
std::string EncodePayload(const Payload* payload);

// "organization.updated"
struct OrganizationData final : Payload {
  std::string organization_id;
  void Encode(json::Writer& w) const override;
};

// "marina.created", "marina.updated", "marina.archived"
struct MarinaData final : Payload {
  std::string marina_id;
  void Encode(json::Writer& w) const override;
};

// "member.added", "member.role_changed", "member.removed"
struct MemberData final : Payload {
  std::string user_id;
  std::string role;  // omitted when empty
  std::string scope;
  void Encode(json::Writer& w) const override;
};

// "api_key.created", "api_key.revoked"
struct APIKeyData final : Payload {
  std::string api_key_id;
  void Encode(json::Writer& w) const override;
};

// "device.paired", "device.revoked"
struct DeviceData final : Payload {
  std::string device_id;
  std::string user_id;
  std::string kind;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "webhook.test"
struct WebhookTestData final : Payload {
  std::string endpoint_id;
  void Encode(json::Writer& w) const override;
};

// "config.map_changed"
struct MapChangedData final : Payload {
  std::string map_id;  // omitted when empty
  int64_t version = 0;  // omitted when empty
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "customer.created", "customer.anonymized"
struct CustomerData final : Payload {
  std::string customer_id;
  void Encode(json::Writer& w) const override;
};

// "customer.updated"
struct CustomerUpdatedData final : Payload {
  std::string customer_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "customer.merged"
struct CustomerMergedData final : Payload {
  std::string customer_id;
  std::vector<std::string> source_ids;
  void Encode(json::Writer& w) const override;
};

// "vessel.changed"
struct VesselChangedData final : Payload {
  std::string vessel_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "document.changed"
struct DocumentChangedData final : Payload {
  std::string document_id;
  std::string owner_type;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "deadline.changed"
struct DeadlineChangedData final : Payload {
  std::string deadline_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "config.pricing_changed"
struct PricingChangedData final : Payload {
  std::string price_list_id;  // omitted when empty
  std::string item_id;  // omitted when empty
  std::string category_id;  // omitted when empty
  std::string revenue_class_id;  // omitted when empty
  int64_t version = 0;  // omitted when empty
  std::string change;
  std::vector<std::string> truncated_ids;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "occupancy.allocated"
struct OccupancyAllocatedData final : Payload {
  std::vector<std::string> allocation_ids;
  std::string resource_type;
  std::vector<std::string> resource_ids;
  std::string map_id;
  std::string kind;
  calendar::Date from;
  calendar::Date to;
  std::string contract_id;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "occupancy.moved"
struct OccupancyMovedData final : Payload {
  std::vector<std::string> allocation_ids;
  std::vector<std::string> from_resource_ids;
  std::vector<std::string> resource_ids;
  std::vector<std::string> map_ids;
  std::string map_id;
  calendar::Date from;
  calendar::Date to;
  std::string operation;
  bool undo = false;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "occupancy.released"
struct OccupancyReleasedData final : Payload {
  std::vector<std::string> allocation_ids;
  std::vector<std::string> resource_ids;
  std::string map_id;
  calendar::Date from;
  calendar::Date to;
  std::string reason;
  void Encode(json::Writer& w) const override;
};

// "occupancy.hold_expired"
struct OccupancyHoldExpiredData final : Payload {
  std::vector<std::string> allocation_ids;
  std::vector<std::string> resource_ids;
  std::string map_id;
  calendar::Date from;
  calendar::Date to;
  std::string quote_id;  // omitted when empty
  std::string contract_id;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "release.created", "release.resold"
struct ReleaseData final : Payload {
  std::string release_id;
  std::string allocation_id;
  std::string resold_allocation_id;  // omitted when empty
  std::vector<std::string> resource_ids;
  std::string map_id;
  calendar::Date from;
  calendar::Date to;
  void Encode(json::Writer& w) const override;
};

// "presence.arrived", "presence.departed"
struct PresenceData final : Payload {
  std::string presence_id;
  std::string vessel_id;
  std::string allocation_id;  // omitted when empty
  std::string contract_id;  // omitted when empty
  std::vector<std::string> resource_ids;
  std::string map_id;  // omitted when empty
  calendar::Date night;
  void Encode(json::Writer& w) const override;
};

// "quote.sent", "quote.accepted", "quote.expired"
struct QuoteData final : Payload {
  std::string quote_id;
  std::string status;
  std::string contract_id;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "contract.created", "contract.activated", "contract.terminated"
struct ContractData final : Payload {
  std::string contract_id;
  std::string kind;
  std::string term;  // omitted when empty
  std::string status;
  calendar::Date from;
  calendar::Date to;
  void Encode(json::Writer& w) const override;
};

// "transit.held", "transit.confirmed", "transit.cancelled", "transit.arrived", "transit.departed"
struct TransitData final : Payload {
  std::string contract_id;
  std::string status;
  calendar::Date from;
  calendar::Date to;
  std::string confirmation_source;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "quote.changed"
struct QuoteChangedData final : Payload {
  std::string quote_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "contract.changed"
struct ContractChangedData final : Payload {
  std::string contract_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "transit.changed"
struct TransitChangedData final : Payload {
  std::string contract_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "inquiry.changed"
struct InquiryChangedData final : Payload {
  std::string inquiry_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "config.occupancy_changed"
struct OccupancyConfigChangedData final : Payload {
  std::string closure_id;  // omitted when empty
  int64_t version = 0;  // omitted when empty
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "contract.signed"
struct ContractSignedData final : Payload {
  std::string contract_id;
  std::string kind;
  std::string term;  // omitted when empty
  std::string status;
  std::string signature_request_id;  // omitted when empty
  std::string driver;
  void Encode(json::Writer& w) const override;
};

// "contract.renewed"
struct ContractRenewedData final : Payload {
  std::string contract_id;
  std::string successor_contract_id;
  std::string kind;
  std::string term;  // omitted when empty
  calendar::Date from;
  calendar::Date to;
  bool tacit = false;
  void Encode(json::Writer& w) const override;
};

// "installment.overdue"
struct InstallmentOverdueData final : Payload {
  std::string installment_id;
  std::string contract_id;
  int64_t seq = 0;
  calendar::Date due_on;
  int64_t amount_cents = 0;
  void Encode(json::Writer& w) const override;
};

// "installment.changed"
struct InstallmentChangedData final : Payload {
  std::string installment_id;  // omitted when empty
  std::string contract_id;
  std::string change;
  int64_t plan_version = 0;
  void Encode(json::Writer& w) const override;
};

// "renewal.proposed", "renewal.accepted", "renewal.declined", "renewal.expired", "renewal.completed"
struct RenewalData final : Payload {
  std::string proposal_id;
  std::string campaign_id;  // omitted when empty
  std::string source_contract_id;
  std::string new_contract_id;  // omitted when empty
  std::string status;
  void Encode(json::Writer& w) const override;
};

// "renewal_campaign.changed"
struct RenewalCampaignData final : Payload {
  std::string campaign_id;
  std::string status;
  std::map<std::string, int64_t> counts;
  void Encode(json::Writer& w) const override;
};

// "right.created", "right.transferred", "right.ended"
struct RightData final : Payload {
  std::string right_id;
  std::string berth_id;
  std::string kind;
  calendar::Date from;
  calendar::Date to;
  std::string new_right_id;  // omitted when empty
  std::string transfer_id;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "mandate.created", "mandate.ended"
struct MandateData final : Payload {
  std::string mandate_id;
  std::string right_id;
  std::string berth_id;
  calendar::Date from;
  calendar::Date to;
  void Encode(json::Writer& w) const override;
};

// "mandate.revenue_accrued"
struct MandateRevenueData final : Payload {
  std::string mandate_id;
  int64_t rows = 0;
  int64_t revenue_cents = 0;
  int64_t owner_share_cents = 0;
  calendar::Date through;
  void Encode(json::Writer& w) const override;
};

// "management_fee.issued", "common_charges.issued"
struct RunIssuedData final : Payload {
  std::string run_id;
  int64_t year = 0;
  std::string kind;  // omitted when empty
  int64_t total_cents = 0;
  int64_t holders = 0;
  void Encode(json::Writer& w) const override;
};

// "rights.changed"
struct RightsChangedData final : Payload {
  std::string entity;
  std::string entity_id;  // omitted when empty
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "document.generated"
struct DocumentGeneratedData final : Payload {
  std::string document_id;
  std::string kind;
  std::string subject_type;
  std::string subject_id;
  std::string status;
  bool signed_ = false;
  void Encode(json::Writer& w) const override;
};

// "signature.requested", "signature.completed", "signature.failed"
struct SignatureData final : Payload {
  std::string signature_request_id;
  std::string subject_type;
  std::string subject_id;
  std::string status;
  std::string driver;
  void Encode(json::Writer& w) const override;
};

// "template.changed"
struct TemplateChangedData final : Payload {
  std::string template_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "communication.changed"
struct CommunicationChangedData final : Payload {
  std::string campaign_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "charge.created"
struct ChargeCreatedData final : Payload {
  std::string charge_id;
  std::string origin_type;
  std::string origin_id;
  std::string contract_id;  // omitted when empty
  std::string customer_id;  // omitted when empty
  int64_t total_cents = 0;
  calendar::Date issued_on;
  calendar::Date due_on;
  std::string corrects_charge_id;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "charge.paid"
struct ChargePaidData final : Payload {
  std::string charge_id;
  int64_t total_cents = 0;
  int64_t paid_amount_cents = 0;
  void Encode(json::Writer& w) const override;
};

// "charge.cancelled"
struct ChargeCancelledData final : Payload {
  std::string charge_id;
  std::string origin_type;
  void Encode(json::Writer& w) const override;
};

// "charge.exported"
struct ChargeExportedData final : Payload {
  std::string export_id;
  std::string kind;
  int64_t charge_count = 0;
  calendar::Date period_from;  // omitted when empty
  calendar::Date period_to;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "charge.invoiced"
struct ChargeInvoicedData final : Payload {
  std::string charge_id;
  calendar::Date invoice_date;
  std::string source;
  void Encode(json::Writer& w) const override;
};

// "charge.changed"
struct ChargeChangedData final : Payload {
  std::string charge_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "installment.charged"
struct InstallmentChargedData final : Payload {
  std::string installment_id;
  bool holder = false;
  std::string contract_id;  // omitted when empty
  std::string right_id;  // omitted when empty
  std::string charge_id;
  void Encode(json::Writer& w) const override;
};

// "payment.succeeded"
struct PaymentSucceededData final : Payload {
  std::string payment_id;
  std::string customer_id;  // omitted when empty
  std::string kind;
  std::string method;
  std::string source;
  std::string provider_code;  // omitted when empty
  int64_t amount_cents = 0;
  int64_t allocated_cents = 0;
  void Encode(json::Writer& w) const override;
};

// "payment.failed"
struct PaymentFailedData final : Payload {
  std::string intent_id;
  std::string provider_code;
  std::string purpose;
  std::string failure_code;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "payment.refunded"
struct PaymentRefundedData final : Payload {
  std::string refund_id;
  std::string payment_id;  // omitted when empty
  std::string kind;
  int64_t amount_cents = 0;
  std::string status;
  void Encode(json::Writer& w) const override;
};

// "payment.changed"
struct PaymentChangedData final : Payload {
  std::string payment_id;
  std::string change;
  std::vector<std::string> charge_ids;
  void Encode(json::Writer& w) const override;
};

// "cash.changed"
struct CashChangedData final : Payload {
  std::string register_id;
  std::string session_id;  // omitted when empty
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "fiscal_document.changed"
struct FiscalDocumentChangedData final : Payload {
  std::string fiscal_document_id;
  std::string status;
  void Encode(json::Writer& w) const override;
};

// "payment_request.changed"
struct PaymentRequestChangedData final : Payload {
  std::string request_id;
  std::string status;
  int64_t charge_count = 0;
  void Encode(json::Writer& w) const override;
};

// "reminder.changed"
struct ReminderChangedData final : Payload {
  std::string run_id;  // omitted when empty
  std::string item_id;  // omitted when empty
  std::string level;  // omitted when empty
  std::string change;
  std::map<std::string, int64_t> counts;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "billing.changed"
struct BillingChangedData final : Payload {
  std::string entity;
  std::string entity_id;  // omitted when empty
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "transit.approval_requested"
struct TransitApprovalData final : Payload {
  std::string contract_id;
  std::string reason;
  void Encode(json::Writer& w) const override;
};

// "storage.scenario_applied"
struct StorageScenarioAppliedData final : Payload {
  std::string scenario_id;
  std::string area_id;
  int64_t moves = 0;
  std::vector<std::string> allocation_ids;
  void Encode(json::Writer& w) const override;
};

// "storage.movement_done"
struct StorageMovementDoneData final : Payload {
  std::string movement_id;
  std::string area_id;
  std::string allocation_id;
  void Encode(json::Writer& w) const override;
};

// "maintenance.due"
struct MaintenanceDueData final : Payload {
  std::string task_id;
  std::string plan_id;  // omitted when empty
  std::string element_type;
  std::string element_id;
  std::string due_on;
  void Encode(json::Writer& w) const override;
};

// "maintenance.status_changed"
struct MaintenanceStatusChangedData final : Payload {
  std::string entity;
  std::string entity_id;
  std::string element_type;  // omitted when empty
  std::string element_id;  // omitted when empty
  std::string status;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "meter.reading_recorded"
struct MeterReadingRecordedData final : Payload {
  std::string entity;
  std::string entity_id;
  std::string meter_id;  // omitted when empty
  std::string status;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "yard_catalog.changed"
struct YardCatalogChangedData final : Payload {
  std::string entity;
  std::string entity_id;
  void Encode(json::Writer& w) const override;
};

// "yard_quote.changed", "yard_quote.sent", "yard_quote.accepted", "yard_quote.expired"
struct YardQuoteData final : Payload {
  std::string quote_id;
  std::string kind;
  std::string status;
  std::string customer_id;
  std::string vessel_id;
  std::string work_order_id;  // omitted when empty
  int64_t gross_cents = 0;
  void Encode(json::Writer& w) const override;
};

// "work_order.status_changed"
struct WorkOrderStatusChangedData final : Payload {
  std::string work_order_id;
  std::string from;  // omitted when empty
  std::string to;
  void Encode(json::Writer& w) const override;
};

// "work_order.changed"
struct WorkOrderChangedData final : Payload {
  std::string work_order_id;
  std::string entity;
  std::string entity_id;
  void Encode(json::Writer& w) const override;
};

// "work_task.changed"
struct WorkTaskChangedData final : Payload {
  std::string work_order_id;
  std::string task_id;
  std::string status;
  int64_t progress_bp = 0;
  void Encode(json::Writer& w) const override;
};

// "timesheet.changed"
struct TimesheetChangedData final : Payload {
  std::string timesheet_id;
  std::string employee_id;
  std::string work_order_id;
  std::string task_id;  // omitted when empty
  std::string status;
  void Encode(json::Writer& w) const override;
};

// "work_order.billed"
struct WorkOrderBilledData final : Payload {
  std::string work_order_id;
  std::string billing_id;
  std::string kind;
  std::string charge_id;  // omitted when empty
  int64_t gross_cents = 0;
  void Encode(json::Writer& w) const override;
};

// "yard_plan.changed"
struct YardPlanChangedData final : Payload {
  std::string entity;
  std::string entity_id;  // omitted when empty
  std::vector<std::string> dates;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "equipment.booking_changed"
struct EquipmentBookingChangedData final : Payload {
  std::string booking_id;
  std::string equipment_id;  // omitted when empty
  std::string date;  // omitted when empty
  std::string status;
  void Encode(json::Writer& w) const override;
};

// "rental.changed", "rental.confirmed", "rental.cancelled", "rental.checked_out", "rental.returned"
struct RentalData final : Payload {
  std::string booking_id;  // omitted when empty
  std::string unit_id;  // omitted when empty
  std::string skipper_id;  // omitted when empty
  std::string status;  // omitted when empty
  std::string change;  // omitted when empty
  std::string starts_on;  // omitted when empty
  std::string ends_on;  // omitted when empty
  std::string entity;  // omitted when empty
  std::string entity_id;  // omitted when empty
  void Encode(json::Writer& w) const override;
};

// "sensor.state_changed"
struct SensorStateChangedData final : Payload {
  std::string device_id;
  std::string resource_type;
  std::string resource_id;
  std::vector<std::string> resource_ids;
  std::string map_id;
  int64_t from_cm = 0;  // omitted when empty
  int64_t to_cm = 0;  // omitted when empty
  std::string from;
  std::string to;
  std::string at;
  std::string reason;
  void Encode(json::Writer& w) const override;
};

// "sensor.anomaly"
struct SensorAnomalyData final : Payload {
  std::string alert_id;
  std::string kind;
  std::string status;
  std::string device_id;
  std::string resource_type;
  std::vector<std::string> resource_ids;
  std::string map_id;
  void Encode(json::Writer& w) const override;
};

// "sensor.changed"
struct SensorChangedData final : Payload {
  std::string device_id;  // omitted when empty
  std::string gateway_id;  // omitted when empty
  std::string source_id;  // omitted when empty
  std::string map_id;  // omitted when empty
  std::string change;
  void Encode(json::Writer& w) const override;
};

// "profile.changed"
struct ProfileChangedData final : Payload {
  std::string marina_id;
  std::string change;
  void Encode(json::Writer& w) const override;
};

}  // namespace vorlo::event
