-- Stored files; harbour settings, maps, structures, pedestals, berths, dynamic areas, land
-- resources, map decorations, berth groups.

-- +vorlo Up
-- The record of every blob of the encrypted file store. Retired by deleted_at, never deleted
-- while other rows refer to it; (id, marina_id) is the target of the composite keys by which
-- other tables name a file of their own marina.
CREATE TABLE stored_files (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CHECK (purpose IN ('map_background', 'document')),
  map_id TEXT,
  content_type TEXT NOT NULL
    CHECK (content_type IN ('image/png', 'image/jpeg', 'image/svg+xml', 'application/pdf')),
  size_bytes INTEGER NOT NULL CHECK (size_bytes BETWEEN 1 AND 15728640),
  sha256 TEXT NOT NULL,
  storage_key TEXT NOT NULL UNIQUE,
  width_px INTEGER,
  height_px INTEGER,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  deleted_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX stored_files_marina_id_idx ON stored_files (marina_id, purpose);

-- The drawings of the marina: one row per map, its frame and its polygons. The version stands
-- for the whole map document, element rows included.
CREATE TABLE maps (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL
    CONSTRAINT maps_kind_check CHECK (kind IN ('water', 'yard', 'shed', 'parking', 'boxes', 'other')),
  name TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT 'map',
  width_cm INTEGER NOT NULL CONSTRAINT maps_width_cm_check CHECK (width_cm BETWEEN 100 AND 500000),
  height_cm INTEGER NOT NULL CONSTRAINT maps_height_cm_check CHECK (height_cm BETWEEN 100 AND 500000),
  grid_cm INTEGER NOT NULL DEFAULT 50 CONSTRAINT maps_grid_cm_check CHECK (grid_cm BETWEEN 1 AND 10000),
  background_file_id TEXT,
  background TEXT,
  georef TEXT,
  concession_outline TEXT,
  water_polygons TEXT NOT NULL DEFAULT '[]',
  land_polygons TEXT NOT NULL DEFAULT '[]',
  sort_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  -- Stored files are only marked deleted while a map refers to them, so this never fires here.
  FOREIGN KEY (background_file_id, marina_id) REFERENCES stored_files (id, marina_id)
    ON DELETE SET NULL
);
CREATE INDEX maps_marina_sort_idx ON maps (marina_id, sort_order);

-- Element references between families are deferred to the commit, so that a map save may
-- delete removed rows before it rewrites the rows that pointed at them.
CREATE TABLE harbor_structures (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT harbor_structures_kind_check
    CHECK (kind IN ('quay', 'pier', 'finger', 'breakwater', 'channel', 'walkway')),
  code TEXT NOT NULL CONSTRAINT harbor_structures_code_check CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL DEFAULT '',
  geometry TEXT NOT NULL,
  width_cm INTEGER CONSTRAINT harbor_structures_width_cm_check CHECK (width_cm IS NULL OR width_cm > 0),
  parent_id TEXT,
  attributes TEXT NOT NULL DEFAULT '{}',
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (parent_id, marina_id) REFERENCES harbor_structures (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX harbor_structures_map_code_uidx ON harbor_structures (map_id, code);
CREATE INDEX harbor_structures_marina_map_idx ON harbor_structures (marina_id, map_id);

CREATE TABLE pedestals (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  code TEXT NOT NULL CONSTRAINT pedestals_code_check CHECK (length(code) BETWEEN 1 AND 32),
  x_cm INTEGER NOT NULL,
  y_cm INTEGER NOT NULL,
  sockets TEXT NOT NULL DEFAULT '[]',
  meters TEXT NOT NULL DEFAULT '[]',
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX pedestals_map_code_uidx ON pedestals (map_id, code);
CREATE INDEX pedestals_marina_map_idx ON pedestals (marina_id, map_id);

CREATE TABLE berths (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  structure_id TEXT,
  code TEXT NOT NULL CONSTRAINT berths_code_check CHECK (length(code) BETWEEN 1 AND 32),
  side TEXT NOT NULL DEFAULT 'none'
    CONSTRAINT berths_side_check CHECK (side IN ('left', 'right', 'head', 'none')),
  position INTEGER NOT NULL DEFAULT 0,
  anchor_x_cm INTEGER NOT NULL,
  anchor_y_cm INTEGER NOT NULL,
  rotation_dd INTEGER NOT NULL CONSTRAINT berths_rotation_dd_check CHECK (rotation_dd BETWEEN 0 AND 3599),
  width_cm INTEGER NOT NULL CONSTRAINT berths_width_cm_check CHECK (width_cm > 0),
  length_cm INTEGER NOT NULL CONSTRAINT berths_length_cm_check CHECK (length_cm > 0),
  max_loa_cm INTEGER NOT NULL CONSTRAINT berths_max_loa_cm_check CHECK (max_loa_cm > 0),
  max_beam_cm INTEGER NOT NULL CONSTRAINT berths_max_beam_cm_check CHECK (max_beam_cm > 0),
  depth_cm INTEGER CONSTRAINT berths_depth_cm_check CHECK (depth_cm IS NULL OR depth_cm > 0),
  max_air_draft_cm INTEGER
    CONSTRAINT berths_max_air_draft_cm_check CHECK (max_air_draft_cm IS NULL OR max_air_draft_cm > 0),
  max_displacement_kg INTEGER CONSTRAINT berths_max_displacement_kg_check
    CHECK (max_displacement_kg IS NULL OR max_displacement_kg > 0),
  mooring_type TEXT NOT NULL CONSTRAINT berths_mooring_type_check
    CHECK (mooring_type IN ('mooring_line', 'finger', 'alongside', 'piles', 'buoy')),
  swing_radius_cm INTEGER
    CONSTRAINT berths_swing_radius_cm_check CHECK (swing_radius_cm IS NULL OR swing_radius_cm > 0),
  overhang_allowed INTEGER NOT NULL DEFAULT 0 CHECK (overhang_allowed IN (0, 1)),
  pedestal_id TEXT,
  pedestal_socket TEXT,
  power_a INTEGER CONSTRAINT berths_power_a_check CHECK (power_a IS NULL OR power_a IN (16, 32, 63, 125)),
  power_phase TEXT
    CONSTRAINT berths_power_phase_check CHECK (power_phase IS NULL OR power_phase IN ('single', 'three')),
  water INTEGER NOT NULL DEFAULT 0 CHECK (water IN (0, 1)),
  wifi INTEGER NOT NULL DEFAULT 0 CHECK (wifi IN (0, 1)),
  price_class TEXT,
  attributes TEXT NOT NULL DEFAULT '[]',
  online_sellable INTEGER NOT NULL DEFAULT 0 CHECK (online_sellable IN (0, 1)),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  search_text TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT berths_buoy_check CHECK (mooring_type <> 'buoy' OR swing_radius_cm IS NOT NULL),
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (structure_id, marina_id) REFERENCES harbor_structures (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (pedestal_id, marina_id) REFERENCES pedestals (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX berths_map_code_uidx ON berths (map_id, code);
CREATE INDEX berths_marina_map_idx ON berths (marina_id, map_id);
CREATE INDEX berths_structure_idx ON berths (structure_id, position);

CREATE TABLE dynamic_areas (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT dynamic_areas_kind_check CHECK (kind IN ('linear', 'surface')),
  code TEXT NOT NULL CONSTRAINT dynamic_areas_code_check CHECK (length(code) BETWEEN 1 AND 32),
  structure_id TEXT,
  side TEXT CONSTRAINT dynamic_areas_side_check CHECK (side IS NULL OR side IN ('left', 'right', 'head')),
  from_cm INTEGER,
  to_cm INTEGER,
  outline TEXT,
  mooring_mode TEXT CONSTRAINT dynamic_areas_mooring_mode_check
    CHECK (mooring_mode IS NULL OR mooring_mode IN ('stern_to', 'alongside')),
  cell_cm INTEGER NOT NULL CONSTRAINT dynamic_areas_cell_cm_check CHECK (cell_cm BETWEEN 10 AND 1000),
  margin_cm INTEGER NOT NULL CONSTRAINT dynamic_areas_margin_cm_check CHECK (margin_cm BETWEEN 0 AND 1000),
  max_loa_cm INTEGER CONSTRAINT dynamic_areas_max_loa_cm_check CHECK (max_loa_cm IS NULL OR max_loa_cm > 0),
  max_beam_cm INTEGER
    CONSTRAINT dynamic_areas_max_beam_cm_check CHECK (max_beam_cm IS NULL OR max_beam_cm > 0),
  max_height_cm INTEGER
    CONSTRAINT dynamic_areas_max_height_cm_check CHECK (max_height_cm IS NULL OR max_height_cm > 0),
  max_weight_kg INTEGER
    CONSTRAINT dynamic_areas_max_weight_kg_check CHECK (max_weight_kg IS NULL OR max_weight_kg > 0),
  supports TEXT NOT NULL DEFAULT '[]',
  depth_profile TEXT NOT NULL DEFAULT '[]',
  blocked_cells TEXT NOT NULL DEFAULT '[]',
  exits TEXT NOT NULL DEFAULT '[]',
  grid_rotation_dd INTEGER NOT NULL DEFAULT 0
    CONSTRAINT dynamic_areas_grid_rotation_dd_check CHECK (grid_rotation_dd IN (0, 900, 1800, 2700)),
  cell_count INTEGER NOT NULL CONSTRAINT dynamic_areas_cell_count_check CHECK (cell_count > 0),
  price_class TEXT,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT dynamic_areas_linear_check CHECK (kind <> 'linear' OR (from_cm IS NOT NULL
    AND to_cm IS NOT NULL AND from_cm < to_cm AND mooring_mode IS NOT NULL AND side IS NOT NULL)),
  CONSTRAINT dynamic_areas_surface_check CHECK (kind <> 'surface' OR outline IS NOT NULL),
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (structure_id, marina_id) REFERENCES harbor_structures (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX dynamic_areas_map_code_uidx ON dynamic_areas (map_id, code);
CREATE INDEX dynamic_areas_marina_map_idx ON dynamic_areas (marina_id, map_id);

CREATE TABLE land_resources (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT land_resources_kind_check
    CHECK (kind IN ('parking', 'box', 'storeroom', 'locker', 'cradle', 'trailer_spot', 'custom')),
  code TEXT NOT NULL CONSTRAINT land_resources_code_check CHECK (length(code) BETWEEN 1 AND 32),
  x_cm INTEGER NOT NULL,
  y_cm INTEGER NOT NULL,
  rotation_dd INTEGER NOT NULL
    CONSTRAINT land_resources_rotation_dd_check CHECK (rotation_dd BETWEEN 0 AND 3599),
  width_cm INTEGER NOT NULL CONSTRAINT land_resources_width_cm_check CHECK (width_cm > 0),
  length_cm INTEGER NOT NULL CONSTRAINT land_resources_length_cm_check CHECK (length_cm > 0),
  price_class TEXT,
  attributes TEXT NOT NULL DEFAULT '[]',
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX land_resources_map_code_uidx ON land_resources (map_id, code);
CREATE INDEX land_resources_marina_map_idx ON land_resources (marina_id, map_id);

-- Nothing refers to a decoration, and a decoration has no code.
CREATE TABLE map_decorations (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT map_decorations_kind_check
    CHECK (kind IN ('symbol', 'text', 'depth_label', 'north_arrow', 'scale_bar')),
  asset TEXT,
  variant TEXT,
  geometry TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '{}',
  depth_cm INTEGER,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT map_decorations_symbol_check CHECK (kind <> 'symbol' OR asset IS NOT NULL),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX map_decorations_marina_map_idx ON map_decorations (marina_id, map_id);

-- Named sets of resources of the marina, across its maps.
CREATE TABLE berth_groups (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT berth_groups_code_check CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'custom'
    CONSTRAINT berth_groups_kind_check CHECK (kind IN ('structure', 'transit', 'area', 'custom')),
  sort_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX berth_groups_marina_code_uidx ON berth_groups (marina_id, code);

-- Each membership records the map of its member, so a map save rewrites that map's alone.
-- resource_id has no reference: it names a row of one of three tables.
CREATE TABLE berth_group_members (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  group_id TEXT NOT NULL,
  map_id TEXT NOT NULL,
  resource_type TEXT NOT NULL CONSTRAINT berth_group_members_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT NOT NULL,
  created_at TIMESTAMP NOT NULL,
  FOREIGN KEY (group_id, marina_id) REFERENCES berth_groups (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX berth_group_members_uidx
  ON berth_group_members (group_id, resource_type, resource_id);
CREATE INDEX berth_group_members_resource_idx
  ON berth_group_members (marina_id, resource_type, resource_id);
CREATE INDEX berth_group_members_map_idx ON berth_group_members (map_id);

-- One row per marina; a marina without one works with the defaults.
CREATE TABLE harbor_settings (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL UNIQUE REFERENCES marinas (id) ON DELETE CASCADE,
  price_class_rule TEXT NOT NULL,
  loa_tolerance_cm INTEGER NOT NULL DEFAULT 50
    CONSTRAINT harbor_settings_loa_tolerance_cm_check CHECK (loa_tolerance_cm BETWEEN 0 AND 500),
  default_grid_cm INTEGER NOT NULL DEFAULT 50
    CONSTRAINT harbor_settings_default_grid_cm_check CHECK (default_grid_cm BETWEEN 1 AND 10000),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);

-- +vorlo Down
DROP TABLE IF EXISTS harbor_settings;
DROP TABLE IF EXISTS berth_group_members;
DROP TABLE IF EXISTS berth_groups;
DROP TABLE IF EXISTS map_decorations;
DROP TABLE IF EXISTS land_resources;
DROP TABLE IF EXISTS dynamic_areas;
DROP TABLE IF EXISTS berths;
DROP TABLE IF EXISTS pedestals;
DROP TABLE IF EXISTS harbor_structures;
DROP TABLE IF EXISTS maps;
DROP TABLE IF EXISTS stored_files;
