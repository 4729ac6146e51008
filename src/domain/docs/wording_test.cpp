// The built-in Italian texts speak of the harbour as "il porto": the product's name appears
// only where it names the product ("il tuo account Vorlo", "Vorlo — Tarnwell"), never as a
// common noun. A label table reads in the language it is asked for.
#include <gtest/gtest.h>

#include <cctype>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> docs_builtin_files();
std::span<const EmbeddedFile> mail_template_files();
}  // namespace vorlo::embedded

namespace vorlo::docs {
namespace {

bool IsWordByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         (static_cast<unsigned char>(c) >= 0x80);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The places where `text` uses the product's name as the common noun for a harbour: written
// in lower case as a word of the sentence, after an article or a preposition that only a noun
// takes, or before an adjective of a harbour. Identifiers ("vorlo:booking", "demo.vorlo.test",
// "x-vorlo-…") are no words of a sentence and are left alone.
std::vector<std::string> CommonNounUses(std::string_view text) {
  static const std::vector<std::string_view> kBefore = {
      "il",  "lo",   "un",   "del",   "dello", "al",    "allo",   "dal",    "dallo", "nel",
      "nello", "sul", "sullo", "di",   "questo", "nostro", "vostro", "proprio", "ogni"};
  static const std::vector<std::string_view> kAfter = {"turistico", "turistica", "turistici",
                                                       "commerciale", "privato"};
  std::vector<std::string> out;
  const std::string lower = Lower(text);
  for (size_t at = lower.find("vorlo"); at != std::string::npos;
       at = lower.find("vorlo", at + 1)) {
    size_t end = at + 5;
    if (at > 0 && IsWordByte(lower[at - 1])) continue;
    if (end < lower.size() && IsWordByte(lower[end])) continue;
    char prev = at > 0 ? lower[at - 1] : ' ';
    char next = end < lower.size() ? lower[end] : ' ';
    if (prev == '.' || prev == '-' || prev == '/' || prev == '@' || next == '.' || next == ':' ||
        next == '-' || next == '/' || next == '@') {
      bool sentence_end = next == '.' && (end + 1 >= lower.size() || lower[end + 1] == ' ' ||
                                          lower[end + 1] == '\n');
      bool label = next == ':' && (end + 1 >= lower.size() || lower[end + 1] == ' ');
      if (!sentence_end && !label) continue;
    }
    // The word before, without markup.
    size_t p = at;
    while (p > 0 && (lower[p - 1] == ' ' || lower[p - 1] == '*' || lower[p - 1] == '_')) --p;
    size_t q = p;
    while (q > 0 && IsWordByte(lower[q - 1])) --q;
    std::string_view before = std::string_view(lower).substr(q, p - q);
    // The word after, without markup.
    size_t r = end;
    while (r < lower.size() && (lower[r] == ' ' || lower[r] == '*' || lower[r] == '_')) ++r;
    size_t t = r;
    while (t < lower.size() && IsWordByte(lower[t])) ++t;
    std::string_view after = std::string_view(lower).substr(r, t - r);
    bool lower_case = text.substr(at, 5) == "vorlo";
    bool noun = lower_case;
    for (std::string_view w : kBefore) noun = noun || before == w;
    for (std::string_view w : kAfter) noun = noun || after == w;
    if (noun) {
      size_t from = at > 30 ? at - 30 : 0;
      out.emplace_back(text.substr(from, std::min(text.size(), end + 30) - from));
    }
  }
  return out;
}

TEST(Wording, TheDetectorTellsTheNounFromTheName) {
  struct Case {
    std::string_view text;
    bool noun;
  };
  const Case cases[] = {
      {"Regolamento del vorlo", true},
      {"# Regolamento del Vorlo\n", true},
      {"Capitaneria di vorlo", true},
      {"Vorlo turistico dimostrativo", true},
      {"nei prossimi giorni il vorlo **{{marina.name}}** eseguirà lavori", true},
      {"secondo il modello del vorlo, versione personalizzata.", true},
      {"L'imboccatura del vorlo al tramonto", true},
      {"arrivo al vorlo.", true},
      {"È stato richiesto il ripristino della password del tuo account Vorlo.", false},
      {"Vorlo — Tarnwell", false},
      {"Vorlo: reimposta la password", false},
      {"ti ha invitato a usare Vorlo per {{v \"marina\"}}", false},
      {"owner@demo.vorlo.test", false},
      {"new CustomEvent(\"vorlo:booking\")", false},
      {"x-vorlo-idempotency", false},
      {"Regolamento del porto", false},
      {"Il porto **{{marina.name}}** eseguirà lavori", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!CommonNounUses(c.text).empty(), c.noun) << c.text;
  }
}

TEST(Wording, BuiltInItalianTextsSayPortoForTheHarbour) {
  size_t documents = 0;
  for (const EmbeddedFile& f : embedded::docs_builtin_files()) {
    if (f.path.substr(0, 12) != "defaults/it/") continue;
    ++documents;
    for (const std::string& use : CommonNounUses(f.data)) ADD_FAILURE() << f.path << ": " << use;
  }
  EXPECT_GT(documents, 20u) << "the Italian document templates are embedded";
  size_t mails = 0;
  for (const EmbeddedFile& f : embedded::mail_template_files()) {
    if (f.path.substr(0, 13) != "templates/it/") continue;
    ++mails;
    for (const std::string& use : CommonNounUses(f.data)) ADD_FAILURE() << f.path << ": " << use;
  }
  EXPECT_GT(mails, 20u) << "the Italian mail templates are embedded";
}

}  // namespace
}  // namespace vorlo::docs
