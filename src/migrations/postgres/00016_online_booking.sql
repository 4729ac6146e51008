-- Online booking settings, booking texts, online bookings and quotas, customer portal links and
-- sessions, booking channels.

-- +vorlo Up
-- Online quotas of berth groups and the online sale of dynamic areas.
ALTER TABLE berth_groups ADD COLUMN online_quota_kind TEXT NOT NULL DEFAULT 'none'
  CONSTRAINT berth_groups_online_quota_kind_check CHECK (online_quota_kind IN ('none', 'count', 'percent'));
ALTER TABLE berth_groups ADD COLUMN online_quota_value BIGINT NOT NULL DEFAULT 0
  CONSTRAINT berth_groups_online_quota_value_check CHECK (online_quota_value >= 0);
ALTER TABLE dynamic_areas ADD COLUMN online_sellable BOOLEAN NOT NULL DEFAULT false;


-- Consents: accepting the booking terms online is a consent of its own, kept with the
-- SHA-256 of the text that was accepted.
ALTER TABLE consents DROP CONSTRAINT consents_kind_check;
ALTER TABLE consents ADD CONSTRAINT consents_kind_check
  CHECK (kind IN ('terms', 'privacy', 'marketing', 'third_party'));
ALTER TABLE consents ADD COLUMN text_sha256 TEXT;

-- Documents sent with an online booking wait for an office user to verify them.
ALTER TABLE documents ADD COLUMN verified_at TIMESTAMPTZ;
ALTER TABLE documents ADD COLUMN verified_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL;


-- Transits confirmed by a booking channel.
ALTER TABLE contracts DROP CONSTRAINT contracts_confirmation_source_check;
ALTER TABLE contracts ADD CONSTRAINT contracts_confirmation_source_check
  CHECK (confirmation_source IS NULL OR confirmation_source IN ('manual', 'provider', 'channel'));

-- One settings row per marina; a missing row means the defaults apply.
CREATE TABLE online_booking_settings (
  marina_id UUID PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  min_nights INTEGER NOT NULL DEFAULT 1 CONSTRAINT online_booking_settings_min_nights_check CHECK (min_nights >= 1),
  max_nights INTEGER NOT NULL DEFAULT 30
    CONSTRAINT online_booking_settings_max_nights_check CHECK (max_nights BETWEEN 1 AND 366),
  min_advance_hours INTEGER NOT NULL DEFAULT 2
    CONSTRAINT online_booking_settings_min_advance_hours_check CHECK (min_advance_hours >= 0),
  max_advance_days INTEGER NOT NULL DEFAULT 365
    CONSTRAINT online_booking_settings_max_advance_days_check CHECK (max_advance_days BETWEEN 1 AND 1095),
  arrival_from TEXT NOT NULL DEFAULT '12:00'
    CONSTRAINT online_booking_settings_arrival_from_check CHECK (char_length(arrival_from) = 5),
  arrival_to TEXT NOT NULL DEFAULT '20:00'
    CONSTRAINT online_booking_settings_arrival_to_check CHECK (char_length(arrival_to) = 5),
  closed_weekdays JSONB NOT NULL DEFAULT '[]',
  payment_mode TEXT NOT NULL DEFAULT 'full'
    CONSTRAINT online_booking_settings_payment_mode_check CHECK (payment_mode IN ('deposit', 'full')),
  deposit_bp INTEGER NOT NULL DEFAULT 3000
    CONSTRAINT online_booking_settings_deposit_bp_check CHECK (deposit_bp BETWEEN 1 AND 10000),
  cancellation_tiers JSONB NOT NULL DEFAULT '[]',
  refund_as TEXT NOT NULL DEFAULT 'refund'
    CONSTRAINT online_booking_settings_refund_as_check CHECK (refund_as IN ('refund', 'credit')),
  approval JSONB NOT NULL DEFAULT '{}',
  required_fields JSONB NOT NULL DEFAULT '{}',
  reveal_berth TEXT NOT NULL DEFAULT 'after_confirmation'
    CONSTRAINT online_booking_settings_reveal_berth_check CHECK (reveal_berth IN ('never', 'after_confirmation')),
  late_payment_recovery BOOLEAN NOT NULL DEFAULT true,
  allow_without_provider BOOLEAN NOT NULL DEFAULT false,
  max_live_holds INTEGER NOT NULL DEFAULT 50
    CONSTRAINT online_booking_settings_max_live_holds_check CHECK (max_live_holds BETWEEN 1 AND 10000),
  arrival_info JSONB NOT NULL DEFAULT '{}',
  theme_preset TEXT NOT NULL DEFAULT 'default'
    CONSTRAINT online_booking_settings_theme_preset_check CHECK (char_length(theme_preset) BETWEEN 1 AND 32),
  hide_header_in_embed BOOLEAN NOT NULL DEFAULT false,
  show_feet BOOLEAN NOT NULL DEFAULT true,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT online_booking_settings_nights_check CHECK (min_nights <= max_nights)
);

-- The published versions of the texts a customer accepts; a version never changes.
CREATE TABLE booking_texts (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CONSTRAINT booking_texts_kind_check CHECK (kind IN ('terms', 'privacy', 'marketing')),
  version INTEGER NOT NULL CONSTRAINT booking_texts_version_check CHECK (version >= 1),
  texts JSONB NOT NULL,
  sha256 TEXT NOT NULL CONSTRAINT booking_texts_sha256_check CHECK (char_length(sha256) = 64),
  published_at TIMESTAMPTZ NOT NULL,
  published_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX booking_texts_version_uidx ON booking_texts (marina_id, kind, version);

-- +vorlo StatementBegin
CREATE FUNCTION vorlo_booking_texts_immutable() RETURNS trigger AS $$
BEGIN
  IF NEW.kind IS DISTINCT FROM OLD.kind
     OR NEW.version IS DISTINCT FROM OLD.version
     OR NEW.texts IS DISTINCT FROM OLD.texts
     OR NEW.sha256 IS DISTINCT FROM OLD.sha256 THEN
    RAISE EXCEPTION 'booking_text_immutable' USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER booking_texts_immutable BEFORE UPDATE ON booking_texts
  FOR EACH ROW EXECUTE FUNCTION vorlo_booking_texts_immutable();

-- What only an online booking has beside its transit contract.
CREATE TABLE online_bookings (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  contract_id UUID NOT NULL,
  channel TEXT NOT NULL DEFAULT 'online'
    CONSTRAINT online_bookings_channel_check CHECK (channel IN ('online', 'external')),
  reference TEXT NOT NULL CONSTRAINT online_bookings_reference_check CHECK (char_length(reference) = 8),
  token_nonce TEXT NOT NULL,
  idempotency_hash TEXT,
  body_sha256 TEXT,
  contact_enc TEXT,
  people_on_board INTEGER
    CONSTRAINT online_bookings_people_on_board_check CHECK (people_on_board BETWEEN 1 AND 500),
  approval_reason TEXT CONSTRAINT online_bookings_approval_reason_check
    CHECK (approval_reason IN ('loa', 'group', 'always', 'no_provider')),
  approval_deadline TIMESTAMPTZ,
  approved_at TIMESTAMPTZ,
  approved_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  rejected_at TIMESTAMPTZ,
  reject_reason TEXT,
  embed_parent_origin TEXT,
  locale TEXT NOT NULL DEFAULT 'it',
  inquiry_id UUID,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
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
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  online_booking_id UUID NOT NULL,
  document_id UUID NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (online_booking_id, document_id),
  FOREIGN KEY (online_booking_id, marina_id) REFERENCES online_bookings (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (document_id, marina_id) REFERENCES documents (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX online_booking_documents_marina_idx ON online_booking_documents (marina_id, document_id);

-- Online quota: one counter per group and night, one claim per contract, group and night. The
-- check makes a conditional increment the only way to take a place.
CREATE TABLE online_quota_usage (
  marina_id UUID NOT NULL,
  group_id UUID NOT NULL,
  night DATE NOT NULL,
  cap INTEGER NOT NULL CONSTRAINT online_quota_usage_cap_check CHECK (cap >= 0),
  used INTEGER NOT NULL DEFAULT 0,
  updated_at TIMESTAMPTZ NOT NULL,
  PRIMARY KEY (group_id, night),
  CONSTRAINT online_quota_usage_limit_check CHECK (used >= 0 AND used <= cap),
  FOREIGN KEY (group_id, marina_id) REFERENCES berth_groups (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX online_quota_usage_night_idx ON online_quota_usage (marina_id, night);

CREATE TABLE online_quota_claims (
  marina_id UUID NOT NULL,
  contract_id UUID NOT NULL,
  group_id UUID NOT NULL,
  night DATE NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  PRIMARY KEY (contract_id, group_id, night),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (group_id, marina_id) REFERENCES berth_groups (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX online_quota_claims_group_idx ON online_quota_claims (marina_id, group_id, night);

-- Customer portal: only SHA-256 hashes of the link and session tokens are kept.
CREATE TABLE customer_portal_links (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id UUID NOT NULL,
  kind TEXT NOT NULL CONSTRAINT customer_portal_links_kind_check CHECK (kind IN ('login', 'booking')),
  contract_id UUID,
  token_hash TEXT NOT NULL CONSTRAINT customer_portal_links_token_hash_check CHECK (char_length(token_hash) = 64),
  expires_at TIMESTAMPTZ NOT NULL,
  used_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT customer_portal_links_contract_check CHECK (kind <> 'booking' OR contract_id IS NOT NULL),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX customer_portal_links_token_uidx ON customer_portal_links (token_hash);
CREATE INDEX customer_portal_links_customer_idx ON customer_portal_links (marina_id, customer_id, created_at);
CREATE INDEX customer_portal_links_expires_idx ON customer_portal_links (expires_at);

CREATE TABLE customer_portal_sessions (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id UUID NOT NULL,
  token_hash TEXT NOT NULL
    CONSTRAINT customer_portal_sessions_token_hash_check CHECK (char_length(token_hash) = 64),
  last_seen_at TIMESTAMPTZ NOT NULL,
  expires_at TIMESTAMPTZ NOT NULL,
  revoked_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX customer_portal_sessions_token_uidx ON customer_portal_sessions (token_hash);
CREATE INDEX customer_portal_sessions_customer_idx ON customer_portal_sessions (marina_id, customer_id);
CREATE INDEX customer_portal_sessions_expires_idx ON customer_portal_sessions (expires_at);

-- Booking channels: one connection per marina and channel, the reservations they sent and the
-- journal of their events.
CREATE TABLE channel_connections (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL
    CONSTRAINT channel_connections_channel_code_check CHECK (char_length(channel_code) BETWEEN 1 AND 32),
  enabled BOOLEAN NOT NULL DEFAULT false,
  credentials_enc TEXT,
  webhook_secret_enc TEXT,
  category_map JSONB NOT NULL DEFAULT '{}',
  push_enabled BOOLEAN NOT NULL DEFAULT false,
  push_dirty BOOLEAN NOT NULL DEFAULT false,
  pull_cursor TEXT NOT NULL DEFAULT '',
  last_push_at TIMESTAMPTZ,
  last_full_push_at TIMESTAMPTZ,
  last_pull_at TIMESTAMPTZ,
  last_error TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX channel_connections_uidx ON channel_connections (marina_id, channel_code);

CREATE TABLE channel_reservations (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL,
  external_ref TEXT NOT NULL
    CONSTRAINT channel_reservations_external_ref_check CHECK (char_length(external_ref) BETWEEN 1 AND 128),
  contract_id UUID,
  status TEXT NOT NULL DEFAULT 'received' CONSTRAINT channel_reservations_status_check
    CHECK (status IN ('received', 'booked', 'rejected', 'cancelled')),
  reject_reason TEXT CONSTRAINT channel_reservations_reject_reason_check CHECK (reject_reason IS NULL
    OR reject_reason IN ('no_space', 'rules', 'unmapped_category', 'modify_unsupported', 'invalid', 'not_found')),
  payload_sha256 TEXT NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id)
);
CREATE UNIQUE INDEX channel_reservations_uidx ON channel_reservations (marina_id, channel_code, external_ref);
CREATE INDEX channel_reservations_created_idx ON channel_reservations (marina_id, created_at);

CREATE TABLE channel_events (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel_code TEXT NOT NULL,
  event_id TEXT NOT NULL CONSTRAINT channel_events_event_id_check CHECK (char_length(event_id) BETWEEN 1 AND 128),
  reservation_id UUID,
  status TEXT NOT NULL CONSTRAINT channel_events_status_check CHECK (status IN ('applied', 'ignored')),
  received_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX channel_events_uidx ON channel_events (marina_id, channel_code, event_id);
CREATE INDEX channel_events_received_idx ON channel_events (marina_id, received_at);


-- Payment intents captured later: a pre-authorisation is authorised, then captured or
-- released.
ALTER TABLE payment_intents ADD COLUMN capture_method TEXT NOT NULL DEFAULT 'automatic'
  CONSTRAINT payment_intents_capture_method_check CHECK (capture_method IN ('automatic', 'manual'));
ALTER TABLE payment_intents ADD COLUMN authorized_at TIMESTAMPTZ;
ALTER TABLE payment_intents ADD COLUMN captured_at TIMESTAMPTZ;
ALTER TABLE payment_intents ADD COLUMN voided_at TIMESTAMPTZ;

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
DROP FUNCTION IF EXISTS vorlo_booking_texts_immutable();
DROP TABLE IF EXISTS online_booking_settings;
UPDATE contracts SET confirmation_source = NULL WHERE confirmation_source = 'channel';
ALTER TABLE contracts DROP CONSTRAINT contracts_confirmation_source_check;
ALTER TABLE contracts ADD CONSTRAINT contracts_confirmation_source_check
  CHECK (confirmation_source IS NULL OR confirmation_source IN ('manual', 'provider'));
ALTER TABLE documents DROP COLUMN verified_by_user_id;
ALTER TABLE documents DROP COLUMN verified_at;
ALTER TABLE consents DROP COLUMN text_sha256;
DELETE FROM consents WHERE kind = 'terms';
ALTER TABLE consents DROP CONSTRAINT consents_kind_check;
ALTER TABLE consents ADD CONSTRAINT consents_kind_check CHECK (kind IN ('privacy', 'marketing', 'third_party'));
ALTER TABLE dynamic_areas DROP COLUMN IF EXISTS online_sellable;
ALTER TABLE berth_groups DROP COLUMN IF EXISTS online_quota_value;
ALTER TABLE berth_groups DROP COLUMN IF EXISTS online_quota_kind;
