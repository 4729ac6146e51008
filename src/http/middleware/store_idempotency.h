// The idempotency claims of the middleware kept in the database's idempotency keys.
#pragma once

#include "http/middleware/idempotency.h"

namespace vorlo::store {
class DB;
}  // namespace vorlo::store

namespace vorlo::http::middleware {

// IdempotencyStore over the database handle; arguments pass through to the store functions
// unchanged. `db` must outlive it. Safe on many threads.
class StoreIdempotency final : public IdempotencyStore {
 public:
  explicit StoreIdempotency(store::DB& db) : db_(db) {}
  ClaimResult Claim(const Context& ctx, std::string_view scope, std::string_view key,
                    std::string_view request_hash, Time now, Time expires) override;
  void Complete(const Context& ctx, std::string_view id, int status, std::string_view content_type,
                std::string_view body, Time now) override;
  void Release(const Context& ctx, std::string_view id) override;
  bool TakeOver(const Context& ctx, std::string_view id, Time seen, Time now) override;

 private:
  store::DB& db_;
};

}  // namespace vorlo::http::middleware
