-- Cash registers, sessions and movements, fiscal sequences; guards on closed sessions and
-- movements.

-- +vorlo Up
CREATE TABLE cash_registers (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT cash_registers_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL DEFAULT '',
  active BOOLEAN NOT NULL DEFAULT true,
  is_default BOOLEAN NOT NULL DEFAULT false,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX cash_registers_code_uidx ON cash_registers (marina_id, code);
-- At most one default register per marina: concurrent creators of the default collide here.
CREATE UNIQUE INDEX cash_registers_default_uidx ON cash_registers (marina_id) WHERE is_default = true;

CREATE TABLE cash_sessions (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  register_id UUID NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CONSTRAINT cash_sessions_status_check CHECK (status IN ('open', 'closed')),
  opened_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  opened_at TIMESTAMPTZ NOT NULL,
  business_date DATE NOT NULL,
  float_cents BIGINT NOT NULL DEFAULT 0 CONSTRAINT cash_sessions_float_cents_check CHECK (float_cents >= 0),
  closed_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  closed_at TIMESTAMPTZ,
  expected JSONB NOT NULL DEFAULT '{}',
  counted JSONB NOT NULL DEFAULT '{}',
  difference_cents BIGINT NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT cash_sessions_register_fkey FOREIGN KEY (register_id, marina_id)
    REFERENCES cash_registers (id, marina_id),
  CONSTRAINT cash_sessions_closed_check CHECK (status <> 'closed' OR closed_at IS NOT NULL)
);
-- One open session per register: a second opener fails here.
CREATE UNIQUE INDEX cash_sessions_open_uidx ON cash_sessions (register_id) WHERE status = 'open';
CREATE INDEX cash_sessions_marina_idx ON cash_sessions (marina_id, register_id, opened_at);

CREATE TABLE cash_movements (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  session_id UUID NOT NULL,
  kind TEXT NOT NULL CONSTRAINT cash_movements_kind_check CHECK (kind IN ('in', 'out')),
  amount_cents BIGINT NOT NULL CONSTRAINT cash_movements_amount_cents_check CHECK (amount_cents > 0),
  reason TEXT NOT NULL DEFAULT '',
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT cash_movements_session_fkey FOREIGN KEY (session_id, marina_id)
    REFERENCES cash_sessions (id, marina_id)
);
CREATE INDEX cash_movements_marina_idx ON cash_movements (marina_id, session_id);

-- One fiscal document counter per marina and business day.
CREATE TABLE fiscal_sequences (
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  day DATE NOT NULL,
  last_number INTEGER NOT NULL DEFAULT 0 CONSTRAINT fiscal_sequences_last_number_check CHECK (last_number >= 0),
  PRIMARY KEY (marina_id, day)
);

-- A closed session is the record of a counted till: it never changes again.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_cash_sessions_closed() RETURNS trigger AS $$
BEGIN
  IF OLD.status = 'closed' THEN
    RAISE EXCEPTION 'cash_session_closed' USING ERRCODE = 'P0001';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER cash_sessions_closed BEFORE UPDATE OR DELETE ON cash_sessions
  FOR EACH ROW EXECUTE FUNCTION vorlo_cash_sessions_closed();
CREATE TRIGGER cash_movements_insert_only BEFORE UPDATE OR DELETE ON cash_movements
  FOR EACH ROW EXECUTE FUNCTION vorlo_insert_only();

-- +vorlo Down
DROP TRIGGER IF EXISTS cash_movements_insert_only ON cash_movements;
DROP TRIGGER IF EXISTS cash_sessions_closed ON cash_sessions;
DROP FUNCTION IF EXISTS vorlo_cash_sessions_closed();
DROP TABLE IF EXISTS fiscal_sequences;
DROP TABLE IF EXISTS cash_movements;
DROP TABLE IF EXISTS cash_sessions;
DROP TABLE IF EXISTS cash_registers;
