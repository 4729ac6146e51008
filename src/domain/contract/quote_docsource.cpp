// The quote document's data: the marina, the customer, the vessel, the quote and each option
// with its places and price. It only reads, through the runner the document service hands in.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/contract/docsource.h"
#include "domain/contract/quote.h"
#include "domain/contract/service.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// A zero date becomes an empty string, so unset days appear as blanks in the document.
std::string QdocDay(calendar::Date d) { return d.IsZero() ? "" : d.String(); }

// Builds the quote's view by writing one JSON object and decoding it as "QuoteView". It keeps a
// plain pointer to the service and does not own it.
class QuoteDocSource final : public docs::DataSource {
 public:
  explicit QuoteDocSource(const Service* svc) : svc_(svc) {}

  docs::View DemoView(std::string_view kind, std::string_view /*locale*/) const override {
    // A kind without a demo view yields an empty view instead of an error.
    return docs::DemoView(kind).value_or(docs::View{});
  }

  std::vector<std::string> Kinds() const override { return {"quote"}; }

  docs::View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view /*kind*/, std::string_view subject_type,
                     std::string_view subject_id, std::string_view locale) const override {
    if (subject_type != "quote") {
      throw Error(fmt::format("contract: unexpected subject {}", subject_type));
    }
    store::Quote q;
    try {
      // The quote is the one record that must exist: its absence is an error, while an unreadable
      // customer or vessel leaves an empty object in the document.
      q = store::GetQuote(ctx, runner, scope, subject_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    QuoteHolds holds = svc_->ReadQuoteHolds(ctx, runner, scope, q.id);
    std::vector<std::string> ids;
    // Ids are gathered over the placements of all options so that the resources are looked up in
    // one call before the options are written. Two options on the same berth add its id twice.
    for (const store::QuoteOptionPlacement& pl : holds.placements) ids.push_back(pl.resource_id);
    std::map<std::string, store::ResourceRef> refs = store::ResourceRefs(ctx, runner, scope, ids);

    json::Writer w;
    w.BeginObject();
    w.Key("marina").Raw(docs::MarinaJSON(docs::MarinaHeader(ctx, runner, scope, svc_->deps().keys)));
    // Starts as an empty object, so the key is written with valid JSON when the quote has no
    // customer or the customer cannot be read.
    std::string customer = "{}";
    if (!q.customer_id.empty()) {
      try {
        customer = docs::PartyJSON(docs::PartyOf(store::GetCustomer(ctx, runner, scope, q.customer_id)));
      } catch (const Error&) {
        customer = "{}";
      }
    }
    w.Key("customer").Raw(customer);
    w.Key("vessel").BeginObject();
    try {
      // The vessel is read before its first key is written. If the read throws, nothing has been
      // added yet, and the object closes as an empty one with the JSON still well formed.
      store::Vessel v = store::GetVessel(ctx, runner, scope, q.vessel_id);
      w.Key("name").String(v.name);
      w.Key("registration").String(v.registration);
      w.Key("flag").String(v.flag);
      w.Key("hull_type").String(v.hull_type);
      w.Key("loa_cm").Int(v.loa_cm);
      w.Key("beam_cm").Int(v.beam_cm);
      w.Key("draft_cm").Int(v.draft_cm);
    } catch (const Error&) {
    }
    w.EndObject();
    w.Key("quote").BeginObject();
    w.Key("code").String(ContractCode("quote", q.year, q.number));
    w.Key("issued_on").String(calendar::In(q.created_at, nullptr).String());
    w.Key("kind").String(q.kind);
    w.Key("term").String(q.term);
    w.Key("starts_on").String(QdocDay(q.starts_on));
    w.Key("ends_on").String(QdocDay(q.ends_on));
    w.Key("notes").String(q.notes);
    w.EndObject();
    w.Key("options").BeginArray();
    for (const store::QuoteOption& o : holds.options) {
      w.BeginObject();
      w.Key("seq").Int(o.seq);
      w.Key("label").String(o.label);
      w.Key("placements").BeginArray();
      // `holds.placements` is one flat list for the whole quote, so each option picks out its own
      // rows. An option without placements gets an empty array.
      for (const store::QuoteOptionPlacement& pl : holds.placements) {
        if (pl.option_id != o.id) continue;
        auto ref = refs.find(pl.resource_id);
        w.BeginObject();
        // A resource absent from the lookup gives a blank code; the placement keeps its type and
        // nights.
        w.Key("code").String(ref == refs.end() ? "" : ref->second.code);
        w.Key("type").String(pl.resource_type);
        w.Key("first_night").String(QdocDay(pl.first_night));
        w.Key("last_night").String(QdocDay(pl.last_night));
        w.EndObject();
      }
      w.EndArray();
      std::string lines;
      // The price comes from the option's stored snapshot and stored totals, not from a new
      // calculation, so the document shows what was quoted. The item names are looked up for the
      // document's locale.
      w.Key("price").Raw(PriceDocJSON(o.price_snapshot.bytes(), o.total_cents, o.deposit_cents,
                                      false, lines,
                                      ItemNamesOf(ctx, runner, scope, o.price_snapshot.bytes(),
                                                  locale)));
      w.EndObject();
    }
    w.EndArray();
    w.Key("valid_until").String(QdocDay(q.valid_until));
    // The link's token is handed out once, to the mail; the document does not carry it.
    w.Key("link").String("");
    w.EndObject();
    // Decoding needs the finished object, so this comes after the outermost EndObject.
    return docs::DecodeSnapshot("QuoteView", w.str());
  }

 private:
  const Service* svc_;
};

}  // namespace

std::shared_ptr<const docs::DataSource> NewQuoteDocumentSource(const Service* svc) {
  return std::make_shared<QuoteDocSource>(svc);
}

}  // namespace vorlo::contract
