// Print templates of a marina and their versions. A template is of one document kind and
// holds numbered versions per locale; a version is a draft until it is published, and the
// next publication of its locale retires it to superseded. Published and superseded versions
// are frozen by guard triggers ("template_version_immutable"), because every generated
// document names the version it was rendered with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The text the guard triggers of template_versions raise (see IsGuardViolation).
inline constexpr std::string_view kTemplateVersionGuard = "template_version_immutable";

struct Template {
  std::string id;
  std::string marina_id;
  std::string kind;
  std::string code;  // 1 to 64 characters, unique in the marina
  std::string name;  // 1 to 120 characters
  bool is_default = false;
  Time archived_at{};              // zero (NULL) while live
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

struct TemplateVersion {
  std::string id;
  std::string marina_id;
  std::string template_id;
  int64_t version = 1;  // counted per template and locale
  std::string locale;
  std::string body_md;
  std::string header_md;
  std::string footer_md;
  JSON page;           // {"margins_mm":…, "font_size_pt":…}; "{}" for seeded versions
  std::string status;  // "draft", "published" or "superseded"
  std::string sha256;  // set at publishing; empty is NULL
  Time published_at{};
  std::string published_by_user_id;  // empty is NULL
  std::string created_by_user_id;    // empty is NULL
  Time created_at{};
  Time updated_at{};
};

// Inserts the template as filled; database errors (a taken code) pass unchanged.
void InsertTemplate(const Context& ctx, Runner& runner, const Template& t);
// The template `id` of the marina; a malformed or unknown id throws kErrNotFound.
Template GetTemplate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// All templates of the marina, archived ones too, of `kind` when it is given; by kind, code.
std::vector<Template> ListTemplates(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view kind);
// The live default template of `kind`, the most recently updated when several are marked;
// kErrNotFound when there is none.
Template DefaultTemplate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view kind);
// Writes name, is_default, archived_at and updated_at of `t` when its version is `expected`
// (0: t.version) and raises t.version. A missing template throws kErrNotFound, a stale
// version kErrVersionMismatch.
void UpdateTemplate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, Template& t);
// Clears the default flag of every other template of `kind` (archived ones too), raising
// their versions, so that `keep_id` stays the only default.
void ClearDefaultTemplates(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view kind, std::string_view keep_id, Time now);

// Inserts the version as filled; database errors (a taken number) pass unchanged.
void InsertTemplateVersion(const Context& ctx, Runner& runner, const TemplateVersion& v);
// The number the next version of the template in `locale` gets: 1 for a fresh locale.
int64_t NextTemplateVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view template_id, std::string_view locale);
// The template's versions, of `locale` when it is given; by locale, newest version first.
std::vector<TemplateVersion> ListTemplateVersions(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view template_id,
                                                  std::string_view locale);
// One version by number and locale, or kErrNotFound.
TemplateVersion GetTemplateVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view template_id, int64_t version,
                                   std::string_view locale);
// One version by id; a malformed or unknown id throws kErrNotFound.
TemplateVersion GetTemplateVersionByID(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id);
// The published version of the template in `locale`, or kErrNotFound.
TemplateVersion PublishedTemplateVersion(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view template_id,
                                         std::string_view locale);
// For each of `template_ids` that has published versions: locale → published version number.
// An empty list runs no query.
std::map<std::string, std::map<std::string, int64_t>> PublishedTemplateLocales(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& template_ids);
// Retires the published version of the template in `locale`, if there is one.
void SupersedePublishedVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view template_id, std::string_view locale, Time now);
// Publishes the draft `version_id` with its content hash; false when it is no draft (any
// more). Supersede the locale's published version first: two cannot be published at once.
bool PublishTemplateVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view version_id, std::string_view sha256,
                            std::string_view user_id, Time now);

}  // namespace vorlo::store
