/*
 * Checks that errors keep their identity and payload through wrapping. Hand-made database errors
 * stand for both engines, so no database is needed; they are wrapped, mapped and then examined for
 * sentinel, cause and failure code.
 */
#include "domain/docs/errors.h"

#include <gtest/gtest.h>

#include <memory>

#include "store/db/errors.h"

namespace vorlo::docs {
namespace {

// Builds the error a trigger's refusal would give on the chosen engine. The message is needed
// twice, so it is copied into the payload before being moved into the error.
Error DocsEngineError(store::DBError::Engine engine, std::string message) {
  auto info = std::make_shared<store::DBError>();
  info->engine = engine;
  info->message = message;
  if (engine == store::DBError::Engine::kPostgres) {
    info->sqlstate = "P0001";
  } else {
    info->sqlite_code = 1811;  // SQLITE_CONSTRAINT_TRIGGER
  }
  return Error(std::move(message)).WithPayload(std::move(info));
}

TEST(DocsMapImmutable, GuardsOfTemplatesAndDocumentsOnly) {
  using Engine = store::DBError::Engine;
  struct Case {
    Engine engine;
    std::string message;
    bool immutable;
  };
  const Case cases[] = {
      {Engine::kSQLite, "template_version_immutable", true},
      {Engine::kPostgres, "template_version_immutable", true},
      {Engine::kSQLite, "document_immutable", true},
      {Engine::kPostgres, "document_immutable", true},
      // The price-list guard is the store's own and answers as such.
      {Engine::kPostgres, "price_list_immutable", false},
      {Engine::kSQLite, "CHECK constraint failed", false},
  };
  for (const Case& c : cases) {
    Error raw = DocsEngineError(c.engine, c.message);
    // Wrapped before mapping, so the guard must be recognised below the top of the chain.
    Error mapped = MapImmutable(errors::Wrap("docs: publish", raw));
    EXPECT_EQ(errors::Is(mapped, kErrImmutable), c.immutable) << c.message;
    // The store has a sentinel with the same name; the two are different identities and must not
    // be confused.
    EXPECT_FALSE(errors::Is(mapped, store::kErrImmutable)) << c.message;
    EXPECT_NE(errors::As<store::DBError>(mapped), nullptr) << "the database error is kept";
  }
}

TEST(DocsTemplateError, CarriesIssuesAndClassifies) {
  Error e = MakeTemplateError({{1, 3, "unknown_path", "customer.nme"},
                               {2, 1, "header.unclosed_block", ""}});
  EXPECT_EQ(e.message(), "docs: template invalid: 2 issue(s)");
  Error wrapped = errors::Wrap("docs: create version", e);
  EXPECT_TRUE(errors::Is(wrapped, kErrTemplateInvalid));
  const TemplateError* payload = errors::As<TemplateError>(wrapped);
  ASSERT_NE(payload, nullptr);
  ASSERT_EQ(payload->issues.size(), 2u);
  EXPECT_EQ(payload->issues[1].code, "header.unclosed_block");

  EXPECT_EQ(ErrorCode(wrapped), "template_invalid");
  // The bare sentinel, without a payload, is classified too.
  EXPECT_EQ(ErrorCode(Error(kErrTemplateInvalid)), "template_invalid");
  EXPECT_EQ(ErrorCode(errors::Wrap("docs: render", Error(kErrTemplateLimits))),
            "template_limits");
  // An error with neither sentinel falls through to the general code.
  EXPECT_EQ(ErrorCode(Error("pdf: broken")), "render_failed");
}

}  // namespace
}  // namespace vorlo::docs
