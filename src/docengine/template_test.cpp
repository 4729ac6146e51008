/*
 * Checks the template parser and validator by the exact issues they report: line, column, code,
 * path and order. ParseIssues and ValidateIssues turn a thrown template error into its issue list
 * and a success into an empty list, so a table row can pair a source with what is expected.
 * Further tests look at the parsed tree, the conditions, the error text and very deep nesting. The
 * validation tables run against the fields of TestSchema and need sources that parse.
 */
#include "docengine/template.h"

#include <gtest/gtest.h>

#include "docengine/validate.h"

namespace vorlo::docengine::tmpl {
namespace {

[[maybe_unused]] void PrintTo(const Issue& i, std::ostream* os) {
  *os << i.line << ":" << i.col << " " << i.code << " " << i.path;
}

std::vector<Issue> ParseIssues(std::string_view src) {
  try {
    Parse(src);
  } catch (const vorlo::Error& e) {
    // Without this, an unrelated vorlo::Error would carry no issues and look like a successful
    // parse.
    EXPECT_TRUE(errors::Is(e, kErrInvalid));
    return IssuesOf(e);
  }
  return {};
}

TEST(TemplateParse, IssueTable) {
  struct Case {
    std::string_view src;
    std::vector<Issue> want;
  };
  // Columns count from 1 in characters: "Total: " is 7 long, so the open tag is at 8, and {{#each
  // a}} is 11 long, so a block right after it is at 12. In the last row the line break resets the
  // column, and two spaces put the tag at 3.
  const Case cases[] = {
      {"", {}},
      {"plain text", {}},
      {"Total: {{amount", {{1, 8, "syntax", ""}}},
      {"\\{{x}}", {}},
      {"{{#each a}}{{#each b}}x",
       {{1, 12, "unclosed_block", "b"}, {1, 1, "unclosed_block", "a"}}},
      {"{{#each a}}{{#each b}}x{{/each}}", {{1, 1, "unclosed_block", "a"}}},
      {"{{/if}}", {{1, 1, "unexpected_close", "/if"}}},
      {"{{#if a}}x{{else}}y{{else}}z{{/if}}", {{1, 20, "unexpected_close", "else"}}},
      {"{{#each a}}{{/if}}{{/each}}", {{1, 12, "unexpected_close", "/if"}}},
      {"{{#if a}}{{/each}}{{/if}}", {{1, 10, "unexpected_close", "/each"}}},
      {"{{ #each lines }}x{{/each}}", {}},
      {"{{#eachlines}}x{{/each}}", {}},
      {"{{#each Lines}}x{{/each}}", {{1, 1, "syntax", "Lines"}}},
      {"{{#if a >= 3}}x{{/if}}", {{1, 1, "syntax", ""}}},
      {"{{#if !a == \"x\"}}x{{/if}}", {{1, 1, "syntax", ""}}},
      {"{{#if}}x{{/if}}", {{1, 1, "syntax", ""}}},
      {"{{#if a > 99999999999999999999}}x{{/if}}", {{1, 1, "syntax", ""}}},
      {"{{#if a == x}}x{{/if}}", {{1, 1, "syntax", ""}}},
      {"{{#if ! a}}x{{/if}}{{#if a < -5}}{{/if}}{{#if a > +5}}{{/if}}", {}},
      {"{{logo x}}", {{1, 1, "syntax", "logo"}}},
      {"{{pagebreak}}{{page}}{{pages}}{{logo}}", {}},
      {"{{signature tenant}}", {{1, 1, "syntax", "signature"}}},
      {"{{signature \"Tenant\"}}", {{1, 1, "syntax", "signature"}}},
      {"{{signature}}", {{1, 1, "syntax", "signature"}}},
      {"{{signature \"tenant\"}}", {}},
      {"{{a | default 0}}", {{1, 1, "filter_arg", "default"}}},
      {"{{a | default \"0\"}}", {}},
      {"{{x | |upper}}", {{1, 1, "syntax", ""}}},
      {"{{x | Upper}}", {{1, 1, "syntax", "Upper"}}},
      {"{{Customer.name}}", {{1, 1, "syntax", "Customer.name"}}},
      {"{{a..b}}", {{1, 1, "syntax", "a..b"}}},
      {"{{1a}}", {{1, 1, "syntax", "1a"}}},
      {"{{a | default \"x|y\" | upper}}", {}},
      {"{{a | default \"bad\nline\"}}", {{1, 1, "filter_arg", "default"}}},
      {"é\tx\n  {{Bad}}", {{2, 3, "syntax", "Bad"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIssues(c.src), c.want) << c.src;
  }
}

TEST(TemplateParse, Tree) {
  Template t = Parse("Hi {{customer.name | upper | default \"n/a\"}}!{{#if a}}y{{else}}z{{/if}}"
                     "{{#if a}}{{/if}}{{#each lines}}{{this.x}}{{/each}}\\{{x}}");
  // The seven are "Hi ", the variable, "!", the two ifs, the each block and the escaped text;
  // ASSERT stops here on a mismatch because the indexes below depend on it.
  ASSERT_EQ(t.nodes().size(), 7u);
  const Node& var = t.node(t.nodes()[1]);
  EXPECT_EQ(var.kind, NodeKind::kVariable);
  EXPECT_EQ(var.path, "customer.name");
  EXPECT_EQ(var.pos, (Pos{1, 4}));
  ASSERT_EQ(var.filters.size(), 2u);
  EXPECT_EQ(var.filters[0], (Filter{"upper", "", false}));
  // A bare \/ is no valid escape in a quoted argument.
  EXPECT_EQ(ParseIssues("{{a | default \"n\\/a\"}}").size(), 1u);
  const Node& iff = t.node(t.nodes()[3]);
  EXPECT_EQ(iff.kind, NodeKind::kIf);
  EXPECT_EQ(iff.body.size(), 1u);
  EXPECT_EQ(iff.els.size(), 1u);
  EXPECT_EQ(t.node(t.nodes()[6]).text, "\\{{x}}");

  Template dup = Parse("{{#if a}}x{{else}}y{{/if}}");
  EXPECT_EQ(dup.node(dup.nodes()[0]).els.size(), 1u);

  Template quoted = Parse("{{d | date \"long\"}}{{d | date long}}{{#if s == \"a\\tb\"}}{{/if}}");
  // A bare word and the quoted word give equal filters, as the decoded argument is stored and not
  // how it was written.
  EXPECT_EQ(quoted.node(quoted.nodes()[0]).filters[0], quoted.node(quoted.nodes()[1]).filters[0]);
  // After C++ unescaping the template holds a backslash and t; the parser turns them into a tab.
  EXPECT_EQ(quoted.node(quoted.nodes()[2]).cond.str, "a\tb");
}

TEST(TemplateParse, ElseKeepsBothBlocksAfterSecondElse) {
  std::vector<Issue> issues = ParseIssues("{{#if a}}x{{else}}y{{else}}z{{/if}}");
  // The extra else is ignored after its report and {{/if}} still closes the block, so no
  // unclosed_block is added.
  ASSERT_EQ(issues.size(), 1u);
}

TEST(TemplateParse, Conditions) {
  Template t = Parse("{{#if a.b > -12}}{{/if}}{{#if !x}}{{/if}}{{#if s != \"\"}}{{/if}}");
  const Cond& gt = t.node(t.nodes()[0]).cond;
  EXPECT_EQ(gt.path, "a.b");
  EXPECT_EQ(gt.op, ">");
  EXPECT_EQ(gt.num, -12);
  EXPECT_TRUE(t.node(t.nodes()[1]).cond.negate);
  EXPECT_EQ(t.node(t.nodes()[2]).cond.op, "!=");
}

TEST(TemplateError, Message) {
  vorlo::Error e = MakeError({{2, 5, "syntax", ""}, {3, 1, "x", "p"}, {4, 1, "y", ""}});
  EXPECT_STREQ(e.what(), "tmpl: 3 issue(s), first syntax at 2:5");
  EXPECT_STREQ(MakeError({}).what(), "tmpl: invalid template");
  std::string js;
  AppendIssueJSON(js, {2, 5, "syntax", ""});
  AppendIssueJSON(js, {1, 1, "unknown_path", "a.b"});
  // Two calls append to one string without a separator, and the empty path of the first issue
  // leaves out the key.
  EXPECT_EQ(js, R"({"line":2,"col":5,"code":"syntax"}{"line":1,"col":1,"code":"unknown_path","path":"a.b"})");
}

TEST(TemplateParse, DeepNestingUsesNoStack) {
  std::string src;
  const int depth = 30000;
  for (int i = 0; i < depth; ++i) src += "{{#if a}}";
  src += "x";
  for (int i = 0; i < depth; ++i) src += "{{/if}}";
  Template t = Parse(src);
  // One if node per level plus the single text node at the centre.
  EXPECT_EQ(t.all().size(), static_cast<size_t>(depth) + 1);
  // No expectation is needed: Validate throws on an issue, and that would fail the test.
  Validate(t, {{"a", {"a", Type::kBool, false, ""}}}, Section::kBody, {});
  // Unclosed: one issue per open block, innermost first.
  std::vector<Issue> issues = ParseIssues(src.substr(0, src.size() - 7));
  // The 7 characters cut off are the last {{/if}}. The remaining closers shut the inner blocks, so
  // just the outermost is open, at column 1.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].col, 1);
}

Schema TestSchema() {
  Schema s;
  auto add = [&](std::string path, Type t) { s[path] = Field{path, t, t == Type::kList, ""}; };
  add("a", Type::kText);
  add("n", Type::kNotes);
  add("d", Type::kDate);
  add("ts", Type::kDateTime);
  add("amount", Type::kCents);
  add("len", Type::kCm);
  add("flag", Type::kBool);
  add("lines", Type::kList);
  // Element fields carry the full path of their list: inside {{#each lines}}, this.amount is
  // looked up as lines.amount.
  add("lines.amount", Type::kCents);
  add("lines.subs", Type::kList);
  add("lines.subs.name", Type::kText);
  add("customer", Type::kObject);
  // Five lists inside each other, one more than the nesting limit allows.
  add("l1", Type::kList);
  add("l1.l2", Type::kList);
  add("l1.l2.l3", Type::kList);
  add("l1.l2.l3.l4", Type::kList);
  add("l1.l2.l3.l4.l5", Type::kList);
  add("l1.l2.l3.l4.l5.x", Type::kText);
  return s;
}

std::vector<Issue> ValidateIssues(std::string_view src, Section section = Section::kBody) {
  // Parsed outside the try block, so a syntax error escapes and fails the test and is not mistaken
  // for a validation issue.
  Template t = Parse(src);
  try {
    // The last argument holds the signature roles a template may name here; the table's
    // unknown_role row relies on owner being absent.
    Validate(t, TestSchema(), section, {"tenant", "marina"});
  } catch (const vorlo::Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalid));
    return IssuesOf(e);
  }
  return {};
}

TEST(TemplateValidate, IssueTable) {
  struct Case {
    std::string_view src;
    std::vector<Issue> want;
    // Rows that give no section are checked as a body.
    Section section = Section::kBody;
  };
  // Filters are typed along the chain: money accepts amount, and its result suits upper but not a
  // second money. A list piped to upper gives two issues, one for the filter and one for inserting
  // a list. In the deep row the four outer openers take 12 + 3 * 17 = 63 characters, so the fifth
  // is at 64, and this.nothing inside it adds no issue.
  const Case cases[] = {
      {"{{a}} {{today}} {{today | date long}}", {}},
      {"{{a | default}}", {{1, 1, "filter_arg", "a"}}},
      {"{{a | upper x}}", {{1, 1, "filter_arg", "a"}}},
      {"{{d | date medium}}", {{1, 1, "filter_arg", "d"}}},
      {"{{d | date short}}{{ts | date}}{{ts | date long}}", {}},
      {"{{lines | count}}{{amount | money | upper}}", {}},
      {"{{amount | money | money}}", {{1, 1, "filter_type", "amount"}}},
      {"{{lines | upper}}", {{1, 1, "filter_type", "lines"}, {1, 1, "not_scalar", "lines"}}},
      {"{{lines | default \"x\"}}",
       {{1, 1, "filter_type", "lines"}, {1, 1, "not_scalar", "lines"}}},
      {"{{a | bogus | money}}", {{1, 1, "filter_unknown", "a"}}},
      {"{{customer}}", {{1, 1, "not_scalar", "customer"}}},
      {"{{missing.path}}", {{1, 1, "unknown_path", "missing.path"}}},
      {"{{this.x}}{{@index}}", {{1, 1, "this_outside_each", "this.x"},
                                {1, 11, "this_outside_each", "@index"}}},
      {"{{#if this}}{{/if}}", {{1, 1, "this_outside_each", "this"}}},
      {"{{#each lines}}{{this}}{{/each}}", {{1, 16, "not_scalar", "this"}}},
      {"{{#each lines}}{{this.amount | money}}{{@index}}{{#if @first}}{{/if}}"
       "{{#each this.subs}}{{this.name}}{{/each}}{{/each}}",
       {}},
      {"{{#each lines}}{{this.nope}}{{/each}}", {{1, 16, "unknown_path", "this.nope"}}},
      {"{{#each a}}{{this.x}}{{/each}}", {{1, 1, "each_not_list", "a"}}},
      {"{{#each nope}}{{this.x}}{{/each}}",
       {{1, 1, "unknown_path", "nope"}, {1, 15, "unknown_path", "this.x"}}},
      {"{{#each l1}}{{#each this.l2}}{{#each this.l3}}{{#each this.l4}}{{#each this.l5}}"
       "{{this.nothing}}{{/each}}{{/each}}{{/each}}{{/each}}{{/each}}",
       {{1, 64, "nesting_too_deep", "this.l5"}}},
      {"{{#if amount > 0}}{{/if}}{{#if d == \"2025-01-01\"}}{{/if}}{{#if flag}}{{/if}}", {}},
      {"{{#if amount == \"1\"}}{{/if}}", {{1, 1, "compare_type", "amount"}}},
      {"{{#if a > 1}}{{/if}}", {{1, 1, "compare_type", "a"}}},
      {"{{#if nope}}{{nope2}}{{else}}{{nope3}}{{/if}}",
       {{1, 1, "unknown_path", "nope"},
        {1, 13, "unknown_path", "nope2"},
        {1, 30, "unknown_path", "nope3"}}},
      {"{{page}}", {{1, 1, "directive_context", "page"}}},
      {"{{pagebreak}}", {{1, 1, "directive_context", "pagebreak"}}, Section::kHeaderFooter},
      {"{{signature \"tenant\"}}", {{1, 1, "directive_context", "signature"}},
       Section::kHeaderFooter},
      {"{{page}}/{{pages}}{{logo}}", {}, Section::kHeaderFooter},
      {"{{signature \"owner\"}}{{signature \"tenant\"}}", {{1, 1, "unknown_role", "owner"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateIssues(c.src, c.section), c.want) << c.src;
  }
}

// The counterpart of the deep row in the table: one level fewer, and no issue.
TEST(TemplateValidate, NestingLimitIsFourLevels) {
  // Four levels pass.
  EXPECT_EQ(ValidateIssues("{{#each l1}}{{#each this.l2}}{{#each this.l3}}{{#each this.l4}}"
                           "{{/each}}{{/each}}{{/each}}{{/each}}"),
            std::vector<Issue>{});
}

}  // namespace
}  // namespace vorlo::docengine::tmpl
