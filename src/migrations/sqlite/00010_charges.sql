-- Billing settings and sequences, charges and charge lines, offsets, exports, invoice
-- reconciliations, charge imports; guards on charges, lines, offsets and export items.

-- +vorlo Up

-- +vorlo Down
