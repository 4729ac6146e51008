/*
 * Turns event payload structs into the JSON object that an outbox row stores and a webhook later
 * carries as "data". EncodePayload hands a fresh writer to the payload's own Encode, which opens
 * one object, writes its fields through the small helpers below and closes it. The helpers come in
 * two forms: the plain one writes the key even when the value is empty, and the Omit one drops the
 * key together with an empty value. Choosing between them decides what receivers see, so swapping
 * one for the other changes the published format.
 */
#include "domain/event/payloads.h"

#include <string_view>

namespace vorlo::event {
namespace {

// An empty text is still written: key "map_id" with no value gives "map_id":"".
void Text(json::Writer& w, std::string_view key, const std::string& v) { w.Key(key).String(v); }
// Leaves out the key as well as the value, so a reader sees no difference between an unset text
// and an empty one.
void TextOmit(json::Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) Text(w, key, v);
}
void Int(json::Writer& w, std::string_view key, int64_t v) { w.Key(key).Int(v); }
// Zero counts as unset. A negative number is not zero and is written.
void IntOmit(json::Writer& w, std::string_view key, int64_t v) {
  if (v != 0) Int(w, key, v);
}
void Bool(json::Writer& w, std::string_view key, bool v) { w.Key(key).Bool(v); }
// The key appears just with the value true; a reader has to take its absence as false.
void BoolOmit(json::Writer& w, std::string_view key, bool v) {
  if (v) Bool(w, key, v);
}
// Keeps the key and writes null for a zero date, so readers can rely on the key and need no
// special date for "not set".
void DateField(json::Writer& w, std::string_view key, calendar::Date v) {
  w.Key(key);
  if (v.IsZero()) {
    w.Null();
  } else {
    w.String(v.String());
  }
}
// The null branch of DateField is not reached from here, since a zero date has already been
// dropped.
void DateFieldOmit(json::Writer& w, std::string_view key, calendar::Date v) {
  if (!v.IsZero()) DateField(w, key, v);
}
// Keeps the order and any duplicates of the vector. An empty vector gives [], which a reader can
// loop over without a check for a missing key.
void List(json::Writer& w, std::string_view key, const std::vector<std::string>& v) {
  w.Key(key).BeginArray();
  for (const std::string& s : v) w.String(s);
  w.EndArray();
}
void ListOmit(json::Writer& w, std::string_view key, const std::vector<std::string>& v) {
  if (!v.empty()) List(w, key, v);
}
// Writes an object with the names as keys. The map iterates in sorted order, so equal counts give
// equal text: {"b", 2} and {"a", 1} come out as {"a":1,"b":2}, whatever the order of insertion.
void Counts(json::Writer& w, std::string_view key, const std::map<std::string, int64_t>& v) {
  w.Key(key).BeginObject();
  for (const auto& [name, n] : v) w.Key(name).Int(n);
  w.EndObject();
}
void CountsOmit(json::Writer& w, std::string_view key, const std::map<std::string, int64_t>& v) {
  if (!v.empty()) Counts(w, key, v);
}

}  // namespace

// A null payload stands for an event without data and gives an empty object rather than null, so
// the stored text is an object either way. An OrganizationData with the id "org" gives
// {"organization_id":"org"}.
std::string EncodePayload(const Payload* payload) {
  if (payload == nullptr) return "{}";
  json::Writer w;
  payload->Encode(w);
  return w.Take();
}

// The envelope carries no organisation, so this id in the data is where a webhook receiver can
// read it.
void OrganizationData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "organization_id", organization_id);
  w.EndObject();
}

// The id is repeated inside the data, so it is there even when the envelope omits its own
// marina_id, as it does for an event written with WriteOrg.
void MarinaData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "marina_id", marina_id);
  w.EndObject();
}

// An empty role drops its key, while an empty scope stays visible as "".
void MemberData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "user_id", user_id);
  TextOmit(w, "role", role);
  Text(w, "scope", scope);
  w.EndObject();
}

void APIKeyData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "api_key_id", api_key_id);
  w.EndObject();
}

// A receiver must cope without "kind"; the two ids are written even if empty.
void DeviceData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "device_id", device_id);
  Text(w, "user_id", user_id);
  TextOmit(w, "kind", kind);
  w.EndObject();
}

void WebhookTestData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "endpoint_id", endpoint_id);
  w.EndObject();
}

// "change" is the one key that is certain to appear. With no map and version 0 the object shrinks
// to that single key.
void MapChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "map_id", map_id);
  IntOmit(w, "version", version);
  Text(w, "change", change);
  w.EndObject();
}

void CustomerData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "customer_id", customer_id);
  w.EndObject();
}

void CustomerUpdatedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "customer_id", customer_id);
  Text(w, "change", change);
  w.EndObject();
}

// The surviving customer is a single id and the merged ones a list, which stays as [] when empty.
void CustomerMergedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "customer_id", customer_id);
  List(w, "source_ids", source_ids);
  w.EndObject();
}

void VesselChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "vessel_id", vessel_id);
  Text(w, "change", change);
  w.EndObject();
}

void DocumentChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "document_id", document_id);
  Text(w, "owner_type", owner_type);
  Text(w, "change", change);
  w.EndObject();
}

void DeadlineChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "deadline_id", deadline_id);
  Text(w, "change", change);
  w.EndObject();
}

// Six of the seven fields can be absent, so receivers have to look at which ids are present. With
// category_id "k1" and change "updated" the object is {"category_id":"k1","change":"updated"}.
void PricingChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "price_list_id", price_list_id);
  TextOmit(w, "item_id", item_id);
  TextOmit(w, "category_id", category_id);
  TextOmit(w, "revenue_class_id", revenue_class_id);
  IntOmit(w, "version", version);
  Text(w, "change", change);
  // Present just when the list has entries, so its absence means that no ids were listed.
  ListOmit(w, "truncated_ids", truncated_ids);
  w.EndObject();
}

// Both date keys are written even when zero, in which case the value is null. The contract is
// optional and loses its key.
void OccupancyAllocatedData::Encode(json::Writer& w) const {
  w.BeginObject();
  List(w, "allocation_ids", allocation_ids);
  Text(w, "resource_type", resource_type);
  List(w, "resource_ids", resource_ids);
  Text(w, "map_id", map_id);
  Text(w, "kind", kind);
  DateField(w, "from", from);
  DateField(w, "to", to);
  TextOmit(w, "contract_id", contract_id);
  w.EndObject();
}

// Carries the resources before and after the move as separate lists, and both a list of maps and a
// single map_id. The encoder does not derive one from the other, so the caller has to fill them
// consistently.
void OccupancyMovedData::Encode(json::Writer& w) const {
  w.BeginObject();
  List(w, "allocation_ids", allocation_ids);
  List(w, "from_resource_ids", from_resource_ids);
  List(w, "resource_ids", resource_ids);
  List(w, "map_ids", map_ids);
  Text(w, "map_id", map_id);
  DateField(w, "from", from);
  DateField(w, "to", to);
  Text(w, "operation", operation);
  // Written for an undo alone; an ordinary move has no such key.
  BoolOmit(w, "undo", undo);
  w.EndObject();
}

void OccupancyReleasedData::Encode(json::Writer& w) const {
  w.BeginObject();
  List(w, "allocation_ids", allocation_ids);
  List(w, "resource_ids", resource_ids);
  Text(w, "map_id", map_id);
  DateField(w, "from", from);
  DateField(w, "to", to);
  Text(w, "reason", reason);
  w.EndObject();
}

// The quote and the contract are dropped independently, so the object may name both, one or
// neither.
void OccupancyHoldExpiredData::Encode(json::Writer& w) const {
  w.BeginObject();
  List(w, "allocation_ids", allocation_ids);
  List(w, "resource_ids", resource_ids);
  Text(w, "map_id", map_id);
  DateField(w, "from", from);
  DateField(w, "to", to);
  TextOmit(w, "quote_id", quote_id);
  TextOmit(w, "contract_id", contract_id);
  w.EndObject();
}

// The key resold_allocation_id appears once the caller has set that id; until then the release
// names allocation_id alone.
void ReleaseData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "release_id", release_id);
  Text(w, "allocation_id", allocation_id);
  TextOmit(w, "resold_allocation_id", resold_allocation_id);
  List(w, "resource_ids", resource_ids);
  Text(w, "map_id", map_id);
  DateField(w, "from", from);
  DateField(w, "to", to);
  w.EndObject();
}

// Here map_id is omitted when empty, unlike in the occupancy payloads above, which write it as "".
// A zero night becomes null.
void PresenceData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "presence_id", presence_id);
  Text(w, "vessel_id", vessel_id);
  TextOmit(w, "allocation_id", allocation_id);
  TextOmit(w, "contract_id", contract_id);
  List(w, "resource_ids", resource_ids);
  TextOmit(w, "map_id", map_id);
  DateField(w, "night", night);
  w.EndObject();
}

void QuoteData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "quote_id", quote_id);
  Text(w, "status", status);
  TextOmit(w, "contract_id", contract_id);
  w.EndObject();
}

// A contract without a term has no "term" key, whereas a missing start or end date shows as null.
void ContractData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "kind", kind);
  TextOmit(w, "term", term);
  Text(w, "status", status);
  DateField(w, "from", from);
  DateField(w, "to", to);
  w.EndObject();
}

// The same id, status and dates as ContractData but no kind or term; confirmation_source is added
// when set.
void TransitData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "status", status);
  DateField(w, "from", from);
  DateField(w, "to", to);
  TextOmit(w, "confirmation_source", confirmation_source);
  w.EndObject();
}

void QuoteChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "quote_id", quote_id);
  Text(w, "change", change);
  w.EndObject();
}

void ContractChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "change", change);
  w.EndObject();
}

void TransitChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "change", change);
  w.EndObject();
}

void InquiryChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "inquiry_id", inquiry_id);
  Text(w, "change", change);
  w.EndObject();
}

// Both closure_id and version are optional, so a receiver can count on "change" alone.
void OccupancyConfigChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "closure_id", closure_id);
  IntOmit(w, "version", version);
  Text(w, "change", change);
  w.EndObject();
}

// Has no dates, unlike ContractData. "driver" is written even when there is no
// signature_request_id.
void ContractSignedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "kind", kind);
  TextOmit(w, "term", term);
  Text(w, "status", status);
  TextOmit(w, "signature_request_id", signature_request_id);
  Text(w, "driver", driver);
  w.EndObject();
}

// Names the old contract first and its successor second.
void ContractRenewedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "successor_contract_id", successor_contract_id);
  Text(w, "kind", kind);
  TextOmit(w, "term", term);
  DateField(w, "from", from);
  DateField(w, "to", to);
  // Uses Bool, not BoolOmit, so false is spelled out and a receiver need not infer it from a
  // missing key.
  Bool(w, "tacit", tacit);
  w.EndObject();
}

// The sequence number and the amount are written at zero too. Amounts are whole cents, so 12.50 is
// sent as 1250 and no rounding takes place here.
void InstallmentOverdueData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "installment_id", installment_id);
  Text(w, "contract_id", contract_id);
  Int(w, "seq", seq);
  DateField(w, "due_on", due_on);
  Int(w, "amount_cents", amount_cents);
  w.EndObject();
}

// Without an installment_id the change is tied to the contract and its plan_version, which is
// written even when it is 0.
void InstallmentChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "installment_id", installment_id);
  Text(w, "contract_id", contract_id);
  Text(w, "change", change);
  Int(w, "plan_version", plan_version);
  w.EndObject();
}

// The campaign and the new contract are optional; the proposal and the source contract keep their
// keys regardless.
void RenewalData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "proposal_id", proposal_id);
  TextOmit(w, "campaign_id", campaign_id);
  Text(w, "source_contract_id", source_contract_id);
  TextOmit(w, "new_contract_id", new_contract_id);
  Text(w, "status", status);
  w.EndObject();
}

// Uses Counts, so a campaign with nothing counted still sends "counts":{}. ReminderChangedData
// drops the key in that case.
void RenewalCampaignData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "campaign_id", campaign_id);
  Text(w, "status", status);
  Counts(w, "counts", counts);
  w.EndObject();
}

// The two ids at the end are omitted when empty, so one payload type can serve events with and
// without a successor right or a transfer.
void RightData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "right_id", right_id);
  Text(w, "berth_id", berth_id);
  Text(w, "kind", kind);
  DateField(w, "from", from);
  DateField(w, "to", to);
  TextOmit(w, "new_right_id", new_right_id);
  TextOmit(w, "transfer_id", transfer_id);
  w.EndObject();
}

void MandateData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "mandate_id", mandate_id);
  Text(w, "right_id", right_id);
  Text(w, "berth_id", berth_id);
  DateField(w, "from", from);
  DateField(w, "to", to);
  w.EndObject();
}

// The row count and both amounts are written at zero, so rows 0 is stated and not left to be
// guessed from a missing key.
void MandateRevenueData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "mandate_id", mandate_id);
  Int(w, "rows", rows);
  Int(w, "revenue_cents", revenue_cents);
  Int(w, "owner_share_cents", owner_share_cents);
  DateField(w, "through", through);
  w.EndObject();
}

void RunIssuedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "run_id", run_id);
  Int(w, "year", year);
  TextOmit(w, "kind", kind);
  Int(w, "total_cents", total_cents);
  Int(w, "holders", holders);
  w.EndObject();
}

// The entity text says what entity_id refers to; the id may be missing, the entity and the change
// may not.
void RightsChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "entity", entity);
  TextOmit(w, "entity_id", entity_id);
  Text(w, "change", change);
  w.EndObject();
}

void DocumentGeneratedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "document_id", document_id);
  Text(w, "kind", kind);
  Text(w, "subject_type", subject_type);
  Text(w, "subject_id", subject_id);
  Text(w, "status", status);
  // The member has a trailing underscore because signed is a C++ keyword; the JSON key does not
  // have it. False is written out.
  Bool(w, "signed", signed_);
  w.EndObject();
}

void SignatureData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "signature_request_id", signature_request_id);
  Text(w, "subject_type", subject_type);
  Text(w, "subject_id", subject_id);
  Text(w, "status", status);
  Text(w, "driver", driver);
  w.EndObject();
}

void TemplateChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "template_id", template_id);
  Text(w, "change", change);
  w.EndObject();
}

void CommunicationChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "campaign_id", campaign_id);
  Text(w, "change", change);
  w.EndObject();
}

// The charge refers to its source by a pair, origin_type and origin_id, which have to be read
// together. Contract, customer and corrected charge are optional extras.
void ChargeCreatedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "charge_id", charge_id);
  Text(w, "origin_type", origin_type);
  Text(w, "origin_id", origin_id);
  TextOmit(w, "contract_id", contract_id);
  TextOmit(w, "customer_id", customer_id);
  Int(w, "total_cents", total_cents);
  DateField(w, "issued_on", issued_on);
  DateField(w, "due_on", due_on);
  TextOmit(w, "corrects_charge_id", corrects_charge_id);
  w.EndObject();
}

// Sends the total and the paid amount side by side without comparing them. For a total of 5000 and
// 5200 paid, both numbers go out as they are.
void ChargePaidData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "charge_id", charge_id);
  Int(w, "total_cents", total_cents);
  Int(w, "paid_amount_cents", paid_amount_cents);
  w.EndObject();
}

void ChargeCancelledData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "charge_id", charge_id);
  Text(w, "origin_type", origin_type);
  w.EndObject();
}

// The period bounds use DateFieldOmit, so an unset bound has no key at all instead of null. Each
// is tested separately, and one may appear without the other.
void ChargeExportedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "export_id", export_id);
  Text(w, "kind", kind);
  Int(w, "charge_count", charge_count);
  DateFieldOmit(w, "period_from", period_from);
  DateFieldOmit(w, "period_to", period_to);
  w.EndObject();
}

void ChargeInvoicedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "charge_id", charge_id);
  DateField(w, "invoice_date", invoice_date);
  Text(w, "source", source);
  w.EndObject();
}

void ChargeChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "charge_id", charge_id);
  Text(w, "change", change);
  w.EndObject();
}

// "holder" is written even when false. Which of contract_id and right_id accompanies it is up to
// the caller, since each is omitted just for being empty.
void InstallmentChargedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "installment_id", installment_id);
  Bool(w, "holder", holder);
  TextOmit(w, "contract_id", contract_id);
  TextOmit(w, "right_id", right_id);
  Text(w, "charge_id", charge_id);
  w.EndObject();
}

// A payment without a customer or a provider lacks those keys. allocated_cents is written at 0, so
// a payment not yet allocated is told apart from one with the field missing.
void PaymentSucceededData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "payment_id", payment_id);
  TextOmit(w, "customer_id", customer_id);
  Text(w, "kind", kind);
  Text(w, "method", method);
  Text(w, "source", source);
  TextOmit(w, "provider_code", provider_code);
  Int(w, "amount_cents", amount_cents);
  Int(w, "allocated_cents", allocated_cents);
  w.EndObject();
}

// Identified by the intent, not by a payment id. A failure without a code simply has no
// failure_code key.
void PaymentFailedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "intent_id", intent_id);
  Text(w, "provider_code", provider_code);
  Text(w, "purpose", purpose);
  TextOmit(w, "failure_code", failure_code);
  w.EndObject();
}

// The refund has its own id; payment_id is dropped when empty, so receivers should key on
// refund_id.
void PaymentRefundedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "refund_id", refund_id);
  TextOmit(w, "payment_id", payment_id);
  Text(w, "kind", kind);
  Int(w, "amount_cents", amount_cents);
  Text(w, "status", status);
  w.EndObject();
}

// The affected charges are sent as a list, [] when there are none.
void PaymentChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "payment_id", payment_id);
  Text(w, "change", change);
  List(w, "charge_ids", charge_ids);
  w.EndObject();
}

void CashChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "register_id", register_id);
  TextOmit(w, "session_id", session_id);
  Text(w, "change", change);
  w.EndObject();
}

void FiscalDocumentChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "fiscal_document_id", fiscal_document_id);
  Text(w, "status", status);
  w.EndObject();
}

void PaymentRequestChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "request_id", request_id);
  Text(w, "status", status);
  Int(w, "charge_count", charge_count);
  w.EndObject();
}

// Serves changes to a run as well as to an item or level: whichever fields are empty disappear and
// "change" remains. Empty counts are dropped rather than sent as {}.
void ReminderChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "run_id", run_id);
  TextOmit(w, "item_id", item_id);
  TextOmit(w, "level", level);
  Text(w, "change", change);
  CountsOmit(w, "counts", counts);
  w.EndObject();
}

void BillingChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "entity", entity);
  TextOmit(w, "entity_id", entity_id);
  Text(w, "change", change);
  w.EndObject();
}

void TransitApprovalData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "contract_id", contract_id);
  Text(w, "reason", reason);
  w.EndObject();
}

// "moves" is a number supplied by the caller, not the length of allocation_ids.
void StorageScenarioAppliedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "scenario_id", scenario_id);
  Text(w, "area_id", area_id);
  Int(w, "moves", moves);
  List(w, "allocation_ids", allocation_ids);
  w.EndObject();
}

void StorageMovementDoneData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "movement_id", movement_id);
  Text(w, "area_id", area_id);
  Text(w, "allocation_id", allocation_id);
  w.EndObject();
}

// Here due_on is a text, not a date as in InstallmentOverdueData, so an empty one is sent as ""
// and not as null.
void MaintenanceDueData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "task_id", task_id);
  TextOmit(w, "plan_id", plan_id);
  Text(w, "element_type", element_type);
  Text(w, "element_id", element_id);
  Text(w, "due_on", due_on);
  w.EndObject();
}

// The entity pair is fixed, while the element pair and the status appear when filled.
void MaintenanceStatusChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "entity", entity);
  Text(w, "entity_id", entity_id);
  TextOmit(w, "element_type", element_type);
  TextOmit(w, "element_id", element_id);
  TextOmit(w, "status", status);
  w.EndObject();
}

void MeterReadingRecordedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "entity", entity);
  Text(w, "entity_id", entity_id);
  TextOmit(w, "meter_id", meter_id);
  TextOmit(w, "status", status);
  w.EndObject();
}

void YardCatalogChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "entity", entity);
  Text(w, "entity_id", entity_id);
  w.EndObject();
}

// work_order_id is missing as long as the caller has none to give; gross_cents is written even at
// 0.
void YardQuoteData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "quote_id", quote_id);
  Text(w, "kind", kind);
  Text(w, "status", status);
  Text(w, "customer_id", customer_id);
  Text(w, "vessel_id", vessel_id);
  TextOmit(w, "work_order_id", work_order_id);
  Int(w, "gross_cents", gross_cents);
  w.EndObject();
}

// "from" and "to" are texts here, while other payloads use the same keys for dates. An empty
// "from" is dropped, so a receiver must accept a change with no earlier value.
void WorkOrderStatusChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "work_order_id", work_order_id);
  TextOmit(w, "from", from);
  Text(w, "to", to);
  w.EndObject();
}

void WorkOrderChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "work_order_id", work_order_id);
  Text(w, "entity", entity);
  Text(w, "entity_id", entity_id);
  w.EndObject();
}

// Progress is written at 0 too, so a task that has not advanced still reports a number.
void WorkTaskChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "work_order_id", work_order_id);
  Text(w, "task_id", task_id);
  Text(w, "status", status);
  Int(w, "progress_bp", progress_bp);
  w.EndObject();
}

void TimesheetChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "timesheet_id", timesheet_id);
  Text(w, "employee_id", employee_id);
  Text(w, "work_order_id", work_order_id);
  TextOmit(w, "task_id", task_id);
  Text(w, "status", status);
  w.EndObject();
}

void WorkOrderBilledData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "work_order_id", work_order_id);
  Text(w, "billing_id", billing_id);
  Text(w, "kind", kind);
  TextOmit(w, "charge_id", charge_id);
  Int(w, "gross_cents", gross_cents);
  w.EndObject();
}

// The dates are plain texts, written in the order given. With neither an id nor dates, just
// "entity" is left.
void YardPlanChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "entity", entity);
  TextOmit(w, "entity_id", entity_id);
  ListOmit(w, "dates", dates);
  w.EndObject();
}

void EquipmentBookingChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "booking_id", booking_id);
  TextOmit(w, "equipment_id", equipment_id);
  TextOmit(w, "date", date);
  Text(w, "status", status);
  w.EndObject();
}

// All nine fields are optional, so an empty struct gives {}. Callers fill the subset that suits
// the event; starts_on and ends_on are texts and vanish when empty instead of turning into null.
void RentalData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "booking_id", booking_id);
  TextOmit(w, "unit_id", unit_id);
  TextOmit(w, "skipper_id", skipper_id);
  TextOmit(w, "status", status);
  TextOmit(w, "change", change);
  TextOmit(w, "starts_on", starts_on);
  TextOmit(w, "ends_on", ends_on);
  TextOmit(w, "entity", entity);
  TextOmit(w, "entity_id", entity_id);
  w.EndObject();
}

// Sends the resource both as resource_id and within the list form, which the caller fills
// separately.
void SensorStateChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "device_id", device_id);
  Text(w, "resource_type", resource_type);
  Text(w, "resource_id", resource_id);
  List(w, "resource_ids", resource_ids);
  Text(w, "map_id", map_id);
  // A value of 0 leaves no key: from_cm 0 with to_cm 120 writes just "to_cm":120. Receivers should
  // read a missing key as zero or unset.
  IntOmit(w, "from_cm", from_cm);
  IntOmit(w, "to_cm", to_cm);
  Text(w, "from", from);
  Text(w, "to", to);
  Text(w, "at", at);
  Text(w, "reason", reason);
  w.EndObject();
}

// Unlike SensorStateChangedData it has no single resource_id, so receivers work from the list.
void SensorAnomalyData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "alert_id", alert_id);
  Text(w, "kind", kind);
  Text(w, "status", status);
  Text(w, "device_id", device_id);
  Text(w, "resource_type", resource_type);
  List(w, "resource_ids", resource_ids);
  Text(w, "map_id", map_id);
  w.EndObject();
}

// Device, gateway, source and map are each dropped when empty; the keys present show what the
// change concerns.
void SensorChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  TextOmit(w, "device_id", device_id);
  TextOmit(w, "gateway_id", gateway_id);
  TextOmit(w, "source_id", source_id);
  TextOmit(w, "map_id", map_id);
  Text(w, "change", change);
  w.EndObject();
}

// The marina id is in the data besides the envelope, so the payload can be read by itself.
void ProfileChangedData::Encode(json::Writer& w) const {
  w.BeginObject();
  Text(w, "marina_id", marina_id);
  Text(w, "change", change);
  w.EndObject();
}
}  // namespace vorlo::event
