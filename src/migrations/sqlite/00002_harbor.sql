-- Stored files; harbour settings, maps, structures, pedestals, berths, dynamic areas, land
-- resources, map decorations, berth groups.

-- +vorlo Up
-- The record of every blob of the encrypted file store. Retired by deleted_at, never deleted
-- while other rows refer to it; (id, marina_id) is the target of the composite keys by which
-- other tables name a file of their own marina.
CREATE TABLE stored_files (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CHECK (purpose IN ('map_background', 'document')),
  map_id TEXT,
  content_type TEXT NOT NULL
    CHECK (content_type IN ('image/png', 'image/jpeg', 'image/svg+xml', 'application/pdf')),
  size_bytes INTEGER NOT NULL CHECK (size_bytes BETWEEN 1 AND 15728640),
  sha256 TEXT NOT NULL,
  storage_key TEXT NOT NULL UNIQUE,
  width_px INTEGER,
  height_px INTEGER,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  deleted_at TIMESTAMP,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX stored_files_marina_id_idx ON stored_files (marina_id, purpose);

-- +vorlo Down
DROP TABLE IF EXISTS stored_files;
