#include "templating/template.h"

#include <gtest/gtest.h>

#include <map>

namespace vorlo::templating {
namespace {

// The one function name Parse is told about, which is why {{w "k"}} further down has to be
// refused.
constexpr std::string_view kFuncs[] = {"v"};

class MapData final : public Data {
 public:
  std::map<std::string, std::string, std::less<>> fields;
  std::map<std::string, std::string, std::less<>> values;
  std::string trusted;

  // Trusted is the one field returned with the html flag set. A name found nowhere gives nullopt,
  // which the {{.Missing}} test relies on to make the execution fail.
  std::optional<Value> Field(std::string_view name) const override {
    if (name == "Trusted") return Value{trusted, true};
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return Value{it->second};
  }
  // The function name is ignored because v is the only one allowed. The first argument is read
  // without a check, so templates here must pass one. An unknown key gives an empty text, which an
  // "if" takes as false.
  Value Call(std::string_view, std::span<const Value> args) const override {
    auto it = values.find(args[0].text);
    return Value{it == values.end() ? "" : it->second};
  }
};

std::string Render(std::string_view src, Mode mode, const MapData& d) {
  return Template::Parse("t", src, mode, kFuncs).Execute(d);
}

TEST(Template, HTMLEscapesByContext) {
  MapData d;
  d.fields["Name"] = "<b>Tom & \"Jerry\"</b>";
  d.values["link"] = "https://example.org/a b?x=1&y=\"2\"";
  // The leading blank and the mixed case are there to show that neither hides the scheme.
  d.values["bad"] = " JavaScript:alert(1)";
  d.values["mail"] = "mailto:a@b.it";
  d.values["rel"] = "/path?q=1";
  d.trusted = "<p>as is</p>";
  struct Case {
    std::string src;
    std::string want;
  };
  // The link case shows two steps in order: FilterURL turns the blank into %20 and the quotes into
  // %22, then EscapeHTML turns & into &amp;.
  const Case cases[] = {
      {"<p>{{.Name}}</p>", "<p>&lt;b&gt;Tom &amp; &#34;Jerry&#34;&lt;/b&gt;</p>"},
      {"<td title=\"{{.Name}}\">", "<td title=\"&lt;b&gt;Tom &amp; &#34;Jerry&#34;&lt;/b&gt;\">"},
      {"<a href=\"{{v \"link\"}}\">x</a>",
       "<a href=\"https://example.org/a%20b?x=1&amp;y=%222%22\">x</a>"},
      {"<a href='{{v \"bad\"}}'>x</a>", "<a href='about:invalid#blocked'>x</a>"},
      {"<a HREF=\"{{v \"mail\"}}\">", "<a HREF=\"mailto:a@b.it\">"},
      {"<img src=\"{{v \"rel\"}}\">", "<img src=\"/path?q=1\">"},
      // Past the start of an address no scheme can begin; the value is only encoded.
      {"<a href=\"https://x.it/{{v \"bad\"}}\">", "<a href=\"https://x.it/%20JavaScript:alert(1)\">"},
      {"<div>{{.Trusted}}</div><i title=\"{{.Trusted}}\">",
       "<div><p>as is</p></div><i title=\"&lt;p&gt;as is&lt;/p&gt;\">"},
      {"<title>{{.Trusted}}</title><p>{{.Trusted}}</p>", "<title>&lt;p&gt;as is&lt;/p&gt;</title><p><p>as is</p></p>"},
      {"<!DOCTYPE html><style>p{color:red}</style><p>{{v \"rel\"}}</p>",
       "<!DOCTYPE html><style>p{color:red}</style><p>/path?q=1</p>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.src, Mode::kHTML, d), c.want) << c.src;
  }
  // Text mode inserts as it is.
  EXPECT_EQ(Render("{{.Name}} {{v \"bad\"}}", Mode::kText, d), "<b>Tom & \"Jerry\"</b>  JavaScript:alert(1)");
}

TEST(Template, ChoicesAndComments) {
  MapData d;
  d.values["name"] = "Ada";
  std::string src = "Dear {{if v \"name\"}}{{v \"name\"}}{{else}}customer{{end}},{{/* hi */}}\n"
                    "{{if v \"iban\"}}IBAN: {{v \"iban\"}}\n{{end}}--";
  // iban is not set, so its branch vanishes together with the line break inside it; the break
  // after the comment is literal text and stays.
  EXPECT_EQ(Render(src, Mode::kText, d), "Dear Ada,\n--");
  d.values["name"] = "";
  d.values["iban"] = "IT60";
  EXPECT_EQ(Render(src, Mode::kText, d), "Dear customer,\nIBAN: IT60\n--");
}

TEST(Template, RefusesMalformedAndUnsafePlaces) {
  // Parsed in HTML mode, since the cases about tags, attributes, script and comments are errors
  // only there.
  const std::string_view bad[] = {
      "{{.Name",                               // unclosed
      "{{if .Name}}x",                         // no end
      "x{{end}}",                              // stray end
      "{{w \"k\"}}",                           // unknown function
      "{{\"open}}",                            // unterminated literal
      "{{.A .B}}",                             // two values without a function
      "<a {{.Name}}>",                         // inside a tag
      "<a href={{.Name}}>",                    // unquoted attribute
      "<script>{{.Name}}</script>",            // script
      "<!-- {{.Name}} -->",                    // comment
      "{{if .A}}<a href=\"{{else}}<b>{{end}}x\">",  // branches end in different places
  };
  for (std::string_view src : bad) {
    try {
      Template::Parse("t", src, Mode::kHTML, kFuncs);
      ADD_FAILURE() << "accepted: " << src;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrParse)) << src << ": " << e.what();
      EXPECT_TRUE(std::string_view(e.what()).starts_with("template t:")) << e.what();
    }
  }
  MapData d;
  // Parse cannot know the field names, so this error has to come from Execute.
  try {
    Render("{{.Missing}}", Mode::kText, d);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrExecute));
  }
}

TEST(FilterURL, AllowsOnlyWebMailAndPhoneSchemes) {
  EXPECT_EQ(FilterURL("HTTPS://a.it/x"), "HTTPS://a.it/x");
  EXPECT_EQ(FilterURL("tel:+39 010"), "tel:+39%20010");
  EXPECT_EQ(FilterURL("data:text/html,x"), "about:invalid#blocked");
  // Browsers drop tabs inside an address, so this would still run as a javascript: link.
  EXPECT_EQ(FilterURL("java\tscript:x"), "about:invalid#blocked");
  EXPECT_EQ(FilterURL("vbscript:x"), "about:invalid#blocked");
  // A slash before the colon means that the colon ends no scheme.
  EXPECT_EQ(FilterURL("a/b:c"), "a/b:c");
  EXPECT_EQ(FilterURL("\xc3\xa8"), "%C3%A8");
}

}  // namespace
}  // namespace vorlo::templating
