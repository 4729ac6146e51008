/*
 * Holds one static table of document kinds and answers the lookups from it: FindRow scans the
 * rows, InfoOf copies a row into an owning KindInfo, and the title, field and decoding calls start
 * from the same row. Role labels and signature captions stand beside the table, keyed by role and
 * locale. NormLocale runs before each choice of language here, and whatever is not "en" after it
 * gets Italian. The one state that changes is the field cache in Fields, guarded by its own mutex.
 */
#include "domain/docs/catalogue.h"

#include <array>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/error.h"

namespace vorlo::docs {
namespace {

// The label of the two rental kinds: their views are declared, their templates come later.
constexpr std::string_view kRentalRelease = "rental-2";

// A row holds views of string literals, which live as long as the process, so rows can be copied
// and pointed to without owning any text.
struct CatalogueRow {
  std::string_view kind;
  std::string_view view;
  std::string_view available_from;
  bool builtin_only;
  // Split at each comma with no trimming, so a space after a comma would become part of the role
  // name.
  std::string_view roles;  // comma-separated, in order
  std::string_view title_it;  // empty for the ephemeral kinds, titled by their own table
  std::string_view title_en;
};

// Built on the first call and constant afterwards, so the row pointers handed out by FindRow stay
// valid. The order of the rows is the order of Catalogue(), whose first and last entries and size
// the tests check.
const std::vector<CatalogueRow>& Rows() {
  static const std::vector<CatalogueRow> kRows = {
      {"quote", "QuoteView", "", false, "", "Preventivo", "Quote"},
      {"contract_annual", "ContractView", "", false, "customer,marina",
       "Contratto di ormeggio annuale", "Annual mooring contract"},
      {"contract_seasonal", "ContractView", "", false, "customer,marina",
       "Contratto di ormeggio stagionale", "Seasonal mooring contract"},
      {"contract_monthly", "ContractView", "", false, "customer,marina",
       "Contratto di ormeggio mensile", "Monthly mooring contract"},
      {"contract_period", "ContractView", "", false, "customer,marina",
       "Contratto di ormeggio", "Mooring contract"},
      {"charter", "ContractView", "", false, "customer,marina", "Contratto charter",
       "Charter contract"},
      {"general_conditions", "MarinaView", "", false, "", "Condizioni generali",
       "General conditions"},
      {"harbour_rules", "MarinaView", "", false, "", "Regolamento del porto", "Harbour rules"},
      {"letter", "LetterView", "", false, "", "Lettera", "Letter"},
      {"addendum", "AddendumView", "", false, "customer,marina", "Addendum", "Addendum"},
      {"renewal_proposal", "RenewalView", "", false, "", "Proposta di rinnovo",
       "Renewal proposal"},
      {"payment_request", "InstallmentView", "", false, "", "Richiesta di pagamento",
       "Payment request"},
      {"reminder", "InstallmentView", "", false, "", "Promemoria di pagamento",
       "Payment reminder"},
      {"installment_notice", "InstallmentView", "", false, "", "Avviso di scadenza",
       "Due notice"},
      {"holder_chain", "HolderChainView", "", false, "", "Catena dei titolari", "Holder chain"},
      {"mandate_statement", "MandateStatementView", "", false, "", "Rendiconto del mandato",
       "Mandate statement"},
      {"fee_notice", "FeeNoticeView", "", false, "", "Oneri di gestione", "Management fees"},
      {"common_charges_holder", "CommonChargesHolderView", "", false, "", "Spese comuni",
       "Common charges"},
      {"common_charges_items", "CommonChargesItemsView", "", false, "",
       "Ripartizione spese comuni", "Common charges allocation"},
      {"transfer", "TransferView", "", false, "outgoing_holder,incoming_holder,marina",
       "Cessione del diritto d'uso", "Berth right transfer"},
      {"communication", "CommunicationView", "", false, "", "Comunicazione", "Communication"},
      {"signature_evidence", "EvidenceView", "", true, "", "Evidenze di firma",
       "Signature evidence"},
      {"map_print", "MapPrintView", "", true, "", "Mappa", "Map"},
      {"receipt", "ReceiptView", "", false, "", "", ""},
      {"statement_of_account", "StatementView", "", false, "", "", ""},
      {"charge_export_summary", "ChargeExportSummaryView", "", false, "", "", ""},
      {"yard_work_order", "YardWorkOrderView", "", false, "", "Commessa di cantiere",
       "Yard work order"},
      {"yard_quote", "YardQuoteView", "", false, "", "Preventivo lavori", "Yard quote"},
      {"rental_contract", "RentalContractView", kRentalRelease, false, "customer",
       "Contratto di noleggio", "Rental contract"},
      {"rental_handover", "RentalHandoverView", kRentalRelease, false, "",
       "Verbale di consegna del noleggio", "Rental handover report"},
  };
  return kRows;
}

// A linear scan that returns the first match, or null for a text that is no kind; callers must
// test the pointer before using it.
const CatalogueRow* FindRow(std::string_view kind) {
  for (const CatalogueRow& r : Rows()) {
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

// Copies every text into owned strings, so a caller may change the result without touching the
// table.
KindInfo InfoOf(const CatalogueRow& r) {
  KindInfo info{.kind = std::string(r.kind),
                .view = std::string(r.view),
                .available_from = std::string(r.available_from),
                .builtin_only = r.builtin_only,
                .signature_roles = {}};
  std::string_view roles = r.roles;
  // Takes one role per turn: "customer,marina" yields "customer" and leaves "marina"; then no
  // comma is found, substr takes the whole rest and the empty view ends the loop. An empty role
  // list never enters it.
  while (!roles.empty()) {
    size_t comma = roles.find(',');
    info.signature_roles.emplace_back(roles.substr(0, comma));
    roles = comma == std::string_view::npos ? std::string_view() : roles.substr(comma + 1);
  }
  return info;
}

struct RoleRow {
  std::string_view role;
  std::string_view it;
  std::string_view en;
};

// The array size is written out, so a label added here needs the 6 raised as well or the code does
// not compile.
constexpr std::array<RoleRow, 6> kRoleLabels = {{
    {"customer", "Il cliente", "The customer"},
    {"co_holder", "Il cointestatario", "The co-holder"},
    {"outgoing_holder", "Il cedente", "The outgoing holder"},
    {"incoming_holder", "Il cessionario", "The incoming holder"},
    {"legal_representative", "Il legale rappresentante", "The legal representative"},
    {"marina", "Il porto", "The marina"},
}};

// Compares plain ASCII characters, so the result does not depend on the C locale and bytes above
// 127 are simply not blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<KindInfo> Catalogue() {
  std::vector<KindInfo> out;
  out.reserve(Rows().size());
  for (const CatalogueRow& r : Rows()) out.push_back(InfoOf(r));
  return out;
}

std::optional<KindInfo> FindKind(std::string_view kind) {
  const CatalogueRow* r = FindRow(kind);
  if (r == nullptr) return std::nullopt;
  return InfoOf(*r);
}

// The returned reference outlives the lock: a std::map does not move its nodes on insertion, and
// nothing here erases or changes an entry. The same mutex covers search and insertion, so two
// threads asking for a new kind derive its fields once.
const std::vector<docengine::tmpl::Field>& Fields(std::string_view kind) {
  static const std::vector<docengine::tmpl::Field> kNoFields;
  static std::mutex mu;
  // std::less<> lets find take the string_view directly, without building a string for each
  // lookup.
  static std::map<std::string, std::vector<docengine::tmpl::Field>, std::less<>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  const CatalogueRow* r = FindRow(kind);
  if (r == nullptr || r->view.empty() || !HasRecord(r->view)) return kNoFields;
  // RecordFields runs with the mutex held, so it must not call Fields. Its result is computed
  // before the insertion; if it throws, the cache stays as it was and the next call tries again.
  return cache.emplace(std::string(kind), RecordFields(r->view)).first->second;
}

// The kind serves only to find the record name; kinds that share a view, such as the mooring
// contracts and "charter", decode alike.
View DecodeView(std::string_view kind, std::string_view snapshot) {
  const CatalogueRow* r = FindRow(kind);
  if (r == nullptr || r->view.empty()) throw Error(fmt::format("docs: kind {} has no view", kind));
  return DecodeSnapshot(r->view, snapshot);
}

std::string NormLocale(std::string_view locale) {
  while (!locale.empty() && IsBlank(locale.front())) locale.remove_prefix(1);
  while (!locale.empty() && IsBlank(locale.back())) locale.remove_suffix(1);
  std::string out;
  out.reserve(locale.size());
  // Lowers only A to Z; bytes of multi-byte UTF-8 characters pass through unchanged.
  for (char c : locale) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // For "en-gb" the first separator is at 2 and "en" remains. In "-x" it is at 0, where cutting
  // would leave an empty locale, so the text is kept whole.
  size_t cut = out.find_first_of("-_");
  if (cut != std::string::npos && cut > 0) out.resize(cut);
  return out;
}

std::string Title(std::string_view kind, std::string_view locale) {
  const CatalogueRow* r = FindRow(kind);
  if (r == nullptr) return "";
  // The test for an empty English title lets a row with only an Italian title fall through to it;
  // the ephemeral kinds have neither and return the empty text.
  if (NormLocale(locale) == "en" && !r->title_en.empty()) return std::string(r->title_en);
  return std::string(r->title_it);
}

std::string RoleLabel(std::string_view role, std::string_view locale) {
  bool en = NormLocale(locale) == "en";
  for (const RoleRow& r : kRoleLabels) {
    if (r.role == role) return std::string(en ? r.en : r.it);
  }
  return "";
}

std::vector<std::string> SignatureCaptions(std::string_view locale) {
  // Name line first, date and signature second: callers tell the two captions apart by position.
  if (NormLocale(locale) == "en") return {"Name", "Date and signature"};
  return {"Nome e cognome", "Data e firma"};
}

}  // namespace vorlo::docs
