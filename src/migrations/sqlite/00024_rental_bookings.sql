-- Rental bookings, extras, blocks, slots and charges.

-- +vorlo Up

-- +vorlo Down
