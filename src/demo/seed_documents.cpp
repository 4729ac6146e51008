// The documents step: a customised annual-contract template published in both languages and two
// communications sent to the marina's customers; and the last step, one synchronisation of the
// deadlines from everything the run has made.
#include <fmt/format.h>

#include <string_view>

#include "app/app.h"
#include "app/components.h"
#include "demo/seed.h"
#include "domain/docs/builtin.h"
#include "store/db/db.h"
#include "store/templates.h"

namespace vorlo::demo {
namespace {

// The kind is used three times below, to list the existing templates, to create the new one and to
// fetch the built-in text, so the three have to agree. The code is what a later run looks for to
// see that the step was already done.
constexpr std::string_view kTemplateKind = "contract_annual";
constexpr std::string_view kTemplateCode = "contratto-annuale";
// Appended to the built-in Italian body. The leading newline starts it on a line of its own.
constexpr std::string_view kCustomLine =
    "\nIl presente contratto è redatto secondo il modello del porto, versione personalizzata.\n";

struct CommunicationRow {
  std::string_view name, category, subject, body;
};
// The double braces are ordinary characters here: the rows never pass through fmt, so the
// placeholders reach the communications service as written.
constexpr CommunicationRow kCommunications[] = {
    {"Lavori al pontile B", "service", "Lavori di manutenzione al pontile",
     "Gentile {{customer.display_name}},\n\nnei prossimi giorni il porto turistico "
     "**{{marina.name}}** eseguirà lavori di manutenzione al pontile B."},
    {"Offerta rimessaggio", "promotional", "Offerta rimessaggio invernale",
     "Gentile {{customer.display_name}},\n\nprenota il rimessaggio invernale entro fine mese."},
};

// Calls f at once and hands back its result, so lambdas that capture locals by reference are fine.
// An Error is rethrown with the name of the step in front; other exceptions pass through
// unchanged. The plain auto return type means the caller gets a value, not a reference.
template <class F>
auto DocumentsStep(std::string_view what, F&& f) {
  try {
    return f();
  } catch (const Error& e) {
    throw errors::Wrap(what, e);
  }
}

}  // namespace

// Expects r.marina_id to be set by an earlier step. The template is created, published, then
// customised and published again, and the communications follow.
void seedDocuments(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.docs || !c.comms || !c.deadlines) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  // The presence of this one template stands for the whole step: when it is found, no
  // communications are made either, so a repeated run does not send them twice.
  for (const store::Template& t : store::ListTemplates(ctx, a.db(), scope, kTemplateKind)) {
    if (t.code == kTemplateCode) return;
  }
  const std::string& m = r.marina_id;
  docs::Template tpl = DocumentsStep("template", [&] {
    return c.docs->CreateTemplate(ctx, p, m,
                                  docs::TemplateInput{.kind = std::string(kTemplateKind),
                                                      .code = std::string(kTemplateCode),
                                                      .name = "Contratto annuale",
                                                      .is_default = true,
                                                      .from_builtin = true});
  });
  ++r.templates;
  // Publishes version 1, the one the template starts with from the built-in text, once for each
  // language.
  for (std::string_view locale : {"it", "en"}) {
    DocumentsStep(fmt::format("publish {}", locale), [&] {
      return c.docs->PublishTemplateVersion(ctx, p, m, tpl.row.id, 1, locale);
    });
  }
  // Without a built-in Italian source the custom version has an empty header and footer, and its
  // body is just kCustomLine.
  std::optional<docs::BuiltinSource> builtin = docs::Builtin(kTemplateKind, "it");
  docs::Source source = builtin ? builtin->source : docs::Source{};
  store::TemplateVersion custom = DocumentsStep("custom version", [&] {
    return c.docs->CreateTemplateVersion(ctx, p, m, tpl.row.id,
                                         docs::VersionInput{.locale = "it",
                                                            .body = source.body + std::string(kCustomLine),
                                                            .header = source.header,
                                                            .footer = source.footer,
                                                            .margins_mm = 18,
                                                            .font_size_pt = 0});
  });
  // Takes the number from the created version instead of assuming 2. Only Italian is published
  // again; this step leaves English at version 1.
  DocumentsStep("publish custom", [&] {
    return c.docs->PublishTemplateVersion(ctx, p, m, tpl.row.id, custom.version, "it");
  });
  for (const CommunicationRow& row : kCommunications) {
    comms::Communication made = DocumentsStep("communication", [&] {
      return c.comms->Create(ctx, p, m,
                             comms::Input{.name = std::string(row.name),
                                          .category = std::string(row.category),
                                          .subject = std::string(row.subject),
                                          .body_md = std::string(row.body)});
    });
    // Send gets the id and version that Create answered. The counter goes up only after Send
    // returned, so a failed one is not counted.
    DocumentsStep("send communication", [&] {
      return c.comms->Send(ctx, p, m, made.row.id, made.row.version);
    });
    ++r.communications;
  }
  // One RunSend after the loop serves both communications. The 0 only gives the lambda a value;
  // the caller ignores it.
  DocumentsStep("communications", [&] {
    c.comms->RunSend(ctx);
    return 0;
  });
}

void seedDeadlines(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.deadlines) return;
  // Every step before has made its sources (contracts ending, insurances, instalments due):
  // one synchronisation last leaves nothing for the server's own to add.
  deadline::SyncResult synced =
      DocumentsStep("deadlines", [&] { return c.deadlines->Sync(ctx, p, r.marina_id); });
  // Adds only what this synchronisation created, not what it may have found in place.
  r.deadlines += synced.created;
}

}  // namespace vorlo::demo
