-- Payment matches reversed in several parts.

-- +vorlo Up
ALTER TABLE payment_matches ADD COLUMN reversed_cents BIGINT NOT NULL DEFAULT 0;
ALTER TABLE payment_matches ADD CONSTRAINT payment_matches_reversed_check CHECK (reversed_cents = 0
  OR (reverses_match_id IS NULL AND reversed_cents > 0 AND reversed_cents <= amount_cents));
DROP TRIGGER IF EXISTS payment_matches_insert_only ON payment_matches;

-- Matches reversed before carry the sum of their reversal rows.
UPDATE payment_matches AS m
   SET reversed_cents = -(SELECT SUM(r.amount_cents) FROM payment_matches AS r
                           WHERE r.reverses_match_id = m.id)
 WHERE EXISTS (SELECT 1 FROM payment_matches AS r WHERE r.reverses_match_id = m.id);

DROP INDEX IF EXISTS payment_matches_reverses_uidx;
CREATE INDEX payment_matches_reverses_idx ON payment_matches (reverses_match_id)
  WHERE reverses_match_id IS NOT NULL;

-- A stored match may only see its reversed part grow.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_payment_matches_guard() RETURNS trigger AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    RAISE EXCEPTION 'insert_only' USING ERRCODE = 'P0001';
  END IF;
  IF NEW.reversed_cents < OLD.reversed_cents
     OR NEW.id IS DISTINCT FROM OLD.id
     OR NEW.marina_id IS DISTINCT FROM OLD.marina_id
     OR NEW.payment_id IS DISTINCT FROM OLD.payment_id
     OR NEW.charge_id IS DISTINCT FROM OLD.charge_id
     OR NEW.amount_cents IS DISTINCT FROM OLD.amount_cents
     OR NEW.reverses_match_id IS DISTINCT FROM OLD.reverses_match_id
     OR NEW.created_by_user_id IS DISTINCT FROM OLD.created_by_user_id
     OR NEW.created_by_actor IS DISTINCT FROM OLD.created_by_actor
     OR NEW.created_at IS DISTINCT FROM OLD.created_at THEN
    RAISE EXCEPTION 'insert_only' USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER payment_matches_insert_only BEFORE UPDATE OR DELETE ON payment_matches
  FOR EACH ROW EXECUTE FUNCTION vorlo_payment_matches_guard();

-- +vorlo Down
DROP TRIGGER IF EXISTS payment_matches_insert_only ON payment_matches;
DROP FUNCTION IF EXISTS vorlo_payment_matches_guard();
DROP INDEX IF EXISTS payment_matches_reverses_idx;
-- Fails while a match has been reversed in more than one part.
CREATE UNIQUE INDEX payment_matches_reverses_uidx ON payment_matches (reverses_match_id)
  WHERE reverses_match_id IS NOT NULL;
ALTER TABLE payment_matches DROP CONSTRAINT IF EXISTS payment_matches_reversed_check;
ALTER TABLE payment_matches DROP COLUMN reversed_cents;
CREATE TRIGGER payment_matches_insert_only BEFORE UPDATE OR DELETE ON payment_matches
  FOR EACH ROW EXECUTE FUNCTION vorlo_insert_only();
