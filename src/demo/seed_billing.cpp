// The billing step: the billing settings with the items that charges of special origins need,
// a charge for every issued instalment and holder instalment, a termination charge when one is
// due, the exports of the last 400 days with the instalment export reconciled, and opening
// balances of earlier invoices recorded two years back. The stored settings are the step's
// re-run test.
#include <fmt/format.h>

#include <chrono>

#include "app/app.h"
#include "app/components.h"
#include "base/base64.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_money.h"
#include "domain/catalog/service.h"
#include "domain/charge/errors.h"
#include "domain/charge/export.h"
#include "domain/charge/service.h"
#include "domain/contract/installment_list.h"
#include "store/billing_settings.h"
#include "store/catalog.h"
#include "store/charge_exports.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/demo_reads.h"

namespace vorlo::demo {
namespace {

// Turns two constant tables into catalog items and a map from charge origin to item id, stores
// that map with the billing settings, and then has the charge service create, export and reconcile
// charges. `seedBilling` is the entry point and fixes the order: the items come first because the
// settings hold their ids, and the backfill, termination charge, exports and opening balances
// follow the settings. The opening balances go through a second application whose clock is set
// back, while the other calls use the main one. The number of charges reported is the difference
// between two counts, taken before the backfill and at the very end.
struct BillingItem {
  std::string_view code, it, en;
  int64_t vat_bp;
  std::string_view nature;
};
// The codes become the keys of the map that `seedBillingItems` returns. Rates are in basis points,
// so 2200 is 22%; the rows with rate 0 carry a nature code and the taxed rows leave it empty.
constexpr BillingItem kBillingItems[] = {
    {"ONERI", "Canone di gestione", "Management fee", 2200, ""},
    {"COND", "Oneri condominiali", "Common charges", 2200, ""},
    {"SUBENTRO", "Diritto di subentro", "Transfer fee", 2200, ""},
    {"PENALE", "Penale di recesso", "Termination penalty", 0, "N1"},
    {"RIMBORSO", "Rimborso per recesso", "Termination refund", 2200, ""},
    {"CAUZIONE", "Trattenuta cauzione", "Deposit retention", 0, "N1"},
    {"SALDO", "Saldo di apertura", "Opening balance", 0, "N1"},
};

// Several origins may share one item, as the two "common_" origins do with COND. Each code on the
// right must have a row in `kBillingItems`, or `items.at` in `seedBilling` throws before the
// settings are written.
constexpr std::pair<std::string_view, std::string_view> kOriginItems[] = {
    {"management_fee", "ONERI"},        {"common_advance", "COND"},
    {"common_balance", "COND"},         {"transfer_fee", "SUBENTRO"},
    {"termination_penalty", "PENALE"},  {"termination_refund", "RIMBORSO"},
    {"deposit_retention", "CAUZIONE"},  {"opening_balance", "SALDO"},
    {"contract_trueup_fallback", "ONERI"},
};

// Lowers only `text`, so `part` must already be in lower case to match. The cast to unsigned char
// matters because `std::tolower` is undefined for negative values, which a plain char can hold for
// accented letters.
bool LowerHas(std::string_view text, std::string_view part) {
  std::string lower(text);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find(part) != std::string::npos;
}

// Day first and zero-padded: 5 March 2024 gives "05/03/2024". Both CSV texts built in this step
// use it.
std::string DayText(calendar::Date d) {
  return fmt::format("{:02d}/{:02d}/{:04d}", d.Day(), d.Month(), d.Year());
}

}  // namespace

std::map<std::string, std::string> seedBillingItems(const Context& ctx, app::App& a,
                                                    const auth::Principal& p,
                                                    std::string_view m) {
  catalog::Service& cat = *a.components().catalog;
  std::vector<catalog::RevenueClass> classes = cat.ListRevenueClasses(ctx, p, m, false);
  if (classes.empty()) throw Error("no revenue class");
  // The first class is the fallback. The loop has no break, so when several codes contain "serviz"
  // or "other", the last of them wins.
  std::string class_id = classes.front().id;
  for (const catalog::RevenueClass& rc : classes) {
    if (LowerHas(rc.code, "serviz") || LowerHas(rc.code, "other")) class_id = rc.id;
  }
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::map<std::string, std::string> ids;
  for (const BillingItem& row : kBillingItems) {
    const std::string code(row.code);
    // Only a missing item is made; any other failure of the look-up ends the step.
    ids[code] = seedItemByCode(ctx, a, scope, code, fmt::format("item {}", code), [&] {
      catalog::ItemInput in;
      in.code = code;
      in.name = catalog::I18nText{std::string(row.it), std::string(row.en)};
      in.item_type = "fee";
      in.unit = "lump";
      in.vat_rate_bp = row.vat_bp;
      in.vat_nature = std::string(row.nature);
      in.price_includes_vat = true;
      in.revenue_class_id = class_id;
      return cat.CreateItem(ctx, p, m, in).id;
    });
  }
  return ids;
}

void seedTerminationCharge(const Context& ctx, app::App& a, const auth::Principal& p,
                           const store::MarinaScope& scope) {
  std::optional<std::pair<std::string, int64_t>> c =
      store::FirstTerminationToCharge(ctx, a.db(), scope);
  if (!c) return;
  // An origin that is already charged counts as done, so that one error is swallowed; any other is
  // rethrown unchanged.
  try {
    a.components().charges->CreateTermination(ctx, p, scope.ID(), c->first, c->second);
  } catch (const Error& e) {
    if (!errors::Is(e, charge::kErrOriginAlreadyCharged)) throw;
  }
}

int64_t seedOpeningBalances(const Context& ctx, app::App& a, const auth::Principal& p,
                            const store::MarinaScope& scope, calendar::Date base) {
  const std::vector<std::string> customers =
      store::LiveCustomerIDs(ctx, a.db(), scope, true, 12);
  if (customers.empty()) return 0;
  Rand rnd(51, 5);
  // With `base` on 1 December the due date is 16 December of the same year.
  const calendar::Date due = base.AddDays(15);
  std::string file = "Codice cliente;Importo;Scadenza;Riferimento\n";
  for (size_t i = 0; i < customers.size(); ++i) {
    // Gives 5000 to 154999 cents, that is 50.00 to 1549.99.
    int64_t cents = static_cast<int64_t>(rnd.Below(150000)) + 5000;
    // The last row is a credit between -25.00 and -124.99, replacing the amount just drawn. With a
    // single customer the file therefore holds nothing but that credit.
    if (i + 1 == customers.size()) cents = -(static_cast<int64_t>(rnd.Below(10000)) + 2500);
    file += fmt::format("{};{};{};FT-PREC-{}\n", customers[i], contract::CommaAmount(cents),
                        DayText(due), i + 1);
  }
  charge::OpeningInput in;
  in.format = "csv";
  in.file_base64 = Base64Encode(file, kBase64Std);
  in.has_header = true;
  // The column numbers count from 0 and must follow the header line above: code, amount, due date,
  // reference. The file has no description column, hence -1.
  in.mapping = charge::OpeningMapping{.customer_match = "customer_code",
                                      .customer_column = 0,
                                      .amount_column = 1,
                                      .due_on_column = 2,
                                      .description_column = -1,
                                      .reference_column = 3};
  return a.components().charges->ImportOpeningBalances(ctx, p, scope.ID(), in).charge_count;
}

void seedBilling(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.charges || !c.catalog) return;
  charge::Service& charges = *c.charges;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  const std::string& m = scope.ID();
  // A version above 0 means that settings are stored. Everything below then belongs to the run
  // that stored them, and later runs stop here.
  if (store::GetBillingSettings(ctx, a.db(), scope, a.clock().Now()).version > 0) return;

  const std::map<std::string, std::string> items =
      seedWrapped("billing items", [&] { return seedBillingItems(ctx, a, p, m); });
  charge::Settings current = charges.GetSettings(ctx, p, m);
  charge::SettingsInput in;
  in.default_due_days = 30;
  in.auto_payment_request = true;
  // The reminder policy is carried over from the current settings, while the fields around it get
  // fixed values.
  in.reminder = current.reminder;
  in.reminder_hour = 9;
  in.arrears = charge::ArrearsPolicy{.enabled = false, .days_overdue = 60, .min_amount_cents = 0};
  in.export_reminder_days = 30;
  in.fiscal_driver = "none";
  in.sepa_lead_days = 0;
  for (const auto& [origin, code] : kOriginItems) in.origin_items[std::string(origin)] = items.at(std::string(code));
  in.fiscal_drivers = {"none", "export"};
  // Sent with the version read by `GetSettings` above, so nothing between the two calls may save
  // the settings.
  seedWrapped("billing settings",
              [&] { return charges.UpdateSettings(ctx, p, m, current.row.version, in); });

  // Taken before the backfill so that `r.charges` at the end covers backfilled, termination and
  // opening charges, but none that existed earlier.
  const int64_t before = store::CountCharges(ctx, a.db(), scope);
  charge::Service::BackfillResult filled = charges.BackfillMarina(ctx, scope);
  // The backfill reports failure in its result instead of throwing, so the error has to be raised
  // here or it would pass unnoticed.
  if (filled.err) throw errors::Wrap("backfill", *filled.err);
  seedWrapped("termination charge", [&] { seedTerminationCharge(ctx, a, p, scope); });

  std::shared_ptr<const calendar::Location> loc = seedMarinaZone(ctx, a, scope);
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  for (std::string_view kind : {"installment", "holder_installment"}) {
    charge::ExportFilter f;
    f.period_from = today.AddDays(-400);
    f.period_to = today;
    f.origin_types = {std::string(kind)};
    store::ChargeExport e;
    try {
      e = charges.CreateExport(ctx, p, m, "", f);
    } catch (const Error& err) {
      // An empty period for one kind is no failure: the loop goes on with the next kind and the
      // export is not counted.
      if (errors::Is(err, charge::kErrNothingToExport)) continue;
      throw errors::Wrap("export", err);
    }
    ++r.charge_exports;
    if (kind != "installment") continue;
    std::vector<store::Charge> exported = store::ChargesByIDs(
        ctx, a.db(), scope, store::ExportChargeIDs(ctx, a.db(), scope, e.id));
    std::string csv = "Numero addebito;Numero fattura;Data\n";
    // Each exported charge is paired with an invented invoice number by position: the first gets
    // FT-1, the second FT-2, all dated today.
    for (size_t i = 0; i < exported.size(); ++i) {
      csv += fmt::format("{};FT-{};{}\n", exported[i].number, i + 1, DayText(today));
    }
    seedWrapped("reconcile", [&] { return charges.Reconcile(ctx, p, m, csv, {}, false); });
  }

  // If today is in 2025, this is 1 December 2023.
  const calendar::Date base = calendar::Date::FromCivil(today.Year() - 2, 12, 1);
  // Sets the second application's clock nine hours after the start of that day in the marina's
  // zone. `past` must live until the import has returned, since the import runs on `past.app`.
  ClockApp past = seedClockApp(ctx, a, base.Time(loc.get()) + std::chrono::hours(9));
  r.opening_balances = seedWrapped(
      "opening balances", [&] { return seedOpeningBalances(ctx, *past.app, p, scope, base); });
  r.charges = store::CountCharges(ctx, a.db(), scope) - before;
}

}  // namespace vorlo::demo
