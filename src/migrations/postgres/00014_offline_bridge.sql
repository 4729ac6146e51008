-- Idempotency of presences recorded offline; bridge claims of fiscal documents; the fiscal
-- bridge device of the billing settings.

-- +vorlo Up
-- A presence recorded offline carries the idempotency key of its request, so a replay finds
-- it again and a reused key with another body is told apart.
ALTER TABLE presences ADD COLUMN idempotency_key TEXT;
ALTER TABLE presences ADD COLUMN idempotency_hash TEXT;
CREATE UNIQUE INDEX presences_idempotency_key_uq ON presences (marina_id, idempotency_key)
  WHERE idempotency_key IS NOT NULL;

-- The desktop device of the marina that may claim fiscal documents as a bridge.
ALTER TABLE billing_settings ADD COLUMN fiscal_bridge_device_id UUID
  REFERENCES devices (id) ON DELETE SET NULL;

-- +vorlo Down
ALTER TABLE billing_settings DROP COLUMN fiscal_bridge_device_id;
DROP INDEX IF EXISTS presences_idempotency_key_uq;
ALTER TABLE presences DROP COLUMN idempotency_hash;
ALTER TABLE presences DROP COLUMN idempotency_key;
