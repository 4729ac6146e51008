/*
 * Manages the marina's print templates and decides which text a document is printed from. An admin
 * operation authorises the principal, which yields the marina scope for all store calls; changes
 * then run in one transaction that also takes the audit entry and the event. Versions start as
 * drafts, publishing supersedes the earlier published one of the same locale, and ResolveSource
 * looks at published versions only before it turns to the built-ins. The data sources and ready
 * hooks are shared state guarded by one mutex, while the template operations keep nothing in
 * memory.
 */
#include "domain/docs/service.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/organizations.h"

namespace vorlo::docs {
namespace {

using auth::Permission;

// Codes are limited in bytes, which equals characters because ValidCode admits ASCII only. Names
// may hold any script and are therefore counted in runes.
constexpr size_t kMaxCodeBytes = 64;
constexpr size_t kMaxNameRunes = 120;

bool ValidCode(std::string_view code) {
  if (code.empty() || code.size() > kMaxCodeBytes) return false;
  for (char c : code) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Expects a name that is already trimmed: a name of blanks only is empty by then and is refused
// here.
bool ValidName(std::string_view name) {
  return !name.empty() && CountRunes(name) <= kMaxNameRunes;
}

// Compares exactly, without normalising, so "EN" is refused. Stored versions thus carry just these
// two spellings, which the lookup by locale relies on.
bool SupportedLocale(std::string_view locale) { return locale == "it" || locale == "en"; }

// Zero means "not set" and is left out, so 0 and 11 give {"font_size_pt":11}. PageOf reads the
// missing key back as 0, which closes the circle.
std::string PageJSON(int64_t margins_mm, int64_t font_size_pt) {
  json::Writer w;
  w.BeginObject();
  if (margins_mm != 0) w.Key("margins_mm").Int(margins_mm);
  if (font_size_pt != 0) w.Key("font_size_pt").Int(font_size_pt);
  w.EndObject();
  return w.Take();
}

// The audit entry records the hash of a version and not its text, which may be as long as
// kMaxBodyBytes.
std::string VersionDiff(int64_t version, std::string_view locale, std::string_view sha256) {
  json::Writer w;
  w.BeginObject();
  w.Key("version").Int(version);
  w.Key("locale").String(locale);
  w.Key("sha256").String(sha256);
  w.EndObject();
  return w.Take();
}

// A template of the marina, read as "auth: not found" when it is missing.
store::Template ReadTemplate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                             std::string_view id) {
  try {
    return store::GetTemplate(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

}  // namespace

PageSettings PageOf(std::string_view page_json) {
  PageSettings out;
  // With exceptions turned off, unreadable text gives a discarded value. That value is not an
  // object, so the check below covers it too.
  nlohmann::json j = nlohmann::json::parse(page_json, nullptr, false);
  if (!j.is_object()) return out;
  auto read = [&j](const char* key) -> int {
    auto it = j.find(key);
    // Only JSON integers count: 12 is read, while 12.0 and "12" give 0.
    if (it == j.end() || !it->is_number_integer()) return 0;
    int64_t v = it->get<int64_t>();
    // The bound keeps the narrowing to int within range. It is far wider than what
    // CreateTemplateVersion accepts, so it matters only for JSON stored in another way.
    return v < 0 || v > 1000 ? 0 : static_cast<int>(v);
  };
  out.margins_mm = read("margins_mm");
  out.font_size_pt = read("font_size_pt");
  return out;
}

// Creating, publishing and resolving all go through this function, so the recorded hash covers the
// same source that is later printed.
Source SourceOf(const store::TemplateVersion& v) {
  return Source{.body = v.body_md,
                .header = v.header_md,
                .footer = v.footer_md,
                .page = PageOf(v.page.bytes())};
}

Service::Service(Deps deps) : d_(std::move(deps)), wake_(std::make_shared<jobs::WakeSignal>()) {
  if (d_.keys) {
    try {
      // Without a key ring, or when deriving fails, link_key_ stays empty.
      link_key_ = d_.keys->Derive("docs.download-link", 32);
    } catch (const Error& e) {
      // Without the key no download link can be issued; everything else works.
      d_.log.Warn("document link key not derived", {{"error", e.message()}});
    }
  }
  // The service's own source is registered first, so a later registration for one of its kinds
  // replaces it.
  RegisterDataSource(NewMarinaSource(this));
  if (d_.mail != nullptr) {
    // The loader is a separate shared object, not the service itself, because the mail service may
    // keep it longer than this service exists.
    loader_ = std::make_shared<ServiceAttachmentLoader>(this);
    d_.mail->SetAttachmentLoader(loader_);
  }
}

Service::~Service() {
  // Cuts the loader's way back to this object before the members go away. The loader exists only
  // when a mail service was given.
  if (loader_ != nullptr) loader_->Detach();
}

void Service::RegisterDataSource(std::shared_ptr<const DataSource> source) {
  std::unique_lock lock(mu_);
  // Kinds() runs while the exclusive lock is held, so an implementation must not call back into
  // the registry: the mutex is not recursive. All kinds of one source share its ownership.
  for (const std::string& kind : source->Kinds()) sources_[kind] = source;
}

// Hands out shared ownership, so the caller's source stays alive after the lock is released, even
// if another one replaces it meanwhile. A kind without a source gives null.
std::shared_ptr<const DataSource> Service::DataSourceFor(std::string_view kind) const {
  std::shared_lock lock(mu_);
  auto it = sources_.find(kind);
  return it == sources_.end() ? nullptr : it->second;
}

void Service::OnReady(ReadyHook hook) {
  std::unique_lock lock(mu_);
  ready_.push_back(std::move(hook));
}

// Returns a copy so that the caller can run the hooks without holding the lock; a hook may then
// register another one without blocking itself.
std::vector<ReadyHook> Service::ReadyHooks() const {
  std::shared_lock lock(mu_);
  return ready_;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The day depends on the zone: 23:30 UTC on 2026-11-06 is already 2026-11-07 in Rome. An Error
// while reading the marina or loading its zone is not reported, as a document can still be dated
// in UTC.
std::string Service::Today(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, Time at) const {
  std::shared_ptr<const calendar::Location> zone;
  try {
    store::Marina m = store::GetMarina(ctx, runner, scope);
    zone = calendar::LoadLocation(m.timezone);
  } catch (const Error&) {
    zone = nullptr;  // UTC
  }
  return calendar::In(at, zone.get()).String();
}

// The audit entry and the event go through the caller's runner, so they commit or roll back
// together with the change they describe.
void Service::Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id, std::string diff,
                    std::string_view event_type, const event::Payload* payload) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = action;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  // Both an event type and a payload are needed; with either one missing only the audit entry is
  // written.
  if (!event_type.empty() && payload != nullptr) {
    d_.outbox->Write(ctx, r, &scope, event_type, payload);
  }
}

// Keeps the two records of a change in step: `action` names it for the audit log and `change` for
// listeners, for example "template.publish" and "published".
void Service::WriteTemplateChange(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope, const Principal& p,
                                  std::string_view action, std::string_view template_id,
                                  std::string diff, std::string_view change) const {
  event::TemplateChangedData data;
  data.template_id = template_id;
  data.change = change;
  Write(ctx, r, scope, p.Actor(), action, "template", template_id, std::move(diff),
        "template.changed", &data);
}

// Joins the rows with their published versions by one query for all ids instead of one for each
// row. The order of the rows is kept, and a template without a published version gets an empty
// map.
std::vector<Template> Service::Views(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     std::vector<store::Template> rows) const {
  std::vector<Template> out;
  if (rows.empty()) return out;
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const store::Template& t : rows) ids.push_back(t.id);
  std::map<std::string, std::map<std::string, int64_t>> locales =
      store::PublishedTemplateLocales(ctx, r, scope, ids);
  out.reserve(rows.size());
  for (store::Template& t : rows) {
    // The row is moved here, so the lookup below must use v.row.id; t.id may already be empty.
    Template v{.row = std::move(t), .locales = {}};
    auto it = locales.find(v.row.id);
    if (it != locales.end()) v.locales = it->second;
    out.push_back(std::move(v));
  }
  return out;
}

store::Template Service::LoadTemplate(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view id) const {
  return ReadTemplate(ctx, r, scope, id);
}

std::vector<KindDetail> Service::ListTemplateKinds(const Context& ctx, const Principal& p,
                                                   std::string_view marina) const {
  // The scope is not needed, since the catalogue is the same for every marina; the call is made
  // for its permission check.
  p.Authorize(ctx, *d_.db, marina, Permission::kContractsRead);
  std::vector<KindDetail> out;
  for (KindInfo& k : Catalogue()) {
    // The fields are fetched before the next line moves k away, because the lookup needs k.kind.
    const std::vector<docengine::tmpl::Field>& fields = Fields(k.kind);
    out.push_back(KindDetail{.info = std::move(k), .fields = fields});
  }
  return out;
}

std::vector<Template> Service::ListTemplates(const Context& ctx, const Principal& p,
                                             std::string_view marina,
                                             std::string_view kind) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kContractsRead);
  return Views(ctx, *d_.db, scope, store::ListTemplates(ctx, *d_.db, scope, kind));
}

Template Service::GetTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kContractsRead);
  // Views gives one result for each row, so front() has an element here. A missing template has
  // already thrown in LoadTemplate.
  return Views(ctx, *d_.db, scope, {LoadTemplate(ctx, *d_.db, scope, id)}).front();
}

// A problem with the kind ends the call at once, while a bad code and a bad name are collected and
// reported together. Everything is checked before the transaction starts.
Template Service::CreateTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                                 const TemplateInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kTemplatesConfigure);
  std::optional<KindInfo> kind = FindKind(in.kind);
  if (!kind) throw auth::MakeValidationError("kind", "invalid");
  if (!kind->Publishable()) throw Error(kErrKindNotPublishable);
  std::string name(TrimSpace(in.name));
  auth::ValidationError ve;
  if (!ValidCode(in.code)) ve.Add("code", "invalid");
  if (!ValidName(name)) ve.Add("name", "invalid");
  ve.ThrowIfAny();

  Time now = Now();
  store::Template row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.kind = in.kind;
  row.code = in.code;
  row.name = name;
  row.is_default = in.is_default;
  row.created_by_user_id = p.user_id;
  row.version = 1;
  row.created_at = row.updated_at = now;
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::InsertTemplate(c, tx, row);
    } catch (const Error& e) {
      if (store::IsUniqueViolation(e)) {
        // Keeps the database error as the cause and adds the sentinel, so callers can match on the
        // taken code without knowing about the constraint.
        throw Error(std::string(kErrTemplateCodeTaken.text()), {e})
            .WithSentinel(kErrTemplateCodeTaken);
      }
      throw;
    }
    // Shares the transaction with the insert, so a failure in a later step also brings the
    // previous default back.
    if (row.is_default) store::ClearDefaultTemplates(c, tx, scope, row.kind, row.id, now);
    if (in.from_builtin) {
      for (std::string_view locale : kBuiltinLocales) {
        std::optional<BuiltinSource> b = Builtin(row.kind, locale);
        // Builtin falls back to Italian when it has no text for a locale. Without the comparison
        // that Italian text would be stored as, say, the English version.
        if (!b || b->locale != locale) continue;
        store::TemplateVersion v;
        v.id = store::NewID();
        v.marina_id = scope.ID();
        v.template_id = row.id;
        // Versions are numbered separately for each locale, so both the Italian and the English
        // draft start at 1.
        v.version = 1;
        v.locale = std::string(locale);
        v.body_md = b->source.body;
        v.header_md = b->source.header;
        v.footer_md = b->source.footer;
        v.page = store::JSON("{}");
        // As drafts these copies are not printed yet: until one is published, ResolveSource finds
        // no published version and goes on to the built-in.
        v.status = "draft";
        v.created_by_user_id = p.user_id;
        v.created_at = v.updated_at = now;
        store::InsertTemplateVersion(c, tx, v);
      }
    }
    json::Writer w;
    w.BeginObject();
    w.Key("kind").String(row.kind);
    w.Key("code").String(row.code);
    w.Key("is_default").Bool(row.is_default);
    w.Key("from_builtin").Bool(in.from_builtin);
    w.EndObject();
    WriteTemplateChange(c, tx, scope, p, "template.create", row.id, w.Take(), "created");
    return Views(c, tx, scope, {row}).front();
  });
}

// Applies only the fields present in the patch. The order matters: archiving is handled before the
// default flag, so the flag is judged by the state the template will have afterwards.
Template Service::UpdateTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                                 std::string_view id, int64_t expected,
                                 const TemplatePatch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kTemplatesConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Template row = LoadTemplate(c, tx, scope, id);
    Time now = Now();
    json::Writer w;
    w.BeginObject();
    if (patch.name) {
      std::string name(TrimSpace(*patch.name));
      if (!ValidName(name)) throw auth::MakeValidationError("name", "invalid");
      row.name = name;
      // The audit entry notes that the name changed, not what it was or became.
      w.Key("name").Bool(true);
    }
    bool archived_now = false;
    if (patch.archived) {
      if (*patch.archived) {
        row.archived_at = now;
        row.is_default = false;
        archived_now = true;
      } else {
        row.archived_at = Time{};
      }
      w.Key("archived").Bool(*patch.archived);
    }
    if (patch.is_default) {
      // An archived template cannot be the default. A patch with both archived and is_default true
      // ends with false, while archived false with is_default true restores the template and makes
      // it the default in one step.
      row.is_default = IsZero(row.archived_at) && *patch.is_default;
      // Records the value that results, which may differ from the one that was asked for.
      w.Key("is_default").Bool(row.is_default);
    }
    w.EndObject();
    row.updated_at = now;
    // An expected version of 0 means the caller does not check for changes made meanwhile; the
    // version just read is used instead.
    store::UpdateTemplate(c, tx, scope, expected == 0 ? row.version : expected, row);
    if (row.is_default) store::ClearDefaultTemplates(c, tx, scope, row.kind, row.id, now);
    WriteTemplateChange(c, tx, scope, p, "template.update", row.id, w.Take(),
                        archived_now ? "archived" : "updated");
    // Reads the row again, so the caller gets it as stored and not the local copy, whose version
    // number is still the old one.
    return Views(c, tx, scope, {LoadTemplate(c, tx, scope, row.id)}).front();
  });
}

std::vector<store::TemplateVersion> Service::ListTemplateVersions(const Context& ctx,
                                                                  const Principal& p,
                                                                  std::string_view marina,
                                                                  std::string_view id,
                                                                  std::string_view locale) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kTemplatesConfigure);
  // Loading the template first makes an id that does not exist in this marina an error; otherwise
  // it would look like a template without versions.
  store::Template t = LoadTemplate(ctx, *d_.db, scope, id);
  return store::ListTemplateVersions(ctx, *d_.db, scope, t.id, locale);
}

// Always adds a new draft and never edits an existing one. Sizes and page settings are checked up
// front, whereas the text has to wait for the transaction, because the paths and roles it may use
// depend on the template's kind.
store::TemplateVersion Service::CreateTemplateVersion(const Context& ctx, const Principal& p,
                                                      std::string_view marina,
                                                      std::string_view id,
                                                      const VersionInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kTemplatesConfigure);
  if (!SupportedLocale(in.locale)) throw auth::MakeValidationError("locale", "invalid");
  if (in.body.size() > kMaxBodyBytes || in.header.size() > kMaxHeaderFooterBytes ||
      in.footer.size() > kMaxHeaderFooterBytes) {
    throw auth::MakeValidationError("body_md", "too_long");
  }
  // Zero leaves the setting open; otherwise 5 to 50 is accepted, both ends included, so 4 and 51
  // are refused.
  if (in.margins_mm != 0 && (in.margins_mm < 5 || in.margins_mm > 50)) {
    throw auth::MakeValidationError("page.margins_mm", "invalid");
  }
  if (in.font_size_pt != 0 && (in.font_size_pt < 7 || in.font_size_pt > 16)) {
    throw auth::MakeValidationError("page.font_size_pt", "invalid");
  }
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Template t = LoadTemplate(c, tx, scope, id);
    ValidateSource(t.kind, in.body, in.header, in.footer);
    Time now = Now();
    store::TemplateVersion v;
    v.id = store::NewID();
    v.marina_id = scope.ID();
    v.template_id = t.id;
    // The next number is read and then used, so two calls at the same time can pick the same one.
    // The unique violation caught below turns that into a conflict for the one that loses.
    v.version = store::NextTemplateVersion(c, tx, scope, t.id, in.locale);
    v.locale = in.locale;
    v.body_md = in.body;
    v.header_md = in.header;
    v.footer_md = in.footer;
    v.page = store::JSON(PageJSON(in.margins_mm, in.font_size_pt));
    v.status = "draft";
    v.created_by_user_id = p.user_id;
    v.created_at = v.updated_at = now;
    try {
      store::InsertTemplateVersion(c, tx, v);
    } catch (const Error& e) {
      if (store::IsUniqueViolation(e)) throw Error(store::kErrConflict);
      throw;
    }
    // The hash is computed for the audit entry alone; the draft's own sha256 is filled in on
    // publishing.
    WriteTemplateChange(c, tx, scope, p, "template.version_create", t.id,
                        VersionDiff(v.version, v.locale, SourceOf(v).SHA256()), "version");
    return v;
  });
}

// Checks everything again before a draft goes live: the kind, the status and the text. Then it
// retires the current version of the locale, publishes the draft and records the change, all in
// one transaction.
store::TemplateVersion Service::PublishTemplateVersion(const Context& ctx, const Principal& p,
                                                       std::string_view marina,
                                                       std::string_view id, int64_t version,
                                                       std::string_view locale) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kTemplatesConfigure);
  if (!SupportedLocale(locale)) throw auth::MakeValidationError("locale", "invalid");
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Template t = LoadTemplate(c, tx, scope, id);
    std::optional<KindInfo> kind = FindKind(t.kind);
    if (!kind || !kind->Publishable()) throw Error(kErrKindNotPublishable);
    store::TemplateVersion v;
    try {
      v = store::GetTemplateVersion(c, tx, scope, t.id, version, locale);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    // Published and superseded versions are both final, so going back to an old text takes a new
    // version with the same content.
    if (v.status != "draft") throw Error(kErrImmutable);
    // A stored draft is not necessarily a validated one: CreateTemplate copies the built-ins
    // without this check, and the fields of a kind may have changed since the draft was saved.
    ValidateSource(t.kind, v.body_md, v.header_md, v.footer_md);
    Time now = Now();
    std::string sha = SourceOf(v).SHA256();
    bool published = false;
    try {
      // The old version has to step down first, so that a locale does not have two published
      // versions at once. In the reverse order the version just published would be open to being
      // superseded as well.
      store::SupersedePublishedVersion(c, tx, scope, t.id, locale, now);
      published = store::PublishTemplateVersion(c, tx, scope, v.id, sha, p.user_id, now);
    } catch (const Error& e) {
      if (store::IsUniqueViolation(e)) throw Error(store::kErrConflict);
      throw MapImmutable(e);
    }
    // Nothing was published, although the draft was read above. Throwing rolls back the
    // superseding too, so the earlier version stays in force.
    if (!published) throw Error(kErrImmutable);
    WriteTemplateChange(c, tx, scope, p, "template.publish", t.id,
                        VersionDiff(v.version, v.locale, sha), "published");
    // The copy read before the update is brought in line by hand, with the same hash and time that
    // were written, which saves another read.
    v.status = "published";
    v.sha256 = sha;
    v.published_at = now;
    v.published_by_user_id = p.user_id;
    v.updated_at = now;
    return v;
  });
}

// A template wins over a better locale. With candidates en and it, a template published only in
// Italian prints in Italian, even though an English built-in exists. A template with no published
// version in any candidate locale, even one named explicitly, gives way to the built-ins.
ResolvedSource Service::ResolveSource(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope, std::string_view kind,
                                      std::string_view template_id,
                                      const std::vector<std::string>& locales) const {
  std::optional<store::Template> t;
  if (!template_id.empty()) {
    t = ReadTemplate(ctx, runner, scope, template_id);
    // Only a template named by the caller can have the wrong kind; the default is looked up by
    // kind.
    if (t->kind != kind) throw auth::MakeValidationError("template_id", "kind_mismatch");
  } else {
    try {
      t = store::DefaultTemplate(ctx, runner, scope, kind);
    } catch (const Error&) {
      t.reset();  // no default template: the built-in prints
    }
  }
  if (t) {
    for (const std::string& locale : locales) {
      try {
        store::TemplateVersion v = store::PublishedTemplateVersion(ctx, runner, scope, t->id, locale);
        return ResolvedSource{.source = SourceOf(v), .version_id = v.id, .builtin_ref = {},
                              .locale = locale};
      } catch (const Error& e) {
        // Not found only means that this locale has no published version, so the next one is
        // tried. Other errors must surface, or a failed read would quietly print a different text.
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
    }
  }
  for (const std::string& locale : locales) {
    std::string norm = NormLocale(locale);
    // Other locales are skipped because Builtin would answer them with Italian at once. For the
    // candidates fr and en that would hide the English text that comes second.
    if (norm != "it" && norm != "en") continue;
    if (std::optional<BuiltinSource> b = Builtin(kind, norm)) {
      return ResolvedSource{.source = b->source, .version_id = {}, .builtin_ref = b->ref,
                            .locale = b->locale};
    }
  }
  // Reached when no candidate was usable, for instance with an empty list. Only a kind without an
  // Italian built-in gets past this.
  if (std::optional<BuiltinSource> b = Builtin(kind, "it")) {
    return ResolvedSource{.source = b->source, .version_id = {}, .builtin_ref = b->ref,
                          .locale = "it"};
  }
  // The message names the kind, while the sentinel keeps the error recognisable to errors::Is.
  throw Error(fmt::format("{} for {}", kErrNoTemplate.text(), kind)).WithSentinel(kErrNoTemplate);
}

}  // namespace vorlo::docs
