-- Rental bookings, extras, blocks, slots and charges.

-- +vorlo Up
-- Number series of rental bookings.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter','yard_quote','work_order','rental'));

-- +vorlo Down
DELETE FROM number_sequences WHERE series = 'rental';
-- Number series of rental bookings.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter','yard_quote','work_order'));
