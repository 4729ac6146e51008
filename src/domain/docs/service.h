// The document service: the one object through which the system gets printable documents. It
// keeps the data sources through which other services give the views of their subjects, the
// hooks run when a queued document becomes ready and the wake signal of the render job, and it
// holds the operations on the marina's print templates. Every operation authorises first; all
// writes run in one transaction with their audit entry and their "template.changed" event.
// Missing templates, templates of another marina and malformed ids read as auth::kErrNotFound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/errors.h"
#include "domain/docs/fields.h"
#include "domain/docs/render.h"
#include "domain/event/outbox.h"
#include "filestore/store.h"
#include "jobs/wake.h"
#include "store/db/db.h"
#include "store/templates.h"

namespace vorlo::docs {

using Principal = auth::Principal;

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  std::optional<crypto::KeyRing> keys;  // derives the download-link key when present
  const filestore::Store* files = nullptr;
  log::Logger log;
};

// A provider of the views of one subsystem's subjects.
class DataSource {
 public:
  virtual ~DataSource() = default;
  // A sample view of the kind for previews.
  virtual View DemoView(std::string_view kind, std::string_view locale) const = 0;
  // The kinds it serves.
  virtual std::vector<std::string> Kinds() const = 0;
  // The view of one subject for the kind, read through `runner`.
  virtual View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                       std::string_view kind, std::string_view subject_type,
                       std::string_view subject_id, std::string_view locale) const = 0;
};

using ReadyHook =
    std::function<void(const Context& ctx, std::string_view marina_id, std::string_view doc_id)>;

// A template with the number of its published version per locale.
struct Template {
  store::Template row;
  std::map<std::string, int64_t> locales;
};

struct TemplateInput {
  std::string kind;
  std::string code;
  std::string name;
  bool is_default = false;
  bool from_builtin = false;
};

struct TemplatePatch {
  std::optional<std::string> name;
  std::optional<bool> is_default;
  std::optional<bool> archived;
};

struct VersionInput {
  std::string locale;
  std::string body;
  std::string header;
  std::string footer;
  int64_t margins_mm = 0;
  int64_t font_size_pt = 0;
};

// The text a document of a marina is printed from: a published version or a built-in.
struct ResolvedSource {
  Source source;
  std::string version_id;   // set for a marina template's version
  std::string builtin_ref;  // set for a built-in
  std::string locale;
};

// The longest body, header and footer a version may have.
inline constexpr size_t kMaxBodyBytes = 262144;
inline constexpr size_t kMaxHeaderFooterBytes = 16384;

// The page settings of a stored version's page JSON; unreadable JSON gives 0 and 0.
PageSettings PageOf(std::string_view page_json);
// The source of a stored version.
Source SourceOf(const store::TemplateVersion& v);

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Makes `source` serve each kind it lists, replacing an earlier source of that kind. The
  // source must outlive the service.
  void RegisterDataSource(std::shared_ptr<const DataSource> source);
  std::shared_ptr<const DataSource> DataSourceFor(std::string_view kind) const;
  void OnReady(ReadyHook hook);
  // The render job listens on this; at most one signal is pending.
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }

  // The template operations of the admin API.
  std::vector<KindDetail> ListTemplateKinds(const Context& ctx, const Principal& p,
                                            std::string_view marina) const;
  std::vector<Template> ListTemplates(const Context& ctx, const Principal& p,
                                      std::string_view marina, std::string_view kind) const;
  Template GetTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view id) const;
  Template CreateTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                          const TemplateInput& in) const;
  Template UpdateTemplate(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id, int64_t expected, const TemplatePatch& patch) const;
  std::vector<store::TemplateVersion> ListTemplateVersions(const Context& ctx,
                                                           const Principal& p,
                                                           std::string_view marina,
                                                           std::string_view id,
                                                           std::string_view locale) const;
  store::TemplateVersion CreateTemplateVersion(const Context& ctx, const Principal& p,
                                               std::string_view marina, std::string_view id,
                                               const VersionInput& in) const;
  store::TemplateVersion PublishTemplateVersion(const Context& ctx, const Principal& p,
                                                std::string_view marina, std::string_view id,
                                                int64_t version, std::string_view locale) const;

  // The source of a document of `kind`: the given template (or the marina's default one) in
  // the first candidate locale it has published, else the built-in of the first candidate
  // locale that has one, else the Italian built-in. Candidates come normalised, most
  // preferred first. Throws kErrNoTemplate ("docs: no template for <kind>") when nothing fits.
  ResolvedSource ResolveSource(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, std::string_view kind,
                               std::string_view template_id,
                               const std::vector<std::string>& locales) const;

  // The clock's time in UTC, to the microsecond.
  Time Now() const;
  // The day of `at` in the marina's time zone (UTC when it cannot be read), YYYY-MM-DD.
  std::string Today(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    Time at) const;
  // Signals the render job without waiting.
  void Kick() const { wake_->Raise(); }
  // A copy of the ready hooks.
  std::vector<ReadyHook> ReadyHooks() const;

 private:
  // One audit entry and, with an event type, one event, in the caller's transaction.
  void Write(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff, std::string_view event_type,
             const event::Payload* payload) const;
  void WriteTemplateChange(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const Principal& p, std::string_view action,
                           std::string_view template_id, std::string diff,
                           std::string_view change) const;
  std::vector<Template> Views(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope,
                              std::vector<store::Template> rows) const;
  store::Template LoadTemplate(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view id) const;

  Deps d_;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const DataSource>, std::less<>> sources_;
  std::vector<ReadyHook> ready_;
  std::shared_ptr<jobs::WakeSignal> wake_;
  std::vector<uint8_t> link_key_;
};

}  // namespace vorlo::docs
