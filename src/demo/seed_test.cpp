#include "demo/seed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/components.h"
#include "clock/clock.h"
#include "demo/reset.h"
#include "demo/seed_fixture_test.h"
#include "demo/seed_ops_view_test.h"
#include "demo/seed_history.h"
#include "demo/seed_occupancy.h"
#include "demo/seed_public.h"
#include "demo/seed_money.h"
#include "demo/seed_occupancy.h"
#include "domain/catalog/service.h"
#include "domain/deadline/service.h"
#include "domain/rights/concession.h"
#include "domain/rights/service.h"
#include "store/catalog.h"
#include "store/collections.h"
#include "store/installments.h"
#include "domain/yardplan/service.h"
#include "domain/yardquote/quotes.h"
#include "domain/auth/password.h"
#include "domain/occupancy/errors.h"
#include "store/db/errors.h"
#include "store/storage.h"
#include "store/db/testdb.h"
#include "store/marina_profile.h"
#include "store/organizations.h"
#include "store/users.h"
#include "migrations/runner.h"

namespace vorlo::demo {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(DemoSeed, Skippable) {
  EXPECT_TRUE(seedSkippable(Error(occupancy::kErrResourceTaken)));
  EXPECT_TRUE(seedSkippable(errors::Wrap("transit 3", Error(occupancy::kErrResourceTaken))));
  EXPECT_TRUE(seedSkippable(Error(auth::kErrInvalidInput)));
  EXPECT_FALSE(seedSkippable(Error(store::kErrConflict)));
  EXPECT_FALSE(seedSkippable(Error("occupancy: resource taken")));  // the text alone is not it
}

// The payment policy of the n-th annual contract turns with n modulo 4; other terms get the
// base one, and every demo contract renews only on request with 60 days' notice.
TEST(DemoOccupancy, SignedPolicies) {
  struct Case {
    int64_t n;
    int64_t deposit_bp;
    int64_t issue_days;
    std::string mode;
    int64_t count;
    std::vector<std::string> dates;
  };
  const Case cases[] = {
      {0, 3000, 15, "interval", 3, {}},
      {1, 1000, 0, "interval", 11, {}},
      {2, 3000, 20, "fixed_dates", 0, {"03-10", "06-10", "09-10", "11-10"}},
      {3, 3000, 30, "fixed_dates", 0, {"04-30", "09-30"}},
      {7, 3000, 30, "fixed_dates", 0, {"04-30", "09-30"}},
      {200, 3000, 15, "interval", 3, {}},
  };
  for (const Case& c : cases) {
    contract::PaymentPolicy pol = seedAnnualPolicy(c.n);
    EXPECT_EQ(pol.deposit->bp, c.deposit_bp) << c.n;
    EXPECT_EQ(pol.issue_days_before_due, c.issue_days) << c.n;
    EXPECT_EQ(pol.schedule.mode, c.mode) << c.n;
    EXPECT_EQ(pol.schedule.count, c.count) << c.n;
    std::vector<std::string> dates;
    int64_t share = 0;
    for (const contract::FixedDueOn& d : pol.schedule.dates) {
      dates.push_back(d.due_on);
      share += d.bp;
    }
    EXPECT_EQ(dates, c.dates) << c.n;
    if (!dates.empty()) EXPECT_EQ(share, 10000) << c.n;
    EXPECT_EQ(pol.deposit_due_days, 7);
    EXPECT_EQ(pol.rounding_unit_cents, 1);
    EXPECT_EQ(pol.early_payment->discount_bp, 300);
    EXPECT_FALSE(pol.sepa);
  }
  contract::PolicyInput annual = seedSignedPolicy("annual", 1);
  EXPECT_EQ(*annual.payment, seedAnnualPolicy(1));
  EXPECT_FALSE(annual.renewal->tacit);
  EXPECT_EQ(annual.renewal->notice_days, 60);
  EXPECT_FALSE(annual.version || annual.reprice_on_move || annual.release_policy ||
               annual.allow_segments || annual.cancellation);
  EXPECT_EQ(*seedSignedPolicy("seasonal", 1).payment, seedAnnualPolicy(0));
}

TEST(DemoOccupancy, SigningAndBookingDays) {
  using calendar::Date;
  EXPECT_EQ(seedSignedOn("seasonal", Date::FromCivil(2026, 5, 1)), Date::FromCivil(2026, 3, 2));
  EXPECT_EQ(seedSignedOn("monthly", Date::FromCivil(2026, 3, 1)), Date::FromCivil(2026, 2, 27));
  const Date today = Date::FromCivil(2026, 3, 15);
  // Arrivals in the past or soon: three to thirty days before the arrival, one draw.
  Rand rnd(31, 4);
  Rand same(31, 4);
  Date booked = seedTransitBookedOn(today.AddDays(-5), today, rnd);
  EXPECT_EQ(booked, today.AddDays(-5 - (static_cast<int64_t>(same.Below(28)) + 3)));
  EXPECT_EQ(rnd.Next(), same.Next());  // one draw only
  // An arrival far ahead would be booked after today: today minus a second draw instead.
  for (int i = 0; i < 20; ++i) {
    Date far = seedTransitBookedOn(today.AddDays(40), today, rnd);
    EXPECT_FALSE(far.After(today));
    EXPECT_FALSE(far.Before(today.AddDays(-29)));
  }
}

TEST(DemoSeed, StepsInTheirOrder) {
  const std::vector<SeedStepRow>& steps = SeedSteps();
  ASSERT_EQ(steps.size(), 28u);
  EXPECT_EQ(steps[0].wrap, "seed: identity");
  EXPECT_EQ(steps[1].wrap, "seed: harbour");
  EXPECT_EQ(steps[2].wrap, "seed: registry");
  EXPECT_EQ(steps[12].wrap, "seed: seasonal renewals");
  EXPECT_EQ(steps[26].wrap, "seed: profile");
  EXPECT_EQ(steps[27].wrap, "seed: deadlines");
}

TEST(DemoIdentity, VATCheckDigit) {
  struct Case {
    std::string_view digits;
    int want;
  };
  const Case cases[] = {
      {"0246813090", 7}, {"0000000000", 0}, {"1234567890", 3},
      {"0111460100", 6},  // a registered company's number, 01114601006
      {"024681309", -1}, {"02468130x0", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ItalianVATCheckDigit(c.digits), c.want) << c.digits;
  // The demo's own number passes its check.
  ASSERT_EQ(kDemoVATNumber.size(), 13u);
  EXPECT_EQ(kDemoVATNumber.substr(0, 2), "IT");
  EXPECT_EQ(ItalianVATCheckDigit(kDemoVATNumber.substr(2, 10)), kDemoVATNumber[12] - '0');
}

// The report prints what the marina holds, section by section, in plain words; a later run
// says what it added; the login and a generated password come apart, for the very end.
TEST(DemoSeed, Report) {
  SeedResult r;
  r.created = true;
  r.marina_id = "m-1";
  r.owner_email = "owner@demo.vorlo.test";
  r.password = "secret-password-x";
  r.users = {"owner@demo.vorlo.test", "director@demo.vorlo.test"};
  r.customers = 12;  // what a step counted is not what the report prints
  r.online_sellable = 79;
  const DemoCounts now = {{"harbour and registry", "maps", 4},
                          {"harbour and registry", "customers", 250},
                          {"charges, payments and cash", "charges", 1279},
                          {"charges, payments and cash", "generated documents", 50}};
  std::vector<std::string> lines = SeedReport(r, now, {});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "demo organization \"Vorlo Demo\", marina \"Marina Demo\" (slug demo)",
                       "users (one per role): owner@demo.vorlo.test, director@demo.vorlo.test",
                       "harbour and registry: maps 4, customers 250",
                       "charges, payments and cash: charges 1279, generated documents 50",
                       "online booking: 79 berths and areas sold online, public page /b/demo"}));
  for (const std::string& l : lines) EXPECT_THAT(l, ::testing::Not(HasSubstr(r.password)));
  EXPECT_EQ(SeedLoginLines(r, false), std::vector<std::string>{"owner login: owner@demo.vorlo.test"});
  EXPECT_EQ(SeedLoginLines(r, true),
            (std::vector<std::string>{"owner login: owner@demo.vorlo.test",
                                      "generated password (shown once): secret-password-x"}));

  r.created = false;
  DemoCounts before = now;
  EXPECT_EQ(SeedReport(r, now, before).back(), "added by this run: nothing");
  before[1].count = 247;
  before.pop_back();  // a count the earlier run did not have counts from zero
  lines = SeedReport(r, now, before);
  EXPECT_EQ(lines.front(), "demo marina \"demo\" already exists (m-1)");
  EXPECT_EQ(lines.back(), "added by this run: customers 3, generated documents 50");
  EXPECT_TRUE(SeedLoginLines(r, true).empty());
  // Without counts there is nothing to report but the marina.
  EXPECT_EQ(SeedReport(r, {}, {}), std::vector<std::string>{lines.front()});
}

TEST(DemoSeed, Elapsed) {
  using namespace std::chrono_literals;
  EXPECT_EQ(SeedElapsed(0s), "0s");
  EXPECT_EQ(SeedElapsed(45s + 400ms), "45s");
  EXPECT_EQ(SeedElapsed(83s), "1m23s");
  EXPECT_EQ(SeedElapsed(3600s + 5s), "1h0m5s");
}

TEST(DemoMarker, WrittenPrivatelyAndReadBack) {
  fs::path dir = TestDir("marker");
  fs::remove_all(dir);
  fs::path data = dir / "data";
  EXPECT_EQ(readDemoMarker(data.string()), std::nullopt);
  writeDemoMarker(data.string(), "0190-org");
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::path marker = data / "demo-organization";
  EXPECT_EQ(fs::status(marker).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(marker);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "0190-org\n");
  EXPECT_EQ(readDemoMarker(data.string()), "0190-org");
  std::ofstream(marker) << "0190-org  \n\n";
  EXPECT_EQ(readDemoMarker(data.string()), "0190-org");
  // A second write replaces the first.
  writeDemoMarker(data.string(), "0191-org");
  EXPECT_EQ(readDemoMarker(data.string()), "0191-org");
  EXPECT_FALSE(fs::exists(data / "demo-organization.tmp"));
  fs::remove_all(dir);
}

TEST(DemoReset, FilesDirRemovesLinksNotTargets) {
  fs::path dir = TestDir("files");
  fs::remove_all(dir);
  fs::path data = dir / "data";
  fs::path files = data / "files";
  fs::path outside = dir / "outside";
  fs::create_directories(files / "m-1");
  fs::create_directories(outside);
  std::ofstream(files / "m-1" / "blob") << "x";
  std::ofstream(outside / "keep") << "y";
  fs::create_directory_symlink(outside, files / "link");
  resetFilesDir(files.string(), data.string());
  EXPECT_TRUE(fs::exists(files));
  EXPECT_TRUE(fs::is_empty(files));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  // Missing: nothing to do.
  EXPECT_NO_THROW(resetFilesDir((data / "none").string(), data.string()));
  // Never the data directory, one of its ancestors, the root or a link.
  EXPECT_THROW(resetFilesDir(data.string(), data.string()), Error);
  EXPECT_THROW(resetFilesDir(dir.string(), data.string()), Error);
  EXPECT_THROW(resetFilesDir("/", data.string()), Error);
  fs::create_directory_symlink(outside, dir / "mail-link");
  EXPECT_THROW(resetFilesDir((dir / "mail-link").string(), data.string()), Error);
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::exists(data));
  fs::remove_all(dir);
}

// Two clock applications in turn over one application: each creates with its own instant,
// shares the database, and releasing it leaves the database open.
TEST_P(DemoDBTest, ClockAppsStampTheirInstant) {
  auto env = NewEnv("clock");
  auth::CreateOwnerResult owner = MakeOwner(*env->app, "Org", "Marina", "marina");
  auth::Principal p = SeedPrincipal(owner.user_id, owner.organization_id);
  const Time instants[] = {DemoNow() - std::chrono::hours(24 * 400),
                           DemoNow() - std::chrono::hours(24 * 30)};
  std::vector<std::string> ids;
  for (Time at : instants) {
    ClockApp c = seedClockApp(Context(), *env->app, at);
    EXPECT_EQ(&c.app->clock(), c.clock.get());
    customer::Patch patch;
    patch.kind = "person";
    patch.first_name = "Ada";
    patch.last_name = fmt::format("Past{}", ids.size());
    customer::Customer made =
        c.app->components().customers->Create(Context(), p, owner.marina_id, patch).customer;
    EXPECT_EQ(made.created_at, at);
    ids.push_back(made.id);
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    customer::Customer read =
        env->app->components().customers->Get(Context(), p, owner.marina_id, ids[i]);
    EXPECT_EQ(read.created_at, instants[i]);
  }
  EXPECT_NO_THROW(env->db->Exec(Context(), "SELECT 1"));
}

TEST_P(DemoDBTest, SummaryOfAnEmptyMarina) {
  auto env = NewEnv("summary");
  auth::CreateOwnerResult owner = MakeOwner(*env->app, "Org", "Marina", "marina");
  EXPECT_EQ(DemoSummary(Context(), *env->app, owner.marina_id),
            "yard_quotes 0, work_orders 0, task_assignments 0, timesheets 0, lifting_bookings 0, "
            "rental_units 0, rental_bookings 0, online_bookings 0, sensor_devices 0, "
            "open_sensor_alerts 0");
  store::MarinaScope scope =
      store::ResolveMarinaScope(Context(), *env->db, owner.marina_id);
  EXPECT_EQ(seedPlannerLocation(Context(), *env->app, scope)->Name(), "Europe/Rome");
  env->db->Exec(Context(), "UPDATE marinas SET timezone = 'Nowhere/Atlantis'");
  EXPECT_EQ(seedPlannerLocation(Context(), *env->app, scope)->Name(), "UTC");
}

TEST_P(DemoDBTest, WeakPasswordCreatesNothing) {
  auto env = NewEnv("weak");
  try {
    SeedDemo(Context(), *env->app, "short-pw-11");
    FAIL() << "seeded with an 11-character password";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, auth::kErrWeakPassword)) << e.what();
    EXPECT_THAT(e.message(), HasSubstr("seed: owner: "));
  }
  EXPECT_THROW(store::MarinaBySlug(Context(), *env->db, "demo"), Error);
  EXPECT_FALSE(fs::exists(env->dir / "demo-organization"));
}

// The registry and harbour of a run, as a user reads them: codes, names, numbers and pairings,
// without identifiers, so two databases can be compared.
struct DemoView {
  std::vector<std::string> customers;  // oldest first
  std::vector<std::string> vessels;    // oldest first
  std::vector<std::string> groups;
  std::vector<std::string> berths;
  std::vector<std::string> price_lists;
  std::vector<std::string> contracts;  // by code
  std::vector<std::string> inquiries;  // oldest first
  std::vector<std::string> meters;     // by code: code, kind, last reading
  std::vector<std::string> upkeep;     // equipment and maintenance plans
  std::vector<std::string> rental;     // units in sort order, then bookings by start
  std::vector<std::string> yard;       // quotes by number
  std::vector<std::string> bookings;   // online bookings: status, stay, length, total
  std::string profile;                 // published, photos, occupancy categories
  std::vector<std::string> money;      // instalments by due day, then open charges by number
  bool operator==(const DemoView&) const = default;
};

std::string JoinTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) out += (out.empty() ? "" : ",") + t;
  return out;
}

DemoView ViewOf(app::App& a, const auth::Principal& p, const std::string& m,
                std::map<std::string, std::string>* customer_names = nullptr) {
  DemoView v;
  std::vector<customer::Summary> people;
  std::string cursor;
  do {
    customer::SummaryPage page = a.components().customers->List(Context(), p, m, cursor, 200, {});
    people.insert(people.end(), page.items.begin(), page.items.end());
    cursor = page.next_cursor;
  } while (!cursor.empty());
  std::reverse(people.begin(), people.end());
  for (const customer::Summary& c : people) {
    v.customers.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}", c.display_name, c.fiscal_code,
                                      c.vat_number, c.category, JoinTags(c.tags),
                                      c.primary_email, c.primary_phone));
    if (customer_names) (*customer_names)[c.id] = c.display_name;
  }
  std::vector<vessel::Summary> boats;
  cursor.clear();
  do {
    vessel::SummaryPage page = a.components().vessels->List(Context(), p, m, cursor, 200, {});
    boats.insert(boats.end(), page.items.begin(), page.items.end());
    cursor = page.next_cursor;
  } while (!cursor.empty());
  std::reverse(boats.begin(), boats.end());
  for (const vessel::Summary& b : boats) {
    std::string owners;
    for (const vessel::Owner& o : b.owners) owners += o.display_name + ";";
    v.vessels.push_back(fmt::format("{}|{}|{}|{}|{}|{}", b.name, b.registration, b.hull_type,
                                    b.loa_cm, b.beam_cm, owners));
  }
  for (const harbor::Group& g : a.components().maps->ListGroups(Context(), p, m)) {
    v.groups.push_back(fmt::format("{} {}", g.code, g.member_counts.at("berth")));
  }
  for (const harbor::Summary& s : a.components().maps->ListMaps(Context(), p, m)) {
    harbor::Document d = a.components().maps->GetMap(Context(), p, m, s.id);
    for (const harbor::Berth& b : d.elements.berths) {
      v.berths.push_back(fmt::format("{} {} {}x{} {}", b.code, b.pedestal_socket, b.width_cm,
                                     b.length_cm, JoinTags(b.attributes)));
    }
  }
  for (const pricelist::Summary& l : a.components().price_lists->List(Context(), p, m, {})) {
    v.price_lists.push_back(fmt::format("{} {} {}", l.code, l.status, l.rule_count));
  }
  std::sort(v.price_lists.begin(), v.price_lists.end());
  for (std::string_view kind : {"mooring", "transit", "storage"}) {
    cursor.clear();
    do {
      contract::Service& contracts = *a.components().contracts;
      contract::SummaryPage page =
          kind == "transit"
              ? contracts.ListTransits(Context(), &p, m, cursor, 200, {})
              : contracts.ListContracts(Context(), &p, m, cursor, 200,
                                        contract::ListFilter{.kind = std::string(kind)});
      for (const contract::Summary& c : page.items) {
        std::string where;
        for (const store::ResourceRef& ref : c.resources) where += ref.code + ";";
        v.contracts.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", c.code, c.row.term,
                                          c.row.status, c.row.starts_on.String(),
                                          c.row.ends_on.String(), c.vessel.name, where,
                                          c.row.total_cents, c.presence_state));
      }
      cursor = page.next_cursor;
    } while (!cursor.empty());
  }
  std::sort(v.contracts.begin(), v.contracts.end());
  cursor.clear();
  std::vector<std::string> inquiries;
  do {
    contract::InquiryPage page =
        a.components().contracts->ListInquiries(Context(), &p, m, {}, cursor, 200);
    for (const contract::InquiryView& q : page.items) {
      inquiries.push_back(fmt::format("{}|{}|{}|{}|{}|{}", q.row.source, q.row.outcome,
                                      q.row.arrival.String(), q.row.departure.String(),
                                      q.row.loa_cm, q.row.beam_cm));
    }
    cursor = page.next_cursor;
  } while (!cursor.empty());
  std::reverse(inquiries.begin(), inquiries.end());
  v.inquiries = std::move(inquiries);
  for (const utility::MeterView& mv :
       a.components().utilities->ListMeters(Context(), p, m, {.limit = 100}).first) {
    v.meters.push_back(fmt::format("{}|{}|{}", mv.row.code, mv.row.kind,
                                   mv.last ? mv.last->value_milli : -1));
  }
  std::sort(v.meters.begin(), v.meters.end());
  for (const maintenance::EquipmentView& e :
       a.components()
           .maintenance->ListEquipment(Context(), p, m, "", std::nullopt, "", 100)
           .first) {
    v.upkeep.push_back(fmt::format("equipment {} {} {}", e.row.code, e.row.kind,
                                   e.row.capacity_kg.value_or(0)));
  }
  for (const maintenance::PlanView& pl :
       a.components().maintenance->ListPlans(Context(), p, m, std::nullopt, "", "", 100).first) {
    v.upkeep.push_back(fmt::format("plan {} {} {}", pl.row.name, pl.row.intervention,
                                   pl.targets.size()));
  }
  std::sort(v.upkeep.begin(), v.upkeep.end());
  for (const rental::fleet::UnitView& u :
       a.components().rental_fleet->ListUnits(Context(), p, m, {.limit = 100}).first) {
    v.rental.push_back(fmt::format("unit {} {} {}", u.unit.code, u.vessel_name, u.unit.status));
  }
  std::vector<std::string> bookings;
  for (const rental::reservation::BookingView& b :
       a.components().rental_bookings->List(Context(), p, m, {.limit = 200}).first) {
    bookings.push_back(fmt::format("booking {} {:02d} {} {} {} {}", b.booking.starts_on.String(),
                                   b.booking.start_slot, b.unit_code, b.formula_code,
                                   b.booking.status, b.booking.total_cents));
  }
  std::sort(bookings.begin(), bookings.end());
  v.rental.insert(v.rental.end(), bookings.begin(), bookings.end());
  for (const yardquote::QuoteView& q :
       a.components().yard_quotes->List(Context(), p, m, "", 100, {}).items) {
    v.yard.push_back(
        fmt::format("{} {} {}", q.number, q.row.status, q.row.planned_start_on.String()));
  }
  std::sort(v.yard.begin(), v.yard.end());
  for (const booking::Summary& b :
       a.components().booking->List(Context(), p, m, {.limit = 100}).items) {
    v.bookings.push_back(fmt::format("{} {} {} {} {}", b.status, b.arrival.String(),
                                     b.departure.String(), b.loa_cm, b.total));
  }
  std::sort(v.bookings.begin(), v.bookings.end());
  try {
    store::MarinaProfile pr = store::GetMarinaProfile(
        Context(), a.db(), store::ResolveMarinaScope(Context(), a.db(), m));
    size_t photos = 0;
    for (size_t at = pr.photos.bytes().find("file_id"); at != std::string::npos;
         at = pr.photos.bytes().find("file_id", at + 1)) {
      ++photos;
    }
    v.profile = fmt::format("{} {} {}", pr.published, photos,
                            nlohmann::json::parse(pr.occupancy_categories.bytes()).dump());
  } catch (const Error&) {
  }
  store::MarinaScope scope = store::ResolveMarinaScope(Context(), a.db(), m);
  for (const store::Installment& i :
       store::AllInstallmentRows(Context(), a.db(), scope, 0, store::InstallmentRowFilter{})) {
    v.money.push_back(fmt::format("{} {} {} {} {}", i.due_on.String(), i.amount_cents, i.status,
                                  i.settled_on.IsZero() ? "" : i.settled_on.String(),
                                  i.settlement_method));
  }
  std::sort(v.money.begin(), v.money.end());
  std::vector<std::string> charges;
  for (const store::Charge& c :
       store::OpenPositiveCharges(Context(), a.db(), scope, "", std::nullopt)) {
    charges.push_back(fmt::format("{} {} {} {} {}", c.number, c.due_on.String(), c.total_cents,
                                  c.paid_amount_cents, c.payment_status));
  }
  std::sort(charges.begin(), charges.end());
  v.money.insert(v.money.end(), charges.begin(), charges.end());
  return v;
}

// A creation run on an empty database (the demo seeded for the test run, copied) made the
// owner, the organisation, the marina, the marker and the eight members, then seeded; a second
// run adds nothing; the run on the other engine's empty database made the same content.
TEST_P(DemoDBTest, CreationRunThenCompletionRunThenSameContentElsewhere) {
  auto env = SeededEnv("run");
  const SeedResult r = SeededDemo::Of(GetParam()).Result();
  EXPECT_TRUE(r.created);
  ASSERT_EQ(r.users.size(), 9u);
  EXPECT_EQ(r.users[0], "owner@demo.vorlo.test");
  EXPECT_EQ(r.users[4], "dock@demo.vorlo.test");
  EXPECT_EQ(r.password, kPassword);
  EXPECT_EQ(readDemoMarker(env->dir.string()), r.organization_id);
  EXPECT_EQ(r.maps, 4);
  EXPECT_EQ(r.customers, 250);
  EXPECT_EQ(r.vessels, 260);
  EXPECT_EQ(r.documents, 450);
  // The harbour's eleven items and two lists, then the yard's seven items with their list and
  // the rental fleet's twelve with theirs; the storage list counts nothing.
  EXPECT_EQ(r.items, 11 + 7 + 12);
  EXPECT_EQ(r.price_lists, 2 + 1 + 1);
  EXPECT_EQ(r.price_rules, 60 + 7 + 55);
  EXPECT_EQ(r.templates, 1);
  EXPECT_EQ(r.communications, 2);
  // The money side: the contract life cycle, the rights register, billing and the cash desk.
  EXPECT_EQ(r.renewal_campaigns, 1);
  EXPECT_EQ(r.addenda, 3);
  EXPECT_EQ(r.waitlist_entries, 6);
  EXPECT_EQ(r.mandates, 4);
  EXPECT_EQ(r.transfers, 1);
  EXPECT_EQ(r.fee_runs, 1);
  EXPECT_EQ(r.millesimal_tables, 2);
  EXPECT_EQ(r.common_charge_runs, 1);
  EXPECT_GT(r.holder_installments, 0);
  EXPECT_EQ(r.opening_balances, 12);
  EXPECT_GE(r.charges, r.opening_balances);
  EXPECT_GE(r.charge_exports, 1);
  EXPECT_GT(r.payments, 3);
  EXPECT_EQ(r.refunds, 1);
  EXPECT_EQ(r.cash_sessions, 4);
  EXPECT_EQ(r.counter_sales, 40);
  EXPECT_EQ(r.dunning_exclusion, 2);

  store::Marina marina = store::MarinaBySlug(Context(), *env->db, "demo");
  EXPECT_EQ(marina.id, r.marina_id);
  EXPECT_EQ(marina.name, "Marina Demo");
  EXPECT_EQ(marina.timezone, "Europe/Rome");
  // A harbour in Olbia, where its position lies, run by a company with an Italian VAT number.
  EXPECT_EQ(nlohmann::json::parse(marina.address.bytes()).value("postal_code", ""), "07026");
  EXPECT_EQ(nlohmann::json::parse(marina.address.bytes()).value("city", ""), "Olbia");
  EXPECT_THAT(marina.geo.bytes(), HasSubstr("409065068"));
  EXPECT_THAT(marina.contacts.bytes(), HasSubstr("+39 0789 000100"));
  store::Organization org = store::GetOrganization(Context(), *env->db, r.organization_id);
  EXPECT_EQ(org.name, "Vorlo Demo");
  EXPECT_EQ(org.vat_number, "IT02468130907");
  EXPECT_EQ(org.fiscal_code, "02468130907");
  // What the report prints is what the marina holds: every charge and generated document.
  const DemoCounts counts = CountDemo(Context(), *env->app, r.marina_id);
  auto count_of = [&](std::string_view label) {
    for (const store::ContentCount& c : counts) {
      if (c.label == label) return c.count;
    }
    ADD_FAILURE() << "no count " << label;
    return int64_t{-1};
  };
  auto rows = [&](std::string_view table) {
    return env->db
        ->QueryRow(Context(), fmt::format("SELECT COUNT(*) FROM {} WHERE marina_id = ?", table),
                   {r.marina_id})
        ->Int(0);
  };
  EXPECT_EQ(count_of("charges"), rows("charges"));
  EXPECT_GT(count_of("charges"), r.charges);
  EXPECT_EQ(count_of("generated documents"), rows("generated_documents"));
  EXPECT_GT(count_of("generated documents"), 0);
  EXPECT_EQ(count_of("customers"), rows("customers"));
  auth::Principal p = SeedPrincipal(
      store::UserByEmail(Context(), *env->db, "owner@demo.vorlo.test").id, r.organization_id);
  // The deadlines stand synchronised with everything the run made: the server's own
  // synchronisation, every quarter of an hour, finds nothing to add or change.
  EXPECT_GT(r.deadlines, 0);
  const deadline::SyncResult resync = env->app->components().deadlines->Sync(Context(), p, r.marina_id);
  EXPECT_EQ(resync.created, 0);
  EXPECT_EQ(resync.updated, 0);
  EXPECT_EQ(resync.closed, 0);
  std::map<std::string, std::string> names;
  DemoView view = ViewOf(*env->app, p, r.marina_id, &names);

  // The generator's first draws, as the registry turns them into content; the online guests
  // came last.
  ASSERT_EQ(view.customers.size(), 250u + view.bookings.size());
  std::vector<std::string> first;
  std::stringstream fields(view.customers[0]);
  for (std::string part; std::getline(fields, part, '|');) first.push_back(part);
  ASSERT_EQ(first.size(), 7u) << view.customers[0];
  EXPECT_EQ(first[1].substr(6, 9), "04R07E625") << view.customers[0];
  EXPECT_EQ(first[3], "member");
  EXPECT_EQ(first[4], "vip,socio-storico");
  EXPECT_EQ(first[6], "+390005425494");  // "+39 000 5425494" as the registry stores phones
  EXPECT_THAT(view.customers[200], HasSubstr("|IT56618827796|"));
  // The registry's 260, then the boats declared with the transits, the ten rental boats, the
  // guest staged for the sensors, the history's guests, the season boats and the online
  // guests' boats.
  const size_t season_boats = static_cast<size_t>(
      std::count_if(view.vessels.begin(), view.vessels.end(),
                    [](const std::string& v) { return v.find("|GA07") != std::string::npos; }));
  EXPECT_EQ(season_boats, 12u);
  ASSERT_EQ(view.vessels.size(),
            static_cast<size_t>(260 + r.transits + 10 + 1 + r.history_transits) + season_boats +
                view.bookings.size());
  EXPECT_THAT(view.vessels[0], ::testing::StartsWith("Aurora|RM01000|catamaran|1180|590|"));
  EXPECT_THAT(view.vessels[259], ::testing::StartsWith("Marea XIII|"));
  // The clock stands in 2026: this year's list is active, and next year's too, from 2027.
  EXPECT_EQ(view.price_lists,
            (std::vector<std::string>{"CANT-2026 active 7", "LST-2025 active 30",
                                      "LST-2026 active 30", "LST-2027 active 30",
                                      "NOL-2026 active 55",
                                      "RIM-2026 active 1"}));
  ASSERT_EQ(view.groups.size(), 8u);
  const std::string_view want_groups[] = {"PONT-A 80", "PONT-B 72", "PONT-C 64", "PONT-D 56",
                                          "PONT-E 48", "PONT-T 0",  "TRANSITI 14"};
  for (size_t i = 0; i < std::size(want_groups); ++i) EXPECT_EQ(view.groups[i], want_groups[i]);
  EXPECT_THAT(view.groups[7], ::testing::StartsWith("BOE "));

  // The previous year and the public face.
  EXPECT_EQ(r.history_transits, 240);
  EXPECT_GT(r.history_contracts, 100);
  EXPECT_GT(r.history_payments, 0);
  EXPECT_EQ(r.online_sellable, 79);
  std::map<std::string, int> online_states;
  for (const std::string& b : view.bookings) ++online_states[b.substr(0, b.find(' '))];
  EXPECT_EQ(online_states, (std::map<std::string, int>{
                                {"awaiting_approval", 3}, {"cancelled", 1}, {"confirmed", 3}}));
  // Berths take the category of their length: piers A and B hold the most.
  EXPECT_EQ(view.profile, R"(true 3 ["L8","L10"])");

  vessel::SummaryPage aurora = env->app->components().vessels->List(
      Context(), p, r.marina_id, "", 1, store::VesselFilter{.search = "rm01000"});
  ASSERT_EQ(aurora.items.size(), 1u);
  vessel::Vessel boat =
      env->app->components().vessels->Get(Context(), p, r.marina_id, aurora.items[0].id);
  EXPECT_EQ(boat.row.year_built, 2003);
  ASSERT_EQ(boat.parties.size(), 2u);
  EXPECT_EQ(boat.parties[0].share_millis, 500);
  EXPECT_EQ(boat.parties[1].share_millis, 500);
  std::vector<std::string> numbers;
  for (const document::Document& d :
       env->app->components().documents->OfVessel(Context(), p, r.marina_id, boat.row.id)) {
    numbers.push_back(d.number);
  }
  EXPECT_THAT(numbers, ::testing::UnorderedElementsAre("POL-9333595", "LN880344"));
  std::vector<harbor::Summary> maps =
      env->app->components().maps->ListMaps(Context(), p, r.marina_id);
  ASSERT_EQ(maps.size(), 4u);
  harbor::Document water =
      env->app->components().maps->GetMap(Context(), p, r.marina_id, maps[0].id);
  auto depth0 = std::find_if(water.elements.decorations.begin(), water.elements.decorations.end(),
                             [](const harbor::Decoration& d) { return d.kind == "depth_label"; });
  ASSERT_NE(depth0, water.elements.decorations.end());
  EXPECT_EQ(depth0->depth_cm, 483);
  EXPECT_EQ(depth0->position, (harbor::Point{3000, 25012}));
  EXPECT_EQ(r.berths, static_cast<int64_t>(water.elements.berths.size()));
  // One per run of four berths along each side: 20 + 18 + 16 + 14 + 10, below the cap of 80.
  EXPECT_EQ(water.elements.pedestals.size(), 78u);

  std::vector<docs::Template> templates =
      env->app->components().docs->ListTemplates(Context(), p, r.marina_id, "contract_annual");
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0].row.code, "contratto-annuale");
  EXPECT_EQ(templates[0].locales, (std::map<std::string, int64_t>{{"en", 1}, {"it", 2}}));
  // The promotional one reaches the customers whose marketing consent is given.
  std::map<std::string, std::map<std::string, int64_t>> sent;
  for (const comms::Communication& c :
       env->app->components().comms->List(Context(), p, r.marina_id, "", 50, "").items) {
    sent[c.row.name] = c.counts;
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent["Offerta rimessaggio"]["queued"], 60);

  // The season: up to 200 annual contracts on berths, twelve seasonal ones, two annual
  // placements on the linear area, transits, releases, quotes and twelve inquiries.
  std::map<std::string, int> by_term;
  int on_area = 0, past = 0;
  std::map<std::string, int> renewed;
  for (const std::string& line : view.contracts) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, '|');) f.push_back(part);
    ASSERT_GE(f.size(), 7u) << line;
    if (f[3] < "2026-01-01") {  // the history's contracts and transits, the season chain's
      ++past;
      continue;
    }
    // The renewal campaign's successors for next year: those accepted await their signature,
    // those declined are cancelled, the others stay drafts until the deadline.
    if (f[1] == "annual" && f[3] == "2027-01-01") {
      ++renewed[f[2]];
      continue;
    }
    ++by_term[f[1]];
    if (f[1] == "annual" && f[6] == "T-FIANCO;") ++on_area;
    if (f[1] == "annual") {
      EXPECT_EQ(f[3], "2026-01-01") << line;
    }
    if (f[1] == "seasonal") {
      EXPECT_EQ(f[3] + "/" + f[4], "2026-05-01/2026-10-01") << line;
    }
  }
  // The demo berths take no multihull, and the boats the annual walk leaves over fit no berth
  // left free: the seasonal and monthly walk finds no boat on this harbour.
  // Beside them this season's renewals of last season's chain.
  EXPECT_LE(by_term["seasonal"], 12 + 10);
  EXPECT_LE(by_term["monthly"], 6);
  EXPECT_EQ(past, r.history_contracts + r.history_transits);
  EXPECT_EQ(on_area, 2);
  EXPECT_EQ(renewed["awaiting_signature"], 6);
  EXPECT_EQ(renewed["cancelled"], 3);
  EXPECT_EQ(renewed["draft"] + 9, r.renewal_proposals);
  EXPECT_GT(by_term["annual"], 100);
  EXPECT_LE(by_term["annual"], 202);
  EXPECT_GT(r.transits, 0);
  EXPECT_LE(r.transits, 144);
  EXPECT_GT(r.releases, 0);
  EXPECT_GT(r.presences, 0);
  EXPECT_GT(r.quotes, 0);
  EXPECT_GT(r.allocations, r.contracts);
  EXPECT_GT(r.berth_rows, 0);
  EXPECT_EQ(r.inquiries, 12);
  std::vector<std::string> outcomes;
  for (const std::string& q : view.inquiries)
    outcomes.push_back(q.substr(q.find('|') + 1, q.find('|', q.find('|') + 1) - q.find('|') - 1));
  // After the occupancy step's twelve, one public inquiry per online booking: open while it
  // waits, booked once confirmed, declined when the desk refused it.
  ASSERT_EQ(outcomes.size(), 12 + view.bookings.size());
  for (size_t i = 12; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i] == "open" || outcomes[i] == "booked" ||
                outcomes[i] == "declined_other")
        << outcomes[i];
  }
  outcomes.resize(12);
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "declined_no_space", "declined_no_space", "declined_no_space",
                          "declined_no_space", "declined_no_space", "declined_no_space",
                          "declined_size", "lost", "declined_no_space", "open",
                          "declined_size", "lost"}));
  // The annual contracts were signed from 2 January on, at 10:00 in the marina's zone.
  // The previous year's were signed from 2 January of that year on, through the history's
  // clock.
  Time first_signed = DemoNow(), first_past_signed = DemoNow();
  std::string annual_cursor;
  do {
    contract::SummaryPage page = env->app->components().contracts->ListContracts(
        Context(), &p, r.marina_id, annual_cursor, 200, contract::ListFilter{.term = "annual"});
    for (const contract::Summary& c : page.items) {
      Time& first = c.row.starts_on.Year() == 2026 ? first_signed : first_past_signed;
      first = std::min(first, c.row.created_at);
    }
    annual_cursor = page.next_cursor;
  } while (!annual_cursor.empty());
  EXPECT_EQ(first_signed, Time(std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}) +
                              std::chrono::hours(9));  // 10:00 in Rome, winter time
  EXPECT_EQ(first_past_signed, Time(std::chrono::sys_days{std::chrono::year{2025} / 1 / 2}) +
                                   std::chrono::hours(9));

  // Dry storage: boats ashore on the shed and the yard, priced by this year's storage list.
  int ashore = 0;
  for (const std::string& line : view.contracts) {
    if (line.find("|period|") != std::string::npos) ++ashore;
  }
  EXPECT_GT(ashore, 0);
  EXPECT_LE(ashore, 18);
  EXPECT_EQ(store::CountStorageContracts(
                Context(), *env->db, store::ResolveMarinaScope(Context(), *env->db, r.marina_id)),
            ashore);
  EXPECT_EQ(r.contracts,
            by_term["annual"] + by_term["seasonal"] + by_term["monthly"] + ashore);
  // Utilities and upkeep: the hour meter 256.5 h on, a month of power on twelve berths.
  ASSERT_EQ(view.meters.size(), 13u);
  EXPECT_THAT(view.meters, ::testing::Contains("TL-70-H|hours|1436500"));
  EXPECT_EQ(
      std::count_if(view.meters.begin(), view.meters.end(),
                    [](const std::string& s) { return s.find("|power|") != std::string::npos; }),
      12);
  ASSERT_EQ(view.upkeep.size(), 6u);
  EXPECT_EQ(view.upkeep[0], "equipment GR-1 crane 3000");
  EXPECT_EQ(view.upkeep[1], "equipment MUL-1 forklift 2500");
  EXPECT_EQ(view.upkeep[2], "equipment TL-70 travel_lift 70000");
  EXPECT_EQ(view.upkeep[3], "plan Ispezione subacquea corpi morti underwater_inspection 12");
  EXPECT_THAT(view.upkeep[4],
              ::testing::StartsWith("plan Prova differenziali colonnine rcd_test "));
  EXPECT_NE(view.upkeep[4], "plan Prova differenziali colonnine rcd_test 0");
  EXPECT_EQ(view.upkeep[5], "plan Tagliando travel lift general 1");

  // The rental fleet in its sort order, with the bookings around today in their states.
  std::vector<std::string> units(view.rental.begin(), view.rental.begin() + 10);
  EXPECT_EQ(
      units,
      (std::vector<std::string>{
          "unit GOM58 Noleggio Gabbiano available", "unit GOM65 Noleggio Cormorano available",
          "unit OPEN55 Noleggio Sirena available", "unit VELA26 Noleggio Maestrale available",
          "unit SUP1 Noleggio Tavola 1 available", "unit GOM50 Noleggio Delfino available",
          "unit GOM70 Noleggio Albatros available", "unit OPEN60 Noleggio Ondina available",
          "unit VELA32 Noleggio Libeccio available", "unit SUP2 Noleggio Tavola 2 available"}));
  std::map<std::string, int> booking_states;
  for (size_t i = 10; i < view.rental.size(); ++i) {
    const std::string& b = view.rental[i];
    ++booking_states[b.substr(b.rfind(' ', b.rfind(' ') - 1) + 1,
                              b.rfind(' ') - b.rfind(' ', b.rfind(' ') - 1) - 1)];
  }
  // Nine past rentals and two of today's back and closed, two of today's still out.
  EXPECT_EQ(booking_states, (std::map<std::string, int>{{"cancelled", 1},
                                                        {"checked_out", 2},
                                                        {"closed", 11},
                                                        {"confirmed", 12},
                                                        {"held", 5},
                                                        {"no_show", 1}}));
  // The yard's quotes: two sent, one declined, in the plan's order.
  ASSERT_EQ(view.yard.size(), 10u);
  std::map<std::string, int> quote_states;
  for (const std::string& q : view.yard)
    ++quote_states[q.substr(q.find(' ') + 1, q.rfind(' ') - q.find(' ') - 1)];
  // Five drafts accepted into the yard orders.
  EXPECT_EQ(quote_states, (std::map<std::string, int>{
                              {"accepted", 5}, {"declined", 1}, {"draft", 2}, {"sent", 2}}));
  EXPECT_THAT(view.yard[9], HasSubstr(" declined "));

  // The yard staff: four employees, the painter on vacation the week after next, the two
  // lift operators on the travel lift and the crane.
  std::vector<std::string> staff;
  for (const yardplan::EmployeeView& e :
       env->app->components().yard_plan->ListEmployees(Context(), p, r.marina_id, "", 10, {}).items) {
    staff.push_back(fmt::format("{} {} {}", e.row.code, e.row.department,
                                e.qualification_ids.size()));
  }
  std::sort(staff.begin(), staff.end());
  EXPECT_EQ(staff, (std::vector<std::string>{"Y01 Piazzale 2", "Y02 Verniciatura 2",
                                             "Y03 Verniciatura 1", "Y04 Piazzale 2"}));
  const std::string painter = mustEmployeeID(Context(), *env->app, p, r.marina_id, "Y03");
  ASSERT_FALSE(painter.empty());
  std::vector<store::EmployeeAbsence> away = env->app->components().yard_plan->ListAbsences(
      Context(), p, r.marina_id, painter, calendar::Date(), calendar::Date());
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(away[0].kind, "vacation");
  EXPECT_EQ(mustEmployeeID(Context(), *env->app, p, r.marina_id, "Y99"), "");

  SeedResult again = SeedDemo(Context(), *env->app, kPassword);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.marina_id, r.marina_id);
  EXPECT_TRUE(again.users.empty());
  EXPECT_EQ(SeedCounterLines(again), SeedCounterLines(SeedResult{}));
  EXPECT_EQ(again.history_contracts + again.history_transits + again.history_payments +
                again.online_sellable,
            0);
  EXPECT_EQ(ViewOf(*env->app, p, r.marina_id), view);

  // The demo seeded for the run on SQLite, by another program: the same content, counted and
  // read, the yard, lifts and sensors too. The run on PostgreSQL compares the two engines'
  // seeds; on SQLite alone there is no second seed to compare with.
  if (GetParam() == store::Kind::kSQLite) return;
  auto other = std::make_unique<Env>(store::Kind::kSQLite, TestDir("other-sqlite"),
                                     &SeededDemo::Of(store::Kind::kSQLite));
  const store::Marina seeded = store::MarinaBySlug(Context(), *other->db, "demo");
  auth::Principal p2 = SeedPrincipal(
      store::UserByEmail(Context(), *other->db, "owner@demo.vorlo.test").id,
      seeded.organization_id);
  auto lines = [](const DemoCounts& of) {
    std::vector<std::string> out;
    for (const store::ContentCount& c : of) {
      out.push_back(fmt::format("{} {} {}", c.section, c.label, c.count));
    }
    return out;
  };
  EXPECT_EQ(lines(CountDemo(Context(), *other->app, seeded.id)), lines(counts));
  EXPECT_EQ(DemoSummary(Context(), *other->app, seeded.id),
            DemoSummary(Context(), *env->app, r.marina_id));
  EXPECT_EQ(ViewOf(*other->app, p2, seeded.id), view);
  EXPECT_EQ(OpsView(*other->app, seeded.id), OpsView(*env->app, r.marina_id));
  EXPECT_EQ(SensorView(*other->app, p2, seeded.id), SensorView(*env->app, p, r.marina_id));
}

// A run stopped part way left a group and an item behind: the steps find them by code instead
// of failing on their duplicates.
TEST_P(DemoDBTest, StepsReuseWhatAStoppedRunLeft) {
  auto env = NewEnv("resume");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Vorlo Demo", "Marina Demo", "demo");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  app::Components& c = env->app->components();
  c.maps->CreateGroup(Context(), p, made.marina_id,
                      harbor::GroupInput{.code = "PONT-A", .name = {"Pontile A", std::nullopt},
                                         .kind = "structure"});
  std::string mooring_annual;
  for (const catalog::RevenueClass& rc :
       c.catalog->ListRevenueClasses(Context(), p, made.marina_id, true)) {
    if (rc.code == "mooring_annual") mooring_annual = rc.id;
  }
  catalog::Item left = c.catalog->CreateItem(
      Context(), p, made.marina_id,
      catalog::ItemInput{.code = "ORM-ANN",
                         .name = {"Ormeggio annuale", "Annual mooring"},
                         .item_type = "berth_fee",
                         .unit = "year",
                         .vat_rate_bp = 2200,
                         .price_includes_vat = false,
                         .revenue_class_id = mooring_annual});
  SeedResult r;
  r.marina_id = made.marina_id;
  r.organization_id = made.organization_id;
  seedHarbor(Context(), *env->app, p, r);
  seedPricing(Context(), *env->app, p, r);
  EXPECT_EQ(r.maps, 4);
  std::vector<std::string> codes;
  for (const harbor::Group& g : c.maps->ListGroups(Context(), p, made.marina_id))
    codes.push_back(g.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"PONT-A", "PONT-B", "PONT-C", "PONT-D", "PONT-E",
                                             "PONT-T", "TRANSITI", "BOE"}));
  EXPECT_EQ(r.items, 10);
  EXPECT_EQ(r.price_lists, 2);
  pricelist::Document active = c.price_lists->Get(
      Context(), p, made.marina_id,
      c.price_lists->List(Context(), p, made.marina_id, {.status = "active"}).at(0).id);
  EXPECT_EQ(active.settings.primary_items.at("annual"), left.id);
}

// On a marina of its own, without contracts, transit group or berths, the later steps make
// only the profile: no history, no season chain, booking left off; each finds its data again.
TEST_P(DemoDBTest, LaterStepsOnABareMarina) {
  auto env = NewEnv("bare");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Org", "Marina", "marina");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  app::Components& c = env->app->components();
  SeedResult r;
  r.marina_id = made.marina_id;
  r.organization_id = made.organization_id;
  seedHistory(Context(), *env->app, p, r);
  seedSeasonalRenewals(Context(), *env->app, p, r);
  seedOnlineBooking(Context(), *env->app, p, r);
  seedOnlineBookings(Context(), *env->app, p, r);
  EXPECT_EQ(r.history_contracts + r.history_transits + r.history_payments + r.contracts, 0);
  EXPECT_TRUE(c.price_lists->List(Context(), p, made.marina_id, {}).empty());
  EXPECT_EQ(r.online_sellable, 0);
  EXPECT_FALSE(c.online_conf->Get(Context(), &p, made.marina_id).Saved());
  EXPECT_FALSE(c.marinas->GetMarina(Context(), &p, made.marina_id).booking_enabled);

  seedProfile(Context(), *env->app, p, r);
  profile::View v = c.profiles->Get(Context(), p, made.marina_id);
  EXPECT_TRUE(v.profile.published);
  const std::string shown = v.profile.occupancy_categories.bytes();
  EXPECT_TRUE(shown == "[]" || shown.empty()) << shown;
  EXPECT_FALSE(v.profile.show_occupancy);
  EXPECT_EQ(v.profile.locales.bytes(), R"(["it"])");
  nlohmann::json photos = nlohmann::json::parse(v.profile.photos.bytes());
  ASSERT_EQ(photos.size(), 3u);
  profile::Image photo =
      c.profiles->GetPhoto(Context(), p, made.marina_id, photos[0]["file_id"].get<std::string>());
  EXPECT_EQ(photo.content_type, "image/png");
  profile::Image8 px = profile::decodeStraight(photo.body);
  ASSERT_EQ(px.width, 960);
  ASSERT_EQ(px.height, 640);
  const size_t at = (static_cast<size_t>(639) * 960 + 320) * 4;
  EXPECT_EQ(std::vector<int>(px.rgba.begin() + at, px.rgba.begin() + at + 4),
            (std::vector<int>{90, 60, 40, 255}));

  // Found again, published or not: nothing more is uploaded or saved.
  c.profiles->Unpublish(Context(), p, made.marina_id, v.profile.version);
  const int64_t version = c.profiles->Get(Context(), p, made.marina_id).profile.version;
  seedProfile(Context(), *env->app, p, r);
  EXPECT_EQ(c.profiles->Get(Context(), p, made.marina_id).profile.version, version);
}

// The season chain looks for its own first boat, not for seasonal contracts: one made by hand
// last summer (which also gives the marina a past) does not stop it, and a second run adds
// nothing.
TEST_P(DemoDBTest, SeasonChainBesideASeasonalContractOfTheDesk) {
  auto env = NewEnv("season");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Org", "Marina", "marina");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  SeedResult r;
  r.marina_id = made.marina_id;
  r.organization_id = made.organization_id;
  seedHarbor(Context(), *env->app, p, r);
  seedRegistry(Context(), *env->app, p, r);
  seedPricing(Context(), *env->app, p, r);
  store::MarinaScope scope = store::ResolveMarinaScope(Context(), *env->db, made.marina_id);
  const Time march = calendar::Date::FromCivil(2025, 3, 2).Time(nullptr) + std::chrono::hours(10);
  ClockApp past = seedClockApp(Context(), *env->app, march);
  seedPreviousPriceList(Context(), *past.app, p, made.marina_id, 2025);
  std::vector<store::Vessel> vessels = store::AllVessels(Context(), *env->db, scope);
  seedOcc o;
  o.a = env->app.get();
  o.ctx = Context();
  std::map<std::string, std::string> owners = o.owners(scope, vessels);
  const std::vector<store::Berth> berths = store::SeedResources(Context(), *env->db, scope).berths;
  const store::Berth& last = berths.back();
  const store::Vessel* boat = nullptr;
  for (const store::Vessel& v : vessels) {
    if (owners.count(v.id) > 0 && v.loa_cm <= last.max_loa_cm && v.beam_cm <= last.max_beam_cm) {
      boat = &v;
      break;
    }
  }
  ASSERT_NE(boat, nullptr);
  past.app->components().contracts->CreateContract(
      Context(), &p, made.marina_id,
      seedMooringInput("seasonal", owners.at(boat->id), boat->id, last.id,
                       calendar::Date::FromCivil(2025, 5, 1), calendar::Date::FromCivil(2025, 10, 1)));

  seedSeasonalRenewals(Context(), *env->app, p, r);
  EXPECT_EQ(r.history_contracts, 12);
  EXPECT_EQ(r.contracts, 10);  // this season's, renewed on 1 September last year
  vessel::SummaryPage first = env->app->components().vessels->List(
      Context(), p, made.marina_id, "", 1, store::VesselFilter{.search = "GA07000"});
  ASSERT_EQ(first.items.size(), 1u);
  EXPECT_EQ(first.items[0].name, "Tramontana III");
  EXPECT_EQ(first.items[0].loa_cm, 900);

  SeedResult again;
  again.marina_id = made.marina_id;
  seedSeasonalRenewals(Context(), *env->app, p, again);
  EXPECT_EQ(again.history_contracts + again.contracts, 0);
}

// The reset refuses a database that holds anything but the demo, and wipes the demo itself.
TEST_P(DemoDBTest, ResetOnlyOnTheDemo) {
  auto refused = [](app::App& a, std::string_view reason) {
    try {
      CheckDemoReset(Context(), a);
      ADD_FAILURE() << "allowed; want " << reason;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrNotDemoDatabase)) << e.what();
      EXPECT_EQ(e.message(), fmt::format("seed: the database is not a demo database: {}", reason));
    }
  };
  auto owner = [](app::App& a, std::string org, std::string marina, std::string slug) {
    return MakeOwner(a, std::move(org), std::move(marina), std::move(slug),
                     "owner@demo.vorlo.test");
  };

  // A second marina of the demo organisation is not the demo's to wipe, marker or not.
  auto env = NewEnv("reset");
  EXPECT_NO_THROW(CheckDemoReset(Context(), *env->app));  // an empty database
  auth::CreateOwnerResult demo = owner(*env->app, "Vorlo Demo", "Marina Demo", "demo");
  EXPECT_NO_THROW(CheckDemoReset(Context(), *env->app));
  auth::Principal p = SeedPrincipal(demo.user_id, demo.organization_id);
  env->app->components().marinas->CreateMarina(
      Context(), &p, demo.organization_id,
      marina::CreateMarinaInput{.name = "Porto Vero", .slug = "porto-vero"});
  refused(*env->app, "1 marinas besides the demo one");
  writeDemoMarker(env->dir.string(), demo.organization_id);
  refused(*env->app, "1 marinas besides the demo one");
  EXPECT_THROW(ResetDemo(Context(), *env->app), Error);
  EXPECT_EQ(store::MarinaBySlug(Context(), *env->db, "porto-vero").name, "Porto Vero");

  auto foreign = NewEnv("reset-foreign");
  owner(*foreign->app, "Cantiere Vero", "", "");
  refused(*foreign->app, "the organization is not Vorlo Demo");
  writeDemoMarker(foreign->dir.string(), "  ");  // blank: as if there were none
  refused(*foreign->app, "the organization is not Vorlo Demo");
  writeDemoMarker(foreign->dir.string(), "0190f0e0-0000-7000-8000-000000000000");
  refused(*foreign->app, "1 organizations besides the demo one");

  // The demo alone: schema rolled back and applied again, marker and stored files gone.
  auto wiped = NewEnv("reset-demo");
  auth::CreateOwnerResult made = owner(*wiped->app, "Vorlo Demo", "Marina Demo", "demo");
  writeDemoMarker(wiped->dir.string(), made.organization_id);
  fs::create_directories(wiped->dir / "files" / "m-1");
  std::ofstream(wiped->dir / "files" / "m-1" / "blob") << "x";
  ResetDemo(Context(), *wiped->app);
  EXPECT_FALSE(fs::exists(wiped->dir / "demo-organization"));
  EXPECT_TRUE(fs::is_empty(wiped->dir / "files"));
  auto after = wiped->NewApp();
  EXPECT_THROW(store::MarinaBySlug(Context(), *wiped->db, "demo"), Error);
  EXPECT_EQ(after->Ready(Context()), migrations::Latest(store::KindName(GetParam())));
}

// The rights take the berths in this order: piers by descending prefix, then the shorter
// numbers first, so numbers without leading zeros run in numeric order.
TEST(DemoRights, BerthCodeOrder) {
  const std::vector<std::string> want = {"D-2", "D-10", "BOA-3", "B-1", "A-7"};
  for (size_t i = 0; i < want.size(); ++i) {
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(seedBerthCodeBefore(want[i], want[k]), i < k) << want[i] << " " << want[k];
    }
  }
  std::vector<std::string> shuffled = {"A-7", "D-10", "B-1", "D-2", "BOA-3"};
  std::sort(shuffled.begin(), shuffled.end(), seedBerthCodeBefore);
  EXPECT_EQ(shuffled, want);
}

// The draws of a paid charge: below 60 in full, 60 to 74 in half (half to even), the method by
// a second draw.
TEST(DemoPayments, AmountsAndMethods) {
  struct Case {
    int64_t total, paid, credited;
    std::string status;
    uint64_t h;
    int64_t want;
  };
  const Case cases[] = {
      {10000, 0, 0, "open", 59, 10000},          {10000, 0, 0, "open", 60, 5000},
      {1001, 0, 0, "open", 74, 500},             {1003, 0, 0, "open", 60, 502},
      {10000, 4000, 1000, "partially_paid", 10, 5000}, {10000, 0, 0, "cancelled", 0, 0},
  };
  for (const Case& c : cases) {
    store::Charge ch;
    ch.total_cents = c.total;
    ch.paid_amount_cents = c.paid;
    ch.credited_cents = c.credited;
    ch.payment_status = c.status;
    EXPECT_EQ(seedPaidAmount(ch, c.h), c.want) << c.total << " " << c.h;
  }
  EXPECT_EQ(seedPaymentMethod(0), "bank_transfer");
  EXPECT_EQ(seedPaymentMethod(59), "bank_transfer");
  EXPECT_EQ(seedPaymentMethod(60), "card_pos");
  EXPECT_EQ(seedPaymentMethod(84), "card_pos");
  EXPECT_EQ(seedPaymentMethod(85), "cheque");
  EXPECT_EQ(seedPaymentMethod(99), "cheque");
}

// The demo's today follows the marina's zone, UTC when the zone does not load; the instalment
// days of a marina without instalments are today alone.
TEST_P(DemoDBTest, TodayAndInstallmentDays) {
  auto env = NewEnv("today");
  auth::CreateOwnerResult owner = MakeOwner(*env->app, "Org", "Marina", "marina");
  store::MarinaScope scope = store::ResolveMarinaScope(Context(), *env->db, owner.marina_id);
  env->clock->Set(Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 15}) +
                  std::chrono::minutes(23 * 60 + 30));
  EXPECT_EQ(calendarToday(*env->app, scope), calendar::Date::FromCivil(2026, 3, 16));
  EXPECT_EQ(seedInstallmentDays(Context(), *env->app, scope, calendar::Date::FromCivil(2026, 3, 16)),
            std::vector<calendar::Date>{calendar::Date::FromCivil(2026, 3, 16)});
  env->db->Exec(Context(), "UPDATE marinas SET timezone = 'Nowhere/Atlantis'");
  EXPECT_EQ(calendarToday(*env->app, scope), calendar::Date::FromCivil(2026, 3, 15));
}

// A run that stopped after the concession runs the rights step again without failing on the
// stored concession and without a second set of obligations.
TEST_P(DemoDBTest, RightsKeepTheConcessionOfAStoppedRun) {
  auto env = NewEnv("concession");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Vorlo Demo", "Marina Demo", "demo");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  SeedResult r;
  r.marina_id = made.marina_id;
  r.organization_id = made.organization_id;
  seedRights(Context(), *env->app, p, r);  // no customers: concession and obligations only
  rights::Service& svc = *env->app->components().rights;
  rights::Concession first = svc.GetConcession(Context(), p, made.marina_id);
  EXPECT_EQ(first.AnnualFeeCents, 4850000);
  ASSERT_EQ(svc.ListObligations(Context(), p, made.marina_id).size(), 4u);
  EXPECT_NO_THROW(seedRights(Context(), *env->app, p, r));
  EXPECT_EQ(svc.GetConcession(Context(), p, made.marina_id).Version, first.Version);
  EXPECT_EQ(svc.ListObligations(Context(), p, made.marina_id).size(), 4u);
  EXPECT_EQ(r.rights, 0);
}

// The billing items are found by code when a stopped run left them, and made otherwise.
TEST_P(DemoDBTest, BillingItemsReuseWhatExists) {
  auto env = NewEnv("billing-items");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Org", "Marina", "marina");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  catalog::Service& cat = *env->app->components().catalog;
  const std::string class_id =
      cat.ListRevenueClasses(Context(), p, made.marina_id, false).at(0).id;
  catalog::Item left = cat.CreateItem(Context(), p, made.marina_id,
                                      catalog::ItemInput{.code = "SALDO",
                                                         .name = {"Saldo", std::nullopt},
                                                         .item_type = "fee",
                                                         .unit = "lump",
                                                         .revenue_class_id = class_id});
  std::map<std::string, std::string> items =
      seedBillingItems(Context(), *env->app, p, made.marina_id);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items.at("SALDO"), left.id);
  EXPECT_EQ(seedBillingItems(Context(), *env->app, p, made.marina_id), items);
  store::MarinaScope scope = store::ResolveMarinaScope(Context(), *env->db, made.marina_id);
  store::Item penalty = store::ItemByCode(Context(), *env->db, scope, "PENALE");
  EXPECT_EQ(penalty.item_type, "fee");
  EXPECT_EQ(penalty.vat_nature, "N1");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, DemoDBTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace vorlo::demo
