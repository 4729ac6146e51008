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

-- Bridge claims: the desktop device that holds or last held a fiscal document, the token and
-- lease of its claim, and the number of claims made.
ALTER TABLE fiscal_documents ADD COLUMN bridge_device_id UUID REFERENCES devices (id) ON DELETE SET NULL;
ALTER TABLE fiscal_documents ADD COLUMN bridge_claim_id TEXT;
ALTER TABLE fiscal_documents ADD COLUMN bridge_claim_until TIMESTAMPTZ;
ALTER TABLE fiscal_documents ADD COLUMN bridge_attempts INTEGER NOT NULL DEFAULT 0;
CREATE INDEX fiscal_documents_driver_idx ON fiscal_documents (marina_id, status, driver);

-- An issued document keeps its last claim for good.
-- +vorlo StatementBegin
CREATE OR REPLACE FUNCTION vorlo_fiscal_documents_immutable() RETURNS trigger AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF OLD.status IN ('issued', 'void') THEN
      RAISE EXCEPTION 'fiscal_document_immutable' USING ERRCODE = 'P0001';
    END IF;
    RETURN OLD;
  END IF;
  IF OLD.status = 'void'
     OR (OLD.status = 'issued'
         AND (NEW.status NOT IN ('issued', 'void')
              OR NEW.number IS DISTINCT FROM OLD.number
              OR NEW.lines IS DISTINCT FROM OLD.lines
              OR NEW.vat IS DISTINCT FROM OLD.vat
              OR NEW.total_cents IS DISTINCT FROM OLD.total_cents
              OR NEW.payment_id IS DISTINCT FROM OLD.payment_id
              OR NEW.charge_id IS DISTINCT FROM OLD.charge_id
              OR NEW.business_date IS DISTINCT FROM OLD.business_date
              OR NEW.bridge_device_id IS DISTINCT FROM OLD.bridge_device_id
              OR NEW.bridge_claim_id IS DISTINCT FROM OLD.bridge_claim_id
              OR NEW.bridge_claim_until IS DISTINCT FROM OLD.bridge_claim_until
              OR NEW.bridge_attempts IS DISTINCT FROM OLD.bridge_attempts)) THEN
    RAISE EXCEPTION 'fiscal_document_immutable' USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd

-- +vorlo Down
ALTER TABLE billing_settings DROP COLUMN fiscal_bridge_device_id;
-- +vorlo StatementBegin
CREATE OR REPLACE FUNCTION vorlo_fiscal_documents_immutable() RETURNS trigger AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF OLD.status IN ('issued', 'void') THEN
      RAISE EXCEPTION 'fiscal_document_immutable' USING ERRCODE = 'P0001';
    END IF;
    RETURN OLD;
  END IF;
  IF OLD.status = 'void'
     OR (OLD.status = 'issued'
         AND (NEW.status NOT IN ('issued', 'void')
              OR NEW.number IS DISTINCT FROM OLD.number
              OR NEW.lines IS DISTINCT FROM OLD.lines
              OR NEW.vat IS DISTINCT FROM OLD.vat
              OR NEW.total_cents IS DISTINCT FROM OLD.total_cents
              OR NEW.payment_id IS DISTINCT FROM OLD.payment_id
              OR NEW.charge_id IS DISTINCT FROM OLD.charge_id
              OR NEW.business_date IS DISTINCT FROM OLD.business_date)) THEN
    RAISE EXCEPTION 'fiscal_document_immutable' USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
DROP INDEX IF EXISTS fiscal_documents_driver_idx;
ALTER TABLE fiscal_documents DROP COLUMN bridge_attempts;
ALTER TABLE fiscal_documents DROP COLUMN bridge_claim_until;
ALTER TABLE fiscal_documents DROP COLUMN bridge_claim_id;
ALTER TABLE fiscal_documents DROP COLUMN bridge_device_id;
DROP INDEX IF EXISTS presences_idempotency_key_uq;
ALTER TABLE presences DROP COLUMN idempotency_hash;
ALTER TABLE presences DROP COLUMN idempotency_key;
