// The admin API (/api/admin/v1): one method per operation on Handler, which holds the domain
// services. Each method follows the frame of frame.h. Services join Handler as they are built;
// an operation whose service is not here yet is not bound and answers not_implemented.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/log.h"
#include "clock/clock.h"
#include "domain/apikey/service.h"
#include "domain/auditlog/auditlog.h"
#include "domain/auth/service.h"
#include "csvimport/registry.h"
#include "domain/customer/service.h"
#include "domain/deadline/service.h"
#include "domain/catalog/service.h"
#include "domain/comms/service.h"
#include "domain/contract/service.h"
#include "domain/device/service.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/settings.h"
#include "domain/document/service.h"
#include "domain/docs/service.h"
#include "domain/marina/service.h"
#include "domain/team/team.h"
#include "domain/vessel/service.h"
#include "domain/meta/meta.h"
#include "domain/occupancy/service.h"
#include "domain/payment/service.h"
#include "domain/payment/worklist.h"
#include "domain/presence/service.h"
#include "domain/pricelist/service.h"
#include "domain/signature/service.h"
#include "domain/webhook/service.h"
#include "http/api/params.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"
#include "http/sse/server.h"

namespace vorlo::pricelist {
// Handler keeps its services behind pointers, so a bare declaration is enough to declare its
// fields, while code that calls into a service needs the full definition from that service's own
// header. This namespace is the one in the list whose service header is included above as well,
// which is legal. pricelist::SaveRequest, named by DecodePriceListSave, has no such declaration
// here and has to come from an include.
class Service;
}  // namespace vorlo::pricelist
namespace vorlo::rental::fleet {
// fleet, reservation and handover each have a class called Service, and the namespace alone tells
// them apart. They are distinct types, so the three rental pointers of Handler cannot silently be
// filled from one another.
class Service;
}  // namespace vorlo::rental::fleet
namespace vorlo::rental::reservation {
// Reached through rental_bookings. The field is named after the bookings while the namespace says
// reservation, so a search for one does not find the other.
class Service;
}  // namespace vorlo::rental::reservation
namespace vorlo::rental::handover {
class Service;
}  // namespace vorlo::rental::handover
namespace vorlo::maintenance {
class Service;
}  // namespace vorlo::maintenance
namespace vorlo::storage {
class Service;
}  // namespace vorlo::storage
namespace vorlo::yardquote {
class Service;
}  // namespace vorlo::yardquote
namespace vorlo::workorder {
class Service;
}  // namespace vorlo::workorder
namespace vorlo::yardplan {
class Service;
}  // namespace vorlo::yardplan
namespace vorlo::lifting {
class Service;
}  // namespace vorlo::lifting
namespace vorlo::charge {
// The billing settings are served from the same file as the charge ledger, so this one pointer
// decides whether both groups of operations are there.
class Service;
}  // namespace vorlo::charge
namespace vorlo::collect {
class Service;
}  // namespace vorlo::collect
namespace vorlo::profile {
class Service;
}  // namespace vorlo::profile
namespace vorlo::cash {
class Service;
}  // namespace vorlo::cash
namespace vorlo::fiscal {
class Service;
}  // namespace vorlo::fiscal
namespace vorlo::http::api {
// Declared without a definition because PriceSolution takes it by reference. The file that
// implements PriceSolution has to see the complete type before it can read a field.
struct OccupancySearchRequest;
// The output side of PriceSolution: the caller owns the object and passes it by non-const
// reference to be filled. It is the API's form of a solution, whereas occupancy::Solution is the
// domain's and comes in as const.
struct OccupancySolution;
}  // namespace vorlo::http::api

namespace vorlo::sensor {
// A different type from sensor::watch::Service, declared next. Inside the nested namespace an
// unqualified Service means the nested one, so code there has to write sensor::Service to get this
// one.
class Service;
}  // namespace vorlo::sensor
namespace vorlo::sensor::watch {
class Service;
}  // namespace vorlo::sensor::watch
namespace vorlo::utility {
class Service;
}  // namespace vorlo::utility
namespace vorlo::rights {
class Service;
}  // namespace vorlo::rights
namespace vorlo::channel {
class Service;
}  // namespace vorlo::channel
namespace vorlo::onlineconf {
// The field for this service is spelled online_conf, with an underscore that the namespace lacks.
class Service;
}  // namespace vorlo::onlineconf
namespace vorlo::booking {
class Service;
}  // namespace vorlo::booking
namespace vorlo::report {
class Service;
}  // namespace vorlo::report

namespace vorlo::http::admin {

using server::Request;
using server::ResponseWriter;

// Set once by the application wiring, then only read by any number of serving threads. Every
// pointer is borrowed and outlives the handler; a null service leaves its operations unbound.
struct Handler {
  // Import runs do not pick their clock up from here: import_env carries its own. Replacing this
  // pointer alone, for example to fix the time in a test, leaves the time of the imports as it
  // was.
  const clock::Clock* clock = nullptr;
  // Handler's methods are const, but that constness stops at the pointer, so they can still call
  // non-const members of a service held like this one. Serving threads share the handler, so two
  // requests can be inside the service at the same moment, and the const on the methods does
  // nothing to serialise them.
  webhook::Service* webhooks = nullptr;
  // A pointer to const limits callers to the const members of the service, and that does not mean
  // its operations change nothing: price_lists is const too and stands behind creating and
  // deleting price lists.
  const auditlog::Service* audit = nullptr;
  // The same type as stream_marinas but a separate pointer. Setting this one leaves stream_marinas
  // null, and the compiler cannot notice if the two are exchanged, so the wiring has to name each
  // of them.
  const marina::Service* marinas = nullptr;
  const team::Service* team = nullptr;
  // Keys and devices sit side by side among the methods, yet each has its own service, so one of
  // the two pointers can be null while the other is set.
  const apikey::Service* api_keys = nullptr;
  const device::Service* devices = nullptr;
  sse::Server* sse = nullptr;
  // The session and account operations (account_handlers.cpp).
  const meta::Meta* meta = nullptr;
  // secure_cookies below belongs to the session operations as well. It is a plain bool that starts
  // as false, so unlike a forgotten service, which shows as an unbound operation, a forgotten flag
  // goes unnoticed.
  auth::Service* accounts = nullptr;
  // The stream reads its marina through this with the caller's rights.
  const marina::Service* stream_marinas = nullptr;
  // Session cookies carry Secure even on a plain connection.
  bool secure_cookies = false;
  // The harbour maps and settings (harbor_handlers.cpp).
  harbor::MapService* maps = nullptr;
  // Maps and settings share a source file but not a service. The two pointers are set
  // independently, so a handler can have one without the other.
  harbor::SettingsService* harbor_settings = nullptr;
  // The customer registry (customer_handlers.cpp).
  const customer::Service* customers = nullptr;
  // The catalogue operations (catalog_handlers.cpp).
  const catalog::Service* catalog = nullptr;
  // The vessel registry; every vessel answer also carries the vessel's documents, so the
  // vessel operations need both (vessel_handlers.cpp).
  const vessel::Service* vessels = nullptr;
  // Identity and vessel documents with their files (registry_document_handlers.cpp).
  const document::Service* documents = nullptr;
  // The occupancy ledger: settings, blocks, releases and closures (occupancy_handlers.cpp).
  occupancy::Service* occupancy = nullptr;
  // The print templates and their versions (template_handlers.cpp).
  const docs::Service* templates = nullptr;
  // Price lists and the pricing tools (price_list_handlers.cpp); they also price the solutions
  // of the placement search (occupancy_search_handlers.cpp).
  const pricelist::Service* price_lists = nullptr;
  // The deadline register and its reminder policies (deadline_handlers.cpp).
  const deadline::Service* deadlines = nullptr;
  // The CSV import runs, with the database, clock and audit writer every run works with
  // (import_handlers.cpp).
  const csvimport::Registry* imports = nullptr;
  // Held by value, unlike the services, so it has no null state that could mark it as absent, and
  // copying a Handler copies it. It has to be filled in together with imports: the registry alone
  // does not give a run its database, clock and audit writer.
  csvimport::Env import_env;
  // The office work list (worklist_handlers.cpp).
  const payment::WorklistService* worklist = nullptr;
  // Customer communications and the messages of a customer (comms_handlers.cpp).
  const comms::Service* communications = nullptr;
  // What the handlers have to report besides their answers (an export cut off midway).
  log::Logger log;
  // Signature requests and the provider settings (signature_handlers.cpp).
  const signature::Service* signatures = nullptr;
  // Vessel presence: recordings, photos and the movements board (presence_handlers.cpp).
  const presence::Service* presence = nullptr;
  // The yard catalogue, its formulas and settings, and the yard quotes.
  const yardquote::Service* yard_quotes = nullptr;
  // Work orders, their board and their tasks (work_order_handlers.cpp).
  const workorder::Service* work_orders = nullptr;
  // The yard's staff, their absences and the planner (yard_staff_handlers.cpp).
  const yardplan::Service* yard_plan = nullptr;
  // Lift bookings and the operators of each machine (lifting_handlers.cpp).
  const lifting::Service* lifting = nullptr;
  // The charge ledger and the billing settings (charge_handlers.cpp).
  const charge::Service* charges = nullptr;
  // Sensor devices, gateways, polled sources and settings (sensor_handlers.cpp).
  sensor::Service* sensors = nullptr;
  // A second service next to sensors, with its own null state. Setting sensors does not set this
  // one.
  sensor::watch::Service* sensor_watch = nullptr;
  // Equipment, maintenance plans, tasks and their files (equipment_handlers.cpp,
  // maintenance_handlers.cpp).
  const maintenance::Service* maintenance = nullptr;
  // Storage areas, plans and arrangement views (storage_handlers.cpp).
  const storage::Service* storage = nullptr;
  // Utility meters, readings and their photos, consumptions, the charging run and the
  // settings (utility_handlers.cpp).
  const utility::Service* utilities = nullptr;
  // The rental fleet: units, skippers, formulas, extras, settings and the quote
  // (rental_fleet_handlers.cpp).
  const rental::fleet::Service* rental_fleet = nullptr;
  // Rental bookings and blocks.
  const rental::reservation::Service* rental_bookings = nullptr;
  // The rental handover: drafts, photos, identity, deposits, damages, check-out, check-in and
  // close (rental_handover_handlers.cpp).
  const rental::handover::Service* rental_handover = nullptr;
  // Mooring contracts and their instalment plans (contract_handlers.cpp).
  const contract::Service* contracts = nullptr;
  // The payments ledger's confirmation of a transit with a desk payment (transit_handlers.cpp);
  // without it such a confirmation answers not_implemented.
  const contract::TransitPaymentConfirmer* transit_payments = nullptr;
  // The payments ledger: payments, matches and refunds (payment_handlers.cpp).
  const payment::Service* payments = nullptr;
  // The payment providers of a marina and their settings (collect_handlers.cpp).
  const collect::Service* collect = nullptr;

  // Charges and billing settings (charge_handlers.cpp).
  void ListCharges(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, const api::ListChargesParams& params) const;
  // Nothing is returned, so success and failure alike have to be written to `w`. A path through an
  // operation that leaves without writing would leave the client without a proper answer, and one
  // that writes twice would corrupt it.
  void CreateCharge(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) const;
  // The marina comes before the narrower id in each operation that takes both. They are all
  // string_view, so exchanged arguments compile without a warning and simply look up the wrong
  // record.
  void GetCharge(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 std::string_view charge_id) const;
  // Input arrives by three routes: the ids of the path as views, the parsed parameters as a
  // struct, and the rest in `req`. The views and the struct are borrowed for the call, so work
  // that outlives it has to copy what it needs.
  void UpdateCharge(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view charge_id,
                    const api::UpdateChargeParams& params) const;
  // Each operation names a params type of its own, even where the arguments look alike. A
  // parameter can therefore be added to cancelling without touching the signatures of updating or
  // adjusting.
  void CancelCharge(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view charge_id,
                    const api::CancelChargeParams& params) const;
  void AdjustCharge(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view charge_id,
                    const api::AdjustChargeParams& params) const;
  // Takes no params, unlike the update, cancel and adjust operations on the same charge. Any
  // option or condition for this step has to be taken from `req`.
  void SetChargeInvoice(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view charge_id) const;
  // Addressed by contract and not by charge, because the charge does not exist yet. The second id
  // is thus of another kind than in the neighbouring methods, which the type string_view does not
  // show.
  void CreateTerminationCharge(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view contract_id,
                               const api::CreateTerminationChargeParams& params) const;
  // The marina id is the whole address: billing settings have no id of their own, so this
  // interface knows one set of them for each marina.
  void GetBillingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const;
  // Addresses the same single set as GetBillingSettings, but gets params as well, which the
  // reading side does without.
  void UpdateBillingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::UpdateBillingSettingsParams& params) const;
  // Kept apart from the general CSV import runs further down. An import made here is listed and
  // undone by the next two methods through its import_id, while UndoImport takes the run_id of the
  // other kind.
  void ImportOpeningBalances(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const;
  void ListOpeningBalanceImports(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id,
                                 const api::ListOpeningBalanceImportsParams& params) const;
  // Undo is asked for one whole import. There is no argument that picks a single balance out of
  // it.
  void UndoOpeningBalanceImport(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view import_id,
                                const api::UndoOpeningBalanceImportParams& params) const;

  // Exports to the accountant (charge_export_handlers.cpp).
  void ListChargeExports(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id,
                         const api::ListChargeExportsParams& params) const;
  // Has exactly the signature of CreateChargeExport. The compiler cannot tell the two apart when
  // they are bound to routes, so a mix-up would turn a preview into an export without any build
  // error.
  void PreviewChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const;
  // No export id goes in. The client needs the id afterwards for GetChargeExport and
  // DownloadChargeExport, so the answer or the list of exports is where it has to learn it.
  void CreateChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const;
  // Names neither an export nor a charge, so what is to be exported again has to be read from
  // `req`.
  void ReexportCharges(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  // Shares its two ids with DownloadChargeExport, but the two have separate params, so looking at
  // an export and fetching its file remain separate requests.
  void GetChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view export_id,
                       const api::GetChargeExportParams& params) const;
  void DownloadChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view export_id,
                            const api::DownloadChargeExportParams& params) const;
  void ListInvoiceReconciliations(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id,
                                  const api::ListInvoiceReconciliationsParams& params) const;
  void CreateInvoiceReconciliation(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id) const;
  // When a file is streamed while it is being produced, the status is sent before the last row. A
  // failure midway can then no longer become an error answer, and `log` is the place left to
  // report it.
  void ExportPayments(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const api::ExportPaymentsParams& params) const;

  // The fiscal documents: the driver codes offered in the billing settings, the document list,
  // retry, void and the takings totals (cash_handlers.cpp).
  const fiscal::Service* fiscal = nullptr;
  // The cash desk: registers and sessions (cash_handlers.cpp).
  const cash::Service* cash = nullptr;

  // The marina's public profile and its photos (profile_handlers.cpp).
  profile::Service* profiles = nullptr;
  // The berth-rights register and the concession card (rights_handlers.cpp).
  const rights::Service* rights = nullptr;
  // The online booking settings, texts and quotas (online_settings_handlers.cpp).
  const onlineconf::Service* online_conf = nullptr;
  // The booking channels and the reservations they sent (channel_handlers.cpp).
  const channel::Service* channels = nullptr;
  // The desk of online bookings (online_booking_handlers.cpp).
  const booking::Service* booking = nullptr;
  // The management reports (report_handlers.cpp).
  const report::Service* reports = nullptr;

  // The public profile draft, its publication, preview and photos (profile_handlers.cpp).
  void GetMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const;
  // Works on the draft. Publication is an operation of its own, so a client that wants a change to
  // be seen by the public has to follow this call with PublishMarinaProfile.
  void PutMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id,
                        const api::PutMarinaProfileParams& params) const;
  void PublishMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::PublishMarinaProfileParams& params) const;
  // Takes the marina id and no id of a publication, so there is one public profile to withdraw and
  // no choice among earlier ones.
  void UnpublishMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id,
                              const api::UnpublishMarinaProfileParams& params) const;
  // A preview has its own operation and params, so looking at the draft does not require
  // publishing it first.
  void PreviewMarinaProfile(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::PreviewMarinaProfileParams& params) const;
  // The file id by which GetProfilePhoto and DeleteProfilePhoto find the photo does not exist
  // before the upload, so it cannot be an argument and has to reach the client through an answer.
  void UploadProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const;
  // The marina id is passed along with the file id so that the photo can be looked up within its
  // marina. A lookup by file id alone would drop that scope.
  void GetProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view file_id) const;
  // Removes one photo by its id and leaves the rest of the profile to the other operations. Unlike
  // reading the photo, it also receives params.
  void DeleteProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view file_id,
                          const api::DeleteProfilePhotoParams& params) const;

  // Instance metadata, sessions and the caller's own account.
  void GetMeta(const Context& ctx, ResponseWriter& w, Request& req) const;
  // Neither a marina nor a user is in the signature. Who is logging in has to be found from the
  // request itself, and there may be no session yet when this runs.
  void Login(const Context& ctx, ResponseWriter& w, Request& req) const;
  void Logout(const Context& ctx, ResponseWriter& w, Request& req) const;
  // The account is the caller's own: with no user id among the arguments, this method and UpdateMe
  // cannot be pointed at somebody else's account through the path. Adding such an id would change
  // who they can reach.
  void GetMe(const Context& ctx, ResponseWriter& w, Request& req) const;
  void UpdateMe(const Context& ctx, ResponseWriter& w, Request& req) const;
  // For a caller who is changing their own password. A reset started for another user goes through
  // SendMemberPasswordReset, which does take a user id.
  void ChangePassword(const Context& ctx, ResponseWriter& w, Request& req) const;
  // First half of a reset that ConfirmPasswordReset completes in a later request. Handler's
  // methods are const and its fields are fixed after wiring, so whatever links the two requests
  // has to live in a service or travel with the client, not in this struct.
  void RequestPasswordReset(const Context& ctx, ResponseWriter& w, Request& req) const;
  void ConfirmPasswordReset(const Context& ctx, ResponseWriter& w, Request& req) const;
  // Enrolling takes two requests, this one and then ConfirmTotp. A client can stop between them,
  // so an enrolment that was begun but not confirmed is a normal state and not an error.
  void EnrollTotp(const Context& ctx, ResponseWriter& w, Request& req) const;
  void ConfirmTotp(const Context& ctx, ResponseWriter& w, Request& req) const;
  void DisableTotp(const Context& ctx, ResponseWriter& w, Request& req) const;
  // A separate request from enrolling, so recovery codes can be renewed without going through
  // EnrollTotp and ConfirmTotp again.
  void RegenerateRecoveryCodes(const Context& ctx, ResponseWriter& w, Request& req) const;
  // The live events of a marina.
  void Stream(const Context& ctx, ResponseWriter& w, Request& req,
              const api::StreamParams& params) const;

  // Mooring contracts and their instalment plans (contract_handlers.cpp).
  void ListContracts(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                     const api::ListContractsParams& params) const;
  // Takes the marina only. The contract's id, needed by the three operations that follow, comes
  // into being here.
  void CreateContract(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  void GetContract(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                   std::string_view contract_id) const;
  void UpdateContract(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view contract_id,
                      const api::UpdateContractParams& params) const;
  // Instalments have no id of their own in this interface. They are reached through their contract
  // and listed as its plan.
  void ListContractInstallments(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view contract_id) const;

  // Event types.
  void ListEventTypes(const Context& ctx, ResponseWriter& w, Request& req) const;

  // Organisations, their owners and marinas (tenancy_handlers.cpp).
  void ListOrganizations(const Context& ctx, ResponseWriter& w, Request& req) const;
  // The scope here is the organisation, which stands above its marinas. org_id is a string_view
  // like marina_id, so passing a marina's id by mistake compiles.
  void UpdateOrganization(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view org_id,
                          const api::UpdateOrganizationParams& params) const;
  void ListOrgOwners(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view org_id) const;
  // The user to be added is not an argument and has to come from `req`, whereas RemoveOrgOwner
  // gets the user id from the path.
  void AddOrgOwner(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view org_id) const;
  // Needs both ids because ownership is a relation between a user and an organisation. The user id
  // alone would not say which ownership is meant.
  void RemoveOrgOwner(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view org_id, std::string_view user_id) const;
  void ListMarinas(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view org_id) const;
  // Scoped by the organisation because the marina has no id yet. From GetMarina on, the marina's
  // own id is used and the organisation is no longer passed, so code that needs it has to find it
  // from the marina.
  void CreateMarina(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view org_id) const;
  void GetMarina(const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) const;
  void UpdateMarina(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::UpdateMarinaParams& params) const;
  // Customers and vessels have an unarchive operation next to the archive one. Marinas do not have
  // one in this struct, so a client cannot take this step back through a matching call.
  void ArchiveMarina(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id) const;

  // Members of a marina.
  void ListMembers(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) const;
  // As with organisation owners, the new member is not named by an argument and has to be read
  // from `req`.
  void AddMember(const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) const;
  // A member is addressed by the user's id together with the marina's. The pair identifies the
  // membership, since the same user can be a member of more than one marina.
  void UpdateMember(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view user_id) const;
  void RemoveMember(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view user_id) const;
  // Starts a reset for another user, chosen by id within the marina. RequestPasswordReset in the
  // account group has no such argument.
  void SendMemberPasswordReset(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view user_id) const;

  // API keys, pairing codes and paired devices of a marina.
  void ListApiKeys(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) const;
  // Keys are created, listed and revoked here but not edited, so a key that needs different
  // properties is replaced by a new one.
  void CreateApiKey(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) const;
  void RevokeApiKey(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view key_id) const;
  // A pairing code is only created here and has no id in later calls. What is listed and revoked
  // afterwards is the device, by its device_id.
  void CreatePairingCode(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id) const;
  void ListDevices(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) const;
  // Acts on a device that is already paired, and not on a pairing code that has yet to be used.
  void RevokeDevice(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view device_id) const;

  // Webhook endpoints and deliveries of a marina.
  void ListWebhookEndpoints(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const;
  // Takes no endpoint id. The seven operations after it do, and each also gets the marina, so an
  // endpoint can be looked up within its marina.
  void CreateWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const;
  void GetWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view endpoint_id) const;
  // Deleting, rotating the secret and testing work on the same pair of ids without params. This
  // one also receives its own.
  void UpdateWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view endpoint_id,
                             const api::UpdateWebhookEndpointParams& params) const;
  void DeleteWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view endpoint_id) const;
  // Separate from UpdateWebhookEndpoint, so an ordinary edit and a change of the secret are
  // different requests. A receiver that checks signatures with the old secret has to be given the
  // new one after this call.
  void RotateWebhookSecret(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view endpoint_id) const;
  void TestWebhookEndpoint(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view endpoint_id) const;
  // Deliveries are listed for one endpoint at a time. To see those of a whole marina, a client
  // goes through the list of endpoints.
  void ListWebhookDeliveries(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view endpoint_id,
                             const api::ListWebhookDeliveriesParams& params) const;
  // The ids run from wide to narrow: marina, endpoint, delivery. Passing all three makes it
  // possible to recognise a delivery that exists but belongs to another endpoint, which the
  // delivery id alone would not reveal.
  void RedeliverWebhook(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view endpoint_id,
                        std::string_view delivery_id) const;

  // Harbour maps and settings of a marina.
  void ListMaps(const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) const;
  void CreateMap(const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) const;
  // Takes no map id because an order concerns the marina's maps together. The new order has to be
  // read from `req`.
  void ReorderMaps(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) const;
  void GetMap(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
              std::string_view map_id) const;
  // Saving gets params, which ValidateMap does without although both name the same map.
  void SaveMap(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               std::string_view map_id, const api::SaveMapParams& params) const;
  void DeleteMap(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 std::string_view map_id, const api::DeleteMapParams& params) const;
  // A check that is separate from SaveMap, so a client can learn about problems without asking for
  // anything to be stored.
  void ValidateMap(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view map_id) const;
  void GetHarborSettings(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id) const;
  void UpdateHarborSettings(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::UpdateHarborSettingsParams& params) const;
  // Map export and import, generation, backgrounds, concession outlines, the berth import, the
  // berth list and the berth groups.
  void ImportMap(const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) const;
  // Export names an existing map, while ImportMap is given the marina alone. The two are therefore
  // not mirror images: an import does not say through its path which map it should go into.
  void ExportMap(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 std::string_view map_id, const api::ExportMapParams& params) const;
  void GenerateMapElements(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view map_id) const;
  // Yields a file that GetMapBackground later asks for by file_id. The id is not known before the
  // upload, so it is not among the arguments.
  void UploadMapBackground(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view map_id) const;
  // Takes the map as well as the file, three ids in all, so a background can be checked to belong
  // to that map and not only to the marina.
  void GetMapBackground(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view map_id,
                        std::string_view file_id) const;
  // GeoJSON writes a position as longitude first and latitude second: [9.2, 44.3] lies at 44.3
  // degrees north. Reading the pair the other way round gives a valid but wrong place, so the
  // mistake shows up as a misplaced outline and not as an error.
  void ConvertConcessionGeojson(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view map_id) const;
  // Aimed at one map and without a run id, unlike the runs made by CreateImport. UndoImport takes
  // a run_id, and nothing in this signature provides one.
  void ImportBerthsCsv(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view map_id,
                       const api::ImportBerthsCsvParams& params) const;
  // Has no map id, so the list is asked for at the level of the marina and not of one map.
  void ListBerths(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  const api::ListBerthsParams& params) const;
  void ListBerthGroups(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  // Groups belong to the marina, not to a map: none of the four group operations takes a map id.
  void CreateBerthGroup(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const;
  void UpdateBerthGroup(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view group_id,
                        const api::UpdateBerthGroupParams& params) const;
  // Removes the group named by group_id. The berths themselves are not among the arguments.
  void DeleteBerthGroup(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view group_id,
                        const api::DeleteBerthGroupParams& params) const;
  // Customers of a marina and their consents.
  void ListCustomers(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListCustomersParams& params) const;
  // The id for all later calls on this customer, including consents, overview and messages, comes
  // from this step.
  void CreateCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  void GetCustomer(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                   std::string_view customer_id) const;
  void UpdateCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view customer_id,
                      const api::UpdateCustomerParams& params) const;
  // Has the same signature as UnarchiveCustomer but the opposite effect, so exchanging the two
  // where they are bound would go unnoticed by the compiler.
  void ArchiveCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view customer_id) const;
  void UnarchiveCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view customer_id) const;
  void ListConsents(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view customer_id) const;
  // Consents can be recorded and listed but not edited or removed, so a change of mind is a
  // further record and the earlier one stays as history.
  void RecordConsent(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view customer_id) const;
  // Vessels of a marina (vessel_handlers.cpp).
  void ListVessels(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, const api::ListVesselsParams& params) const;
  // A vessel's parties and measurements have operations of their own, which need the vessel's id
  // and so can only follow this one.
  void CreateVessel(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) const;
  void GetVessel(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 std::string_view vessel_id) const;
  void UpdateVessel(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view vessel_id,
                    const api::UpdateVesselParams& params) const;
  // Takes no id of a single party: the request is for the vessel's parties as a set. Leaving
  // somebody out of the body is therefore not the same as leaving them unchanged.
  void ReplaceVesselParties(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view vessel_id,
                            const api::ReplaceVesselPartiesParams& params) const;
  // Separate from UpdateVessel and without params, so recording a measurement and editing the
  // vessel's data are different requests.
  void RecordVesselMeasurement(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view vessel_id) const;
  // Archiving can be taken back with UnarchiveVessel, which is given the same two ids.
  void ArchiveVessel(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view vessel_id) const;
  void UnarchiveVessel(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view vessel_id) const;

  // Identity and vessel documents and their files (registry_document_handlers.cpp).
  void ListDocuments(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListDocumentsParams& params) const;
  // Creates the record and not the file. UploadDocumentFile needs a document_id, so the record has
  // to exist before a file can be attached to it.
  void CreateDocument(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  void GetDocument(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view document_id) const;
  void UpdateDocument(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view document_id,
                      const api::UpdateDocumentParams& params) const;
  // Addresses the record. To drop the file and keep the record there is DeleteDocumentFile, so the
  // two should not be exchanged when one of them is called for cleaning up.
  void DeleteDocument(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view document_id,
                      const api::DeleteDocumentParams& params) const;
  // Comes after CreateDocument, whose id it needs. A document without a file is therefore a state
  // that readers such as GetDocumentFile have to expect.
  void UploadDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view document_id,
                          const api::UploadDocumentFileParams& params) const;
  // Names the document and not a file id, so a document has at most one file as far as this
  // interface can express.
  void DeleteDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view document_id) const;
  // Makes the address of the file in one request, while GetDocumentFile serves the content in
  // another. The file can be uploaded anew or deleted between the two, so having an address does
  // not guarantee that a file is still there.
  void CreateDocumentFileURL(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view document_id) const;
  void GetDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view document_id,
                       const api::GetDocumentFileParams& params) const;

  // Customer merge and anonymisation (customer_merge_handlers.cpp).
  void MergeCustomers(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view customer_id,
                      const api::MergeCustomersParams& params) const;
  // Unlike archiving, this has no counterpart that reverses it. Code that offers both should not
  // treat them as two strengths of the same action.
  void AnonymizeCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view customer_id) const;

  // The customer page and the customer's personal-data export (customer_overview_handlers.cpp).
  void GetCustomerOverview(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view customer_id) const;
  // Covers one customer's personal data, so what it gathers has to stay within the customer and
  // the marina named by the two ids.
  void ExportCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view customer_id) const;

  // Signature requests, paper signing and the provider settings (signature_handlers.cpp).
  void ListSignatureRequests(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::ListSignatureRequestsParams& params) const;
  // `Request` without a qualifier is the HTTP request, through the using-declaration above. The
  // signature request of the domain has to be written signature::Request, as in SignatureReply.
  // The argument `id` names the latter.
  void GetSignatureRequest(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view id) const;
  // One of the changes to an existing request. SignatureReply exists to answer with the request's
  // new version as ETag, so that the client's next change can refer to the current state.
  void CancelSignatureRequest(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view id,
                              const api::CancelSignatureRequestParams& params) const;
  void RemindSignatureRequest(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view id,
                              const api::RemindSignatureRequestParams& params) const;
  // Paper signing takes two steps: the scan is uploaded here and ConfirmPaperSignature is a
  // separate request. A request with a scan but no confirmation is thus a possible state.
  void UploadPaperScan(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view id) const;
  // Confirming is not implied by the upload. Unlike UploadPaperScan, it gets params.
  void ConfirmPaperSignature(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view id,
                             const api::ConfirmPaperSignatureParams& params) const;
  void GetSignatureSettings(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const;
  // The settings are addressed by the marina alone and have nothing to do with a single request,
  // so no id follows.
  void UpdateSignatureSettings(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id,
                               const api::UpdateSignatureSettingsParams& params) const;
  // ETag of the request's version and 200 with the request.
  void SignatureReply(ResponseWriter& w, const signature::Request& r) const;

  // Deadlines and their reminder policies (deadline_handlers.cpp).
  void ListDeadlines(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListDeadlinesParams& params) const;
  // Changes one deadline by its id. The reminder policies are handled by the two methods after it
  // and are not reached through a deadline.
  void UpdateDeadline(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view deadline_id,
                      const api::UpdateDeadlineParams& params) const;
  void ListDeadlinePolicies(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const;
  // Policies have no ids in this interface, so they are sent as a whole. A client that wants to
  // change one of them has to read the list first and send the others back with it.
  void ReplaceDeadlinePolicies(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id) const;
  // Names no single deadline, so it concerns the marina's register as a whole.
  void SyncDeadlines(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id) const;

  // The office work list (worklist_handlers.cpp).
  void ListWorklist(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::ListWorklistParams& params) const;
  // A work item has no id of its own and is identified by its source, a type and an id together.
  // Both are needed, because the same source_id could occur under two types. The type is plain
  // text, so an unknown value is a case to handle at run time.
  void UpdateWorkItem(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view source_type,
                      std::string_view source_id) const;
  // Communications, their recipients and a customer's messages (comms_handlers.cpp).
  void ListCommunications(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id,
                          const api::ListCommunicationsParams& params) const;
  // Starts the life of a communication. Changing, previewing, sending, scheduling and cancelling
  // are all separate requests that need its id.
  void CreateCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const;
  void GetCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view id) const;
  // The version that CommReply sends as ETag lets a client say which state it is changing, so two
  // people editing the same communication can be told apart.
  void UpdateCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view id,
                           const api::UpdateCommunicationParams& params) const;
  // Takes no params, unlike sending and scheduling, and is a request apart from them, so a
  // communication can be looked at before it goes out.
  void PreviewCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view id) const;
  // Sending and scheduling have separate operations and params. Choosing the wrong one decides
  // whether messages go out on this request or wait, so they should not be folded together behind
  // one default.
  void SendCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view id,
                         const api::SendCommunicationParams& params) const;
  void ScheduleCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view id,
                             const api::ScheduleCommunicationParams& params) const;
  // Applies to the communication as a whole: there is no argument for a single recipient.
  void CancelCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view id,
                           const api::CancelCommunicationParams& params) const;
  // JSON pages, or with the format "csv" every recipient as one streamed file.
  void ListCommunicationRecipients(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view id,
                                   const api::ListCommunicationRecipientsParams& params) const;
  // Looks from the customer's side: the second id is a customer's here, while the methods before
  // it take the id of a communication.
  void ListCustomerMessages(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view customer_id,
                            const api::ListCustomerMessagesParams& params) const;
  // Answers the communication of `step` with its version as ETag, or the step's error.
  void CommReply(const Context& ctx, ResponseWriter& w, Request& req, int status,
                 const std::function<comms::Communication()>& step) const;

  // CSV import runs (import_handlers.cpp).
  void ListImports(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, const api::ListImportsParams& params) const;
  // Relies on two fields together, imports for the registry of imports and import_env for what a
  // run works with.
  void CreateImport(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) const;
  // A run has an id of its own, separate from whatever records it brought in, so it can be looked
  // up after the request that started it is over.
  void GetImport(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 std::string_view run_id) const;
  // Works on the run and not on single rows. It takes the same run_id as GetImport, plus params.
  void UndoImport(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  std::string_view run_id, const api::UndoImportParams& params) const;

  // The audit log of a marina.
  void ListAuditLog(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::ListAuditLogParams& params) const;

  // The catalogue of a marina: pricing settings, revenue classes, items, berth categories and
  // the customer-category counts (catalog_handlers.cpp).
  void GetPricingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const;
  // Pricing settings are one set for each marina, found without any further id.
  void UpdatePricingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::UpdatePricingSettingsParams& params) const;
  void ListRevenueClasses(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id,
                          const api::ListRevenueClassesParams& params) const;
  // The class id used by UpdateRevenueClass and DeleteRevenueClass is not known yet, so only the
  // marina is given.
  void CreateRevenueClass(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const;
  void UpdateRevenueClass(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view class_id,
                          const api::UpdateRevenueClassParams& params) const;
  void DeleteRevenueClass(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view class_id,
                          const api::DeleteRevenueClassParams& params) const;
  void ListItems(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 const api::ListItemsParams& params) const;
  // Items made here are the ones whose yard settings are read and written further down by item_id.
  void CreateItem(const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id) const;
  void GetItem(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               std::string_view item_id) const;
  void UpdateItem(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  std::string_view item_id, const api::UpdateItemParams& params) const;
  // Yard settings hang on the same item_id, so a change to how items are deleted has to consider
  // them too.
  void DeleteItem(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                  std::string_view item_id, const api::DeleteItemParams& params) const;
  void ListBerthCategories(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::ListBerthCategoriesParams& params) const;
  // Only counts are offered: customer categories have no create, update or delete operation here,
  // unlike the berth categories around this method.
  void ListCustomerCategoryCounts(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id) const;
  void CreateBerthCategory(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const;
  void UpdateBerthCategory(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view category_id,
                           const api::UpdateBerthCategoryParams& params) const;
  void DeleteBerthCategory(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view category_id,
                           const api::DeleteBerthCategoryParams& params) const;
  // Names no category, so it concerns the berth categories of the marina as a whole and not one
  // chosen entry.
  void SyncBerthCategories(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const;

  // Occupancy settings, blocks, releases and closures (occupancy_handlers.cpp).
  void GetOccupancySettings(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const;
  // Settings of the ledger for the whole marina. Blocks, releases and closures are separate
  // records with ids of their own.
  void UpdateOccupancySettings(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id,
                               const api::UpdateOccupancySettingsParams& params) const;
  void CreateBlock(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) const;
  // A block is addressed by an allocation_id, so in the ledger it is an allocation like those that
  // GetAllocation returns. The id alone does not say that it is a block, and the id of another
  // kind of allocation would be accepted by the signature just as well.
  void DeleteBlock(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view allocation_id,
                   const api::DeleteBlockParams& params) const;
  void ListReleases(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::ListReleasesParams& params) const;
  void CreateRelease(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id) const;
  // A release is revoked, whereas a block or a closure is deleted. The id is that of the release
  // and not of the allocation it concerns.
  void RevokeRelease(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view release_id,
                     const api::RevokeReleaseParams& params) const;
  void ListClosures(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::ListClosuresParams& params) const;
  // Closures have their own closure_id and are listed separately, so they should not be confused
  // with blocks, which go by allocation_id.
  void CreateClosure(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id) const;
  void DeleteClosure(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view closure_id,
                     const api::DeleteClosureParams& params) const;
  // Moves, swaps, area layouts and their undo (occupancy_move_handlers.cpp).
  void MoveAllocation(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  // A swap needs two allocations, and neither is an argument. Both have to come from `req`, while
  // the single marina_id means that they are sought in the same marina.
  void SwapAllocations(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  // The layout is saved for one area in one request, so several allocations can change together.
  void SaveAreaLayout(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view area_id) const;
  // The undo_id names a past change and not an allocation, which lets one operation serve moves,
  // swaps and area layouts alike. The client has to have kept the id from the answer to that
  // change.
  void UndoMove(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                std::string_view undo_id) const;
  // Answers `err` for a request whose dates were malformed, unless the caller may not read the
  // marina: then that refusal, so such a caller learns nothing about the fields.
  void Invalid(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
               const Error& err) const;
  // The placement search and check (occupancy_search_handlers.cpp).
  void SearchOccupancy(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  // Checks a placement that the client already has in mind, whereas SearchOccupancy looks for
  // solutions. Time passes between a check and a booking, so a positive check does not reserve
  // anything.
  void CheckPlacement(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  // Answers with a proposal. SaveAreaLayout takes the same marina and area ids and is the
  // operation that stores a layout.
  void ProposeCompaction(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view area_id) const;
  // Sets `pricing` or `pricing_error` of `out` from a quote of the solution's first resource.
  void PriceSolution(const Context& ctx, std::string_view marina_id, api::OccupancySolution& out,
                     const occupancy::Solution& s, const api::OccupancySearchRequest& body,
                     const occupancy::SearchResult& result) const;
  // The day of a map, a map's occupancy over nights and one allocation
  // (occupancy_view_handlers.cpp).
  void GetMapDay(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                 std::string_view map_id, const api::GetMapDayParams& params) const;
  // Counts in nights, while GetMapDay shows a single day. A vessel that leaves in the morning is
  // present on that day without occupying the following night, so the two views can differ.
  void GetMapOccupancy(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view map_id,
                       const api::GetMapOccupancyParams& params) const;
  // The id is the same kind that DeleteBlock takes, so this can show a block as well as other
  // allocations.
  void GetAllocation(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view allocation_id) const;
  // Print templates and their versions (template_handlers.cpp).
  void ListTemplateKinds(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id) const;
  void ListTemplates(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListTemplatesParams& params) const;
  // Creates the template. Its content is versioned separately, through CreateTemplateVersion and
  // PublishTemplateVersion.
  void CreateTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  void GetTemplate(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                   std::string_view template_id) const;
  // Changes the template itself. Versions are not updated in place here: new content goes into a
  // new version.
  void UpdateTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view template_id,
                      const api::UpdateTemplateParams& params) const;
  void ListTemplateVersions(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view template_id,
                            const api::ListTemplateVersionsParams& params) const;
  // Only the parent template is named, so the identity of the new version is not chosen through
  // the path.
  void CreateTemplateVersion(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view template_id) const;
  // The version arrives as text like the ids, even if it looks like a number, so it has to be
  // interpreted and a value that is not a version has to be expected. It comes after the template
  // because it has a meaning only within it.
  void PublishTemplateVersion(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view template_id,
                              std::string_view template_version) const;

  // Price lists from draft to archive, and the simulator, matrix and coverage tools
  // (price_list_handlers.cpp).
  void ListPriceLists(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const api::ListPriceListsParams& params) const;
  // First stage of a price list. Saving, validating, activating and archiving are separate steps
  // that need the list's id.
  void CreatePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  void GetPriceList(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view list_id) const;
  // DecodePriceListSave reads the body for a save. Its `ok` has to be checked before the request
  // is used: false means that the answer has already been written, so the caller must return and
  // not write another.
  void SavePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view list_id,
                     const api::SavePriceListParams& params) const;
  // Decoding the body has three outcomes to tell apart: ok false, already answered; ok true with a
  // request; and ok true without one, for an empty or null body when allow_empty was passed.
  // Testing the optional alone would confuse the first with the third.
  void ValidatePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view list_id) const;
  void DeletePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view list_id,
                       const api::DeletePriceListParams& params) const;
  // A step of its own after saving, so a stored list is not active merely because it was saved.
  void ActivatePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id, std::string_view list_id,
                         const api::ActivatePriceListParams& params) const;
  // Different from DeletePriceList: archiving is the end of a list's normal life, and an archived
  // list can still be listed or shown.
  void ArchivePriceList(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view list_id,
                        const api::ArchivePriceListParams& params) const;
  // Starts from an existing list, named by list_id, and unlike activating or archiving it takes no
  // params.
  void RenewPriceList(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view list_id) const;
  // Names no list in its path, while the matrix and the coverage each look at one given list.
  void SimulatePrice(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id) const;
  // Looks at a single list, so its result says nothing about other lists of the same marina.
  void GetPriceMatrix(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view list_id,
                      const api::GetPriceMatrixParams& params) const;
  void GetPriceCoverage(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view list_id,
                        const api::GetPriceCoverageParams& params) const;
  // The body of a save or a validation as the service's request: ok false when answered; ok
  // with no request for an empty or null body, which only `allow_empty` callers accept.
  std::optional<pricelist::SaveRequest> DecodePriceListSave(const Context& ctx,
                                                            ResponseWriter& w, Request& req,
                                                            std::string_view marina_id,
                                                            bool allow_empty, bool& ok) const;
  // Belongs with the print templates further up. It names the template but no version, so which
  // content is shown is not decided by the path.
  void PreviewTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view template_id) const;
  // Generated documents (generated_document_handlers.cpp).
  void ListGeneratedDocuments(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id,
                              const api::ListGeneratedDocumentsParams& params) const;
  // Generated documents are a different set from the identity and vessel documents: these take a
  // doc_id, those a document_id, and the two are not interchangeable.
  void GetGeneratedDocument(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view doc_id) const;
  // Link and file are two requests, as they are for presence photos. The link is made here, and
  // the request that follows it arrives at GetGeneratedDocumentFile with params of its own.
  void GetGeneratedDocumentLink(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view doc_id) const;
  void GetGeneratedDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view doc_id,
                                const api::GetGeneratedDocumentFileParams& params) const;
  // Works on an existing doc_id, so a retry concerns the same document and does not ask for a
  // second one.
  void RetryRender(const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view doc_id) const;
  // Presences, their photos and the movements board (presence_handlers.cpp).
  void ListPresences(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListPresencesParams& params) const;
  void RecordPresence(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const api::RecordPresenceParams& params) const;
  // Has no params, unlike RecordPresence, and is kept apart from it, so an arrival that nobody had
  // announced does not need to be forced into the ordinary form.
  void RecordUnexpectedArrival(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id) const;
  // Needs a presence_id, so the presence has to be recorded before its photo can be uploaded. A
  // presence without a photo is therefore normal.
  void UploadPresencePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view presence_id) const;
  void GetPresencePhotoLink(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view presence_id) const;
  // Names the presence and not a file, so the photo is found through its presence.
  void GetPresencePhotoFile(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view presence_id,
                            const api::GetPresencePhotoFileParams& params) const;
  void GetMovements(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const api::GetMovementsParams& params) const;
  // The map print (template_handlers.cpp).
  void PrintMap(const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
                std::string_view map_id, const api::PrintMapParams& params) const;

  // The yard catalogue: formula variables, band tables, the formula check and the yard
  // settings (yard_catalog.cpp).
  void ListFormulaVariables(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id) const;
  // Variables and band tables are separate kinds of record with their own ids, though formulas can
  // draw on both.
  void CreateFormulaVariable(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const;
  void UpdateFormulaVariable(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view variable_id,
                             const api::UpdateFormulaVariableParams& params) const;
  // Formulas may refer to variables, so removing one can matter beyond the record itself.
  // ValidateFormula is the operation that checks a formula.
  void DeleteFormulaVariable(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view variable_id,
                             const api::DeleteFormulaVariableParams& params) const;
  void ListFormulaTables(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id) const;
  void CreateFormulaTable(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id) const;
  // Band tables can be created and updated but, unlike variables, not deleted through this
  // interface.
  void UpdateFormulaTable(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view table_id,
                          const api::UpdateFormulaTableParams& params) const;
  // Takes no id, because the formula to be checks comes with the request. It can therefore be
  // tried out before it is part of any item or package.
  void ValidateFormula(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  void GetYardSettings(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id) const;
  // Written for the marina as a whole. The yard settings of a single item go through
  // PutYardItemSettings instead.
  void PutYardSettings(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id,
                       const api::PutYardSettingsParams& params) const;
  // Work types, qualifications and the yard settings of items (yard_items.cpp).
  void ListWorkTypes(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListWorkTypesParams& params) const;
  void CreateWorkType(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id) const;
  // Work types have no delete operation here, so one that is no longer wanted can only be dealt
  // with by changing it.
  void UpdateWorkType(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view work_type_id,
                      const api::UpdateWorkTypeParams& params) const;
  void ListYardQualifications(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id,
                              const api::ListYardQualificationsParams& params) const;
  void CreateYardQualification(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id) const;
  // As with work types, a qualification is changed and not deleted, so references to its id are
  // not cut off from this side.
  void UpdateYardQualification(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view qualification_id,
                               const api::UpdateYardQualificationParams& params) const;
  void ListYardItems(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, const api::ListYardItemsParams& params) const;
  // The settings hang on the item and have no id of their own. item_id is the second id, as it is
  // in GetItem.
  void GetYardItemSettings(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view item_id) const;
  // Writes the settings of an item without being an update of the item, which remains with
  // UpdateItem.
  void PutYardItemSettings(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view item_id,
                           const api::PutYardItemSettingsParams& params) const;
  // Work packages and their versions (yard_packages.cpp).
  void ListWorkPackages(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id,
                        const api::ListWorkPackagesParams& params) const;
  void CreateWorkPackage(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view marina_id) const;
  void GetWorkPackage(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view package_id,
                      const api::GetWorkPackageParams& params) const;
  // A change to a package is saved as a version of it instead of going through an update method.
  // package_id names the package, so the identity of the new version is not an argument.
  void SaveWorkPackageVersion(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view package_id,
                              const api::SaveWorkPackageVersionParams& params) const;
  // One operation serves both directions. There is no bool in the signature, so the wanted state
  // has to be read from the request.
  void SetWorkPackageActive(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view package_id,
                            const api::SetWorkPackageActiveParams& params) const;
  // Takes no quote id, so a price can be worked out before any quote exists.
  void PreviewYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id) const;
  void ListYardQuotes(const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, const api::ListYardQuotesParams& params) const;
  // Gets params, as CreateTerminationCharge does and CreateCharge does not, so not every create
  // operation has the same shape.
  void CreateYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id,
                       const api::CreateYardQuoteParams& params) const;
  void GetYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view quote_id) const;
  // Has the same shape as the recompute, send, accept and decline operations, each with its own
  // params. Keeping them apart means that an edit does not also move the quote to another stage.
  void UpdateYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view quote_id,
                       const api::UpdateYardQuoteParams& params) const;
  // Recomputing is asked for explicitly. The figures of a quote that a customer has already seen
  // should not change as a side effect of reading it.
  void RecomputeYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view quote_id,
                          const api::RecomputeYardQuoteParams& params) const;
  void SendYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view quote_id,
                     const api::SendYardQuoteParams& params) const;
  // Accepting and declining are opposite outcomes with matching arguments, distinguished only by
  // the params type, so care is needed where they are bound.
  void AcceptYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view quote_id,
                       const api::AcceptYardQuoteParams& params) const;
  void DeclineYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view quote_id,
                        const api::DeclineYardQuoteParams& params) const;
  // Reads by the same ids as GetYardQuote but answers with a PDF, so its success is a file and not
  // the JSON form of the quote.
  void GetYardQuotePdf(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view quote_id) const;
};

// The admin area of the router: the bound operations of `handler`.
std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::admin
