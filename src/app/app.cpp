#include "app/app.h"
#include "domain/contract/docsource.h"
#include "domain/contract/import.h"
#include "domain/contract/move_price.h"

#include <filesystem>
#include <map>
#include <string>
#include <mutex>
#include <thread>

#include "app/components.h"
#include "domain/collect/reminder_requests.h"
#include "domain/customer/import.h"
#include "domain/deadline/import.h"
#include "domain/rights/import.h"
#include "domain/notify/templates.h"
#include "domain/paydriver/stripe/driver.h"
#include "ext/builtin.h"
#include "http/admin/handler.h"
#include "http/public/handler.h"
#include "http/public/profile_handlers.h"
#include "http/webhooks/handler.h"
#include "http/bridge/handler.h"
#include "http/desktop/handler.h"
#include "http/device/handler.h"
#include "http/ingest/handler.h"
#include "http/client/client.h"
#include "ext/builtin.h"
#include "ext/desktop.h"
#include "http/router/router.h"
#include "clock/clock.h"
#include "jobs/table.h"
#include "store/db/db.h"
#include "store/deadline_sources.h"
#include "store/idempotency.h"
#include "store/locks.h"

namespace vorlo::app {

App::App(config::Config cfg, std::string version, log::Logger log, ext::Extensions extensions,
         ext::Options options)
    : config_(std::move(cfg)),
      version_(std::move(version)),
      log_(std::move(log)),
      ext_(std::move(extensions)),
      opts_(std::move(options)) {}

std::unique_ptr<App> App::New(const Context& ctx, config::Config cfg, std::string version,
                              log::Logger log) {
  return NewWithOptions(ctx, std::move(cfg), std::move(version), std::move(log), {}, {});
}

std::unique_ptr<App> App::NewWithOptions(const Context& ctx, config::Config cfg,
                                         std::string version, log::Logger log,
                                         ext::Extensions extensions, ext::Options options) {
  if (!cfg.keys) throw Error(kErrNoKeyRing);
  std::unique_ptr<App> app(new App(std::move(cfg), std::move(version), std::move(log),
                                   std::move(extensions), std::move(options)));
  app->clock_ = app->opts_.clock ? app->opts_.clock : std::make_shared<clock::System>();
  // The mail templates compile on a thread of their own while the database is created and
  // opened; Wire loads them again and meets any error of theirs there.
  std::jthread templates([] {
    try {
      notify::LoadTemplates();
    } catch (...) {
    }
  });
  app->db_ = app->opts_.db;
  if (!app->db_) {
    std::string sqlite_path = (std::filesystem::path(app->config_.data_dir) / "vorlo.db").string();
    app->db_ = std::make_shared<store::DB>(
        store::DB::Open(ctx, app->config_.database_url,
                        app->config_.database_url.empty() ? sqlite_path : "", false));
    app->own_db_ = true;
  }
  templates.join();
  // A failure below destroys the application, which releases what was wired and closes a
  // database it opened.
  app->Wire(ctx);
  return app;
}

App::~App() { Close(); }

// The one place that fixes the order of construction: each component receives the ones built
// before it. Services that need each other in a circle are linked right after the later one
// exists. Every link is in place before the router exists and before any job can start.
//
//   foundations and accounts   mail transport, audit writer, outbox, notifications, accounts,
//                              team, marinas, API keys, devices, stored files
//   harbour to contracts       occupancy, harbour, customers, vessels, deadlines, documents,
//                              catalogue, price lists, document service, access links, charges,
//                              signatures, rights, communications, contracts; registrations;
//                              the desktop fiscal driver
//   billing                    payments, fiscal, cash, card driver, payment drivers, collection
//   online booking             online settings, booking, portal, channels
//   storage and upkeep         storage, maintenance, utilities
//   yard                       yard quotes, work orders, yard plan, lifting
//   rental                     fleet, reservations, handover
//   reports and presence       reports, presence
//   sensors and profiles       sensor sources, sensors, sensor watch, public profiles
//   events and webhooks        webhooks, deliverer, broker, replay bus, sinks, dispatcher
//   jobs and HTTP              jobs, audit log, event stream, capabilities, embed origins,
//                              handlers, router
//
// Each service joins at its place in this list as it is built.
void App::Wire(const Context&) {
  auto c = std::make_unique<Components>();

  // Foundations and accounts. The mail templates are compiled here, so a broken template set
  // stops the start; a transport given in the options wins over the configuration.
  notify::LoadTemplates();
  c->mail_transport = opts_.transport;
  if (!c->mail_transport) {
    if (!config_.smtp_url.empty()) {
      c->mail_transport = notify::NewSMTPTransport(config_.smtp_url, config_.mail_from,
                                                   std::chrono::seconds(30));
    } else if (!config_.mail_dir.empty()) {
      c->mail_transport = std::make_shared<notify::FileTransport>(config_.mail_dir, config_.mail_from);
    } else {
      c->mail_transport = std::make_shared<notify::LogTransport>(log_);
    }
  }
  c->mail = std::make_shared<notify::Service>(*db_, *clock_, *config_.keys, c->mail_transport,
                                              config_.base_url ? config_.base_url->String() : "",
                                              log_);
  // The encrypted file store over "files" in the data directory, the import registry to which
  // the importing domains add their handlers, and the one outbox every service writes through.
  c->files = std::make_unique<filestore::Store>(filestore::Store::New(
      (std::filesystem::path(config_.data_dir) / "files").string(), *config_.keys));
  c->imports = std::make_unique<csvimport::Registry>();
  c->outbox = std::make_unique<event::Outbox>(*clock_);
  c->audit = std::make_unique<audit::Writer>(*clock_);
  c->import_audit = std::make_unique<auth::ImportAuditLog>(*c->audit);
  {
    auth::Options o;
    o.require_totp_for_owners = config_.require_totp_for_owners;
    if (opts_.argon2) o.argon2 = *opts_.argon2;
    o.login_attempts_per_ip = config_.login_attempts_per_minute;
    c->accounts = std::make_unique<auth::Service>(*db_, *clock_, *config_.keys, *c->audit,
                                                  c->mail.get(), log_, o);
    c->authenticator = std::make_unique<ServiceAuthenticator>(*c->accounts, *db_, *clock_);
  }
  c->team_accounts = std::make_unique<TeamAccounts>(*c->accounts);
  c->team = std::make_unique<team::Service>(team::Deps{
      db_.get(), clock_.get(), c->team_accounts.get(), c->audit.get(), c->outbox.get(), log_});
  c->marinas = std::make_unique<marina::Service>(
      marina::Deps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get(), log_});
  c->api_keys = std::make_unique<apikey::Service>(
      apikey::Deps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get(), log_});
  c->device_sessions = std::make_unique<AccountDeviceSessions>(*c->accounts);
  {
    device::Options o;
    o.base_url = config_.base_url ? config_.base_url->String() : "";
    o.demo_user_email = config_.demo_pairing_user;
    o.demo_marina_slug = config_.demo_pairing_marina;
    c->devices = std::make_unique<device::Service>(device::Deps{
        db_.get(), clock_.get(), c->audit.get(), c->outbox.get(), c->device_sessions.get(), log_,
        std::move(o)});
  }

  // Harbour to contracts. The ledger's plan check is registered with the store for the
  // invariant checks that read it.
  c->occupancy = std::make_unique<occupancy::Service>(
      occupancy::Deps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get()});
  store::RegisterPlanCheck(&occupancy::CheckPlans);
  store::RegisterChargeTargetCheck(&charge::CheckTargets);
  c->occupancy->SetQuotePlacements(&occupancy::StoredQuotePlacements());
  {
    customer::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.keys = *config_.keys;
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.files = c->files.get();
    deps.log = log_;
    c->customers = std::make_unique<customer::Service>(std::move(deps));
  }
  {
    harbor::SettingsDeps deps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get()};
    c->maps = std::make_unique<harbor::MapService>(deps, &c->occupancy->Guard(),
                                                   c->files.get());
    c->harbor_settings = std::make_unique<harbor::SettingsService>(deps);
  }
  c->catalog = std::make_unique<catalog::Service>(
      catalog::Deps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get(), log_});
  c->price_lists = std::make_unique<pricelist::Service>(
      pricelist::Deps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get(), log_});
  c->vessels = std::make_unique<vessel::Service>(vessel::Deps{.db = db_.get(),
                                                              .clock = clock_.get(),
                                                              .audit = c->audit.get(),
                                                              .outbox = c->outbox.get(),
                                                              .log = log_});
  {
    document::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.keys = *config_.keys;
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.files = c->files.get();
    deps.log = log_;
    c->documents = std::make_unique<document::Service>(std::move(deps));
  }
  {
    // The engine's source queries, in the order the sync joins them. No office address is
    // configured yet, so office notices are skipped and the notices still recorded.
    deadline::Deps deps;
    deps.sources = {store::ContractEndSources,     store::InstallmentSources,
                    store::HolderInstallmentSources, store::RightEndSources,
                    store::MandateEndSources,      store::ConcessionSources,
                    store::RenewalDeadlineSources, store::WaitlistOfferSources,
                    store::FailedDocumentSources,  store::SignatureExpirySources};
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.mail = c->mail.get();
    deps.log = log_;
    c->deadlines = std::make_unique<deadline::Service>(std::move(deps));
  }
  // The registry's CSV imports: customers with their boats, and deadlines.
  c->imports->Register(customer::ImportHandler(*c->customers));
  c->imports->Register(deadline::ImportHandler(*clock_));
  // The document service: print templates, their versions and the built-in texts.
  {
    docs::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.keys = *config_.keys;
    deps.files = c->files.get();
    deps.mail = c->mail.get();
    deps.log = log_;
    c->docs = std::make_unique<docs::Service>(std::move(deps));
  }
  c->links = std::make_unique<magiclink::Service>(magiclink::Deps{
      db_.get(), clock_.get(), config_.base_url ? config_.base_url->String() : "", log_});
  // The charge ledger, after the access links and before signatures and rights.
  c->charges = std::make_unique<charge::Service>(charge::Deps{.db = db_.get(),
                                                               .clock = clock_.get(),
                                                               .audit = c->audit.get(),
                                                               .outbox = c->outbox.get(),
                                                               .keys = &*config_.keys,
                                                               .files = c->files.get(),
                                                               .docs = c->docs.get(),
                                                               .log = log_,
                                                               .exporters = ext_.charge_exporters});
  // The signature service, with the installed provider drivers and notifiers; it registers
  // its document-ready hook with the document service. Subjects register as their services
  // land.
  {
    signature::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.keys = *config_.keys;
    deps.files = c->files.get();
    deps.docs = c->docs.get();
    deps.links = c->links.get();
    deps.notify = c->mail.get();
    deps.providers = ext_.signature_providers;
    deps.notifiers = ext_.notifiers;
    deps.log = log_;
    c->signatures = std::make_unique<signature::Service>(std::move(deps));
  }
  // The berth-rights register, after signatures.
  c->rights = std::make_unique<rights::Service>(rights::Deps{.db = db_.get(),
                                                             .clock = clock_.get(),
                                                             .audit = c->audit.get(),
                                                             .outbox = c->outbox.get(),
                                                             .keys = &*config_.keys,
                                                             .occupancy = c->occupancy.get(),
                                                             .prices = c->price_lists.get(),
                                                             .docs = c->docs.get(),
                                                             .signatures = c->signatures.get(),
                                                             .notify = c->mail.get(),
                                                             .log = log_});
  c->rights->SetBilling(c->charges->RightsHooks());
  c->holder_issuer = std::make_unique<rights::HolderIssuer>(*c->rights);
  c->imports->Register(rights::ImportHandler(*c->rights));
  c->docs->RegisterDataSource(c->rights->DataSource());
  c->signatures->RegisterSubject(c->rights->SignatureSubject());
  // Customer communications: the send job is bound below, and letters of the kind
  // "communication" are composed from the same view as its mails.
  {
    comms::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.keys = *config_.keys;
    deps.docs = c->docs.get();
    deps.links = c->links.get();
    deps.notify = c->mail.get();
    deps.notifiers = ext_.notifiers;
    deps.log = log_;
    c->comms = std::make_unique<comms::Service>(std::move(deps));
    c->docs->RegisterDataSource(c->comms->DataSource());
  }
  // Contracts: the ledger allocates their lines, the price lists price them and the mail
  // service carries their customer mails; billing, berth-rights and online hooks join later.
  c->contracts = std::make_unique<contract::Service>(contract::Deps{.db = db_.get(),
                                                                    .clock = clock_.get(),
                                                                    .audit = c->audit.get(),
                                                                    .outbox = c->outbox.get(),
                                                                    .log = log_,
                                                                    .occupancy = c->occupancy.get(),
                                                                    .prices = c->price_lists.get(),
                                                                    .holders = c->holder_issuer.get(),
                                                                    .notify = c->mail.get(),
                                                                    .billing = c->charges->ContractHooks(),
                                                                    .signatures = c->signatures.get(),
                                                                    .keys = &*config_.keys,
                                                                    .docs = c->docs.get(),
                                                                    .links = c->links.get(),
                                                                    .documents = c->documents.get()});
  c->quote_expiry = std::make_unique<contract::QuoteExpiry>(*c->contracts);
  c->contracts->SetExpiryHooks(c->quote_expiry.get());
  // The ledger asks the contracts what a move does to their price.
  c->move_pricer = contract::NewMovePricer(c->contracts.get());
  c->occupancy->SetMovePricer(c->move_pricer.get());
  // Contract documents and instalment letters are read through the contract service; the
  // signature service calls it back when a contract's request ends.
  c->docs->RegisterDataSource(contract::NewDocumentSource(c->contracts.get()));
  c->docs->RegisterDataSource(contract::NewQuoteDocumentSource(c->contracts.get()));
  c->signatures->RegisterSubject(contract::NewSignatureSubject(c->contracts.get()));
  c->signatures->RegisterSubject(contract::NewAddendumSubject(c->contracts.get()));
  // Running contracts brought from a file.
  c->imports->Register(contract::ImportHandler(*c->contracts));

  // Billing: the payments ledger, the charge ledger's credit granter; the cash, fiscal and
  // provider hooks join when those services are built.
  c->contract_owner = std::make_unique<app::ContractInstallmentOwner>(*c->contracts);
  c->rights_owner = std::make_unique<app::RightsInstallmentOwner>(*c->rights);
  c->payments = std::make_shared<payment::Service>(payment::Deps{.db = db_.get(),
                                                                 .clock = clock_.get(),
                                                                 .audit = c->audit.get(),
                                                                 .outbox = c->outbox.get(),
                                                                 .keys = &*config_.keys,
                                                                 .contracts = c->contract_owner.get(),
                                                                 .rights = c->rights_owner.get(),
                                                                 .notify = c->mail.get(),
                                                                 .charges = c->charges.get(),
                                                                 .contract_service =
                                                                     c->contracts.get(),
                                                                 .docs = c->docs.get(),
                                                                 .log = log_});
  c->charges->SetCreditGranter(c->payments);
  c->fiscal = fiscal::NewService(fiscal::Deps{.db = db_.get(),
                                              .clock = clock_.get(),
                                              .audit = c->audit.get(),
                                              .outbox = c->outbox.get(),
                                              .log = log_,
                                              .drivers = ext::FiscalDriverList(ext_, opts_)});
  c->cash = std::make_shared<cash::Service>(cash::Deps{.db = db_.get(),
                                                       .clock = clock_.get(),
                                                       .audit = c->audit.get(),
                                                       .outbox = c->outbox.get(),
                                                       .charges = c->charges.get(),
                                                       .payments = c->payments.get(),
                                                       .fiscal = c->fiscal.get(),
                                                       .docs = c->docs.get(),
                                                       .log = log_});
  c->payments->SetFiscal(c->fiscal);
  c->payments->SetCash(c->cash);
  c->contracts->SetChargeSettler(c->payments.get());
  c->rights->SetChargeSettler(std::make_shared<app::RightsChargeSettler>(*c->payments));
  // Billing: the office work list reads the registry's and the collections' sources.
  c->worklist = std::make_unique<payment::WorklistService>(
      payment::WorklistDeps{db_.get(), clock_.get(), c->audit.get(), c->outbox.get()});
  // The card driver speaks to the provider's public API; a configured API base (development
  // mode only) may be a plain-http or private address, the public one never is.
  {
    bool custom_base = !config_.stripe_api_base.empty();
    std::shared_ptr<const http::client::Client> client = http::client::NewEgressClient(
        custom_base, custom_base, std::chrono::seconds(30), {});
    auto card = std::make_shared<paydriver::stripe::Driver>(
        custom_base ? config_.stripe_api_base : std::string(paydriver::stripe::kDefaultBase),
        std::make_shared<paydriver::stripe::ClientDoer>(std::move(client)));
    c->payment_drivers = std::make_unique<paydriver::Registry>(
        paydriver::NewRegistry(ext::PaymentProviderList(std::move(card), ext_)));
    c->arrears = std::make_unique<app::ContractArrearsSuspender>(*c->contracts);
    c->collect = collect::Service::New(
        collect::Deps{.db = db_.get(),
                      .clock = clock_.get(),
                      .audit = c->audit.get(),
                      .outbox = c->outbox.get(),
                      .keys = *config_.keys,
                      .contracts = nullptr,
                      .drivers = c->payment_drivers.get(),
                      .base_url = config_.base_url ? config_.base_url->String() : "",
                      .log = log_,
                      .payments = c->payments.get(),
                      .contract_service = c->contracts.get(),
                      .mail = c->mail.get(),
                      .arrears = c->arrears.get()});
    c->reminder_requests = std::make_unique<collect::PayLinkReminderRequests>(*c->collect);
    c->collect->SetReminderRequests(c->reminder_requests.get());
  }
  // The collection service raises the request of each issued charge and sends the ledger's
  // provider refunds.
  c->charges->SetPaymentRequester(std::make_shared<app::CollectPaymentRequester>(*c->collect));
  c->payments->SetProviderRefunder(std::make_shared<app::CollectRefunder>(*c->collect));
  c->payments->SetRequestCloser(std::make_shared<app::CollectRequestCloser>(*c->collect));

  // Online booking: online settings.
  c->online_conf = std::make_unique<onlineconf::Service>(onlineconf::Deps{.db = db_.get(),
                                                                          .clock = clock_.get(),
                                                                          .audit = c->audit.get(),
                                                                          .outbox = c->outbox.get(),
                                                                          .log = log_});
  // Online booking: the public flow, built with the payments ledger set and registered as the
  // contract service's online hooks (the booking mails).
  c->booking = std::make_unique<booking::Service>(
      booking::Deps{.db = db_.get(),
                    .clock = clock_.get(),
                    .audit = c->audit.get(),
                    .outbox = c->outbox.get(),
                    .log = log_,
                    .keys = *config_.keys,
                    .occupancy = c->occupancy.get(),
                    .contracts = c->contracts.get(),
                    .prices = c->price_lists.get(),
                    .collect = c->collect.get(),
                    .drivers = c->payment_drivers.get(),
                    .documents = c->documents.get(),
                    .notify = c->mail.get(),
                    .bot_protection = ext_.bot_protection.get(),
                    .base_url = config_.base_url ? config_.base_url->String() : "",
                    .hold_ttl = config_.hold_ttl});
  c->booking->SetPayments(c->payments.get());
  c->contracts->SetOnlineHooks(c->booking.get());
  // The customer portal, then the booking service's links and session resolver through it.
  c->portal = std::make_unique<portal::Service>(
      portal::Deps{.db = db_.get(),
                   .clock = clock_.get(),
                   .log = log_,
                   .booking = c->booking.get(),
                   .documents = c->documents.get(),
                   .notify = c->mail.get(),
                   .bot_protection = ext_.bot_protection.get(),
                   .base_url = config_.base_url ? config_.base_url->String() : ""});
  c->booking->SetPortal(c->portal.get(),
                        [p = c->portal.get()](const Context& ctx, std::string_view slug,
                                              std::string_view token) {
                          return p->Resolve(ctx, slug, token).customer_id;
                        });
  // Online booking: the channels, the extensions' drivers in their order and then the
  // development channel. Secrets are sealed with the configured key ring; webhook addresses
  // come from the base URL, never from a request.
  c->channels = std::make_shared<channel::Service>(channel::Deps{
      .db = db_.get(),
      .clock = clock_.get(),
      .audit = c->audit.get(),
      .outbox = c->outbox.get(),
      .log = log_,
      .keys = *config_.keys,
      .booking = c->booking.get(),
      .channels = ext::BookingChannelList(ext_, config_.dev_fake_channel, config_.dev,
                                          [c = c.get()] {
                                            c->fake_channel =
                                                std::make_shared<channel::fakechannel::Channel>(
                                                    "fake", 100);
                                            return c->fake_channel;
                                          }),
      .base_url = config_.base_url ? config_.base_url->String() : ""});

  // Storage and upkeep: the maintenance service books its windows through the ledger and keeps
  // its task deadlines with the registry's hook.
  c->maintenance = maintenance::NewService(maintenance::Deps{.db = db_.get(),
                                                             .clock = clock_.get(),
                                                             .audit = c->audit.get(),
                                                             .outbox = c->outbox.get(),
                                                             .log = log_,
                                                             .keys = &*config_.keys,
                                                             .files = c->files.get(),
                                                             .occupancy = c->occupancy.get(),
                                                             .deadlines = c->deadlines.get()});
  // Storage: contracts go through the contract service and the optimiser runs under the
  // service's own time budget.
  c->storage = storage::NewService(storage::Deps{.db = db_.get(),
                                                 .clock = clock_.get(),
                                                 .audit = c->audit.get(),
                                                 .outbox = c->outbox.get(),
                                                 .log = log_,
                                                 .occupancy = c->occupancy.get(),
                                                 .contracts = c->contracts.get(),
                                                 .prices = c->price_lists.get()});
  // Utilities charge through the ledger, which hands cancelled utility charges back to them.
  c->utilities = utility::NewService(utility::Deps{.db = db_.get(),
                                                   .clock = clock_.get(),
                                                   .audit = c->audit.get(),
                                                   .outbox = c->outbox.get(),
                                                   .log = log_,
                                                   .keys = &*config_.keys,
                                                   .files = c->files.get(),
                                                   .charges = c->charges.get(),
                                                   .contracts = c->contracts.get(),
                                                   .prices = c->price_lists.get()});
  c->charges->SetCancelHook(
      "utility", [u = c->utilities.get()](const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const audit::Actor& actor, const store::Charge& ch) {
        u->OnChargeCancelledTx(ctx, tx, scope, actor, ch);
      });

  // Yard: the yard-quote service, then the work orders, which price their selections through
  // it. Its order creator joins when orders are made from accepted quotes.
  c->yard_quotes = yardquote::NewService(yardquote::Deps{.db = db_.get(),
                                                         .clock = clock_.get(),
                                                         .audit = c->audit.get(),
                                                         .outbox = c->outbox.get(),
                                                         .log = log_,
                                                         .keys = &*config_.keys,
                                                         .prices = c->price_lists.get(),
                                                         .docs = c->docs.get(),
                                                         .links = c->links.get(),
                                                         .notify = c->mail.get()});
  c->work_orders = workorder::NewService(workorder::Deps{.db = db_.get(),
                                                         .clock = clock_.get(),
                                                         .audit = c->audit.get(),
                                                         .outbox = c->outbox.get(),
                                                         .log = log_,
                                                         .keys = &*config_.keys,
                                                         .files = c->files.get(),
                                                         .charges = c->charges.get(),
                                                         .prices = c->price_lists.get(),
                                                         .docs = c->docs.get(),
                                                         .quotes = c->yard_quotes.get()});
  c->work_orders->SetLinePricer(c->yard_quotes.get());
  c->yard_quotes->SetOrderCreator(c->work_orders.get());
  c->yard_plan = yardplan::NewService(yardplan::Deps{.db = db_.get(),
                                                     .clock = clock_.get(),
                                                     .audit = c->audit.get(),
                                                     .outbox = c->outbox.get(),
                                                     .log = log_});
  // Lifting cancels the open bookings of a cancelled work order inside its transaction.
  c->lifting = lifting::NewService(lifting::Deps{.db = db_.get(),
                                                 .clock = clock_.get(),
                                                 .audit = c->audit.get(),
                                                 .outbox = c->outbox.get(),
                                                 .log = log_});
  c->work_orders->SetBookingCanceller(c->lifting.get());

  // Rental: the fleet service. Card pre-authorisation of deposits is available where the
  // collection service has an enabled provider that can capture and void.
  if (c->collect) c->rental_preauth = std::make_unique<app::CollectPreauthChecker>(*c->collect);
  c->rental_fleet = std::make_unique<rental::fleet::Service>(
      rental::fleet::Deps{.db = db_.get(),
                          .clock = clock_.get(),
                          .audit = c->audit.get(),
                          .log = log_,
                          .keys = &*config_.keys,
                          .preauth = c->rental_preauth.get()});
  // Rental bookings and blocks, priced by the fleet.
  c->rental_bookings = std::make_unique<rental::reservation::Service>(
      rental::reservation::Deps{.db = db_.get(),
                                .clock = clock_.get(),
                                .audit = c->audit.get(),
                                .outbox = c->outbox.get(),
                                .log = log_,
                                .keys = &*config_.keys,
                                .fleet = c->rental_fleet.get(),
                                .notify = c->mail.get(),
                                .pricer = c->rental_fleet.get()});
  // The rental handover: the reservation service's hooks, the signature subject "rental" and
  // the card deposits' hooks; it registers the rental documents' data source itself.
  c->rental_handover = rental::handover::Service::NewService(
      rental::handover::Deps{.db = db_.get(),
                             .clock = clock_.get(),
                             .audit = c->audit.get(),
                             .outbox = c->outbox.get(),
                             .log = log_,
                             .keys = &*config_.keys,
                             .files = c->files.get(),
                             .reservations = c->rental_bookings.get(),
                             .fleet = c->rental_fleet.get(),
                             .charges = c->charges.get(),
                             .docs = c->docs.get(),
                             .signatures = c->signatures.get(),
                             .collect = c->collect.get(),
                             .payments = c->payments.get()});
  c->rental_bookings->SetHooks(c->rental_handover->BookingHooks());
  c->signatures->RegisterSubject(c->rental_handover->SignatureSubject());
  c->rental_deposit_hooks = c->rental_handover->DepositHooks();
  if (c->collect) c->collect->SetRentalDepositHooks(c->rental_deposit_hooks.get());

  // Reports and presence. The reports read through their own read transactions; the price
  // lists serve the reports that price stays.
  c->reports = std::make_unique<report::Service>(report::Deps{.db = db_.get(),
                                                              .clock = clock_.get(),
                                                              .prices = c->price_lists.get(),
                                                              .log = log_});
  // Reports and presence. Arrivals and departures move transits through the contract hooks.
  c->presence_hooks = std::make_unique<contract::PresenceHooks>(*c->contracts);
  c->presence = std::make_unique<presence::Service>(
      presence::Deps{.db = db_.get(),
                     .clock = clock_.get(),
                     .audit = c->audit.get(),
                     .outbox = c->outbox.get(),
                     .contracts = c->presence_hooks.get(),
                     .keys = &*config_.keys,
                     .files = c->files.get()});

  // Sensors and profiles: the sensor service. Polled-source drivers reach outside systems through
  // the egress client (no private destinations, no plain http, 20 seconds a request); the
  // development source is registered only in development mode or with the demo pairing. The
  // wake channel is read by the sensor watch once it is built; until then its signals drop.
  c->sensor_egress = http::client::NewEgressClient(false, false, std::chrono::seconds(20), {});
  c->sensor_wake = std::make_shared<jobs::WakeSignal>();
  {
    sensor::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.audit = c->audit.get();
    deps.outbox = c->outbox.get();
    deps.log = log_;
    deps.keys = *config_.keys;
    deps.sources = ext::SensorSourceList(
        ext_, config_.dev,
        !config_.demo_pairing_user.empty() && !config_.demo_pairing_marina.empty(),
        [c = c.get()] {
          c->fake_sensor_source = std::make_shared<sensor::fakesensor::Source>();
          return c->fake_sensor_source;
        });
    deps.raw_retention = config_.sensor_raw_retention;
    deps.limiter = std::make_shared<sensor::WindowKeyLimiter>(*clock_);
    deps.wake = c->sensor_wake;
    deps.http = c->sensor_egress.get();
    c->sensors = std::make_unique<sensor::Service>(std::move(deps));
  }
  // The sensor watch reads the ingest's wake-ups through its debounce and serves the occupancy
  // day views their sensor facts.
  c->sensor_watch = std::make_unique<sensor::watch::Service>(
      sensor::watch::Deps{.db = db_.get(),
                          .clock = clock_.get(),
                          .audit = c->audit.get(),
                          .outbox = c->outbox.get(),
                          .log = log_,
                          .presence = c->presence.get(),
                          .occupancy = c->occupancy.get(),
                          .maintenance = c->maintenance.get(),
                          .wake = c->sensor_wake,
                          .raw_retention = config_.sensor_raw_retention});
  c->occupancy->SetSensorReader(c->sensor_watch.get());

  // Sensors and profiles: public profiles. The price lists give the public transit matrix; the
  // base URL makes every public address (never the request's Host).
  c->profiles = std::make_unique<profile::Service>(
      profile::Deps{.db = db_.get(),
                    .clock = clock_.get(),
                    .audit = c->audit.get(),
                    .outbox = c->outbox.get(),
                    .files = c->files.get(),
                    .prices = c->price_lists.get(),
                    .base_url = config_.base_url ? config_.base_url->String() : ""});

  // Events and webhooks. The replay bus sits over the extensions' event bus when one is given,
  // else over the in-process broker; the broker is built either way (it costs nothing idle).
  c->broker = std::make_shared<event::Broker>(log_, 64);
  c->bus = std::make_shared<http::sse::ReplayBus>(
      ext_.event_bus ? ext_.event_bus : std::shared_ptr<ext::EventBus>(c->broker));
  // Sinks in their fixed order: the webhook fan-out first, the channel dirty marks, the lift
  // requests of berth moves, then the extensions' sinks. The
  // dispatcher publishes dispatched marina events to the replay bus.
  c->webhook_wake = std::make_shared<jobs::WakeSignal>();
  {
    // Endpoints and deliveries share one policy: plain http and private targets only when the
    // configuration allows private targets.
    http::client::EgressPolicy policy = webhook::WebhookPolicy(config_.webhooks_allow_private);
    webhook::Deps deps;
    deps.db = db_.get();
    deps.clock = clock_.get();
    deps.keys = *config_.keys;
    deps.outbox = c->outbox.get();
    deps.audit = c->audit.get();
    deps.policy = policy;
    deps.log = log_;
    deps.wake = c->webhook_wake;
    c->webhooks = std::make_unique<webhook::Service>(std::move(deps));
    c->webhook_deliverer = std::make_unique<webhook::Deliverer>(
        *db_, *clock_, *config_.keys,
        std::make_shared<webhook::ClientEgress>(policy, webhook::kDeliveryTimeout), *c->audit,
        log_, version_);
  }
  c->webhook_fanout = std::make_shared<webhook::FanOutSink>(*db_, *clock_, c->webhook_wake);
  std::vector<std::shared_ptr<ext::EventSink>> sinks = {c->webhook_fanout};
  // Ledger, transit, configuration and closure events mark the marinas' channel pushes.
  sinks.push_back(c->channels);
  // The lifting service turns berth moves between water and land into lift requests.
  sinks.push_back(c->lifting);
  sinks.insert(sinks.end(), ext_.event_sinks.begin(), ext_.event_sinks.end());
  c->dispatcher =
      std::make_unique<event::Dispatcher>(*db_, *clock_, std::move(sinks), c->bus, log_);
  // Several processes on one PostgreSQL database share their live events: the dispatcher
  // announces each on the database, every process's relay publishes it to its own bus, and a
  // resume point that has left this process's ring is looked up in the outbox.
  if (db_->IsPostgres() && !config_.database_url.empty()) {
    c->dispatcher->AnnounceLive();
    c->live_relay = std::make_unique<event::LiveRelay>(*db_, config_.database_url, c->bus, log_);
    c->bus->SetArchive([db = db_.get(), log = log_](std::string_view marina_id,
                                                    std::string_view last_event_id)
                           -> std::optional<std::vector<ext::EventPtr>> {
      try {
        return event::ArchivedSince(Context(), *db, marina_id, last_event_id,
                                    http::sse::ReplayBus::kRingSize);
      } catch (const std::exception& e) {
        log.Warn("live replay from the outbox failed", {{"error", e}});
        return std::nullopt;
      }
    });
  }

  // Jobs and HTTP.
  c->locks = std::make_unique<store::AdvisoryLocks>(*db_);
  c->jobs = std::make_unique<jobs::Runner>(
      log_, std::make_shared<jobs::LockerOf<store::AdvisoryLocks>>(*c->locks));
  std::map<std::string, jobs::JobBinding, std::less<>> bindings;
  bindings["email.deliver"] = {
      [mail = c->mail](const Context& ctx) { mail->DeliverDue(ctx, notify::kDeliverBatch); },
      c->mail->Wake()};
  bindings["outbox.dispatch"] = {
      [d = c->dispatcher.get()](const Context& ctx) {
        d->DispatchPending(ctx, event::kDispatchLimit);
      },
      c->outbox->Wake()};
  bindings["webhooks.deliver"] = {
      [d = c->webhook_deliverer.get()](const Context& ctx) {
        d->DeliverDue(ctx, webhook::kDeliverLimit);
      },
      c->webhooks->Wake()};
  bindings["webhooks.retention"] = {
      [w = c->webhooks.get()](const Context& ctx) { w->PurgeOld(ctx, webhook::kRetention); },
      nullptr};
  bindings["idempotency.cleanup"] = {
      [db = db_.get(), clock = clock_.get()](const Context& ctx) {
        store::DeleteExpiredIdempotencyKeys(ctx, *db, clock->Now());
      },
      nullptr};
  bindings["sessions.cleanup"] = {
      [accounts = c->accounts.get()](const Context& ctx) { accounts->CleanupExpired(ctx); },
      nullptr};
  bindings["links.cleanup"] = {
      [links = c->links.get()](const Context& ctx) { links->Cleanup(ctx); }, nullptr};
  bindings["deadlines.sync"] = {
      [d = c->deadlines.get()](const Context& ctx) { d->RunSync(ctx); }, nullptr};
  bindings["deadlines.notify"] = {
      [d = c->deadlines.get()](const Context& ctx) { d->RunNotify(ctx); }, nullptr};
  bindings["documents.render"] = {
      [d = c->docs.get()](const Context& ctx) { d->RunRenderJob(ctx); }, c->docs->Wake()};
  bindings["comms.send"] = {
      [s = c->comms.get()](const Context& ctx) { s->RunSend(ctx); }, c->comms->Wake()};
  bindings["contracts.expire"] = {
      [s = c->contracts.get()](const Context& ctx) {
        contract::ExpiryRun run = s->RunExpiryCount(ctx);
        if (run.err) throw *run.err;
      },
      nullptr};
  bindings["installments.issue"] = {
      [s = c->contracts.get()](const Context& ctx) { s->RunInstallmentsIssue(ctx); }, nullptr};
  bindings["renewals.sync"] = {
      [s = c->contracts.get()](const Context& ctx) { s->RunRenewalsSync(ctx); }, nullptr};
  bindings["mandates.accrue"] = {
      [r = c->rights.get()](const Context& ctx) { r->RunAccrual(ctx); }, nullptr};
  bindings["signatures.sync"] = {
      [s = c->signatures.get()](const Context& ctx) { s->RunSync(ctx); }, nullptr};
  bindings["sensors.poll"] = {
      [s = c->sensors.get()](const Context& ctx) { s->RunPoll(ctx); }, nullptr};
  bindings["sensors.silence"] = {
      [s = c->sensors.get()](const Context& ctx) { s->RunSilence(ctx); }, nullptr};
  bindings["sensors.reconcile"] = {
      [w = c->sensor_watch.get()](const Context& ctx) { w->RunReconcile(ctx); },
      c->sensor_watch->Wake()};
  bindings["sensors.retention"] = {
      [s = c->sensors.get()](const Context& ctx) { s->RunRetention(ctx); }, nullptr};
  bindings["maintenance.schedule"] = {
      [m = c->maintenance.get()](const Context& ctx) { m->RunSchedule(ctx); }, nullptr};
  bindings["utilities.charge"] = {
      [u = c->utilities.get()](const Context& ctx) { u->RunCharge(ctx); }, nullptr};
  bindings["fiscal.issue"] = {
      [f = c->fiscal](const Context& ctx) { f->RunIssue(ctx); }, c->fiscal->Wake()};
  bindings["charges.backfill"] = {
      [s = c->charges.get()](const Context& ctx) { s->RunBackfill(ctx); }, nullptr};
  bindings["charges.exporter"] = {
      [s = c->charges.get()](const Context& ctx) { s->RunExporter(ctx); }, nullptr};
  bindings["yard.quotes_expire"] = {
      [q = c->yard_quotes.get()](const Context& ctx) { q->RunExpire(ctx); }, nullptr};
  bindings["yard.timers_guard"] = {
      [w = c->work_orders.get()](const Context& ctx) { w->RunTimersGuard(ctx); }, nullptr};
  bindings["rental.holds_expire"] = {
      [r = c->rental_bookings.get()](const Context& ctx) { r->RunHoldsExpire(ctx); }, nullptr};
  bindings["rental.deposits"] = {
      [h = c->rental_handover.get()](const Context& ctx) { h->RunDeposits(ctx); }, nullptr};
  bindings["rental.identity_retention"] = {
      [h = c->rental_handover.get()](const Context& ctx) { h->RunIdentityRetention(ctx); },
      nullptr};
  bindings["payments.reconcile"] = {
      [s = c->collect.get()](const Context& ctx) { s->RunReconcile(ctx); }, nullptr};
  bindings["payments.intents_expire"] = {
      [s = c->collect.get()](const Context& ctx) { s->RunIntentsExpire(ctx); }, nullptr};
  bindings["payments.reminders"] = {
      [s = c->collect.get()](const Context& ctx) { s->RunReminders(ctx); }, nullptr};
  bindings["payments.sepa_collect"] = {
      [s = c->collect.get()](const Context& ctx) { s->RunSEPACollect(ctx); }, nullptr};
  bindings["portal.cleanup"] = {
      [p = c->portal.get()](const Context& ctx) { p->Cleanup(ctx); }, nullptr};
  bindings["channels.pull"] = {
      [s = c->channels.get()](const Context& ctx) { s->RunPull(ctx); }, nullptr};
  bindings["channels.push"] = {
      [s = c->channels.get()](const Context& ctx) { s->RunPush(ctx); }, nullptr};
  bindings["bookings.approval_expire"] = {
      [b = c->booking.get()](const Context& ctx) { b->RunApprovalExpiry(ctx); }, nullptr};
  bindings["bookings.capture"] = {
      [b = c->booking.get()](const Context& ctx) { b->RunCaptureRetry(ctx); }, nullptr};
  jobs::RegisterJobs(*c->jobs, bindings);
  c->event_stream = std::make_unique<http::sse::Server>(c->bus.get(), c->bus.get(), log_);
  c->idempotency = std::make_unique<http::middleware::StoreIdempotency>(*db_);
  // The capability document: the edition, then the extensions' capabilities in their fixed
  // order; the desktop reports its LAN listener per request.
  c->capabilities = meta::Get(&config_, version_, opts_.desktop ? "desktop" : "server")
                        .WithSignatureProviders(static_cast<int>(ext_.signature_providers.size()))
                        .WithBilling(static_cast<int>(ext_.fiscal_drivers.size()),
                                     static_cast<int>(ext_.charge_exporters.size()))
                        .WithBookingChannels(static_cast<int>(ext_.booking_channels.size()));
  if (opts_.desktop) {
    c->capabilities.dynamic = [desktop = opts_.desktop] {
      ext::LANController* lan = desktop->LAN();
      if (lan != nullptr && lan->Status().listening) return std::vector<std::string>{"desktop.lan"};
      return std::vector<std::string>{};
    };
  }
  c->embed_origins = std::make_unique<marina::EmbedOriginCache>(
      [marinas = c->marinas.get()](const Context& ctx, std::string_view slug) {
        return marinas->PublicBySlug(ctx, slug);
      },
      *clock_);
  c->audit_log = std::make_unique<auditlog::Service>(*db_);
  http::router::RouterDeps router;
  router.logger = log_;
  if (!config_.dev_web_dir.empty()) {
    const std::filesystem::path web(config_.dev_web_dir);
    router.admin_app = http::webapp::App::FromDirectory(web / "admin", "admin", "/admin/");
    router.booking_app = http::webapp::App::FromDirectory(web / "booking", "booking", "/b/");
  }
  router.admin = http::admin::NewArea({.clock = clock_.get(),
                                       .webhooks = c->webhooks.get(),
                                       .audit = c->audit_log.get(),
                                       .marinas = c->marinas.get(),
                                       .team = c->team.get(),
                                       .api_keys = c->api_keys.get(),
                                       .devices = c->devices.get(),
                                       .sse = c->event_stream.get(),
                                       .meta = &c->capabilities,
                                       .accounts = c->accounts.get(),
                                       .stream_marinas = c->marinas.get(),
                                       .secure_cookies = config_.SecureCookies(),
                                       .maps = c->maps.get(),
                                       .harbor_settings = c->harbor_settings.get(),
                                       .customers = c->customers.get(),
                                       .catalog = c->catalog.get(),
                                       .vessels = c->vessels.get(),
                                       .documents = c->documents.get(),
                                       .occupancy = c->occupancy.get(),
                                       .templates = c->docs.get(),
                                       .price_lists = c->price_lists.get(),
                                       .deadlines = c->deadlines.get(),
                                       .imports = c->imports.get(),
                                       .import_env = {db_.get(), clock_.get(),
                                                      c->import_audit.get()},
                                       .worklist = c->worklist.get(),
                                       .communications = c->comms.get(),
                                       .log = log_,
                                       .signatures = c->signatures.get(),
                                       .presence = c->presence.get(),
                                       .yard_quotes = c->yard_quotes.get(),
                                       .work_orders = c->work_orders.get(),
                                       .yard_plan = c->yard_plan.get(),
                                       .lifting = c->lifting.get(),
                                       .charges = c->charges.get(),
                                       .sensors = c->sensors.get(),
                                       .sensor_watch = c->sensor_watch.get(),
                                       .maintenance = c->maintenance.get(),
                                       .storage = c->storage.get(),
                                       .utilities = c->utilities.get(),
                                       .rental_fleet = c->rental_fleet.get(),
                                       .rental_bookings = c->rental_bookings.get(),
                                       .rental_handover = c->rental_handover.get(),
                                       .contracts = c->contracts.get(),
                                       .transit_payments = c->payments.get(),
                                       .payments = c->payments.get(),
                                       .collect = c->collect.get(),
                                       .fiscal = c->fiscal.get(),
                                       .cash = c->cash.get(),
                                       .profiles = c->profiles.get(),
                                       .rights = c->rights.get(),
                                       .online_conf = c->online_conf.get(),
                                       .channels = c->channels.get(),
                                       .booking = c->booking.get(),
                                       .reports = c->reports.get()});
  router.public_api = http::publicapi::NewArea(
      {.links = c->links.get(),
       .signatures = c->signatures.get(),
       .communications = c->comms.get(),
       .contracts = c->contracts.get(),
       .yard_quotes = c->yard_quotes.get(),
       .profiles = c->profiles.get(),
       .marinas = c->marinas.get(),
       .collect = c->collect.get(),
       .portal = c->portal.get(),
       .booking = c->booking.get()});
  router.profile_page = std::make_shared<http::publicapi::ProfilePage>(c->profiles.get());
  router.webhooks = http::webhooks::NewArea(
      {.signatures = c->signatures.get(),
       .collect = c->collect.get(),
       .clock = clock_.get(),
       .channels = c->channels.get()});
  router.ingest = http::ingest::NewArea({.sensors = c->sensors.get()});
  router.device = http::device::NewArea(
      {.auth = c->accounts.get(),
       .devices = c->devices.get(),
       .base_url = config_.base_url ? config_.base_url->String() : "",
       .secure_cookies = config_.SecureCookies(),
       .fiscal = c->fiscal.get()});
  router.desktop = http::desktop::NewArea(
      {.runtime = opts_.desktop.get(), .secure_cookies = config_.SecureCookies()});
  router.bridge = http::bridge::NewArea({.runtime = opts_.desktop.get()});
  router.clock = clock_.get();
  router.idempotency_store = c->idempotency.get();
  router.keys = &*config_.keys;
  router.auth = c->authenticator.get();
  router.ready = [this](const Context& ctx) { return Ready(ctx); };
  router.trusted_proxies = config_.trusted_proxies;
  router.hsts = config_.base_url && config_.base_url->scheme == "https";
  router.public_reads_per_minute = config_.public_reads_per_minute;
  router.embed_origins = [cache = c->embed_origins.get()](const Context& ctx,
                                                          std::string_view slug) {
    return cache->EmbedOrigins(ctx, slug);
  };
  std::shared_ptr<http::router::Router> api_router = http::router::NewRouter(std::move(router));
  c->api_router = api_router;
  c->router = http::router::AsHandler(std::move(api_router));

  components_ = std::move(c);
}

void App::AwaitRequests() {
  std::vector<std::shared_ptr<http::server::Server>> servers;
  {
    std::lock_guard lock(servers_mu_);
    servers = servers_;
  }
  for (const auto& server : servers) {
    while (server->active_requests() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

void App::Close() {
  {
    std::lock_guard lock(servers_mu_);
    for (const auto& server : servers_) server->Close();
  }
  // A request cut off at the shutdown deadline may still be inside a handler: its context is
  // cancelled now, and nothing it can reach is released before it has returned.
  AwaitRequests();
  components_.reset();
  {
    std::lock_guard lock(servers_mu_);
    servers_.clear();
  }
  acme_.reset();  // ends the renewal thread
  // The options' database belongs to the host: releasing our reference leaves it open.
  db_.reset();
}

}  // namespace vorlo::app
