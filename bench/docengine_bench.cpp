// The document engine's hot paths: a contract-like template through parse, evaluation and
// Markdown to HTML, and its growth with the number of rows of its table.
#include <benchmark/benchmark.h>

#include <string>

#include "docengine/eval.h"
#include "docengine/markdown.h"
#include "docengine/template.h"

namespace {

using namespace vorlo::docengine;
using Members = std::map<std::string, tmpl::Value, std::less<>>;

// About 20 KiB of template: headings, prose paragraphs with values and a table over `lines`.
std::string ContractTemplate() {
  std::string src = "# Contratto {{number}}\n\n**Cliente:** {{customer.name}}\n\n";
  int i = 0;
  // The size is checked only before an article is added, so the text ends past 19 KiB by less than
  // one article, and every article is whole.
  while (src.size() < 19 * 1024) {
    src += "## Articolo " + std::to_string(++i) + "\n\n";
    src += "Il presente contratto tra *{{marina.name}}* e **{{customer.name}}** regola "
           "l'ormeggio dell'imbarcazione {{vessel.name}} (lunghezza {{vessel.loa | meters}}) "
           "dal {{start | date long}} al {{end | date long}} per un importo di "
           "{{total | money}}.\n{{#if paid}}Pagato.{{else}}Da pagare.{{/if}}\n\n";
  }
  src += "| # | Descrizione | Importo |\n|---|---|---:|\n";
  // The row's newline sits inside the loop body, so each element of `lines` becomes one table line
  // directly under the header; a blank line between them would end the table.
  src += "{{#each lines}}| {{@index}} | {{this.name}} | {{this.amount | money}} |\n{{/each}}";
  src += "\n{{signature \"tenant\"}}\n";
  return src;
}

// The keys must match the names used in ContractTemplate. `rows` changes only the length of
// `lines`; the rest stays fixed.
tmpl::Value Data(int rows) {
  std::vector<tmpl::Value> lines;
  for (int r = 0; r < rows; ++r) {
    // The ampersand in each name gives the HTML writer a character to escape in every row.
    lines.push_back(tmpl::Value::Object(Members{
        {"name", tmpl::Value::Text("Posto barca B-" + std::to_string(r) + " & servizi")},
        {"amount", tmpl::Value::Cents(123456 + r)}}));
  }
  // `paid` is false, so each article takes the else branch, "Da pagare."
  return tmpl::Value::Object(Members{
      {"number", tmpl::Value::Text("2025/0042")},
      {"customer", tmpl::Value::Object(Members{{"name", tmpl::Value::Text("Rossi S.r.l.")}})},
      {"marina", tmpl::Value::Object(Members{{"name", tmpl::Value::Text("Porto Azzurro")}})},
      {"vessel", tmpl::Value::Object(Members{{"name", tmpl::Value::Text("Aurora")},
                                             {"loa", tmpl::Value::Cm(1250)}})},
      {"start", tmpl::Value::DateText("2025-04-01")},
      {"end", tmpl::Value::DateText("2025-10-31")},
      {"total", tmpl::Value::Cents(987654)},
      {"paid", tmpl::Value::Bool(false)},
      {"lines", tmpl::Value::List(std::move(lines))},
  });
}

// Template text and data are built once before the loop; parsing, evaluation and HTML output are
// all timed.
void BM_TemplateToHTML(benchmark::State& state) {
  std::string src = ContractTemplate();
  tmpl::Value data = Data(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    tmpl::Template t = tmpl::Parse(src);
    std::string md = tmpl::Eval(t, "it", "2025-03-05", data);
    std::string html = markdown::HTML(markdown::Parse(md));
    bytes = html.size();
    benchmark::DoNotOptimize(html);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
  // N is the number of table rows, not bytes: the articles add the same cost at 200 rows as at
  // 2000.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TemplateToHTML)->Arg(200)->Arg(2000)->Complexity(benchmark::oN);

}  // namespace
