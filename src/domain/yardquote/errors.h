// The refusals of the yard-quote service; the HTTP error map binds each to its problem.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/yardquote/price/snapshot.h"

namespace vorlo::yardquote {

inline constexpr Sentinel kErrNotImplemented{"yardquote: not implemented"};
inline constexpr Sentinel kErrVersionMismatch{"yardquote: version mismatch"};
inline constexpr Sentinel kErrInvalidTransition{"yardquote: invalid transition"};
inline constexpr Sentinel kErrQuoteExpired{"yardquote: quote expired"};
inline constexpr Sentinel kErrCodeTaken{"yardquote: code taken"};
inline constexpr Sentinel kErrInUse{"yardquote: in use"};
inline constexpr Sentinel kErrCustomerEmailMissing{"yardquote: customer email missing"};
inline constexpr Sentinel kErrNoPrice{"yardquote: no price"};
inline constexpr Sentinel kErrFormulaInvalid{"yardquote: formula invalid"};
inline constexpr Sentinel kErrWorkOrdersUnavailable{"yardquote: work orders unavailable"};

// One problem found in a formula or in the inputs of a quote. `field` is a path of the input
// ("variables.area", "job_inputs.coats"); `params` holds further details.
struct Issue {
  std::string code;
  std::string field;
  std::string ref;
  int pos = 0;
  std::map<std::string, std::string> params;
  bool operator==(const Issue&) const = default;
};

// The payload of a catalogue write refused for its formulas.
struct FormulaError final : ErrorPayload {
  std::vector<Issue> issues;
};

// The payload of an operation refused because priced lines carry issues.
struct BlockingError final : ErrorPayload {
  std::vector<price::LineIssue> issues;
};

// "yardquote: formula invalid", kErrFormulaInvalid carrying the issues.
Error MakeFormulaError(std::vector<Issue> issues);
// "yardquote: blocking issues", kErrNoPrice carrying the issues.
Error MakeBlockingError(std::vector<price::LineIssue> issues);

}  // namespace vorlo::yardquote
