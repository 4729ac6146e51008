-- Cash registers, sessions and movements, fiscal sequences; guards on closed sessions and
-- movements.

-- +vorlo Up
CREATE TABLE cash_registers (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT cash_registers_code_check CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL DEFAULT '',
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX cash_registers_code_uidx ON cash_registers (marina_id, code);
-- At most one default register per marina: concurrent creators of the default collide here.
CREATE UNIQUE INDEX cash_registers_default_uidx ON cash_registers (marina_id) WHERE is_default = 1;

CREATE TABLE cash_sessions (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  register_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CONSTRAINT cash_sessions_status_check CHECK (status IN ('open', 'closed')),
  opened_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  opened_at TIMESTAMP NOT NULL,
  business_date DATE NOT NULL,
  float_cents INTEGER NOT NULL DEFAULT 0 CONSTRAINT cash_sessions_float_cents_check CHECK (float_cents >= 0),
  closed_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  closed_at TIMESTAMP,
  expected TEXT NOT NULL DEFAULT '{}',
  counted TEXT NOT NULL DEFAULT '{}',
  difference_cents INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT cash_sessions_register_fkey FOREIGN KEY (register_id, marina_id)
    REFERENCES cash_registers (id, marina_id),
  CONSTRAINT cash_sessions_closed_check CHECK (status <> 'closed' OR closed_at IS NOT NULL)
);
-- One open session per register: a second opener fails here.
CREATE UNIQUE INDEX cash_sessions_open_uidx ON cash_sessions (register_id) WHERE status = 'open';
CREATE INDEX cash_sessions_marina_idx ON cash_sessions (marina_id, register_id, opened_at);

CREATE TABLE cash_movements (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  session_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT cash_movements_kind_check CHECK (kind IN ('in', 'out')),
  amount_cents INTEGER NOT NULL CONSTRAINT cash_movements_amount_cents_check CHECK (amount_cents > 0),
  reason TEXT NOT NULL DEFAULT '',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT cash_movements_session_fkey FOREIGN KEY (session_id, marina_id)
    REFERENCES cash_sessions (id, marina_id)
);
CREATE INDEX cash_movements_marina_idx ON cash_movements (marina_id, session_id);

-- One fiscal document counter per marina and business day.
CREATE TABLE fiscal_sequences (
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  day DATE NOT NULL,
  last_number INTEGER NOT NULL DEFAULT 0 CONSTRAINT fiscal_sequences_last_number_check CHECK (last_number >= 0),
  PRIMARY KEY (marina_id, day)
);

-- A closed session is the record of a counted till: it never changes again.
-- +vorlo StatementBegin
CREATE TRIGGER cash_sessions_closed_update BEFORE UPDATE ON cash_sessions
WHEN OLD.status = 'closed'
BEGIN
  SELECT RAISE(ABORT, 'cash_session_closed');
END;
-- +vorlo StatementEnd
-- +vorlo StatementBegin
CREATE TRIGGER cash_sessions_closed_delete BEFORE DELETE ON cash_sessions
WHEN OLD.status = 'closed'
BEGIN
  SELECT RAISE(ABORT, 'cash_session_closed');
END;
-- +vorlo StatementEnd
-- +vorlo StatementBegin
CREATE TRIGGER cash_movements_insert_only_update BEFORE UPDATE ON cash_movements
BEGIN
  SELECT RAISE(ABORT, 'insert_only');
END;
-- +vorlo StatementEnd
-- +vorlo StatementBegin
CREATE TRIGGER cash_movements_insert_only_delete BEFORE DELETE ON cash_movements
BEGIN
  SELECT RAISE(ABORT, 'insert_only');
END;
-- +vorlo StatementEnd

-- +vorlo Down
DROP TRIGGER IF EXISTS cash_movements_insert_only_delete;
DROP TRIGGER IF EXISTS cash_movements_insert_only_update;
DROP TRIGGER IF EXISTS cash_sessions_closed_delete;
DROP TRIGGER IF EXISTS cash_sessions_closed_update;
DROP TABLE IF EXISTS fiscal_sequences;
DROP TABLE IF EXISTS cash_movements;
DROP TABLE IF EXISTS cash_sessions;
DROP TABLE IF EXISTS cash_registers;
