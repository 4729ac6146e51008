-- Sensor settings, gateways, sources, devices and their states, readings, state changes and
-- alerts.

-- +vorlo Up
-- Maintenance tasks may name a sensor device and be raised from a sensor alert.
-- SQLite cannot alter a CHECK: the stored table text is edited in place, and the sensor tables
-- created below change the schema cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(replace(sql,
  '''berth'', ''structure'', ''dynamic_area'', ''land_resource'', ''pedestal'', ''equipment''))',
  '''berth'', ''structure'', ''dynamic_area'', ''land_resource'', ''pedestal'', ''equipment'', ''sensor''))'),
  'source IN (''plan'', ''office'', ''report'')', 'source IN (''plan'', ''office'', ''report'', ''sensor'')')
  WHERE type = 'table' AND name = 'maintenance_tasks';
PRAGMA writable_schema = RESET;

-- One row per marina that saved its sensor settings; a marina without a row runs on the
-- column defaults.
CREATE TABLE sensor_settings (
  marina_id TEXT PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  hysteresis_readings INTEGER NOT NULL DEFAULT 2
    CONSTRAINT sensor_settings_hysteresis_readings_check CHECK (hysteresis_readings BETWEEN 1 AND 10),
  hysteresis_minutes INTEGER NOT NULL DEFAULT 5
    CONSTRAINT sensor_settings_hysteresis_minutes_check CHECK (hysteresis_minutes BETWEEN 1 AND 60),
  offline_after_minutes INTEGER NOT NULL DEFAULT 30
    CONSTRAINT sensor_settings_offline_after_minutes_check CHECK (offline_after_minutes BETWEEN 5 AND 1440),
  silent_alert_minutes INTEGER NOT NULL DEFAULT 180
    CONSTRAINT sensor_settings_silent_alert_minutes_check CHECK (silent_alert_minutes BETWEEN 30 AND 10080),
  battery_low_pct INTEGER NOT NULL DEFAULT 20
    CONSTRAINT sensor_settings_battery_low_pct_check CHECK (battery_low_pct BETWEEN 1 AND 90),
  unexpected_after_minutes INTEGER NOT NULL DEFAULT 15
    CONSTRAINT sensor_settings_unexpected_after_minutes_check CHECK (unexpected_after_minutes BETWEEN 0 AND 240),
  departure_cutoff_minutes INTEGER NOT NULL DEFAULT 720
    CONSTRAINT sensor_settings_departure_cutoff_minutes_check CHECK (departure_cutoff_minutes BETWEEN 0 AND 1439),
  presence_effect_enabled INTEGER NOT NULL DEFAULT 0 CHECK (presence_effect_enabled IN (0, 1)),
  presence_out_after_hours INTEGER NOT NULL DEFAULT 6
    CONSTRAINT sensor_settings_presence_out_after_hours_check CHECK (presence_out_after_hours BETWEEN 1 AND 168),
  release_proposal_after_days INTEGER NOT NULL DEFAULT 3
    CONSTRAINT sensor_settings_release_proposal_after_days_check CHECK (release_proposal_after_days BETWEEN 1 AND 60),
  release_proposal_nights INTEGER NOT NULL DEFAULT 7
    CONSTRAINT sensor_settings_release_proposal_nights_check CHECK (release_proposal_nights BETWEEN 1 AND 60),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT sensor_settings_silent_check CHECK (silent_alert_minutes >= offline_after_minutes)
);

-- Outside bridges that post decoded readings for their devices under a key of their own.
CREATE TABLE sensor_gateways (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT sensor_gateways_code_check CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL CONSTRAINT sensor_gateways_name_check CHECK (length(name) BETWEEN 1 AND 80),
  kind TEXT NOT NULL
    CONSTRAINT sensor_gateways_kind_check CHECK (kind IN ('lorawan', 'nbiot', 'mqtt_bridge', 'other')),
  key_id TEXT UNIQUE,
  key_hash TEXT,
  key_verifier_enc TEXT,
  key_issued_at TIMESTAMP,
  prev_key_id TEXT,
  prev_key_hash TEXT,
  prev_key_verifier_enc TEXT,
  prev_valid_until TIMESTAMP,
  last_contact_at TIMESTAMP,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT sensor_gateways_key_check CHECK ((key_id IS NULL) = (key_hash IS NULL)),
  CONSTRAINT sensor_gateways_prev_check CHECK ((prev_key_id IS NULL) = (prev_valid_until IS NULL))
);
CREATE UNIQUE INDEX sensor_gateways_code_uidx ON sensor_gateways (marina_id, code);
CREATE UNIQUE INDEX sensor_gateways_prev_key_uidx ON sensor_gateways (prev_key_id)
  WHERE prev_key_id IS NOT NULL;

-- Outside sources that the server polls; the driver configuration is sealed.
CREATE TABLE sensor_sources (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT sensor_sources_code_check CHECK (length(code) BETWEEN 1 AND 64),
  name TEXT NOT NULL CONSTRAINT sensor_sources_name_check CHECK (length(name) BETWEEN 1 AND 80),
  config_enc TEXT,
  poll_seconds INTEGER NOT NULL DEFAULT 60
    CONSTRAINT sensor_sources_poll_seconds_check CHECK (poll_seconds BETWEEN 15 AND 3600),
  cursor TEXT NOT NULL DEFAULT '' CONSTRAINT sensor_sources_cursor_check CHECK (length(cursor) <= 512),
  enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
  last_polled_at TIMESTAMP,
  last_error_code TEXT CONSTRAINT sensor_sources_last_error_code_check
    CHECK (last_error_code IS NULL OR last_error_code IN ('timeout', 'auth', 'bad_response', 'unavailable')),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX sensor_sources_name_uidx ON sensor_sources (marina_id, name);
CREATE INDEX sensor_sources_poll_idx ON sensor_sources (enabled, last_polled_at);

-- One sensor on a berth, on a segment of a linear dynamic area, or on a pedestal (socket).
-- The placement itself is checked by the device service; the table keeps the shape sound.
CREATE TABLE sensor_devices (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  external_id TEXT NOT NULL
    CONSTRAINT sensor_devices_external_id_check CHECK (length(external_id) BETWEEN 1 AND 64),
  code TEXT NOT NULL CONSTRAINT sensor_devices_code_check CHECK (length(code) BETWEEN 1 AND 32),
  kind TEXT NOT NULL CONSTRAINT sensor_devices_kind_check
    CHECK (kind IN ('ultrasonic', 'radar', 'magnetometer', 'infrared', 'camera', 'other')),
  model TEXT NOT NULL DEFAULT '' CONSTRAINT sensor_devices_model_check CHECK (length(model) <= 64),
  firmware TEXT NOT NULL DEFAULT ''
    CONSTRAINT sensor_devices_firmware_check CHECK (length(firmware) <= 64),
  resource_type TEXT NOT NULL CONSTRAINT sensor_devices_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'pedestal')),
  resource_id TEXT NOT NULL,
  from_cm INTEGER,
  to_cm INTEGER,
  pedestal_socket TEXT CONSTRAINT sensor_devices_pedestal_socket_check
    CHECK (pedestal_socket IS NULL OR length(pedestal_socket) BETWEEN 1 AND 16),
  map_id TEXT NOT NULL,
  x_cm INTEGER NOT NULL,
  y_cm INTEGER NOT NULL,
  gateway_id TEXT,
  source_id TEXT,
  key_id TEXT UNIQUE,
  key_hash TEXT,
  key_verifier_enc TEXT,
  key_issued_at TIMESTAMP,
  prev_key_id TEXT,
  prev_key_hash TEXT,
  prev_key_verifier_enc TEXT,
  prev_valid_until TIMESTAMP,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id),
  FOREIGN KEY (gateway_id, marina_id) REFERENCES sensor_gateways (id, marina_id),
  FOREIGN KEY (source_id, marina_id) REFERENCES sensor_sources (id, marina_id),
  CONSTRAINT sensor_devices_segment_check
    CHECK ((resource_type = 'dynamic_area') = (from_cm IS NOT NULL AND to_cm IS NOT NULL)),
  CONSTRAINT sensor_devices_segment_order_check
    CHECK (from_cm IS NULL OR to_cm IS NULL OR (from_cm >= 0 AND from_cm < to_cm)),
  CONSTRAINT sensor_devices_socket_check CHECK (pedestal_socket IS NULL OR resource_type = 'pedestal'),
  CONSTRAINT sensor_devices_binding_check CHECK (NOT (gateway_id IS NOT NULL AND source_id IS NOT NULL)),
  CONSTRAINT sensor_devices_key_check CHECK ((key_id IS NULL) = (key_hash IS NULL)),
  CONSTRAINT sensor_devices_prev_check CHECK ((prev_key_id IS NULL) = (prev_valid_until IS NULL))
);
CREATE UNIQUE INDEX sensor_devices_external_uidx ON sensor_devices (marina_id, external_id);
CREATE UNIQUE INDEX sensor_devices_code_uidx ON sensor_devices (marina_id, code);
CREATE UNIQUE INDEX sensor_devices_prev_key_uidx ON sensor_devices (prev_key_id)
  WHERE prev_key_id IS NOT NULL;
-- At most one active device per berth and per pedestal socket (no socket counts as ''); the
-- segments of dynamic areas are kept apart by the device service.
CREATE UNIQUE INDEX sensor_devices_resource_uidx
  ON sensor_devices (marina_id, resource_type, resource_id, coalesce(pedestal_socket, ''))
  WHERE active = 1 AND resource_type <> 'dynamic_area';
CREATE INDEX sensor_devices_map_idx ON sensor_devices (marina_id, map_id);
CREATE INDEX sensor_devices_resource_idx ON sensor_devices (marina_id, resource_type, resource_id);
CREATE INDEX sensor_devices_gateway_idx ON sensor_devices (gateway_id) WHERE gateway_id IS NOT NULL;
CREATE INDEX sensor_devices_source_idx ON sensor_devices (source_id) WHERE source_id IS NOT NULL;

-- The hot row of a device: its hysteresis state and its health.
CREATE TABLE sensor_device_states (
  device_id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  physical TEXT NOT NULL DEFAULT 'unknown'
    CONSTRAINT sensor_device_states_physical_check CHECK (physical IN ('occupied', 'free', 'unknown')),
  physical_since TIMESTAMP,
  candidate TEXT CONSTRAINT sensor_device_states_candidate_check
    CHECK (candidate IS NULL OR candidate IN ('occupied', 'free', 'unknown')),
  candidate_since TIMESTAMP,
  candidate_count INTEGER NOT NULL DEFAULT 0
    CONSTRAINT sensor_device_states_candidate_count_check CHECK (candidate_count >= 0),
  last_observed_at TIMESTAMP,
  last_contact_at TIMESTAMP,
  battery_pct INTEGER CONSTRAINT sensor_device_states_battery_pct_check
    CHECK (battery_pct IS NULL OR battery_pct BETWEEN 0 AND 100),
  rssi INTEGER CONSTRAINT sensor_device_states_rssi_check CHECK (rssi IS NULL OR rssi BETWEEN -200 AND 0),
  distance_cm INTEGER CONSTRAINT sensor_device_states_distance_cm_check
    CHECK (distance_cm IS NULL OR distance_cm BETWEEN 0 AND 10000),
  firmware TEXT NOT NULL DEFAULT ''
    CONSTRAINT sensor_device_states_firmware_check CHECK (length(firmware) <= 64),
  updated_at TIMESTAMP NOT NULL,
  FOREIGN KEY (device_id, marina_id) REFERENCES sensor_devices (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT sensor_device_states_candidate_pair_check CHECK ((candidate IS NULL) = (candidate_since IS NULL))
);
CREATE INDEX sensor_device_states_marina_idx ON sensor_device_states (marina_id, physical);
CREATE INDEX sensor_device_states_observed_idx ON sensor_device_states (marina_id, last_observed_at);

-- Raw readings, one per device and observation time, so a repeated batch is harmless.
CREATE TABLE sensor_readings (
  device_id TEXT NOT NULL,
  observed_at TIMESTAMP NOT NULL,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  received_at TIMESTAMP NOT NULL,
  state TEXT NOT NULL CONSTRAINT sensor_readings_state_check CHECK (state IN ('occupied', 'free', 'unknown')),
  distance_cm INTEGER CONSTRAINT sensor_readings_distance_cm_check
    CHECK (distance_cm IS NULL OR distance_cm BETWEEN 0 AND 10000),
  battery_pct INTEGER CONSTRAINT sensor_readings_battery_pct_check
    CHECK (battery_pct IS NULL OR battery_pct BETWEEN 0 AND 100),
  rssi INTEGER CONSTRAINT sensor_readings_rssi_check CHECK (rssi IS NULL OR rssi BETWEEN -200 AND 0),
  origin TEXT NOT NULL CONSTRAINT sensor_readings_origin_check CHECK (origin IN ('device', 'gateway', 'source')),
  PRIMARY KEY (device_id, observed_at),
  FOREIGN KEY (device_id, marina_id) REFERENCES sensor_devices (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX sensor_readings_observed_idx ON sensor_readings (observed_at);
CREATE INDEX sensor_readings_marina_idx ON sensor_readings (marina_id, device_id, observed_at);

-- Confirmed physical changes, each with the device's placement at the time.
CREATE TABLE sensor_state_changes (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  resource_type TEXT NOT NULL CONSTRAINT sensor_state_changes_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'pedestal')),
  resource_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  from_cm INTEGER,
  to_cm INTEGER,
  from_state TEXT NOT NULL
    CONSTRAINT sensor_state_changes_from_state_check CHECK (from_state IN ('occupied', 'free', 'unknown')),
  to_state TEXT NOT NULL
    CONSTRAINT sensor_state_changes_to_state_check CHECK (to_state IN ('occupied', 'free', 'unknown')),
  at TIMESTAMP NOT NULL,
  reason TEXT NOT NULL CONSTRAINT sensor_state_changes_reason_check
    CHECK (reason IN ('readings', 'duration', 'silence', 'device_moved')),
  created_at TIMESTAMP NOT NULL,
  FOREIGN KEY (device_id, marina_id) REFERENCES sensor_devices (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT sensor_state_changes_states_check CHECK (from_state <> to_state)
);
CREATE INDEX sensor_state_changes_resource_idx ON sensor_state_changes (marina_id, resource_id, at);
CREATE INDEX sensor_state_changes_device_idx ON sensor_state_changes (device_id, at);

-- Alerts and proposals of the sensor watch: at most one open alert per device and kind.
CREATE TABLE sensor_alerts (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CONSTRAINT sensor_alerts_kind_check CHECK (kind IN ('unexpected_occupied',
    'transit_arrival', 'return_detected', 'release_proposal', 'early_return', 'device_silent',
    'battery_low')),
  device_id TEXT NOT NULL,
  resource_type TEXT NOT NULL CONSTRAINT sensor_alerts_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'pedestal')),
  resource_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  condition_key TEXT NOT NULL
    CONSTRAINT sensor_alerts_condition_key_check CHECK (length(condition_key) BETWEEN 1 AND 120),
  refs TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT 'open'
    CONSTRAINT sensor_alerts_status_check CHECK (status IN ('open', 'confirmed', 'dismissed', 'resolved')),
  opened_at TIMESTAMP NOT NULL,
  cleared_at TIMESTAMP,
  decided_at TIMESTAMP,
  decided_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  outcome_ref TEXT,
  note TEXT NOT NULL DEFAULT '' CONSTRAINT sensor_alerts_note_check CHECK (length(note) <= 500),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  FOREIGN KEY (device_id, marina_id) REFERENCES sensor_devices (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT sensor_alerts_decided_check
    CHECK ((status IN ('confirmed', 'dismissed')) = (decided_at IS NOT NULL))
);
CREATE UNIQUE INDEX sensor_alerts_open_uidx ON sensor_alerts (device_id, kind) WHERE status = 'open';
CREATE INDEX sensor_alerts_status_idx ON sensor_alerts (marina_id, status, opened_at);
CREATE INDEX sensor_alerts_condition_idx ON sensor_alerts (device_id, kind, condition_key);
CREATE INDEX sensor_alerts_resource_idx ON sensor_alerts (marina_id, resource_id, opened_at);

-- +vorlo Down
-- Sensor tasks and their files cannot survive the narrowed checks below.
DELETE FROM maintenance_task_files WHERE task_id IN (SELECT id FROM maintenance_tasks
  WHERE element_type = 'sensor' OR source = 'sensor');
UPDATE maintenance_tasks SET follows_task_id = NULL WHERE follows_task_id IN (SELECT id
  FROM maintenance_tasks WHERE element_type = 'sensor' OR source = 'sensor');
DELETE FROM maintenance_tasks WHERE element_type = 'sensor' OR source = 'sensor';
DROP TABLE sensor_alerts;
DROP TABLE sensor_state_changes;
DROP TABLE sensor_readings;
DROP TABLE sensor_device_states;
DROP TABLE sensor_devices;
DROP TABLE sensor_sources;
DROP TABLE sensor_gateways;
DROP TABLE sensor_settings;
-- The checks of maintenance_tasks lose "sensor" again; the scratch table changes the schema
-- cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(replace(sql,
  '''berth'', ''structure'', ''dynamic_area'', ''land_resource'', ''pedestal'', ''equipment'', ''sensor''))',
  '''berth'', ''structure'', ''dynamic_area'', ''land_resource'', ''pedestal'', ''equipment''))'),
  'source IN (''plan'', ''office'', ''report'', ''sensor'')', 'source IN (''plan'', ''office'', ''report'')')
  WHERE type = 'table' AND name = 'maintenance_tasks';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
