-- Bookable equipment, operators, bookings and slots.

-- +vorlo Up

-- +vorlo Down
