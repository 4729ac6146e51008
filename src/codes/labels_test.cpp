#include "codes/labels.h"

#include <gtest/gtest.h>

#include <span>

#include "http/api/enums.h"

namespace vorlo::codes {
namespace {

TEST(Labels, CodesReadInTheDocumentLanguage) {
  struct Case {
    std::string_view group;
    std::string_view code;
    std::string_view locale;
    std::string_view want;
  };
  const Case cases[] = {
      {kLabelPaymentMethod, "bank_transfer", "it", "Bonifico"},
      {kLabelPaymentMethod, "card_pos", "it-IT", "Carta (POS)"},
      {kLabelPaymentMethod, "cash", "en", "Cash"},
      {kLabelPaymentMethod, "cash", "en-GB", "Cash"},
      {kLabelPaymentMethod, "cash", "", "Contanti"},
      {kLabelPaymentMethod, "cash", "fr", "Contanti"},
      {kLabelPaymentMethod, "cash", "ensemble", "Contanti"},
      {kLabelStatementEntry, "charge", "it", "Addebito"},
      {kLabelStatementEntry, "payment", "it", "Pagamento"},
      {kLabelStatementEntry, "refund", "en", "Refund"},
      {kLabelDepositMode, "preauth", "it", "con preautorizzazione sulla carta"},
      // A code the table does not know prints as itself, never as nothing.
      {kLabelPaymentMethod, "barter", "it", "barter"},
      {kLabelStatementEntry, "cash", "it", "cash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Label(c.group, c.code, c.locale), c.want) << c.group << " " << c.code << " " << c.locale;
  }
  EXPECT_TRUE(HasLabel(kLabelPaymentMethod, "cheque"));
  EXPECT_FALSE(HasLabel(kLabelPaymentMethod, "charge"));
}

// Every value the API can put in a column that exports print by name has a name of its own in
// both languages, so a value added to the API without one fails here, not in a customer's
// spreadsheet.
TEST(Labels, EveryValueOfTheNamedColumnsHasANameInBothLanguages) {
  namespace api = http::api;
  struct Case {
    std::string_view group;
    std::span<const std::string_view> values;
  };
  const Case cases[] = {
      {kLabelOccupancyRole, api::OccupancyRecordRole::Values()},
      {kLabelOccupancyKind, api::OccupancyRecordKind::Values()},
      {kLabelSensorContractual, api::SensorContractual::Values()},
      {kLabelPresenceState, api::PresenceState::Values()},
      {kLabelSensorPhysical, api::SensorPhysicalState::Values()},
      {kLabelSensorDiscrepancy, api::SensorDiscrepancyKind::Values()},
      {kLabelCommonRunKind, api::CommonRunKind::Values()},
      {kLabelPresenceEvent, api::PresenceEvent::Values()},
      {kLabelReceivableKind, api::ReceivablesRecordKind::Values()},
      {kLabelResourceType, api::SensorResourceType::Values()},
      {kLabelResourceType, api::ResourceType::Values()},
      {kLabelContractKind, api::ContractKind::Values()},
      {kLabelPaymentKind, api::PaymentKind::Values()},
      {kLabelUtilityKind, api::UtilityKind::Values()},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.values.empty()) << c.group;
    for (std::string_view v : c.values) {
      EXPECT_TRUE(HasLabel(c.group, v)) << c.group << " " << v;
      EXPECT_NE(Label(c.group, v, "it"), v) << c.group << " " << v;
      EXPECT_NE(Label(c.group, v, "en"), v) << c.group << " " << v;
    }
  }
  // The mandate moves are named by the report itself, not by an API enumeration.
  for (std::string_view v : {"revenue", "credit", "payout"}) {
    EXPECT_TRUE(HasLabel(kLabelMandateMove, v)) << v;
  }
}

}  // namespace
}  // namespace vorlo::codes
