// The rows of the sign-in and password-reset limits: one per counted attempt ("event") and one
// per attempt in progress ("reservation"), each under a window and the SHA-256 of its key, each
// counting until it expires. Every process on the database counts the same rows. The functions
// run in the caller's runner; a check and its write belong in one transaction that first locks
// the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"

namespace vorlo::store {

// What a window holds for one key at an instant.
struct ThrottleState {
  std::vector<Time> events;  // unexpired events, oldest first
  int64_t reservations = 0;  // unexpired reservations
};

// Serialises the checks of one key until the transaction ends (PostgreSQL; SQLite's single
// writer does it already).
void LockThrottleKey(const Context& ctx, Runner& runner, std::string_view window,
                     std::string_view key);
ThrottleState ReadThrottle(const Context& ctx, Runner& runner, std::string_view window,
                           std::string_view key, Time now);
// Adds a row; `kind` is "event" or "reservation".
void InsertThrottleRow(const Context& ctx, Runner& runner, std::string_view id,
                       std::string_view window, std::string_view key, std::string_view kind,
                       Time at, Time expires_at);
// Gives back one reservation of the key, the oldest: the reservations of a key stand for
// attempts alike, whichever process made them. Nothing when there is none.
void DeleteOneThrottleReservation(const Context& ctx, Runner& runner, std::string_view window,
                                  std::string_view key);
// Forgets the key's events; its reservations stay.
void DeleteThrottleEvents(const Context& ctx, Runner& runner, std::string_view window,
                          std::string_view key);
// Removes the rows expired at `now`; returns how many.
int64_t SweepThrottle(const Context& ctx, Runner& runner, Time now);

}  // namespace vorlo::store
