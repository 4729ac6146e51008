/*
 * Translates a pair of group and code into an Italian or English name by searching one constant
 * table. Label and HasLabel both go through Find, so they agree on which pairs are known; Label
 * then picks the language with English, while HasLabel reports only whether a row exists. There is
 * no state to set up and no order of calls to keep. Adding a name means adding a row to the table;
 * the functions need no change unless a third language comes in, which would also need a new field
 * and another choice in Label.
 */
#include "codes/labels.h"

#include <array>

namespace vorlo::codes {
namespace {

// One row of the table. The key is `group` and `code` together, and `it` and `en` are the two
// names. All four fields have the same type and the rows are filled by position, so swapping the
// two names in a row still compiles and prints the wrong language. The views own nothing; they
// point at string literals and the constants in labels.h, which live as long as the program.
struct Entry {
  std::string_view group;
  std::string_view code;
  std::string_view it;
  std::string_view en;
};

// The element count is deduced from the rows, so a row can be added without touching a size. The
// same code may stand in several groups with different names: "open" is "Da pagare" for a charge,
// "Aperta" for a cash session and "Aperto" for maintenance, and "yard" is "Piazzale" as a map kind
// but "Cantiere" as a customer category. A name therefore has to fit its own group, including the
// Italian gender and the letter case: "cash" is "Contanti" as a payment method but "in contanti"
// as a deposit mode, a phrase that can continue a sentence. No check at compile time catches a
// pair entered twice.
constexpr std::array kLabels = {
    Entry{kLabelPaymentMethod, "cash", "Contanti", "Cash"},
    Entry{kLabelPaymentMethod, "card_pos", "Carta (POS)", "Card (POS)"},
    Entry{kLabelPaymentMethod, "bank_transfer", "Bonifico", "Bank transfer"},
    Entry{kLabelPaymentMethod, "cheque", "Assegno", "Cheque"},
    Entry{kLabelPaymentMethod, "other", "Altro", "Other"},
    Entry{kLabelPaymentMethod, "card_online", "Carta online", "Online card"},
    Entry{kLabelPaymentMethod, "wallet", "Wallet", "Wallet"},
    Entry{kLabelPaymentMethod, "sepa_debit", "Addebito SEPA", "SEPA debit"},
    Entry{kLabelPaymentMethod, "credit_note", "Credito", "Credit"},
    Entry{kLabelPaymentMethod, "deposit", "Cauzione", "Deposit"},
    Entry{kLabelPaymentSource, "manual", "Registrazione manuale", "Manual entry"},
    Entry{kLabelPaymentSource, "backfill", "Saldo pregresso", "Carried-over balance"},
    Entry{kLabelPaymentSource, "provider", "Pagamento online", "Online payment"},
    Entry{kLabelPaymentSource, "adjustment", "Rettifica", "Adjustment"},
    Entry{kLabelPaymentSource, "goodwill", "Abbuono", "Goodwill"},
    Entry{kLabelPaymentSource, "release", "Rilascio del posto", "Berth release"},
    Entry{kLabelPaymentSource, "mandate", "Mandato", "Mandate"},
    Entry{kLabelPaymentSource, "opening_balance", "Saldo iniziale", "Opening balance"},
    Entry{kLabelPaymentKind, "payment", "Pagamento", "Payment"},
    Entry{kLabelPaymentKind, "deposit", "Cauzione", "Deposit"},
    Entry{kLabelPaymentKind, "credit", "Credito", "Credit"},
    Entry{kLabelPaymentKind, "refund", "Rimborso", "Refund"},
    Entry{kLabelPaymentKind, "payout", "Liquidazione", "Payout"},
    Entry{kLabelChargeOrigin, "installment", "Rata", "Instalment"},
    Entry{kLabelChargeOrigin, "holder_installment", "Rata titolare", "Holder instalment"},
    Entry{kLabelChargeOrigin, "transit", "Transito", "Transit"},
    Entry{kLabelChargeOrigin, "contract_trueup", "Conguaglio contratto", "Contract true-up"},
    Entry{kLabelChargeOrigin, "counter_sale", "Vendita al banco", "Counter sale"},
    Entry{kLabelChargeOrigin, "termination", "Chiusura anticipata", "Early termination"},
    Entry{kLabelChargeOrigin, "deposit_retention", "Trattenuta cauzione", "Deposit retention"},
    Entry{kLabelChargeOrigin, "manual", "Manuale", "Manual"},
    Entry{kLabelChargeOrigin, "adjustment", "Rettifica", "Adjustment"},
    Entry{kLabelChargeOrigin, "opening_balance", "Saldo di apertura", "Opening balance"},
    Entry{kLabelChargeOrigin, "utility", "Utenze", "Utilities"},
    Entry{kLabelChargeOrigin, "work_order", "Cantiere", "Yard work"},
    Entry{kLabelChargeOrigin, "rental", "Noleggio", "Rental"},
    Entry{kLabelChargePaymentStatus, "open", "Da pagare", "Open"},
    Entry{kLabelChargePaymentStatus, "partially_paid", "Pagato in parte", "Partly paid"},
    Entry{kLabelChargePaymentStatus, "paid", "Pagato", "Paid"},
    Entry{kLabelChargePaymentStatus, "cancelled", "Annullato", "Cancelled"},
    Entry{kLabelInvoicingStatus, "to_invoice", "Da fatturare", "To invoice"},
    Entry{kLabelInvoicingStatus, "exported", "Esportato", "Exported"},
    Entry{kLabelInvoicingStatus, "invoiced", "Fatturato", "Invoiced"},
    Entry{kLabelFiscalMode, "invoice", "Fattura", "Invoice"},
    Entry{kLabelFiscalMode, "receipt", "Ricevuta", "Receipt"},
    Entry{kLabelContractKind, "mooring", "Ormeggio", "Mooring"},
    Entry{kLabelContractKind, "transit", "Transito", "Transit"},
    Entry{kLabelContractKind, "storage", "Rimessaggio", "Storage"},
    Entry{kLabelContractKind, "charter", "Charter", "Charter"},
    Entry{kLabelCashSessionStatus, "open", "Aperta", "Open"},
    Entry{kLabelCashSessionStatus, "closed", "Chiusa", "Closed"},
    Entry{kLabelContractTerm, "annual", "Annuale", "Annual"},
    Entry{kLabelContractTerm, "seasonal", "Stagionale", "Seasonal"},
    Entry{kLabelContractTerm, "monthly", "Mensile", "Monthly"},
    Entry{kLabelContractTerm, "period", "A periodo", "Fixed period"},
    Entry{kLabelContractStatus, "draft", "Bozza", "Draft"},
    Entry{kLabelContractStatus, "awaiting_signature", "In attesa di firma", "Awaiting signature"},
    Entry{kLabelContractStatus, "active", "Attivo", "Active"},
    Entry{kLabelContractStatus, "expired", "Scaduto", "Expired"},
    Entry{kLabelContractStatus, "renewed", "Rinnovato", "Renewed"},
    Entry{kLabelContractStatus, "terminated", "Risolto", "Terminated"},
    Entry{kLabelContractStatus, "cancelled", "Annullato", "Cancelled"},
    Entry{kLabelContractStatus, "suspended", "Sospeso", "Suspended"},
    Entry{kLabelContractStatus, "held", "Opzionato", "Held"},
    Entry{kLabelContractStatus, "pending_payment", "In attesa di pagamento", "Pending payment"},
    Entry{kLabelContractStatus, "confirmed", "Confermato", "Confirmed"},
    Entry{kLabelContractStatus, "arrived", "Arrivato", "Arrived"},
    Entry{kLabelContractStatus, "departed", "Partito", "Departed"},
    Entry{kLabelContractStatus, "no_show", "Mancato arrivo", "No-show"},
    Entry{kLabelContractStatus, "awaiting_approval", "In attesa di approvazione",
          "Awaiting approval"},
    Entry{kLabelMapKind, "water", "Specchio acqueo", "Water"},
    Entry{kLabelMapKind, "yard", "Piazzale", "Yard"},
    Entry{kLabelMapKind, "shed", "Capannone", "Shed"},
    Entry{kLabelMapKind, "parking", "Parcheggio", "Parking"},
    Entry{kLabelMapKind, "boxes", "Box", "Boxes"},
    Entry{kLabelMapKind, "other", "Altro", "Other"},
    Entry{kLabelCustomerCategory, "member", "Socio", "Member"},
    Entry{kLabelCustomerCategory, "resident", "Residente", "Resident"},
    Entry{kLabelCustomerCategory, "affiliated", "Convenzionato", "Affiliated"},
    Entry{kLabelCustomerCategory, "charter", "Charter", "Charter"},
    Entry{kLabelCustomerCategory, "yard", "Cantiere", "Yard"},
    Entry{kLabelInquiryOutcome, "open", "Aperta", "Open"},
    Entry{kLabelInquiryOutcome, "quoted", "Preventivata", "Quoted"},
    Entry{kLabelInquiryOutcome, "booked", "Prenotata", "Booked"},
    Entry{kLabelInquiryOutcome, "declined_no_space", "Rifiutata: nessun posto",
          "Declined: no space"},
    Entry{kLabelInquiryOutcome, "declined_size", "Rifiutata: misure", "Declined: size"},
    Entry{kLabelInquiryOutcome, "declined_other", "Rifiutata: altro motivo", "Declined: other"},
    Entry{kLabelInquiryOutcome, "lost", "Persa", "Lost"},
    Entry{kLabelSearchPurpose, "transit", "Transito", "Transit"},
    Entry{kLabelSearchPurpose, "contract", "Contratto", "Contract"},
    Entry{kLabelChannel, "desk", "Ufficio", "Desk"},
    Entry{kLabelChannel, "online", "Online", "Online"},
    Entry{kLabelChannel, "api", "API", "API"},
    Entry{kLabelChannel, "external", "Canale esterno", "External channel"},
    Entry{kLabelInquirySource, "phone", "Telefono", "Phone"},
    Entry{kLabelInquirySource, "email", "E-mail", "E-mail"},
    Entry{kLabelInquirySource, "desk", "Ufficio", "Desk"},
    Entry{kLabelInquirySource, "public", "Sito pubblico", "Public site"},
    Entry{kLabelInquirySource, "channel", "Canale di prenotazione", "Booking channel"},
    Entry{kLabelUtilityKind, "power", "Energia elettrica", "Power"},
    Entry{kLabelUtilityKind, "water", "Acqua", "Water"},
    Entry{kLabelResourceType, "berth", "Posto barca", "Berth"},
    Entry{kLabelResourceType, "dynamic_area", "Area dinamica", "Dynamic area"},
    Entry{kLabelResourceType, "land_resource", "Posto a terra", "Land place"},
    Entry{kLabelMaintenanceElement, "berth", "Posto barca", "Berth"},
    Entry{kLabelMaintenanceElement, "structure", "Pontile", "Structure"},
    Entry{kLabelMaintenanceElement, "dynamic_area", "Area dinamica", "Dynamic area"},
    Entry{kLabelMaintenanceElement, "land_resource", "Posto a terra", "Land place"},
    Entry{kLabelMaintenanceElement, "pedestal", "Colonnina", "Pedestal"},
    Entry{kLabelMaintenanceElement, "equipment", "Attrezzatura", "Equipment"},
    Entry{kLabelMaintenanceIntervention, "underwater_inspection", "Ispezione subacquea",
          "Underwater inspection"},
    Entry{kLabelMaintenanceIntervention, "pennant_replacement", "Sostituzione trappa",
          "Pennant replacement"},
    Entry{kLabelMaintenanceIntervention, "chain_check", "Controllo catenaria", "Chain check"},
    Entry{kLabelMaintenanceIntervention, "rcd_test", "Prova differenziale", "RCD test"},
    Entry{kLabelMaintenanceIntervention, "general", "Intervento generale", "General"},
    Entry{kLabelMaintenanceIntervention, "custom", "Altro intervento", "Other"},
    Entry{kLabelMaintenancePriority, "low", "Bassa", "Low"},
    Entry{kLabelMaintenancePriority, "normal", "Normale", "Normal"},
    Entry{kLabelMaintenancePriority, "high", "Alta", "High"},
    Entry{kLabelMaintenancePriority, "urgent", "Urgente", "Urgent"},
    Entry{kLabelMaintenanceSource, "plan", "Piano", "Plan"},
    Entry{kLabelMaintenanceSource, "office", "Ufficio", "Office"},
    Entry{kLabelMaintenanceSource, "report", "Segnalazione", "Report"},
    Entry{kLabelMaintenanceSource, "sensor", "Sensore", "Sensor"},
    Entry{kLabelMaintenanceStatus, "open", "Aperto", "Open"},
    Entry{kLabelMaintenanceStatus, "scheduled", "Programmato", "Scheduled"},
    Entry{kLabelMaintenanceStatus, "in_progress", "In corso", "In progress"},
    Entry{kLabelMaintenanceStatus, "done", "Eseguito", "Done"},
    Entry{kLabelMaintenanceStatus, "cancelled", "Annullato", "Cancelled"},
    Entry{kLabelConsumptionStatus, "pending", "Da addebitare", "Pending"},
    Entry{kLabelConsumptionStatus, "anomaly", "Anomalia", "Anomaly"},
    Entry{kLabelConsumptionStatus, "unassigned", "Non attribuito", "Unassigned"},
    Entry{kLabelConsumptionStatus, "charged", "Addebitato", "Charged"},
    Entry{kLabelConsumptionStatus, "excluded", "Escluso", "Excluded"},
    Entry{kLabelStatementEntry, "charge", "Addebito", "Charge"},
    Entry{kLabelStatementEntry, "payment", "Pagamento", "Payment"},
    Entry{kLabelStatementEntry, "credit", "Credito", "Credit"},
    Entry{kLabelStatementEntry, "refund", "Rimborso", "Refund"},
    Entry{kLabelDepositMode, "cash", "in contanti", "in cash"},
    Entry{kLabelDepositMode, "card_pos", "con carta (POS)", "by card (POS)"},
    Entry{kLabelDepositMode, "preauth", "con preautorizzazione sulla carta",
          "as a card pre-authorisation"},
    Entry{kLabelDepositMode, "waived", "non richiesta", "waived"},
};

// Tests the language part of a locale tag, ignoring the case of its two letters. After them the
// tag must end or go on with "-" or "_", so "en", "EN-gb" and "en_US" match, while "ensemble"
// fails on its third character, "s". Three-letter tags such as "eng" fail the same way and so get
// Italian in Label.
bool English(std::string_view locale) {
  // The length test comes first because it guards the indexing: an empty or one-letter locale
  // stops here and counts as not English. locale[2] is likewise read only once the size is known
  // to differ from 2, which after the first test means at least 3.
  return locale.size() >= 2 && (locale[0] == 'e' || locale[0] == 'E') &&
         (locale[1] == 'n' || locale[1] == 'N') &&
         (locale.size() == 2 || locale[2] == '-' || locale[2] == '_');
}

// Scans the table from the top and returns the first row where both parts match exactly, case
// included; if a pair were entered twice, the later row would have no effect. The cost grows with
// the number of rows, since the rows are grouped for reading and not sorted for a faster search.
const Entry* Find(std::string_view group, std::string_view code) {
  // The loop variable must stay a reference: the address returned below then points into the
  // constant table and stays valid for the whole run, whereas the address of a copy would dangle
  // once the function returns.
  for (const Entry& e : kLabels) {
    if (e.group == group && e.code == code) return &e;
  }
  // An unknown group and an unknown code within a known group both end here; callers cannot tell
  // the two apart.
  return nullptr;
}

}  // namespace

// The result is a string of its own, so it does not depend on how long the views passed in stay
// alive. A fallback looks like any other result, so a caller that must know whether a name was
// found has to ask HasLabel.
std::string Label(std::string_view group, std::string_view code, std::string_view locale) {
  const Entry* e = Find(group, code);
  // This also covers a code that exists only in other groups: "cash" under statement_entry comes
  // back as "cash", although payment_method and deposit_mode both have a row for it. The locale
  // plays no part on this path.
  if (e == nullptr) return std::string(code);
  // The choice is between two languages only, so an empty locale, "fr" and "it-IT" all take the
  // Italian name.
  return std::string(English(locale) ? e->en : e->it);
}

// Matches exactly as Label does but ignores the language, because a row carries both names.
// labels_test.cpp uses it to check the values of API enumerations against the table, so a value
// added there without a row here makes that test fail.
bool HasLabel(std::string_view group, std::string_view code) {
  return Find(group, code) != nullptr;
}

}  // namespace vorlo::codes
