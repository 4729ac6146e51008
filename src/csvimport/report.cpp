#include "csvimport/report.h"

#include <nlohmann/json.hpp>

#include <set>

#include "base/json.h"

namespace vorlo::csvimport {
namespace {

void WriteIssues(json::Writer& w, const std::vector<Issue>& issues) {
  w.BeginArray();
  for (const Issue& i : issues) {
    w.BeginObject().Key("row").Int(i.row).Key("code").String(i.code);
    if (!i.field.empty()) w.Key("field").String(i.field);
    if (!i.ref.empty()) w.Key("ref").String(i.ref);
    w.EndObject();
  }
  w.EndArray();
}

std::vector<Issue> ReadIssues(const nlohmann::ordered_json& v) {
  std::vector<Issue> out;
  if (!v.is_array()) return out;
  for (const auto& i : v) {
    Issue issue;
    issue.row = i.value("row", int64_t{0});
    issue.code = i.value("code", std::string());
    issue.field = i.value("field", std::string());
    issue.ref = i.value("ref", std::string());
    out.push_back(std::move(issue));
  }
  return out;
}

}  // namespace

void Report::Reject(int64_t row, std::string code, std::string field, std::string ref) {
  rejected.push_back({row, std::move(code), std::move(field), std::move(ref)});
}

void Report::Duplicate(int64_t row, std::string code, std::string ref) {
  duplicates.push_back({row, std::move(code), {}, std::move(ref)});
}

int64_t Report::RejectedRows() const {
  std::set<int64_t> rows_seen;
  for (const Issue& i : rejected) rows_seen.insert(i.row);
  return static_cast<int64_t>(rows_seen.size());
}

std::string Report::ToJSON() const {
  json::Writer w;
  w.BeginObject();
  if (!run_id.empty()) w.Key("run_id").String(run_id);
  w.Key("entity").String(entity).Key("dry_run").Bool(dry_run).Key("rows").Int(rows);
  w.Key("valid").Int(valid);
  if (!created.empty()) {
    w.Key("created").BeginObject();
    for (const auto& [type, n] : created) w.Key(type).Int(n);
    w.EndObject();
  }
  w.Key("rejected");
  WriteIssues(w, rejected);
  w.Key("duplicates");
  WriteIssues(w, duplicates);
  w.EndObject();
  return w.Take();
}

Report Report::FromJSON(std::string_view text) {
  Report r;
  try {
    auto v = json::Parse(text);
    if (!v.is_object()) return {};
    r.run_id = v.value("run_id", std::string());
    r.entity = v.value("entity", std::string());
    r.dry_run = v.value("dry_run", false);
    r.rows = v.value("rows", int64_t{0});
    r.valid = v.value("valid", int64_t{0});
    if (auto it = v.find("created"); it != v.end() && it->is_object()) {
      for (auto c = it->begin(); c != it->end(); ++c) r.created[c.key()] = c.value().get<int64_t>();
    }
    if (auto it = v.find("rejected"); it != v.end()) r.rejected = ReadIssues(*it);
    if (auto it = v.find("duplicates"); it != v.end()) r.duplicates = ReadIssues(*it);
  } catch (const std::exception&) {
    return {};
  }
  return r;
}

}  // namespace vorlo::csvimport
