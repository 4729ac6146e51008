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


-- +vorlo Down
ALTER TABLE documents DROP COLUMN verified_by_user_id;
ALTER TABLE documents DROP COLUMN verified_at;
ALTER TABLE consents DROP COLUMN text_sha256;
DELETE FROM consents WHERE kind = 'terms';
ALTER TABLE consents DROP CONSTRAINT consents_kind_check;
ALTER TABLE consents ADD CONSTRAINT consents_kind_check CHECK (kind IN ('privacy', 'marketing', 'third_party'));
ALTER TABLE dynamic_areas DROP COLUMN IF EXISTS online_sellable;
ALTER TABLE berth_groups DROP COLUMN IF EXISTS online_quota_value;
ALTER TABLE berth_groups DROP COLUMN IF EXISTS online_quota_kind;
