-- Payment matches reversed in several parts.

-- +vorlo Up
ALTER TABLE payment_matches ADD COLUMN reversed_cents INTEGER NOT NULL DEFAULT 0
  CONSTRAINT payment_matches_reversed_check CHECK (reversed_cents = 0
    OR (reverses_match_id IS NULL AND reversed_cents > 0 AND reversed_cents <= amount_cents));
DROP TRIGGER IF EXISTS payment_matches_insert_only_update;

-- Matches reversed before carry the sum of their reversal rows.
UPDATE payment_matches
   SET reversed_cents = -(SELECT SUM(r.amount_cents) FROM payment_matches AS r
                           WHERE r.reverses_match_id = payment_matches.id)
 WHERE EXISTS (SELECT 1 FROM payment_matches AS r WHERE r.reverses_match_id = payment_matches.id);

DROP INDEX IF EXISTS payment_matches_reverses_uidx;
CREATE INDEX payment_matches_reverses_idx ON payment_matches (reverses_match_id)
  WHERE reverses_match_id IS NOT NULL;

-- A stored match may only see its reversed part grow.
-- +vorlo StatementBegin
CREATE TRIGGER payment_matches_insert_only_update BEFORE UPDATE ON payment_matches
WHEN NEW.reversed_cents < OLD.reversed_cents
  OR NEW.id IS NOT OLD.id
  OR NEW.marina_id IS NOT OLD.marina_id
  OR NEW.payment_id IS NOT OLD.payment_id
  OR NEW.charge_id IS NOT OLD.charge_id
  OR NEW.amount_cents IS NOT OLD.amount_cents
  OR NEW.reverses_match_id IS NOT OLD.reverses_match_id
  OR NEW.created_by_user_id IS NOT OLD.created_by_user_id
  OR NEW.created_by_actor IS NOT OLD.created_by_actor
  OR NEW.created_at IS NOT OLD.created_at
BEGIN
  SELECT RAISE(ABORT, 'insert_only');
END;
-- +vorlo StatementEnd

-- +vorlo Down
DROP TRIGGER IF EXISTS payment_matches_insert_only_update;
DROP INDEX IF EXISTS payment_matches_reverses_idx;
-- Fails while a match has been reversed in more than one part.
CREATE UNIQUE INDEX payment_matches_reverses_uidx ON payment_matches (reverses_match_id)
  WHERE reverses_match_id IS NOT NULL;
ALTER TABLE payment_matches DROP COLUMN reversed_cents;
-- +vorlo StatementBegin
CREATE TRIGGER payment_matches_insert_only_update BEFORE UPDATE ON payment_matches
BEGIN
  SELECT RAISE(ABORT, 'insert_only');
END;
-- +vorlo StatementEnd
