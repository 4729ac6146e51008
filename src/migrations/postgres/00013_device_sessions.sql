-- Sessions opened by a device, and the access mode of devices.

-- +vorlo Up
ALTER TABLE sessions ADD COLUMN device_id UUID REFERENCES devices (id) ON DELETE CASCADE;
CREATE INDEX sessions_device_id_idx ON sessions (device_id);
ALTER TABLE devices ADD COLUMN access TEXT NOT NULL DEFAULT 'token'
  CONSTRAINT devices_access_check CHECK (access IN ('token', 'browser'));

-- +vorlo Down
DROP INDEX IF EXISTS sessions_device_id_idx;
ALTER TABLE devices DROP COLUMN access;
ALTER TABLE sessions DROP COLUMN device_id;
