/*
 * Holds the Italian and English wording of the report headers and hands it out by key. Five
 * constant arrays are merged on first use into one sorted map, which then stays unchanged for the
 * life of the process, and every exported function reads that map, directly or through Label.
 * Label does the lookup and chooses the language; the helpers for columns, code columns and yes/no
 * cells are built on it, so a change to its fallbacks reaches all of them. Nothing here reports an
 * error: an unknown key comes back as its own text, and an unknown language gives Italian.
 */
#include "exporting/labels.h"

#include <map>

namespace vorlo::exporting {
namespace {

// The views point at string literals, which live as long as the program, so the arrays can be
// constexpr and own no text. Rows are filled by position: key, Italian, English. All three members
// have the same type, so a row with the languages swapped still compiles and shows the wrong one.
// Some labels hold characters outside ASCII, such as "Priorità" or "m²", so the encoding of this
// file must survive an edit.
struct LabelRow {
  std::string_view key;
  std::string_view it;
  std::string_view en;
};

// The base table: 196 keys.
constexpr LabelRow kBaseLabels[] = {
      {"absence_nights", "Notti di assenza", "Absence nights"},
      {"accrual_cents", "Rateo", "Accrued income"},
      {"acquisition_channel", "Canale di acquisizione", "Acquisition channel"},
      {"advance_cents", "Ripartizioni", "Allotments"},
      {"allocation_ids", "Allocazioni", "Allocations"},
      {"amount_cents", "Importo", "Amount"},
      {"amount_gross_cents", "Importo lordo", "Gross amount"},
      {"amount_net_cents", "Importo netto", "Net amount"},
      {"applied_cents", "Prezzo applicato", "Applied price"},
      {"arrears_cents", "Morosità", "Arrears"},
      {"arrival", "Arrivo", "Arrival"},
      {"arrivals", "Arrivi", "Arrivals"},
      {"as_of", "Alla data", "As of"},
      {"available_units", "Disponibile", "Available"},
      {"avg_loa_cm", "Lunghezza media (m)", "Average LOA (m)"},
      {"balance_cents", "Conguagli", "Balances"},
      {"beam_cm", "Larghezza (m)", "Beam (m)"},
      {"berth_code", "Posto", "Berth"},
      {"berth_length_cm", "Lunghezza posto (m)", "Berth length (m)"},
      {"berth_width_cm", "Larghezza posto (m)", "Berth width (m)"},
      {"berths", "Posti", "Berths"},
      {"bucket", "Periodo", "Bucket"},
      {"business_date", "Data contabile", "Business date"},
      {"category", "Categoria", "Category"},
      {"channel", "Canale", "Channel"},
      {"charge_number", "Addebito", "Charge"},
      {"charged_cents", "Addebitato", "Charged"},
      {"charges", "Addebiti", "Charges"},
      {"charges_collected_cents", "Incassato", "Collected"},
      {"charges_issued_cents", "Emesso", "Issued"},
      {"charges_residual_cents", "Residuo", "Residual"},
      {"class_label", "Descrizione", "Description"},
      {"closed_units", "Chiuso", "Closed"},
      {"closing_date", "Data di chiusura", "Closing date"},
      {"collected_cents", "Incassato", "Collected"},
      {"competence_cents", "Competenza", "Competence"},
      {"competence_gross_cents", "Competenza lorda", "Gross competence"},
      {"competence_net_cents", "Competenza netta", "Net competence"},
      {"contract_kind", "Tipo contratto", "Contract kind"},
      {"contract_number", "Contratto", "Contract"},
      {"contracts", "Contratti", "Contracts"},
      {"count", "Numero", "Count"},
      {"counted_cents", "Contato", "Counted"},
      {"credit_cents", "Credito", "Credit"},
      {"credited_cents", "Accreditato", "Credited"},
      {"current", "Valore", "Value"},
      {"current_denominator", "Denominatore", "Denominator"},
      {"current_numerator", "Numeratore", "Numerator"},
      {"customer_name", "Cliente", "Customer"},
      {"customers", "Clienti", "Customers"},
      {"d0_30_cents", "Scaduto 0-30 gg", "Overdue 0-30 days"},
      {"d31_60_cents", "Scaduto 31-60 gg", "Overdue 31-60 days"},
      {"d61_90_cents", "Scaduto 61-90 gg", "Overdue 61-90 days"},
      {"d90_plus_cents", "Scaduto oltre 90 gg", "Overdue over 90 days"},
      {"date", "Data", "Date"},
      {"deferral_gross_cents", "Risconto lordo", "Gross deferral"},
      {"deferral_net_cents", "Risconto netto", "Net deferral"},
      {"departure", "Partenza", "Departure"},
      {"departures", "Partenze", "Departures"},
      {"description", "Descrizione", "Description"},
      {"difference_cents", "Differenza", "Difference"},
      {"documents", "Documenti", "Documents"},
      {"due_on", "Scadenza", "Due date"},
      {"efficiency_bp", "Efficienza %", "Efficiency %"},
      {"ends_on", "Fine", "End"},
      {"event", "Evento", "Event"},
      {"expected_cents", "Atteso", "Expected"},
      {"fee_cents", "Commissione", "Fee"},
      {"fees_cents", "Commissioni", "Fees"},
      {"fill_bp", "Riempimento %", "Fill %"},
      {"first_contract_on", "Primo contratto", "First contract"},
      {"fiscal_mode", "Modalità fiscale", "Fiscal mode"},
      {"fiscal_total_cents", "Corrispettivi", "Fiscal receipts"},
      {"fiscal_void_cents", "Annullati", "Voided"},
      {"flag", "Bandiera", "Flag"},
      {"float_cents", "Fondo cassa", "Float"},
      {"from_berths", "Da posti", "From berths"},
      {"future_cents", "A scadere", "Scheduled"},
      {"gain_cm2_nights", "Guadagno (m² notte)", "Gain (m² nights)"},
      {"gross_cents", "Lordo", "Gross"},
      {"group", "Gruppo", "Group"},
      {"holder_name", "Titolare", "Holder"},
      {"holders", "Titolari", "Holders"},
      {"hull_type", "Scafo", "Hull"},
      {"invoicing_status", "Stato fatturazione", "Invoicing status"},
      {"issued_cents", "Emesso", "Issued"},
      {"issued_on", "Data emissione", "Issued on"},
      {"item_code", "Articolo", "Item"},
      {"kind", "Tipo", "Kind"},
      {"last_night", "Ultima notte", "Last night"},
      {"length_band", "Fascia di lunghezza", "Length band"},
      {"length_cm", "Lunghezza (m)", "Length (m)"},
      {"line_seq", "Riga", "Line"},
      {"lines", "Righe", "Lines"},
      {"list_cents", "Prezzo di listino", "List price"},
      {"loa_cm", "Lunghezza (m)", "LOA (m)"},
      {"loa_sum_cm", "Somma lunghezze (m)", "Total LOA (m)"},
      {"lost_cents", "Ricavo perso", "Lost revenue"},
      {"mandate_payout_cents", "Riversamenti", "Payouts"},
      {"mandate_revenue_cents", "Ricavi su mandato", "Mandate revenue"},
      {"marina_share_cents", "Quota marina", "Marina share"},
      {"matured_cents", "Maturato", "Matured"},
      {"method", "Metodo", "Method"},
      {"month", "Mese", "Month"},
      {"name", "Imbarcazione", "Vessel"},
      {"nationality", "Nazionalità", "Nationality"},
      {"net_cents", "Netto", "Net"},
      {"new", "Nuovo", "New"},
      {"new_customers", "Nuovi clienti", "New customers"},
      {"night", "Notte", "Night"},
      {"nights", "Notti", "Nights"},
      {"nights_in_period", "Notti nel periodo", "Nights in period"},
      {"not_due_cents", "Non scaduto", "Not due"},
      {"number", "Numero", "Number"},
      {"occupancy_bp", "Occupazione %", "Occupancy %"},
      {"occupied_nights", "Notti occupate", "Occupied nights"},
      {"occupied_units", "Occupato", "Occupied"},
      {"open_cents", "Residuo aperto", "Open residual"},
      {"origin_type", "Origine", "Origin"},
      {"out_of_service_units", "Fuori servizio", "Out of service"},
      {"outcome", "Esito", "Outcome"},
      {"overdue", "Scaduto", "Overdue"},
      {"overdue_cents", "Scaduto", "Overdue"},
      {"paid_cents", "Pagato", "Paid"},
      {"parent_key", "Classe padre", "Parent class"},
      {"payment_status", "Stato pagamento", "Payment status"},
      {"payments_cents", "Pagamenti", "Payments"},
      {"payouts_cents", "Riversamenti", "Payouts"},
      {"previous", "Valore anno precedente", "Previous value"},
      {"previous_denominator", "Denominatore anno precedente", "Previous denominator"},
      {"previous_numerator", "Numeratore anno precedente", "Previous numerator"},
      {"priced_category", "Categoria prezzata", "Priced category"},
      {"provider_code", "Gestore", "Provider"},
      {"purpose", "Finalità", "Purpose"},
      {"refunds_cents", "Rimborsi", "Refunds"},
      {"register_code", "Cassa", "Register"},
      {"release_credit_cents", "Crediti da rilasci", "Release credits"},
      {"release_from", "Rilascio dal", "Released from"},
      {"release_revenue_cents", "Ricavo da rivendita", "Resale revenue"},
      {"release_to", "Rilascio al", "Released to"},
      {"released_nights", "Notti rilasciate", "Released nights"},
      {"released_units", "Rilasciato", "Released"},
      {"releases", "Rilasci", "Releases"},
      {"reminder_level", "Livello sollecito", "Reminder level"},
      {"reminders_sent", "Solleciti inviati", "Reminders sent"},
      {"renewal_eligible", "Rinnovabili", "Renewable"},
      {"renewal_rate_bp", "Tasso di rinnovo %", "Renewal rate %"},
      {"renewal_renewed", "Rinnovati", "Renewed"},
      {"renewed", "Rinnovato", "Renewed"},
      {"residual_cents", "Residuo", "Residual"},
      {"resold_nights", "Notti rivendute", "Resold nights"},
      {"resource_code", "Risorsa", "Resource"},
      {"resource_type", "Tipo risorsa", "Resource type"},
      {"resource_units", "Superficie risorsa", "Resource size"},
      {"revenue_cents", "Ricavo", "Revenue"},
      {"revenue_class", "Classe di ricavo", "Revenue class"},
      {"revenue_per_m_cents", "Ricavo per metro", "Revenue per metre"},
      {"right_number", "Diritto", "Right"},
      {"rights", "Diritti", "Rights"},
      {"role", "Ruolo", "Role"},
      {"run_kind", "Tipo riparto", "Run kind"},
      {"seniority_band", "Fascia di anzianità", "Seniority band"},
      {"seniority_years", "Anzianità (anni)", "Seniority (years)"},
      {"sent_on", "Inviato il", "Sent on"},
      {"seq", "Riga", "Line"},
      {"service_from", "Servizio dal", "Service from"},
      {"service_to", "Servizio al", "Service to"},
      {"sessions", "Sessioni", "Sessions"},
      {"share_bp", "Quota %", "Share %"},
      {"share_millis", "Quota", "Share"},
      {"source", "Origine", "Source"},
      {"starts_on", "Inizio", "Start"},
      {"status", "Stato", "Status"},
      {"suggestion_kind", "Suggerimento", "Suggestion"},
      {"term", "Durata", "Term"},
      {"to_berths", "A posti", "To berths"},
      {"total_cents", "Totale", "Total"},
      {"total_row", "Totale", "Total"},
      {"transit_avg_night_cents", "Media per notte transiti", "Transit average per night"},
      {"transit_competence_cents", "Competenza transiti", "Transit competence"},
      {"transit_nights", "Notti transiti", "Transit nights"},
      {"transits", "Transiti", "Transits"},
      {"unclassified_cents", "Non classificato", "Unclassified"},
      {"unpriced", "Non prezzati", "Unpriced"},
      {"value_cents", "Valore", "Value"},
      {"vat_cents", "IVA", "VAT"},
      {"vat_nature", "Natura IVA", "VAT nature"},
      {"vat_rate_bp", "Aliquota IVA %", "VAT rate %"},
      {"vessel_name", "Imbarcazione", "Vessel"},
      {"vessel_units", "Superficie imbarcazione", "Vessel size"},
      {"vessels", "Imbarcazioni", "Vessels"},
      {"void_cents", "Annullato", "Voided"},
      {"waste_after_bp", "Spreco dopo %", "Waste after %"},
      {"waste_before_bp", "Spreco prima %", "Waste before %"},
      {"waste_bp", "Spreco %", "Waste %"},
      {"waste_bp_nights", "Spreco ponderato (bp × notti)", "Weighted waste (bp × nights)"},
};

// The additions, in the order they apply; each report group puts its keys in its block. The
// storage, maintenance and utility reports bring the yes/no pair that YesNo reads and the
// headers of their columns.
constexpr LabelRow kStorageLabels[] = {
    {"yes", "Sì", "Yes"},
    {"no", "No", "No"},
    {"area_code", "Area", "Area"},
    {"map_kind", "Tipo mappa", "Map kind"},
    {"contract_code", "Contratto", "Contract"},
    {"hull_m2_nights", "Scafo m² × notti", "Hull m² × nights"},
    {"footprint_m2_nights", "Ingombro m² × notti", "Footprint m² × nights"},
    {"available_m2_nights", "Disponibile m² × notti", "Available m² × nights"},
    {"occupied_m2_nights", "Occupato m² × notti", "Occupied m² × nights"},
    {"occupancy_bp", "Occupazione %", "Occupancy %"},
    {"exit_on", "Uscita", "Exit"},
    {"exit_blocked", "Uscita bloccata", "Exit blocked"},
    {"exits_blocked", "Uscite bloccate", "Blocked exits"},
    {"production_cents", "Produzione", "Production"},
    {"boats", "Imbarcazioni", "Boats"},
    {"element_type", "Tipo elemento", "Element type"},
    {"element_code", "Elemento", "Element"},
    {"intervention", "Intervento", "Intervention"},
    {"priority", "Priorità", "Priority"},
    {"done_on", "Eseguito il", "Done on"},
    {"overdue_days", "Giorni di ritardo", "Days overdue"},
    {"internal_minutes", "Minuti interni", "Internal minutes"},
    {"external_cost_cents", "Costi esterni", "External costs"},
    {"tasks", "Interventi", "Tasks"},
    {"tasks_open", "Aperti", "Open"},
    {"tasks_scheduled", "Pianificati", "Scheduled"},
    {"tasks_in_progress", "In corso", "In progress"},
    {"tasks_done", "Eseguiti", "Done"},
    {"tasks_cancelled", "Annullati", "Cancelled"},
    {"meter_code", "Contatore", "Meter"},
    {"first_night", "Dalla notte", "From night"},
    {"qty_milli", "Quantità", "Quantity"},
    {"power_milli", "Energia (kWh)", "Power (kWh)"},
    {"water_milli", "Acqua (m³)", "Water (m³)"},
    {"hours_milli", "Ore", "Hours"},
    {"cycles_milli", "Cicli", "Cycles"},
    {"pending_milli", "Da addebitare", "To charge"},
    {"unassigned_milli", "Non assegnato", "Unassigned"},
    {"charged_milli", "Addebitato (quantità)", "Charged (quantity)"},
    {"pending_value_cents", "Valore da addebitare", "Value to charge"},
    {"utility_charged_cents", "Importo addebitato", "Charged amount"},
};

// The rental report columns.
constexpr LabelRow kRentalLabels[] = {
    {"unit_code", "Unità", "Unit"},
    {"formula_code", "Formula", "Formula"},
    {"booking_number", "Noleggio", "Rental"},
    {"line_kind", "Tipo riga", "Line kind"},
    {"available_slots", "Slot disponibili", "Available slots"},
    {"rented_slots", "Slot noleggiati", "Rented slots"},
    {"utilisation_bp", "Utilizzo %", "Utilisation %"},
    {"damage_status", "Stato danno", "Damage status"},
    {"estimate_cents", "Stima", "Estimate"},
    {"retained_cents", "Trattenuto", "Retained"},
    {"deposit_mode", "Modalità cauzione", "Deposit mode"},
    {"deposit_status", "Stato cauzione", "Deposit status"},
    {"deposit_cents", "Cauzione", "Deposit"},
    {"released_cents", "Restituito", "Released"},
    {"outstanding_cents", "In essere", "Outstanding"},
    {"records", "Righe", "Rows"},
};

// The sensors report columns.
constexpr LabelRow kSensorLabels[] = {
    {"map_name", "Mappa", "Map"},
    {"resource_type", "Tipo risorsa", "Resource type"},
    {"from_cm", "Da (m)", "From (m)"},
    {"to_cm", "A (m)", "To (m)"},
    {"contractual", "Stato contrattuale", "Contractual status"},
    {"presence", "Presenza alle 02:00", "Presence at 02:00"},
    {"physical", "Stato fisico", "Physical state"},
    {"discrepancy_kind", "Discrepanza", "Discrepancy"},
    {"alert_count", "Avvisi", "Alerts"},
    {"records", "Righe", "Rows"},
    {"occupied_unexpected", "Occupati non previsti", "Unexpected occupied"},
    {"absent", "Assenti", "Absent"},
    {"resources_with_discrepancy", "Risorse con discrepanze", "Resources with discrepancies"},
    {"nights_compared", "Notti confrontate", "Nights compared"},
    {"coverage_bp", "Copertura %", "Coverage %"},
};

// The yard report columns.
constexpr LabelRow kYardLabels[] = {
    {"employee_code", "Dipendente", "Employee"},
    {"employee_name", "Nome", "Name"},
    {"department", "Reparto", "Department"},
    {"work_order_number", "Commessa", "Work order"},
    {"work_order_status", "Stato commessa", "Order status"},
    {"billing_mode", "Modalità", "Billing mode"},
    {"work_type_code", "Lavorazione", "Work type"},
    {"qualification_id", "Qualifica", "Qualification"},
    {"capacity_milli", "Capacità (ore)", "Capacity (hours)"},
    {"assigned_milli", "Assegnate (ore)", "Assigned (hours)"},
    {"actual_milli", "Consuntivate (ore)", "Actual (hours)"},
    {"load_bp", "Carico %", "Load %"},
    {"overload", "Sovraccarico", "Overload"},
    {"bay", "Postazione", "Bay"},
    {"cost_cents", "Costo", "Cost"},
    {"cost_labour_cents", "Costo manodopera", "Labour cost"},
    {"cost_material_cents", "Costo materiali", "Material cost"},
    {"cost_service_cents", "Costo servizi", "Service cost"},
    {"cost_external_cents", "Costi esterni", "External costs"},
    {"margin_cents", "Margine", "Margin"},
    {"margin_bp", "Margine %", "Margin %"},
    {"quote_net_cents", "Imponibile preventivo", "Quote net"},
    {"delta_net_cents", "Scostamento", "Delta"},
    {"equipment_code", "Mezzo", "Equipment"},
    {"from_slot", "Dallo slot", "From slot"},
    {"to_slot", "Allo slot", "To slot"},
    {"booking_purpose", "Scopo", "Purpose"},
    {"booking_status", "Stato", "Status"},
    {"booked_slots", "Slot prenotati", "Booked slots"},
    {"window_slots", "Slot disponibili", "Window slots"},
    {"records", "Righe", "Rows"},
};

// The map's own copy of the two texts of a row. The members are filled by position in LabelTable,
// so their order must match there. Both texts enter together, so a key can't be known in one
// language and unknown in the other. A row with an empty text would give an empty header, because
// the fallback in Label covers missing keys, not empty labels.
struct Labels {
  std::string it;
  std::string en;
};

// The transparent comparator std::less<> lets find take a string_view as it is. With the default
// comparator Label would have to build a std::string for each lookup before it could search. The
// result is a const reference, so callers can read but not add, and once the map is built several
// threads can look up labels at the same time without a lock.
const std::map<std::string, Labels, std::less<>>& LabelTable() {
  // A static inside a function is set up on the first call, and the language makes other threads
  // wait until that is done. It also means that code running during the start-up of another source
  // file finds a full table, which a map at namespace scope could not promise.
  static const auto* const kTable = [] {
    // The map is created with new and never deleted. The static is just a pointer, so nothing is
    // destroyed at exit, and a label asked for by a late destructor still finds its text. There is
    // one map per process, so the memory doesn't grow.
    auto* t = new std::map<std::string, Labels, std::less<>>();
    // The parameter is generic because the arrays have different lengths and so different types.
    // Taken by reference, each one keeps its length, which the loop needs; a plain pointer would
    // lose it. The capture copies the pointer t, not the map, so all the calls fill the same
    // table.
    auto add = [t](const auto& rows) {
      for (const LabelRow& r : rows) {
        // try_emplace leaves an existing entry alone, so the first row with a key wins. "records"
        // stands in the rental, sensors and yard arrays and enters from the rental one;
        // "resource_type" comes from the base table and its sensors row is skipped. Today the
        // repeated rows have the same wording, so nothing is lost, but a later row with other
        // words would be dropped without a message.
        t->try_emplace(std::string(r.key), Labels{std::string(r.it), std::string(r.en)});
      }
    };
    // The order of these calls is the order of precedence. To reword a shared key, change the
    // first array that holds it: for "occupancy_bp" that is the base table, and a change in the
    // storage rows alone would have no effect. A new array needs its own call here before its keys
    // can be found.
    add(kBaseLabels);
    add(kStorageLabels);
    add(kRentalLabels);
    add(kSensorLabels);
    add(kYardLabels);
    return t;
  }();
  return *kTable;
}

}  // namespace

// Returns a copy, so a caller can extend the text, as CodeColumnLabel does, without touching the
// table. For "loa_cm" the result is "LOA (m)" with "en" and "Lunghezza (m)" with "it".
std::string Label(std::string_view key, std::string_view lang) {
  const auto& t = LabelTable();
  auto it = t.find(key);
  // The match is exact, capitals included. A key without a row becomes its own label, so a
  // forgotten translation shows up as a raw key in the header while the export still goes through.
  // Nobody is told about it otherwise.
  if (it == t.end()) return std::string(key);
  // The comparison is exact as well, so a caller holding "en-GB" has to shorten it to "en" first
  // or it gets Italian. A third language would need a text in both structs, a value in each row, a
  // branch here and a suffix in CodeColumnLabel.
  return lang == "en" ? it->second.en : it->second.it;
}

// Names the second column of a pair in which a value stands once as a word for the reader and once
// as its code. Both headers come from the same key and so stay in step: "method" gives "Metodo"
// and "Metodo (codice)" in Italian. An unknown key keeps the suffix too, as in "no_such_key
// (code)".
std::string CodeColumnLabel(std::string_view key, std::string_view lang) {
  // This repeats the language test of Label. The two must agree on what counts as English, or a
  // header would mix both languages, such as "Method (codice)".
  return Label(key, lang) + (lang == "en" ? " (code)" : " (codice)");
}

// The list is taken by value, so the labels are written into the function's own copy, and a
// temporary list can be moved in. Returning the parameter moves it out again. The order, keys and
// types of the columns stay as they were, and an empty list comes back empty.
std::vector<Column> Columns(std::vector<Column> cols, std::string_view lang) {
  // Any label already present is overwritten. A column whose header isn't simply the label of its
  // key, such as a code column, must therefore get its header after this call.
  for (Column& c : cols) c.label = Label(c.key, lang);
  return cols;
}

// The cell holds a translated word, not a boolean, so a program reading the export meets "Sì" or
// "Yes" depending on the language. The words come from the "yes" and "no" rows of the storage
// labels; without those rows the bare keys would appear in both languages. A bool can't say
// "unknown", so a caller with no answer has to leave the cell empty itself.
Value YesNo(bool flag, std::string_view lang) { return Text(Label(flag ? "yes" : "no", lang)); }

// Counts distinct keys, not rows. The arrays hold 196, 41, 16, 15 and 31 rows, 299 together;
// "occupancy_bp" and "resource_type" each repeat once and "records" twice, which leaves 295. The
// label test expects exactly that number, so it has to change whenever a new key is added, while a
// row that repeats a known key leaves it as it is.
size_t LabelCount() { return LabelTable().size(); }

}  // namespace vorlo::exporting
