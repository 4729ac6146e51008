// The marina's online booking settings, published booking texts and berth-group quotas over
// the admin API. The settings service checks every value; these handlers only convert the
// records, read the marina's booking switch and embed origins for the settings answer, and
// resolve the names of the texts' publishers.
#include "domain/marina/service.h"
#include "domain/onlineconf/onlineconf.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/rights_handlers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/view/online_booking.h"

namespace vorlo::http::admin {

using api::PathValues;

namespace {

// Converts online booking settings, booking texts and group quotas between API records and the
// settings service. Reads go straight to the service, while writes decode the whole body first and
// answer with what the service returns. Both settings operations end in WriteOnlineSettings, which
// adds two values kept on the marina. Both text operations collect publisher ids, resolve them to
// names and build their records with BookingTextView. The operations dereference the service
// without testing it, which holds because they are registered only when it exists.
const onlineconf::Service& OnlineConfOf(const Handler& h) { return *h.online_conf; }

// Builds a complete Settings from the request and merges nothing with what is stored, so a field
// left out by the client is not kept from before. A setting added to the API needs a line here and
// one in OnlineSettingsView, or it is lost on the way in or out.
onlineconf::Settings OnlineSettingsIn(const api::OnlineBookingSettingsInput& in) {
  onlineconf::Settings s;
  s.min_nights = in.rules.min_nights;
  s.max_nights = in.rules.max_nights;
  s.min_advance_hours = in.rules.min_advance_hours;
  s.max_advance_days = in.rules.max_advance_days;
  s.arrival_from = in.rules.arrival_from;
  s.arrival_to = in.rules.arrival_to;
  s.closed_weekdays = in.rules.closed_weekdays;
  s.payment_mode = in.payment_mode.value();
  s.deposit_bp = in.deposit_bp;
  // Cleared so that tiers a new Settings may start with cannot mix with those sent; an empty list
  // in the request stays empty.
  s.cancellation_tiers.clear();
  for (const api::CancellationTier& t : in.cancellation_tiers) {
    s.cancellation_tiers.push_back(onlineconf::Tier{t.min_days_before, t.refund_bp});
  }
  s.refund_as = in.refund_as.value();
  s.approval.loa_over_cm = in.approval.loa_over_cm;
  s.approval.group_ids = in.approval.group_ids;
  s.approval.always = in.approval.always;
  s.approval.hold_hours = in.approval.hold_hours;
  s.required_fields.documents = in.required_fields.documents;
  s.required_fields.people_on_board = in.required_fields.people_on_board;
  s.required_fields.phone = in.required_fields.phone;
  s.required_fields.documents_later = in.required_fields.documents_later;
  s.reveal_berth = in.reveal_berth.value();
  s.late_payment_recovery = in.late_payment_recovery;
  s.allow_without_provider = in.allow_without_provider;
  s.max_live_holds = in.max_live_holds;
  // Reset for the same reason: a request without arrival_info gives an empty block. Within a block
  // that is sent, each missing part becomes an empty string.
  s.arrival_info = {};
  if (in.arrival_info) {
    const api::ArrivalInfo& a = *in.arrival_info;
    s.arrival_info.vhf_channel = a.vhf_channel.value_or("");
    s.arrival_info.phone = a.phone.value_or("");
    s.arrival_info.rules_url = a.rules_url.value_or("");
    if (a.text) {
      // The Italian text is mandatory once a text is sent; the English one may be missing and is
      // then stored as empty.
      s.arrival_info.text.it = a.text->it;
      s.arrival_info.text.en = a.text->en.value_or("");
    }
  }
  s.theme_preset = in.theme_preset;
  s.hide_header_in_embed = in.hide_header_in_embed;
  s.show_feet = in.show_feet;
  // The version to compare against does not come from the body; it is taken from the request's
  // If-Match and handed to Update separately.
  s.version = 0;
  return s;
}

// Undoes the value_or("") of the way in: an empty string becomes an absent field, anything else is
// passed on unchanged.
std::optional<std::string> OnlineNonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The last two arguments belong to the marina, not to the settings. They are for display only, as
// OnlineSettingsIn reads neither of them back.
api::OnlineBookingSettings OnlineSettingsView(const onlineconf::Settings& s, bool booking_enabled,
                                              const std::vector<std::string>& embed_origins) {
  api::OnlineBookingSettings out;
  out.rules = view::BookingRulesOf(s);
  out.payment_mode = api::OnlinePaymentMode(s.payment_mode);
  out.deposit_bp = s.deposit_bp;
  out.cancellation_tiers = view::CancellationTiersOf(s.cancellation_tiers);
  out.refund_as = api::RefundAs(s.refund_as);
  out.approval.always = s.approval.always;
  out.approval.hold_hours = s.approval.hold_hours;
  out.approval.group_ids = s.approval.group_ids;
  out.approval.loa_over_cm = s.approval.loa_over_cm;
  out.required_fields = view::RequiredFieldsOf(s.required_fields);
  out.reveal_berth = api::RevealBerth(s.reveal_berth);
  out.late_payment_recovery = s.late_payment_recovery;
  out.allow_without_provider = s.allow_without_provider;
  out.max_live_holds = s.max_live_holds;
  out.arrival_info = view::ArrivalInfoOf(s.arrival_info);
  out.theme_preset = s.theme_preset;
  out.hide_header_in_embed = s.hide_header_in_embed;
  out.show_feet = s.show_feet;
  out.version = s.version;
  out.saved = s.Saved();
  out.booking_enabled = booking_enabled;
  out.embed_origins = embed_origins;
  return out;
}

// Shared by the read and the update, so both answer in the same form. The marina is read afresh
// for each answer, under the caller's own rights.
void WriteOnlineSettings(const Handler& h, ResponseWriter& w, const Context& ctx, Request& req,
                         std::string_view marina_id, const onlineconf::Settings& s) {
  marina::Marina m;
  // The marina is declared outside the try because the answer below needs it; if reading it fails,
  // the error is the whole answer and no settings are written.
  try {
    m = h.marinas->GetMarina(ctx, Principal(ctx), marina_id);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  WriteVersioned(w, 200, s.version,
                 OnlineSettingsView(s, m.booking_enabled, m.allowed_embed_origins));
}

// User id → name of the texts' publishers, in one call.
std::map<std::string, std::string> OnlineUserNames(const Handler& h, const Context& ctx,
                                                   std::string_view marina_id,
                                                   const std::vector<onlineconf::Text>& texts) {
  std::vector<std::string> ids;
  // Texts without a publisher add an empty id, which the shared lookup drops. Three texts by one
  // user add the same id three times.
  for (const onlineconf::Text& t : texts) ids.push_back(t.published_by);
  // Calls the outer function of the same name, not itself. The one here hides it from ordinary
  // lookup, but argument-dependent lookup through Handler still finds it, and the vector of
  // strings selects it. Changing the type of ids would break that choice.
  return OnlineUserNames(h, ctx, marina_id, ids);
}

api::BookingText BookingTextView(const std::map<std::string, std::string>& names,
                                 const onlineconf::Text& t) {
  api::BookingText out;
  out.id = t.id;
  out.kind = api::BookingTextKind(t.kind);
  out.version = t.version;
  out.texts.it = t.texts.it;
  out.texts.en = OnlineNonEmpty(t.texts.en);
  out.sha256 = t.sha256;
  out.published_at = t.published_at;
  // A text without a publisher leaves published_by unset. If the publisher is known but the name
  // was not found, the id is still sent with an empty name.
  if (!t.published_by.empty()) {
    auto it = names.find(t.published_by);
    out.published_by =
        api::UserRef{.id = t.published_by, .name = it != names.end() ? it->second : ""};
  }
  return out;
}

// Used for both reading and updating quotas, so a client can treat the two answers alike; the
// order of the service is kept.
api::OnlineQuotaList QuotaListView(const std::vector<onlineconf::Quota>& quotas) {
  api::OnlineQuotaList out;
  for (const onlineconf::Quota& q : quotas) {
    api::OnlineQuota v;
    v.group_id = q.group_id;
    v.group_code = q.group_code;
    v.group_name.it = q.group_name.it;
    v.group_name.en = OnlineNonEmpty(q.group_name.en);
    v.kind = api::OnlineQuotaKind(q.kind);
    v.value = q.value;
    v.member_berths = q.member_berths;
    v.has_areas = q.has_areas;
    out.items.push_back(std::move(v));
  }
  return out;
}

void GetOnlineBookingSettingsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    onlineconf::Settings s = OnlineConfOf(h).Get(ctx, Principal(ctx), p.Get("marinaId"));
    WriteOnlineSettings(h, w, ctx, req, p.Get("marinaId"), s);
  });
}

void UpdateOnlineBookingSettingsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                   Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateOnlineBookingSettingsParams>(a);
  // Settled before the body is decoded; without a version the handler stops and nothing is
  // updated.
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  api::OnlineBookingSettingsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    onlineconf::Settings s = OnlineConfOf(h).Update(ctx, Principal(ctx), p.Get("marinaId"),
                                                    *version, OnlineSettingsIn(body));
    // Writes the settings returned by Update, so the client sees the values and the version that
    // now apply rather than an echo of its request.
    WriteOnlineSettings(h, w, ctx, req, p.Get("marinaId"), s);
  });
}

void ListBookingTextsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListBookingTextsParams>(a);
  Answer(ctx, w, req, [&] {
    std::vector<onlineconf::Text> texts =
        OnlineConfOf(h).ListTexts(ctx, Principal(ctx), p.Get("marinaId"), EnumText(params.kind));
    // The names are fetched before the loop: a list of twenty texts costs one lookup, and
    // BookingTextView then only searches the map.
    std::map<std::string, std::string> names = OnlineUserNames(h, ctx, p.Get("marinaId"), texts);
    api::BookingTextList out;
    for (const onlineconf::Text& t : texts) out.items.push_back(BookingTextView(names, t));
    WriteRecord(w, 200, out);
  });
}

void PublishBookingTextOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any&) {
  api::BookingTextPublish body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // A missing English text is passed as an empty string and leaves the answer again as an absent
    // field, through OnlineNonEmpty.
    onlineconf::Text t =
        OnlineConfOf(h).PublishText(ctx, Principal(ctx), p.Get("marinaId"), body.kind.value(),
                                    body.texts.it, body.texts.en.value_or(""));
    // The single text is wrapped in a list so that publishing resolves its publisher in the same
    // way as listing does.
    std::map<std::string, std::string> names = OnlineUserNames(h, ctx, p.Get("marinaId"), {t});
    // Publishing creates a text, hence 201 where the other operations answer 200.
    WriteRecord(w, 201, BookingTextView(names, t));
  });
}

void GetOnlineQuotasOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                QuotaListView(OnlineConfOf(h).Quotas(ctx, Principal(ctx), p.Get("marinaId"))));
  });
}

void UpdateOnlineQuotasOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any&) {
  api::OnlineQuotasUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The quotas go to the service as one list in one call, so it can judge them together. Order and
  // repeated groups are kept as sent; no check is made here.
  std::vector<onlineconf::QuotaSet> items;
  for (const api::OnlineQuotaSet& s : body.items) {
    items.push_back(onlineconf::QuotaSet{s.group_id, s.kind.value(), s.value});
  }
  Answer(ctx, w, req, [&] {
    // The answer is built from the list UpdateQuotas returns, not from the items sent.
    WriteRecord(w, 200,
                QuotaListView(OnlineConfOf(h).UpdateQuotas(ctx, Principal(ctx),
                                                           p.Get("marinaId"), items)));
  });
}

void GetOnlineQuotaUsageOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                           const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::GetOnlineQuotaUsageParams>(a);
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  // Malformed dates end the request here, before the settings service is asked for any usage.
  if (!dates.ok) {
    auth::ValidationError errs;
    errs.Add("from", "invalid");
    return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  }
  Answer(ctx, w, req, [&] {
    // A date that was not given becomes the zero Date; no default range is chosen at this point.
    calendar::Date f = from.value_or(calendar::Date{});
    calendar::Date t = to.value_or(calendar::Date{});
    std::vector<onlineconf::GroupUsage> usage =
        OnlineConfOf(h).QuotaUsage(ctx, Principal(ctx), p.Get("marinaId"), f, t);
    api::OnlineQuotaUsage out;
    out.from = f.String();
    out.to = t.String();
    for (const onlineconf::GroupUsage& g : usage) {
      api::OnlineQuotaGroupUsage v;
      v.group_id = g.group_id;
      // Nights stay grouped under their berth group, and cap and used are passed on as they are;
      // no number of free places is worked out here.
      for (const onlineconf::QuotaNight& n : g.nights) {
        v.nights.push_back(
            api::OnlineQuotaNight{.cap = n.cap, .night = n.night.String(), .used = n.used});
      }
      out.groups.push_back(std::move(v));
    }
    WriteRecord(w, 200, out);
  });
}

}  // namespace

void AddOnlineSettingsOperations(const Handler& h, OperationTable& ops) {
  // Every operation needs the settings service and the settings answers also need the marina. If
  // either is missing, none is registered, not even those for texts and quotas.
  if (h.online_conf == nullptr || h.marinas == nullptr) return;
  ops["getOnlineBookingSettings"] = GetOnlineBookingSettingsOp;
  ops["updateOnlineBookingSettings"] = UpdateOnlineBookingSettingsOp;
  ops["listBookingTexts"] = ListBookingTextsOp;
  ops["publishBookingText"] = PublishBookingTextOp;
  ops["getOnlineQuotas"] = GetOnlineQuotasOp;
  ops["updateOnlineQuotas"] = UpdateOnlineQuotasOp;
  ops["getOnlineQuotaUsage"] = GetOnlineQuotaUsageOp;
}

}  // namespace vorlo::http::admin
