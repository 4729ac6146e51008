// The cash report: the cash sessions of a period with their float, expected and counted sums
// and the difference fixed at closing, and the fiscal documents issued or voided in it with
// their totals, voids, VAT by rate and nature and takings by payment method.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/cash/summary/summary.h"
#include "domain/report/calc/result.h"
#include "money/cents.h"

namespace vorlo::report::calc {

using VATRow = cash::summary::VATRow;

struct CashSession {
  std::string id;
  std::string register_code;
  std::string status;  // "open", "closed"
  calendar::Date business_date;
  money::Cents float_cents;
  std::map<std::string, money::Cents> expected;  // by payment method
  std::map<std::string, money::Cents> counted;
  money::Cents difference;  // as stored at closing; 0 while open
};

struct FiscalDocument {
  std::string id;
  std::string number;
  std::string status;  // "issued" or "void"; any other is dropped
  calendar::Date business_date;
  std::string method;  // of the certified payment; empty when it is missing
  money::Cents total;
  std::vector<VATRow> vat;
};

inline constexpr std::string_view kCashSessions = "sessions";
inline constexpr std::string_view kCashFiscal = "fiscal";

struct CashRecord {
  std::string section;  // "sessions" or "fiscal"
  calendar::Date business_date;
  std::string session_id;
  std::string register_code;
  std::string status;
  money::Cents float_cents;
  money::Cents expected;
  money::Cents counted;
  money::Cents difference;
  std::string document_id;
  std::string number;
  std::string method;
  money::Cents total;
  money::Cents void_cents;
  Ref ref;
};

struct CashVATTotal {
  int64_t rate_bp = 0;
  std::string nature;
  money::Cents net;
  money::Cents vat;
  money::Cents gross;
  bool operator==(const CashVATTotal&) const = default;
};

struct CashMethodTotal {
  std::string method;
  money::Cents total;
  bool operator==(const CashMethodTotal&) const = default;
};

struct CashTotals {
  int64_t sessions = 0;
  money::Cents difference;
  int64_t documents = 0;
  money::Cents fiscal_total;
  money::Cents fiscal_void;
  std::vector<CashVATTotal> vat;        // rate descending, then nature
  std::vector<CashMethodTotal> methods;  // method in byte order, the empty method first
};

using CashResult = Result<CashTotals, CashRecord>;
// The VAT rows of the issued documents, by document id: built once per report and shared by
// the fold of the totals and of every group.
using CashVAT = std::map<std::string, std::vector<VATRow>, std::less<>>;

struct CashInput {
  std::string group_by;
  std::string section;
  std::vector<CashSession> sessions;
  std::vector<FiscalDocument> documents;
};

// Records of both sections, each sorted by business date then (register, number, ref id); the
// records of the requested section ("fiscal", else "sessions"); totals and groups over both.
CashResult BuildCash(const CashInput& in);
CashTotals FoldCash(const std::vector<const CashRecord*>& records, const CashVAT& vat);

// The keys of a record under `group_by` ("register", "day", "month", "method", "vat_rate");
// any other value gives none. A document whose VAT rows share a key joins that group once.
std::vector<std::string> CashKeys(std::string_view group_by, const CashRecord& r,
                                  const CashVAT& vat);

}  // namespace vorlo::report::calc
