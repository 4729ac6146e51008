-- Stored files; harbour settings, maps, structures, pedestals, berths, dynamic areas, land
-- resources, map decorations, berth groups.

-- +vorlo Up
-- The record of every blob of the encrypted file store. Retired by deleted_at, never deleted
-- while other rows refer to it; (id, marina_id) is the target of the composite keys by which
-- other tables name a file of their own marina.
CREATE TABLE stored_files (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CONSTRAINT stored_files_purpose_check CHECK (purpose IN ('map_background', 'document')),
  map_id UUID,
  content_type TEXT NOT NULL
    CONSTRAINT stored_files_content_type_check CHECK (content_type IN ('image/png', 'image/jpeg', 'image/svg+xml', 'application/pdf')),
  size_bytes BIGINT NOT NULL CONSTRAINT stored_files_size_bytes_check CHECK (size_bytes BETWEEN 1 AND 15728640),
  sha256 TEXT NOT NULL,
  storage_key TEXT NOT NULL UNIQUE,
  width_px INTEGER,
  height_px INTEGER,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  deleted_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX stored_files_marina_id_idx ON stored_files (marina_id, purpose);

-- +vorlo Down
DROP TABLE IF EXISTS stored_files;
