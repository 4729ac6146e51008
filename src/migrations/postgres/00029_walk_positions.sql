-- Where each marina's scheduled walks (SEPA debits, provider refunds, authorisations to settle)
-- go on at their next run, whichever process runs them.

-- +vorlo Up
CREATE TABLE walk_positions (
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  walk TEXT NOT NULL CHECK (walk IN ('sepa_debits', 'provider_refunds', 'authorizations')),
  position TEXT NOT NULL CHECK (position <> '' AND length(position) <= 200),
  updated_at TIMESTAMPTZ NOT NULL,
  PRIMARY KEY (marina_id, walk)
);

-- +vorlo Down
DROP TABLE IF EXISTS walk_positions;
