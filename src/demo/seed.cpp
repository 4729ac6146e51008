/*
 * Creates the demo marina, or completes one that exists, and turns the outcome into the lines the
 * command prints. SeedDemo looks the marina up by slug, then either creates owner, marker and
 * members or reuses the stored owner; both ways end in seedM1, which runs the step table in order.
 * One SeedResult travels through all steps, carrying the identifiers they read and the counters
 * they raise. SeedReport compares counts taken before and after a run, so CountExistingDemo has to
 * be called before SeedDemo. The marker functions keep the organisation's identifier on disk,
 * where the reset check reads it.
 */
#include "demo/seed.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "demo/seed_history.h"
#include "demo/seed_occupancy.h"
#include "demo/seed_public.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/presence/errors.h"
#include "domain/pricelist/errors.h"
#include "pricing/errors.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/demo_reads.h"
#include "store/organizations.h"
#include "store/users.h"

namespace vorlo::demo {

std::string DemoMailbox(std::string_view role) {
  return fmt::format("{}@{}", role, kDemoMailDomain);
}

// Arguments match placeholders by position alone: two swapped counters of the same type would
// still compile and print under each other's label. A new counter needs its label and its argument
// at the same place in the list.
std::vector<std::string> SeedCounterLines(const SeedResult& r) {
  return {
      fmt::format("maps {}, berths {}, customers {}, vessels {}, documents {}, items {}, "
                  "price_lists {}, price_rules {}, contracts {}, transits {}, quotes {}, "
                  "inquiries {}, allocations {}, rows berth/cell/land {}/{}/{}, releases {}, "
                  "presences {}",
                  r.maps, r.berths, r.customers, r.vessels, r.documents, r.items, r.price_lists,
                  r.price_rules, r.contracts, r.transits, r.quotes, r.inquiries, r.allocations,
                  r.berth_rows, r.cell_rows, r.land_rows, r.releases, r.presences),
      fmt::format("installments {}, renewal_campaigns {}, renewal_proposals {}, charters {}, "
                  "addenda {}, waitlist {}, rights {}, mandates {}, transfers {}, fee_runs {}, "
                  "millesimal_tables {}, common_charge_runs {}, holder_installments {}, "
                  "templates {}, generated_documents {}, communications {}, deadlines {}",
                  r.installments, r.renewal_campaigns, r.renewal_proposals, r.charters,
                  r.addenda, r.waitlist_entries, r.rights, r.mandates, r.transfers, r.fee_runs,
                  r.millesimal_tables, r.common_charge_runs, r.holder_installments, r.templates,
                  r.generated_documents, r.communications, r.deadlines),
      fmt::format("charges {}, charge_exports {}, opening_balances {}, payments {}, refunds {}, "
                  "customers_with_credit {}, cash_sessions {}, counter_sales {}, "
                  "fiscal_documents {}, payment_requests {}, reminder_items {}, "
                  "dunning_exclusions {}",
                  r.charges, r.charge_exports, r.opening_balances, r.payments, r.refunds,
                  r.customers_credit, r.cash_sessions, r.counter_sales, r.fiscal_documents,
                  r.payment_requests, r.reminder_items, r.dunning_exclusion),
  };
}

namespace {

// %q of the command's lines: a double-quoted text with escapes.
std::string SeedQuote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, pass
        // the test and be escaped. With it only control bytes are, so byte 1 becomes \x01 and
        // accented letters pass through.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JoinSeed(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& s : parts) {
    // The separator depends on the text so far, not on the index, so empty leading parts leave no
    // stray separator: {"", "a"} joined by ", " gives "a".
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

}  // namespace

DemoCounts CountDemo(const Context& ctx, app::App& a, std::string_view marina_id) {
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), marina_id);
  return store::DemoContentCounts(ctx, a.db(), scope);
}

DemoCounts CountExistingDemo(const Context& ctx, app::App& a) {
  // The try covers both the lookup and the counting, so a not-found error from either gives an
  // empty list. Other errors go on to the caller.
  try {
    return CountDemo(ctx, a, store::MarinaBySlug(ctx, a.db(), kDemoSlug).id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return {};
    throw;
  }
}

std::vector<std::string> SeedReport(const SeedResult& r, const DemoCounts& now,
                                    const DemoCounts& before) {
  std::vector<std::string> out;
  if (r.created) {
    out.push_back(fmt::format("demo organization {}, marina {} (slug {})",
                              SeedQuote(kDemoOrganization), SeedQuote(kDemoMarina), kDemoSlug));
    out.push_back(fmt::format("users (one per role): {}", JoinSeed(r.users, ", ")));
  } else {
    out.push_back(fmt::format("demo marina {} already exists ({})", SeedQuote(kDemoSlug),
                              r.marina_id));
  }
  // The outer loop has no increment of its own; the inner one moves `i` past a run of entries with
  // the same section. It always takes at least one entry, since the first matches itself, so the
  // loop ends. Entries of a section must be adjacent in `now`, or the section is printed on more
  // than one line.
  for (size_t i = 0; i < now.size();) {
    std::string line = now[i].section + ":";
    const std::string& section = now[i].section;
    // `sep` starts as a space and becomes a comma after the first entry, giving "section: a 1, b
    // 2".
    for (const char* sep = " "; i < now.size() && now[i].section == section; ++i, sep = ", ") {
      line += fmt::format("{}{} {}", sep, now[i].label, now[i].count);
    }
    out.push_back(std::move(line));
  }
  if (r.created) {
    if (r.history_contracts + r.history_transits > 0) {
      out.push_back(fmt::format("previous year: contracts {}, transits {}, payments {}",
                                r.history_contracts, r.history_transits, r.history_payments));
    }
    if (r.online_sellable > 0) {
      out.push_back(fmt::format(
          "online booking: {} berths and areas sold online, public page /b/{}",
          r.online_sellable, kDemoSlug));
    }
    return out;
  }
  // Without this return, counts that could not be taken would be reported as "added by this run:
  // nothing".
  if (now.empty()) return out;
  std::vector<std::string> added;
  for (const store::ContentCount& c : now) {
    // An entry missing from `before` counts as 0, so all its rows are reported as added. Section
    // and label must both match, which keeps equal labels in different sections apart.
    int64_t was = 0;
    for (const store::ContentCount& b : before) {
      if (b.section == c.section && b.label == c.label) was = b.count;
    }
    // Only growth is listed: 12 before and 15 now prints 3, while an equal or smaller count prints
    // nothing.
    if (c.count > was) added.push_back(fmt::format("{} {}", c.label, c.count - was));
  }
  out.push_back(fmt::format("added by this run: {}",
                            added.empty() ? std::string("nothing") : JoinSeed(added, ", ")));
  return out;
}

std::vector<std::string> SeedLoginLines(const SeedResult& r, bool password_generated) {
  if (!r.created) return {};
  std::vector<std::string> out = {
      fmt::format("owner login: {}", r.owner_email)};
  // `r.password` is also filled when the caller supplied the password, so only the flag tells
  // whether it may be printed.
  if (password_generated) {
    out.push_back(fmt::format("generated password (shown once): {}", r.password));
  }
  return out;
}

std::string SeedElapsed(Duration d) {
  // Adding 500 ms before the division rounds to the nearest second: 45499 ms gives 45 and 45500 ms
  // gives 46. A negative duration ends as 0.
  int64_t s = (std::chrono::duration_cast<std::chrono::milliseconds>(d).count() + 500) / 1000;
  if (s < 0) s = 0;
  // The operators run left to right: 3605 s gives 1 hour, 3605 % 3600 / 60 = 0 minutes and 3605 %
  // 60 = 5 seconds, printed as 1h0m5s.
  if (s >= 3600) return fmt::format("{}h{}m{}s", s / 3600, s % 3600 / 60, s % 60);
  if (s >= 60) return fmt::format("{}m{}s", s / 60, s % 60);
  return fmt::format("{}s", s);
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<SeedStepRow>& SeedSteps() {
  // The order is a contract: later steps find what earlier ones made by code, name or count.
  // The identity comes first, so that every document the later steps print carries it.
  static const std::vector<SeedStepRow> kSteps = {
      {"seed: identity", &seedIdentity},
      {"seed: harbour", &seedHarbor},
      {"seed: registry", &seedRegistry},
      {"seed: pricing", &seedPricing},
      {"seed: occupancy", &seedOccupancy},
      {"seed: documents", &seedDocuments},
      {"seed: contracts m4", &seedContractsM4},
      {"seed: rights", &seedRights},
      {"seed: billing", &seedBilling},
      {"seed: payments", &seedPayments},
      {"seed: cash", &seedCash},
      {"seed: history", &seedHistory},
      {"seed: seasonal renewals", &seedSeasonalRenewals},
      {"seed: online booking", &seedOnlineBooking},
      {"seed: online bookings", &seedOnlineBookings},
      {"seed: storage", &seedStorage},
      {"seed: utilities", &seedUtilities},
      {"seed: yard catalogue", &seedYardCatalog},
      {"seed: yard planner", &seedYardPlanner},
      {"seed: yard orders", &seedYardOrders},
      {"seed: yard assignments", &seedYardPlannerAssignments},
      {"seed: rental fleet", &seedRentalFleet},
      {"seed: rental bookings", &seedRentalBookings},
      {"seed: rental handovers", &seedRentalHandovers},
      {"seed: sensors", &seedSensors},
      {"seed: sensor alerts", &seedSensorAlerts},
      {"seed: profile", &seedProfile},
      {"seed: deadlines", &seedDeadlines},
  };
  return kSteps;
}

void seedM1(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  for (const SeedStepRow& step : SeedSteps()) {
    if (step.run == nullptr) continue;
    // Only an Error gets the step's prefix; an exception of another type passes through as it is.
    // Either way the loop stops, because later steps rely on rows this one should have made.
    try {
      step.run(ctx, a, p, r);
    } catch (const Error& e) {
      throw errors::Wrap(step.wrap, e);
    }
  }
}

store::MarinaScope seedDoneScope(const SeedResult& r) {
  // Takes the marina first and the organisation second, the reverse of their order in SeedResult.
  // Both are strings, so a swap would compile.
  return store::MarinaScope::Unchecked(r.marina_id, r.organization_id);
}

// Built from the two identifiers without reading the database. SeedDemo uses it on both of its
// paths, so steps act with the same grant whether the run creates the demo or completes it.
auth::Principal SeedPrincipal(std::string_view user_id, std::string_view organization_id) {
  auth::Principal p;
  p.kind = "user";
  p.user_id = std::string(user_id);
  p.grants.push_back(auth::Grant{.organization_id = std::string(organization_id),
                                 .marina_id = "",
                                 .role = auth::Role::kOwner});
  p.locale = std::string(kDemoLocale);
  return p;
}

SeedResult SeedDemo(const Context& ctx, app::App& a, std::string_view password) {
  store::DB& db = a.db();
  std::optional<store::Marina> existing;
  // Only not-found means that the demo has still to be created. Any other error must stop the run,
  // or a failed read would lead to an attempt to create a second demo.
  try {
    existing = store::MarinaBySlug(ctx, db, kDemoSlug);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  const std::string owner_email = DemoMailbox("owner");
  // On this path `password` is ignored, no marker is written and no member is added. `created`
  // stays false, which keeps login lines out of the output.
  if (existing) {
    SeedResult r;
    r.organization_id = existing->organization_id;
    r.marina_id = existing->id;
    store::User owner;
    try {
      owner = store::UserByEmail(ctx, db, owner_email);
    } catch (const Error& e) {
      // Without the owner there is no user to act as, so the run returns the marina's identifiers
      // and no step runs.
      if (errors::Is(e, store::kErrNotFound)) return r;
      throw;
    }
    seedM1(ctx, a, SeedPrincipal(owner.id, r.organization_id), r);
    return r;
  }

  std::string pw(password);
  // One password serves every demo user. The copy in `pw` is given to the owner, set for each
  // member below and returned in the result.
  if (pw.empty()) pw = crypto::RandomToken(15);
  auth::CreateOwnerResult created;
  try {
    created = a.components().accounts->CreateOwner(
        ctx, auth::CreateOwnerInput{.email = owner_email,
                                    .name = std::string(kDemoOwnerName),
                                    .password = pw,
                                    .organization = std::string(kDemoOrganization),
                                    .marina_name = std::string(kDemoMarina),
                                    .marina_slug = std::string(kDemoSlug),
                                    .timezone = std::string(kDemoTimezone),
                                    .locale = std::string(kDemoLocale)});
  } catch (const Error& e) {
    throw errors::Wrap("seed: owner", e);
  }
  // Written as soon as the organisation exists, before members and steps. If one of those fails,
  // CheckDemoReset can still identify the half-filled demo by its identifier.
  try {
    writeDemoMarker(a.config().data_dir, created.organization_id);
  } catch (const Error& e) {
    throw errors::Wrap("seed: demo marker", e);
  }
  SeedResult r;
  r.created = true;
  r.organization_id = created.organization_id;
  r.marina_id = created.marina_id;
  r.owner_email = owner_email;
  r.password = pw;
  r.users.push_back(owner_email);
  auth::Principal p = SeedPrincipal(created.user_id, created.organization_id);
  for (std::string_view role : kDemoRoles) {
    // CreateOwner has already made this user; the remaining roles become members.
    if (role == "owner") continue;
    std::string mailbox = DemoMailbox(role);
    team::Member m;
    try {
      m = a.components().team->AddMember(ctx, &p, r.marina_id,
                                         team::AddMemberInput{.email = mailbox,
                                                              .name = fmt::format("Demo {}", role),
                                                              .locale = std::string(kDemoLocale),
                                                              .role = std::string(role)});
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("seed: {}", role), e);
    }
    // AddMember is given no password, so it is set in a second call using the identifier that call
    // returned.
    try {
      a.components().accounts->SetPassword(ctx, m.user_id, pw);
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("seed: {} password", role), e);
    }
    r.users.push_back(mailbox);
  }
  seedM1(ctx, a, p, r);
  return r;
}

std::string DemoSummary(const Context& ctx, app::App& a, std::string_view marina_id) {
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), marina_id);
  std::string out;
  // Labels and their order come from the store; this loop only joins them as "label N, label N".
  for (const store::LabeledCount& c : store::DemoSummaryCounts(ctx, a.db(), scope)) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", c.label, c.count);
  }
  return out;
}

namespace {

// Reads errno, so call it straight after the failing call. The callers below build the error
// before close and unlink, either of which could overwrite errno.
Error MarkerError(std::string_view what, const std::string& path) {
  return Error(fmt::format("{} {}: {}", what, path, std::strerror(errno)));
}

}  // namespace

// The content goes to a temporary file in the same directory, is flushed and then renamed over the
// marker. A reader therefore finds the old marker or the complete new one, and a failed write
// leaves the old one in place.
void writeDemoMarker(std::string_view data_dir, std::string_view organization_id) {
  namespace fs = std::filesystem;
  fs::path dir(data_dir);
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw Error(fmt::format("create {}: {}", dir.string(), ec.message()));
    // Applies only to a directory created here, and only to the last one on the path; an existing
    // data directory keeps its mode.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  const std::string target = (dir / kDemoMarkerFile).string();
  const std::string temp = target + ".tmp";
  ::unlink(temp.c_str());
  // O_EXCL makes the open fail if the name exists, which is why a leftover from an interrupted run
  // is unlinked first. O_NOFOLLOW refuses a link at that name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw MarkerError("create", temp);
  std::string content = std::string(organization_id) + "\n";
  const char* data = content.data();
  size_t left = content.size();
  // write may accept fewer bytes than asked, so the loop moves on by what was taken: 37 bytes of
  // which 20 go out leave 17 for the next call. A call interrupted by a signal is repeated.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = MarkerError("write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      throw err;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // fchmod sets the mode regardless of the umask. fsync comes before the rename so that the
  // content is on disk before the marker's name points to it.
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
    Error err = MarkerError("write", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    throw err;
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    Error err = MarkerError("rename", target);
    ::unlink(temp.c_str());
    throw err;
  }
}

std::optional<std::string> readDemoMarker(std::string_view data_dir) {
  const std::string path = (std::filesystem::path(data_dir) / kDemoMarkerFile).string();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Only a missing file means no marker. A link at this path fails to open because of O_NOFOLLOW
    // and is thrown, like a permission error.
    if (errno == ENOENT) return std::nullopt;
    throw MarkerError("open", path);
  }
  std::string content;
  char buf[256];
  // Bounds what is read from an unexpectedly large file. The size is tested before each read of up
  // to 256 bytes, so the content can reach at most 4095 + 256 = 4351 bytes.
  while (content.size() < 4096) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = MarkerError("read", path);
      ::close(fd);
      throw err;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Drops the newline written by writeDemoMarker and any blanks an editor may have left: "abc \n"
  // becomes "abc". Leading blanks stay. A file of blanks alone gives an empty string, not nullopt,
  // and CheckDemoReset treats the two alike.
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r' ||
                              content.back() == ' ' || content.back() == '\t')) {
    content.pop_back();
  }
  return content;
}

bool seedSkippable(const Error& e) {
  // The list is closed: an error matching none of these gives false. Adding a sentinel lets every
  // step that asks here pass over such items, so the demo may end up with fewer rows and no error.
  static const Sentinel* const kSkippable[] = {
      &occupancy::kErrResourceTaken,     &occupancy::kErrFitBlocked,
      &occupancy::kErrPlacementInvalid,  &occupancy::kErrClosedForArrivals,
      &pricing::kErrNoPrice,             &pricelist::kErrNoActivePriceList,
      &contract::kErrPriceListChanged,   &contract::kErrInvalidTransition,
      &presence::kErrInvalidTransition,  &occupancy::kErrReleaseInvalid,
      &auth::kErrInvalidInput,
  };
  for (const Sentinel* s : kSkippable) {
    if (errors::Is(e, *s)) return true;
  }
  return false;
}

ClockApp seedClockApp(const Context& ctx, app::App& a, Time instant) {
  // The same clock object goes into the options and into the returned ClockApp, so setting the
  // returned clock changes the time the second application sees.
  auto fake = std::make_shared<clock::Fake>(instant);
  ext::Options opts;
  opts.clock = fake;
  opts.db = a.shared_db();
  opts.argon2 = a.options().argon2;
  // A transport given in the options of `a` is reused; otherwise the one `a` holds among its
  // components is taken, so both applications send mail the same way.
  opts.transport = a.options().transport ? a.options().transport
                                         : a.components().mail_transport;
  auto clock_app = app::App::NewWithOptions(ctx, a.config(), a.version(), a.log(),
                                            a.extensions(), std::move(opts));
  return ClockApp{std::move(clock_app), std::move(fake)};
}

std::shared_ptr<const calendar::Location> seedPlannerLocation(const Context& ctx, app::App& a,
                                                              const store::MarinaScope& scope) {
  // A failed read, a failed load and a null location all end in the UTC fallback, so callers never
  // get a null pointer.
  try {
    auto loc = calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
    if (loc) return loc;
  } catch (const Error&) {
  }
  // The UTC location is not owned here, so the deleter does nothing; the default one would delete
  // an object that was not allocated for this pointer.
  return std::shared_ptr<const calendar::Location>(&calendar::Location::UTC(),
                                                   [](const calendar::Location*) {});
}

}  // namespace vorlo::demo
