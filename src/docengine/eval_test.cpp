/*
 * Pins the exact text that template evaluation, Markdown escaping and number formatting produce.
 * The table tests pass short sources through EvalSrc, which parses them and evaluates them against
 * the tree from Root(), so changing a value there changes expected texts here. In the expected
 * strings a doubled backslash is one real backslash: punctuation from printed values is escaped,
 * while literal template text and marks such as {{page}} stay bare. The tests for zones, limits
 * and deep nesting build trees of their own.
 */
#include "docengine/eval.h"

#include <gtest/gtest.h>

#include "calendar/location.h"
#include "docengine/escape.h"
#include "docengine/format.h"

namespace vorlo::docengine::tmpl {
namespace {

using Members = std::map<std::string, Value, std::less<>>;

// Numbers are integers in small units: 123456 cents print as 1.234,56 €, 1250 basis points as 12,5
// %, 1500 thousandths as 1,5. "none" and "nobool" are typed nulls, which the cases tell apart from
// a path that does not exist. Cases use "missing" for such a path, so no member may take that
// name.
Value Root() {
  Members line1{{"amount", Value::Cents(100)}, {"name", Value::Text("a")}};
  Members line2{{"amount", Value::Cents(250)}, {"name", Value::Text("b")}};
  Members customer{{"name", Value::Text("Rossi & Figli")}};
  return Value::Object(Members{
      {"amount", Value::Cents(123456)},
      {"neg", Value::Cents(-5)},
      {"zero", Value::Cents(0)},
      {"none", Value::Null(Type::kCents)},
      {"rate", Value::BP(1250)},
      {"small", Value::BP(5)},
      {"len", Value::Cm(1250)},
      {"qty", Value::Millis(1500)},
      {"yes", Value::Bool(true)},
      {"no", Value::Bool(false)},
      {"nobool", Value::Null(Type::kBool)},
      {"d", Value::DateText("2025-03-05")},
      {"dtext", Value::DateText("31/12/2025")},
      {"nodate", Value::DateText("")},
      {"text", Value::Text("*x* [y]")},
      {"empty", Value::Text("")},
      {"notes", Value::Notes("a\r\n\r\nb\n")},
      {"plainbreaks", Value::Text("a\r\n\r\nb\n")},
      {"braces", Value::Text("{{x}}")},
      {"lines", Value::List({Value::Object(line1), Value::Object(line2)})},
      {"nolines", Value::List({})},
      {"customer", Value::Object(customer)},
      {"count", Value::Int(3)},
  });
}

// The day is fixed so that {{today}} has one right answer, 01/06/2025.
std::string EvalSrc(std::string_view src, std::string_view locale = "it") {
  return Eval(Parse(src), locale, "2025-06-01", Root());
}

TEST(Eval, FormatTable) {
  struct Case {
    std::string_view src;
    std::string_view locale;
    std::string_view want;
  };
  // The `default` cases fix its narrow reach: it replaces an empty text or an unknown path, but
  // not a null amount, a zero amount, or the empty result of an earlier filter such as `upper`.
  // "fr" shows that locales other than English print the Italian way. "notes" and "plainbreaks"
  // hold the same characters, so only the value's type decides between {{br}} and a space.
  const Case cases[] = {
      {"{{amount}}", "it", "1\\.234\\,56 €"},
      {"{{amount}}", "en-GB", "€1\\,234\\.56"},
      {"{{amount}}", "fr", "1\\.234\\,56 €"},
      {"{{neg}}", "en", "\\-€0\\.05"},
      {"{{neg | money}}", "it", "\\-0\\,05 €"},
      {"{{rate}}", "it", "12\\,5 \\%"},
      {"{{rate | bp}}", "en", "12\\.5\\%"},
      {"{{small}}", "en", "0\\.05\\%"},
      {"{{len}}", "it", "1250"},
      {"{{len | cm}}", "it", "1250 cm"},
      {"{{len | meters}}", "it", "12\\,50 m"},
      {"{{len | meters}}", "en", "12\\.50 m"},
      {"{{qty}}", "it", "1\\,5"},
      {"{{qty | millis}}", "it", "1\\.500 ‰"},
      {"{{yes}}/{{no}}", "it", "sì/no"},
      {"{{yes}}/{{no}}", "en", "yes/no"},
      {"{{d}}", "en", "05\\/03\\/2025"},
      {"{{d | date long}}", "en", "5 March 2025"},
      {"{{d | date long}}", "it", "5 marzo 2025"},
      {"{{d | date \"short\"}}", "it", "05\\/03\\/2025"},
      {"{{dtext}}", "it", "31\\/12\\/2025"},
      {"{{today}}", "it", "01\\/06\\/2025"},
      {"{{empty | default \"n/a\"}}", "it", "n\\/a"},
      {"{{missing | default \"n/a\"}}", "it", "n\\/a"},
      {"{{none | default \"n/a\"}}", "it", ""},
      {"{{zero | default \"n/a\"}}", "it", "0\\,00 €"},
      {"{{empty | upper | default \"n/a\"}}", "it", ""},
      {"{{customer.name | upper}}", "it", "ROSSI \\& FIGLI"},
      {"{{customer.name | lower}}", "it", "rossi \\& figli"},
      {"{{amount | money | upper}}", "it", "1\\.234\\,56 €"},
      {"{{amount | money | bp}}", "it", "1\\.234\\,56 €"},
      {"{{lines | count}}", "it", "2"},
      {"{{lines}}", "it", "2"},
      {"{{text | count}}", "it", "0"},
      {"{{text | money}}", "it", "0\\,00 €"},
      {"{{amount | nosuch}}", "it", ""},
      {"{{customer}}", "it", ""},
      {"{{missing.deep.path}}", "it", ""},
      {"{{text}}", "it", "\\*x\\* \\[y\\]"},
      {"{{braces}}", "it", "\\{\\{x\\}\\}"},
      {"{{notes}}", "it", "a{{br}}b"},
      {"{{plainbreaks}}", "it", "a b "},
      {"{{notes | default \"x\"}}", "it", "a{{br}}b"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports all failing cases, each with its source
  // and locale.
  for (const Case& c : cases) {
    EXPECT_EQ(EvalSrc(c.src, c.locale), c.want) << c.src << " in " << c.locale;
  }
}

TEST(Eval, BlocksAndConditions) {
  struct Case {
    std::string_view src;
    std::string_view want;
  };
  // @index counts from 1, and outside an each body it prints nothing, like `this`. A null amount
  // fails both `< 1` and `> -1`, so it is not taken as zero, yet a null boolean equals "false" and
  // an unknown path equals "". Used alone as a condition, a zero amount, an empty list and an
  // empty date are false, while an object is true. Logo, page break and signature marks get blank
  // lines around them; page numbers stay inline.
  const Case cases[] = {
      {"{{#each lines}}{{@index}}:{{this.name}}{{#if @first}}F{{/if}}{{#if @last}}L{{/if}};"
       "{{/each}}",
       "1:aF;2:bL;"},
      {"{{#each nolines}}x{{/each}}{{#each missing}}x{{/each}}{{#each text}}x{{/each}}", ""},
      {"{{@index}}{{this}}", ""},
      {"{{#if amount > 0}}pos{{else}}neg{{/if}}", "pos"},
      {"{{#if neg < 0}}neg{{/if}}", "neg"},
      {"{{#if none < 1}}a{{/if}}{{#if none > -1}}b{{/if}}{{#if missing < 1}}c{{/if}}", ""},
      {"{{#if empty == \"\"}}a{{/if}}{{#if missing == \"\"}}b{{/if}}", "ab"},
      {"{{#if nobool == \"false\"}}a{{/if}}{{#if yes == \"true\"}}b{{/if}}", "ab"},
      {"{{#if d == \"2025-03-05\"}}a{{/if}}{{#if d != \"2025-03-05\"}}b{{/if}}", "a"},
      {"{{#if lines}}a{{/if}}{{#if nolines}}b{{/if}}{{#if !nolines}}c{{/if}}", "ac"},
      {"{{#if zero}}a{{/if}}{{#if customer}}b{{/if}}{{#if missing}}c{{/if}}"
       "{{#if !missing}}d{{/if}}{{#if nodate}}e{{/if}}",
       "bd"},
      {"{{logo}}x{{pagebreak}}", "\n\n{{logo}}\n\nx\n\n{{pagebreak}}\n\n"},
      {"{{signature \"tenant\"}}", "\n\n{{signature \"tenant\"}}\n\n"},
      {"{{page}}/{{pages}}", "{{page}}/{{pages}}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvalSrc(c.src), c.want) << c.src;
  }
}

TEST(Eval, DateTimeWithZoneAbbreviation) {
  auto rome = calendar::LoadLocation("Europe/Rome");
  // 2025-03-05 13:30 UTC is 14:30 CET.
  Time t = std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours(13) +
           std::chrono::minutes(30);
  // The zero instant must print nothing and count as false even with a zone set, and a null zone
  // means UTC. None of these templates reads the day, so it is passed empty.
  Value root = Value::Object(Members{{"ts", Value::DateTime(t, rome)},
                                     {"zero", Value::DateTime(Time{}, rome)},
                                     {"utc", Value::DateTime(t, nullptr)}});
  EXPECT_EQ(Eval(Parse("{{ts}}"), "it", "", root), "05\\/03\\/2025 14\\:30 CET");
  EXPECT_EQ(Eval(Parse("{{ts | date long}}"), "en", "", root), "5 March 2025 14\\:30 CET");
  EXPECT_EQ(Eval(Parse("{{zero}}{{#if zero}}x{{/if}}"), "it", "", root), "");
  EXPECT_EQ(Eval(Parse("{{utc}}"), "it", "", root), "05\\/03\\/2025 13\\:30 UTC");
}

// Each outer run costs 61 runs, itself and 60 inner ones, so 200 rows would need 12200. Neither
// list comes near 10000 alone, so the throw shows that one count covers all nesting levels.
TEST(Eval, IterationLimitCountsNestedRuns) {
  std::vector<Value> inner(60, Value::Object());
  std::vector<Value> outer;
  for (int i = 0; i < 200; ++i) outer.push_back(Value::Object(Members{{"in", Value::List(inner)}}));
  Value root = Value::Object(Members{{"rows", Value::List(outer)}});
  Template t = Parse("{{#each rows}}{{#each this.in}}x{{/each}}{{/each}}");
  try {
    Eval(t, "it", "", root);
    // FAIL records the failure and returns from the test; it throws nothing that the handler below
    // could catch.
    FAIL() << "no limit";
  } catch (const vorlo::Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrLimits));
    EXPECT_STREQ(e.what(), "tmpl: limits exceeded");
  }
  // 160 outer runs and 160 × 60 inner runs are 9760 runs: within the limit.
  outer.resize(160);
  root = Value::Object(Members{{"rows", Value::List(outer)}});
  // Only inner runs print, one byte each, so the size also proves that none was skipped.
  EXPECT_EQ(Eval(t, "it", "", root).size(), 160u * 60u);
}

TEST(Eval, OutputLimitIsExact) {
  // Letters need no escaping, so the value adds exactly its own length: with "b" the output is
  // exactly at the limit and passes, with "bc" it is one byte over and throws.
  Value root = Value::Object(Members{{"s", Value::Text(std::string(kMaxOutput - 1, 'a'))}});
  EXPECT_EQ(Eval(Parse("{{s}}b"), "it", "", root).size(), kMaxOutput);
  try {
    Eval(Parse("{{s}}bc"), "it", "", root);
    FAIL() << "no limit";
  } catch (const vorlo::Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrLimits));
  }
}

// One call frame per nested block could exhaust the stack at this depth, in parsing as well as in
// evaluation. Since `a` is true, each else branch must be skipped; a "y" in the result would mean
// that an else was paired with the wrong if.
TEST(Eval, DeepConditionsUseNoStack) {
  std::string src;
  const int depth = 30000;
  for (int i = 0; i < depth; ++i) src += "{{#if a}}";
  src += "x";
  for (int i = 0; i < depth; ++i) src += "{{else}}y{{/if}}";
  Value root = Value::Object(Members{{"a", Value::Bool(true)}});
  EXPECT_EQ(Eval(Parse(src), "it", "", root), "x");
}

TEST(Escape, EveryASCIIPunctuationCharacter) {
  const std::string punct = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  // Guards the literal itself: a character lost among its escapes would otherwise go untested.
  ASSERT_EQ(punct.size(), 32u);
  std::string want;
  for (char c : punct) {
    want.push_back('\\');
    want.push_back(c);
  }
  EXPECT_EQ(Escape(punct, false), want);
}

TEST(Escape, Table) {
  struct Case {
    std::string_view in;
    bool notes;
    std::string_view want;
  };
  // A run of line breaks, with control characters inside it ignored, becomes one {{br}} in notes
  // and one space elsewhere; a trailing break vanishes in notes but leaves a space otherwise. A
  // byte that is not valid UTF-8 turns into U+FFFD. The split literal keeps "b" from being read as
  // a further hex digit of \x01.
  const Case cases[] = {
      {"a\r\n\r\nb\n", true, "a{{br}}b"},
      {"a\r\n\r\nb\n", false, "a b "},
      {"a\tb", false, "a b"},
      {"a\x01\x7f\u0085b\u2028\u2029\ufeffc", false, "abc"},
      {"a\n\x01" "b", true, "a{{br}}b"},
      {"é€ 12", false, "é€ 12"},
      {"a\xffz", false, "a\uFFFDz"},
      {"\rx", false, " x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.in, c.notes), c.want) << c.in;
  }
}

TEST(Format, Fixed) {
  EXPECT_EQ(Fixed(-123456, 2, false, false), "-1.234,56");
  // The whole part is zero here, so the sign has to come from the decimals.
  EXPECT_EQ(Fixed(-4, 3, true, true), "-0.004");
  // Trimming all the decimals drops the decimal mark too.
  EXPECT_EQ(Fixed(-1000, 3, true, true), "-1");
  EXPECT_EQ(Fixed(0, 2, false, true), "0.00");
  // Negating this value as a signed number would overflow.
  EXPECT_EQ(Fixed(INT64_MIN, 0, false, true), "-9,223,372,036,854,775,808");
  EXPECT_EQ(FormatMoney(2000, false), "20,00 €");
  EXPECT_EQ(FormatBP(2000, false), "20 %");
  EXPECT_EQ(FormatBP(2000, true), "20%");
  EXPECT_TRUE(IsEN("EN-us"));
  // One letter is too short to match, and the second must not be read.
  EXPECT_FALSE(IsEN("e"));
}

}  // namespace
}  // namespace vorlo::docengine::tmpl
