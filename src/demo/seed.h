// The demo driver: fills a database with one complete demonstration marina, through the same
// services the office uses, acting as the demo's owner. On an empty database it creates the
// owner, the organisation "Vorlo Demo" with the marina "Marina Demo" (slug "demo"), writes the
// marker file naming the organisation and adds one member per staff role; on a database that
// holds the demo marina it runs the steps again, each of which finds what it made before and
// adds only what is missing. Runs on the command's single thread, never while serving.
#pragma once

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "domain/auth/principal.h"
#include "store/db/types.h"
#include "store/demo_reads.h"

namespace vorlo::app {
class App;
}  // namespace vorlo::app
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::clock {
class Fake;
}  // namespace vorlo::clock

namespace vorlo::demo {

inline constexpr std::string_view kDemoSlug = "demo";
inline constexpr std::string_view kDemoOrganization = "Vorlo Demo";
inline constexpr std::string_view kDemoMarina = "Marina Demo";
inline constexpr std::string_view kDemoTimezone = "Europe/Rome";
inline constexpr std::string_view kDemoLocale = "it";
// The staff mail domain, under a top-level domain reserved for testing.
inline constexpr std::string_view kDemoMailDomain = "demo.vorlo.test";
inline constexpr std::string_view kDemoOwnerName = "Demo Owner";
inline constexpr std::string_view kDemoMarkerFile = "demo-organization";
inline constexpr std::string_view kDemoRoles[] = {"owner", "director", "office",
                                                  "accounting", "dock", "yard_mgr",
                                                  "yard", "rental", "viewer"};

// The demo marina's identity: a harbour on the south shore of the Gulf of Olbia, in Sardinia,
// where its coordinates lie, run by the demo organisation.
struct DemoAddress {
  std::string_view line1, line2, postal_code, city, province, country;
};
inline constexpr DemoAddress kDemoAddress{"Via del Porto Turistico 1", "Località Le Saline",
                                          "07026", "Olbia", "SS", "IT"};
inline constexpr int64_t kDemoLatE7 = 409065068;  // 40.9065068 N, the harbour entrance
inline constexpr int64_t kDemoLonE7 = 95437130;   // 9.5437130 E
inline constexpr std::string_view kDemoPhone = "+39 0789 000100";
// An Italian VAT number whose eleventh digit is the check digit of the first ten; the
// company's fiscal code is the same eleven digits.
inline constexpr std::string_view kDemoVATNumber = "IT02468130907";
inline constexpr std::string_view kDemoSDICode = "VRLDM01";

// The check digit of an Italian VAT number's first ten digits (Luhn over the digits, the
// even positions doubled); -1 when `digits` is not ten decimal digits.
int ItalianVATCheckDigit(std::string_view digits);

// The mailbox of a staff role: "<role>@<demo mail domain>".
std::string DemoMailbox(std::string_view role);

// What a run created, counted by the steps. Counters count what this run added unless a
// step says it sets them from stored rows.
struct SeedResult {
  bool created = false;  // this run created the demo organisation
  std::string organization_id;
  std::string marina_id;
  std::string owner_email;  // creation runs only
  std::string password;     // creation runs only: the password of every demo user
  std::vector<std::string> users;  // creation runs only: owner first

  int64_t maps = 0, berths = 0, customers = 0, vessels = 0, documents = 0, items = 0,
          price_lists = 0, price_rules = 0, contracts = 0, transits = 0, quotes = 0,
          inquiries = 0, allocations = 0, berth_rows = 0, cell_rows = 0, land_rows = 0,
          releases = 0, presences = 0;
  int64_t installments = 0, renewal_campaigns = 0, renewal_proposals = 0, charters = 0,
          addenda = 0, waitlist_entries = 0, rights = 0, mandates = 0, transfers = 0,
          fee_runs = 0, millesimal_tables = 0, common_charge_runs = 0, holder_installments = 0,
          templates = 0, generated_documents = 0, communications = 0, deadlines = 0;
  int64_t charges = 0, charge_exports = 0, opening_balances = 0, payments = 0, refunds = 0,
          customers_credit = 0, cash_sessions = 0, counter_sales = 0, fiscal_documents = 0,
          payment_requests = 0, reminder_items = 0, dunning_exclusion = 0;
  int64_t online_sellable = 0, history_contracts = 0, history_transits = 0,
          history_payments = 0;
};

// The run's own counters as three lines: harbour and registry (18 counters), contracts,
// rights and documents (17), charges, payments and cash (12). They say what the steps added;
// the command prints what the marina holds instead (CountDemo).
std::vector<std::string> SeedCounterLines(const SeedResult& r);
// What the demo marina holds, counted from its stored rows (store::DemoContentCounts).
using DemoCounts = std::vector<store::ContentCount>;
// The counts of the marina `marina_id`. Throws the first failing count's error.
DemoCounts CountDemo(const Context& ctx, app::App& a, std::string_view marina_id);
// The counts of the live demo marina; empty when there is none yet. Throws as CountDemo.
DemoCounts CountExistingDemo(const Context& ctx, app::App& a);

// The lines the command prints after a run, before its time: the demo and its users (creation
// runs), then one line per section of `now` with what the marina holds, the previous year and
// the online booking page (creation runs), or what the run added to `before` (other runs).
// An empty `now` (the counts failed) prints no section.
std::vector<std::string> SeedReport(const SeedResult& r, const DemoCounts& now,
                                    const DemoCounts& before);
// The lines the command prints last, after a blank line: the owner's login of a creation run,
// and the generated password only when `password_generated`. None for other runs.
std::vector<std::string> SeedLoginLines(const SeedResult& r, bool password_generated);

// A run's duration to the nearest second as hours, minutes and seconds with the leading zero
// units left out: "45s", "1m23s", "1h0m5s".
std::string SeedElapsed(Duration d);

// One seeding step: reads the marina from the result's marina_id and adds to its counters.
using SeedStep = void (*)(const Context& ctx, app::App& a, const auth::Principal& p,
                          SeedResult& r);

struct SeedStepRow {
  std::string_view wrap;  // the error prefix, e.g. "seed: registry"
  SeedStep run;           // nullptr: a step this build does not seed yet
};

// The 27 steps in their fixed order.
const std::vector<SeedStepRow>& SeedSteps();

// Creates or completes the demo in the database of `a`. An empty password asks for a
// generated one. Throws the first error; what was created before it stays.
SeedResult SeedDemo(const Context& ctx, app::App& a, std::string_view password);

// Runs the steps in order; the first failing step's error is thrown wrapped with its prefix.
void seedM1(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

// The owner of the demo with one organisation-wide "owner" grant.
auth::Principal SeedPrincipal(std::string_view user_id, std::string_view organization_id);

// "yard_quotes N, work_orders N, …": ten counts of the marina's yard, rental, booking and
// sensor rows.
std::string DemoSummary(const Context& ctx, app::App& a, std::string_view marina_id);

// Writes "<organization id>\n" to the marker file of `data_dir` with mode 0600, through a
// temporary file renamed into place; the data directory is made (0700) when missing.
void writeDemoMarker(std::string_view data_dir, std::string_view organization_id);
// The organisation identifier of the marker, trailing blanks and line ends dropped; nullopt
// when the file does not exist. Throws when it cannot be read.
std::optional<std::string> readDemoMarker(std::string_view data_dir);

// Whether a step may pass over the one item that failed with `e`.
bool seedSkippable(const Error& e);

// A second application on the database of `a`, with its own settable clock set to `instant`.
// It starts no thread, listener or job and does not own the database: releasing it leaves the
// database open. Throws the construction error.
struct ClockApp {
  std::unique_ptr<app::App> app;
  std::shared_ptr<clock::Fake> clock;
};
ClockApp seedClockApp(const Context& ctx, app::App& a, Time instant);

// The marina's time zone, or UTC when it cannot be read or loaded.
std::shared_ptr<const calendar::Location> seedPlannerLocation(const Context& ctx, app::App& a,
                                                              const store::MarinaScope& scope);

// The demo marina as the driver found or created it, for a step's check that it has run
// before: one read, the marina not read again. A step that goes on resolves its scope.
store::MarinaScope seedDoneScope(const SeedResult& r);

// The steps built here.
void seedIdentity(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedHarbor(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedRegistry(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedPricing(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedDocuments(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedDeadlines(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedContractsM4(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedRights(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedBilling(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedPayments(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedCash(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedStorage(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedRentalFleet(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedRentalBookings(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedRentalHandovers(const Context& ctx, app::App& a, const auth::Principal& p,
                         SeedResult& r);
void seedYardCatalog(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedYardPlanner(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedUtilities(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedYardOrders(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedYardPlannerAssignments(const Context& ctx, app::App& a, const auth::Principal& p,
                                SeedResult& r);
void seedSensors(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);
void seedSensorAlerts(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

// The identifier of the marina's employee `code`; empty when there is none or it cannot be
// read.
std::string mustEmployeeID(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view marina_id, std::string_view code);

// The marina's time-zone name, "UTC" when it cannot be read or is empty.
std::string utlTZ(const Context& ctx, app::App& a, const store::MarinaScope& scope);

}  // namespace vorlo::demo
