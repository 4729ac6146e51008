/*
 * Re-points the rows of merged customers at the survivor with one UPDATE per table, and stamps a
 * merged customer's own row. The two functions share no state and don't call each other, so the
 * caller orders them and repeats the second for each merged customer.
 */
#include "store/customer_merge.h"

#include "store/identity_sql.h"

namespace vorlo::store {

void MoveCustomerRecords(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const std::vector<std::string>& merged_ids,
                         std::string_view survivor_id, Time now) {
  std::vector<std::string> valid = ValidIDs(merged_ids);
  if (valid.empty()) return;
  Value list = internal::IDList(valid);
  for (std::string_view table : {"documents", "deadlines"}) {
    Statement s(std::string("UPDATE ") + std::string(table) +
                    " SET customer_id = ?, updated_at = ?",
                {survivor_id, now});
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("customer_id IN (?)", {list});
    runner.Exec(ctx, s);
  }
  // Consents have no updated_at column (see kConsentColumns in customers.cpp), so they can't go
  // through the loop above.
  Statement consents("UPDATE consents SET customer_id = ?", {survivor_id});
  consents.Where("marina_id = ?", {scope.ID()});
  consents.Where("customer_id IN (?)", {list});
  runner.Exec(ctx, consents);
}

void MarkCustomerMerged(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view merged_id, std::string_view survivor_id, Time now) {
  Statement s(
      "UPDATE customers SET merged_into_id = ?, archived_at = ?, updated_at = ?, "
      "version = version + 1",
      {survivor_id, now, now});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {merged_id});
  // An id of another marina matches no row, just like an unknown one, and fails here.
  ExpectOne(runner.Exec(ctx, s));
}

}  // namespace vorlo::store
