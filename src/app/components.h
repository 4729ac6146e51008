// The components the application wires, as fields in wiring order. They are destroyed in the
// reverse order, so each component outlives everything built after it (and may be used by it).
#pragma once

#include <memory>

#include "app/authenticator.h"
#include "app/seams.h"
#include "csvimport/registry.h"
#include "domain/apikey/service.h"
#include "domain/auth/import_access.h"
#include "domain/auth/service.h"
#include "domain/device/service.h"
#include "domain/audit/audit.h"
#include "domain/catalog/service.h"
#include "domain/charge/service.h"
#include "domain/collect/service.h"
#include "domain/comms/service.h"
#include "domain/contract/presence_hooks.h"
#include "domain/contract/service.h"
#include "domain/pricelist/service.h"
#include "domain/rights/holder_issuer.h"
#include "domain/rights/service.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/booking/service.h"
#include "domain/portal/service.h"
#include "domain/channel/fakechannel/channel.h"
#include "domain/channel/service.h"
#include "domain/customer/service.h"
#include "domain/deadline/service.h"
#include "domain/document/service.h"
#include "domain/docs/service.h"
#include "domain/vessel/service.h"
#include "domain/auditlog/auditlog.h"
#include "domain/event/broker.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "filestore/store.h"
#include "domain/event/dispatcher.h"
#include "domain/event/outbox.h"
#include "domain/event/relay.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/settings.h"
#include "domain/magiclink/magiclink.h"
#include "domain/marina/embed_cache.h"
#include "domain/marina/service.h"
#include "domain/meta/meta.h"
#include "domain/occupancy/service.h"
#include "domain/payment/service.h"
#include "domain/payment/worklist.h"
#include "domain/cash/service.h"
#include "domain/fiscal/service.h"
#include "domain/paydriver/registry.h"
#include "domain/signature/service.h"
#include "domain/maintenance/service.h"
#include "domain/storage/service.h"
#include "domain/utility/service.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/reservation/service.h"
#include "domain/rental/handover/service.h"
#include "domain/workorder/service.h"
#include "domain/yardplan/service.h"
#include "domain/lifting/service.h"
#include "domain/presence/service.h"
#include "domain/report/service.h"
#include "domain/sensor/fakesensor/fakesensor.h"
#include "domain/sensor/service.h"
#include "domain/sensor/watch/service.h"
#include "domain/webhook/delivery.h"
#include "domain/webhook/service.h"
#include "domain/profile/service.h"
#include "domain/yardquote/service.h"
#include "http/client/client.h"
#include "http/middleware/idempotency.h"
#include "http/middleware/store_idempotency.h"
#include "http/server/server.h"
#include "http/sse/replay.h"
#include "http/sse/server.h"
#include "jobs/runner.h"
#include "store/locks.h"

namespace vorlo::http::router {
class Router;
}  // namespace vorlo::http::router

namespace vorlo::app {

struct Components {
  // Foundations and accounts: the mail transport, then the mail service, which is also the
  // account service's Mailer.
  std::shared_ptr<notify::Transport> mail_transport;
  std::shared_ptr<notify::Service> mail;
  // Foundations. The encrypted file store over "files" in the data directory, for every
  // service that keeps files; the import registry, to which the importing domains add their
  // handlers as they are wired.
  std::unique_ptr<filestore::Store> files;
  std::unique_ptr<csvimport::Registry> imports;
  // The import runs' audit writer, over the audit writer below.
  std::unique_ptr<auth::ImportAuditLog> import_audit;
  // Foundations: the one outbox every service writes its events through, and the audit
  // writer every service records its changes with.
  std::unique_ptr<event::Outbox> outbox;
  std::unique_ptr<audit::Writer> audit;
  // Accounts: authentication, self-service and the owner bootstrap; the HTTP authenticator
  // over it.
  std::unique_ptr<auth::Service> accounts;
  std::unique_ptr<ServiceAuthenticator> authenticator;
  std::unique_ptr<AccountDeviceSessions> device_sessions;
  std::unique_ptr<apikey::Service> api_keys;
  std::unique_ptr<device::Service> devices;
  std::unique_ptr<TeamAccounts> team_accounts;
  std::unique_ptr<team::Service> team;
  // Foundations and accounts: organisations and marinas.
  std::unique_ptr<marina::Service> marinas;
  std::unique_ptr<occupancy::Service> occupancy;
  // Harbour to contracts: the access links of quotes, renewals, signatures and unsubscribing.
  std::unique_ptr<magiclink::Service> links;
  // The charge ledger; the contract and rights hooks join with origin billing.
  std::unique_ptr<charge::Service> charges;
  // Harbour to contracts: signature requests of generated documents; it hooks into the
  // document service, which is released before it.
  std::unique_ptr<signature::Service> signatures;
  // The berth-rights register; the charge ledger's billing hooks join with holder billing.
  std::unique_ptr<rights::Service> rights;
  // Online booking: the marina's booking settings, published texts and group quotas.
  std::unique_ptr<onlineconf::Service> online_conf;
  // The public booking flow; also the contract service's online hooks.
  std::unique_ptr<booking::Service> booking;
  // The customer portal: sign-in links, sessions and the customer's own transits.
  std::unique_ptr<portal::Service> portal;
  // The booking channels (also the event sink "channels") and, in development with its
  // switch, the in-memory channel "fake".
  std::shared_ptr<channel::Service> channels;
  std::shared_ptr<channel::fakechannel::Channel> fake_channel;
  // The register as the contract instalment job's issuer of holder instalments.
  std::unique_ptr<rights::HolderIssuer> holder_issuer;

  // Harbour: the maps with their documents, and the harbour settings.
  std::unique_ptr<harbor::MapService> maps;
  std::unique_ptr<harbor::SettingsService> harbor_settings;

  // Harbour to contracts: the customer registry.
  std::unique_ptr<customer::Service> customers;
  // Harbour to contracts: the catalogue (pricing settings, revenue classes, items, berth
  // categories).
  std::unique_ptr<catalog::Service> catalog;
  // Harbour to contracts: the price lists, from draft to archive, and the quotes against them.
  std::unique_ptr<pricelist::Service> price_lists;
  // Harbour to contracts: the vessel registry and the identity and vessel documents.
  std::unique_ptr<vessel::Service> vessels;
  std::unique_ptr<document::Service> documents;
  // Reports and presence: the management reports.
  std::unique_ptr<report::Service> reports;
  // Reports and presence: the vessels' arrivals and departures, photos and the movements board.
  std::unique_ptr<presence::Service> presence;
  // Harbour to contracts: the deadline register, its reminder policies, sync and notices.
  std::unique_ptr<deadline::Service> deadlines;
  // Harbour to contracts: customer communications and their send job. Declared before the
  // document service, which holds its data source, so that it is destroyed after it.
  std::unique_ptr<comms::Service> comms;
  // Harbour to contracts: the contract service (creation, plans, detail and lists).
  std::unique_ptr<contract::Service> contracts;
  std::unique_ptr<contract::QuoteExpiry> quote_expiry;  // the expiry run's quote step
  // The contract service as the occupancy ledger's move pricer.
  std::unique_ptr<occupancy::MovePricer> move_pricer;
  // The contract service as the presence register's hooks: recordings move transits.
  std::unique_ptr<contract::PresenceHooks> presence_hooks;
  // Harbour to contracts: the document service (print templates, built-ins, rendering).
  std::unique_ptr<docs::Service> docs;
  // Billing: the contracts and the register as the owners of the instalments whose charges the
  // payments ledger follows, and the payments ledger as the register's charge settler.
  std::unique_ptr<app::ContractInstallmentOwner> contract_owner;
  std::unique_ptr<app::RightsInstallmentOwner> rights_owner;
  // Billing: the payments ledger (shared: the charge ledger holds it as its credit granter).
  std::shared_ptr<payment::Service> payments;
  // Billing: the fiscal documents (the payments ledger's FiscalRecorder) and the cash desk
  // (its CashSessions).
  std::shared_ptr<fiscal::Service> fiscal;
  std::shared_ptr<cash::Service> cash;
  // Billing: the office work list of collections (until the payment service takes it in).
  std::unique_ptr<payment::WorklistService> worklist;
  // Storage and upkeep: equipment, maintenance plans and tasks.
  std::unique_ptr<maintenance::Service> maintenance;
  // Storage: storage contracts, area plans and arrangement.
  std::unique_ptr<storage::Service> storage;
  // Utility meters, readings, consumptions and their charging.
  std::unique_ptr<utility::Service> utilities;
  // Rental: units, skippers, formulas, extras, settings and quotes.
  std::unique_ptr<rental::fleet::Service> rental_fleet;
  // Rental bookings and blocks; the hold expiry job.
  std::unique_ptr<rental::reservation::Service> rental_bookings;
  // The rental handover and the deposit hooks it gives the collection service.
  std::unique_ptr<rental::handover::Service> rental_handover;
  std::shared_ptr<collect::RentalDepositHooks> rental_deposit_hooks;
  std::unique_ptr<rental::fleet::PreauthChecker> rental_preauth;
  // The payment drivers (the card driver first, then the extensions' and the manual one) and
  // the collection service over them.
  std::unique_ptr<paydriver::Registry> payment_drivers;
  std::unique_ptr<collect::Service> collect;
  // Dunning: the contract service's arrears suspension, handed to the collection service.
  std::unique_ptr<collect::ArrearsSuspender> arrears;
  // Dunning: the pay-link requests of reminder mails, made by the collection service itself.
  std::unique_ptr<collect::ReminderRequests> reminder_requests;
  // Yard: the yard catalogue, its formulas and settings, and the yard quotes.
  std::unique_ptr<yardquote::Service> yard_quotes;
  // Work orders of the yard; priced through the yard-quote service.
  std::unique_ptr<workorder::Service> work_orders;
  std::unique_ptr<yardplan::Service> yard_plan;
  // Lift bookings: the work orders' booking canceller and the move-request event sink.
  std::shared_ptr<lifting::Service> lifting;
  // Sensors and profiles: the public marina profiles.
  std::unique_ptr<profile::Service> profiles;

  // Sensors: the polled-source drivers' outgoing client, the development source (when
  // registered), the wake channel the sensor watch reads, the sensor service and the watch
  // (the occupancy service's sensor reader; its debounce thread stops with it).
  std::unique_ptr<http::client::Client> sensor_egress;
  std::shared_ptr<sensor::fakesensor::Source> fake_sensor_source;
  std::shared_ptr<jobs::WakeSignal> sensor_wake;
  std::unique_ptr<sensor::Service> sensors;
  std::unique_ptr<sensor::watch::Service> sensor_watch;

  // Events: the in-process broker and the replay bus over it (or over the extensions' bus).
  std::shared_ptr<event::Broker> broker;
  std::shared_ptr<http::sse::ReplayBus> bus;
  // The webhook fan-out (first sink) and the wake signal of the delivery job it feeds; the
  // webhook service raises the same signal; the deliverer posts through the egress client.
  std::shared_ptr<jobs::WakeSignal> webhook_wake;
  std::unique_ptr<webhook::Service> webhooks;
  std::unique_ptr<auditlog::Service> audit_log;
  std::unique_ptr<webhook::Deliverer> webhook_deliverer;
  std::shared_ptr<webhook::FanOutSink> webhook_fanout;
  std::unique_ptr<event::Dispatcher> dispatcher;
  // Only with a PostgreSQL URL: the live events of every process on the database (Run starts it).
  std::unique_ptr<event::LiveRelay> live_relay;

  // Jobs and HTTP.
  // The named locks of job runs; on PostgreSQL they also span server processes.
  std::unique_ptr<store::AdvisoryLocks> locks;
  std::unique_ptr<jobs::Runner> jobs;
  std::unique_ptr<http::sse::Server> event_stream;
  std::unique_ptr<http::middleware::IdempotencyStore> idempotency;
  // The capability document, built once; the embed origins of the booking pages by slug.
  meta::Meta capabilities;
  std::unique_ptr<marina::EmbedOriginCache> embed_origins;
  // The API router, and the same as the handler that the servers run.
  std::shared_ptr<const http::router::Router> api_router;
  http::server::Handler router;
};

}  // namespace vorlo::app
