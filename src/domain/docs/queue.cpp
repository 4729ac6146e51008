// Composing documents inside the caller's transaction, the render queue that turns them into
// stored PDFs, rendering a view without storing it, and template previews.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/organizations.h"

namespace vorlo::docs {
namespace {

using auth::Permission;

// Fractions of a second are floored away, so 10:00:05.9 is written as 10:00:05. ComposeTx stores
// this text in the snapshot and RenderRow reads it back through store::ParseTime, so the two
// formats must stay in step.
std::string InstantText(Time at) {
  return store::FormatTime(std::chrono::floor<std::chrono::seconds>(at));
}

// Audit entries carry this actor when no user is behind the change: the render outcomes, and a
// compose request with an empty created_by.
audit::Actor SystemActor() { return audit::Actor{.type = "system", .id = ""}; }

// The status is a separate argument because the render path holds a row loaded before its claim,
// whose own status is out of date once the outcome is written. signed_ can be fixed to false since
// RenderPending turns signed rows away and ComposeTx has just made its row.
event::DocumentGeneratedData GeneratedData(const store::GeneratedDocument& d,
                                           std::string_view status) {
  event::DocumentGeneratedData data;
  data.document_id = d.id;
  data.kind = d.kind;
  data.subject_type = d.subject_type;
  data.subject_id = d.subject_id;
  data.status = status;
  data.signed_ = false;
  return data;
}

// The candidate locales of a document: the wished one, the marina's default, Italian.
std::vector<std::string> CandidateLocales(std::string_view wished, const store::Marina& m) {
  // Order is preference, and repeats are left in: if the wish and the marina's default both
  // normalise to "it", the list is it, it, it. An empty wish adds no entry.
  std::vector<std::string> out;
  if (!wished.empty()) out.push_back(NormLocale(wished));
  out.push_back(NormLocale(m.default_locale));
  out.push_back("it");
  return out;
}

struct EphemeralKind {
  std::string_view kind;
  std::string_view view;
  std::string_view title_it;
  std::string_view title_en;
};

constexpr EphemeralKind kEphemeralKinds[] = {
    {"receipt", "ReceiptView", "Ricevuta di cortesia", "Courtesy receipt"},
    {"statement_of_account", "StatementView", "Estratto conto", "Statement of account"},
    {"charge_export_summary", "ChargeExportSummaryView", "Riepilogo esportazione addebiti",
     "Charge export summary"},
};

// The result points into the constexpr table, so it stays valid for the whole run; null means the
// kind is not listed.
const EphemeralKind* FindEphemeral(std::string_view kind) {
  for (const EphemeralKind& k : kEphemeralKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// The instant an ephemeral document prints: the day of a receipt, the end of a statement's
// period, the creation of an export; 2000-01-01 for anything else or a missing date.
Time EphemeralInstant(const View& view) {
  // A fixed day rather than the clock keeps repeated renders of one undated view on the same
  // instant.
  const Time fallback = std::chrono::sys_days{std::chrono::year{2000} / 1 / 1};
  // Returns a pointer into the caller's view, valid only as long as that view; null means the
  // member is absent.
  auto member = [&view](const char* name) -> const docengine::tmpl::Value* {
    auto it = view.value.o.find(name);
    return it == view.value.o.end() ? nullptr : &it->second;
  };
  auto day = [&](const char* name) -> Time {
    const docengine::tmpl::Value* v = member(name);
    if (v == nullptr || v->s.empty()) return fallback;
    // An unreadable date counts as a missing one, so it changes the printed day instead of failing
    // the render.
    try {
      return calendar::Date::UnmarshalText(v->s).Time(nullptr);
    } catch (const Error&) {
      return fallback;
    }
  };
  if (view.type == "ReceiptView") return day("date");
  if (view.type == "StatementView") return day("to");
  if (view.type == "ChargeExportSummaryView") {
    const docengine::tmpl::Value* v = member("created_at");
    if (v == nullptr || IsZero(v->t)) return fallback;
    return std::chrono::floor<std::chrono::seconds>(v->t);
  }
  return fallback;
}

}  // namespace

// Nothing is queued or written: the caller supplies the finished view and gets the PDF bytes back.
// The source, marina and logo are read straight from the database, outside any transaction opened
// here.
std::string Service::RenderEphemeral(const Context& ctx, const store::MarinaScope& scope,
                                     std::string_view kind, std::string_view locale,
                                     const View& view) const {
  const EphemeralKind* eph = FindEphemeral(kind);
  // Having template fields or being in the ephemeral table is enough; a kind is refused when it
  // has neither.
  if (Fields(kind).empty() && eph == nullptr) {
    throw Error(fmt::format("{}: {}", kErrNotEphemeralKind.text(), kind))
        .WithSentinel(kErrNotEphemeralKind);
  }
  store::Marina marina = store::GetMarina(ctx, *d_.db, scope);
  ResolvedSource src =
      ResolveSource(ctx, *d_.db, scope, kind, "", CandidateLocales(locale, marina));
  std::string title = Title(kind, src.locale);
  // The table's titles are a fallback for kinds without a regular title. Any locale that does not
  // normalise to "en" gets the Italian one.
  if (title.empty() && eph != nullptr) {
    title = std::string(NormLocale(src.locale) == "en" ? eph->title_en : eph->title_it);
  }
  Time at = EphemeralInstant(view);
  RenderInput in;
  in.kind = std::string(kind);
  in.source = src.source;
  in.view = view;
  in.locale = src.locale;
  // Today is derived from the document's own instant and not from the clock, so a receipt is
  // evaluated as of its date whenever it is printed.
  in.today = Today(ctx, *d_.db, scope, at);
  in.at = at;
  in.title = std::move(title);
  in.author = marina.name;
  in.logo = MarinaLogo(ctx, *d_.db, scope);
  return Render(in).pdf;
}

// Works through the caller's transaction, so the new row, the superseding of earlier documents and
// the audit entry commit or roll back with the caller's own change. No PDF is made here: the row
// is left pending with an encrypted snapshot for RenderPending to draw later. Returns the new
// document's id.
std::string Service::ComposeTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               const ComposeRequest& req) const {
  std::optional<KindInfo> kind = FindKind(req.kind);
  if (!kind || kind->view.empty()) {
    throw Error(fmt::format("{}: {}", kErrKindNotPublishable.text(), req.kind))
        .WithSentinel(kErrKindNotPublishable);
  }
  std::shared_ptr<const DataSource> source = DataSourceFor(req.kind);
  if (source == nullptr) {
    throw Error(fmt::format("{}: {}", kErrNoDataSource.text(), req.kind))
        .WithSentinel(kErrNoDataSource);
  }
  store::Marina marina = store::GetMarina(ctx, tx, scope);
  ResolvedSource src = ResolveSource(ctx, tx, scope, req.kind, req.template_id,
                                     CandidateLocales(req.locale, marina));
  // Reading through tx lets the view include changes the caller has made but not yet committed.
  // The locale is the one the source was resolved in, which may differ from the requested one.
  View view = source->GetView(ctx, tx, scope, req.kind, req.subject_type, req.subject_id,
                              src.locale);
  std::string view_json;
  try {
    view_json = SnapshotJSON(view);
  } catch (const Error& e) {
    throw errors::Wrap("docs: view", e);
  }
  // A zero instant in the request means now. Whole seconds are taken once here, so today and the
  // stored instant come from the same value.
  Time at = std::chrono::floor<std::chrono::seconds>(
      IsZero(req.at) ? Now() : store::UTC(req.at));
  // RenderRow looks these keys up by name, so both sides must change together. The template is not
  // copied in but pinned on the row by version id or built-in reference, and the logo is read only
  // when the PDF is drawn.
  json::Writer w;
  w.BeginObject();
  w.Key("view").Raw(view_json);
  w.Key("today").String(Today(ctx, tx, scope, at));
  w.Key("at").String(InstantText(at));
  w.Key("title").String(Title(req.kind, src.locale));
  w.Key("author").String(marina.name);
  w.EndObject();
  std::string snapshot = w.Take();

  store::GeneratedDocument d;
  // The id must exist before encryption because it is part of the string passed along with the
  // snapshot. RenderRow has to pass the same "docdata:" plus id to decrypt, so data_enc cannot
  // simply be moved to another row.
  d.id = store::NewID();
  if (!d_.keys) throw Error("docs: encrypt snapshot: no key ring");
  try {
    d.data_enc = d_.keys->EncryptString(snapshot, "docdata:" + d.id);
  } catch (const Error& e) {
    throw errors::Wrap("docs: encrypt snapshot", e);
  }
  Time now = Now();
  d.marina_id = scope.ID();
  d.kind = req.kind;
  d.template_version_id = src.version_id;
  d.builtin_ref = src.builtin_ref;
  d.locale = src.locale;
  d.subject_type = req.subject_type;
  d.subject_id = req.subject_id;
  d.status = "pending";
  d.pdfa = req.pdfa;
  d.created_by_user_id = req.created_by;
  d.created_at = d.updated_at = now;
  store::InsertGeneratedDocument(ctx, tx, d);
  store::SupersedeDocuments(ctx, tx, scope, d.subject_type, d.subject_id, d.kind, d.id, now);

  json::Writer diff;
  diff.BeginObject();
  diff.Key("kind").String(d.kind);
  diff.Key("subject_type").String(d.subject_type);
  diff.Key("subject_id").String(d.subject_id);
  diff.Key("locale").String(d.locale);
  diff.Key("pdfa").Bool(d.pdfa);
  // The template version takes precedence, as it does in RenderRow; the built-in reference is
  // recorded only when there is no version id.
  if (!d.template_version_id.empty()) {
    diff.Key("template_version_id").String(d.template_version_id);
  } else {
    diff.Key("builtin_ref").String(d.builtin_ref);
  }
  diff.EndObject();
  audit::Actor actor = req.created_by.empty()
                           ? SystemActor()
                           : audit::Actor{.type = "user", .id = req.created_by};
  event::DocumentGeneratedData data = GeneratedData(d, "pending");
  Write(ctx, tx, scope, actor, "document.compose", "generated_document", d.id, diff.Take(),
        "document.generated", &data);
  // Waking the renderer before the commit could make it look for a row it cannot see yet. The
  // callback captures a copy of wake_ and not this, so it does not touch the service.
  store::AfterCommit(ctx, [wake = wake_] { wake->Raise(); });
  return d.id;
}

// Rebuilds the input that ComposeTx froze. View, dates, title and author come from the snapshot,
// so later edits to the marina or the subject do not reach the PDF; the logo is the current one.
// It writes nothing, and its errors are left to RenderPending to record.
Rendered Service::RenderRow(const Context& ctx, const store::MarinaScope& scope,
                            const store::GeneratedDocument& row) const {
  if (!d_.keys) throw Error("docs: decrypt snapshot: no key ring");
  std::string plain;
  try {
    plain = d_.keys->DecryptString(row.data_enc, "docdata:" + row.id);
  } catch (const Error& e) {
    throw errors::Wrap("docs: decrypt snapshot", e);
  }
  // With exceptions switched off, malformed JSON yields a discarded value, which is not an object
  // and so ends in the same error as a snapshot of the wrong shape.
  nlohmann::json snap = nlohmann::json::parse(plain, nullptr, false);
  if (!snap.is_object() || !snap.contains("view")) throw Error("docs: snapshot: not an object");
  // A key that is missing or not a string reads as empty text.
  auto text = [&snap](const char* key) {
    auto it = snap.find(key);
    return it != snap.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  View view = DecodeView(row.kind, snap["view"].dump());
  Source source;
  // The version is fetched by its pinned id, so publishing a newer template after composing does
  // not change this document.
  if (!row.template_version_id.empty()) {
    source = SourceOf(store::GetTemplateVersionByID(ctx, *d_.db, scope, row.template_version_id));
  } else {
    std::optional<BuiltinSource> b = BuiltinByRef(row.builtin_ref);
    if (!b) throw Error(fmt::format("docs: built-in \"{}\" not available", row.builtin_ref));
    source = b->source;
  }
  Time at{};
  try {
    at = store::ParseTime(text("at"));
  } catch (const Error& e) {
    throw errors::Wrap("docs: snapshot", e);
  }
  RenderInput in;
  in.kind = row.kind;
  in.source = std::move(source);
  in.view = std::move(view);
  in.locale = row.locale;
  in.today = text("today");
  in.at = at;
  in.pdfa = row.pdfa;
  in.title = text("title");
  in.author = text("author");
  in.logo = MarinaLogo(ctx, *d_.db, scope);
  return Render(in);
}

// Records one failed attempt and decides between another try and giving up. lease_until must be
// the value computed at the claim, since it is how MarkDocumentRetry tells this renderer from a
// later holder.
void Service::RenderFailed(const Context& ctx, const store::MarinaScope& scope,
                           const store::GeneratedDocument& row, Time lease_until,
                           const Error& err) const {
  std::string code(ErrorCode(err));
  int64_t attempts = row.attempts + 1;
  // Only the code "render_failed" is worth repeating, and at most five attempts are made; any
  // other code gives up at once.
  bool retry = code == "render_failed" && attempts < 5;
  Time now = Now();
  Time next{};
  // The wait doubles with each attempt: 30 s after the first, then 60, 120 and 240 s. The fifth
  // failure gets no next time, and next stays zero.
  if (retry) next = now + std::chrono::seconds(30) * (int64_t{1} << (attempts - 1));
  d_.log.Warn("document render failed", {{"document_id", row.id},
                                         {"kind", row.kind},
                                         {"attempts", attempts},
                                         {"code", code},
                                         {"gave_up", !retry},
                                         {"error", err.message()}});
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // A renderer whose lease was taken over records nothing: the holder records the outcome.
    if (!store::MarkDocumentRetry(c, tx, row.id, lease_until, code, next, now)) return;
    // A failure that will be retried is only logged and marked; the audit entry and the "failed"
    // event are written once the document is given up.
    if (!retry) {
      json::Writer w;
      w.BeginObject();
      w.Key("error_code").String(code);
      w.Key("attempts").Int(attempts);
      w.EndObject();
      event::DocumentGeneratedData data = GeneratedData(row, "failed");
      Write(c, tx, scope, SystemActor(), "document.fail", "generated_document", row.id,
            w.Take(), "document.generated", &data);
    }
  });
}

// Claims the row, renders and stores the file outside any transaction, then records the result in
// a short one. A render failure is recorded through RenderFailed and returns normally, so callers
// see exceptions only from the surrounding steps. Rows in another state, or claimed elsewhere, are
// skipped silently.
void Service::RenderPending(const Context& ctx, std::string_view doc_id) const {
  store::GeneratedDocument row;
  try {
    row = store::GetGeneratedDocumentAny(ctx, *d_.db, doc_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // "rendering" is let through so that a row left behind by a renderer that stopped midway can be
  // taken up again; the claim on the next lines decides whether this caller gets it.
  if (row.is_signed || (row.status != "pending" && row.status != "rendering")) return;
  Time now = Now();
  if (!store::ClaimDocument(ctx, *d_.db, row.id, now, kRenderLease)) return;
  // Built from the same now as the claim, because RenderFailed later presents this instant as
  // proof of holding the lease.
  Time lease_until = now + kRenderLease;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, row.marina_id);

  Rendered out;
  std::optional<PendingFile> file;
  try {
    out = RenderRow(ctx, scope, row);
    // The file is put before the transaction starts, so a rollback cannot remove it. That is why
    // the commit's error path below discards it explicitly.
    file = PutFile(ctx, scope, "application/pdf", out.pdf);
  } catch (const Error& e) {
    RenderFailed(ctx, scope, row, lease_until, e);
    return;
  }
  bool committed = false;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      InsertFileTx(c, tx, scope, *file, "");
      bool marked = false;
      try {
        marked = store::MarkDocumentReady(c, tx, row.id, file->id, file->sha256, out.pages,
                                          Now());
      } catch (const Error& e) {
        throw MapImmutable(e);
      }
      // Throwing, rather than returning, rolls back the file row inserted above.
      if (!marked) throw Error(kErrRenderLeaseLost);
      json::Writer w;
      w.BeginObject();
      w.Key("sha256").String(file->sha256);
      w.Key("pages").Int(out.pages);
      w.EndObject();
      event::DocumentGeneratedData data = GeneratedData(row, "ready");
      Write(c, tx, scope, SystemActor(), "document.render", "generated_document", row.id,
            w.Take(), "document.generated", &data);
    });
    committed = true;
  } catch (const Error& e) {
    DiscardFile(&*file);
    if (errors::Is(e, kErrRenderLeaseLost)) return;  // another renderer finished first
    // Other commit errors go to the caller without passing through RenderFailed, so they are not
    // counted as an attempt.
    throw;
  }
  if (committed) {
    // Hooks run after the commit, so they can read the ready document. An exception from one
    // reaches the caller but no longer undoes the render.
    for (const ReadyHook& hook : ReadyHooks()) hook(ctx, row.marina_id, row.id);
  }
}

// Takes at most kRenderBatch due documents. One error does not stop the batch: if the second of
// three throws, the third is still tried, and then the first error caught is thrown so the job
// reports failure.
void Service::RunRenderJob(const Context& ctx) const {
  std::vector<std::string> ids = store::DueDocumentIDs(ctx, *d_.db, Now(), kRenderBatch);
  std::optional<Error> first;
  for (const std::string& id : ids) {
    try {
      RenderPending(ctx, id);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// Resets a failed document and tries it at once. The reset and its audit entry share a
// transaction; a document that cannot be reset gives a conflict.
void Service::RetryRender(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view doc_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kContractsWrite);
  std::string id = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The row is looked up within the authorised scope first, because RenderPending finds
    // documents by id alone.
    store::GeneratedDocument row = GetDocumentRow(c, tx, scope, doc_id);
    if (!store::ResetFailedDocument(c, tx, scope, row.id, Now())) {
      throw Error(store::kErrConflict);
    }
    Write(c, tx, scope, p.Actor(), "document.render", "generated_document", row.id,
          "{\"retry\":true}", "", nullptr);
    return row.id;
  });
  // Rendered here, under a context that the end of the request does not cancel; nothing
  // outlives the call, so nothing can outlive the service.
  try {
    // The reset is already committed, so an error here is logged and not reported to the caller.
    RenderPending(ctx.WithoutCancel(), id);
  } catch (const Error& e) {
    d_.log.Warn("document render deferred to the job",
                {{"document_id", id}, {"error", e.message()}});
  }
}

// Unlike RenderEphemeral, this accepts only catalogue kinds and dates the document from the clock
// instead of from the view.
std::string Service::RenderView(const Context& ctx, const store::MarinaScope& scope,
                                std::string_view kind, std::string_view locale,
                                const View& view) const {
  if (!FindKind(kind)) {
    throw Error(fmt::format("{}: {}", kErrKindNotPublishable.text(), kind))
        .WithSentinel(kErrKindNotPublishable);
  }
  store::Marina marina = store::GetMarina(ctx, *d_.db, scope);
  ResolvedSource src =
      ResolveSource(ctx, *d_.db, scope, kind, "", CandidateLocales(locale, marina));
  Time at = std::chrono::floor<std::chrono::seconds>(Now());
  RenderInput in;
  in.kind = std::string(kind);
  in.source = src.source;
  in.view = view;
  in.locale = src.locale;
  in.today = Today(ctx, *d_.db, scope, at);
  in.at = at;
  in.title = Title(kind, src.locale);
  in.author = marina.name;
  in.logo = MarinaLogo(ctx, *d_.db, scope);
  return Render(in).pdf;
}

// Renders a template with unsaved edits without storing anything. The base text is the requested
// version, else the published one, else the built-in, else empty; the view is demo data or a real
// subject.
Rendered Service::PreviewTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                                  std::string_view template_id, const PreviewInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kTemplatesConfigure);
  if (in.locale != "it" && in.locale != "en") {
    throw auth::MakeValidationError("locale", "invalid");
  }
  store::Template t = LoadTemplate(ctx, *d_.db, scope, template_id);
  Source source;
  if (in.version > 0) {
    try {
      source = SourceOf(store::GetTemplateVersion(ctx, *d_.db, scope, t.id, in.version,
                                                  in.locale));
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  } else {
    bool found = false;
    try {
      source = SourceOf(store::PublishedTemplateVersion(ctx, *d_.db, scope, t.id, in.locale));
      found = true;
    } catch (const Error&) {
      found = false;  // no published version: the built-in, else nothing
    }
    if (!found) {
      if (std::optional<BuiltinSource> b = Builtin(t.kind, in.locale)) source = b->source;
    }
  }
  // An edit that is present but empty blanks its section, while an absent one keeps the base text.
  // Page settings always stay those of the base.
  if (in.body) source.body = *in.body;
  if (in.header) source.header = *in.header;
  if (in.footer) source.footer = *in.footer;

  View view;
  if (in.subject_type.empty()) {
    std::optional<View> demo = DemoView(t.kind);
    if (!demo) throw Error(fmt::format("{}: {}", kErrNoDataSource.text(), t.kind))
        .WithSentinel(kErrNoDataSource);
    view = std::move(*demo);
  } else {
    std::shared_ptr<const DataSource> ds = DataSourceFor(t.kind);
    if (ds == nullptr) throw Error(kErrNoDataSource);
    // Real data needs more than the right to configure templates: the caller must also be able to
    // read customers and this type of subject. The check comes before the view is read.
    if (!p.Can(scope.OrgID(), scope.ID(), Permission::kCustomersRead) ||
        !p.Can(scope.OrgID(), scope.ID(), SubjectPermission(in.subject_type))) {
      throw Error(auth::kErrForbidden);
    }
    view = d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      try {
        return ds->GetView(c, tx, scope, t.kind, in.subject_type, in.subject_id, in.locale);
      } catch (const Error& e) {
        if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
        throw;
      }
    });
  }
  std::optional<KindInfo> kind = FindKind(t.kind);
  Time at = Now();
  RenderInput ri;
  ri.kind = t.kind;
  ri.source = std::move(source);
  ri.view = std::move(view);
  ri.locale = in.locale;
  ri.today = Today(ctx, *d_.db, scope, at);
  ri.at = at;
  // Kinds with signature roles are previewed as PDF/A.
  ri.pdfa = kind && !kind->signature_roles.empty();
  ri.title = Title(t.kind, in.locale);
  try {
    // The author is only metadata here, so failing to load the marina leaves it blank instead of
    // failing the preview.
    ri.author = store::GetMarina(ctx, *d_.db, scope).name;
  } catch (const Error&) {
    ri.author.clear();
  }
  ri.logo = MarinaLogo(ctx, *d_.db, scope);
  return Render(ri);
}

}  // namespace vorlo::docs
