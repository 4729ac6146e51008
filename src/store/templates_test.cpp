/*
 * Exercises the template and version queries through the fixture's database and pins their
 * results, their errors and the guard triggers. Small helpers insert rows with fixed defaults, and
 * another turns a thrown store error into a short word, so that a refusal can be compared like a
 * value. The tests move from defaults and listing, through updates that check a version, to
 * numbering and publishing per locale, and end with raw SQL against the triggers. Publishing takes
 * two calls in a fixed order: retire the locale's published version, then publish the draft.
 */
#include "store/templates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

// The sentinel an Error carries, for EXPECT_EQ against a table of expectations.
template <class F>
std::string TplErrorOf(F&& f) {
  // An exception that is not an Error is not caught here, so it leaves the helper and fails the
  // test that called it.
  try {
    f();
  } catch (const Error& e) {
    if (errors::Is(e, kErrNotFound)) return "not found";
    if (errors::Is(e, kErrVersionMismatch)) return "version mismatch";
    if (IsGuardViolation(e, kTemplateVersionGuard)) return "guard";
    if (IsUniqueViolation(e)) return "unique";
    // An unforeseen error keeps its text, so that the failed comparison shows what happened.
    return std::string("other: ") + e.what();
  }
  // Empty means that f threw nothing; the table of guard cases uses "" for statements that must go
  // through.
  return "";
}

class TemplateStoreTest : public StoreTest {
 protected:
  // The scope picks the marina, so a test can also plant rows in the other one. The returned
  // record is the one filled here, not read back, and keeps the default version 1 that later
  // updates start from.
  Template AddTemplate(const MarinaScope& scope, std::string_view kind, std::string_view code,
                       bool is_default = false, Time updated = {}) {
    Template t;
    t.id = NewID();
    t.marina_id = scope.ID();
    t.kind = kind;
    t.code = code;
    t.name = "Modello " + std::string(code);
    t.is_default = is_default;
    t.created_by_user_id = user_id_;
    t.created_at = now_;
    // A zero time falls back to now_; tests about the most recent default pass their own times.
    t.updated_at = updated == Time{} ? now_ : updated;
    InsertTemplate(ctx_, db(), t);
    return t;
  }
  // The caller gives the number instead of NextTemplateVersion, so a test can ask for a taken one
  // and see the unique error.
  TemplateVersion AddVersion(const Template& t, std::string_view locale, int64_t number) {
    TemplateVersion v;
    v.id = NewID();
    v.marina_id = t.marina_id;
    v.template_id = t.id;
    v.version = number;
    v.locale = locale;
    v.body_md = "# Titolo";
    v.page = JSON("{}");
    v.status = "draft";
    v.created_by_user_id = user_id_;
    v.created_at = now_;
    v.updated_at = now_;
    InsertTemplateVersion(ctx_, db(), v);
    return v;
  }
  // The order matters: the unique index refuses a second published version in a locale. Use it on
  // drafts only, because the old version is already retired when the second call returns false.
  bool Publish(const TemplateVersion& v, Time at) {
    SupersedePublishedVersion(ctx_, db(), marina_, v.template_id, v.locale, at);
    return PublishTemplateVersion(ctx_, db(), marina_, v.id, std::string(64, 'a'), user_id_,
                                  at);
  }
};
VORLO_STORE_SUITE(TemplateStoreTest);

TEST_P(TemplateStoreTest, TemplatesReadListAndDefaults) {
  // The codes go in as q-b, then q-a, so a sorted list cannot come from insertion order.
  Template a = AddTemplate(marina_, "quote", "q-b", true, now_);
  Template b = AddTemplate(marina_, "quote", "q-a", true, now_ + 1s);
  Template c = AddTemplate(marina_, "letter", "l", true);
  // This row has the latest update time of all and would win as default if the query ignored the
  // marina.
  AddTemplate(other_, "quote", "q-other", true, now_ + 5s);

  Template read = GetTemplate(ctx_, db(), marina_, a.id);
  EXPECT_EQ(read.code, "q-b");
  EXPECT_TRUE(read.is_default);
  EXPECT_EQ(read.created_by_user_id, user_id_);
  EXPECT_EQ(read.archived_at, Time{});
  EXPECT_EQ(read.created_at, now_);
  EXPECT_EQ(TplErrorOf([&] { GetTemplate(ctx_, db(), other_, a.id); }), "not found");
  EXPECT_EQ(TplErrorOf([&] { GetTemplate(ctx_, db(), marina_, "x"); }), "not found");
  // The code q-a belongs to a quote, yet a letter cannot take it: codes are unique across the
  // kinds of a marina.
  EXPECT_EQ(TplErrorOf([&] { AddTemplate(marina_, "letter", "q-a"); }), "unique");

  std::vector<std::string> codes;
  for (const Template& t : ListTemplates(ctx_, db(), marina_, "")) codes.push_back(t.code);
  // Kind sorts before code: "letter" comes ahead of "quote", then q-a ahead of q-b.
  EXPECT_EQ(codes, (std::vector<std::string>{"l", "q-a", "q-b"}));
  EXPECT_EQ(ListTemplates(ctx_, db(), marina_, "quote").size(), 2u);

  // Two live defaults: the most recently updated wins; an archived one never does.
  EXPECT_EQ(DefaultTemplate(ctx_, db(), marina_, "quote").id, b.id);
  b.archived_at = now_ + 2s;
  b.updated_at = now_ + 2s;
  // After this update b still has the later updated_at, so only its archiving can make a the
  // default.
  UpdateTemplate(ctx_, db(), marina_, 0, b);
  EXPECT_EQ(DefaultTemplate(ctx_, db(), marina_, "quote").id, a.id);

  ClearDefaultTemplates(ctx_, db(), marina_, "quote", a.id, now_ + 3s);
  EXPECT_TRUE(GetTemplate(ctx_, db(), marina_, a.id).is_default);
  Template cleared = GetTemplate(ctx_, db(), marina_, b.id);
  EXPECT_FALSE(cleared.is_default) << "archived templates are cleared too";
  // Inserted as 1, archived as 2, cleared as 3. The kept template a is not written at all and
  // stays at 1.
  EXPECT_EQ(cleared.version, 3);
  EXPECT_TRUE(GetTemplate(ctx_, db(), marina_, c.id).is_default) << "other kinds untouched";
  EXPECT_EQ(GetTemplate(ctx_, db(), marina_, a.id).version, 1);
  EXPECT_EQ(TplErrorOf([&] { DefaultTemplate(ctx_, db(), marina_, "contract_annual"); }),
            "not found");
}

TEST_P(TemplateStoreTest, UpdateNamesTheVersionItExpects) {
  Template t = AddTemplate(marina_, "quote", "q");
  t.name = "Preventivo";
  t.updated_at = now_ + 1s;
  UpdateTemplate(ctx_, db(), marina_, 0, t);  // 0: the record's own version
  EXPECT_EQ(t.version, 2);
  Template read = GetTemplate(ctx_, db(), marina_, t.id);
  EXPECT_EQ(read.name, "Preventivo");
  EXPECT_EQ(read.version, 2);

  Template stale = read;
  // The expected version 1 is compared with the stored 2; the record's own version 2 does not
  // count once a number is given.
  EXPECT_EQ(TplErrorOf([&] { UpdateTemplate(ctx_, db(), marina_, 1, stale); }),
            "version mismatch");
  EXPECT_EQ(stale.version, 2) << "a refused update leaves the record's version";
  Template ghost = read;
  // A fresh id tells a missing row from a stale one, although neither update finds a row to
  // change.
  ghost.id = NewID();
  EXPECT_EQ(TplErrorOf([&] { UpdateTemplate(ctx_, db(), marina_, 0, ghost); }), "not found");
  EXPECT_EQ(TplErrorOf([&] { UpdateTemplate(ctx_, db(), other_, 0, read); }), "not found");
}

TEST_P(TemplateStoreTest, VersionsNumberPerLocaleAndPublishOncePerLocale) {
  Template t = AddTemplate(marina_, "quote", "q");
  EXPECT_EQ(NextTemplateVersion(ctx_, db(), marina_, t.id, "it"), 1);
  TemplateVersion it1 = AddVersion(t, "it", 1);
  TemplateVersion it2 = AddVersion(t, "it", 2);
  TemplateVersion en1 = AddVersion(t, "en", 1);
  // Numbers 1 and 2 are taken in "it", so 3 is next; the "en" row does not count, and "de" starts
  // at 1.
  EXPECT_EQ(NextTemplateVersion(ctx_, db(), marina_, t.id, "it"), 3);
  EXPECT_EQ(NextTemplateVersion(ctx_, db(), marina_, t.id, "de"), 1);
  EXPECT_EQ(TplErrorOf([&] { AddVersion(t, "it", 2); }), "unique");

  std::vector<std::string> order;
  for (const TemplateVersion& v : ListTemplateVersions(ctx_, db(), marina_, t.id, ""))
    order.push_back(v.locale + std::to_string(v.version));
  EXPECT_EQ(order, (std::vector<std::string>{"en1", "it2", "it1"}));
  EXPECT_EQ(ListTemplateVersions(ctx_, db(), marina_, t.id, "it").size(), 2u);

  ASSERT_TRUE(Publish(it1, now_ + 1s));
  // Called directly, because Publish would first retire it1 and the reads below need it published.
  EXPECT_FALSE(PublishTemplateVersion(ctx_, db(), marina_, it1.id, "h", "", now_ + 2s))
      << "a published version is no draft";
  TemplateVersion pub = PublishedTemplateVersion(ctx_, db(), marina_, t.id, "it");
  EXPECT_EQ(pub.id, it1.id);
  EXPECT_EQ(pub.status, "published");
  EXPECT_EQ(pub.published_at, now_ + 1s);
  EXPECT_EQ(pub.published_by_user_id, user_id_);
  EXPECT_EQ(pub.page.Compact().bytes(), "{}");

  // Publishing a second draft without superseding the first is refused by the unique index.
  EXPECT_EQ(TplErrorOf([&] {
              PublishTemplateVersion(ctx_, db(), marina_, it2.id, "h", "", now_ + 2s);
            }),
            "unique");
  // This succeeds only because the refused attempt above left it2 a draft.
  ASSERT_TRUE(Publish(it2, now_ + 3s));
  EXPECT_EQ(GetTemplateVersion(ctx_, db(), marina_, t.id, 1, "it").status, "superseded");
  EXPECT_EQ(GetTemplateVersionByID(ctx_, db(), marina_, it2.id).published_by_user_id, user_id_);
  EXPECT_FALSE(PublishTemplateVersion(ctx_, db(), marina_, it1.id, "h", "", now_ + 4s))
      << "a superseded version stays superseded";
  // en1 was never published, and a draft does not count.
  EXPECT_EQ(TplErrorOf([&] { PublishedTemplateVersion(ctx_, db(), marina_, t.id, "en"); }),
            "not found");
  EXPECT_EQ(TplErrorOf([&] { GetTemplateVersionByID(ctx_, db(), other_, en1.id); }),
            "not found");
  EXPECT_EQ(TplErrorOf([&] { GetTemplateVersionByID(ctx_, db(), marina_, "bad"); }),
            "not found");

  Template bare = AddTemplate(marina_, "letter", "l");
  auto locales =
      PublishedTemplateLocales(ctx_, db(), marina_, {t.id, bare.id, "not-an-id"});
  // The template without versions and the malformed id are left out without an error. The size is
  // checked first, since operator[] below would add a missing key.
  EXPECT_EQ(locales.size(), 1u);
  EXPECT_EQ(locales[t.id], (std::map<std::string, int64_t>{{"it", 2}}));
  CountingRunner counting(db());
  EXPECT_TRUE(PublishedTemplateLocales(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
}

// The guard triggers: drafts are free; a published version may only become superseded with
// its content unchanged; a superseded one never changes; neither is deleted on its own.
TEST_P(TemplateStoreTest, PublishedVersionsAreFrozen) {
  // The setup gives one version in each state: draft, pub as published, and old as superseded.
  // Version en2 is there to retire old.
  Template t = AddTemplate(marina_, "quote", "q");
  TemplateVersion draft = AddVersion(t, "it", 1);
  TemplateVersion pub = AddVersion(t, "it", 2);
  TemplateVersion old = AddVersion(t, "en", 1);
  ASSERT_TRUE(Publish(old, now_));
  TemplateVersion en2 = AddVersion(t, "en", 2);
  ASSERT_TRUE(Publish(en2, now_));  // old is superseded now
  ASSERT_TRUE(Publish(pub, now_));

  auto exec = [&](std::string sql, const std::string& id) {
    return TplErrorOf([&] { db().Exec(ctx_, sql + " WHERE id = ?", {id}); });
  };
  struct Case {
    std::string sql;
    std::string id;
    std::string want;
  };
  // The rows run in order against the same data. Pub must stay published until the last row but
  // one, which retires it and may clear its publisher in the same statement; the draft is edited
  // first and deleted last.
  std::vector<Case> cases = {
      {"UPDATE template_versions SET body_md = 'x'", draft.id, ""},
      {"UPDATE template_versions SET body_md = 'x'", pub.id, "guard"},
      {"UPDATE template_versions SET header_md = 'x'", pub.id, "guard"},
      {"UPDATE template_versions SET footer_md = 'x'", pub.id, "guard"},
      {"UPDATE template_versions SET page = '{\"font_size_pt\":9}'", pub.id, "guard"},
      {"UPDATE template_versions SET sha256 = 'b'", pub.id, "guard"},
      {"UPDATE template_versions SET published_at = created_at", pub.id, "guard"},
      {"UPDATE template_versions SET status = 'draft'", pub.id, "guard"},
      {"UPDATE template_versions SET updated_at = created_at", old.id, "guard"},
      {"UPDATE template_versions SET status = 'superseded', body_md = 'x'", pub.id, "guard"},
      {"DELETE FROM template_versions", pub.id, "guard"},
      {"DELETE FROM template_versions", old.id, "guard"},
      {"UPDATE template_versions SET status = 'superseded', published_by_user_id = NULL",
       pub.id, ""},
      {"DELETE FROM template_versions", draft.id, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(exec(c.sql, c.id), c.want) << c.sql << " " << c.id;

  // The versions go with their template.
  db().Exec(ctx_, "DELETE FROM templates WHERE id = ?", {t.id});
  // The superseded rows go too, although deleting them directly was refused above.
  EXPECT_TRUE(ListTemplateVersions(ctx_, db(), marina_, t.id, "").empty());
}

}  // namespace
}  // namespace vorlo::store
