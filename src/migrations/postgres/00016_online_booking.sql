-- Online booking settings, booking texts, online bookings and quotas, customer portal links and
-- sessions, booking channels.

-- +vorlo Up
-- Online quotas of berth groups and the online sale of dynamic areas.
ALTER TABLE berth_groups ADD COLUMN online_quota_kind TEXT NOT NULL DEFAULT 'none'
  CONSTRAINT berth_groups_online_quota_kind_check CHECK (online_quota_kind IN ('none', 'count', 'percent'));
ALTER TABLE berth_groups ADD COLUMN online_quota_value BIGINT NOT NULL DEFAULT 0
  CONSTRAINT berth_groups_online_quota_value_check CHECK (online_quota_value >= 0);
ALTER TABLE dynamic_areas ADD COLUMN online_sellable BOOLEAN NOT NULL DEFAULT false;

-- +vorlo Down
ALTER TABLE dynamic_areas DROP COLUMN IF EXISTS online_sellable;
ALTER TABLE berth_groups DROP COLUMN IF EXISTS online_quota_value;
ALTER TABLE berth_groups DROP COLUMN IF EXISTS online_quota_kind;
