/*
 * Seeds a running server in two ways. The revenue class, the two items and the paired device are
 * inserted straight into the database with fresh ids, so no catalogue or pairing request is made.
 * The billing settings then go through the HTTP API as a read followed by a conditional write,
 * which needs a client that is already logged in. The device row must exist before that write,
 * because the settings refer to it by id.
 */
#include "cmd/e2e/desk.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "crypto/secret.h"
#include "store/db/types.h"

namespace vorlo::cmd::e2e {

BridgeDesk SeedBridgeDesk(Client& c, store::DB& db) {
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());
  BridgeDesk d{store::NewID(), store::NewID(), store::NewID(),
               "vo_dev_0123abcd_" + std::string(43, 'A')};
  const std::string rc = store::NewID();
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
               "VALUES (?, ?, 'RC1', '{\"it\": \"Servizi\"}', ?, ?)",
          {rc, c.MarinaID(), now, now});
  // Rates are in basis points: 2200 is 22 % and 1000 is 10 %. Both items share the revenue class
  // inserted above, so that insert comes first.
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'GHIA', "
               "'{\"it\": \"Ghiaccio\"}', 'product', 'piece', 2200, ?, ?, ?), (?, ?, 'MAPP', "
               "'{\"it\": \"Mappa\"}', 'product', 'piece', 1000, ?, ?, ?)",
          {d.item22, c.MarinaID(), rc, now, now, d.item10, c.MarinaID(), rc, now, now});
  const std::string owner =
      db.QueryRow(ctx, "SELECT id FROM users WHERE email = ?", {std::string(kOwnerEmail)})
          ->Text(0);
  // The row keeps the first 15 characters, "vo_dev_0123abcd", and the SHA-256 of the whole token;
  // the token itself is handed back only in the result.
  db.Exec(ctx, "INSERT INTO devices (id, marina_id, user_id, name, platform, kind, token_prefix, "
               "token_hash, created_at, updated_at) VALUES (?, ?, ?, 'Cassa', 'windows', "
               "'desktop', ?, ?, ?, ?)",
          {d.device_id, c.MarinaID(), owner, d.token.substr(0, 15), crypto::SHA256Hex(d.token),
           now, now});

  const std::string m = c.MarinaPath();
  Response got = c.Get(m + "/billing-settings");
  if (got.status != 200) throw std::runtime_error("billing settings: " + got.body);
  nlohmann::json settings = nlohmann::json::parse(got.body);
  nlohmann::json in;
  // Carries the current values over unchanged, so the write alters only the two fiscal fields set
  // below.
  for (const char* k : {"arrears_policy", "auto_payment_request", "default_due_days",
                        "export_reminder_days", "origin_items", "receipt_footer", "reminder_hour",
                        "reminder_policy", "sepa_lead_days"}) {
    in[k] = settings[k];
  }
  in["fiscal_driver"] = "bridge";
  in["fiscal_bridge_device_id"] = d.device_id;
  // If-Match sends back the ETag of the settings just read, tying the write to that version.
  Response put = c.Put(m + "/billing-settings", in.dump(), {{"If-Match", got.Header("ETag")}});
  if (put.status != 200) throw std::runtime_error("fiscal bridge: " + put.body);
  return d;
}

}  // namespace vorlo::cmd::e2e
