#include <nlohmann/json.hpp>

#include "domain/report/run.h"
#include "store/report_cash.h"

namespace vorlo::report {
namespace {

// An entry that is not a 64-bit integer counts 0; a value that does not decode leaves what was
// read before the fault (nothing, for malformed JSON).
int64_t CashInt(const nlohmann::json& j) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(j.get<uint64_t>());
  }
  return 0;
}

std::map<std::string, money::Cents> CashAmounts(const std::string& raw) {
  std::map<std::string, money::Cents> out;
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = money::Cents(CashInt(it.value()));
  return out;
}

std::vector<calc::VATRow> CashVATRows(const std::string& raw) {
  std::vector<calc::VATRow> out;
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (!j.is_array()) return out;
  for (const nlohmann::json& e : j) {
    if (!e.is_object()) continue;
    calc::VATRow row;
    auto num = [&e](const char* k) { return e.contains(k) ? CashInt(e[k]) : int64_t{0}; };
    row.rate_bp = num("vat_rate_bp");
    if (auto n = e.find("vat_nature"); n != e.end() && n->is_string()) {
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
    in.sessions.push_back(calc::CashSession{std::move(s.id), std::move(s.register_code),
                                            std::move(s.status), s.business_date,
                                            money::Cents(s.float_cents), CashAmounts(s.expected),
                                            CashAmounts(s.counted),
                                            money::Cents(s.difference_cents)});
  }
  in.documents.reserve(documents.size());
  for (store::ReportFiscalDocumentRow& d : documents) {
    in.documents.push_back(calc::FiscalDocument{std::move(d.id), std::move(d.number),
                                                std::move(d.status), d.business_date,
                                                std::move(d.method), money::Cents(d.total_cents),
                                                CashVATRows(d.vat)});
  }
  return calc::BuildCash(in);
}

}  // namespace vorlo::report
