/*
 * Turns cash sessions and fiscal documents into one common record shape, then derives totals,
 * groups and the returned list from those records. Each section is sorted on its own, after which
 * a single list of pointers, sessions first, feeds both the totals and the groups through the same
 * fold. The VAT rows stay outside the records in a map by document id, which must be filled before
 * any key or fold is computed.
 */
#include "domain/report/calc/cash.h"

#include <algorithm>

#include "domain/report/calc/calc.h"

namespace vorlo::report::calc {
namespace {

// An empty map sums to 0, which is what an open session without amounts shows.
money::Cents SumOf(const std::map<std::string, money::Cents>& by_method) {
  int64_t sum = 0;
  for (const auto& [method, amount] : by_method) sum += amount.value();
  return money::Cents(sum);
}

// One comparator serves both sections because the field a section lacks is empty on both sides:
// sessions have no number, documents no register code. The id comes last to settle records that
// agree on everything else.
void SortCashRecords(std::vector<CashRecord>& rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const CashRecord& a, const CashRecord& b) {
    if (a.business_date != b.business_date) return a.business_date < b.business_date;
    return CompareKeys({a.register_code, a.number, a.ref.id},
                       {b.register_code, b.number, b.ref.id}) < 0;
  });
}

}  // namespace

CashResult BuildCash(const CashInput& in) {
  std::vector<CashRecord> sessions;
  sessions.reserve(in.sessions.size());
  for (const CashSession& s : in.sessions) {
    CashRecord r;
    r.section = std::string(kCashSessions);
    r.business_date = s.business_date;
    r.session_id = s.id;
    r.register_code = s.register_code;
    r.status = s.status;
    r.float_cents = s.float_cents;
    r.expected = SumOf(s.expected);
    r.counted = SumOf(s.counted);
    r.difference = s.difference;
    r.ref = Ref{"cash_session", s.id, s.register_code};
    sessions.push_back(std::move(r));
  }
  std::vector<CashRecord> documents;
  documents.reserve(in.documents.size());
  CashVAT vat;
  for (const FiscalDocument& d : in.documents) {
    bool issued = d.status == "issued";
    if (!issued && d.status != "void") continue;
    CashRecord r;
    r.section = std::string(kCashFiscal);
    r.business_date = d.business_date;
    r.document_id = d.id;
    r.number = d.number;
    r.status = d.status;
    r.method = d.method;
    r.ref = Ref{"fiscal_document", d.id, d.number};
    // Only an issued document fills its total and enters the VAT map. A void one carries its
    // amount negated in void_cents alone: 2500 becomes -2500 and the total stays 0, so neither sum
    // can pick up the other's money.
    if (issued) {
      r.total = d.total;
      vat[d.id] = d.vat;
    } else {
      r.void_cents = -d.total;
    }
    documents.push_back(std::move(r));
  }
  SortCashRecords(sessions);
  SortCashRecords(documents);

  // The pointers refer to elements of the two vectors, so they are taken only after sorting; a
  // later sort or insertion would leave them on other records.
  std::vector<const CashRecord*> all;
  all.reserve(sessions.size() + documents.size());
  for (const CashRecord& r : sessions) all.push_back(&r);
  for (const CashRecord& r : documents) all.push_back(&r);

  CashResult res;
  res.totals = FoldCash(all, vat);
  if (!in.group_by.empty()) {
    Grouper<CashRecord> g;
    for (const CashRecord* r : all) {
      for (std::string& k : CashKeys(in.group_by, *r, vat)) {
        // The key text is copied into the map, so k is still whole when a new key is added to the
        // order list. A record with several keys joins several groups.
        auto [it, fresh] = g.recs.try_emplace(k);
        if (fresh) g.order.push_back(k);
        it->second.push_back(r);
      }
    }
    res.groups = GroupsOf(g, [&vat](const std::vector<const CashRecord*>& rs) {
      return FoldCash(rs, vat);
    });
  }
  // The section picks only which records are returned; totals and groups have already been folded
  // over both. Any value but "fiscal" returns the sessions.
  res.records = in.section == kCashFiscal ? std::move(documents) : std::move(sessions);
  return res;
}

std::vector<std::string> CashKeys(std::string_view group_by, const CashRecord& r,
                                  const CashVAT& vat) {
  // A session has no method or VAT and a document has no register, so those dimensions leave the
  // other section out. Day and month apply to both.
  bool session = r.section == kCashSessions;
  if (group_by == "register") {
    if (session) return {r.register_code};
    return {};
  }
  if (group_by == "day") return {r.business_date.String()};
  if (group_by == "month") return {MonthKey(r.business_date)};
  if (group_by == "method") {
    if (session) return {};
    return {OrNone(r.method)};
  }
  if (group_by == "vat_rate") {
    if (session) return {};
    auto it = vat.find(r.document_id);
    // Void documents were never entered in the map, so they join no VAT group.
    if (it == vat.end()) return {};
    // Rows of one rate and nature make one key: the document joins that group once, so its
    // total is not counted twice there.
    std::vector<std::string> keys;
    for (const VATRow& row : it->second) {
      std::string k = VatKey(row.rate_bp, row.nature);
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
    }
    return keys;
  }
  return {};
}

CashTotals FoldCash(const std::vector<const CashRecord*>& records, const CashVAT& vat) {
  CashTotals t;
  int64_t difference = 0, total = 0, voids = 0;
  std::map<std::string, int64_t> methods;
  std::vector<VATRow> rows;
  for (const CashRecord* r : records) {
    if (r->section == kCashSessions) {
      t.sessions += 1;
      difference += r->difference.value();
      continue;
    }
    // Voids are added before the status check, since a void document has nothing else to add; an
    // issued one adds 0 here.
    voids += r->void_cents.value();
    if (r->status != "issued") continue;
    t.documents += 1;
    total += r->total.value();
    // Takings are keyed by the method as stored, so a missing one stays an empty text here, while
    // grouping by method names it "none".
    methods[r->method] += r->total.value();
    auto it = vat.find(r->document_id);
    if (it != vat.end()) rows.insert(rows.end(), it->second.begin(), it->second.end());
  }
  t.difference = money::Cents(difference);
  t.fiscal_total = money::Cents(total);
  t.fiscal_void = money::Cents(voids);
  // The rows of all issued documents are pooled first and then merged by rate and nature, so a
  // document with two rates feeds two lines.
  for (const VATRow& v : cash::summary::VATTotals(rows)) {
    t.vat.push_back(CashVATTotal{v.rate_bp, v.nature, v.net, v.vat, v.gross});
  }
  for (const auto& [method, amount] : methods) {
    t.methods.push_back(CashMethodTotal{method, money::Cents(amount)});
  }
  return t;
}

}  // namespace vorlo::report::calc
