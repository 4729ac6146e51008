// The report of an import run: row counts, created records by type, and the rows a handler
// rejected or found to be duplicates. Stored as JSON with every run and returned to callers;
// it holds row numbers and codes only, never personal data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::csvimport {

struct Issue {
  int64_t row = 0;    // the Line of the row
  std::string code;   // chosen by the handler
  std::string field;  // may be empty
  std::string ref;    // a code such as a berth or customer code; may be empty
  bool operator==(const Issue&) const = default;
};

struct Report {
  std::string run_id;
  std::string entity;
  bool dry_run = false;
  int64_t rows = 0;
  int64_t valid = 0;
  std::map<std::string, int64_t> created;  // entity type → records created
  std::vector<Issue> rejected;
  std::vector<Issue> duplicates;

  // Only rejections make an apply fail; duplicates are information.
  void Reject(int64_t row, std::string code, std::string field = {}, std::string ref = {});
  void Duplicate(int64_t row, std::string code, std::string ref = {});
  // The number of distinct rows among the rejections.
  int64_t RejectedRows() const;

  // {"run_id":…,"entity":…,"dry_run":…,"rows":…,"valid":…,"created":{…},"rejected":[…],
  //  "duplicates":[…]}; run_id and created omitted when empty, field and ref of an issue too.
  std::string ToJSON() const;
  // The report of ToJSON; text that does not decode gives the empty report.
  static Report FromJSON(std::string_view text);
};

}  // namespace vorlo::csvimport
