#include "codes/labels.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorlo::codes
