-- Billing settings and sequences, charges and charge lines, offsets, exports, invoice
-- reconciliations, charge imports; guards on charges, lines, offsets and export items.
--
-- vorlo_insert_only is the guard function shared by the insert-only tables (charge
-- offsets, charge export items, cash movements).

-- +vorlo Up
-- +vorlo StatementBegin
CREATE OR REPLACE FUNCTION vorlo_insert_only() RETURNS trigger AS $$
BEGIN
  RAISE EXCEPTION 'insert_only';
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd

-- +vorlo Down
DROP FUNCTION IF EXISTS vorlo_insert_only();
