// The rights register as the issuer of holder instalments that the contract instalment job
// calls once per marina and run.
#pragma once

#include "domain/contract/service.h"
#include "domain/rights/service.h"

namespace vorlo::rights {

class HolderIssuer final : public contract::HolderIssuer {
 public:
  explicit HolderIssuer(const Service& rights) : rights_(rights) {}
  int64_t IssueDueTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     calendar::Date day, int64_t limit) override {
    return rights_.IssueDueTx(ctx, tx, scope, day, limit);
  }

 private:
  const Service& rights_;
};

}  // namespace vorlo::rights
