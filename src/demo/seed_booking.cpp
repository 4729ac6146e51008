// The online booking step: the transit berths, the berths of pier C and the mooring area
// "T-FIANCO" sold online, the pier's online quota, the booking settings, the published terms
// and privacy notice, and last the marina's switch, so that "/b/demo" takes bookings.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/components.h"
#include "demo/seed_lists.h"
#include "demo/seed_public.h"
#include "domain/harbor/maps.h"
#include "domain/marina/service.h"

namespace vorlo::demo {
namespace {

// Opens a marina to online booking by flagging berths on its map, storing quotas and settings,
// publishing texts and finally switching booking on. `seedOnlineBooking` drives the sequence and
// resolves group codes to ids once; `markDemoSellable` uses that map to decide which berths to
// flag, and the pier's quota uses it again. The switch comes last so that the marina does not take
// bookings while its settings and texts are still missing. A missing transit group ends the step
// before anything is written, while a missing pier C group only drops that pier's berths and its
// quota.
constexpr std::string_view kTransitGroup = "TRANSITI";
constexpr std::string_view kPierCGroup = "PONT-C";
constexpr std::string_view kSellableArea = "T-FIANCO";

struct BookingText {
  std::string_view kind, it, en;
};
// One row for each text to publish, with its Italian and English versions; the publishing loop in
// `seedOnlineBooking` walks the table in this order.
constexpr BookingText kBookingTexts[] = {
    {"terms",
     "Condizioni generali di ormeggio in transito di Marina Demo (dati dimostrativi): il posto è "
     "assegnato dalla marina in base alle misure dichiarate; l'arrivo è tra le 12:00 e le 20:00; "
     "le cancellazioni seguono le fasce riportate nella prenotazione.",
     "General terms for transit moorings at Marina Demo (demo data): the berth is assigned by the "
     "marina from the declared dimensions; arrival is between 12:00 and 20:00; cancellations "
     "follow the tiers shown in the booking."},
    {"privacy",
     "Informativa privacy (dati dimostrativi): Marina Demo tratta i dati della prenotazione solo "
     "per gestire l'ormeggio e gli adempimenti di legge.",
     "Privacy notice (demo data): Marina Demo processes booking data only to manage the mooring "
     "and its legal obligations."},
};

// An empty id stands for a group that was not found and matches nothing, so a marina without pier
// C can pass its empty id here.
bool Has(const std::vector<std::string>& ids, const std::string& id) {
  return !id.empty() && std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Starts from the library defaults, so a field not set below keeps its default value. The deposit
// is in basis points: 3000 is 30%, or 150.00 on a booking of 500.00.
onlineconf::Settings seedBookingSettings() {
  onlineconf::Settings s = onlineconf::Defaults();
  s.payment_mode = "deposit";
  s.deposit_bp = 3000;
  s.cancellation_tiers = {{7, 10000}, {2, 5000}, {0, 0}};
  s.refund_as = "refund";
  s.approval = onlineconf::Approval{
      .loa_over_cm = std::nullopt, .group_ids = {}, .always = false, .hold_hours = 48};
  s.required_fields = onlineconf::RequiredFields{
      .documents = {}, .people_on_board = false, .phone = true, .documents_later = true};
  s.allow_without_provider = true;
  s.max_live_holds = 50;
  s.arrival_info = onlineconf::ArrivalInfo{
      .vhf_channel = "9",
      .phone = std::string(kDemoPhone),
      .rules_url = "",
      .text = {"Chiamate la torre sul canale 9 VHF prima dell'imboccatura: l'ormeggiatore vi "
               "accompagna al posto.",
               "Call the tower on VHF channel 9 before the harbour mouth: the dock staff will "
               "guide you to the berth."}};
  // Matches the version 0 that `seedOnlineBooking` passes to `Update` for settings not stored
  // before.
  s.version = 0;
  return s;
}

// Returns the number of berths and areas flagged, or 0 when no water map has one. It stops at the
// first water map with a match, so later maps stay unchanged.
int64_t markDemoSellable(const Context& ctx, app::App& a, const auth::Principal& p,
                         std::string_view marina_id,
                         const std::map<std::string, std::string>& groups) {
  harbor::MapService& maps = *a.components().maps;
  const std::string transit = seedIDOf(groups, kTransitGroup);
  const std::string pier_c = seedIDOf(groups, kPierCGroup);
  for (const harbor::Summary& s : maps.ListMaps(ctx, p, marina_id)) {
    if (s.kind != "water") continue;
    harbor::Document doc = maps.GetMap(ctx, p, marina_id, s.id);
    // The request is built from the whole document and sent back with just the flags changed, so
    // the other elements go back as they were read.
    harbor::SaveRequest req = doc.Request();
    int64_t marked = 0;
    for (harbor::Berth& b : req.elements.berths) {
      if (b.mooring_type == "buoy" || !b.active) continue;
      // A berth in both groups is flagged and counted once. One that was already sellable is
      // counted too.
      if (Has(b.group_ids, transit) || Has(b.group_ids, pier_c)) {
        b.online_sellable = true;
        ++marked;
      }
    }
    for (harbor::DynamicArea& area : req.elements.dynamic_areas) {
      if (area.code == kSellableArea && area.active) {
        area.online_sellable = true;
        ++marked;
      }
    }
    // Without a match the map is not saved, so it gets no new version for nothing.
    if (marked == 0) continue;
    maps.SaveMap(ctx, p, marina_id, s.id, doc.version, req);
    return marked;
  }
  return 0;
}

void seedOnlineBooking(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.marinas || !c.online_conf || !c.maps) return;
  marina::Marina marina = c.marinas->GetMarina(ctx, &p, r.marina_id);
  onlineconf::Settings stored = c.online_conf->Get(ctx, &p, r.marina_id);
  // Either sign of an earlier setup stops the step, so settings or a switch changed by hand are
  // not overwritten.
  if (marina.booking_enabled || stored.Saved()) return;

  std::map<std::string, std::string> groups;
  // Keyed by code; if two groups shared a code, the later one would win.
  for (const harbor::Group& g : c.maps->ListGroups(ctx, p, r.marina_id)) groups[g.code] = g.id;
  if (seedIDOf(groups, kTransitGroup).empty()) return;

  r.online_sellable =
      seedWrapped("sellable", [&] { return markDemoSellable(ctx, a, p, r.marina_id, groups); });
  const std::string pier_c = seedIDOf(groups, kPierCGroup);
  if (!pier_c.empty()) {
    seedWrapped("quotas", [&] {
      return c.online_conf->UpdateQuotas(
          ctx, &p, r.marina_id,
          {onlineconf::QuotaSet{.group_id = pier_c, .kind = "percent", .value = 25}});
    });
  }
  seedWrapped("settings", [&] {
    return c.online_conf->Update(ctx, &p, r.marina_id, 0, seedBookingSettings());
  });
  for (const BookingText& t : kBookingTexts) {
    seedWrapped(fmt::format("text {}", t.kind), [&] {
      return c.online_conf->PublishText(ctx, &p, r.marina_id, t.kind, t.it, t.en);
    });
  }
  // The patch sets only the switch and goes with the marina version read at the start of the step.
  marina::MarinaPatch enable;
  enable.booking_enabled = true;
  seedWrapped("enable", [&] {
    return c.marinas->UpdateMarina(ctx, &p, r.marina_id, marina.version, enable);
  });
}

}  // namespace vorlo::demo
