#include "domain/auth/import_access.h"

#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/auth/principal.h"

namespace vorlo::auth {
namespace {

// Without a principal an import may do nothing and acts as the system; with one, the checks
// are the accounts service's own, so both read the same grants.
TEST(ImportCaller, MissingPrincipalRefusesAndActsAsSystem) {
  auto caller = ImportCallerFor(nullptr);
  EXPECT_FALSE(caller->Can("org", "marina", "customers.read"));
  EXPECT_EQ(caller->UserID(), "");
  EXPECT_EQ(caller->AuditActor().type, "system");
  EXPECT_TRUE(errors::Is(caller->NotFound(), kErrNotFound));
  EXPECT_TRUE(errors::Is(caller->Forbidden(), kErrForbidden));
}

TEST(ImportCaller, PrincipalGrantsDecide) {
  Principal p;
  p.kind = "user";
  p.user_id = "u1";
  p.grants = {{"org", "", Role::kOwner}};
  auto caller = ImportCallerFor(&p);
  EXPECT_TRUE(caller->Can("org", "marina", "customers.read"));
  EXPECT_FALSE(caller->Can("other", "marina", "customers.read"));
  EXPECT_EQ(caller->UserID(), "u1");
  EXPECT_EQ(caller->AuditActor().type, "user");
  EXPECT_EQ(caller->AuditActor().id, "u1");
}

}  // namespace
}  // namespace vorlo::auth
