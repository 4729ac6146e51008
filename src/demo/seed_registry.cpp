// The registry step: 200 private customers and 50 companies with Italian-style fiscal data and
// their consents, identity documents for 150 of the private customers, and 260 vessels with
// their parties, measurements, insurance policies and navigation licences. Every choice comes
// from one generator seeded with fixed words, drawn in a fixed order, so two runs on empty
// marinas make the same registry; only the dates follow today.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "app/app.h"
#include "app/components.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "demo/codes.h"
#include "demo/rand.h"
#include "demo/seed.h"
#include "store/customers.h"
#include "store/db/db.h"

namespace vorlo::demo {
namespace {

// Given names alternate male and female, male first: the female ones stand at odd positions.
constexpr std::array<std::string_view, 40> kFirstNames = {
    "Marco",    "Giulia",  "Luca",      "Francesca", "Andrea",   "Chiara",  "Matteo",
    "Sara",     "Alessandro", "Valentina", "Davide", "Elena",   "Simone",  "Martina",
    "Federico", "Silvia",  "Stefano",   "Paola",     "Giorgio",  "Laura",   "Roberto",
    "Anna",     "Paolo",   "Elisa",     "Riccardo",  "Alessia",  "Fabio",   "Roberta",
    "Lorenzo",  "Marta",   "Nicola",    "Irene",     "Giovanni", "Serena",  "Antonio",
    "Beatrice", "Michele", "Federica",  "Tommaso",   "Camilla"};
constexpr std::array<std::string_view, 30> kSurnames = {
    "Rossi",    "Ferraro",  "Marini",  "Galli",    "Conti",    "Bruno",    "Costa",
    "Fontana",  "Moretti",  "Barbieri", "Lombardi", "Rinaldi", "Caruso",   "Ferri",
    "Greco",    "Mancini",  "Villa",   "Serra",    "Leone",    "Longo",    "Gentile",
    "Martinelli", "Vitale", "Pellegrini", "Palumbo", "Sanna",  "Farina",   "Rizzi",
    "Monti",    "Cattaneo"};
constexpr std::array<std::string_view, 10> kCompanyWords = {
    "Nautica", "Cantiere", "Velieri", "Ormeggi", "Charter",
    "Marittima", "Vele", "Yachting", "Rimessaggio", "Navigazione"};
constexpr std::array<std::string_view, 4> kLegalForms = {"SRL", "SPA", "SAS", "SNC"};
// Entries here, in kPostalCodes and in kPlaceCodes belong together by position: a private
// customer's draw `c` picks the city, its postal code and the place code for the fiscal code.
// Reorder or extend the three as one.
constexpr std::array<std::string_view, 10> kCities = {
    "Roma", "Milano", "Torino", "Bari", "Napoli", "Genova", "Palermo", "Venezia", "Catania",
    "Livorno"};
// The postal code of a central street of each city.
constexpr std::array<std::string_view, 10> kPostalCodes = {
    "00184", "20121", "10121", "70121", "80133", "16121", "90133", "30124", "95121", "57123"};
constexpr std::array<std::string_view, 10> kPlaceCodes = {
    "H501", "F205", "L219", "A662", "F839", "D969", "G273", "L736", "C351", "E625"};
constexpr std::array<std::string_view, 20> kBoatNames = {
    "Aurora", "Libeccio", "Stella Maris", "Gabbiano", "Nausicaa", "Sirena", "Maestrale",
    "Calypso", "Tritone", "Andromeda", "Zefiro", "Brezza", "Perla", "Orsa", "Vega",
    "Alcione", "Delfina", "Scirocco", "Ondina", "Marea"};
constexpr std::array<std::string_view, 8> kModels = {
    "Cruiser 30", "Sport 34", "Fly 42", "Sail 38", "Cat 40", "Rib 7", "Gozzo 8", "Trawler 45"};
constexpr std::array<std::string_view, 8> kHullTypes = {
    "monohull_motor", "monohull_motor", "monohull_sail", "monohull_sail",
    "catamaran",      "rib",            "gozzo",         "trimaran"};
constexpr std::array<int64_t, 15> kLengthsCm = {650,  780,  900,  990,  1080, 1180, 1260, 1390,
                                                1480, 1590, 1720, 1880, 1990, 2240, 2480};
constexpr std::array<std::string_view, 6> kCategories = {"member",  "resident", "affiliated",
                                                         "charter", "yard",     ""};
constexpr std::array<std::string_view, 3> kDocumentKinds = {"identity_card", "passport",
                                                            "driving_licence"};
constexpr std::array<std::string_view, 5> kRegistryOffices = {"RM", "GE", "NA", "LI", "PA"};
constexpr std::array<std::string_view, 4> kFuels = {"diesel", "petrol", "diesel", "electric"};
// Indexed by length in steps of 700 cm: 650 gives index 0 and 16, 780 gives 1 and also 16, 1480
// gives 2 and 32, 2240 gives 3 and 63.
constexpr std::array<int64_t, 4> kPowerBySize = {16, 16, 32, 63};

// Customers' mailboxes are at a reserved, non-routable domain.
constexpr std::string_view kCustomerMailDomain = "clienti.vorlo.test";
constexpr std::string_view kInsurer = "Assicurazioni Demo Mare";
constexpr std::string_view kHarbourOffice = "Capitaneria di porto";
constexpr std::string_view kPolicyVersion = "2026-01";

// Scans the odd positions of kFirstNames, so it is right only while the list keeps its
// alternation; a name that is not there counts as male.
bool IsFemale(std::string_view first_name) {
  for (size_t i = 1; i < kFirstNames.size(); i += 2) {
    if (kFirstNames[i] == first_name) return true;
  }
  return false;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Customers are found again by their position in the list: 0 to 199 are private, 200 to 249
// companies. The document and vessel loops compute those positions directly, so the order of
// creation must stay.
struct RegistryPerson {
  std::string id;
  bool company = false;
};

// Gives 0 to n - 1 and moves the generator on. Callers pass table sizes as literals: when a table
// changes the bound must follow, or new entries are never drawn and removed ones are read past the
// end.
int Draw(Rand& rng, uint64_t n) { return static_cast<int>(rng.Below(n)); }

// Runs one creation and hands back its result; an Error is rethrown wrapped with the item and its
// index, such as "vessel 17", counted from zero. Other exceptions pass through as they are.
template <class F>
auto SeedItem(std::string_view what, int index, F&& f) {
  try {
    return f();
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("{} {}", what, index), e);
  }
}

void RecordPrivacy(const Context& ctx, app::App& a, const auth::Principal& p,
                   std::string_view marina_id, std::string_view customer_id) {
  a.components().customers->RecordConsent(
      ctx, p, marina_id, customer_id,
      customer::ConsentInput{.kind = "privacy",
                             .policy_version = std::string(kPolicyVersion),
                             .granted = true,
                             .source = "desk"});
}

}  // namespace

void seedRegistry(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  // One stored customer is enough to skip the whole step, vessels and documents included.
  if (store::CountCustomers(ctx, a.db(), scope) > 0) return;
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  // The day is taken in the marina's own time zone; document expiries are counted from it.
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  const std::string& m = r.marina_id;
  customer::Service& customers = *a.components().customers;
  vessel::Service& vessels = *a.components().vessels;
  document::Service& documents = *a.components().documents;

  // All the loops share this generator, so a draw added, removed or moved shifts the values of
  // everything after it: one more draw per customer would change the companies, documents and
  // vessels too.
  Rand rng = SeedRand();
  std::vector<RegistryPerson> people;
  people.reserve(250);

  for (int i = 0; i < 200; ++i) {
    std::string_view first = kFirstNames[Draw(rng, 40)];
    std::string_view last = kSurnames[Draw(rng, 30)];
    int c = Draw(rng, 10);
    int year = 1950 + Draw(rng, 55);
    int month = 1 + Draw(rng, 12);
    // Days stop at 28 so that the date exists in every month.
    int day = 1 + Draw(rng, 28);
    bool female = IsFemale(first);
    std::string fiscal = syntheticFiscalCode(first, last, year, month, day, female, kPlaceCodes[c]);
    std::string email = fmt::format("{}.{}{}@{}", Lower(first), Lower(last), i, kCustomerMailDomain);
    std::string phone = fmt::format("+39 000 {:07d}", rng.Below(10000000));
    std::vector<std::string> tags;
    if (i % 7 == 0) tags.push_back("vip");
    if (i % 11 == 0) tags.push_back("socio-storico");
    customer::Patch patch;
    patch.kind = "person";
    patch.first_name = std::string(first);
    patch.last_name = std::string(last);
    patch.fiscal_code = fiscal;
    patch.emails = std::vector<customer::Contact>{{"personale", email}};
    patch.phones = std::vector<customer::Contact>{{"cellulare", phone}};
    patch.billing_address = customer::Address{.line1 = fmt::format("Via Garibaldi {}", i + 1),
                                              .postal_code = std::string(kPostalCodes[c]),
                                              .city = std::string(kCities[c]),
                                              .country = "IT"};
    patch.nationality = "IT";
    patch.locale = "it";
    patch.tags = tags;
    if (!kCategories[i % 6].empty()) patch.category = std::string(kCategories[i % 6]);
    std::string id = SeedItem("customer", i, [&] {
      return customers.Create(ctx, p, m, patch).customer.id;
    });
    people.push_back({id, false});
    RecordPrivacy(ctx, a, p, m, id);
    // Three in five private customers have a marketing answer: 120 in all, 60 granted at even
    // indexes and 60 refused at odd ones. The other 80 have no record, which is a different state
    // from a refusal.
    if (i % 5 < 3) {
      customers.RecordConsent(ctx, p, m, id,
                              customer::ConsentInput{.kind = "marketing",
                                                     .policy_version = std::string(kPolicyVersion),
                                                     .granted = i % 2 == 0,
                                                     .source = "desk"});
    }
    ++r.customers;
  }

  for (int j = 0; j < 50; ++j) {
    // Stepping by 7 through 30 surnames visits them all before repeating, and together with the
    // four legal forms a full name would return only after 60 companies, so these 50 differ.
    // Company 1 is "Cantiere Fontana SPA".
    std::string name = fmt::format("{} {} {}", kCompanyWords[j % 10], kSurnames[(7 * j) % 30],
                                   kLegalForms[j % 4]);
    // The sum runs from 1000000000 to 9999999998, so the text handed to syntheticVAT is ten digits
    // without a leading zero.
    std::string vat =
        syntheticVAT(fmt::format("{:010d}", rng.Below(8999999999ULL) + 1000000000ULL));
    std::string email = fmt::format("amministrazione{}@{}", j, kCustomerMailDomain);
    std::string phone = fmt::format("+39 000 {:07d}", rng.Below(10000000));
    customer::Patch patch;
    patch.kind = "company";
    patch.company_name = name;
    patch.fiscal_code = vat;
    patch.vat_number = "IT" + vat;
    patch.sdi_code = "0000000";
    patch.emails = std::vector<customer::Contact>{{"amministrazione", email}};
    patch.phones = std::vector<customer::Contact>{{"ufficio", phone}};
    patch.billing_address =
        customer::Address{.line1 = fmt::format("Viale della Marina {}", j + 1),
                          .postal_code = "16100",
                          .city = std::string(kCities[j % 10]),
                          .country = "IT"};
    patch.locale = "it";
    patch.payment_terms = customer::PaymentTerms{.days = 30, .end_of_month = true};
    if (j % 3 == 0) patch.category = "charter";
    std::string id = SeedItem("company", j, [&] {
      return customers.Create(ctx, p, m, patch).customer.id;
    });
    people.push_back({id, true});
    RecordPrivacy(ctx, a, p, m, id);
    ++r.customers;
  }

  // The first 150 entries are all private customers, so no company gets an identity document.
  for (int k = 0; k < 150; ++k) {
    // Expiry falls from 30 days before today to 400 after: a draw of 0 gives a document that
    // expired 30 days ago, a draw of 30 one that expires today. About one draw in fourteen lands
    // in the past.
    calendar::Date expires = today.AddDays(Draw(rng, 431) - 30);
    std::string number = fmt::format("CA{:05d}XY", rng.Below(100000));
    int years = Draw(rng, 5);
    // The validity is one to five years of 365 days: years = 4 puts the issue 1825 days before the
    // expiry.
    calendar::Date issued = expires.AddDays(-(years * 365 + 365));
    SeedItem("identity document", k, [&] {
      return documents.Create(ctx, p, m,
                              document::Input{.owner_type = "customer",
                                              .customer_id = people[k].id,
                                              .type = std::string(kDocumentKinds[k % 3]),
                                              .number = number,
                                              .issuer = "Comune",
                                              .issued_on = issued,
                                              .expires_on = expires});
    });
    ++r.documents;
  }

  for (int l = 0; l < 260; ++l) {
    int64_t loa = kLengthsCm[Draw(rng, 15)];
    int64_t beam = loa * 10 / 33 + Draw(rng, 30);
    int64_t draft = loa / 9;
    std::string_view hull = kHullTypes[Draw(rng, 8)];
    // Half the length replaces the drawn beam, 540 cm for a length of 1080; the draw above has
    // been made all the same, so the sequence does not depend on the hull.
    if (hull == "catamaran") beam = loa / 2;
    std::string name = fmt::format("{} {}", kBoatNames[l % 20], romanSuffix(l / 20));

    std::vector<vessel::PartyInput> parties;
    // Owners' shares are thousandths and add up to 1000. Vessels 0 to 19 are halved between
    // customers l and l + 100; from 200 on, l % 200 comes back to customers 0 to 59, who then have
    // a second vessel.
    if (l < 20) {
      parties.push_back({people[l].id, "owner", 500});
      parties.push_back({people[l + 100].id, "owner", 500});
    } else {
      parties.push_back({people[l % 200].id, "owner", 1000});
    }
    // The last 15 vessels are billed to a company: l = 245 to 249 take list positions 245 to 249,
    // l = 250 to 259 positions 200 to 209.
    if (l >= 245) parties.push_back({people[200 + l % 50].id, "billing", std::nullopt});
    // Thirty vessels have a skipper, 37 positions after the owner and so never one of the owners:
    // vessel 4 belongs to customers 4 and 104 and has 41 as skipper.
    if (l % 8 == 4 && l < 240) {
      parties.push_back({people[(l + 37) % 200].id, "skipper", std::nullopt});
    }

    vessel::Patch patch;
    patch.name = name;
    // The running number alone makes the registration unique, since the office repeats every five
    // vessels: RM01000 is the first, PA01259 the last.
    patch.registration = fmt::format("{}{:05d}", kRegistryOffices[l % 5], l + 1000);
    patch.registry_office = std::string(kHarbourOffice);
    patch.flag = "IT";
    patch.hull_type = std::string(hull);
    patch.model = std::string(kModels[l % 8]);
    patch.year_built = 1985 + Draw(rng, 40);
    patch.loa_cm = loa;
    patch.beam_cm = beam;
    patch.draft_cm = draft;
    patch.fuel = (hull == "monohull_sail" || hull == "catamaran") ? std::string("diesel")
                                                                   : std::string(kFuels[l % 4]);
    // The cap keeps the index inside the table should a length of 2800 cm or more be added; the
    // longest now, 2480, gives 3 without it.
    patch.power_required_a = kPowerBySize[std::min<int64_t>(loa / 700, 3)];
    std::string vessel_id = SeedItem("vessel", l, [&] {
      return vessels.Create(ctx, p, m, parties, patch).row.id;
    });
    ++r.vessels;

    // Sixty vessels are also measured, at 0 to 39 cm over the declared length and 0 to 9 cm over
    // the beam, never under. These draws happen inside the branch, so changing the condition
    // shifts what later vessels get.
    if (l % 4 == 0 && l < 240) {
      int64_t measured_loa = loa + Draw(rng, 40);
      int64_t measured_beam = beam + Draw(rng, 10);
      SeedItem("measurement", l, [&] {
        return vessels.RecordMeasurement(
            ctx, p, m, vessel_id,
            vessel::Measurement{.loa_cm = measured_loa, .beam_cm = measured_beam});
      });
    }

    {
      // Insurance goes to every vessel, with the same span of expiries as the identity documents,
      // so a policy may already have lapsed.
      calendar::Date expires = today.AddDays(Draw(rng, 431) - 30);
      std::string number = fmt::format("POL-{:07d}", rng.Below(10000000));
      SeedItem("insurance", l, [&] {
        return documents.Create(ctx, p, m,
                                document::Input{.owner_type = "vessel",
                                                .vessel_id = vessel_id,
                                                .type = "insurance_policy",
                                                .number = number,
                                                .issuer = std::string(kInsurer),
                                                .issued_on = expires.AddDays(-365),
                                                .expires_on = expires});
      });
      ++r.documents;
    }

    // Forty vessels get a licence: l = 0, 6 and so on to 234. With 150 identity documents and 260
    // policies, a complete run counts 450 documents.
    if (l % 6 == 0 && l / 6 < 40) {
      calendar::Date expires = today.AddDays(Draw(rng, 431) - 30);
      std::string number = fmt::format("LN{:06d}", rng.Below(1000000));
      int years = Draw(rng, 5);
      SeedItem("licence", l, [&] {
        return documents.Create(ctx, p, m,
                                document::Input{.owner_type = "vessel",
                                                .vessel_id = vessel_id,
                                                .type = "navigation_licence",
                                                .number = number,
                                                .issuer = std::string(kHarbourOffice),
                                                .issued_on = expires.AddDays(-(years * 365 + 365)),
                                                .expires_on = expires});
      });
      ++r.documents;
    }
  }
}

}  // namespace vorlo::demo
