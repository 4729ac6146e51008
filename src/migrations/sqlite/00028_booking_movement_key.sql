-- A lift booking's storage movement is one of the marina's movements.

-- +vorlo Up
-- A reference that names no movement of the booking's marina points nowhere: it is cleared
-- before the key can hold.
UPDATE equipment_bookings SET storage_movement_id = NULL
  WHERE storage_movement_id IS NOT NULL AND NOT EXISTS (
    SELECT 1 FROM storage_movements m
    WHERE m.id = equipment_bookings.storage_movement_id
      AND m.marina_id = equipment_bookings.marina_id);
-- SQLite adds a foreign key only by rebuilding the table. Dropping the old table deletes the
-- slot rows that cascade from it, so they are kept aside and put back.
CREATE TABLE keep_equipment_slots AS SELECT * FROM equipment_slots;
CREATE TABLE keep_operator_slots AS SELECT * FROM operator_slots;
CREATE TABLE equipment_bookings_next (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  equipment_id TEXT,
  date DATE,
  from_slot INTEGER CHECK (from_slot IS NULL OR from_slot BETWEEN 0 AND 95),
  to_slot INTEGER CHECK (to_slot IS NULL OR to_slot BETWEEN 1 AND 96),
  purpose TEXT NOT NULL CHECK (purpose IN ('haul_out', 'launch', 'move', 'other')),
  vessel_id TEXT,
  work_order_id TEXT,
  contract_id TEXT,
  storage_movement_id TEXT,
  allocation_id TEXT,
  operator_employee_id TEXT,
  status TEXT NOT NULL DEFAULT 'requested'
    CHECK (status IN ('requested', 'booked', 'done', 'cancelled')),
  source TEXT NOT NULL DEFAULT 'office' CHECK (source IN ('office', 'work_order', 'storage', 'move')),
  note TEXT NOT NULL DEFAULT '' CHECK (length(note) <= 500),
  done_at TIMESTAMP,
  cancelled_at TIMESTAMP,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (equipment_id, marina_id) REFERENCES equipment (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (storage_movement_id, marina_id) REFERENCES storage_movements (id, marina_id),
  FOREIGN KEY (operator_employee_id, marina_id) REFERENCES employees (id, marina_id),
  CONSTRAINT equipment_bookings_window_check CHECK ((from_slot IS NULL) = (to_slot IS NULL)
    AND (from_slot IS NULL OR (to_slot > from_slot AND date IS NOT NULL))),
  CONSTRAINT equipment_bookings_booked_check CHECK (status IN ('requested', 'cancelled')
    OR (equipment_id IS NOT NULL AND from_slot IS NOT NULL)),
  CONSTRAINT equipment_bookings_vessel_check CHECK (purpose = 'other' OR vessel_id IS NOT NULL)
);
INSERT INTO equipment_bookings_next SELECT * FROM equipment_bookings;
DROP TABLE equipment_bookings;
ALTER TABLE equipment_bookings_next RENAME TO equipment_bookings;
CREATE UNIQUE INDEX equipment_bookings_move_uidx ON equipment_bookings (marina_id, allocation_id)
  WHERE source = 'move';
CREATE INDEX equipment_bookings_date_idx ON equipment_bookings (marina_id, date, equipment_id);
CREATE INDEX equipment_bookings_status_idx ON equipment_bookings (marina_id, status);
CREATE INDEX equipment_bookings_work_order_idx ON equipment_bookings (marina_id, work_order_id);
INSERT INTO equipment_slots SELECT * FROM keep_equipment_slots;
INSERT INTO operator_slots SELECT * FROM keep_operator_slots;
DROP TABLE keep_equipment_slots;
DROP TABLE keep_operator_slots;

-- +vorlo Down
CREATE TABLE keep_equipment_slots AS SELECT * FROM equipment_slots;
CREATE TABLE keep_operator_slots AS SELECT * FROM operator_slots;
CREATE TABLE equipment_bookings_next (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  equipment_id TEXT,
  date DATE,
  from_slot INTEGER CHECK (from_slot IS NULL OR from_slot BETWEEN 0 AND 95),
  to_slot INTEGER CHECK (to_slot IS NULL OR to_slot BETWEEN 1 AND 96),
  purpose TEXT NOT NULL CHECK (purpose IN ('haul_out', 'launch', 'move', 'other')),
  vessel_id TEXT,
  work_order_id TEXT,
  contract_id TEXT,
  storage_movement_id TEXT,
  allocation_id TEXT,
  operator_employee_id TEXT,
  status TEXT NOT NULL DEFAULT 'requested'
    CHECK (status IN ('requested', 'booked', 'done', 'cancelled')),
  source TEXT NOT NULL DEFAULT 'office' CHECK (source IN ('office', 'work_order', 'storage', 'move')),
  note TEXT NOT NULL DEFAULT '' CHECK (length(note) <= 500),
  done_at TIMESTAMP,
  cancelled_at TIMESTAMP,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (equipment_id, marina_id) REFERENCES equipment (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (operator_employee_id, marina_id) REFERENCES employees (id, marina_id),
  CONSTRAINT equipment_bookings_window_check CHECK ((from_slot IS NULL) = (to_slot IS NULL)
    AND (from_slot IS NULL OR (to_slot > from_slot AND date IS NOT NULL))),
  CONSTRAINT equipment_bookings_booked_check CHECK (status IN ('requested', 'cancelled')
    OR (equipment_id IS NOT NULL AND from_slot IS NOT NULL)),
  CONSTRAINT equipment_bookings_vessel_check CHECK (purpose = 'other' OR vessel_id IS NOT NULL)
);
INSERT INTO equipment_bookings_next SELECT * FROM equipment_bookings;
DROP TABLE equipment_bookings;
ALTER TABLE equipment_bookings_next RENAME TO equipment_bookings;
CREATE UNIQUE INDEX equipment_bookings_move_uidx ON equipment_bookings (marina_id, allocation_id)
  WHERE source = 'move';
CREATE INDEX equipment_bookings_date_idx ON equipment_bookings (marina_id, date, equipment_id);
CREATE INDEX equipment_bookings_status_idx ON equipment_bookings (marina_id, status);
CREATE INDEX equipment_bookings_work_order_idx ON equipment_bookings (marina_id, work_order_id);
INSERT INTO equipment_slots SELECT * FROM keep_equipment_slots;
INSERT INTO operator_slots SELECT * FROM keep_operator_slots;
DROP TABLE keep_equipment_slots;
DROP TABLE keep_operator_slots;
