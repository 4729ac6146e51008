#include <nlohmann/json.hpp>

#include "domain/report/errors.h"
#include "domain/report/run.h"
#include "store/report_cash.h"

namespace vorlo::report {
namespace {

// Where a stored value came from, for the error when it does not read.
struct Source {
  std::string_view table;
  std::string_view id;
  std::string_view column;
  [[noreturn]] void Fail() const { throw StoredValueError(table, id, column); }
};

// A 64-bit integer, or the source's error: an amount that does not read never counts 0.
int64_t CashInt(const nlohmann::json& j, const Source& src) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(j.get<uint64_t>());
  }
  src.Fail();
}

// Empty text is no amount; anything but an object of integers fails naming the source.
std::map<std::string, money::Cents> CashAmounts(const std::string& raw, const Source& src) {
  std::map<std::string, money::Cents> out;
  if (raw.empty()) return out;
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (!j.is_object()) src.Fail();
  for (auto it = j.begin(); it != j.end(); ++it) {
    out[it.key()] = money::Cents(CashInt(it.value(), src));
  }
  return out;
}

// Empty text is no row; anything but an array of objects whose members have their writer's
// kinds fails naming the source.
std::vector<calc::VATRow> CashVATRows(const std::string& raw, const Source& src) {
  std::vector<calc::VATRow> out;
  if (raw.empty()) return out;
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (!j.is_array()) src.Fail();
  for (const nlohmann::json& e : j) {
    if (!e.is_object()) src.Fail();
    calc::VATRow row;
    auto num = [&e, &src](const char* k) {
      auto it = e.find(k);
      return it == e.end() || it->is_null() ? int64_t{0} : CashInt(*it, src);
    };
    row.rate_bp = num("vat_rate_bp");
    if (auto n = e.find("vat_nature"); n != e.end() && !n->is_null()) {
      if (!n->is_string()) src.Fail();
      row.nature = n->get<std::string>();
    }
    row.net = money::Cents(num("net_cents"));
    row.vat = money::Cents(num("vat_cents"));
    row.gross = money::Cents(num("gross_cents"));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

calc::CashResult RunCash(Run& run, const Params& p) {
  const store::MarinaScope& scope = run.access().scope;
  auto sessions = store::ReportCashSessions(run.ctx(), run.tx(), scope, p.from, p.to);
  auto documents = store::ReportFiscalDocuments(run.ctx(), run.tx(), scope, p.from, p.to);
  calc::CashInput in;
  in.group_by = p.group_by;
  in.section = p.section;
  in.sessions.reserve(sessions.size());
  for (store::ReportCashSessionRow& s : sessions) {
    auto expected = CashAmounts(s.expected, {"cash_sessions", s.id, "expected"});
    auto counted = CashAmounts(s.counted, {"cash_sessions", s.id, "counted"});
    in.sessions.push_back(calc::CashSession{std::move(s.id), std::move(s.register_code),
                                            std::move(s.status), s.business_date,
                                            money::Cents(s.float_cents), std::move(expected),
                                            std::move(counted), money::Cents(s.difference_cents)});
  }
  in.documents.reserve(documents.size());
  for (store::ReportFiscalDocumentRow& d : documents) {
    auto vat = CashVATRows(d.vat, {"fiscal_documents", d.id, "vat"});
    in.documents.push_back(calc::FiscalDocument{std::move(d.id), std::move(d.number),
                                                std::move(d.status), d.business_date,
                                                std::move(d.method), money::Cents(d.total_cents),
                                                std::move(vat)});
  }
  return calc::BuildCash(in);
}

}  // namespace vorlo::report
