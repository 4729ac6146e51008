-- Equipment, utility meters, readings, billings and consumptions, maintenance plans and tasks.

-- +vorlo Up

-- Machines and vehicles of the marina; equipment leaves by becoming inactive.
CREATE TABLE equipment (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CHECK (char_length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL CHECK (char_length(name) BETWEEN 1 AND 100),
  kind TEXT NOT NULL CHECK (kind IN ('travel_lift', 'crane', 'forklift', 'trailer', 'vehicle',
    'plant', 'other')),
  map_id UUID,
  x_cm BIGINT,
  y_cm BIGINT,
  capacity_kg BIGINT CHECK (capacity_kg IS NULL OR capacity_kg > 0),
  active BOOLEAN NOT NULL DEFAULT true,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id),
  CONSTRAINT equipment_position_check
    CHECK ((x_cm IS NULL) = (y_cm IS NULL) AND (x_cm IS NULL OR map_id IS NOT NULL))
);
CREATE UNIQUE INDEX equipment_code_uidx ON equipment (marina_id, code);

-- +vorlo Down
DROP TABLE IF EXISTS equipment;
