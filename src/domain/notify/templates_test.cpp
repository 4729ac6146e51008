/*
 * Runs the real embedded templates through the public functions and checks the finished text. One
 * test renders each name in both locales on empty data, which proves that the parts exist and cope
 * without values. The others pin down locale handling, the exact booking subjects, escaping and
 * the date format. Expected texts are literal, so a change of wording in a template file has to be
 * made here too.
 */
#include "domain/notify/templates.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"

namespace vorlo::notify {
namespace {

using namespace std::chrono;

TEST(Templates, BothLocalesHoldEveryNameWithAllThreeParts) {
  // The queue checks names against the Italian set only; an English gap would let a mail be
  // queued that then fails eight times.
  std::vector<std::string> it = TemplateNames("it");
  // The number of required and optional names together, 18 + 16; it changes whenever a name is
  // added to or removed from either list.
  EXPECT_EQ(it.size(), 34u);
  // Both lists are sorted, so plain equality finds a name that is missing on either side.
  EXPECT_EQ(TemplateNames("en"), it);
  RenderData d;
  for (const std::string& name : it) {
    for (std::string_view locale : kLocales) {
      Rendered r = Render(name, locale, d);  // every part exists and runs on empty data
      EXPECT_EQ(r.html.rfind("<!DOCTYPE html>", 0), 0u) << locale << "/" << name;
      EXPECT_NE(r.html.find(fmt::format("<html lang=\"{}\">", locale)), std::string::npos);
      EXPECT_EQ(r.subject.find('\n'), std::string::npos);
    }
  }
}

// Covers case, surrounding blanks, both separators, unsupported languages and the separator in
// first place, where "-en" is not cut and so falls to Italian.
TEST(Templates, LocaleNormalisation) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"EN-US", "en"}, {" en_gb ", "en"}, {"it", "it"}, {"de", "it"}, {"", "it"},
      {"-en", "it"},   {"x", "it"},       {"EN_gb", "en"}};
  for (auto [in, want] : cases) EXPECT_EQ(NormalizeLocale(in), want) << in;
  RenderData d;
  d.values["quote_code"] = "Q-1";
  // Render normalises by itself: "EN-US" picks the English set, and the unsupported "de" picks the
  // Italian one.
  EXPECT_EQ(Render("quote", "EN-US", d).subject.rfind("Quote Q-1", 0), 0u);
  EXPECT_EQ(Render("quote", "de", d).subject.rfind("Preventivo Q-1", 0), 0u);
}

// Compares whole subjects, so a plain hyphen or a different blank around the dash fails the test.
TEST(Templates, SubjectsSetTheReferenceOffWithAnEnDash) {
  struct Case {
    std::string_view name, locale, want;
  };
  const Case cases[] = {
      {"rental_confirmed", "en", "Rental confirmed \u2013 NL2026-000001"},
      {"rental_confirmed", "it", "Noleggio confermato \u2013 NL2026-000001"},
      {"booking_received", "en", "Booking request received \u2013 NL2026-000001"},
      {"booking_received", "it", "Richiesta di prenotazione ricevuta \u2013 NL2026-000001"},
      {"booking_confirmed", "en", "Booking confirmed \u2013 NL2026-000001"},
      {"booking_confirmed", "it", "Prenotazione confermata \u2013 NL2026-000001"},
      {"booking_approved_pay", "en", "Booking approved: pay to confirm \u2013 NL2026-000001"},
      {"booking_approved_pay", "it",
       "Prenotazione approvata: paghi per confermare \u2013 NL2026-000001"},
      {"booking_rejected", "en", "Booking request not accepted \u2013 NL2026-000001"},
      {"booking_rejected", "it", "Richiesta di prenotazione non accolta \u2013 NL2026-000001"},
      {"booking_cancelled", "en", "Booking cancelled \u2013 NL2026-000001"},
      {"booking_cancelled", "it", "Prenotazione annullata \u2013 NL2026-000001"},
      {"booking_late_refund", "en", "Payment refunded \u2013 NL2026-000001"},
      {"booking_late_refund", "it", "Pagamento rimborsato \u2013 NL2026-000001"},
  };
  // One value serves all the cases, since these templates share the key "reference".
  RenderData d;
  d.values["reference"] = "NL2026-000001";
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.name, c.locale, d).subject, c.want) << c.locale << "/" << c.name;
  }
  // Without a reference the subject ends in the dash.
  EXPECT_EQ(Render("rental_confirmed", "en", {}).subject, "Rental confirmed \u2013");
}

TEST(Templates, RenderEscapesValuesButNotTheCommunicationBody) {
  RenderData d;
  d.values["customer_name"] = "<Ann & Bob>";
  // A script link must not survive in an href; the HTML part shows the blocked placeholder in its
  // place.
  d.values["link"] = "javascript:alert(1)";
  // A line feed inside a value must not split the subject, where "Q\n7" has to read "Q 7".
  d.values["quote_code"] = "Q\n7  ";
  Rendered r = Render("quote", "en", d);
  EXPECT_NE(r.html.find("Dear &lt;Ann &amp; Bob&gt;,"), std::string::npos) << r.html;
  EXPECT_EQ(r.html.find("javascript:"), std::string::npos);
  EXPECT_NE(r.html.find("href=\"about:invalid#blocked\""), std::string::npos);
  // The text part is not escaped, so the same name appears there as it was given.
  EXPECT_NE(r.text.find("Dear <Ann & Bob>,"), std::string::npos);
  EXPECT_EQ(r.subject.rfind("Quote Q 7", 0), 0u) << "line feeds become blanks";

  RenderData c;
  // The body of a communication is markup already; escaping it would show the tags to the reader.
  c.body_html = "<p>Hello <b>all</b></p>";
  c.body_text = "Hello all";
  // The blanks around the value end up at the ends of the subject, where Render trims them.
  c.values["subject"] = "  News  ";
  Rendered cr = Render("communication", "it", c);
  EXPECT_NE(cr.html.find("<p>Hello <b>all</b></p>"), std::string::npos);
  EXPECT_EQ(cr.subject, "News");
  EXPECT_EQ(cr.html.find("unsubscribe"), std::string::npos);

  // With no values set, the greeting falls back to a general form in the language of the locale.
  RenderData g;
  EXPECT_NE(Render("quote", "en", g).text.find("Dear customer,"), std::string::npos);
  EXPECT_NE(Render("quote", "it", g).html.find("Gentile cliente,"), std::string::npos);
}

TEST(Templates, UnknownTemplateAndInstantFormat) {
  try {
    // Template names are matched exactly, unlike locales: "Quote" is not "quote". The message
    // shows the name as it was asked for, in quotes.
    Render("Quote", "it", {});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "notify: unknown template \"Quote\"");
  }
  // The 59 seconds show that the time is cut to the minute; rounding would give 14:06.
  Time t = Time(sys_days(2026y / 3 / 7) + 14h + 5min + 59s);
  EXPECT_EQ(FormatInstant(t, "en"), "2026-03-07 14:05 UTC");
  EXPECT_EQ(FormatInstant(t, "it"), "07/03/2026 14:05 UTC");
  EXPECT_EQ(FormatInstant(t, "fr"), "07/03/2026 14:05 UTC");
}

}  // namespace
}  // namespace vorlo::notify
