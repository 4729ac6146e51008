// Message data and rendering: the view of the kind "communication" for one customer, the
// message rendered from it, and the preview of a communication before it is sent.
#include <fmt/format.h>

#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "docengine/eval.h"
#include "docengine/markdown.h"
#include "docengine/template.h"
#include "domain/auth/errors.h"
#include "domain/comms/service.h"
#include "store/db/errors.h"
#include "store/organizations.h"
#include "store/templates.h"
#include "store/vessels.h"

namespace vorlo::comms {
namespace {

namespace tmpl = docengine::tmpl;
namespace markdown = docengine::markdown;

// The object keys are the names that templates use, so renaming one breaks stored texts.
// Dimensions go in as centimetre values instead of text.
tmpl::Value VesselValue(const store::Vessel& v) {
  return tmpl::Value::Object({
      {"name", tmpl::Value::Text(v.name)},
      {"registration", tmpl::Value::Text(v.registration)},
      {"flag", tmpl::Value::Text(v.flag)},
      {"hull_type", tmpl::Value::Text(v.hull_type)},
      {"loa", tmpl::Value::Cm(v.loa_cm)},
      {"beam", tmpl::Value::Cm(v.beam_cm)},
      {"draft", tmpl::Value::Cm(v.draft_cm)},
  });
}

// Fills in the template first and parses the result as markdown afterwards. Subject and body both
// pass through here, and errors from either stage go to the caller.
std::vector<markdown::Block> Evaluate(std::string_view source, std::string_view locale,
                                      std::string_view today, const tmpl::Value& root) {
  tmpl::Template t = tmpl::Parse(source);
  return markdown::Parse(tmpl::Eval(t, locale, today, root));
}

}  // namespace

// Loads the marina header and leaves the rest to ViewWith. A caller with many customers can load
// the header once and call ViewWith directly.
docs::View Service::ViewOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::Customer& c) const {
  return ViewWith(ctx, r, scope, docs::MarinaHeader(ctx, r, scope, d_.keys ? &*d_.keys : nullptr),
                  c);
}

docs::View Service::ViewWith(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, const docs::Marina& m,
                             const store::Customer& c) const {
  std::vector<store::VesselParty> parties = store::PartiesOfCustomers(ctx, r, scope, {c.id});
  std::vector<std::string> vessel_ids;
  std::set<std::string> seen;
  for (const store::VesselParty& vp : parties) {
    // A customer can be linked to one vessel through several parties. Only the first sighting is
    // kept, so a boat appears once in the query.
    if (seen.insert(vp.vessel_id).second) vessel_ids.push_back(vp.vessel_id);
  }
  std::vector<store::Vessel> vessels;
  if (!vessel_ids.empty()) {
    try {
      vessels = store::VesselsByIDs(ctx, r, scope, vessel_ids);
    } catch (const Error&) {
      // The message goes out without the boats rather than not at all.
      vessels.clear();
    }
  }
  std::vector<const store::Vessel*> list;
  list.reserve(vessels.size());
  // The pointers refer to elements of vessels, which must not change until ViewFrom has copied the
  // values out.
  for (const store::Vessel& v : vessels) list.push_back(&v);
  return ViewFrom(docs::MarinaValue(m), c, list);
}

// Builds the view from data already loaded and touches no store. The vessel pointers are
// dereferenced without a check, so none may be null.
docs::View Service::ViewFrom(const tmpl::Value& marina, const store::Customer& c,
                             const std::vector<const store::Vessel*>& vessels) {
  std::vector<tmpl::Value> boats;
  boats.reserve(vessels.size());
  for (const store::Vessel* v : vessels) boats.push_back(VesselValue(*v));
  return docs::View{.type = "CommunicationView",
                    .value = tmpl::Value::Object({
                        {"marina", marina},
                        {"customer", docs::PartyValue(docs::PartyOf(c))},
                        {"vessels", tmpl::Value::List(std::move(boats))},
                        {"contracts", tmpl::Value::List({})},
                    })};
}

// Takes the body from the template's published version when the communication names a template,
// and from its own body_md otherwise. The subject comes from the communication in both cases.
Rendered Service::Render(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::CommCampaign& row, const docs::View& view,
                         std::string_view locale) const {
  std::string body = row.body_md;
  if (!row.template_id.empty()) {
    // Only a missing version becomes an empty result, which lets the caller try another locale.
    // Other store errors are passed on and end the rendering.
    auto published = [&](std::string_view loc) -> std::optional<std::string> {
      try {
        return store::PublishedTemplateVersion(ctx, r, scope, row.template_id, loc).body_md;
      } catch (const Error& e) {
        if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
        throw;
      }
    };
    std::optional<std::string> text = published(locale);
    // The marina's default locale is the second and last attempt. For a customer reading "de" in a
    // marina with default "it", the "de" version is tried, then "it", and then the call fails as
    // not ready.
    if (!text) {
      store::Marina marina = store::GetMarina(ctx, r, scope);
      text = published(marina.default_locale);
    }
    if (!text) {
      throw errors::Wrap(
          fmt::format("comms: template {} has no published version", row.template_id),
          Error(docs::kErrDocumentNotReady));
    }
    body = std::move(*text);
  }
  tmpl::Value root = docs::ToValue(view);
  std::string today = calendar::In(Now(), nullptr).String();
  Rendered out;
  // The subject is evaluated like a body, then flattened to plain text and trimmed, because a
  // subject line can carry neither markup nor surrounding blank space.
  out.subject = std::string(TrimSpace(markdown::Text(Evaluate(row.subject, locale, today, root))));
  // Both versions of the message come from the same blocks, so the HTML and the plain text cannot
  // differ in content.
  std::vector<markdown::Block> blocks = Evaluate(body, locale, today, root);
  out.html = markdown::HTML(blocks);
  out.text = markdown::Text(blocks);
  return out;
}

// Shows what sending would reach, using the same Resolve and Classify steps, and writes nothing.
// The counts are always filled in, whereas the sample depends on the caller's permission and on
// there being a customer to show.
Preview Service::PreviewCommunication(const Context& ctx, const Principal& p,
                                      std::string_view marina, std::string_view id,
                                      std::string_view customer_id) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kCommunicationsSend);
  store::DB& db = *d_.db;
  store::CommCampaign row;
  try {
    row = store::GetCommCampaign(ctx, db, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  std::vector<Classified> list =
      Classify(ctx, db, scope, row.category,
               Resolve(ctx, db, scope, DecodeAudience(row.audience.bytes()), Now()));
  Preview out;
  // The count includes skipped customers. With 10 selected, 3 without consent and 2 without an
  // email, it is 10, and 5 are left as pending.
  out.count = static_cast<int64_t>(list.size());
  std::string sample_id;
  for (const Classified& k : list) {
    if (k.status == "skipped_no_email") ++out.skipped_no_email;
    if (k.status == "skipped_no_consent") ++out.skipped_no_consent;
    if (k.status == "pending" && sample_id.empty()) sample_id = k.customer_id;
  }
  std::optional<store::Customer> sample;
  if (!customer_id.empty()) {
    try {
      sample = store::GetCustomer(ctx, db, scope, customer_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  }
  // The rendered sample contains personal data, so a caller who may not read customers receives
  // the counts alone.
  if (!p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead)) return out;
  // A customer asked for by id takes precedence and need not belong to the audience. Otherwise the
  // pending customer with the lowest id is used, and with none pending the sample stays unset.
  if (!sample && !sample_id.empty()) sample = store::GetCustomer(ctx, db, scope, sample_id);
  if (sample) {
    out.sample = Render(ctx, db, scope, row, ViewOf(ctx, db, scope, *sample),
                        MessageLocale(sample->locale));
  }
  return out;
}

}  // namespace vorlo::comms
