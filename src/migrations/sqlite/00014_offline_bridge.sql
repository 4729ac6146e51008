-- Idempotency of presences recorded offline; bridge claims of fiscal documents; the fiscal
-- bridge device of the billing settings.

-- +vorlo Up

-- +vorlo Down
