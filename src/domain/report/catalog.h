// The report catalogue: for each of the 22 report keys, the query parameters it interprets
// besides the common ones (from, to, format, lang, page, page_size), its group_by values and its
// record sections (the first is the default). Built once on first use and only read afterwards;
// the parameter parser and the envelope read it, nothing else does.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::report {

struct ReportSpec {
  std::vector<std::string> params;
  std::vector<std::string> group_by;
  std::vector<std::string> sections;

  bool Lists(std::string_view param) const;
};

const std::map<std::string, ReportSpec, std::less<>>& Catalog();
// The entry of `key`, or nullptr.
const ReportSpec* SpecOf(std::string_view key);

}  // namespace vorlo::report
