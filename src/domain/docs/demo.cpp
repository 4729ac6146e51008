// The sample data of template previews: one fictitious marina with its customers, a vessel, a
// berth, an annual contract with its price and instalments, a berth right and a rental boat.
// Texts are Italian whatever the locale; names and identifiers are plainly fake.
#include <nlohmann/json.hpp>

#include "domain/docs/catalogue.h"
#include "domain/docs/service.h"

namespace vorlo::docs {
namespace {

using J = nlohmann::json;

// The "example" top-level domain is reserved, so a printed link leads to no real site. Being a
// plain character pointer, the constant must be wrapped in std::string before a path is added to
// it.
constexpr const char* kDemoSite = "https://porto-esempio.example";

// Every sample view includes this marina. The built-in render tests look for its name and its VAT
// number in the printed text, so changing either here means changing them there.
J DemoMarina() {
  return J{{"name", "Porto Esempio"},
           {"legal_name", "Porto Esempio S.r.l."},
           {"address", "Banchina Nord 1, 00000 Portoesempio (XX)"},
           {"vat_number", "00000000000"},
           {"fiscal_code", "00000000000"},
           {"email", "info@porto-esempio.example"},
           {"phone", "+39 000 000 0000"},
           {"website", kDemoSite},
           {"concession_expires_on", "2040-12-31"},
           {"bank",
            {{"iban", "IT00X0000000000000000000000"},
             {"holder", "Porto Esempio S.r.l."},
             {"bank", "Banca Esempio"},
             {"bic", "XXXXITXX"}}}};
}

// A person, so the company name and VAT number are present but empty. This customer appears as
// contract party, payer, berth holder and signer, which keeps the previews consistent with each
// other.
J FirstCustomer() {
  return J{{"code", "C-0042"},           {"kind", "person"},
           {"first_name", "Mario"},      {"last_name", "Esempio"},
           {"display_name", "Mario Esempio"},
           {"company_name", ""},         {"vat_number", ""},
           {"fiscal_code", "XXXXXX00X00X000X"},
           {"address", "Via Esempio 1, 00000 Cittaesempio (XX)"},
           {"email", "mario.esempio@example.com"},
           {"phone", "+39 300 000 0000"}};
}

// The second holder of the berth right and the buyer in a transfer. Contact and tax fields are
// left empty, so previews also meet a customer about whom little is known.
J SecondCustomer() {
  return J{{"code", "C-0043"},       {"kind", "person"},      {"first_name", "Anna"},
           {"last_name", "Prova"},   {"display_name", "Anna Prova"},
           {"company_name", ""},     {"vat_number", ""},      {"fiscal_code", ""},
           {"address", ""},          {"email", ""},           {"phone", ""}};
}

// Lengths are whole centimetres: 1134 is 11.34 m. The boat fits the sample berth of 1200 by 400.
J DemoVessel() {
  return J{{"name", "Esempio Primo"}, {"registration", "RM 1234 D"}, {"flag", "IT"},
           {"hull_type", "sailboat"},  {"loa_cm", 1134},             {"beam_cm", 380},
           {"draft_cm", 190}};
}

// Both nights are inclusive: the last one, 2027-12-31, is the night before the contract's ends_on
// of 2028-01-01. The render tests expect the code, the structure and the length of 12 m in the
// printed row.
J DemoBerth() {
  return J{{"code", "B-12"},        {"type", "berth"},          {"structure", "Pontile B"},
           {"map", "Porto"},        {"length_cm", 1200},        {"width_cm", 400},
           {"first_night", "2027-01-01"}, {"last_night", "2027-12-31"}};
}

// The null signed_on stands for a contract not signed yet. The notes hold a line break, so a
// preview shows how a text of several lines prints.
J DemoContract() {
  return J{{"code", "ORM-2027-0042"}, {"kind", "mooring"},         {"term", "annual"},
           {"starts_on", "2027-01-01"}, {"ends_on", "2028-01-01"}, {"issued_on", "2026-11-07"},
           {"signed_on", nullptr},
           {"notes", "Posto con colonnina dedicata.\nAccesso al pontile con badge."}};
}

// Quantities are thousandths, amounts cents and rates hundredths of a percent: 1000 is one unit
// and 2200 is 22%. The amount is passed in and not computed, so a caller must keep it equal to
// quantity times unit price: 1000 / 1000 × 450000 = 450000.
J PriceLine(const char* description, int64_t qty, const char* unit, int64_t unit_price,
            int64_t amount) {
  return J{{"description", description}, {"qty_milli", qty},      {"unit", unit},
           {"unit_price_cents", unit_price}, {"amount_cents", amount}, {"vat_rate_bp", 2200}};
}

// The two amounts, 450000 and 35000, add up to the 485000 that DemoPrice states as its total;
// change them together.
J DemoLines() {
  return J::array({PriceLine("Ormeggio annuale posto B-12", 1000, "anno", 450000, 450000),
                   PriceLine("Acqua ed energia", 1000, "forfait", 35000, 35000)});
}

// The figures are written by hand and must agree. The total includes VAT: 485000 / 1.22 rounds to
// 397541 net, which leaves 87459 of VAT. The deposit is 30% of the total, 145500, as in
// DemoPolicy, and is also the first instalment.
J DemoPrice() {
  return J{{"total_cents", 485000},
           {"net_cents", 397541},
           {"vat_cents", 87459},
           {"deposit_cents", 145500},
           {"lines", DemoLines()},
           {"adjustments",
            J::array({J{{"kind", "manual"}, {"reason", "Cliente storico"},
                        {"amount_cents", -10000}}})}};
}

// Takes the issue date as a C string, so it cannot express a null date; the fee notice builds its
// own instalments for that reason.
J Installment(int seq, const char* kind, const char* issue, const char* due, int64_t amount,
              const char* status) {
  return J{{"seq", seq},   {"kind", kind},           {"issue_on", issue},
           {"due_on", due}, {"amount_cents", amount}, {"status", status}};
}

// The four amounts add up to the contract total: 145500 of deposit leaves 339500, and a third of
// that is not a whole number of cents, so two parts are 113166 and the last takes the remainder,
// 113168. Other samples pick entries by index, so the order matters.
J DemoInstallments() {
  return J::array({Installment(1, "deposit", "2026-11-07", "2026-11-21", 145500, "issued"),
                   Installment(2, "installment", "2027-03-15", "2027-03-31", 113166, "scheduled"),
                   Installment(3, "installment", "2027-06-15", "2027-06-30", 113166, "scheduled"),
                   Installment(4, "installment", "2027-09-15", "2027-09-30", 113168,
                               "scheduled")});
}

// The policy explains the other contract figures: 3000 basis points give the deposit of 145500, 14
// days separate its issue on 2026-11-07 from its due date 2026-11-21, and the count of 3 leaves
// the deposit out.
J DemoPolicy() {
  return J{{"deposit_bp", 3000},         {"deposit_cents", 0},
           {"deposit_due_days", 14},     {"installments_count", 3},
           {"early_payment_discount_bp", 300}, {"sepa", false},
           {"tacit_renewal", true},      {"renewal_notice_days", 60},
           {"cancellation_notice_days", 90}, {"refund", "pro_rata"},
           {"penalty_bp", 1000}};
}

// The right runs to 2040-12-31, the day on which the marina's own concession expires.
J DemoRight() {
  return J{{"kind", "long_term_use"},     {"berth", DemoBerth()},
           {"from_on", "2020-01-01"},     {"to_on", "2040-12-31"},
           {"title_deed", "Atto di cessione"}, {"title_number", "Rep. 1234"},
           {"title_notary", "Notaio Esempio"}, {"title_date", "2019-12-15"}};
}

// Shares are thousandths of the right, so the holders of one right should add up to 1000: 667 and
// 333 in the holder chain, 1000 for the single party on each side of a transfer. The party is
// taken by value and moved into the result.
J Holder(J party, int64_t share) {
  return J{{"party", std::move(party)}, {"share_millis", share}, {"amount_cents", 0}};
}

// A different boat from the customer's vessel, since a rental concerns one of the marina's own;
// its length of 580 agrees with the "5,8" in its name.
J RentalBoat() {
  return J{{"name", "Gommone 5,8"}, {"registration", "LT 0058"}, {"flag", "IT"},
           {"hull_type", "rib"},     {"loa_cm", 580},             {"beam_cm", 240},
           {"draft_cm", 0}};
}

// Start and end are texts already formatted for print, unlike the ISO dates of the mooring
// samples. The end of 13:00 and the 15 minutes of grace are the basis of the late minutes in the
// handover sample. The render tests require that the qr payload does not show up in the contract
// text.
J RentalData() {
  return J{{"number", "NL2027-000012"}, {"unit_code", "GOM58"},  {"category", "rib"},
           {"seats", 8},                {"formula", "Mezza giornata mattina"},
           {"kind", "half_day"},        {"start", "12/06/2027 08:00"},
           {"end", "12/06/2027 13:00"}, {"skipper", ""},         {"licence_required", true},
           {"fuel_metered", true},      {"grace_minutes", 15},   {"late_step_minutes", 30},
           {"qr", "VR1:01900000-0000-7000-8000-000000000000"},   {"notes", ""}};
}

// Without a phone the key is left out altogether, not set to an empty text, so the handover sample
// covers a renter whose snapshot lacks it.
J Renter(bool with_phone) {
  J r{{"kind", "person"}, {"display_name", "Mario Esempio"}};
  if (with_phone) r["phone"] = "+39 300 000 0000";
  return r;
}

// The same six lines serve the yard quote and the work order; they add up to 170260, the net total
// that both samples state.
J YardLines(bool quote) {
  struct L {
    const char* description;
    const char* unit;
    // The quantity is text with a decimal comma, as it will be printed, so nothing here can
    // multiply it: the net amount has to be kept right by hand.
    const char* qty;
    int64_t price;
    int64_t net;
  };
  // Each net is quantity times price in cents, for example 56,1 × 400 = 22440 and 8,4 × 3800 =
  // 31920.
  const L lines[] = {{"Alaggio", "m", "12", 1800, 21600},
                     {"Lavaggio carena", "m2", "56,1", 400, 22440},
                     {"Ora manovale", "hour", "8,4", 3800, 31920},
                     {"Ora verniciatore", "hour", "5,6", 4500, 25200},
                     {"Antivegetativa, latta da 2,5 l", "piece", "5", 9500, 47500},
                     {"Varo", "m", "12", 1800, 21600}};
  J out = J::array();
  int seq = 1;
  for (const L& l : lines) {
    J row{{"seq", seq++}, {"description", l.description}, {"qty", l.qty},
          {"unit_price_cents", l.price}, {"net_cents", l.net}};
    // Unit, discount and VAT rate are written only for the quote; rows of a work order do not have
    // these keys.
    if (quote) {
      row["unit"] = l.unit;
      row["discount_cents"] = 0;
      row["vat_rate_bp"] = 2200;
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Builds the one body shared by the mooring contract kinds and the charter. The customer is also
// the billing customer, and the berth, lines, price, instalments and policy come from the helpers
// above, whose figures agree with each other.
J ContractBody(const char* contract_kind, bool fleet) {
  J contract = DemoContract();
  contract["kind"] = contract_kind;
  J v{{"marina", DemoMarina()},         {"customer", FirstCustomer()},
      {"billing_customer", FirstCustomer()}, {"vessel", DemoVessel()},
      {"contract", contract},           {"berths", J::array({DemoBerth()})},
      {"lines", DemoLines()},           {"price", DemoPrice()},
      {"installments", DemoInstallments()}, {"policy", DemoPolicy()}};
  // The fleet key exists only for a charter; a mooring contract leaves it out instead of carrying
  // an empty fleet.
  if (fleet) {
    v["fleet"] = J{{"name", "Flotta Esempio"},
                   {"vessels", J::array({DemoVessel()})},
                   {"changeover_weekday", 6},
                   {"pricing_mode", "per_berth"}};
  }
  return v;
}

// The instalment shown is the first one, the deposit of 145500, while "open" lists all four. A
// reminder and a payment request differ only in the overdue flag, so the same dates serve both.
J InstallmentBody(bool overdue) {
  return J{{"marina", DemoMarina()},
           {"customer", FirstCustomer()},
           {"contract", DemoContract()},
           {"installment", DemoInstallments()[0]},
           {"overdue", overdue},
           {"payment_reference", "ORM-2027-0042"},
           {"open", DemoInstallments()}};
}

// The snapshot JSON of the demo view of `kind`, or null for a text that is no kind.
J DemoBody(std::string_view kind) {
  // Built once here because nearly every branch puts it under "marina"; the contract and
  // instalment bodies call DemoMarina themselves.
  J m = DemoMarina();
  if (kind == "quote") {
    // The second option has a single line, no adjustments and zero net, VAT and deposit, next to a
    // first option with a full price.
    J option2_price{{"total_cents", 452000}, {"net_cents", 0}, {"vat_cents", 0},
                    {"deposit_cents", 0},    {"lines", J::array({DemoLines()[0]})},
                    {"adjustments", J::array()}};
    // A berth with an empty map name and a width of 0, so the quote preview also meets a place for
    // which these are not given.
    J c03{{"code", "C-03"},      {"type", "berth"}, {"structure", "Pontile C"},
          {"map", ""},           {"length_cm", 1200}, {"width_cm", 0},
          {"first_night", "2027-01-01"}, {"last_night", "2027-12-31"}};
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"vessel", DemoVessel()},
             {"quote",
              {{"code", "PRV-2026-0101"}, {"issued_on", "2026-11-07"}, {"kind", "mooring"},
               {"term", "annual"}, {"starts_on", "2027-01-01"}, {"ends_on", "2028-01-01"},
               {"notes", ""}}},
             {"options",
              J::array({J{{"seq", 1}, {"label", "Pontile B"},
                          {"placements", J::array({DemoBerth()})}, {"price", DemoPrice()}},
                        J{{"seq", 2}, {"label", "Pontile C"}, {"placements", J::array({c03})},
                          {"price", option2_price}}})},
             {"valid_until", "2026-11-30"},
             {"link", std::string(kDemoSite) + "/b/demo/m/quote/DEMO"}};
  }
  // The four kinds get identical data, so their previews differ only through the kind's own
  // template and title.
  if (kind == "contract_annual" || kind == "contract_seasonal" || kind == "contract_monthly" ||
      kind == "contract_period") {
    return ContractBody("mooring", false);
  }
  if (kind == "charter") return ContractBody("charter", true);
  if (kind == "general_conditions" || kind == "harbour_rules") return J{{"marina", m}};
  if (kind == "letter") return J{{"marina", m}, {"customer", FirstCustomer()}};
  if (kind == "addendum") {
    // DemoVessel returns a new object each time, so renaming this copy leaves the vessel under
    // "vessel" as the old boat of the change. The new length of 1190 still fits the berth of 1200.
    J nv = DemoVessel();
    nv["name"] = "Esempio Secondo";
    nv["loa_cm"] = 1190;
    // The totals tie together: 497000 - 485000 = 12000. The instalments at index 2 and 3 are due
    // on 2027-06-30 and 2027-09-30, both after the effective date of 2027-04-01.
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"vessel", DemoVessel()},
             {"contract", DemoContract()},
             {"addendum",
              {{"seq", 1}, {"kind", "vessel_change"}, {"effective_on", "2027-04-01"},
               {"description", "Cambio dell'unità ormeggiata."}, {"old_total_cents", 485000},
               {"new_total_cents", 497000}, {"delta_cents", 12000}, {"new_vessel", nv}}},
             {"lines", DemoLines()},
             {"installments", J::array({DemoInstallments()[2], DemoInstallments()[3]})}};
  }
  if (kind == "renewal_proposal") {
    // The new contract starts on 2028-01-01, the very day the old one ends, so the two periods
    // meet without a gap or an overlap.
    J nc = DemoContract();
    nc["code"] = "ORM-2028-0042";
    nc["starts_on"] = "2028-01-01";
    nc["ends_on"] = "2029-01-01";
    J np = DemoPrice();
    // 3% more than the old total: 485000 × 1.03 = 499550. The early payment total below applies
    // the policy's discount of 300 basis points to it: 499550 × 0.97 = 484563.5, rounded to
    // 484564. Change one and the other must follow.
    np["total_cents"] = 499550;
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"vessel", DemoVessel()},
             {"contract", DemoContract()},
             {"new_contract", nc},
             {"berths", J::array({DemoBerth()})},
             {"old_price", DemoPrice()},
             {"new_price", np},
             {"early_payment_total_cents", 484564},
             {"installments", DemoInstallments()},
             {"deadline", "2027-11-30"},
             {"link", std::string(kDemoSite) + "/b/demo/m/renewal/DEMO"},
             {"message", "Grazie per essere stato con noi."}};
  }
  if (kind == "payment_request" || kind == "installment_notice") return InstallmentBody(false);
  if (kind == "reminder") return InstallmentBody(true);
  if (kind == "holder_chain") {
    // One right with two holders, whose shares of 667 and 333 make up the full 1000.
    return J{{"marina", m},
             {"berth", DemoBerth()},
             {"entries",
              J::array({J{{"right", DemoRight()},
                          {"status", "active"},
                          {"holders", J::array({Holder(FirstCustomer(), 667),
                                                Holder(SecondCustomer(), 333)})}}})}};
  }
  if (kind == "mandate_statement") {
    // The owner gets 6000 basis points of the revenue, 60% of 70000 = 42000. That is below the
    // guaranteed minimum of 100000, so the top-up is the difference, 58000. The nights from 10 to
    // 16 July count both ends, hence 7.
    return J{{"marina", m},
             {"holder", FirstCustomer()},
             {"right", DemoRight()},
             {"from", "2027-07-01"},
             {"to", "2027-08-31"},
             {"owner_share_bp", 6000},
             {"min_guaranteed_cents", 100000},
             {"lines",
              J::array({J{{"contract_code", "TRN-2027-0901"}, {"first_night", "2027-07-10"},
                          {"last_night", "2027-07-16"}, {"nights", 7},
                          {"revenue_cents", 70000}, {"owner_share_cents", 42000}}})},
             {"revenue_cents", 70000},
             {"owner_share_cents", 42000},
             {"top_up_cents", 58000}};
  }
  if (kind == "fee_notice") {
    // Local replacement for Installment, needed because these parts have a null issue date and
    // neither kind nor status.
    auto part = [](int seq, const char* due, int64_t amount) {
      return J{{"seq", seq}, {"kind", ""}, {"issue_on", nullptr}, {"due_on", due},
               {"amount_cents", amount}, {"status", ""}};
    };
    // The fee follows in steps: 120000 raised by 180 basis points is 122160; 365 days are the
    // whole of 2027, so it stays in full; the holder's 667 thousandths give 81480.72, rounded to
    // 81481. The two instalments, 40740 and 40741, split this odd sum without losing a cent.
    return J{{"marina", m},
             {"holder", FirstCustomer()},
             {"right", DemoRight()},
             {"year", 2027},
             {"base_cents", 120000},
             {"istat_bp", 180},
             {"updated_cents", 122160},
             {"days", 365},
             {"amount_cents", 122160},
             {"share_millis", 667},
             {"holder_amount_cents", 81481},
             {"installments", J::array({part(1, "2027-03-31", 40740),
                                        part(2, "2027-09-30", 40741)})}};
  }
  if (kind == "common_charges_holder") {
    // Two shares are applied in turn: the berth bears 12 thousandths of 2000000, which is 24000,
    // and the holder 667 thousandths of that, 16008. With a single line, the total is the same
    // figure.
    return J{{"marina", m},
             {"holder", FirstCustomer()},
             {"year", 2027},
             {"kind", "advance"},
             {"lines",
              J::array({J{{"item", "Pulizia specchio acqueo"}, {"table", "Generale"},
                          {"berth", "B-12"}, {"millis", 12}, {"item_amount_cents", 2000000},
                          {"berth_share_cents", 24000}, {"holder_amount_cents", 16008}}})},
             {"total_cents", 16008},
             {"installments", J::array()}};
  }
  if (kind == "common_charges_items") {
    // The view by item, with the same cost of 2000000 as the holder's sample; the allocated amount
    // equals it, so nothing is left undistributed.
    return J{{"marina", m},
             {"year", 2027},
             {"kind", "advance"},
             {"items",
              J::array({J{{"item", "Pulizia specchio acqueo"}, {"table", "Generale"},
                          {"amount_cents", 2000000}, {"allocated_cents", 2000000},
                          {"marina_share_cents", 300000}}})},
             {"total_cents", 2000000}};
  }
  if (kind == "transfer") {
    // The whole right passes from one person to another, so each side has one holder with a share
    // of 1000.
    return J{{"marina", m},
             {"right", DemoRight()},
             {"effective_on", "2027-05-01"},
             {"from", J::array({Holder(FirstCustomer(), 1000)})},
             {"to", J::array({Holder(SecondCustomer(), 1000)})},
             {"declared_price_cents", 9000000},
             {"takeover_fee_cents", 50000}};
  }
  if (kind == "communication") {
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"vessels", J::array({DemoVessel()})},
             {"contracts", J::array({DemoContract()})}};
  }
  if (kind == "signature_evidence") {
    // The fingerprints are filler of 64 characters, the length of a SHA-256 in hexadecimal, so the
    // columns print at their real width. The times run in the order of the signing steps: opened,
    // code sent, signed.
    return J{
        {"marina", m},
        {"document_title", "Contratto di ormeggio annuale ORM-2027-0042"},
        {"document_sha256", std::string(64, 'a')},
        {"request_id", "01900000-0000-7000-8000-000000000001"},
        {"signers",
         J::array({J{{"role", "customer"},
                     {"name", "Mario Esempio"},
                     {"declared_identity", "Mario Esempio, XXXXXX00X00X000X"},
                     {"email_hash", std::string(64, 'b')},
                     {"ip", "192.0.2.10"},
                     {"user_agent_sha256",
                      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                     {"opened_at", "2026-11-07T10:30:00Z"},
                     {"otp_sent_at", "2026-11-07T10:32:00Z"},
                     {"signed_at", "2026-11-07T10:34:00Z"}}})}};
  }
  if (kind == "map_print") {
    return J{{"marina", m}, {"map_name", "Porto"}, {"date", "2026-11-07"}, {"lens", "occupancy"}};
  }
  if (kind == "receipt") {
    // The lines are gross amounts: 1220 + 6100 = 7320, which at 22% splits into 6000 net and 1320
    // of VAT. The first quantity, 2000 thousandths, must print as 2, as the render tests check.
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"number", "P2027-000045"},
             {"date", "2027-07-12"},
             {"method", "Carta (POS)"},
             {"amount_cents", 7320},
             {"lines", J::array({J{{"description", "Gettone docce"}, {"qty_milli", 2000},
                                   {"gross_cents", 1220}, {"vat_rate_bp", 2200}},
                                 J{{"description", "Carburante"}, {"qty_milli", 1000},
                                   {"gross_cents", 6100}, {"vat_rate_bp", 2200}}})},
             {"vat", J::array({J{{"vat_rate_bp", 2200}, {"vat_nature", ""}, {"net_cents", 6000},
                                 {"vat_cents", 1320}, {"gross_cents", 7320}}})},
             {"fiscal_number", "20270712-0007"},
             {"footer", "Grazie e buona navigazione."}};
  }
  if (kind == "statement_of_account") {
    // The due date is a JSON value and not a C string, because a payment has none and passes null.
    auto row = [](const char* date, const char* k, const char* number, const char* description,
                  J due, int64_t debit, int64_t credit, int64_t balance) {
      return J{{"date", date},           {"kind", k},
               {"number", number},       {"description", description},
               {"due_on", std::move(due)}, {"debit_cents", debit},
               {"credit_cents", credit}, {"balance_cents", balance}};
    };
    // Each balance is the one before plus debit minus credit: 0 + 145500 = 145500, then back to 0
    // after the payment, then 113166. The last balance must equal closing_cents.
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"from", "2027-01-01"},
             {"to", "2027-06-30"},
             {"opening_cents", 0},
             {"closing_cents", 113166},
             {"credit_cents", 0},
             {"rows", J::array({row("2026-11-07", "Addebito", "A2026-000042",
                                    "Acconto ORM-2027-0042", "2026-11-21", 145500, 0, 145500),
                                row("2026-11-18", "Pagamento", "P2026-000031", "Bonifico", nullptr,
                                    0, 145500, 0),
                                row("2027-03-15", "Addebito", "A2027-000110",
                                    "Rata 2 ORM-2027-0042", "2027-03-31", 113166, 0, 113166)})}};
  }
  if (kind == "charge_export_summary") {
    auto total = [](const char* key, int64_t count, int64_t gross) {
      return J{{"key", key}, {"count", count}, {"gross_cents", gross}};
    };
    auto charge = [](const char* number, const char* issued, const char* customer,
                     const char* origin, int64_t net, int64_t vat, int64_t tot) {
      return J{{"number", number},    {"issued_on", issued}, {"customer", customer},
               {"origin_type", origin}, {"net_cents", net},  {"vat_cents", vat},
               {"total_cents", tot},  {"corrects", ""}};
    };
    // Every total can be checked against the two charges: net 92759 + 6024 = 98783, VAT 20407 +
    // 1326 = 21733, gross 113166 + 7350 = 120516. The groupings by origin and by revenue class
    // divide the same gross amount, so a change to one charge touches all of these places.
    return J{{"marina", m},
             {"number", "E2027-0012"},
             {"kind", "export"},
             {"period_from", "2027-03-01"},
             {"period_to", "2027-03-31"},
             {"filters", ""},
             {"created_at", "2026-11-07T10:30:00Z"},
             {"charge_count", 2},
             {"line_count", 3},
             {"vat", J::array({J{{"vat_rate_bp", 2200}, {"vat_nature", ""}, {"net_cents", 98783},
                                 {"vat_cents", 21733}, {"gross_cents", 120516}}})},
             {"by_origin", J::array({total("Rata", 1, 113166),
                                     total("Vendita al banco", 1, 7350)})},
             {"by_revenue_class",
              J::array({total("mooring", 1, 113166), total("services", 1, 7350)})},
             {"charges", J::array({charge("A2027-000110", "2027-03-15", "Mario Esempio",
                                          "Rata", 92759, 20407, 113166),
                                   charge("A2027-000111", "2027-03-16", "Anna Prova",
                                          "Vendita al banco", 6024, 1326, 7350)})},
             {"net_cents", 98783},
             {"vat_cents", 21733},
             {"total_cents", 120516}};
  }
  if (kind == "rental_contract") {
    auto line = [](int seq, const char* d, int64_t amount) {
      return J{{"seq", seq}, {"description", d}, {"qty", "1"}, {"amount_cents", amount}};
    };
    // The three lines add up to the total: 15000 + 500 + 1000 = 16500. The deposit stays outside
    // it, and the render tests expect it printed as 500,00 € followed by the text of deposit_mode.
    return J{{"marina", m},
             {"renter", Renter(true)},
             {"vessel", RentalBoat()},
             {"rental", RentalData()},
             {"lines", J::array({line(1, "Gommone 5,8 m - mezza giornata", 15000),
                                 line(2, "Frigo portatile", 500),
                                 line(3, "Kit snorkeling", 1000)})},
             {"total_cents", 16500},
             {"deposit_cents", 50000},
             {"deposit_mode", "in contanti"}};
  }
  if (kind == "rental_handover") {
    auto check = [](const char* label, bool ok, const char* note) {
      return J{{"label", label}, {"ok", ok}, {"note", note}};
    };
    // The boat is back at 13:50, 50 minutes after the agreed 13:00; less the 15 of grace, 35
    // minutes are late, which reaches into a second step of 30. Late fee and fuel make the return
    // total, 6000 + 4725 = 10725. The damage of 18000 is held back from the deposit of 50000, so
    // 32000 is released.
    return J{{"marina", m},
             {"renter", Renter(false)},
             {"vessel", RentalBoat()},
             {"rental", RentalData()},
             {"handover",
              {{"phase", "riconsegna"}, {"at", "12/06/2027 13:50"}, {"operator", "Luca Ormeggi"},
               {"fuel_eighths", 5}, {"engine_hours", "125,0"}, {"photos", 2}, {"notes", ""}}},
             {"checklist", J::array({check("Scafo", false, "Graffio a dritta"),
                                     check("Motore", true, ""),
                                     check("Giubbotti salvagente", true, "")})},
             {"damages", J::array({J{{"description", "Graffio profondo sul tubolare di dritta"},
                                     {"estimate_cents", 18000},
                                     {"status", "charged"}}})},
             {"late_minutes", 35},
             {"late_fee_cents", 6000},
             {"fuel_cents", 4725},
             {"return_total_cents", 10725},
             {"deposit_cents", 50000},
             {"deposit_mode", "in contanti"},
             {"deposit_retained_cents", 18000},
             {"deposit_released_cents", 32000}};
  }
  if (kind == "yard_quote") {
    // The lines are net here, unlike the mooring prices: 22% of 170260 is 37457 after rounding,
    // and the sum of both is 207717. The deposit is 30% of the net, 62315 after rounding, the
    // percentage named in the conditions. The hours repeat the two labour lines.
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"vessel", DemoVessel()},
             {"quote",
              {{"number", "PC2026-000007"}, {"kind", "job"}, {"issued_on", "2026-11-07"},
               {"valid_until", "2026-12-07"}, {"billing_mode", "actual"},
               {"planned_start_on", "2027-02-01"}, {"planned_delivery_on", "2027-02-12"},
               {"work_order_number", ""},
               {"conditions", "Acconto del 30% all'accettazione.\nSaldo alla consegna."},
               {"notes", ""}}},
             {"lines", YardLines(true)},
             {"vat", J::array({J{{"vat_rate_bp", 2200}, {"vat_nature", ""},
                                 {"net_cents", 170260}, {"vat_cents", 37457},
                                 {"gross_cents", 207717}}})},
             {"hours", J::array({J{{"qualification", "Manovale"}, {"hours", "8,4"}},
                                 J{{"qualification", "Verniciatore"}, {"hours", "5,6"}}})},
             {"net_cents", 170260},
             {"vat_cents", 37457},
             {"gross_cents", 207717},
             {"deposit_cents", 62315},
             {"link", std::string(kDemoSite) + "/b/demo/y/quote/DEMO"}};
  }
  if (kind == "yard_work_order") {
    // Continues the yard quote: it names the quote's number, has the same net total and shows the
    // quote's deposit of 62315 as already charged. The completion of 6000 basis points agrees with
    // the tasks weighted by hours: 8,4 done out of 14 is 60%.
    return J{{"marina", m},
             {"customer", FirstCustomer()},
             {"vessel", DemoVessel()},
             {"order",
              {{"number", "OL2027-000003"}, {"status", "in_progress"},
               {"billing_mode", "actual"}, {"quote_number", "PC2026-000007"},
               {"planned_start_on", "2027-02-01"}, {"planned_delivery_on", "2027-02-12"},
               {"position", "Piazzale A, stallo 4"}, {"completion_bp", 6000}, {"notes", ""}}},
             {"lines", YardLines(false)},
             {"tasks",
              J::array({J{{"seq", 1}, {"title", "Carteggiatura"}, {"estimated_hours", "8,4"},
                          {"progress_bp", 10000}, {"status", "done"},
                          {"checklist", J::array({"Scafo"})}},
                        J{{"seq", 2}, {"title", "Antivegetativa"}, {"estimated_hours", "5,6"},
                          {"progress_bp", 0}, {"status", "todo"},
                          {"checklist", J::array()}}})},
             {"net_cents", 170260},
             {"revenue_cents", 0},
             {"charged_cents", 62315}};
  }
  // Reached when no branch matches. A kind added to the catalogue therefore has no preview data
  // until it gets a branch here.
  return nullptr;
}

}  // namespace

// Turns the sample JSON into a view by the same decoder that DecodeView uses for the snapshot of a
// document, so the sample must keep to the record named in the kind's catalogue row. A text that
// is no kind gives nullopt; an error of the decoder passes to the caller.
std::optional<View> DemoView(std::string_view kind) {
  std::optional<KindInfo> info = FindKind(kind);
  if (!info || info->view.empty()) return std::nullopt;
  J body = DemoBody(kind);
  // A null body means there is no sample; it must be caught here, before the text "null" is handed
  // to the decoder as if it were a snapshot.
  if (body.is_null()) return std::nullopt;
  return DecodeSnapshot(info->view, body.dump());
}

}  // namespace vorlo::docs
