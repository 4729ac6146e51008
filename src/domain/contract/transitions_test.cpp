/*
 * Checks the contract state table against a second, handwritten copy of it, and the contract
 * errors against their texts and sentinels. The expected rows drive two tests: one compares the
 * table with them position by position, the other turns them into a map and tries a full grid of
 * statuses and actions through FindContractTransition. The remaining tests cover the final
 * statuses and the errors built directly by their Make functions.
 */
#include "domain/contract/transitions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/contract/errors.h"

namespace vorlo::contract {
namespace {

// Owns its text as std::string, where a table row holds views, so the grid test can use the fields
// directly as map keys.
struct ExpectedRow {
  std::string from;
  std::string action;
  std::string to;
  std::vector<std::string> events;
};

// The whole table written out row by row, independently of how the code builds it.
const std::vector<ExpectedRow>& ExpectedContractRows() {
  // Statuses, actions and events are spelled as literals instead of the header's constants, so a
  // changed constant value fails the test too. A new row in the table needs a row at the same
  // position here.
  static const std::vector<ExpectedRow> rows = {
      {"", "create", "draft", {"contract.created"}},
      {"", "create_active", "active", {"contract.created", "contract.activated"}},
      {"draft", "request_signature", "awaiting_signature", {"contract.changed"}},
      {"draft", "activate", "active", {"contract.signed", "contract.activated"}},
      {"draft", "cancel", "cancelled", {"contract.changed"}},
      {"awaiting_signature", "sign", "active", {"contract.signed", "contract.activated"}},
      {"awaiting_signature", "activate", "active", {"contract.signed", "contract.activated"}},
      {"awaiting_signature", "signature_failed", "draft", {"contract.changed"}},
      {"awaiting_signature", "cancel", "cancelled", {"contract.changed"}},
      {"active", "suspend", "suspended", {"contract.changed"}},
      {"suspended", "resume", "active", {"contract.changed"}},
      {"suspended", "terminate", "terminated", {"contract.terminated"}},
      {"active", "terminate", "terminated", {"contract.terminated"}},
      {"active", "expire", "expired", {"contract.changed"}},
      {"active", "expire_renewed", "renewed", {"contract.renewed"}},
      {"active", "tacit_renew", "renewed", {"contract.renewed"}},
      {"draft", "update", "draft", {"contract.changed"}},
      {"awaiting_signature", "update", "awaiting_signature", {"contract.changed"}},
      {"active", "update", "active", {"contract.changed"}},
      {"suspended", "update", "suspended", {"contract.changed"}},
      {"draft", "addendum", "draft", {"contract.changed"}},
      {"awaiting_signature", "addendum", "awaiting_signature", {"contract.changed"}},
      {"active", "addendum", "active", {"contract.changed"}},
      {"suspended", "addendum", "suspended", {"contract.changed"}},
      {"draft", "change_vessel", "draft", {"contract.changed"}},
      {"awaiting_signature", "change_vessel", "awaiting_signature", {"contract.changed"}},
      {"active", "change_vessel", "active", {"contract.changed"}},
      {"suspended", "change_vessel", "suspended", {"contract.changed"}},
  };
  return rows;
}

TEST(ContractTransitionsTest, TableHasTheRowsInOrder) {
  auto table = ContractTransitions();
  const auto& want = ExpectedContractRows();
  // The assertion ends the test on a size mismatch, because the loop below indexes both tables up
  // to want.size().
  ASSERT_EQ(table.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Rows are numbered from 1 in the failure output, so "row 17" is draft with update, the first
    // row the nested loops add.
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(table[i].from, want[i].from);
    EXPECT_EQ(table[i].action, want[i].action);
    EXPECT_EQ(table[i].to, want[i].to);
    // Copies the views into strings, since vectors with different element types have no equality
    // operator. The comparison covers the order of the events as well as their names.
    std::vector<std::string> events(table[i].events.begin(), table[i].events.end());
    EXPECT_EQ(events, want[i].events);
  }
}

// Every status (the empty one of a creation included) against every action: the rows above
// are found, every other pair is a TransitionError naming the pair.
TEST(ContractTransitionsTest, EveryStatusAndActionPair) {
  // The empty status and the four final ones are in the grid too; for the final ones, every action
  // has to throw.
  const std::vector<std::string> statuses = {"",        "draft",   "awaiting_signature",
                                             "active",  "suspended", "expired",
                                             "renewed", "terminated", "cancelled"};
  // The last entry is an action that no row has, so it must fail from every status. The grid is 9
  // statuses by 17 actions, 153 pairs.
  const std::vector<std::string> actions = {
      "create",    "create_active", "request_signature", "activate",       "cancel",
      "sign",      "signature_failed", "suspend",        "resume",         "terminate",
      "expire",    "expire_renewed", "tacit_renew",      "update",         "addendum",
      "change_vessel", "unknown"};
  std::map<std::pair<std::string, std::string>, std::string> allowed;
  // Assigning through the key would silently merge two expected rows with the same pair, and the
  // count at the end would then fall short of 28.
  for (const ExpectedRow& row : ExpectedContractRows()) allowed[{row.from, row.action}] = row.to;

  int found = 0;
  for (const std::string& from : statuses) {
    for (const std::string& action : actions) {
      SCOPED_TRACE(from + " / " + action);
      auto it = allowed.find({from, action});
      if (it != allowed.end()) {
        // The row's views refer to the table's own text, not to the loop strings passed in as
        // arguments.
        const Transition& row = FindContractTransition(from, action);
        EXPECT_EQ(row.to, it->second);
        ++found;
        continue;
      }
      try {
        FindContractTransition(from, action);
        // Reached only if the lookup returned a row for a pair that is not expected. It records a
        // failure and lets the grid continue.
        ADD_FAILURE() << "no error";
      } catch (const Error& err) {
        // The error must match its own sentinel and no unrelated one, so that callers can branch
        // on the kind of error.
        EXPECT_TRUE(errors::Is(err, kErrInvalidTransition));
        EXPECT_FALSE(errors::Is(err, kErrInsuranceRequired));
        const auto* payload = errors::As<TransitionError>(err);
        // Stops the test before the null payload would be dereferenced below.
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->from, from);
        EXPECT_EQ(payload->action, action);
        // The action comes before the status: sign from draft gives "contract: invalid transition:
        // sign from draft". For a creation the text ends right after "from ", as the status is
        // empty.
        EXPECT_EQ(err.message(), "contract: invalid transition: " + action + " from " + from);
      }
    }
  }
  // Shows that all the expected rows were reached: 28 pairs are found and the other 125 throw. A
  // status or action left out of the lists above would lower the count.
  EXPECT_EQ(found, 28);
}

// Reads the table itself rather than the expected rows, so a row that leaves a final status fails
// here even if it was also added to the expected list.
TEST(ContractTransitionsTest, FinalStatusesHaveNoRows) {
  for (const Transition& row : ContractTransitions()) {
    for (std::string_view final_status : {"expired", "renewed", "terminated", "cancelled"}) {
      EXPECT_NE(row.from, final_status);
    }
  }
}

// Each structured error is checked three ways: its message is the sentinel's kind of text plus the
// id, it matches its own sentinel but not another, and its payload gives the id back as a field.
TEST(ContractErrorsTest, StructuredErrorsMatchOnlyTheirSentinel) {
  Error insurance = MakeInsuranceError("v-1");
  EXPECT_EQ(insurance.message(), "contract: insurance required: vessel v-1");
  EXPECT_TRUE(errors::Is(insurance, kErrInsuranceRequired));
  EXPECT_FALSE(errors::Is(insurance, kErrInvalidTransition));
  ASSERT_NE(errors::As<InsuranceError>(insurance), nullptr);
  EXPECT_EQ(errors::As<InsuranceError>(insurance)->vessel_id, "v-1");

  Error settle = MakeSettleError("i-9");
  EXPECT_EQ(settle.message(), "contract: settle conflict: i-9");
  EXPECT_TRUE(errors::Is(settle, kErrSettleConflict));
  EXPECT_FALSE(errors::Is(settle, kErrVersionMismatch));
  ASSERT_NE(errors::As<SettleError>(settle), nullptr);
  EXPECT_EQ(errors::As<SettleError>(settle)->id, "i-9");

  // The sentinel itself carries the plain text.
  EXPECT_EQ(Error(kErrInvalidTransition).message(), "contract: invalid transition");
}

}  // namespace
}  // namespace vorlo::contract
