/*
 * Checks the catalogue through its public calls: first the table as a whole, its size, ends,
 * unique kinds and the kinds that cannot be published, then locale normalisation with the titles
 * and labels that depend on it. Adding or removing a kind means changing the expected count here.
 */
#include "domain/docs/catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace vorlo::docs {
namespace {

TEST(DocsCatalogue, EntriesAndPublishable) {
  std::vector<KindInfo> all = Catalogue();
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all.front().kind, "quote");
  EXPECT_EQ(all.back().kind, "rental_handover");
  // A set drops duplicates, so its size equals that of the list only when no kind occurs twice.
  std::set<std::string> kinds;
  std::set<std::string> not_publishable;
  for (const KindInfo& k : all) {
    kinds.insert(k.kind);
    EXPECT_FALSE(k.view.empty()) << k.kind;
    if (!k.Publishable()) not_publishable.insert(k.kind);
  }
  EXPECT_EQ(kinds.size(), 30u) << "kinds are unique";
  // Two of these are built-in only and two carry a release label, which covers both reasons a kind
  // with a view can be held back.
  EXPECT_EQ(not_publishable, (std::set<std::string>{"signature_evidence", "map_print",
                                                    "rental_contract", "rental_handover"}));
  EXPECT_EQ(FindKind("rental_contract")->available_from, FindKind("rental_handover")->available_from);
  EXPECT_EQ(FindKind("transfer")->signature_roles,
            (std::vector<std::string>{"outgoing_holder", "incoming_holder", "marina"}));
  EXPECT_TRUE(FindKind("quote")->signature_roles.empty());
  EXPECT_FALSE(FindKind("Quote")) << "kinds compare exactly";

  all[0].kind = "changed";
  EXPECT_EQ(Catalogue()[0].kind, "quote") << "every call builds a new list";
}

TEST(DocsCatalogue, LocalesTitlesAndLabels) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // The last cases are the edges: an empty text stays empty, and a leading separator does not cut
  // the text to nothing.
  const Case locales[] = {{" en-GB ", "en"}, {"it_IT", "it"}, {"EN", "en"}, {"", ""},
                          {"-x", "-x"},      {"Fr", "fr"}};
  for (const Case& c : locales) EXPECT_EQ(NormLocale(c.in), c.want) << c.in;

  EXPECT_EQ(Title("harbour_rules", "en-GB"), "Harbour rules");
  // No French title exists, so the Italian one is expected.
  EXPECT_EQ(Title("harbour_rules", "fr"), "Regolamento del porto");
  EXPECT_EQ(Title("yard_quote", "EN"), "Yard quote");
  EXPECT_EQ(Title("receipt", "it"), "");
  EXPECT_EQ(Title("no_kind", "en"), "");

  EXPECT_EQ(RoleLabel("marina", "it"), "Il porto");
  EXPECT_EQ(RoleLabel("marina", "en-US"), "The marina");
  EXPECT_EQ(RoleLabel("co_holder", "de"), "Il cointestatario");
  EXPECT_EQ(RoleLabel("captain", "it"), "");
  EXPECT_EQ(SignatureCaptions("en")[1], "Date and signature");
  EXPECT_EQ(SignatureCaptions("fr")[0], "Nome e cognome");
}

}  // namespace
}  // namespace vorlo::docs
