-- Allocations, per-night berth, cell and land occupancies, releases, presences, vessel
-- presence, the move undo log, closures, quote option placements.

-- +vorlo Up
-- One resource given to one use over a range of nights. The nightly rows below, not this
-- table, refuse double occupancy.
CREATE TABLE allocations (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  contract_line_id TEXT,
  vessel_id TEXT,
  resource_type TEXT NOT NULL CONSTRAINT allocations_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  x_cm INTEGER,
  y_cm INTEGER,
  rotation_dd INTEGER CONSTRAINT allocations_rotation_dd_check
    CHECK (rotation_dd IS NULL OR rotation_dd BETWEEN 0 AND 3599),
  first_night DATE NOT NULL,
  last_night DATE NOT NULL,
  kind TEXT NOT NULL CONSTRAINT allocations_kind_check
    CHECK (kind IN ('hold', 'contract', 'transit', 'owner', 'block', 'maintenance')),
  status TEXT NOT NULL DEFAULT 'active' CONSTRAINT allocations_status_check
    CHECK (status IN ('active', 'cancelled', 'expired', 'superseded')),
  expires_at TIMESTAMP,
  fit_override TEXT,
  block_reason TEXT,
  moved_from_id TEXT,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT allocations_nights_check CHECK (last_night >= first_night),
  CONSTRAINT allocations_block_check
    CHECK ((kind = 'block') = (vessel_id IS NULL AND block_reason IS NOT NULL)),
  CONSTRAINT allocations_hold_check CHECK (kind <> 'hold' OR expires_at IS NOT NULL),
  CONSTRAINT allocations_placement_check
    CHECK ((resource_type = 'dynamic_area') = (x_cm IS NOT NULL)),
  FOREIGN KEY (contract_line_id, marina_id) REFERENCES contract_lines (id, marina_id) ON DELETE RESTRICT,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id),
  FOREIGN KEY (moved_from_id, marina_id) REFERENCES allocations (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX allocations_resource_idx ON allocations (marina_id, resource_type, resource_id, first_night);
CREATE INDEX allocations_map_idx ON allocations (marina_id, map_id, status, first_night, last_night);
CREATE INDEX allocations_line_idx ON allocations (contract_line_id);
CREATE INDEX allocations_vessel_idx ON allocations (marina_id, vessel_id, status);
CREATE INDEX allocations_expiry_idx ON allocations (marina_id, status, kind, expires_at);
CREATE INDEX allocations_moved_from_idx ON allocations (moved_from_id);

-- One row per held night (and cell): the primary keys are the only guard against double
-- occupancy. Kind and expiry repeat the allocation's so lapsed holds are found on the rows.
CREATE TABLE berth_occupancies (
  marina_id TEXT NOT NULL,
  berth_id TEXT NOT NULL,
  night DATE NOT NULL,
  allocation_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT berth_occupancies_kind_check
    CHECK (kind IN ('hold', 'contract', 'transit', 'owner', 'block', 'maintenance')),
  expires_at TIMESTAMP,
  PRIMARY KEY (berth_id, night),
  FOREIGN KEY (berth_id, marina_id) REFERENCES berths (id, marina_id) ON DELETE RESTRICT,
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX berth_occupancies_night_idx ON berth_occupancies (marina_id, night);
CREATE INDEX berth_occupancies_allocation_idx ON berth_occupancies (allocation_id);
CREATE INDEX berth_occupancies_hold_idx ON berth_occupancies (expires_at) WHERE kind = 'hold';

CREATE TABLE cell_occupancies (
  marina_id TEXT NOT NULL,
  area_id TEXT NOT NULL,
  cell INTEGER NOT NULL CONSTRAINT cell_occupancies_cell_check CHECK (cell >= 0),
  night DATE NOT NULL,
  allocation_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT cell_occupancies_kind_check
    CHECK (kind IN ('hold', 'contract', 'transit', 'owner', 'block', 'maintenance')),
  expires_at TIMESTAMP,
  PRIMARY KEY (area_id, cell, night),
  FOREIGN KEY (area_id, marina_id) REFERENCES dynamic_areas (id, marina_id) ON DELETE RESTRICT,
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX cell_occupancies_night_idx ON cell_occupancies (area_id, night, cell);
CREATE INDEX cell_occupancies_marina_night_idx ON cell_occupancies (marina_id, night);
CREATE INDEX cell_occupancies_allocation_idx ON cell_occupancies (allocation_id);
CREATE INDEX cell_occupancies_hold_idx ON cell_occupancies (expires_at) WHERE kind = 'hold';

CREATE TABLE land_occupancies (
  marina_id TEXT NOT NULL,
  resource_id TEXT NOT NULL,
  night DATE NOT NULL,
  allocation_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT land_occupancies_kind_check
    CHECK (kind IN ('hold', 'contract', 'transit', 'owner', 'block', 'maintenance')),
  expires_at TIMESTAMP,
  PRIMARY KEY (resource_id, night),
  FOREIGN KEY (resource_id, marina_id) REFERENCES land_resources (id, marina_id) ON DELETE RESTRICT,
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX land_occupancies_night_idx ON land_occupancies (marina_id, night);
CREATE INDEX land_occupancies_allocation_idx ON land_occupancies (allocation_id);
CREATE INDEX land_occupancies_hold_idx ON land_occupancies (expires_at) WHERE kind = 'hold';

-- Nights a contract holder gives back for resale.
CREATE TABLE releases (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  allocation_id TEXT NOT NULL,
  contract_id TEXT NOT NULL,
  resource_type TEXT NOT NULL CONSTRAINT releases_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT NOT NULL,
  from_night DATE NOT NULL,
  to_night DATE NOT NULL,
  status TEXT NOT NULL DEFAULT 'active'
    CONSTRAINT releases_status_check CHECK (status IN ('active', 'revoked')),
  source TEXT NOT NULL CONSTRAINT releases_source_check
    CHECK (source IN ('customer_phone', 'customer_desk', 'customer_link', 'dock', 'office', 'system')),
  resold_allocation_id TEXT,
  resold_nights INTEGER NOT NULL DEFAULT 0 CONSTRAINT releases_resold_nights_check CHECK (resold_nights >= 0),
  credit_cents INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  revoked_at TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT releases_nights_check CHECK (to_night >= from_night),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (resold_allocation_id, marina_id) REFERENCES allocations (id, marina_id)
);
CREATE INDEX releases_resource_idx ON releases (marina_id, resource_type, resource_id, from_night);
CREATE INDEX releases_allocation_idx ON releases (allocation_id);

-- Recorded movements of vessels; written once, only the photo changes later.
CREATE TABLE presences (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  vessel_id TEXT NOT NULL,
  allocation_id TEXT,
  contract_id TEXT,
  event TEXT NOT NULL CONSTRAINT presences_event_check
    CHECK (event IN ('arrived', 'departed', 'hauled_out', 'launched')),
  at TIMESTAMP NOT NULL,
  night DATE NOT NULL,
  source TEXT NOT NULL DEFAULT 'staff'
    CONSTRAINT presences_source_check CHECK (source IN ('staff', 'sensor', 'customer')),
  user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  notes TEXT NOT NULL DEFAULT '',
  photo_file_id TEXT,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (photo_file_id, marina_id) REFERENCES stored_files (id, marina_id)
);
CREATE INDEX presences_night_idx ON presences (marina_id, night, event);
CREATE INDEX presences_vessel_idx ON presences (marina_id, vessel_id, at);
-- The day view asks which of the day's allocations saw an arrival.
CREATE INDEX presences_allocation_idx ON presences (allocation_id);

-- The current state of each vessel.
CREATE TABLE vessel_presence (
  vessel_id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  state TEXT NOT NULL CONSTRAINT vessel_presence_state_check
    CHECK (state IN ('in_port', 'out', 'ashore', 'yard')),
  since TIMESTAMP NOT NULL,
  allocation_id TEXT,
  last_presence_id TEXT NOT NULL,
  expected_return_on DATE,
  updated_at TIMESTAMP NOT NULL,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (last_presence_id, marina_id) REFERENCES presences (id, marina_id)
);
CREATE INDEX vessel_presence_state_idx ON vessel_presence (marina_id, state);

-- What a move, swap or layout change needs to be taken back, until it expires.
CREATE TABLE move_undo_log (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  operation TEXT NOT NULL CONSTRAINT move_undo_log_operation_check
    CHECK (operation IN ('move', 'swap', 'layout')),
  payload TEXT NOT NULL,
  expires_at TIMESTAMP NOT NULL,
  undone_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);
CREATE INDEX move_undo_log_expiry_idx ON move_undo_log (marina_id, expires_at);

-- Parts of the harbour taken out of use over a range of days.
CREATE TABLE closures (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  scope_type TEXT NOT NULL CONSTRAINT closures_scope_type_check
    CHECK (scope_type IN ('marina', 'map', 'structure', 'group', 'resource')),
  scope_id TEXT,
  resource_type TEXT CONSTRAINT closures_resource_type_check
    CHECK (resource_type IS NULL OR resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  from_date DATE NOT NULL,
  to_date DATE NOT NULL,
  reason TEXT NOT NULL CONSTRAINT closures_reason_check CHECK (length(reason) BETWEEN 1 AND 200),
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT closures_dates_check CHECK (to_date >= from_date),
  CONSTRAINT closures_scope_check CHECK ((scope_type = 'marina') = (scope_id IS NULL)),
  CONSTRAINT closures_resource_check CHECK ((scope_type = 'resource') = (resource_type IS NOT NULL))
);
CREATE INDEX closures_marina_idx ON closures (marina_id, from_date);

-- Where each option of a quote would lie: a resource and a run of nights, backed by a hold
-- allocation when the option holds.
CREATE TABLE quote_option_placements (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  option_id TEXT NOT NULL,
  seq INTEGER NOT NULL CONSTRAINT quote_option_placements_seq_check CHECK (seq BETWEEN 1 AND 2),
  resource_type TEXT NOT NULL CONSTRAINT quote_option_placements_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT NOT NULL,
  x_cm INTEGER,
  y_cm INTEGER,
  rotation_dd INTEGER
    CONSTRAINT quote_option_placements_rotation_dd_check CHECK (rotation_dd BETWEEN 0 AND 3599),
  first_night DATE NOT NULL,
  last_night DATE NOT NULL,
  allocation_id TEXT,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT quote_option_placements_nights_check CHECK (last_night >= first_night),
  FOREIGN KEY (option_id, marina_id) REFERENCES quote_options (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id)
    ON DELETE SET NULL
);
CREATE UNIQUE INDEX quote_option_placements_seq_uidx ON quote_option_placements (option_id, seq);
CREATE INDEX quote_option_placements_marina_idx ON quote_option_placements (marina_id, option_id);

-- +vorlo Down
DROP TABLE IF EXISTS quote_option_placements;
DROP TABLE IF EXISTS closures;
DROP TABLE IF EXISTS move_undo_log;
DROP TABLE IF EXISTS vessel_presence;
DROP TABLE IF EXISTS presences;
DROP TABLE IF EXISTS releases;
DROP TABLE IF EXISTS land_occupancies;
DROP TABLE IF EXISTS cell_occupancies;
DROP TABLE IF EXISTS berth_occupancies;
DROP TABLE IF EXISTS allocations;
