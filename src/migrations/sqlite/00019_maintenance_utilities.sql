-- Equipment, utility meters, readings, billings and consumptions, maintenance plans and tasks.

-- +vorlo Up

-- Machines and vehicles of the marina; equipment leaves by becoming inactive.
CREATE TABLE equipment (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 100),
  kind TEXT NOT NULL CHECK (kind IN ('travel_lift', 'crane', 'forklift', 'trailer', 'vehicle',
    'plant', 'other')),
  map_id TEXT,
  x_cm INTEGER,
  y_cm INTEGER,
  capacity_kg INTEGER CHECK (capacity_kg IS NULL OR capacity_kg > 0),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id),
  CONSTRAINT equipment_position_check
    CHECK ((x_cm IS NULL) = (y_cm IS NULL) AND (x_cm IS NULL OR map_id IS NOT NULL))
);
CREATE UNIQUE INDEX equipment_code_uidx ON equipment (marina_id, code);

-- +vorlo Down
DROP TABLE IF EXISTS equipment;
