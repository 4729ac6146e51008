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

-- +vorlo Down
ALTER TABLE dynamic_areas DROP COLUMN online_sellable;
ALTER TABLE berth_groups DROP COLUMN online_quota_value;
ALTER TABLE berth_groups DROP COLUMN online_quota_kind;
