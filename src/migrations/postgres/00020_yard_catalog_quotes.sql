-- Yard settings, work types, qualifications, formulas, work packages and their versions, yard
-- quotes.

-- +vorlo Up
-- Number series of yard quotes and work orders.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter','yard_quote','work_order'));

-- +vorlo Down
DELETE FROM number_sequences WHERE series IN ('yard_quote', 'work_order');
-- Number series of yard quotes and work orders.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter'));
