// The yard-quote service as the document data source of the printed yard quote: the view the
// templates print, assembled from the quote, its customer and vessel, its priced snapshot and
// the catalogue's qualification names. It only reads, through the runner it is handed.
#include "domain/yardquote/docsource.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/catalog/service.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "domain/yardquote/catalog_env.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/vessels.h"
#include "store/work_orders.h"

namespace vorlo::yardquote {
namespace {

struct UnitText {
  std::string_view unit, it, en;
};
constexpr UnitText kUnitTexts[] = {
    {"hour", "ore", "h"},          {"piece", "pz", "pcs"},
    {"lump", "a corpo", "lump sum"}, {"m2", "m²", "m²"},
    {"m3", "m³", "m³"},            {"night", "notti", "nights"},
    {"month", "mesi", "months"},   {"season", "stagioni", "seasons"},
    {"year", "anni", "years"}};

bool English(std::string_view locale) {
  const std::string lower = LowerUnicode(locale);
  return lower.size() >= 2 && lower.starts_with("en");
}

std::string DayText(calendar::Date d) { return d.IsZero() ? "" : d.String(); }

class QuoteSource final : public docs::DataSource {
 public:
  explicit QuoteSource(const Service* svc) : svc_(svc) {}

  docs::View DemoView(std::string_view kind, std::string_view /*locale*/) const override {
    return docs::DemoView(kind).value_or(docs::View{});
  }

  std::vector<std::string> Kinds() const override { return {"yard_quote"}; }

  docs::View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view /*kind*/, std::string_view /*subject_type*/,
                     std::string_view subject_id, std::string_view locale) const override {
    store::YardQuote q;
    try {
      q = store::GetYardQuote(ctx, runner, scope, false, subject_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    return svc_->QuoteDocView(ctx, runner, scope, q, locale);
  }

 private:
  const Service* svc_;
};

}  // namespace

std::string UnitLabel(std::string_view unit, std::string_view locale) {
  for (const UnitText& u : kUnitTexts) {
    if (u.unit == unit) return std::string(English(locale) ? u.en : u.it);
  }
  return std::string(unit);
}

std::string FormatQty(qty::Milli q, std::string_view locale) {
  std::string s = q.String();
  if (!English(locale)) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string WorkOrderNumber(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            std::string_view work_order_id) {
  try {
    const store::WorkOrderNumber n = store::YardWorkOrderNumber(ctx, r, scope, work_order_id);
    if (n.number == 0) return "";
    return fmt::format("C{}-{:06d}", n.year, n.number);
  } catch (const Error&) {
    return "";
  }
}

std::string DocVesselJSON(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view vessel_id) {
  json::Writer vw;
  vw.BeginObject();
  try {
    const store::Vessel v = store::GetVessel(ctx, r, scope, vessel_id);
    const VesselData data = VesselDataOf(v);
    vw.Key("name").String(v.name);
    vw.Key("registration").String(v.registration);
    vw.Key("flag").String(v.flag);
    vw.Key("hull_type").String(v.hull_type);
    vw.Key("loa_cm").Int(data.loa_cm);
    vw.Key("beam_cm").Int(data.beam_cm);
    vw.Key("draft_cm").Int(data.draft_cm);
  } catch (const Error&) {
  }
  vw.EndObject();
  return vw.Take();
}

docs::View Service::QuoteDocView(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, const store::YardQuote& q,
                                 std::string_view locale) const {
  const std::string marina = docs::MarinaJSON(docs::MarinaHeader(ctx, r, scope, d_.keys));
  std::string customer = "{}";
  try {
    customer = docs::PartyJSON(docs::PartyOf(store::GetCustomer(ctx, r, scope, q.customer_id)));
  } catch (const Error&) {
  }

  const price::Snapshot snap = SnapshotOf(q.snapshot);
  const price::Priced priced = price::Compute(snap);
  const std::map<std::string, store::YardQualification> quals = QualMap(ctx, r, scope);

  json::Writer w;
  w.BeginObject();
  w.Key("marina").Raw(marina);
  w.Key("customer").Raw(customer);
  w.Key("vessel").Raw(DocVesselJSON(ctx, r, scope, q.vessel_id));
  w.Key("quote").BeginObject();
  w.Key("number").String(DisplayNumber(q.year, q.number));
  w.Key("kind").String(q.kind);
  w.Key("issued_on").String(DayText(q.quoted_on));
  w.Key("valid_until").String(DayText(q.valid_until));
  w.Key("billing_mode").String(q.billing_mode);
  w.Key("planned_start_on").String(DayText(q.planned_start_on));
  w.Key("planned_delivery_on").String(DayText(q.planned_delivery_on));
  w.Key("work_order_number")
      .String(q.work_order_id.empty() ? "" : WorkOrderNumber(ctx, r, scope, q.work_order_id));
  w.Key("conditions").String(q.conditions);
  w.Key("notes").String(q.notes);
  w.EndObject();
  w.Key("lines").BeginArray();
  for (const price::Line& l : priced.lines) {
    auto item = snap.items.find(l.spec.item_id);
    const std::string unit = item == snap.items.end() ? "" : item->second.unit;
    w.BeginObject();
    w.Key("seq").Int(l.spec.seq);
    w.Key("description").String(l.spec.description);
    w.Key("unit").String(UnitLabel(unit, locale));
    w.Key("qty").String(FormatQty(l.qty, locale));
    w.Key("unit_price_cents").Int(l.unit.value());
    w.Key("discount_cents").Int(l.discount.value());
    w.Key("net_cents").Int(l.net.value());
    w.Key("vat_rate_bp").Int(l.vat_data.rate_bp);
    w.EndObject();
  }
  w.EndArray();
  w.Key("vat").BeginArray();
  for (const price::VATBucket& b : priced.totals.buckets) {
    w.BeginObject();
    w.Key("vat_rate_bp").Int(b.rate_bp);
    w.Key("vat_nature").String(b.nature);
    w.Key("net_cents").Int(b.net.value());
    w.Key("vat_cents").Int(b.vat.value());
    w.Key("gross_cents").Int(b.gross.value());
    w.EndObject();
  }
  w.EndArray();
  w.Key("hours").BeginArray();
  for (const auto& [qual_id, hours] : priced.totals.estimated_hours) {
    std::string name;
    if (auto found = quals.find(qual_id); found != quals.end()) {
      const catalog::I18nText t = catalog::ReadI18nText(found->second.name);
      name = Localized(t.it, t.en, locale);
    }
    w.BeginObject();
    w.Key("qualification").String(name);
    w.Key("hours").String(FormatQty(hours, locale));
    w.EndObject();
  }
  w.EndArray();
  w.Key("net_cents").Int(priced.totals.net.value());
  w.Key("vat_cents").Int(priced.totals.vat.value());
  w.Key("gross_cents").Int(priced.totals.gross.value());
  w.Key("deposit_cents").Int(priced.totals.deposit.value());
  w.Key("link").String("");
  w.EndObject();
  return docs::DecodeSnapshot("YardQuoteView", w.Take());
}

std::shared_ptr<const docs::DataSource> NewQuoteSource(const Service* svc) {
  return std::make_shared<QuoteSource>(svc);
}

}  // namespace vorlo::yardquote
