-- Identity (organisations, marinas, users, TOTP, recovery codes, memberships, sessions,
-- password reset tokens, API keys, devices, pairing codes), idempotency keys, the insert-only
-- audit log, the outbox; webhook endpoints and deliveries, the message log.
--
-- Schema conventions (every migration follows them):
-- * Primary key `id` UUID (version 7, written by the application); linking, per-night and
--   per-slot tables are keyed by their natural columns, per-marina settings by marina_id.
-- * Marina-owned tables: marina_id REFERENCES marinas ON DELETE CASCADE, UNIQUE (id, marina_id),
--   and references to other marina-owned rows as composite keys (other_id, marina_id).
-- * Self references and references that close a cycle are DEFERRABLE INITIALLY DEFERRED;
--   forward references are added by ALTER TABLE once both tables exist.
-- * Versioned rows carry version INTEGER NOT NULL DEFAULT 1; created_at and updated_at are
--   TIMESTAMPTZ written by the application.
-- * Enumerations: TEXT with a named CHECK (<table>_<column>_check) of lower-case values;
--   widening one drops and re-adds the constraint. Amounts in integer cents, rates in basis
--   points, quantities in thousandths. JSON columns JSONB, booleans BOOLEAN, bytes BYTEA,
--   text lengths in checks with char_length; "no marina" in unique expressions is the nil UUID.
-- * Indexes end in _idx, unique ones in _uidx.
-- * Guard triggers: a BEFORE ... FOR EACH ROW trigger calling a PL/pgSQL function vorlo_...
--   that raises the guard text (SQLSTATE P0001).

-- +vorlo Up
CREATE TABLE organizations (
  id UUID PRIMARY KEY,
  name TEXT NOT NULL CONSTRAINT organizations_name_check CHECK (char_length(name) BETWEEN 1 AND 200),
  vat_number TEXT,
  fiscal_code TEXT,
  billing_address JSONB NOT NULL DEFAULT '{}',
  sdi_code TEXT,
  pec TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX organizations_name_idx ON organizations (name);

CREATE TABLE marinas (
  id UUID PRIMARY KEY,
  organization_id UUID NOT NULL REFERENCES organizations (id) ON DELETE RESTRICT,
  slug TEXT NOT NULL UNIQUE
    CONSTRAINT marinas_slug_check CHECK (char_length(slug) BETWEEN 3 AND 63 AND slug = lower(slug)),
  name TEXT NOT NULL CONSTRAINT marinas_name_check CHECK (char_length(name) BETWEEN 1 AND 200),
  kind TEXT NOT NULL DEFAULT 'marina' CONSTRAINT marinas_kind_check CHECK (kind IN ('marina', 'yard', 'both')),
  timezone TEXT NOT NULL DEFAULT 'Europe/Rome',
  currency TEXT NOT NULL DEFAULT 'EUR' CONSTRAINT marinas_currency_check CHECK (char_length(currency) = 3),
  default_locale TEXT NOT NULL DEFAULT 'it',
  locales JSONB NOT NULL DEFAULT '["it"]',
  contacts JSONB NOT NULL DEFAULT '{}',
  address JSONB NOT NULL DEFAULT '{}',
  geo JSONB,
  concession_ref TEXT,
  concession_expires_on DATE,
  settings JSONB NOT NULL DEFAULT '{}',
  settings_version INTEGER NOT NULL DEFAULT 1,
  theme JSONB NOT NULL DEFAULT '{}',
  booking_enabled BOOLEAN NOT NULL DEFAULT false,
  allowed_embed_origins JSONB NOT NULL DEFAULT '[]',
  version INTEGER NOT NULL DEFAULT 1,
  archived_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, organization_id)
);
CREATE INDEX marinas_organization_id_idx ON marinas (organization_id);

CREATE TABLE users (
  id UUID PRIMARY KEY,
  email TEXT NOT NULL UNIQUE
    CONSTRAINT users_email_check CHECK (char_length(email) BETWEEN 3 AND 254 AND email = lower(email)),
  password_hash TEXT,
  name TEXT NOT NULL,
  locale TEXT NOT NULL DEFAULT 'it',
  active BOOLEAN NOT NULL DEFAULT true,
  password_changed_at TIMESTAMPTZ,
  last_login_at TIMESTAMPTZ,
  -- A new random text whenever what a principal of this user holds changes (a membership added,
  -- removed or given another role, the second factor enrolled or removed): a process that keeps
  -- the principal compares it on every request.
  access_stamp TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);

-- Identity: the second factor, memberships, sign-in sessions, reset tokens and the credentials
-- of machines. Tokens, codes and keys are kept as hashes only; the TOTP secret as key-ring
-- ciphertext.
CREATE TABLE user_totp (
  id UUID PRIMARY KEY,
  user_id UUID NOT NULL UNIQUE REFERENCES users (id) ON DELETE CASCADE,
  secret_enc TEXT NOT NULL,
  confirmed_at TIMESTAMPTZ,
  last_step BIGINT NOT NULL DEFAULT 0,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);

CREATE TABLE recovery_codes (
  id UUID PRIMARY KEY,
  user_id UUID NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL UNIQUE,
  used_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX recovery_codes_user_id_idx ON recovery_codes (user_id);

-- A NULL marina_id is a membership of the whole organisation; a marina membership must name
-- the marina's own organisation.
CREATE TABLE memberships (
  id UUID PRIMARY KEY,
  user_id UUID NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  organization_id UUID NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
  marina_id UUID,
  role TEXT NOT NULL
    CONSTRAINT memberships_role_check CHECK (role IN ('owner', 'director', 'office', 'accounting',
                                                     'dock', 'yard_mgr', 'yard', 'rental', 'viewer')),
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  FOREIGN KEY (marina_id, organization_id) REFERENCES marinas (id, organization_id)
    ON DELETE CASCADE
);
CREATE UNIQUE INDEX memberships_user_scope_uidx
  ON memberships (user_id, organization_id,
                  COALESCE(marina_id, '00000000-0000-0000-0000-000000000000'::uuid));
CREATE INDEX memberships_marina_id_idx ON memberships (marina_id);
CREATE INDEX memberships_organization_id_idx ON memberships (organization_id);

CREATE TABLE sessions (
  id UUID PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  user_id UUID NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  totp_verified BOOLEAN NOT NULL DEFAULT false,
  expires_at TIMESTAMPTZ NOT NULL,
  idle_expires_at TIMESTAMPTZ NOT NULL,
  last_seen_at TIMESTAMPTZ NOT NULL,
  ip TEXT NOT NULL DEFAULT '',
  user_agent TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX sessions_user_id_idx ON sessions (user_id);
CREATE INDEX sessions_expires_at_idx ON sessions (expires_at);

-- Tokens that let a user set a password: after a reset request or an invitation.
CREATE TABLE password_reset_tokens (
  id UUID PRIMARY KEY,
  user_id UUID NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  purpose TEXT NOT NULL
    CONSTRAINT password_reset_tokens_purpose_check CHECK (purpose IN ('reset', 'invite')),
  expires_at TIMESTAMPTZ NOT NULL,
  used_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX password_reset_tokens_user_id_idx ON password_reset_tokens (user_id);
CREATE INDEX password_reset_tokens_expires_at_idx ON password_reset_tokens (expires_at);

CREATE TABLE api_keys (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  name TEXT NOT NULL CONSTRAINT api_keys_name_check CHECK (char_length(name) BETWEEN 1 AND 100),
  prefix TEXT NOT NULL UNIQUE,
  key_hash TEXT NOT NULL UNIQUE,
  scopes JSONB NOT NULL DEFAULT '[]',
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  expires_at TIMESTAMPTZ,
  last_used_at TIMESTAMPTZ,
  revoked_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX api_keys_marina_id_idx ON api_keys (marina_id);

-- pairing_code_id has no foreign key: the code is cleaned up long before the device goes.
CREATE TABLE devices (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  user_id UUID NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  name TEXT NOT NULL CONSTRAINT devices_name_check CHECK (char_length(name) BETWEEN 1 AND 100),
  platform TEXT NOT NULL
    CONSTRAINT devices_platform_check
      CHECK (platform IN ('ios', 'android', 'windows', 'macos', 'linux', 'other')),
  kind TEXT NOT NULL CONSTRAINT devices_kind_check CHECK (kind IN ('mobile', 'desktop')),
  app_version TEXT,
  token_prefix TEXT NOT NULL UNIQUE,
  token_hash TEXT NOT NULL UNIQUE,
  pairing_code_id UUID,
  last_used_at TIMESTAMPTZ,
  revoked_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX devices_marina_id_idx ON devices (marina_id);
CREATE INDEX devices_user_id_idx ON devices (user_id);

CREATE TABLE pairing_codes (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  user_id UUID NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  kind TEXT CONSTRAINT pairing_codes_kind_check CHECK (kind IN ('mobile', 'desktop')),
  code_hash TEXT NOT NULL UNIQUE,
  expires_at TIMESTAMPTZ NOT NULL,
  used_at TIMESTAMPTZ,
  device_id UUID REFERENCES devices (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX pairing_codes_marina_id_idx ON pairing_codes (marina_id);
CREATE INDEX pairing_codes_expires_at_idx ON pairing_codes (expires_at);
-- End of identity.

-- A request in progress or its stored answer, per caller scope and client key.
CREATE TABLE idempotency_keys (
  id UUID PRIMARY KEY,
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  state TEXT NOT NULL CONSTRAINT idempotency_keys_state_check CHECK (state IN ('in_progress', 'completed')),
  response_status INTEGER,
  response_content_type TEXT,
  response_body BYTEA,
  expires_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (scope, key)
);
CREATE INDEX idempotency_keys_expires_at_idx ON idempotency_keys (expires_at);

-- No foreign keys: entries outlive what they describe.
CREATE TABLE audit_log (
  id UUID PRIMARY KEY,
  organization_id UUID,
  marina_id UUID,
  actor_type TEXT NOT NULL
    CONSTRAINT audit_log_actor_type_check CHECK (actor_type IN ('user', 'api_key', 'device', 'system')),
  actor_id TEXT,
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT,
  diff JSONB,
  request_id TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX audit_log_marina_created_idx ON audit_log (marina_id, created_at);
CREATE INDEX audit_log_org_created_idx ON audit_log (organization_id, created_at);
CREATE INDEX audit_log_entity_idx ON audit_log (entity_type, entity_id);

-- +vorlo StatementBegin
CREATE FUNCTION vorlo_audit_log_insert_only() RETURNS trigger AS $$
BEGIN
  RAISE EXCEPTION 'audit_log is insert-only';
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER audit_log_no_update_delete BEFORE UPDATE OR DELETE ON audit_log
  FOR EACH ROW EXECUTE FUNCTION vorlo_audit_log_insert_only();

-- The transactional outbox: written in the transaction of the change it announces.
CREATE TABLE outbox_events (
  id UUID PRIMARY KEY,
  organization_id UUID,
  marina_id UUID,
  type TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  payload JSONB NOT NULL,
  occurred_at TIMESTAMPTZ NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TIMESTAMPTZ,
  locked_until TIMESTAMPTZ,
  last_error TEXT,
  dispatched_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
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
  id UUID PRIMARY KEY,
  marina_id UUID REFERENCES marinas (id) ON DELETE CASCADE,
  user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  channel TEXT NOT NULL DEFAULT 'email' CONSTRAINT message_log_channel_check CHECK (channel IN ('email')),
  template TEXT NOT NULL,
  locale TEXT NOT NULL DEFAULT 'it',
  recipient_hash TEXT NOT NULL,
  recipient_enc TEXT NOT NULL,
  payload_enc TEXT NOT NULL,
  dedupe_key TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued' CONSTRAINT message_log_status_check
    CHECK (status IN ('queued', 'sending', 'sent', 'failed', 'cancelled')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TIMESTAMPTZ,
  locked_until TIMESTAMPTZ,
  last_error TEXT,
  provider_message_id TEXT,
  sent_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
-- A dedupe key is unique within a marina; the mails of no marina share one key space.
CREATE UNIQUE INDEX message_log_dedupe_uidx ON message_log (COALESCE(marina_id, '00000000-0000-0000-0000-000000000000'::uuid), dedupe_key);
CREATE INDEX message_log_due_idx ON message_log (next_attempt_at) WHERE status = 'queued';
CREATE INDEX message_log_marina_created_idx ON message_log (marina_id, created_at);

-- Outgoing webhook endpoints of a marina; secrets sealed with the key ring.
CREATE TABLE webhook_endpoints (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  secret_enc TEXT NOT NULL,
  previous_secret_enc TEXT,
  previous_secret_expires_at TIMESTAMPTZ,
  events JSONB NOT NULL DEFAULT '[]',
  active BOOLEAN NOT NULL DEFAULT true,
  consecutive_failures INTEGER NOT NULL DEFAULT 0,
  disabled_at TIMESTAMPTZ,
  disabled_reason TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX webhook_endpoints_marina_id_idx ON webhook_endpoints (marina_id);

-- One row per endpoint and event: the delivery queue and the record of its attempts.
CREATE TABLE webhook_deliveries (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  endpoint_id UUID NOT NULL REFERENCES webhook_endpoints (id) ON DELETE CASCADE,
  event_id UUID NOT NULL REFERENCES outbox_events (id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'delivered', 'failed')),
  attempts INTEGER NOT NULL DEFAULT 0,
  last_status_code INTEGER,
  last_error TEXT,
  response_excerpt TEXT,
  first_attempt_at TIMESTAMPTZ,
  next_attempt_at TIMESTAMPTZ NOT NULL,
  locked_until TIMESTAMPTZ,
  delivered_at TIMESTAMPTZ,
  failed_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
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
DROP FUNCTION IF EXISTS vorlo_audit_log_insert_only();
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
