-- Rental settings, units, skippers, formulas and extras.

-- +vorlo Up

-- +vorlo Down
