/*
 * Stores a marina's templates and their texts, which are kept as numbered versions per locale. A
 * template row has an edit counter that guards updates; a version row instead moves by status from
 * draft to published to superseded. Publishing takes two calls in a fixed order,
 * SupersedePublishedVersion and then PublishTemplateVersion, and a change of default pairs
 * ClearDefaultTemplates with a write of the chosen template. No function opens a transaction, so a
 * caller that needs such a pair to take effect together has to provide one.
 */
#include "store/templates.h"

#include "store/db/errors.h"

namespace vorlo::store {
namespace {

// ScanTemplate reads these by position and InsertTemplate binds its values in this order, so the
// three change together.
constexpr std::string_view kTemplateColumns[] = {
    "id",          "marina_id",          "kind",    "code",       "name",      "is_default",
    "archived_at", "created_by_user_id", "version", "created_at", "updated_at"};

// Same positional contract, with ScanTemplateVersion and InsertTemplateVersion. Here "version" is
// the number of the text within its template and locale, not an edit counter.
constexpr std::string_view kTemplateVersionColumns[] = {
    "id",        "marina_id", "template_id", "version",      "locale",
    "body_md",   "header_md", "footer_md",   "page",         "status",
    "sha256",    "published_at", "published_by_user_id", "created_by_user_id", "created_at",
    "updated_at"};

Template ScanTemplate(const Row& row) {
  Template t;
  t.id = row.Text(0);
  t.marina_id = row.Text(1);
  t.kind = row.Text(2);
  t.code = row.Text(3);
  t.name = row.Text(4);
  t.is_default = row.Bool(5);
  t.archived_at = row.TimeAt(6);
  t.created_by_user_id = row.Text(7);
  t.version = row.Int(8);
  t.created_at = row.TimeAt(9);
  t.updated_at = row.TimeAt(10);
  return t;
}

TemplateVersion ScanTemplateVersion(const Row& row) {
  TemplateVersion v;
  v.id = row.Text(0);
  v.marina_id = row.Text(1);
  v.template_id = row.Text(2);
  v.version = row.Int(3);
  v.locale = row.Text(4);
  v.body_md = row.Text(5);
  v.header_md = row.Text(6);
  v.footer_md = row.Text(7);
  v.page = row.JsonAt(8);
  v.status = row.Text(9);
  v.sha256 = row.Text(10);
  v.published_at = row.TimeAt(11);
  v.published_by_user_id = row.Text(12);
  v.created_by_user_id = row.Text(13);
  v.created_at = row.TimeAt(14);
  v.updated_at = row.TimeAt(15);
  return v;
}

std::vector<TemplateVersion> ScanTemplateVersions(const Rows& rows) {
  std::vector<TemplateVersion> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(ScanTemplateVersion(r));
  return out;
}

// Common end of the lookups by number, by id and by published status: it turns a missing row into
// kErrNotFound, so they never return an empty record.
TemplateVersion OneTemplateVersion(const Context& ctx, Runner& runner, const Statement& s) {
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return ScanTemplateVersion(*row);
}

}  // namespace

// The record is stored as given: marina, version and instants have to be set by the caller, as
// nothing is filled in here.
void InsertTemplate(const Context& ctx, Runner& runner, const Template& t) {
  runner.Exec(ctx, Insert("templates", kTemplateColumns,
                          {t.id, t.marina_id, t.kind, t.code, t.name, t.is_default,
                           Value::OrNull(t.archived_at), Value::OrNull(t.created_by_user_id),
                           t.version, t.created_at, t.updated_at}));
}

Template GetTemplate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  // A malformed id gets the same answer as an unknown one, without a query.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kTemplateColumns, "templates");
  s.Where("marina_id = ?", {scope.ID()}).Where("id = ?", {std::string(id)});
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return ScanTemplate(*row);
}

std::vector<Template> ListTemplates(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view kind) {
  Statement s = Select(kTemplateColumns, "templates");
  s.Where("marina_id = ?", {scope.ID()});
  // An empty kind lists every kind. Archived templates are included in either case, so a caller
  // that wants active ones has to look at archived_at.
  if (!kind.empty()) s.Where("kind = ?", {std::string(kind)});
  s.Add(" ORDER BY kind, code");
  std::vector<Template> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanTemplate(r)); });
  return out;
}

// An archived default does not count, so a kind whose only default is archived gives kErrNotFound.
// If several are marked, the last updated wins, and the id settles equal times so that the choice
// is stable.
Template DefaultTemplate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view kind) {
  Statement s = Select(kTemplateColumns, "templates");
  s.Where("marina_id = ?", {scope.ID()})
      .Where("kind = ?", {std::string(kind)})
      .Where("is_default = ?", {true})
      .Where("archived_at IS NULL")
      .Add(" ORDER BY updated_at DESC, id LIMIT 1");
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return ScanTemplate(*row);
}

void UpdateTemplate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, Template& t) {
  // With 0 the version the record was read at is the one expected, so a caller can read, change
  // and pass back the same record.
  if (expected == 0) expected = t.version;
  // Comparing the version inside the UPDATE makes check and write one step: of two writers holding
  // 3, the first raises the row to 4 and the second matches nothing. Kind and code are not
  // written, so changes to them in the record are not stored.
  ExecResult res = runner.Exec(
      ctx,
      "UPDATE templates SET name = ?, is_default = ?, archived_at = ?, updated_at = ?, "
      "version = version + 1 WHERE marina_id = ? AND id = ? AND version = ?",
      {t.name, t.is_default, Value::OrNull(t.archived_at), t.updated_at, scope.ID(), t.id,
       expected});
  if (res.rows_affected > 0) {
    // The row matched `expected`, so this is exactly the stored value, and the record can be used
    // for another update.
    t.version = expected + 1;
    return;
  }
  GetTemplate(ctx, runner, scope, t.id);  // a missing template answers kErrNotFound
  // The template exists, so its version was the reason no row matched. The record keeps its old
  // version.
  throw Error(kErrVersionMismatch);
}

// Sparing keep_id leaves that template's version alone, so a version the caller already holds for
// it stays valid. The test on is_default limits the raise to templates that lose the flag; an edit
// based on an earlier read of one of those is then refused.
void ClearDefaultTemplates(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view kind, std::string_view keep_id, Time now) {
  runner.Exec(ctx,
              "UPDATE templates SET is_default = ?, version = version + 1, updated_at = ? "
              "WHERE marina_id = ? AND kind = ? AND is_default = ? AND id <> ?",
              {false, now, scope.ID(), std::string(kind), true, std::string(keep_id)});
}

// A draft has no hash, publication time or publisher yet; left empty, they are stored as NULL
// until PublishTemplateVersion sets them.
void InsertTemplateVersion(const Context& ctx, Runner& runner, const TemplateVersion& v) {
  runner.Exec(ctx, Insert("template_versions", kTemplateVersionColumns,
                          {v.id, v.marina_id, v.template_id, v.version, v.locale, v.body_md,
                           v.header_md, v.footer_md, v.page, v.status, Value::OrNull(v.sha256),
                           Value::OrNull(v.published_at), Value::OrNull(v.published_by_user_id),
                           Value::OrNull(v.created_by_user_id), v.created_at, v.updated_at}));
}

// Each locale counts for itself: a highest number of 3 gives 4, and a locale without versions
// starts at 1. Taking the maximum rather than the count keeps numbers unique across gaps, so 1 and
// 3 also give 4. The number is read, not reserved, and holds only until another version is
// inserted.
int64_t NextTemplateVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view template_id, std::string_view locale) {
  std::optional<Row> row = runner.QueryRow(
      ctx,
      "SELECT COALESCE(MAX(version), 0) FROM template_versions "
      "WHERE marina_id = ? AND template_id = ? AND locale = ?",
      {scope.ID(), std::string(template_id), std::string(locale)});
  return (row ? row->Int(0) : 0) + 1;
}

std::vector<TemplateVersion> ListTemplateVersions(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view template_id,
                                                  std::string_view locale) {
  Statement s = Select(kTemplateVersionColumns, "template_versions");
  s.Where("marina_id = ?", {scope.ID()}).Where("template_id = ?", {std::string(template_id)});
  // An empty locale lists all locales, grouped by locale with the newest version first in each.
  if (!locale.empty()) s.Where("locale = ?", {std::string(locale)});
  s.Add(" ORDER BY locale, version DESC");
  return ScanTemplateVersions(runner.Query(ctx, s));
}

// The locale is part of the key because numbers repeat across locales: version 2 can exist once in
// each.
TemplateVersion GetTemplateVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view template_id, int64_t version,
                                   std::string_view locale) {
  Statement s = Select(kTemplateVersionColumns, "template_versions");
  s.Where("marina_id = ?", {scope.ID()})
      .Where("template_id = ?", {std::string(template_id)})
      .Where("version = ?", {version})
      .Where("locale = ?", {std::string(locale)});
  return OneTemplateVersion(ctx, runner, s);
}

TemplateVersion GetTemplateVersionByID(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kTemplateVersionColumns, "template_versions");
  s.Where("marina_id = ?", {scope.ID()}).Where("id = ?", {std::string(id)});
  return OneTemplateVersion(ctx, runner, s);
}

// LIMIT 1 comes without an order, so the lookup relies on there being one published version per
// template and locale, which holds when the previous one is superseded before each publication.
TemplateVersion PublishedTemplateVersion(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view template_id,
                                         std::string_view locale) {
  Statement s = Select(kTemplateVersionColumns, "template_versions");
  s.Where("marina_id = ?", {scope.ID()})
      .Where("template_id = ?", {std::string(template_id)})
      .Where("locale = ?", {std::string(locale)})
      .Where("status = 'published'")
      .Add(" LIMIT 1");
  return OneTemplateVersion(ctx, runner, s);
}

std::map<std::string, std::map<std::string, int64_t>> PublishedTemplateLocales(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& template_ids) {
  // Template id, then locale, then the published version number. Templates with nothing published
  // have no entry.
  std::map<std::string, std::map<std::string, int64_t>> out;
  // Malformed ids are dropped first, so a list with none left returns before an IN over nothing is
  // built.
  std::vector<std::string> ids = ValidIDs(template_ids);
  if (ids.empty()) return out;
  std::vector<Value> list(ids.begin(), ids.end());
  Statement s("SELECT template_id, locale, version FROM template_versions");
  s.Where("marina_id = ?", {scope.ID()})
      .Where("template_id IN (?)", {Value::List(std::move(list))})
      .Where("status = 'published'");
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)][r.Text(1)] = r.Int(2); });
  return out;
}

// Has to run before the new version is published: it matches every published row of the template
// and locale, so run afterwards it would retire the new one too. On a first publication it matches
// nothing, which is not an error.
void SupersedePublishedVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view template_id, std::string_view locale, Time now) {
  runner.Exec(ctx,
              "UPDATE template_versions SET status = 'superseded', updated_at = ? "
              "WHERE marina_id = ? AND template_id = ? AND locale = ? AND status = 'published'",
              {now, scope.ID(), std::string(template_id), std::string(locale)});
}

// Only a draft can be published, so a second call for the same version changes neither hash nor
// time. False covers a version that is no draft, an unknown id and another marina's id alike.
// Nothing is thrown, so the caller must check the result: if the old version was already
// superseded, the locale is left with none published unless that is rolled back.
bool PublishTemplateVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view version_id, std::string_view sha256,
                            std::string_view user_id, Time now) {
  // Converted once, so published_at and updated_at hold the same instant.
  now = UTC(now);
  ExecResult res = runner.Exec(
      ctx,
      "UPDATE template_versions SET status = 'published', sha256 = ?, published_at = ?, "
      "published_by_user_id = ?, updated_at = ? "
      "WHERE marina_id = ? AND id = ? AND status = 'draft'",
      {std::string(sha256), now, Value::OrNull(user_id), now, scope.ID(),
       std::string(version_id)});
  return res.rows_affected == 1;
}

}  // namespace vorlo::store
