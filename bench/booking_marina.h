// The online booking benchmarks' marina: 200 berths of 12.00×4.00 m sold online in 40
// categories of five ("C00" to "C39"), a transit list of 50.00 a night, bookings going on by
// approval (no payment provider), the ledger, price-list, contract and booking services over
// it, and optionally earlier confirmed online bookings written straight.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/booking/service.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/pricelist/service.h"
#include "marina_fixture.h"
#include "transit_list.h"

namespace vorlo::bench {

using calendar::Date;

// Sets up a marina ready to take online bookings and hands it to the benchmarks, one per count of
// earlier bookings. The constructor wires the services over one fake clock, opens every berth for
// online sale, lets bookings go on without a provider, activates the price list and last writes
// the earlier bookings. BookingBook keeps each marina for the life of the process, so benchmarks
// that ask for the same count share its database, its holds and the `created` counter.
inline constexpr int kCategories = 40;
inline constexpr int kPerCategory = 5;
// Sixteen days after the fake clock's 15 June, so every benchmarked stay still lies ahead.
inline const Date kFirstArrival = Date::FromCivil(2025, 7, 1);

struct BookingMarina : BenchMarina {
  // Declared before the audit writer and the outbox because their initialisers take it, and
  // members are initialised in declaration order.
  clock::Fake clock{Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15))};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  // The order follows the dependencies: contracts is given occ and prices, and booking is given
  // occ and contracts. Destruction runs in reverse, so each service goes before those its Deps
  // point to.
  std::unique_ptr<occupancy::Service> occ;
  std::unique_ptr<pricelist::Service> prices;
  std::unique_ptr<contract::Service> contracts;
  std::unique_ptr<booking::Service> booking;
  auth::Principal owner;
  std::string customer;  // the customer of the earlier bookings
  // The next hold's number. It lives here rather than in BM_Create because the benchmark can be
  // entered more than once on the same marina, and restarting at zero would repeat idempotency
  // keys and stays.
  int64_t created = 0;

  explicit BookingMarina(int earlier)
      : BenchMarina(store::Kind::kSQLite, kCategories * kPerCategory,
                    Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15))) {
    const Time now = clock.Now();
    occ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    prices = std::make_unique<pricelist::Service>(
        pricelist::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    contracts = std::make_unique<contract::Service>(
        contract::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox,
                       .occupancy = occ.get(), .prices = prices.get()});
    booking = std::make_unique<booking::Service>(booking::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox,
        .keys = crypto::ParseKeyRing(crypto::GenerateKey()), .occupancy = occ.get(),
        .contracts = contracts.get()});
    // The two services refer to each other. Booking needs contracts in its Deps, so contracts can
    // learn of booking only once both exist.
    contracts->SetOnlineHooks(booking.get());
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES"
                 " (?, 'o@porto.it', 'Owner', ?, ?)",
              {owner.user_id, now, now});
      tx.Exec(c, "UPDATE marinas SET booking_enabled = ? WHERE id = ?", {true, scope.ID()});
      for (size_t b = 0; b < berths.size(); ++b) {
        // Integer division groups the berths by five: berths 0 to 4 become C00 and berths 195 to
        // 199 become C39.
        tx.Exec(c, "UPDATE berths SET online_sellable = ?, price_class = ? WHERE id = ?",
                {true, fmt::format("C{:02d}", b / kPerCategory), berths[b]});
      }
    });
    onlineconf::Service conf(onlineconf::Deps{.db = &db(), .clock = &clock});
    // Loaded first so that Update receives the current version and the settings not touched here
    // keep their values.
    onlineconf::Settings s = onlineconf::Load(ctx, db(), scope.ID(), scope.OrgID());
    s.allow_without_provider = true;
    s.max_live_holds = 10000;
    conf.Update(ctx, &owner, scope.ID(), s.version, s);
    ActivateTransitList(ctx, db(), *prices, owner, scope, Date::FromCivil(2025, 1, 1), "flat",
                        5000, now);
    AddEarlierBookings(earlier, now);
  }

  // `n` confirmed online transits of 2024 with their booking rows, written straight.
  void AddEarlierBookings(int n, Time now) {
    // With no earlier bookings `customer` stays empty and no row is written.
    if (n == 0) return;
    customer = store::NewID();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, last_name, created_at,"
                 " updated_at) VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer, scope.ID(), now, now});
      // One insert per table for each 100 bookings, so 10,000 bookings take 200 statements rather
      // than 20,000.
      for (int k = 0; k < n; k += 100) {
        store::Statement contracts(
            "INSERT INTO contracts (id, marina_id, kind, number, year, status, customer_id,"
            " vessel_id, starts_on, ends_on, total_cents, channel, created_at, updated_at)"
            " VALUES ");
        store::Statement bookings(
            "INSERT INTO online_bookings (id, marina_id, contract_id, reference, token_nonce,"
            " created_at, updated_at) VALUES ");
        for (int i = k; i < std::min(n, k + 100); ++i) {
          const std::string contract = store::NewID();
          // Arrivals cycle from 1 January to 25 December 2024, and the last departure is 28
          // December, so none of these stays meets one from July 2025.
          const Date from = Date::FromCivil(2024, 1, 1).AddDays(i % 360);
          // The first tuple of each statement follows VALUES directly; the others need a comma.
          const std::string sep = i == k ? "" : ", ";
          contracts.Add(sep + "(?, ?, 'transit', ?, 2024, 'confirmed', ?, ?, ?, ?, 15000,"
                              " 'online', ?, ?)",
                        {contract, scope.ID(), i + 1, customer, vessel_id, from,
                         from.AddDays(3), now, now});
          bookings.Add(sep + "(?, ?, ?, ?, ?, ?, ?)",
                       {store::NewID(), scope.ID(), contract, fmt::format("E{:07d}", i),
                        fmt::format("nonce-{}", i), now, now});
        }
        // Contracts go in first because the booking rows carry their ids.
        tx.Exec(c, contracts);
        tx.Exec(c, bookings);
      }
    });
  }

  booking::AvailabilityInput Stay() const {
    booking::AvailabilityInput in;
    in.arrival = kFirstArrival;
    in.departure = kFirstArrival.AddDays(3);
    in.vessel = booking::Vessel{1000, 350, 0, ""};
    return in;
  }
};

// The marina with `earlier` earlier bookings, made once.
inline BookingMarina& BookingBook(int earlier) {
  static std::map<int, BookingMarina*> books;
  // A new key yields a null slot, filled on the next line. If the constructor throws, the slot
  // stays null and the next call tries again.
  BookingMarina*& m = books[earlier];
  if (m == nullptr) m = new BookingMarina(earlier);
  return *m;
}

}  // namespace vorlo::bench
