// What the report walks share: the body of an answer of the expected status, the check of a
// problem answer, and looking for a key anywhere in an answer, so a walk can prove that a caller
// without reports.all sees no money field at any depth.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd::e2e {

// The parsed body; a failure when the status differs.
inline nlohmann::json ReportBody(const Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return nlohmann::json::parse(r.body, nullptr, false);
}

// A problem of `type` with `status`; with `field`, its first field error names it.
inline void ReportProblem(const Response& r, int status, std::string_view type,
                          std::string_view field = {}) {
  EXPECT_EQ(r.status, status) << r.body;
  nlohmann::json doc = nlohmann::json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
  if (!field.empty()) {
    ASSERT_TRUE(doc.contains("errors")) << r.body;
    EXPECT_EQ(doc["errors"][0]["field"], field) << r.body;
  }
}

// What `SeedTwoCharges` makes: items ORM and SRV, customer K and K's two manual charges.
struct TwoCharges {
  std::string orm, srv, customer;
  nlohmann::json one, two;  // the answers of the two creations
};

// Items ORM (a berth fee by the night at 22 %, of class `orm_class`) and SRV (a service by the
// piece at 10 %, of class `srv_class`), customer K "Ada Neri", and K's two manual charges: one
// night of ORM at 300.00 served from `day(-9)` to `day(20)` and due on `day(30)`, one SRV at
// 50.00 with the default dates.
template <class Day>
TwoCharges SeedTwoCharges(Server& server, Client& c, const std::string& orm_class,
                          const std::string& srv_class, Day day) {
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());
  TwoCharges out{store::NewID(), store::NewID(), store::NewID(), {}, {}};
  server.db().Exec(
      ctx,
      "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
      "revenue_class_id, created_at, updated_at) VALUES "
      "(?, ?, 'ORM', '{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?), "
      "(?, ?, 'SRV', '{\"it\": \"Servizio\"}', 'service', 'piece', 1000, ?, ?, ?)",
      {out.orm, c.MarinaID(), orm_class, now, now, out.srv, c.MarinaID(), srv_class, now, now});
  server.db().Exec(ctx,
                   "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
                   "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', ?, ?)",
                   {out.customer, c.MarinaID(), now, now});
  const std::string m = c.MarinaPath();
  out.one = ReportBody(c.Post(m + "/charges",
                              nlohmann::json({{"origin_type", "manual"},
                                              {"customer_id", out.customer},
                                              {"due_on", day(30)},
                                              {"lines",
                                               {{{"item_id", out.orm},
                                                 {"qty_milli", 1000},
                                                 {"unit_cents", 30000},
                                                 {"service_from", day(-9)},
                                                 {"service_to", day(20)}}}}})
                                  .dump()),
                       201);
  out.two = ReportBody(
      c.Post(m + "/charges",
             nlohmann::json({{"origin_type", "manual"},
                             {"customer_id", out.customer},
                             {"lines",
                              {{{"item_id", out.srv}, {"qty_milli", 1000}, {"unit_cents", 5000}}}}})
                 .dump()),
      201);
  return out;
}

// Whether `key` names a member of any object of the document, at any depth.
inline bool HasKeyAnywhere(const nlohmann::json& j, std::string_view key) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == key || HasKeyAnywhere(it.value(), key)) return true;
    }
  } else if (j.is_array()) {
    for (const nlohmann::json& e : j) {
      if (HasKeyAnywhere(e, key)) return true;
    }
  }
  return false;
}

}  // namespace vorlo::cmd::e2e
