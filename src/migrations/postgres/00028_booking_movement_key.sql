-- A lift booking's storage movement is one of the marina's movements.

-- +vorlo Up
-- A reference that names no movement of the booking's marina points nowhere: it is cleared
-- before the key can hold.
UPDATE equipment_bookings SET storage_movement_id = NULL
  WHERE storage_movement_id IS NOT NULL AND NOT EXISTS (
    SELECT 1 FROM storage_movements m
    WHERE m.id = equipment_bookings.storage_movement_id
      AND m.marina_id = equipment_bookings.marina_id);
ALTER TABLE equipment_bookings ADD CONSTRAINT equipment_bookings_storage_movement_fkey
  FOREIGN KEY (storage_movement_id, marina_id) REFERENCES storage_movements (id, marina_id);

-- +vorlo Down
ALTER TABLE equipment_bookings DROP CONSTRAINT IF EXISTS equipment_bookings_storage_movement_fkey;
