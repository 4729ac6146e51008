// Validation of the yard's formulas: statically against the catalogue environment, then on the
// test environment of the settings' test vessel. Problems are collected as issues, never thrown;
// a save refuses itself with the whole list (FormulaError). A validator belongs to one
// operation and its transaction.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/yardquote/catalog_env.h"

namespace vorlo::yardquote {

// The values and expected results with which a formula pair is tried.
struct TestCase {
  price::Values vars;
  std::optional<qty::Milli> expect_qty;
  std::optional<money::Cents> expect_price;
  bool operator==(const TestCase&) const = default;
};

struct PackageTask {
  std::string title_it;
  std::optional<std::string> title_en;
  std::vector<std::string> checklist;
  bool operator==(const PackageTask&) const = default;
};

// One line of a work-package version as stored.
struct PackageLine {
  int64_t seq = 0;
  std::string item_id;
  std::string work_type_id;
  std::string qty_formula;
  std::string price_formula;
  std::optional<PackageTask> task;
  std::string notes;
  std::optional<TestCase> test_case;
  bool operator==(const PackageLine&) const = default;
};

// None for an empty text, the literal null, or a text that does not decode.
std::optional<TestCase> DecodeTestCase(const store::JSON& stored);
std::string TestCaseJSON(const TestCase& t);
// The lines that decoded, possibly none.
std::vector<PackageLine> DecodeLines(const store::JSON& stored);

// A formula error as an issue of `field`: a syntax error's code and position, an evaluation
// error's code, position and reference, "syntax" for anything else.
Issue IssueFrom(const Error& e, std::string_view field);

class Validator {
 public:
  Validator(CatalogEnv ce, formula::Env env) : ce_(std::move(ce)), env_(std::move(env)) {}

  // The program when the text is free of static problems and of the wanted kind.
  std::optional<formula::Program> Check(std::string_view field, std::string_view text,
                                        formula::Kind want, std::span<const std::string> extra);
  // The value on the test environment (extra values replacing), or nothing; a variable without
  // a value there is not reported.
  std::optional<formula::Value> Eval(std::string_view field, const formula::Program& p,
                                     const std::map<std::string, formula::Value>& extra);
  void LineFormulas(std::string_view prefix, std::string_view qty_formula,
                    std::string_view price_formula, const std::optional<TestCase>& test_case,
                    std::optional<money::Cents> list_price);
  void Derived(std::string_view field, std::string_view name, std::string_view expression,
               formula::Kind kind);
  void Add(Issue issue);
  // A FormulaError of the issues, or nothing when there are none.
  std::optional<Error> Err() const;

  const std::vector<Issue>& Issues() const { return issues_; }
  CatalogEnv& Env() { return ce_; }
  const formula::Env& TestEnvironment() const { return env_; }
  void SetRef(std::string ref) { ref_ = std::move(ref); }
  void SetSkip(std::string skip) { skip_ = std::move(skip); }
  const std::string& Skip() const { return skip_; }

 private:
  CatalogEnv ce_;
  formula::Env env_;
  std::vector<Issue> issues_;
  std::string ref_;
  std::string skip_;
};

}  // namespace vorlo::yardquote
