-- Online booking settings, booking texts, online bookings and quotas, customer portal links and
-- sessions, booking channels.

-- +vorlo Up
-- Online quotas of berth groups and the online sale of dynamic areas.
ALTER TABLE berth_groups ADD COLUMN online_quota_kind TEXT NOT NULL DEFAULT 'none'
  CHECK (online_quota_kind IN ('none', 'count', 'percent'));
ALTER TABLE berth_groups ADD COLUMN online_quota_value INTEGER NOT NULL DEFAULT 0
  CHECK (online_quota_value >= 0);
ALTER TABLE dynamic_areas ADD COLUMN online_sellable INTEGER NOT NULL DEFAULT 0
  CHECK (online_sellable IN (0, 1));


-- Consents: accepting the booking terms online is a consent of its own, kept with the
-- SHA-256 of the text that was accepted. SQLite cannot alter a CHECK, so the stored table
-- text is edited; the ALTER TABLE after it makes other connections reload the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema
   SET sql = replace(sql, 'kind IN (''privacy'', ''marketing'', ''third_party'')',
                     'kind IN (''terms'', ''privacy'', ''marketing'', ''third_party'')')
 WHERE type = 'table' AND name = 'consents';
PRAGMA writable_schema = RESET;
ALTER TABLE consents ADD COLUMN text_sha256 TEXT;

-- Documents sent with an online booking wait for an office user to verify them.
ALTER TABLE documents ADD COLUMN verified_at TIMESTAMP;
ALTER TABLE documents ADD COLUMN verified_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL;


-- +vorlo Down
ALTER TABLE documents DROP COLUMN verified_by_user_id;
ALTER TABLE documents DROP COLUMN verified_at;
ALTER TABLE consents DROP COLUMN text_sha256;
DELETE FROM consents WHERE kind = 'terms';
PRAGMA writable_schema = ON;
UPDATE sqlite_schema
   SET sql = replace(sql, 'kind IN (''terms'', ''privacy'', ''marketing'', ''third_party'')',
                     'kind IN (''privacy'', ''marketing'', ''third_party'')')
 WHERE type = 'table' AND name = 'consents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
ALTER TABLE dynamic_areas DROP COLUMN online_sellable;
ALTER TABLE berth_groups DROP COLUMN online_quota_value;
ALTER TABLE berth_groups DROP COLUMN online_quota_kind;
