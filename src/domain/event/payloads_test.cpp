/*
 * Pins the JSON text that the event payload records produce and the mapping from event types to
 * records. The long first test sends two states of each record through Check, which calls
 * EncodePayload and compares the whole string, so a renamed, moved, added or dropped key fails.
 * Two shorter tests cover the null payload and some omission cases. The last one does no encoding:
 * it compares a hand-written table of type names with the registry's Types(). The tests share no
 * state, so they can run in any order, but within a block the empty check has to come before the
 * fields are filled.
 */
#include "domain/event/payloads.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/event/registry.h"

namespace vorlo::event {
namespace {

// Turns a literal into a calendar::Date for the date fields below. The expected JSON repeats the
// same literal, so a filled date case passes when parsing and writing agree: "2024-05-06" goes in
// and "2024-05-06" must come out.
calendar::Date D(std::string_view s) { return calendar::Parse(s); }

// Takes the record by its base type and passes its address on, so the virtual Encode of the
// concrete record is what runs. The record must be a live object, but it need not outlive the
// call, because EncodePayload returns its own string.
void Check(const Payload& p, std::string_view want, std::string_view name) {
  // EXPECT rather than ASSERT lets the remaining records run after a mismatch. A failure is
  // reported at this line for whichever record caused it, so the streamed name, such as
  // "MemberData full", is what tells the records apart.
  EXPECT_EQ(EncodePayload(&p), want) << name;
}

// Each record written empty (only the keys that are always written, in order) and filled (all
// keys, in order), compared byte for byte.
TEST(Payloads, EveryRecordWritesItsKeysInOrder) {
  {
    // The pattern of the blocks below: a fresh record is checked with its default values, then the
    // same object is filled and checked again. The braces limit r to one block, so no value leaks
    // from one record into the next and the short name can be reused.
    OrganizationData r;
    Check(r, R"({"organization_id":""})", "OrganizationData empty");
    // The text starts with the field's own name, so a value written under the wrong key shows up
    // in the comparison. The tail <&> adds three characters that must be escaped in the output,
    // which tests escaping and key order in one go.
    r.organization_id = "organization_id-<&>";
    Check(r, R"({"organization_id":"organization_id-\u003c\u0026\u003e"})", "OrganizationData full");
  }
  {
    MarinaData r;
    Check(r, R"({"marina_id":""})", "MarinaData empty");
    r.marina_id = "marina_id-<&>";
    Check(r, R"({"marina_id":"marina_id-\u003c\u0026\u003e"})", "MarinaData full");
  }
  {
    // The optional key sits between two required ones. With role empty, user_id must be followed
    // directly by scope with a single comma, and once role is filled it must appear in the middle,
    // not at the end.
    MemberData r;
    Check(r, R"({"user_id":"","scope":""})", "MemberData empty");
    r.user_id = "user_id-<&>";
    r.role = "role-<&>";
    r.scope = "scope-<&>";
    Check(r, R"({"user_id":"user_id-\u003c\u0026\u003e","role":"role-\u003c\u0026\u003e","scope":"scope-\u003c\u0026\u003e"})", "MemberData full");
  }
  {
    APIKeyData r;
    Check(r, R"({"api_key_id":""})", "APIKeyData empty");
    r.api_key_id = "api_key_id-<&>";
    Check(r, R"({"api_key_id":"api_key_id-\u003c\u0026\u003e"})", "APIKeyData full");
  }
  {
    // Here the optional key is the last one. When kind is empty the object must close straight
    // after user_id, with no comma left behind.
    DeviceData r;
    Check(r, R"({"device_id":"","user_id":""})", "DeviceData empty");
    r.device_id = "device_id-<&>";
    r.user_id = "user_id-<&>";
    r.kind = "kind-<&>";
    Check(r, R"({"device_id":"device_id-\u003c\u0026\u003e","user_id":"user_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e"})", "DeviceData full");
  }
  {
    WebhookTestData r;
    Check(r, R"({"endpoint_id":""})", "WebhookTestData empty");
    r.endpoint_id = "endpoint_id-<&>";
    Check(r, R"({"endpoint_id":"endpoint_id-\u003c\u0026\u003e"})", "WebhookTestData full");
  }
  {
    // Both optional keys come first, so in the empty case change becomes the first key of the
    // object and no comma may stand before it. The separator therefore depends on what was really
    // written, not on a field's position in the struct.
    MapChangedData r;
    Check(r, R"({"change":""})", "MapChangedData empty");
    r.map_id = "map_id-<&>";
    // Must not be zero, since a zero version is left out and the key would go untested. The
    // numbers and dates in this test follow the field's position in its struct: version is the
    // second field here and gets 2, while in PricingChangedData it is the fifth and gets 5.
    // Neighbouring numbers thus differ, and a swap is noticed.
    r.version = 2;
    r.change = "change-<&>";
    Check(r, R"({"map_id":"map_id-\u003c\u0026\u003e","version":2,"change":"change-\u003c\u0026\u003e"})", "MapChangedData full");
  }
  {
    CustomerData r;
    Check(r, R"({"customer_id":""})", "CustomerData empty");
    r.customer_id = "customer_id-<&>";
    Check(r, R"({"customer_id":"customer_id-\u003c\u0026\u003e"})", "CustomerData full");
  }
  {
    CustomerUpdatedData r;
    Check(r, R"({"customer_id":"","change":""})", "CustomerUpdatedData empty");
    r.customer_id = "customer_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"customer_id":"customer_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "CustomerUpdatedData full");
  }
  {
    // A required list stays present when it has no elements: source_ids gives [] and not null or a
    // missing key. A subscriber can read it as an array in both states.
    CustomerMergedData r;
    Check(r, R"({"customer_id":"","source_ids":[]})", "CustomerMergedData empty");
    r.customer_id = "customer_id-<&>";
    // Two elements are the smallest list that shows both the comma between items and that their
    // order is kept.
    r.source_ids = {"a", "b"};
    Check(r, R"({"customer_id":"customer_id-\u003c\u0026\u003e","source_ids":["a","b"]})", "CustomerMergedData full");
  }
  {
    VesselChangedData r;
    Check(r, R"({"vessel_id":"","change":""})", "VesselChangedData empty");
    r.vessel_id = "vessel_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"vessel_id":"vessel_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "VesselChangedData full");
  }
  {
    DocumentChangedData r;
    Check(r, R"({"document_id":"","owner_type":"","change":""})", "DocumentChangedData empty");
    r.document_id = "document_id-<&>";
    r.owner_type = "owner_type-<&>";
    r.change = "change-<&>";
    Check(r, R"({"document_id":"document_id-\u003c\u0026\u003e","owner_type":"owner_type-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "DocumentChangedData full");
  }
  {
    DeadlineChangedData r;
    Check(r, R"({"deadline_id":"","change":""})", "DeadlineChangedData empty");
    r.deadline_id = "deadline_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"deadline_id":"deadline_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "DeadlineChangedData full");
  }
  {
    // Five optional keys can be missing in one go, four of them texts and one a number, and the
    // list after change can be missing as well. In contrast to source_ids above, an empty
    // truncated_ids leaves no [] behind. Whether an empty list is written is thus a choice of each
    // record and not of the list type.
    PricingChangedData r;
    Check(r, R"({"change":""})", "PricingChangedData empty");
    r.price_list_id = "price_list_id-<&>";
    r.item_id = "item_id-<&>";
    r.category_id = "category_id-<&>";
    r.revenue_class_id = "revenue_class_id-<&>";
    r.version = 5;
    r.change = "change-<&>";
    r.truncated_ids = {"a", "b"};
    Check(r, R"({"price_list_id":"price_list_id-\u003c\u0026\u003e","item_id":"item_id-\u003c\u0026\u003e","category_id":"category_id-\u003c\u0026\u003e","revenue_class_id":"revenue_class_id-\u003c\u0026\u003e","version":5,"change":"change-\u003c\u0026\u003e","truncated_ids":["a","b"]})", "PricingChangedData full");
  }
  {
    // Shows the empty forms of required fields side by side: lists give [], texts give "" and
    // unset dates give null. The date keys stay in place, so an open or unknown date is told apart
    // from a missing key; contract_id is the one key that disappears.
    OccupancyAllocatedData r;
    Check(r, R"({"allocation_ids":[],"resource_type":"","resource_ids":[],"map_id":"","kind":"","from":null,"to":null})", "OccupancyAllocatedData empty");
    r.allocation_ids = {"a", "b"};
    r.resource_type = "resource_type-<&>";
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.kind = "kind-<&>";
    r.from = D("2024-05-06");
    r.to = D("2024-05-07");
    r.contract_id = "contract_id-<&>";
    Check(r, R"({"allocation_ids":["a","b"],"resource_type":"resource_type-\u003c\u0026\u003e","resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","from":"2024-05-06","to":"2024-05-07","contract_id":"contract_id-\u003c\u0026\u003e"})", "OccupancyAllocatedData full");
  }
  {
    // The four lists are separate keys, and each is written even when empty. undo is a flag that
    // is omitted when false, so its absence means false; the key can only ever carry true.
    OccupancyMovedData r;
    Check(r, R"({"allocation_ids":[],"from_resource_ids":[],"resource_ids":[],"map_ids":[],"map_id":"","from":null,"to":null,"operation":""})", "OccupancyMovedData empty");
    r.allocation_ids = {"a", "b"};
    r.from_resource_ids = {"a", "b"};
    r.resource_ids = {"a", "b"};
    r.map_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.from = D("2024-05-06");
    r.to = D("2024-05-07");
    r.operation = "operation-<&>";
    // Has to be true for the key to appear at all. JSON booleans are written without quotes, so
    // the expected text ends in "undo":true.
    r.undo = true;
    Check(r, R"({"allocation_ids":["a","b"],"from_resource_ids":["a","b"],"resource_ids":["a","b"],"map_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","from":"2024-05-06","to":"2024-05-07","operation":"operation-\u003c\u0026\u003e","undo":true})", "OccupancyMovedData full");
  }
  {
    OccupancyReleasedData r;
    Check(r, R"({"allocation_ids":[],"resource_ids":[],"map_id":"","from":null,"to":null,"reason":""})", "OccupancyReleasedData empty");
    r.allocation_ids = {"a", "b"};
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.from = D("2024-05-04");
    r.to = D("2024-05-05");
    r.reason = "reason-<&>";
    Check(r, R"({"allocation_ids":["a","b"],"resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","from":"2024-05-04","to":"2024-05-05","reason":"reason-\u003c\u0026\u003e"})", "OccupancyReleasedData full");
  }
  {
    // Two optional keys follow the dates. In the empty case the object ends with "to":null, so a
    // required null date does not count as empty in the way the two texts after it do.
    OccupancyHoldExpiredData r;
    Check(r, R"({"allocation_ids":[],"resource_ids":[],"map_id":"","from":null,"to":null})", "OccupancyHoldExpiredData empty");
    r.allocation_ids = {"a", "b"};
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.from = D("2024-05-04");
    r.to = D("2024-05-05");
    r.quote_id = "quote_id-<&>";
    r.contract_id = "contract_id-<&>";
    Check(r, R"({"allocation_ids":["a","b"],"resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","from":"2024-05-04","to":"2024-05-05","quote_id":"quote_id-\u003c\u0026\u003e","contract_id":"contract_id-\u003c\u0026\u003e"})", "OccupancyHoldExpiredData full");
  }
  {
    // resold_allocation_id is skipped between allocation_id and the list that follows. The record
    // serves two event types, and the key's place in the order stays the same whether or not it is
    // filled.
    ReleaseData r;
    Check(r, R"({"release_id":"","allocation_id":"","resource_ids":[],"map_id":"","from":null,"to":null})", "ReleaseData empty");
    r.release_id = "release_id-<&>";
    r.allocation_id = "allocation_id-<&>";
    r.resold_allocation_id = "resold_allocation_id-<&>";
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.from = D("2024-05-06");
    r.to = D("2024-05-07");
    Check(r, R"({"release_id":"release_id-\u003c\u0026\u003e","allocation_id":"allocation_id-\u003c\u0026\u003e","resold_allocation_id":"resold_allocation_id-\u003c\u0026\u003e","resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","from":"2024-05-06","to":"2024-05-07"})", "ReleaseData full");
  }
  {
    // map_id is optional in this record, while the occupancy records above write it as "" when
    // empty. The same field name can follow different rules in different records, so a key's rule
    // has to be looked up per record before a shared helper is introduced. The single date, night,
    // is required and gives null when unset.
    PresenceData r;
    Check(r, R"({"presence_id":"","vessel_id":"","resource_ids":[],"night":null})", "PresenceData empty");
    r.presence_id = "presence_id-<&>";
    r.vessel_id = "vessel_id-<&>";
    r.allocation_id = "allocation_id-<&>";
    r.contract_id = "contract_id-<&>";
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.night = D("2024-05-07");
    Check(r, R"({"presence_id":"presence_id-\u003c\u0026\u003e","vessel_id":"vessel_id-\u003c\u0026\u003e","allocation_id":"allocation_id-\u003c\u0026\u003e","contract_id":"contract_id-\u003c\u0026\u003e","resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","night":"2024-05-07"})", "PresenceData full");
  }
  {
    QuoteData r;
    Check(r, R"({"quote_id":"","status":""})", "QuoteData empty");
    r.quote_id = "quote_id-<&>";
    r.status = "status-<&>";
    r.contract_id = "contract_id-<&>";
    Check(r, R"({"quote_id":"quote_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","contract_id":"contract_id-\u003c\u0026\u003e"})", "QuoteData full");
  }
  {
    // term is dropped when empty, although its neighbours kind and status are kept as "". The
    // expected text also fixes status after term, so an optional key may not be moved to the end
    // to simplify the writer.
    ContractData r;
    Check(r, R"({"contract_id":"","kind":"","status":"","from":null,"to":null})", "ContractData empty");
    r.contract_id = "contract_id-<&>";
    r.kind = "kind-<&>";
    r.term = "term-<&>";
    r.status = "status-<&>";
    r.from = D("2024-05-05");
    r.to = D("2024-05-06");
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","term":"term-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","from":"2024-05-05","to":"2024-05-06"})", "ContractData full");
  }
  {
    TransitData r;
    Check(r, R"({"contract_id":"","status":"","from":null,"to":null})", "TransitData empty");
    r.contract_id = "contract_id-<&>";
    r.status = "status-<&>";
    r.from = D("2024-05-03");
    r.to = D("2024-05-04");
    r.confirmation_source = "confirmation_source-<&>";
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","from":"2024-05-03","to":"2024-05-04","confirmation_source":"confirmation_source-\u003c\u0026\u003e"})", "TransitData full");
  }
  {
    QuoteChangedData r;
    Check(r, R"({"quote_id":"","change":""})", "QuoteChangedData empty");
    r.quote_id = "quote_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"quote_id":"quote_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "QuoteChangedData full");
  }
  {
    ContractChangedData r;
    Check(r, R"({"contract_id":"","change":""})", "ContractChangedData empty");
    r.contract_id = "contract_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "ContractChangedData full");
  }
  {
    // Has the same two keys as ContractChangedData, contract_id and change, and no transit
    // identifier. The two records encode to identical text for identical values, so a reader needs
    // the event type to tell them apart.
    TransitChangedData r;
    Check(r, R"({"contract_id":"","change":""})", "TransitChangedData empty");
    r.contract_id = "contract_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "TransitChangedData full");
  }
  {
    InquiryChangedData r;
    Check(r, R"({"inquiry_id":"","change":""})", "InquiryChangedData empty");
    r.inquiry_id = "inquiry_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"inquiry_id":"inquiry_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "InquiryChangedData full");
  }
  {
    // Follows the same rule as MapChangedData: an identifier and a version may both be missing,
    // leaving change on its own. A version of 0 cannot be told from an unset one in the output.
    OccupancyConfigChangedData r;
    Check(r, R"({"change":""})", "OccupancyConfigChangedData empty");
    r.closure_id = "closure_id-<&>";
    r.version = 2;
    r.change = "change-<&>";
    Check(r, R"({"closure_id":"closure_id-\u003c\u0026\u003e","version":2,"change":"change-\u003c\u0026\u003e"})", "OccupancyConfigChangedData full");
  }
  {
    // Two optional keys at separate places, term before status and signature_request_id after it.
    // In the empty case both gaps have to close, which leaves contract_id, kind, status and
    // driver.
    ContractSignedData r;
    Check(r, R"({"contract_id":"","kind":"","status":"","driver":""})", "ContractSignedData empty");
    r.contract_id = "contract_id-<&>";
    r.kind = "kind-<&>";
    r.term = "term-<&>";
    r.status = "status-<&>";
    r.signature_request_id = "signature_request_id-<&>";
    r.driver = "driver-<&>";
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","term":"term-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","signature_request_id":"signature_request_id-\u003c\u0026\u003e","driver":"driver-\u003c\u0026\u003e"})", "ContractSignedData full");
  }
  {
    // tacit is written even when false, unlike undo in OccupancyMovedData. Changing one flag to
    // follow the other's rule would add or remove a key in the JSON, so a boolean's treatment
    // cannot be inferred from its type.
    ContractRenewedData r;
    Check(r, R"({"contract_id":"","successor_contract_id":"","kind":"","from":null,"to":null,"tacit":false})", "ContractRenewedData empty");
    r.contract_id = "contract_id-<&>";
    r.successor_contract_id = "successor_contract_id-<&>";
    r.kind = "kind-<&>";
    r.term = "term-<&>";
    r.from = D("2024-05-05");
    r.to = D("2024-05-06");
    r.tacit = true;
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","successor_contract_id":"successor_contract_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","term":"term-\u003c\u0026\u003e","from":"2024-05-05","to":"2024-05-06","tacit":true})", "ContractRenewedData full");
  }
  {
    // seq and amount_cents are written as 0 when unset, where version in the configuration records
    // would vanish. Zero is kept as a real value here: a reader finds both keys in every case and
    // needs no default for them.
    InstallmentOverdueData r;
    Check(r, R"({"installment_id":"","contract_id":"","seq":0,"due_on":null,"amount_cents":0})", "InstallmentOverdueData empty");
    r.installment_id = "installment_id-<&>";
    r.contract_id = "contract_id-<&>";
    r.seq = 3;
    r.due_on = D("2024-05-04");
    r.amount_cents = 5;
    Check(r, R"({"installment_id":"installment_id-\u003c\u0026\u003e","contract_id":"contract_id-\u003c\u0026\u003e","seq":3,"due_on":"2024-05-04","amount_cents":5})", "InstallmentOverdueData full");
  }
  {
    // The optional key is the first one, so an empty installment_id makes contract_id open the
    // object. plan_version is kept at 0, despite the similar name of the version fields that are
    // left out at zero.
    InstallmentChangedData r;
    Check(r, R"({"contract_id":"","change":"","plan_version":0})", "InstallmentChangedData empty");
    r.installment_id = "installment_id-<&>";
    r.contract_id = "contract_id-<&>";
    r.change = "change-<&>";
    r.plan_version = 4;
    Check(r, R"({"installment_id":"installment_id-\u003c\u0026\u003e","contract_id":"contract_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e","plan_version":4})", "InstallmentChangedData full");
  }
  {
    RenewalData r;
    Check(r, R"({"proposal_id":"","source_contract_id":"","status":""})", "RenewalData empty");
    r.proposal_id = "proposal_id-<&>";
    r.campaign_id = "campaign_id-<&>";
    r.source_contract_id = "source_contract_id-<&>";
    r.new_contract_id = "new_contract_id-<&>";
    r.status = "status-<&>";
    Check(r, R"({"proposal_id":"proposal_id-\u003c\u0026\u003e","campaign_id":"campaign_id-\u003c\u0026\u003e","source_contract_id":"source_contract_id-\u003c\u0026\u003e","new_contract_id":"new_contract_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e"})", "RenewalData full");
  }
  {
    // counts is a required map, so with no entries it is written as {}, the object counterpart of
    // [] for lists.
    RenewalCampaignData r;
    Check(r, R"({"campaign_id":"","status":"","counts":{}})", "RenewalCampaignData empty");
    r.campaign_id = "campaign_id-<&>";
    r.status = "status-<&>";
    // Inserted with "ok" first but expected with "failed" first. std::map keeps its keys sorted
    // and the writer follows that order, so the output does not depend on the order of insertion.
    // A hash map in its place would make the text unpredictable and break this comparison.
    r.counts = {{"ok", 2}, {"failed", 1}};
    Check(r, R"({"campaign_id":"campaign_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","counts":{"failed":1,"ok":2}})", "RenewalCampaignData full");
  }
  {
    // The two optional identifiers stand at the end, after the dates. Each is tested on its own
    // for emptiness by the writer, and the full case fixes new_right_id before transfer_id.
    RightData r;
    Check(r, R"({"right_id":"","berth_id":"","kind":"","from":null,"to":null})", "RightData empty");
    r.right_id = "right_id-<&>";
    r.berth_id = "berth_id-<&>";
    r.kind = "kind-<&>";
    r.from = D("2024-05-04");
    r.to = D("2024-05-05");
    r.new_right_id = "new_right_id-<&>";
    r.transfer_id = "transfer_id-<&>";
    Check(r, R"({"right_id":"right_id-\u003c\u0026\u003e","berth_id":"berth_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","from":"2024-05-04","to":"2024-05-05","new_right_id":"new_right_id-\u003c\u0026\u003e","transfer_id":"transfer_id-\u003c\u0026\u003e"})", "RightData full");
  }
  {
    MandateData r;
    Check(r, R"({"mandate_id":"","right_id":"","berth_id":"","from":null,"to":null})", "MandateData empty");
    r.mandate_id = "mandate_id-<&>";
    r.right_id = "right_id-<&>";
    r.berth_id = "berth_id-<&>";
    r.from = D("2024-05-04");
    r.to = D("2024-05-05");
    Check(r, R"({"mandate_id":"mandate_id-\u003c\u0026\u003e","right_id":"right_id-\u003c\u0026\u003e","berth_id":"berth_id-\u003c\u0026\u003e","from":"2024-05-04","to":"2024-05-05"})", "MandateData full");
  }
  {
    // All figures are required and stay at 0 when unset, next to a null date. The values 2, 3, 4
    // and the 5 in the date are different from each other, so mixing up rows, revenue_cents and
    // owner_share_cents would be seen.
    MandateRevenueData r;
    Check(r, R"({"mandate_id":"","rows":0,"revenue_cents":0,"owner_share_cents":0,"through":null})", "MandateRevenueData empty");
    r.mandate_id = "mandate_id-<&>";
    r.rows = 2;
    r.revenue_cents = 3;
    r.owner_share_cents = 4;
    r.through = D("2024-05-05");
    Check(r, R"({"mandate_id":"mandate_id-\u003c\u0026\u003e","rows":2,"revenue_cents":3,"owner_share_cents":4,"through":"2024-05-05"})", "MandateRevenueData full");
  }
  {
    // kind may be missing between two numbers, which themselves are written even at zero. The
    // empty case thus goes from "year":0 directly to "total_cents":0.
    RunIssuedData r;
    Check(r, R"({"run_id":"","year":0,"total_cents":0,"holders":0})", "RunIssuedData empty");
    r.run_id = "run_id-<&>";
    r.year = 2;
    r.kind = "kind-<&>";
    r.total_cents = 4;
    r.holders = 5;
    Check(r, R"({"run_id":"run_id-\u003c\u0026\u003e","year":2,"kind":"kind-\u003c\u0026\u003e","total_cents":4,"holders":5})", "RunIssuedData full");
  }
  {
    RightsChangedData r;
    Check(r, R"({"entity":"","change":""})", "RightsChangedData empty");
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "RightsChangedData full");
  }
  {
    DocumentGeneratedData r;
    Check(r, R"({"document_id":"","kind":"","subject_type":"","subject_id":"","status":"","signed":false})", "DocumentGeneratedData empty");
    r.document_id = "document_id-<&>";
    r.kind = "kind-<&>";
    r.subject_type = "subject_type-<&>";
    r.subject_id = "subject_id-<&>";
    r.status = "status-<&>";
    // The member has a trailing underscore because signed is a C++ keyword and cannot name a
    // field. The JSON key is plain "signed", so a key must not be derived mechanically from the
    // member's name.
    r.signed_ = true;
    Check(r, R"({"document_id":"document_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","subject_type":"subject_type-\u003c\u0026\u003e","subject_id":"subject_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","signed":true})", "DocumentGeneratedData full");
  }
  {
    SignatureData r;
    Check(r, R"({"signature_request_id":"","subject_type":"","subject_id":"","status":"","driver":""})", "SignatureData empty");
    r.signature_request_id = "signature_request_id-<&>";
    r.subject_type = "subject_type-<&>";
    r.subject_id = "subject_id-<&>";
    r.status = "status-<&>";
    r.driver = "driver-<&>";
    Check(r, R"({"signature_request_id":"signature_request_id-\u003c\u0026\u003e","subject_type":"subject_type-\u003c\u0026\u003e","subject_id":"subject_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","driver":"driver-\u003c\u0026\u003e"})", "SignatureData full");
  }
  {
    TemplateChangedData r;
    Check(r, R"({"template_id":"","change":""})", "TemplateChangedData empty");
    r.template_id = "template_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"template_id":"template_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "TemplateChangedData full");
  }
  {
    CommunicationChangedData r;
    Check(r, R"({"campaign_id":"","change":""})", "CommunicationChangedData empty");
    r.campaign_id = "campaign_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"campaign_id":"campaign_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "CommunicationChangedData full");
  }
  {
    // Optional keys are spread over the record: contract_id and customer_id in the middle,
    // corrects_charge_id at the end. total_cents and both dates are required, so a new record
    // gives 0 and two nulls rather than leaving them out.
    ChargeCreatedData r;
    Check(r, R"({"charge_id":"","origin_type":"","origin_id":"","total_cents":0,"issued_on":null,"due_on":null})", "ChargeCreatedData empty");
    r.charge_id = "charge_id-<&>";
    r.origin_type = "origin_type-<&>";
    r.origin_id = "origin_id-<&>";
    r.contract_id = "contract_id-<&>";
    r.customer_id = "customer_id-<&>";
    r.total_cents = 6;
    r.issued_on = D("2024-05-07");
    r.due_on = D("2024-05-08");
    r.corrects_charge_id = "corrects_charge_id-<&>";
    Check(r, R"({"charge_id":"charge_id-\u003c\u0026\u003e","origin_type":"origin_type-\u003c\u0026\u003e","origin_id":"origin_id-\u003c\u0026\u003e","contract_id":"contract_id-\u003c\u0026\u003e","customer_id":"customer_id-\u003c\u0026\u003e","total_cents":6,"issued_on":"2024-05-07","due_on":"2024-05-08","corrects_charge_id":"corrects_charge_id-\u003c\u0026\u003e"})", "ChargeCreatedData full");
  }
  {
    ChargePaidData r;
    Check(r, R"({"charge_id":"","total_cents":0,"paid_amount_cents":0})", "ChargePaidData empty");
    r.charge_id = "charge_id-<&>";
    r.total_cents = 2;
    r.paid_amount_cents = 3;
    Check(r, R"({"charge_id":"charge_id-\u003c\u0026\u003e","total_cents":2,"paid_amount_cents":3})", "ChargePaidData full");
  }
  {
    ChargeCancelledData r;
    Check(r, R"({"charge_id":"","origin_type":""})", "ChargeCancelledData empty");
    r.charge_id = "charge_id-<&>";
    r.origin_type = "origin_type-<&>";
    Check(r, R"({"charge_id":"charge_id-\u003c\u0026\u003e","origin_type":"origin_type-\u003c\u0026\u003e"})", "ChargeCancelledData full");
  }
  {
    // The period dates are the exception to the null rule for dates: an unset period_from or
    // period_to removes the key altogether. An empty record therefore ends at "charge_count":0,
    // with no null in it.
    ChargeExportedData r;
    Check(r, R"({"export_id":"","kind":"","charge_count":0})", "ChargeExportedData empty");
    r.export_id = "export_id-<&>";
    r.kind = "kind-<&>";
    r.charge_count = 3;
    r.period_from = D("2024-05-04");
    r.period_to = D("2024-05-05");
    Check(r, R"({"export_id":"export_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","charge_count":3,"period_from":"2024-05-04","period_to":"2024-05-05"})", "ChargeExportedData full");
  }
  {
    // invoice_date is a required date, so unset it gives null and keeps its place before source.
    // Compare the period dates of ChargeExportedData just above, which have the same C++ type but
    // disappear.
    ChargeInvoicedData r;
    Check(r, R"({"charge_id":"","invoice_date":null,"source":""})", "ChargeInvoicedData empty");
    r.charge_id = "charge_id-<&>";
    r.invoice_date = D("2024-05-02");
    r.source = "source-<&>";
    Check(r, R"({"charge_id":"charge_id-\u003c\u0026\u003e","invoice_date":"2024-05-02","source":"source-\u003c\u0026\u003e"})", "ChargeInvoicedData full");
  }
  {
    ChargeChangedData r;
    Check(r, R"({"charge_id":"","change":""})", "ChargeChangedData empty");
    r.charge_id = "charge_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"charge_id":"charge_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "ChargeChangedData full");
  }
  {
    // holder is written even when false. The two optional identifiers after it are tested
    // separately, so the format itself allows neither, one or both; the full case here fills both
    // to fix their order and not as an example of a real event.
    InstallmentChargedData r;
    Check(r, R"({"installment_id":"","holder":false,"charge_id":""})", "InstallmentChargedData empty");
    r.installment_id = "installment_id-<&>";
    r.holder = true;
    r.contract_id = "contract_id-<&>";
    r.right_id = "right_id-<&>";
    r.charge_id = "charge_id-<&>";
    Check(r, R"({"installment_id":"installment_id-\u003c\u0026\u003e","holder":true,"contract_id":"contract_id-\u003c\u0026\u003e","right_id":"right_id-\u003c\u0026\u003e","charge_id":"charge_id-\u003c\u0026\u003e"})", "InstallmentChargedData full");
  }
  {
    // provider_code and customer_id may be missing, while both amounts are written even at 0. The
    // values 7 and 8 differ so that amount_cents and allocated_cents cannot trade places
    // unnoticed; the encoder does not compare them with each other.
    PaymentSucceededData r;
    Check(r, R"({"payment_id":"","kind":"","method":"","source":"","amount_cents":0,"allocated_cents":0})", "PaymentSucceededData empty");
    r.payment_id = "payment_id-<&>";
    r.customer_id = "customer_id-<&>";
    r.kind = "kind-<&>";
    r.method = "method-<&>";
    r.source = "source-<&>";
    r.provider_code = "provider_code-<&>";
    r.amount_cents = 7;
    r.allocated_cents = 8;
    Check(r, R"({"payment_id":"payment_id-\u003c\u0026\u003e","customer_id":"customer_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","method":"method-\u003c\u0026\u003e","source":"source-\u003c\u0026\u003e","provider_code":"provider_code-\u003c\u0026\u003e","amount_cents":7,"allocated_cents":8})", "PaymentSucceededData full");
  }
  {
    // provider_code is required in this record and gives "" when empty, whereas
    // PaymentSucceededData leaves it out. The optional key here is failure_code at the end.
    PaymentFailedData r;
    Check(r, R"({"intent_id":"","provider_code":"","purpose":""})", "PaymentFailedData empty");
    r.intent_id = "intent_id-<&>";
    r.provider_code = "provider_code-<&>";
    r.purpose = "purpose-<&>";
    r.failure_code = "failure_code-<&>";
    Check(r, R"({"intent_id":"intent_id-\u003c\u0026\u003e","provider_code":"provider_code-\u003c\u0026\u003e","purpose":"purpose-\u003c\u0026\u003e","failure_code":"failure_code-\u003c\u0026\u003e"})", "PaymentFailedData full");
  }
  {
    PaymentRefundedData r;
    Check(r, R"({"refund_id":"","kind":"","amount_cents":0,"status":""})", "PaymentRefundedData empty");
    r.refund_id = "refund_id-<&>";
    r.payment_id = "payment_id-<&>";
    r.kind = "kind-<&>";
    r.amount_cents = 4;
    r.status = "status-<&>";
    Check(r, R"({"refund_id":"refund_id-\u003c\u0026\u003e","payment_id":"payment_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","amount_cents":4,"status":"status-\u003c\u0026\u003e"})", "PaymentRefundedData full");
  }
  {
    // charge_ids is kept as [] when empty. It is the last key, so the list's closing bracket is
    // followed directly by the end of the object.
    PaymentChangedData r;
    Check(r, R"({"payment_id":"","change":"","charge_ids":[]})", "PaymentChangedData empty");
    r.payment_id = "payment_id-<&>";
    r.change = "change-<&>";
    r.charge_ids = {"a", "b"};
    Check(r, R"({"payment_id":"payment_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e","charge_ids":["a","b"]})", "PaymentChangedData full");
  }
  {
    CashChangedData r;
    Check(r, R"({"register_id":"","change":""})", "CashChangedData empty");
    r.register_id = "register_id-<&>";
    r.session_id = "session_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"register_id":"register_id-\u003c\u0026\u003e","session_id":"session_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "CashChangedData full");
  }
  {
    FiscalDocumentChangedData r;
    Check(r, R"({"fiscal_document_id":"","status":""})", "FiscalDocumentChangedData empty");
    r.fiscal_document_id = "fiscal_document_id-<&>";
    r.status = "status-<&>";
    Check(r, R"({"fiscal_document_id":"fiscal_document_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e"})", "FiscalDocumentChangedData full");
  }
  {
    PaymentRequestChangedData r;
    Check(r, R"({"request_id":"","status":"","charge_count":0})", "PaymentRequestChangedData empty");
    r.request_id = "request_id-<&>";
    r.status = "status-<&>";
    r.charge_count = 3;
    Check(r, R"({"request_id":"request_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","charge_count":3})", "PaymentRequestChangedData full");
  }
  {
    // counts is left out when the map is empty, while RenewalCampaignData writes {} for the same
    // C++ type. With the three leading texts empty too, change alone remains.
    ReminderChangedData r;
    Check(r, R"({"change":""})", "ReminderChangedData empty");
    r.run_id = "run_id-<&>";
    r.item_id = "item_id-<&>";
    r.level = "level-<&>";
    r.change = "change-<&>";
    r.counts = {{"ok", 2}, {"failed", 1}};
    Check(r, R"({"run_id":"run_id-\u003c\u0026\u003e","item_id":"item_id-\u003c\u0026\u003e","level":"level-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e","counts":{"failed":1,"ok":2}})", "ReminderChangedData full");
  }
  {
    BillingChangedData r;
    Check(r, R"({"entity":"","change":""})", "BillingChangedData empty");
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "BillingChangedData full");
  }
  {
    TransitApprovalData r;
    Check(r, R"({"contract_id":"","reason":""})", "TransitApprovalData empty");
    r.contract_id = "contract_id-<&>";
    r.reason = "reason-<&>";
    Check(r, R"({"contract_id":"contract_id-\u003c\u0026\u003e","reason":"reason-\u003c\u0026\u003e"})", "TransitApprovalData full");
  }
  {
    StorageScenarioAppliedData r;
    Check(r, R"({"scenario_id":"","area_id":"","moves":0,"allocation_ids":[]})", "StorageScenarioAppliedData empty");
    r.scenario_id = "scenario_id-<&>";
    r.area_id = "area_id-<&>";
    r.moves = 3;
    r.allocation_ids = {"a", "b"};
    Check(r, R"({"scenario_id":"scenario_id-\u003c\u0026\u003e","area_id":"area_id-\u003c\u0026\u003e","moves":3,"allocation_ids":["a","b"]})", "StorageScenarioAppliedData full");
  }
  {
    StorageMovementDoneData r;
    Check(r, R"({"movement_id":"","area_id":"","allocation_id":""})", "StorageMovementDoneData empty");
    r.movement_id = "movement_id-<&>";
    r.area_id = "area_id-<&>";
    r.allocation_id = "allocation_id-<&>";
    Check(r, R"({"movement_id":"movement_id-\u003c\u0026\u003e","area_id":"area_id-\u003c\u0026\u003e","allocation_id":"allocation_id-\u003c\u0026\u003e"})", "StorageMovementDoneData full");
  }
  {
    // due_on is a std::string here and not a calendar::Date as in the installment and charge
    // records. An unset one therefore gives "" instead of null, and the text is written as it
    // stands: the full case passes "due_on-<&>", which is no date, and gets it back escaped.
    MaintenanceDueData r;
    Check(r, R"({"task_id":"","element_type":"","element_id":"","due_on":""})", "MaintenanceDueData empty");
    r.task_id = "task_id-<&>";
    r.plan_id = "plan_id-<&>";
    r.element_type = "element_type-<&>";
    r.element_id = "element_id-<&>";
    r.due_on = "due_on-<&>";
    Check(r, R"({"task_id":"task_id-\u003c\u0026\u003e","plan_id":"plan_id-\u003c\u0026\u003e","element_type":"element_type-\u003c\u0026\u003e","element_id":"element_id-\u003c\u0026\u003e","due_on":"due_on-\u003c\u0026\u003e"})", "MaintenanceDueData full");
  }
  {
    MaintenanceStatusChangedData r;
    Check(r, R"({"entity":"","entity_id":""})", "MaintenanceStatusChangedData empty");
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    r.element_type = "element_type-<&>";
    r.element_id = "element_id-<&>";
    r.status = "status-<&>";
    Check(r, R"({"entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e","element_type":"element_type-\u003c\u0026\u003e","element_id":"element_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e"})", "MaintenanceStatusChangedData full");
  }
  {
    MeterReadingRecordedData r;
    Check(r, R"({"entity":"","entity_id":""})", "MeterReadingRecordedData empty");
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    r.meter_id = "meter_id-<&>";
    r.status = "status-<&>";
    Check(r, R"({"entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e","meter_id":"meter_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e"})", "MeterReadingRecordedData full");
  }
  {
    YardCatalogChangedData r;
    Check(r, R"({"entity":"","entity_id":""})", "YardCatalogChangedData empty");
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    Check(r, R"({"entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e"})", "YardCatalogChangedData full");
  }
  {
    YardQuoteData r;
    Check(r, R"({"quote_id":"","kind":"","status":"","customer_id":"","vessel_id":"","gross_cents":0})", "YardQuoteData empty");
    r.quote_id = "quote_id-<&>";
    r.kind = "kind-<&>";
    r.status = "status-<&>";
    r.customer_id = "customer_id-<&>";
    r.vessel_id = "vessel_id-<&>";
    r.work_order_id = "work_order_id-<&>";
    r.gross_cents = 7;
    Check(r, R"({"quote_id":"quote_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","customer_id":"customer_id-\u003c\u0026\u003e","vessel_id":"vessel_id-\u003c\u0026\u003e","work_order_id":"work_order_id-\u003c\u0026\u003e","gross_cents":7})", "YardQuoteData full");
  }
  {
    // from and to are texts in this record, not dates as in the occupancy and contract records.
    // They also follow different rules: an empty from is dropped, an empty to is written as "".
    WorkOrderStatusChangedData r;
    Check(r, R"({"work_order_id":"","to":""})", "WorkOrderStatusChangedData empty");
    r.work_order_id = "work_order_id-<&>";
    r.from = "from-<&>";
    r.to = "to-<&>";
    Check(r, R"({"work_order_id":"work_order_id-\u003c\u0026\u003e","from":"from-\u003c\u0026\u003e","to":"to-\u003c\u0026\u003e"})", "WorkOrderStatusChangedData full");
  }
  {
    WorkOrderChangedData r;
    Check(r, R"({"work_order_id":"","entity":"","entity_id":""})", "WorkOrderChangedData empty");
    r.work_order_id = "work_order_id-<&>";
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    Check(r, R"({"work_order_id":"work_order_id-\u003c\u0026\u003e","entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e"})", "WorkOrderChangedData full");
  }
  {
    // progress_bp is required, so a task at zero still reports "progress_bp":0 and the key can be
    // read without a check for its presence.
    WorkTaskChangedData r;
    Check(r, R"({"work_order_id":"","task_id":"","status":"","progress_bp":0})", "WorkTaskChangedData empty");
    r.work_order_id = "work_order_id-<&>";
    r.task_id = "task_id-<&>";
    r.status = "status-<&>";
    r.progress_bp = 4;
    Check(r, R"({"work_order_id":"work_order_id-\u003c\u0026\u003e","task_id":"task_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","progress_bp":4})", "WorkTaskChangedData full");
  }
  {
    TimesheetChangedData r;
    Check(r, R"({"timesheet_id":"","employee_id":"","work_order_id":"","status":""})", "TimesheetChangedData empty");
    r.timesheet_id = "timesheet_id-<&>";
    r.employee_id = "employee_id-<&>";
    r.work_order_id = "work_order_id-<&>";
    r.task_id = "task_id-<&>";
    r.status = "status-<&>";
    Check(r, R"({"timesheet_id":"timesheet_id-\u003c\u0026\u003e","employee_id":"employee_id-\u003c\u0026\u003e","work_order_id":"work_order_id-\u003c\u0026\u003e","task_id":"task_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e"})", "TimesheetChangedData full");
  }
  {
    WorkOrderBilledData r;
    Check(r, R"({"work_order_id":"","billing_id":"","kind":"","gross_cents":0})", "WorkOrderBilledData empty");
    r.work_order_id = "work_order_id-<&>";
    r.billing_id = "billing_id-<&>";
    r.kind = "kind-<&>";
    r.charge_id = "charge_id-<&>";
    r.gross_cents = 5;
    Check(r, R"({"work_order_id":"work_order_id-\u003c\u0026\u003e","billing_id":"billing_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","charge_id":"charge_id-\u003c\u0026\u003e","gross_cents":5})", "WorkOrderBilledData full");
  }
  {
    // dates is a list of texts, so nothing parses or checks the elements and "a" and "b" pass
    // through unchanged. As an optional list it leaves no [] behind, which reduces the empty
    // record to its entity key.
    YardPlanChangedData r;
    Check(r, R"({"entity":""})", "YardPlanChangedData empty");
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    r.dates = {"a", "b"};
    Check(r, R"({"entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e","dates":["a","b"]})", "YardPlanChangedData full");
  }
  {
    EquipmentBookingChangedData r;
    Check(r, R"({"booking_id":"","status":""})", "EquipmentBookingChangedData empty");
    r.booking_id = "booking_id-<&>";
    r.equipment_id = "equipment_id-<&>";
    r.date = "date-<&>";
    r.status = "status-<&>";
    Check(r, R"({"booking_id":"booking_id-\u003c\u0026\u003e","equipment_id":"equipment_id-\u003c\u0026\u003e","date":"date-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e"})", "EquipmentBookingChangedData full");
  }
  {
    // Every key of this record is optional, so an unfilled one encodes to {}. That is the same
    // text as for a null payload, and the object's braces must be written even when no key
    // follows. Its starts_on and ends_on are texts, so they are omitted when empty and never null.
    RentalData r;
    Check(r, R"({})", "RentalData empty");
    r.booking_id = "booking_id-<&>";
    r.unit_id = "unit_id-<&>";
    r.skipper_id = "skipper_id-<&>";
    r.status = "status-<&>";
    r.change = "change-<&>";
    r.starts_on = "starts_on-<&>";
    r.ends_on = "ends_on-<&>";
    r.entity = "entity-<&>";
    r.entity_id = "entity_id-<&>";
    Check(r, R"({"booking_id":"booking_id-\u003c\u0026\u003e","unit_id":"unit_id-\u003c\u0026\u003e","skipper_id":"skipper_id-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e","starts_on":"starts_on-\u003c\u0026\u003e","ends_on":"ends_on-\u003c\u0026\u003e","entity":"entity-\u003c\u0026\u003e","entity_id":"entity_id-\u003c\u0026\u003e"})", "RentalData full");
  }
  {
    // Four similar keys have different types and rules: from_cm and to_cm are numbers that vanish
    // at zero, from and to are texts that stay as "". In the empty case map_id is therefore
    // followed directly by from.
    SensorStateChangedData r;
    Check(r, R"({"device_id":"","resource_type":"","resource_id":"","resource_ids":[],"map_id":"","from":"","to":"","at":"","reason":""})", "SensorStateChangedData empty");
    r.device_id = "device_id-<&>";
    r.resource_type = "resource_type-<&>";
    r.resource_id = "resource_id-<&>";
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    r.from_cm = 6;
    r.to_cm = 7;
    r.from = "from-<&>";
    r.to = "to-<&>";
    r.at = "at-<&>";
    r.reason = "reason-<&>";
    Check(r, R"({"device_id":"device_id-\u003c\u0026\u003e","resource_type":"resource_type-\u003c\u0026\u003e","resource_id":"resource_id-\u003c\u0026\u003e","resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e","from_cm":6,"to_cm":7,"from":"from-\u003c\u0026\u003e","to":"to-\u003c\u0026\u003e","at":"at-\u003c\u0026\u003e","reason":"reason-\u003c\u0026\u003e"})", "SensorStateChangedData full");
  }
  {
    // No key is optional here, so the empty and the full case have the same seven keys.
    // resource_id, which SensorStateChangedData writes beside its list, is not part of this
    // record.
    SensorAnomalyData r;
    Check(r, R"({"alert_id":"","kind":"","status":"","device_id":"","resource_type":"","resource_ids":[],"map_id":""})", "SensorAnomalyData empty");
    r.alert_id = "alert_id-<&>";
    r.kind = "kind-<&>";
    r.status = "status-<&>";
    r.device_id = "device_id-<&>";
    r.resource_type = "resource_type-<&>";
    r.resource_ids = {"a", "b"};
    r.map_id = "map_id-<&>";
    Check(r, R"({"alert_id":"alert_id-\u003c\u0026\u003e","kind":"kind-\u003c\u0026\u003e","status":"status-\u003c\u0026\u003e","device_id":"device_id-\u003c\u0026\u003e","resource_type":"resource_type-\u003c\u0026\u003e","resource_ids":["a","b"],"map_id":"map_id-\u003c\u0026\u003e"})", "SensorAnomalyData full");
  }
  {
    // Four optional identifiers precede the one required key. They are independent of each other,
    // and the full case sets all of them to pin down their order.
    SensorChangedData r;
    Check(r, R"({"change":""})", "SensorChangedData empty");
    r.device_id = "device_id-<&>";
    r.gateway_id = "gateway_id-<&>";
    r.source_id = "source_id-<&>";
    r.map_id = "map_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"device_id":"device_id-\u003c\u0026\u003e","gateway_id":"gateway_id-\u003c\u0026\u003e","source_id":"source_id-\u003c\u0026\u003e","map_id":"map_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "SensorChangedData full");
  }
  {
    ProfileChangedData r;
    Check(r, R"({"marina_id":"","change":""})", "ProfileChangedData empty");
    r.marina_id = "marina_id-<&>";
    r.change = "change-<&>";
    Check(r, R"({"marina_id":"marina_id-\u003c\u0026\u003e","change":"change-\u003c\u0026\u003e"})", "ProfileChangedData full");
  }}

// The null check has to come before the virtual call, as there is no object to dispatch on. The
// result is an empty object and not the JSON word null, so a consumer can treat an event's data as
// an object in this case too.
TEST(Payloads, NoPayloadIsTheEmptyObject) { EXPECT_EQ(EncodePayload(nullptr), "{}"); }

// States a few omission rules in isolation, so that a break in one of them is visible without
// reading the long test. Partly filled records appear here as well, which the empty and full pairs
// above do not cover.
TEST(Payloads, OmittedKeysOfTheCommonCases) {
  OccupancyReleasedData released;
  EXPECT_EQ(EncodePayload(&released),
            R"({"allocation_ids":[],"resource_ids":[],"map_id":"","from":null,"to":null,"reason":""})");
  // Fills the first and the last key and leaves entity_id empty between them. The gap has to close
  // to a single comma: {"entity":"charge","change":"updated"}.
  BillingChangedData billing;
  billing.entity = "charge";
  billing.change = "updated";
  EXPECT_EQ(EncodePayload(&billing), R"({"entity":"charge","change":"updated"})");
  SensorStateChangedData sensor;
  // An explicit zero equals the field's default, and the encoder sees just the value, not whether
  // it was assigned. A measured 0 is thus left out in the same way as a value that was never set.
  sensor.from_cm = 0;
  // Searches for the shared ending, which covers from_cm and to_cm at once; no other key of this
  // record contains "_cm". npos means that neither was written.
  EXPECT_EQ(EncodePayload(&sensor).find("_cm"), std::string::npos);
  ChargeExportedData exported;
  // Sets one end of the period and leaves the other unset. Each date is judged on its own, so
  // period_from appears without a "period_to":null to complete the pair.
  exported.period_from = D("2024-01-01");
  EXPECT_EQ(EncodePayload(&exported),
            R"({"export_id":"","kind":"","charge_count":0,"period_from":"2024-01-01"})");
}

// Every registered type is carried by exactly one record.
TEST(Payloads, EveryTypeHasOneRecord) {
// Kept by hand, with one row per record and the event types it carries. A newly registered type
// needs an entry here, in an existing row or a new one, or the checks below fail; a type removed
// from the registry must leave the table too. The string views point at literals, which live for
// the whole program, so copying them into the multiset is cheap and cannot dangle.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kCarriers = {
    {"OrganizationData", {"organization.updated"}},
    {"MarinaData", {"marina.created", "marina.updated", "marina.archived"}},
    {"MemberData", {"member.added", "member.role_changed", "member.removed"}},
    {"APIKeyData", {"api_key.created", "api_key.revoked"}},
    {"DeviceData", {"device.paired", "device.revoked"}},
    {"WebhookTestData", {"webhook.test"}},
    {"MapChangedData", {"config.map_changed"}},
    {"CustomerData", {"customer.created", "customer.anonymized"}},
    {"CustomerUpdatedData", {"customer.updated"}},
    {"CustomerMergedData", {"customer.merged"}},
    {"VesselChangedData", {"vessel.changed"}},
    {"DocumentChangedData", {"document.changed"}},
    {"DeadlineChangedData", {"deadline.changed"}},
    {"PricingChangedData", {"config.pricing_changed"}},
    {"OccupancyAllocatedData", {"occupancy.allocated"}},
    {"OccupancyMovedData", {"occupancy.moved"}},
    {"OccupancyReleasedData", {"occupancy.released"}},
    {"OccupancyHoldExpiredData", {"occupancy.hold_expired"}},
    {"ReleaseData", {"release.created", "release.resold"}},
    {"PresenceData", {"presence.arrived", "presence.departed"}},
    {"QuoteData", {"quote.sent", "quote.accepted", "quote.expired"}},
    {"ContractData", {"contract.created", "contract.activated", "contract.terminated"}},
    {"TransitData", {"transit.held", "transit.confirmed", "transit.cancelled", "transit.arrived", "transit.departed"}},
    {"QuoteChangedData", {"quote.changed"}},
    {"ContractChangedData", {"contract.changed"}},
    {"TransitChangedData", {"transit.changed"}},
    {"InquiryChangedData", {"inquiry.changed"}},
    {"OccupancyConfigChangedData", {"config.occupancy_changed"}},
    {"ContractSignedData", {"contract.signed"}},
    {"ContractRenewedData", {"contract.renewed"}},
    {"InstallmentOverdueData", {"installment.overdue"}},
    {"InstallmentChangedData", {"installment.changed"}},
    {"RenewalData", {"renewal.proposed", "renewal.accepted", "renewal.declined", "renewal.expired", "renewal.completed"}},
    {"RenewalCampaignData", {"renewal_campaign.changed"}},
    {"RightData", {"right.created", "right.transferred", "right.ended"}},
    {"MandateData", {"mandate.created", "mandate.ended"}},
    {"MandateRevenueData", {"mandate.revenue_accrued"}},
    {"RunIssuedData", {"management_fee.issued", "common_charges.issued"}},
    {"RightsChangedData", {"rights.changed"}},
    {"DocumentGeneratedData", {"document.generated"}},
    {"SignatureData", {"signature.requested", "signature.completed", "signature.failed"}},
    {"TemplateChangedData", {"template.changed"}},
    {"CommunicationChangedData", {"communication.changed"}},
    {"ChargeCreatedData", {"charge.created"}},
    {"ChargePaidData", {"charge.paid"}},
    {"ChargeCancelledData", {"charge.cancelled"}},
    {"ChargeExportedData", {"charge.exported"}},
    {"ChargeInvoicedData", {"charge.invoiced"}},
    {"ChargeChangedData", {"charge.changed"}},
    {"InstallmentChargedData", {"installment.charged"}},
    {"PaymentSucceededData", {"payment.succeeded"}},
    {"PaymentFailedData", {"payment.failed"}},
    {"PaymentRefundedData", {"payment.refunded"}},
    {"PaymentChangedData", {"payment.changed"}},
    {"CashChangedData", {"cash.changed"}},
    {"FiscalDocumentChangedData", {"fiscal_document.changed"}},
    {"PaymentRequestChangedData", {"payment_request.changed"}},
    {"ReminderChangedData", {"reminder.changed"}},
    {"BillingChangedData", {"billing.changed"}},
    {"TransitApprovalData", {"transit.approval_requested"}},
    {"StorageScenarioAppliedData", {"storage.scenario_applied"}},
    {"StorageMovementDoneData", {"storage.movement_done"}},
    {"MaintenanceDueData", {"maintenance.due"}},
    {"MaintenanceStatusChangedData", {"maintenance.status_changed"}},
    {"MeterReadingRecordedData", {"meter.reading_recorded"}},
    {"YardCatalogChangedData", {"yard_catalog.changed"}},
    {"YardQuoteData", {"yard_quote.changed", "yard_quote.sent", "yard_quote.accepted", "yard_quote.expired"}},
    {"WorkOrderStatusChangedData", {"work_order.status_changed"}},
    {"WorkOrderChangedData", {"work_order.changed"}},
    {"WorkTaskChangedData", {"work_task.changed"}},
    {"TimesheetChangedData", {"timesheet.changed"}},
    {"WorkOrderBilledData", {"work_order.billed"}},
    {"YardPlanChangedData", {"yard_plan.changed"}},
    {"EquipmentBookingChangedData", {"equipment.booking_changed"}},
    {"RentalData", {"rental.changed", "rental.confirmed", "rental.cancelled", "rental.checked_out", "rental.returned"}},
    {"SensorStateChangedData", {"sensor.state_changed"}},
    {"SensorAnomalyData", {"sensor.anomaly"}},
    {"SensorChangedData", {"sensor.changed"}},
    {"ProfileChangedData", {"profile.changed"}},
};  std::multiset<std::string_view> carried;
  // A multiset keeps repeated entries, where a set would silently merge them. A type listed under
  // two records is therefore still there twice when it is counted below.
  for (const auto& [record, types] : kCarriers) carried.insert(types.begin(), types.end());
  // Catches what the loop below cannot see: a type in the table that the registry does not know.
  // If the registry had 3 types and the table listed those 3 plus a misspelt one, each registered
  // type would still be found once, but the sizes would be 4 and 3.
  EXPECT_EQ(carried.size(), Types().size());
  // A count of 0 means that a registered type has no record, and 2 or more that several rows claim
  // it; the streamed type names the culprit. Together with the equal sizes this also rules out a
  // type registered twice, since the table would then hold fewer entries than the registry.
  for (const TypeInfo& info : Types()) EXPECT_EQ(carried.count(info.type), 1u) << info.type;
}

}  // namespace
}  // namespace vorlo::event
