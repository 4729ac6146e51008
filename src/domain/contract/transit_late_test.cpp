// Late recovery of an expired online transit on both engines: recoverable while its berth
// nights hold nothing but lapsed holds, never for another channel or status.
#include <gtest/gtest.h>

#include <chrono>

#include "domain/contract/contract_fixture_test.h"

namespace vorlo::contract {
namespace {

class LateRecoveryTest : public testing::TransitFixture {
 protected:
  std::string Held(int berth) { return HeldTransit(berth).id; }

  // The transit as the expiry leaves it, sold through `channel`.
  void Expire(const std::string& id, std::string_view channel) {
    db().Exec(ctx_, "UPDATE contracts SET status = 'expired', channel = ? WHERE id = ?",
              {std::string(channel), id});
    db().Exec(ctx_,
              "UPDATE allocations SET status = 'expired' WHERE contract_line_id IN "
              "(SELECT id FROM contract_lines WHERE contract_id = ?)",
              {id});
  }

  bool Recoverable(const std::string& id) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->LateRecoverableTx(c, tx, marina_, id);
    });
  }
};

TEST_P(LateRecoveryTest, OnlyWhileItsNightsAreFree) {
  const std::string taken = Held(0);
  const std::string free = Held(1);
  // Past both holds' expiry, another guest holds the first berth's nights.
  clock_.Set(now_ + std::chrono::hours(24 * 8));
  const std::string other = Held(0);
  Expire(taken, "online");
  Expire(free, "online");
  EXPECT_TRUE(Recoverable(free));
  EXPECT_FALSE(Recoverable(taken));
  // Once that hold lapsed too, though not swept, the nights are free again.
  clock_.Set(now_ + std::chrono::hours(24 * 16));
  EXPECT_TRUE(Recoverable(taken));

  for (std::string_view channel : {"external", "desk"}) {
    db().Exec(ctx_, "UPDATE contracts SET channel = ? WHERE id = ?",
              {std::string(channel), free});
    EXPECT_FALSE(Recoverable(free)) << channel;
  }
  db().Exec(ctx_, "UPDATE contracts SET channel = 'online', status = 'held' WHERE id = ?",
            {free});
  EXPECT_FALSE(Recoverable(free));
  EXPECT_THROW(Recoverable(store::NewID()), Error);
  EXPECT_FALSE(other.empty());
}

VORLO_DB_SUITE(LateRecoveryTest);

}  // namespace
}  // namespace vorlo::contract
