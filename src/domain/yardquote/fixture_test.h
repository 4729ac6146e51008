// The fixture of the yard-quote service tests: a migrated database on either engine, the
// service over it and an owner of the fixture's marina.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/yardquote/service.h"

namespace vorlo::yardquote::testing {

class YardServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    const std::string user = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                    "(?, 'o@porto.it', 'Owner', ?, ?)",
              {user, now_, now_});
    owner_ = auth::Principal{.kind = "user", .user_id = user,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }

  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  // "field:code" of a validation error, "code field ref" of formula issues, the message of any
  // other error, or "<no error>".
  template <class F>
  std::vector<std::string> Outcome(F&& fn) {
    std::vector<std::string> out;
    try {
      fn();
      out.push_back("<no error>");
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auth::FieldError& f : v->fields) out.push_back(f.field + ":" + f.code);
      } else if (auto* fe = errors::As<FormulaError>(e)) {
        for (const Issue& i : fe->issues) out.push_back(i.code + " " + i.field + " " + i.ref);
      } else {
        out.push_back(e.what());
      }
    }
    return out;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
};

}  // namespace vorlo::yardquote::testing
