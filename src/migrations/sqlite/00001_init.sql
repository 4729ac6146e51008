-- Identity (organisations, marinas, users, TOTP, recovery codes, memberships, sessions,
-- password reset tokens, API keys, devices, pairing codes), idempotency keys, the insert-only
-- audit log, the outbox; webhook endpoints and deliveries, the message log.
--
-- Schema conventions (every migration follows them):
-- * Primary key `id` TEXT holding a UUID version 7 written by the application; linking,
--   per-night and per-slot tables are keyed by their natural columns, per-marina settings by
--   marina_id.
-- * Marina-owned tables: marina_id REFERENCES marinas ON DELETE CASCADE, UNIQUE (id, marina_id),
--   and references to other marina-owned rows as composite keys (other_id, marina_id).
-- * Self references and references that close a cycle are DEFERRABLE INITIALLY DEFERRED;
--   foreign keys are declared inline.
-- * Versioned rows carry version INTEGER NOT NULL DEFAULT 1; created_at and updated_at are
--   TIMESTAMP text "YYYY-MM-DD HH:MM:SS.ffffff+00:00" written by the application.
-- * Enumerations: TEXT with a CHECK of lower-case values. Widening one edits the stored table
--   text: PRAGMA writable_schema = ON, UPDATE sqlite_schema replacing the exact old fragment,
--   PRAGMA writable_schema = RESET, then at least one DDL statement (the migration's own, or
--   CREATE and DROP of vorlo_schema_bump (id INTEGER)) so that other connections reload.
-- * Amounts in integer cents, rates in basis points, quantities in thousandths. JSON columns
--   TEXT, booleans INTEGER CHECK (x IN (0, 1)), bytes BLOB, text lengths with length; "no
--   marina" in unique expressions is the empty text.
-- * Indexes end in _idx, unique ones in _uidx.
-- * Guard triggers: one BEFORE trigger per guarded operation (<table>_<guard>_insert, _update,
--   _delete) with a WHEN condition, aborting with RAISE(ABORT, '<guard text>').

-- +vorlo Up
CREATE TABLE organizations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 200),
  vat_number TEXT,
  fiscal_code TEXT,
  billing_address TEXT NOT NULL DEFAULT '{}',
  sdi_code TEXT,
  pec TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX organizations_name_idx ON organizations (name);

CREATE TABLE marinas (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE RESTRICT,
  slug TEXT NOT NULL UNIQUE CHECK (length(slug) BETWEEN 3 AND 63 AND slug = lower(slug)),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 200),
  kind TEXT NOT NULL DEFAULT 'marina' CHECK (kind IN ('marina', 'yard', 'both')),
  timezone TEXT NOT NULL DEFAULT 'Europe/Rome',
  currency TEXT NOT NULL DEFAULT 'EUR' CHECK (length(currency) = 3),
  default_locale TEXT NOT NULL DEFAULT 'it',
  locales TEXT NOT NULL DEFAULT '["it"]',
  contacts TEXT NOT NULL DEFAULT '{}',
  address TEXT NOT NULL DEFAULT '{}',
  geo TEXT,
  concession_ref TEXT,
  concession_expires_on DATE,
  settings TEXT NOT NULL DEFAULT '{}',
  settings_version INTEGER NOT NULL DEFAULT 1,
  theme TEXT NOT NULL DEFAULT '{}',
  booking_enabled INTEGER NOT NULL DEFAULT 0 CHECK (booking_enabled IN (0, 1)),
  allowed_embed_origins TEXT NOT NULL DEFAULT '[]',
  version INTEGER NOT NULL DEFAULT 1,
  archived_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, organization_id)
);
CREATE INDEX marinas_organization_id_idx ON marinas (organization_id);

CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE CHECK (length(email) BETWEEN 3 AND 254 AND email = lower(email)),
  password_hash TEXT,
  name TEXT NOT NULL,
  locale TEXT NOT NULL DEFAULT 'it',
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  password_changed_at TIMESTAMP,
  last_login_at TIMESTAMP,
  -- A new random text whenever what a principal of this user holds changes (a membership added,
  -- removed or given another role, the second factor enrolled or removed): a process that keeps
  -- the principal compares it on every request.
  access_stamp TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);

-- Identity: the second factor, memberships, sign-in sessions, reset tokens and the credentials
-- of machines. Tokens, codes and keys are kept as hashes only; the TOTP secret as key-ring
-- ciphertext.
CREATE TABLE user_totp (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL UNIQUE REFERENCES users (id) ON DELETE CASCADE,
  secret_enc TEXT NOT NULL,
  confirmed_at TIMESTAMP,
  last_step INTEGER NOT NULL DEFAULT 0,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);

CREATE TABLE recovery_codes (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL UNIQUE,
  used_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX recovery_codes_user_id_idx ON recovery_codes (user_id);

-- A NULL marina_id is a membership of the whole organisation; a marina membership must name
-- the marina's own organisation.
CREATE TABLE memberships (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
  marina_id TEXT,
  role TEXT NOT NULL CHECK (role IN ('owner', 'director', 'office', 'accounting', 'dock',
                                     'yard_mgr', 'yard', 'rental', 'viewer')),
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  FOREIGN KEY (marina_id, organization_id) REFERENCES marinas (id, organization_id)
    ON DELETE CASCADE
);
CREATE UNIQUE INDEX memberships_user_scope_uidx
  ON memberships (user_id, organization_id, COALESCE(marina_id, ''));
CREATE INDEX memberships_marina_id_idx ON memberships (marina_id);
CREATE INDEX memberships_organization_id_idx ON memberships (organization_id);

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  totp_verified INTEGER NOT NULL DEFAULT 0 CHECK (totp_verified IN (0, 1)),
  expires_at TIMESTAMP NOT NULL,
  idle_expires_at TIMESTAMP NOT NULL,
  last_seen_at TIMESTAMP NOT NULL,
  ip TEXT NOT NULL DEFAULT '',
  user_agent TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX sessions_user_id_idx ON sessions (user_id);
CREATE INDEX sessions_expires_at_idx ON sessions (expires_at);

-- Tokens that let a user set a password: after a reset request or an invitation.
CREATE TABLE password_reset_tokens (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  purpose TEXT NOT NULL CHECK (purpose IN ('reset', 'invite')),
  expires_at TIMESTAMP NOT NULL,
  used_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX password_reset_tokens_user_id_idx ON password_reset_tokens (user_id);
CREATE INDEX password_reset_tokens_expires_at_idx ON password_reset_tokens (expires_at);

CREATE TABLE api_keys (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 100),
  prefix TEXT NOT NULL UNIQUE,
  key_hash TEXT NOT NULL UNIQUE,
  scopes TEXT NOT NULL DEFAULT '[]',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  expires_at TIMESTAMP,
  last_used_at TIMESTAMP,
  revoked_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX api_keys_marina_id_idx ON api_keys (marina_id);

-- pairing_code_id has no foreign key: the code is cleaned up long before the device goes.
CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 100),
  platform TEXT NOT NULL
    CHECK (platform IN ('ios', 'android', 'windows', 'macos', 'linux', 'other')),
  kind TEXT NOT NULL CHECK (kind IN ('mobile', 'desktop')),
  app_version TEXT,
  token_prefix TEXT NOT NULL UNIQUE,
  token_hash TEXT NOT NULL UNIQUE,
  pairing_code_id TEXT,
  last_used_at TIMESTAMP,
  revoked_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX devices_marina_id_idx ON devices (marina_id);
CREATE INDEX devices_user_id_idx ON devices (user_id);

CREATE TABLE pairing_codes (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  kind TEXT CHECK (kind IN ('mobile', 'desktop')),
  code_hash TEXT NOT NULL UNIQUE,
  expires_at TIMESTAMP NOT NULL,
  used_at TIMESTAMP,
  device_id TEXT REFERENCES devices (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX pairing_codes_marina_id_idx ON pairing_codes (marina_id);
CREATE INDEX pairing_codes_expires_at_idx ON pairing_codes (expires_at);
-- End of identity.

-- A request in progress or its stored answer, per caller scope and client key.
CREATE TABLE idempotency_keys (
  id TEXT PRIMARY KEY,
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('in_progress', 'completed')),
  response_status INTEGER,
  response_content_type TEXT,
  response_body BLOB,
  expires_at TIMESTAMP NOT NULL,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (scope, key)
);
CREATE INDEX idempotency_keys_expires_at_idx ON idempotency_keys (expires_at);

-- No foreign keys: entries outlive what they describe.
CREATE TABLE audit_log (
  id TEXT PRIMARY KEY,
  organization_id TEXT,
  marina_id TEXT,
  actor_type TEXT NOT NULL CHECK (actor_type IN ('user', 'api_key', 'device', 'system')),
  actor_id TEXT,
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT,
  diff TEXT,
  request_id TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMP NOT NULL
);
CREATE INDEX audit_log_marina_created_idx ON audit_log (marina_id, created_at);
CREATE INDEX audit_log_org_created_idx ON audit_log (organization_id, created_at);
CREATE INDEX audit_log_entity_idx ON audit_log (entity_type, entity_id);

-- +vorlo StatementBegin
CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is insert-only');
END;
-- +vorlo StatementEnd
-- +vorlo StatementBegin
CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is insert-only');
END;
-- +vorlo StatementEnd

-- The transactional outbox: written in the transaction of the change it announces.
CREATE TABLE outbox_events (
  id TEXT PRIMARY KEY,
  organization_id TEXT,
  marina_id TEXT,
  type TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  payload TEXT NOT NULL,
  occurred_at TIMESTAMP NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TIMESTAMP,
  locked_until TIMESTAMP,
  last_error TEXT,
  dispatched_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX outbox_events_pending_idx ON outbox_events (id) WHERE dispatched_at IS NULL;
-- The claim's due rows: those that never failed (next_attempt_at NULL) in id order, and those
-- whose retry has come, by their due time. Rows waiting for a retry hours away sit past the
-- range the claim reads, however many a failing sink leaves behind.
CREATE INDEX outbox_events_due_idx ON outbox_events (next_attempt_at, id) WHERE dispatched_at IS NULL;
CREATE INDEX outbox_events_marina_created_idx ON outbox_events (marina_id, created_at);

-- The mail queue: one row per outgoing e-mail, written in the transaction of the change that
-- caused it. Recipient and rendering data are key-ring ciphertext bound to the row id.
CREATE TABLE message_log (
  id TEXT PRIMARY KEY,
  marina_id TEXT REFERENCES marinas (id) ON DELETE CASCADE,
  user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  channel TEXT NOT NULL DEFAULT 'email' CHECK (channel IN ('email')),
  template TEXT NOT NULL,
  locale TEXT NOT NULL DEFAULT 'it',
  recipient_hash TEXT NOT NULL,
  recipient_enc TEXT NOT NULL,
  payload_enc TEXT NOT NULL,
  dedupe_key TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued'
    CHECK (status IN ('queued', 'sending', 'sent', 'failed', 'cancelled')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TIMESTAMP,
  locked_until TIMESTAMP,
  last_error TEXT,
  provider_message_id TEXT,
  sent_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
-- A dedupe key is unique within a marina; the mails of no marina share one key space.
CREATE UNIQUE INDEX message_log_dedupe_uidx ON message_log (COALESCE(marina_id, ''), dedupe_key);
CREATE INDEX message_log_due_idx ON message_log (next_attempt_at) WHERE status = 'queued';
CREATE INDEX message_log_marina_created_idx ON message_log (marina_id, created_at);

-- Outgoing webhook endpoints of a marina; secrets sealed with the key ring.
CREATE TABLE webhook_endpoints (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  secret_enc TEXT NOT NULL,
  previous_secret_enc TEXT,
  previous_secret_expires_at TIMESTAMP,
  events TEXT NOT NULL DEFAULT '[]',
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  consecutive_failures INTEGER NOT NULL DEFAULT 0,
  disabled_at TIMESTAMP,
  disabled_reason TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX webhook_endpoints_marina_id_idx ON webhook_endpoints (marina_id);

-- One row per endpoint and event: the delivery queue and the record of its attempts.
CREATE TABLE webhook_deliveries (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  endpoint_id TEXT NOT NULL REFERENCES webhook_endpoints (id) ON DELETE CASCADE,
  event_id TEXT NOT NULL REFERENCES outbox_events (id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'delivered', 'failed')),
  attempts INTEGER NOT NULL DEFAULT 0,
  last_status_code INTEGER,
  last_error TEXT,
  response_excerpt TEXT,
  first_attempt_at TIMESTAMP,
  next_attempt_at TIMESTAMP NOT NULL,
  locked_until TIMESTAMP,
  delivered_at TIMESTAMP,
  failed_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE UNIQUE INDEX webhook_deliveries_endpoint_event_uidx ON webhook_deliveries (endpoint_id, event_id);
CREATE INDEX webhook_deliveries_due_idx ON webhook_deliveries (next_attempt_at) WHERE status = 'pending';
CREATE INDEX webhook_deliveries_endpoint_created_idx ON webhook_deliveries (marina_id, endpoint_id, created_at);

-- +vorlo Down
DROP TABLE IF EXISTS webhook_deliveries;
DROP TABLE IF EXISTS webhook_endpoints;
DROP TABLE IF EXISTS message_log;
DROP TABLE IF EXISTS outbox_events;
DROP TABLE IF EXISTS audit_log;
DROP TABLE IF EXISTS idempotency_keys;
DROP TABLE IF EXISTS pairing_codes;
DROP TABLE IF EXISTS devices;
DROP TABLE IF EXISTS api_keys;
DROP TABLE IF EXISTS password_reset_tokens;
DROP TABLE IF EXISTS sessions;
DROP TABLE IF EXISTS memberships;
DROP TABLE IF EXISTS recovery_codes;
DROP TABLE IF EXISTS user_totp;
DROP TABLE IF EXISTS users;
DROP TABLE IF EXISTS marinas;
DROP TABLE IF EXISTS organizations;
