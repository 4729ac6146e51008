// Import rows and rejections written compactly, for the tests of every importer.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "csvimport/parse.h"
#include "csvimport/report.h"

namespace vorlo::csvimport::testing {

// Rows of ';'-separated values under `columns`, numbered from 2 as under a header.
inline std::vector<Row> Rows(const std::vector<std::string>& columns,
                             const std::vector<std::string>& lines) {
  auto mapping = std::make_shared<Mapping>();
  int col = 0;
  for (const std::string& c : columns) (*mapping)[c] = col++;
  std::vector<Row> rows;
  int64_t line = 2;
  for (const std::string& text : lines) {
    std::vector<std::string> values;
    std::stringstream in(text);
    for (std::string v; std::getline(in, v, ';');) values.push_back(v);
    rows.emplace_back(line++, values, mapping);
  }
  return rows;
}

// The rejections as "row:code/field=ref", the field and reference only where set.
inline std::string Issues(const std::vector<Issue>& issues) {
  std::string out;
  for (const Issue& i : issues) {
    if (!out.empty()) out += " ";
    out += std::to_string(i.row) + ":" + i.code;
    if (!i.field.empty()) out += "/" + i.field;
    if (!i.ref.empty()) out += "=" + i.ref;
  }
  return out;
}

}  // namespace vorlo::csvimport::testing
