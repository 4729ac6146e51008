-- The attempts that the sign-in, second-factor and password-reset limits count, shared by every
-- process on the database and kept across restarts. A key is the SHA-256 of what is limited (an
-- account or a client network), never the account or the address itself. A row counts until it
-- expires; expired rows are swept away.

-- +vorlo Up
CREATE TABLE auth_throttle (
  id TEXT PRIMARY KEY,
  window_name TEXT NOT NULL CHECK (window_name IN
    ('login_account', 'login_address', 'reset_account', 'reset_address')),
  key TEXT NOT NULL CHECK (length(key) = 64),
  kind TEXT NOT NULL CHECK (kind IN ('event', 'reservation')),
  at TIMESTAMP NOT NULL,
  expires_at TIMESTAMP NOT NULL
);
CREATE INDEX auth_throttle_key_idx ON auth_throttle (window_name, key, at);
CREATE INDEX auth_throttle_expiry_idx ON auth_throttle (expires_at);

-- +vorlo Down
DROP TABLE IF EXISTS auth_throttle;
