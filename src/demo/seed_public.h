// The public face of the demo marina: its online booking (berths sold online, the pier C
// quota, the booking settings and texts), the guests who booked through the public flow with
// the desk's answers, and the published profile with its drawn photos.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "demo/seed.h"
#include "domain/auth/principal.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/profile/image.h"

namespace vorlo::app {
class App;
}  // namespace vorlo::app

namespace vorlo::demo {

// The settings the demo saves: the defaults with a deposit, no documents or crew asked, the
// arrival information and booking without an online payment provider (the desk approves).
onlineconf::Settings seedBookingSettings();

// Marks sellable online the active, non-buoy berths of the groups "TRANSITI" and "PONT-C" and
// the active area "T-FIANCO" of the first water map that has any, saves that map and returns
// how many elements it marked (0: nothing saved). `groups` maps group codes to identifiers.
int64_t markDemoSellable(const Context& ctx, app::App& a, const auth::Principal& p,
                         std::string_view marina_id,
                         const std::map<std::string, std::string>& groups);

// Online booking switched on once: sellable berths, the pier C quota, settings, the terms and
// privacy texts, then the marina's switch. Done once settings were saved or booking is on.
void seedOnlineBooking(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

// Seven guests book through the public flow of "/b/demo"; the desk approves one, confirms
// three and rejects one. Done once the marina has any online booking.
void seedOnlineBookings(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

// The synthetic photo `j` (960 × 640, opaque RGBA): a darkening sky, a sea with glints every
// 24 rows and a pier widening towards the viewer. Pure.
profile::Image8 seedProfileImage(int j);

// The published profile with three drawn photos uploaded like any office upload. Done once a
// profile is stored, published or not.
void seedProfile(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r);

}  // namespace vorlo::demo
