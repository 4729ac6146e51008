-- Online booking settings, booking texts, online bookings and quotas, customer portal links and
-- sessions, booking channels.

-- +vorlo Up
-- Online quotas of berth groups and the online sale of dynamic areas.
ALTER TABLE berth_groups ADD COLUMN online_quota_kind TEXT NOT NULL DEFAULT 'none'
  CHECK (online_quota_kind IN ('none', 'count', 'percent'));
ALTER TABLE berth_groups ADD COLUMN online_quota_value INTEGER NOT NULL DEFAULT 0
  CHECK (online_quota_value >= 0);
ALTER TABLE dynamic_areas ADD COLUMN online_sellable INTEGER NOT NULL DEFAULT 0
  CHECK (online_sellable IN (0, 1));


-- Consents: accepting the booking terms online is a consent of its own, kept with the
-- SHA-256 of the text that was accepted. SQLite cannot alter a CHECK, so the stored table
-- text is edited; the ALTER TABLE after it makes other connections reload the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema
   SET sql = replace(sql, 'kind IN (''privacy'', ''marketing'', ''third_party'')',
                     'kind IN (''terms'', ''privacy'', ''marketing'', ''third_party'')')
 WHERE type = 'table' AND name = 'consents';
PRAGMA writable_schema = RESET;
ALTER TABLE consents ADD COLUMN text_sha256 TEXT;

-- Documents sent with an online booking wait for an office user to verify them.
ALTER TABLE documents ADD COLUMN verified_at TIMESTAMP;
ALTER TABLE documents ADD COLUMN verified_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL;


-- Transits confirmed by a booking channel.
-- SQLite cannot alter a CHECK: the stored table text is edited in place, and the DDL after it
-- changes the schema cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema
   SET sql = replace(sql, 'confirmation_source IN (''manual'', ''provider'')',
                     'confirmation_source IN (''manual'', ''provider'', ''channel'')')
 WHERE type = 'table' AND name = 'contracts';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;

-- One settings row per marina; a missing row means the defaults apply.
CREATE TABLE online_booking_settings (
  marina_id TEXT PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  min_nights INTEGER NOT NULL DEFAULT 1 CONSTRAINT online_booking_settings_min_nights_check CHECK (min_nights >= 1),
  max_nights INTEGER NOT NULL DEFAULT 30
    CONSTRAINT online_booking_settings_max_nights_check CHECK (max_nights BETWEEN 1 AND 366),
  min_advance_hours INTEGER NOT NULL DEFAULT 2
    CONSTRAINT online_booking_settings_min_advance_hours_check CHECK (min_advance_hours >= 0),
  max_advance_days INTEGER NOT NULL DEFAULT 365
    CONSTRAINT online_booking_settings_max_advance_days_check CHECK (max_advance_days BETWEEN 1 AND 1095),
  arrival_from TEXT NOT NULL DEFAULT '12:00'
    CONSTRAINT online_booking_settings_arrival_from_check CHECK (length(arrival_from) = 5),
  arrival_to TEXT NOT NULL DEFAULT '20:00'
    CONSTRAINT online_booking_settings_arrival_to_check CHECK (length(arrival_to) = 5),
  closed_weekdays TEXT NOT NULL DEFAULT '[]',
  payment_mode TEXT NOT NULL DEFAULT 'full'
    CONSTRAINT online_booking_settings_payment_mode_check CHECK (payment_mode IN ('deposit', 'full')),
  deposit_bp INTEGER NOT NULL DEFAULT 3000
    CONSTRAINT online_booking_settings_deposit_bp_check CHECK (deposit_bp BETWEEN 1 AND 10000),
  cancellation_tiers TEXT NOT NULL DEFAULT '[]',
  refund_as TEXT NOT NULL DEFAULT 'refund'
    CONSTRAINT online_booking_settings_refund_as_check CHECK (refund_as IN ('refund', 'credit')),
  approval TEXT NOT NULL DEFAULT '{}',
  required_fields TEXT NOT NULL DEFAULT '{}',
  reveal_berth TEXT NOT NULL DEFAULT 'after_confirmation'
    CONSTRAINT online_booking_settings_reveal_berth_check CHECK (reveal_berth IN ('never', 'after_confirmation')),
  late_payment_recovery INTEGER NOT NULL DEFAULT 1 CHECK (late_payment_recovery IN (0, 1)),
  allow_without_provider INTEGER NOT NULL DEFAULT 0 CHECK (allow_without_provider IN (0, 1)),
  max_live_holds INTEGER NOT NULL DEFAULT 50
    CONSTRAINT online_booking_settings_max_live_holds_check CHECK (max_live_holds BETWEEN 1 AND 10000),
  arrival_info TEXT NOT NULL DEFAULT '{}',
  theme_preset TEXT NOT NULL DEFAULT 'default'
    CONSTRAINT online_booking_settings_theme_preset_check CHECK (length(theme_preset) BETWEEN 1 AND 32),
  hide_header_in_embed INTEGER NOT NULL DEFAULT 0 CHECK (hide_header_in_embed IN (0, 1)),
  show_feet INTEGER NOT NULL DEFAULT 1 CHECK (show_feet IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT online_booking_settings_nights_check CHECK (min_nights <= max_nights)
);

-- The published versions of the texts a customer accepts; a version never changes.
CREATE TABLE booking_texts (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CONSTRAINT booking_texts_kind_check CHECK (kind IN ('terms', 'privacy', 'marketing')),
  version INTEGER NOT NULL CONSTRAINT booking_texts_version_check CHECK (version >= 1),
  texts TEXT NOT NULL,
  sha256 TEXT NOT NULL CONSTRAINT booking_texts_sha256_check CHECK (length(sha256) = 64),
  published_at TIMESTAMP NOT NULL,
  published_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX booking_texts_version_uidx ON booking_texts (marina_id, kind, version);

-- +vorlo StatementBegin
CREATE TRIGGER booking_texts_immutable BEFORE UPDATE ON booking_texts
WHEN NEW.kind IS NOT OLD.kind OR NEW.version IS NOT OLD.version OR NEW.texts IS NOT OLD.texts
  OR NEW.sha256 IS NOT OLD.sha256
BEGIN
  SELECT RAISE(ABORT, 'booking_text_immutable');
END;
-- +vorlo StatementEnd

-- What only an online booking has beside its transit contract.
CREATE TABLE online_bookings (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  contract_id TEXT NOT NULL,
  channel TEXT NOT NULL DEFAULT 'online'
    CONSTRAINT online_bookings_channel_check CHECK (channel IN ('online', 'external')),
  reference TEXT NOT NULL CONSTRAINT online_bookings_reference_check CHECK (length(reference) = 8),
  token_nonce TEXT NOT NULL,
  idempotency_hash TEXT,
  body_sha256 TEXT,
  contact_enc TEXT,
  people_on_board INTEGER
    CONSTRAINT online_bookings_people_on_board_check CHECK (people_on_board BETWEEN 1 AND 500),
  approval_reason TEXT CONSTRAINT online_bookings_approval_reason_check
    CHECK (approval_reason IN ('loa', 'group', 'always', 'no_provider')),
  approval_deadline TIMESTAMP,
  approved_at TIMESTAMP,
  approved_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  rejected_at TIMESTAMP,
  reject_reason TEXT,
  embed_parent_origin TEXT,
  locale TEXT NOT NULL DEFAULT 'it',
  inquiry_id TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT online_bookings_contract_fkey FOREIGN KEY (contract_id, marina_id)
    REFERENCES contracts (id, marina_id),
  CONSTRAINT online_bookings_inquiry_fkey FOREIGN KEY (inquiry_id, marina_id)
    REFERENCES inquiries (id, marina_id)
);
CREATE UNIQUE INDEX online_bookings_contract_uidx ON online_bookings (contract_id);
CREATE UNIQUE INDEX online_bookings_reference_uidx ON online_bookings (marina_id, reference);
CREATE UNIQUE INDEX online_bookings_idempotency_uidx ON online_bookings (marina_id, idempotency_hash)
  WHERE idempotency_hash IS NOT NULL;
CREATE INDEX online_bookings_created_idx ON online_bookings (marina_id, created_at);
CREATE INDEX online_bookings_deadline_idx ON online_bookings (approval_deadline)
  WHERE approval_deadline IS NOT NULL;

-- The documents uploaded through a booking.
CREATE TABLE online_booking_documents (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  online_booking_id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (online_booking_id, document_id),
  FOREIGN KEY (online_booking_id, marina_id) REFERENCES online_bookings (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (document_id, marina_id) REFERENCES documents (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX online_booking_documents_marina_idx ON online_booking_documents (marina_id, document_id);

-- Online quota: one counter per group and night, one claim per contract, group and night. The
-- check makes a conditional increment the only way to take a place.
CREATE TABLE online_quota_usage (
  marina_id TEXT NOT NULL,
  group_id TEXT NOT NULL,
  night DATE NOT NULL,
  cap INTEGER NOT NULL CONSTRAINT online_quota_usage_cap_check CHECK (cap >= 0),
  used INTEGER NOT NULL DEFAULT 0,
  updated_at TIMESTAMP NOT NULL,
  PRIMARY KEY (group_id, night),
  CONSTRAINT online_quota_usage_limit_check CHECK (used >= 0 AND used <= cap),
  FOREIGN KEY (group_id, marina_id) REFERENCES berth_groups (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX online_quota_usage_night_idx ON online_quota_usage (marina_id, night);

CREATE TABLE online_quota_claims (
  marina_id TEXT NOT NULL,
  contract_id TEXT NOT NULL,
  group_id TEXT NOT NULL,
  night DATE NOT NULL,
  created_at TIMESTAMP NOT NULL,
  PRIMARY KEY (contract_id, group_id, night),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (group_id, marina_id) REFERENCES berth_groups (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX online_quota_claims_group_idx ON online_quota_claims (marina_id, group_id, night);

-- Customer portal: only SHA-256 hashes of the link and session tokens are kept.
CREATE TABLE customer_portal_links (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT customer_portal_links_kind_check CHECK (kind IN ('login', 'booking')),
  contract_id TEXT,
  token_hash TEXT NOT NULL CONSTRAINT customer_portal_links_token_hash_check CHECK (length(token_hash) = 64),
  expires_at TIMESTAMP NOT NULL,
  used_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT customer_portal_links_contract_check CHECK (kind <> 'booking' OR contract_id IS NOT NULL),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX customer_portal_links_token_uidx ON customer_portal_links (token_hash);
CREATE INDEX customer_portal_links_customer_idx ON customer_portal_links (marina_id, customer_id, created_at);
CREATE INDEX customer_portal_links_expires_idx ON customer_portal_links (expires_at);

CREATE TABLE customer_portal_sessions (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id TEXT NOT NULL,
  token_hash TEXT NOT NULL
    CONSTRAINT customer_portal_sessions_token_hash_check CHECK (length(token_hash) = 64),
  last_seen_at TIMESTAMP NOT NULL,
  expires_at TIMESTAMP NOT NULL,
  revoked_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX customer_portal_sessions_token_uidx ON customer_portal_sessions (token_hash);
CREATE INDEX customer_portal_sessions_customer_idx ON customer_portal_sessions (marina_id, customer_id);
CREATE INDEX customer_portal_sessions_expires_idx ON customer_portal_sessions (expires_at);

-- Booking channels: one connection per marina and channel, the reservations they sent and the
-- journal of their events.
CREATE TABLE channel_connections (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL
    CONSTRAINT channel_connections_channel_code_check CHECK (length(channel_code) BETWEEN 1 AND 32),
  enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
  credentials_enc TEXT,
  webhook_secret_enc TEXT,
  category_map TEXT NOT NULL DEFAULT '{}',
  push_enabled INTEGER NOT NULL DEFAULT 0 CHECK (push_enabled IN (0, 1)),
  push_dirty INTEGER NOT NULL DEFAULT 0 CHECK (push_dirty IN (0, 1)),
  pull_cursor TEXT NOT NULL DEFAULT '',
  last_push_at TIMESTAMP,
  last_full_push_at TIMESTAMP,
  last_pull_at TIMESTAMP,
  last_error TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX channel_connections_uidx ON channel_connections (marina_id, channel_code);

CREATE TABLE channel_reservations (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL,
  external_ref TEXT NOT NULL
    CONSTRAINT channel_reservations_external_ref_check CHECK (length(external_ref) BETWEEN 1 AND 128),
  contract_id TEXT,
  status TEXT NOT NULL DEFAULT 'received' CONSTRAINT channel_reservations_status_check
    CHECK (status IN ('received', 'booked', 'rejected', 'cancelled')),
  reject_reason TEXT CONSTRAINT channel_reservations_reject_reason_check CHECK (reject_reason IS NULL
    OR reject_reason IN ('no_space', 'rules', 'unmapped_category', 'modify_unsupported', 'invalid', 'not_found')),
  payload_sha256 TEXT NOT NULL,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id)
);
CREATE UNIQUE INDEX channel_reservations_uidx ON channel_reservations (marina_id, channel_code, external_ref);
CREATE INDEX channel_reservations_created_idx ON channel_reservations (marina_id, created_at);

CREATE TABLE channel_events (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL,
  event_id TEXT NOT NULL CONSTRAINT channel_events_event_id_check CHECK (length(event_id) BETWEEN 1 AND 128),
  reservation_id TEXT,
  status TEXT NOT NULL CONSTRAINT channel_events_status_check CHECK (status IN ('applied', 'ignored')),
  received_at TIMESTAMP NOT NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX channel_events_uidx ON channel_events (marina_id, channel_code, event_id);
CREATE INDEX channel_events_received_idx ON channel_events (marina_id, received_at);


-- Payment intents captured later: a pre-authorisation is authorised, then captured or
-- released.
ALTER TABLE payment_intents ADD COLUMN capture_method TEXT NOT NULL DEFAULT 'automatic'
  CONSTRAINT payment_intents_capture_method_check CHECK (capture_method IN ('automatic', 'manual'));
ALTER TABLE payment_intents ADD COLUMN authorized_at TIMESTAMP;
ALTER TABLE payment_intents ADD COLUMN captured_at TIMESTAMP;
ALTER TABLE payment_intents ADD COLUMN voided_at TIMESTAMP;

-- +vorlo Down
ALTER TABLE payment_intents DROP COLUMN voided_at;
ALTER TABLE payment_intents DROP COLUMN captured_at;
ALTER TABLE payment_intents DROP COLUMN authorized_at;
ALTER TABLE payment_intents DROP COLUMN capture_method;
DROP TABLE IF EXISTS channel_events;
DROP TABLE IF EXISTS channel_reservations;
DROP TABLE IF EXISTS channel_connections;
DROP TABLE IF EXISTS customer_portal_sessions;
DROP TABLE IF EXISTS customer_portal_links;
DROP TABLE IF EXISTS online_quota_claims;
DROP TABLE IF EXISTS online_quota_usage;
DROP TABLE IF EXISTS online_booking_documents;
DROP TABLE IF EXISTS online_bookings;
DROP TABLE IF EXISTS booking_texts;
DROP TABLE IF EXISTS online_booking_settings;
UPDATE contracts SET confirmation_source = NULL WHERE confirmation_source = 'channel';
PRAGMA writable_schema = ON;
UPDATE sqlite_schema
   SET sql = replace(sql, 'confirmation_source IN (''manual'', ''provider'', ''channel'')',
                     'confirmation_source IN (''manual'', ''provider'')')
 WHERE type = 'table' AND name = 'contracts';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
ALTER TABLE documents DROP COLUMN verified_by_user_id;
ALTER TABLE documents DROP COLUMN verified_at;
ALTER TABLE consents DROP COLUMN text_sha256;
DELETE FROM consents WHERE kind = 'terms';
PRAGMA writable_schema = ON;
UPDATE sqlite_schema
   SET sql = replace(sql, 'kind IN (''terms'', ''privacy'', ''marketing'', ''third_party'')',
                     'kind IN (''privacy'', ''marketing'', ''third_party'')')
 WHERE type = 'table' AND name = 'consents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
ALTER TABLE dynamic_areas DROP COLUMN online_sellable;
ALTER TABLE berth_groups DROP COLUMN online_quota_value;
ALTER TABLE berth_groups DROP COLUMN online_quota_kind;
