// A PostgreSQL session of its own, outside the pool, that listens on one notification channel:
// what the other processes on the database announce with Notify reaches every listener once
// their transaction commits.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"

struct pg_conn;

namespace vorlo::store {

// Used by one thread at a time.
class Listener {
 public:
  // Connects to the PostgreSQL `url` and listens on `channel` (a lower-case identifier).
  // Throws "store: listen: <cause>".
  Listener(const std::string& url, std::string_view channel);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The payloads of the notifications that arrived, oldest first: returns as soon as at least
  // one is there, or empty once `timeout` has passed. Throws "store: listen: connection lost"
  // when the session ended (the listener is of no further use then).
  std::vector<std::string> Wait(std::chrono::milliseconds timeout);

  // The server process of the session (pg_terminate_backend ends it).
  int BackendPID() const;

 private:
  std::vector<std::string> Take();

  pg_conn* conn_ = nullptr;
};

// Announces `payload` on `channel` (pg_notify): inside a transaction it goes out when that
// commits, and not at all when it rolls back. PostgreSQL only.
void Notify(const Context& ctx, Runner& runner, std::string_view channel,
            std::string_view payload);

}  // namespace vorlo::store
