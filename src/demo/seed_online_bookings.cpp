// The online bookings step: seven guests book "/b/demo" through the public booking flow, as a
// guest on the booking page would (availability, hold, details with consents, payment); with
// no online payment provider each then waits for the desk, which approves one, confirms three
// by bank transfer and rejects one, so the desk list shows every state it meets.
#include <fmt/format.h>

#include <cctype>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed_lists.h"
#include "demo/seed_public.h"
#include "domain/booking/errors.h"
#include "domain/booking/service.h"
#include "domain/contract/service.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/demo_seed_reads.h"
#include "store/online_bookings.h"

namespace vorlo::demo {
namespace {

// Walks a fixed guest table and takes each row through the booking service in the order the calls
// depend on: availability yields a category, Create yields an id and a token, and SubmitDetails
// and StartPayment need both. Rows with an action go on to the desk calls, which take a contract
// id and version read back from the store. The step ends early if a component is absent, an online
// booking already exists, or the public configuration is unreadable or disabled. A guest with no
// free category or a skippable refusal of the hold is passed over, and the loop continues.
struct Guest {
  std::string_view country, locale, boat, hull;
  int64_t loa_cm, beam_cm;
  // Both count days: with 4 and 3, a run on the 10th books arrival on the 14th and departure on
  // the 17th.
  int64_t arrival_in, nights;
  std::string_view action;  // empty: left to the desk
  std::string_view first_name, last_name;
};

constexpr Guest kGuests[] = {
    {"FR", "en", "Mistral II", "monohull_sail", 1180, 380, 4, 3, "", "Camille", "Moreau"},
    {"DE", "en", "Seeadler", "monohull_sail", 1250, 400, 9, 5, "", "Lukas", "Becker"},
    {"IT", "it", "Gabbiano Blu", "monohull_motor", 1020, 350, 6, 2, "approve", "Giulia", "Ferri"},
    {"FR", "en", "Belle Ile", "monohull_sail", 1100, 360, 2, 4, "confirm", "Julien", "Lefevre"},
    {"IT", "it", "Tramonto", "monohull_motor", 1300, 420, 12, 7, "confirm", "Marco", "Rinaldi"},
    {"GB", "en", "Sea Breeze", "monohull_sail", 1150, 370, 1, 2, "confirm", "Oliver", "Hughes"},
    {"DE", "en", "Nordwind", "monohull_motor", 1450, 450, 15, 3, "reject", "Anna", "Schmitt"},
};

constexpr std::string_view kRejectReason = "Nessun posto adatto alle misure per quelle date";

std::string GuestLower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string GuestUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The first text of the kind wins, so the order of cfg.texts decides between duplicates. A kind
// that is not configured gives 0, which goes into the consents as it is.
int64_t TextVersion(const booking::Config& cfg, std::string_view kind) {
  for (const booking::TextRef& t : cfg.texts) {
    if (t.kind == kind) return t.version;
  }
  return 0;
}

}  // namespace

void seedOnlineBookings(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.booking || !c.contracts) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  // A single counted booking skips the whole step, so a rerun does not add a second set of guests.
  if (store::CountOnlineBookings(ctx, a.db(), scope) > 0) return;
  booking::Config cfg;
  try {
    cfg = c.booking->GetConfig(ctx, kDemoSlug);
  } catch (const Error&) {
    // An Error while reading the configuration ends this step quietly instead of failing the whole
    // seed.
    return;
  }
  if (!cfg.enabled) return;
  const int64_t terms = TextVersion(cfg, "terms");
  const int64_t privacy = TextVersion(cfg, "privacy");
  // The day is taken in the planner's location, because near midnight it can differ from the UTC
  // day and would shift every arrival. The object that owns the location is a temporary that lasts
  // until the end of this statement, so the raw pointer must not be kept.
  const calendar::Date today =
      calendar::In(a.clock().Now(), seedPlannerLocation(ctx, a, scope).get());

  for (size_t i = 0; i < std::size(kGuests); ++i) {
    const Guest& g = kGuests[i];
    const calendar::Date arrival = today.AddDays(g.arrival_in);
    const calendar::Date departure = arrival.AddDays(g.nights);
    // The draft is derived from the length by integer division: 1180 cm gives 196 cm.
    const booking::Vessel vessel{.loa_cm = g.loa_cm,
                                 .beam_cm = g.beam_cm,
                                 .draft_cm = g.loa_cm / 6,
                                 .hull_type = std::string(g.hull)};
    // Asked again for each guest, after the earlier rows have made their bookings, rather than
    // once before the loop.
    booking::Availability avail = seedWrapped("online availability", [&] {
      return c.booking->GetAvailability(
          ctx, kDemoSlug,
          booking::AvailabilityInput{.arrival = arrival, .departure = departure, .vessel = vessel});
    });
    std::string category;
    // Takes the first available category in the order the service returned them; an empty string
    // afterwards means that none was free.
    for (const booking::CategoryAvailability& ca : avail.categories) {
      if (ca.available) {
        category = ca.code;
        break;
      }
    }
    if (category.empty()) continue;

    // The row index keeps keys distinct within a run even if two guests arrive on the same day.
    // The key also serves as the body hash, as no request body exists here, so equal keys carry
    // equal hashes.
    const std::string key = fmt::format("seed-online-{}-{}", i, arrival.String());
    booking::CreateInput in;
    in.arrival = arrival;
    in.departure = departure;
    in.vessel = vessel;
    in.category = category;
    in.locale = std::string(g.locale);
    in.idempotency_key = key;
    in.body_sha256 = key;
    booking::Created made;
    try {
      // No guest's browser stands behind this hold: there is no bot token or address to check.
      made = c.booking->Create(ctx, kDemoSlug, in, booking::CreateOptions{.in_process = true});
    } catch (const Error& e) {
      // A skippable or busy error drops only this guest. Other errors are wrapped with the step's
      // name and stop the seed.
      if (seedSkippable(e) || errors::Is(e, booking::kErrBusy)) continue;
      throw errors::Wrap("online booking", e);
    }
    const booking::Tokens tokens{made.booking_token, ""};

    booking::DetailsInput details;
    details.customer =
        booking::CustomerDetails{.first_name = std::string(g.first_name),
                                 .last_name = std::string(g.last_name),
                                 .email = fmt::format("{}.{}@{}", GuestLower(g.first_name),
                                                      GuestLower(g.last_name), kDemoMailDomain),
                                 .phone = fmt::format("+39 333 00000{:02d}", i),
                                 .country = std::string(g.country),
                                 .locale = std::string(g.locale)};
    details.vessel = booking::VesselDetails{.name = std::string(g.boat),
                                            .registration = "",
                                            .flag = std::string(g.country),
                                            .hull_type = std::string(g.hull),
                                            .draft_cm = vessel.draft_cm};
    // Cycles through 2 to 5 people: row 0 has 2, row 3 has 5 and row 4 has 2 again.
    details.people_on_board = static_cast<int64_t>(i % 4) + 2;
    details.expected_arrival_time = "16:00";
    // The versions come from the configuration read before the loop. Marketing is declined, so its
    // version stays 0.
    details.consents = booking::Consents{.terms_version = terms,
                                         .privacy_version = privacy,
                                         .marketing = false,
                                         .marketing_version = 0};
    seedWrapped("online booking details", [&] {
      return c.booking->SubmitDetails(ctx, kDemoSlug, made.booking_id, tokens, details);
    });
    seedWrapped("online booking payment", [&] {
      return c.booking->StartPayment(ctx, kDemoSlug, made.booking_id,
                                     booking::Tokens{made.booking_token, ""}, "");
    });
    // Guests without an action stop here, with details and payment step done, so the desk still
    // has them to decide.
    if (g.action.empty()) continue;

    // Read only after the public calls have finished, so that the desk calls start from the
    // contract version those calls left.
    const std::string contract_id =
        store::GetOnlineBooking(ctx, a.db(), scope, made.booking_id).contract_id;
    store::Contract contract = store::GetContract(ctx, a.db(), scope, contract_id);
    // Rejection ends the row; without the continue below, the same contract would go on to
    // approval.
    if (g.action == "reject") {
      seedWrapped("online booking reject", [&] {
        return c.booking->Reject(ctx, p, r.marina_id, contract.id, contract.version, kRejectReason,
                                 false);
      });
      continue;
    }
    // Reached by both "approve" and "confirm" rows, since a confirmation here builds on an
    // approved contract.
    seedWrapped("online booking approve", [&] {
      return c.booking->Approve(ctx, p, r.marina_id, contract.id, contract.version);
    });
    if (g.action != "confirm") continue;
    // Approval can change the contract's version, so it is read again; the copy from before the
    // approval could be stale for ConfirmTransit.
    contract = store::GetContract(ctx, a.db(), scope, contract_id);
    seedWrapped("online booking confirm", [&] {
      return c.contracts->ConfirmTransit(ctx, &p, r.marina_id, contract.id, contract.version,
                                         fmt::format("Bonifico {}", GuestUpper(g.last_name)),
                                         false);
    });
  }
}

}  // namespace vorlo::demo
