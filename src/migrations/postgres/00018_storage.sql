-- Storage contract details, storage scenarios with their items and moves, storage movements.

-- +vorlo Up
-- What dry storage adds to a storage contract: the support, its owner, the planned days.
CREATE TABLE storage_contract_details (
  contract_id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  support TEXT NOT NULL CONSTRAINT storage_contract_details_support_check
    CHECK (support IN ('cradle', 'trailer', 'rack', 'none')),
  support_owner TEXT NOT NULL DEFAULT 'own'
    CONSTRAINT storage_contract_details_support_owner_check CHECK (support_owner IN ('own', 'marina')),
  haul_out_on DATE,
  launch_on DATE,
  notes_handling TEXT NOT NULL DEFAULT ''
    CONSTRAINT storage_contract_details_notes_handling_check CHECK (char_length(notes_handling) <= 500),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT storage_contract_details_dates_check
    CHECK (haul_out_on IS NULL OR launch_on IS NULL OR launch_on >= haul_out_on),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE RESTRICT
);
CREATE INDEX storage_contract_details_launch_idx ON storage_contract_details (marina_id, launch_on);

-- A what-if layout of one storage area over a window of nights.
CREATE TABLE storage_scenarios (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  area_id UUID NOT NULL,
  name TEXT NOT NULL CONSTRAINT storage_scenarios_name_check
    CHECK (char_length(name) BETWEEN 1 AND 80),
  author_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  from_on DATE NOT NULL,
  to_on DATE NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft' CONSTRAINT storage_scenarios_status_check
    CHECK (status IN ('draft', 'applied', 'discarded')),
  seed BIGINT NOT NULL DEFAULT 0,
  score JSONB NOT NULL DEFAULT '{}',
  base JSONB NOT NULL DEFAULT '{}',
  applied_at TIMESTAMPTZ,
  applied_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT storage_scenarios_window_check CHECK (to_on >= from_on),
  CONSTRAINT storage_scenarios_applied_check CHECK ((status = 'applied') = (applied_at IS NOT NULL)),
  FOREIGN KEY (area_id, marina_id) REFERENCES dynamic_areas (id, marina_id)
);
CREATE INDEX storage_scenarios_area_idx ON storage_scenarios (marina_id, area_id, status);

-- Where each allocation of a scenario stands, or that it waits in the tray.
CREATE TABLE scenario_items (
  scenario_id UUID NOT NULL,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  allocation_id UUID NOT NULL,
  vessel_id UUID,
  x_cm BIGINT,
  y_cm BIGINT,
  rotation_dd INTEGER CONSTRAINT scenario_items_rotation_dd_check
    CHECK (rotation_dd IS NULL OR rotation_dd IN (0, 900, 1800, 2700)),
  pinned BOOLEAN NOT NULL DEFAULT false,
  origin TEXT NOT NULL DEFAULT 'area' CONSTRAINT scenario_items_origin_check
    CHECK (origin IN ('area', 'tray')),
  PRIMARY KEY (scenario_id, allocation_id),
  CONSTRAINT scenario_items_placement_check CHECK (
    (x_cm IS NULL AND y_cm IS NULL AND rotation_dd IS NULL)
    OR (x_cm IS NOT NULL AND y_cm IS NOT NULL AND rotation_dd IS NOT NULL)),
  FOREIGN KEY (scenario_id, marina_id) REFERENCES storage_scenarios (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id) ON DELETE RESTRICT,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id)
);
CREATE INDEX scenario_items_allocation_idx ON scenario_items (marina_id, allocation_id);

-- The ordered moves that turn the real layout into the scenario's.
CREATE TABLE scenario_moves (
  scenario_id UUID NOT NULL,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  seq INTEGER NOT NULL CONSTRAINT scenario_moves_seq_check CHECK (seq >= 1),
  allocation_id UUID NOT NULL,
  vessel_id UUID,
  from_resource_type TEXT CONSTRAINT scenario_moves_from_resource_type_check
    CHECK (from_resource_type IS NULL OR from_resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  from_resource_id UUID,
  from_x_cm BIGINT,
  from_y_cm BIGINT,
  from_rotation_dd INTEGER,
  to_resource_type TEXT NOT NULL CONSTRAINT scenario_moves_to_resource_type_check
    CHECK (to_resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  to_resource_id UUID NOT NULL,
  to_x_cm BIGINT,
  to_y_cm BIGINT,
  to_rotation_dd INTEGER,
  move_on DATE NOT NULL,
  kind TEXT NOT NULL CONSTRAINT scenario_moves_kind_check CHECK (kind IN ('move', 'place')),
  PRIMARY KEY (scenario_id, seq),
  CONSTRAINT scenario_moves_from_check
    CHECK ((from_resource_type IS NULL) = (from_resource_id IS NULL)),
  FOREIGN KEY (scenario_id, marina_id) REFERENCES storage_scenarios (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id)
);
CREATE INDEX scenario_moves_marina_idx ON scenario_moves (marina_id, scenario_id);

-- The worklist of haul-outs, launches and moves that staff carry out and mark done.
CREATE TABLE storage_movements (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  area_id UUID NOT NULL,
  scenario_id UUID,
  allocation_id UUID NOT NULL,
  vessel_id UUID,
  seq INTEGER NOT NULL CONSTRAINT storage_movements_seq_check CHECK (seq >= 1),
  move_on DATE NOT NULL,
  from_resource_type TEXT CONSTRAINT storage_movements_from_resource_type_check
    CHECK (from_resource_type IS NULL OR from_resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  from_resource_id UUID,
  from_x_cm BIGINT,
  from_y_cm BIGINT,
  from_rotation_dd INTEGER,
  to_resource_type TEXT NOT NULL CONSTRAINT storage_movements_to_resource_type_check
    CHECK (to_resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  to_resource_id UUID NOT NULL,
  to_x_cm BIGINT,
  to_y_cm BIGINT,
  to_rotation_dd INTEGER,
  equipment_hint TEXT NOT NULL DEFAULT 'none' CONSTRAINT storage_movements_equipment_hint_check
    CHECK (equipment_hint IN ('travel_lift', 'trailer', 'cradle_mover', 'forklift', 'none')),
  temporary_position BOOLEAN NOT NULL DEFAULT false,
  status TEXT NOT NULL DEFAULT 'pending' CONSTRAINT storage_movements_status_check
    CHECK (status IN ('pending', 'done', 'cancelled')),
  done_at TIMESTAMPTZ,
  done_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT storage_movements_done_check CHECK ((status = 'done') = (done_at IS NOT NULL)),
  FOREIGN KEY (area_id, marina_id) REFERENCES dynamic_areas (id, marina_id),
  FOREIGN KEY (scenario_id, marina_id) REFERENCES storage_scenarios (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id)
);
CREATE UNIQUE INDEX storage_movements_scenario_seq_uidx ON storage_movements (scenario_id, seq)
  WHERE scenario_id IS NOT NULL;
CREATE INDEX storage_movements_day_idx ON storage_movements (marina_id, move_on, status);

-- +vorlo Down
DROP TABLE IF EXISTS storage_movements;
DROP TABLE IF EXISTS scenario_moves;
DROP TABLE IF EXISTS scenario_items;
DROP TABLE IF EXISTS storage_scenarios;
DROP TABLE IF EXISTS storage_contract_details;
