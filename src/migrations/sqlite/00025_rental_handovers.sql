-- Rental handovers, damages and handover files.

-- +vorlo Up
-- Generated documents about rental bookings.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, '''communication'',''map_print'',''letter'',''yard_quote'',''work_order'')',
  '''communication'',''map_print'',''letter'',''yard_quote'',''work_order'',''rental_booking'')')
  WHERE type = 'table' AND name = 'generated_documents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
-- Signature requests of rental bookings, signed on screen.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'subject_type IN (''contract'',''addendum'',''right_transfer'')',
  'subject_type IN (''contract'',''addendum'',''right_transfer'',''rental'')')
  WHERE type = 'table' AND name = 'signature_requests';
PRAGMA writable_schema = RESET;
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'driver IN (''paper'',''otp'',''provider'')',
  'driver IN (''paper'',''otp'',''provider'',''screen'')')
  WHERE type = 'table' AND name = 'signature_requests';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
-- Card pre-authorisations of rental deposits.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'purpose IN (''payment_request'', ''transit'', ''sepa_collect'', ''mandate_setup'')',
  'purpose IN (''payment_request'', ''transit'', ''sepa_collect'', ''mandate_setup'', ''rental_deposit'')')
  WHERE type = 'table' AND name = 'payment_intents';
PRAGMA writable_schema = RESET;

-- The check-out and check-in records of a booking, drafts until completed. Identity data is
-- sealed and lives only on the check-out record.
CREATE TABLE rental_handovers (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  booking_id TEXT NOT NULL,
  phase TEXT NOT NULL CHECK (phase IN ('checkout', 'checkin')),
  checklist TEXT NOT NULL DEFAULT '[]',
  fuel_eighths INTEGER CHECK (fuel_eighths IS NULL OR fuel_eighths BETWEEN 0 AND 8),
  engine_hours_milli INTEGER CHECK (engine_hours_milli IS NULL OR engine_hours_milli >= 0),
  refuel_milli INTEGER CHECK (refuel_milli IS NULL OR refuel_milli >= 0),
  identity_enc TEXT,
  identity_purged_at TIMESTAMP,
  notes TEXT NOT NULL DEFAULT '' CHECK (length(notes) <= 1000),
  actual_at TIMESTAMP,
  client_ref TEXT,
  device_at TIMESTAMP,
  completed_at TIMESTAMP,
  completed_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (booking_id, marina_id) REFERENCES rental_bookings (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT rental_handovers_identity_check CHECK (phase = 'checkout' OR identity_enc IS NULL)
);
CREATE UNIQUE INDEX rental_handovers_phase_uidx ON rental_handovers (booking_id, phase);
CREATE UNIQUE INDEX rental_handovers_client_ref_uidx ON rental_handovers (marina_id, client_ref)
  WHERE client_ref IS NOT NULL;
CREATE INDEX rental_handovers_marina_idx ON rental_handovers (marina_id, booking_id);

-- Damages found at a return; what is obtained for one never exceeds its estimate.
CREATE TABLE rental_damages (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  booking_id TEXT NOT NULL,
  description TEXT NOT NULL CHECK (length(description) BETWEEN 1 AND 500),
  estimate_cents INTEGER NOT NULL CHECK (estimate_cents >= 0),
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'charged', 'waived')),
  retained_cents INTEGER NOT NULL DEFAULT 0 CHECK (retained_cents >= 0),
  charged_cents INTEGER NOT NULL DEFAULT 0 CHECK (charged_cents >= 0),
  waive_reason TEXT NOT NULL DEFAULT '' CHECK (length(waive_reason) <= 200),
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (booking_id, marina_id) REFERENCES rental_bookings (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT rental_damages_cover_check CHECK (retained_cents + charged_cents <= estimate_cents)
);
CREATE INDEX rental_damages_marina_idx ON rental_damages (marina_id, booking_id);
CREATE INDEX rental_damages_status_idx ON rental_damages (marina_id, status, created_at);

-- Photos of a handover, kept as encrypted stored files; a damage photo names its damage.
CREATE TABLE rental_handover_files (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  handover_id TEXT NOT NULL,
  damage_id TEXT,
  kind TEXT NOT NULL CHECK (kind IN ('id_document', 'licence', 'boat', 'damage')),
  file_id TEXT NOT NULL,
  client_ref TEXT,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (handover_id, marina_id) REFERENCES rental_handovers (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (damage_id, marina_id) REFERENCES rental_damages (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (file_id, marina_id) REFERENCES stored_files (id, marina_id),
  CONSTRAINT rental_handover_files_damage_check CHECK ((kind = 'damage') = (damage_id IS NOT NULL))
);
CREATE UNIQUE INDEX rental_handover_files_client_ref_uidx ON rental_handover_files (marina_id, client_ref)
  WHERE client_ref IS NOT NULL;
CREATE INDEX rental_handover_files_marina_idx ON rental_handover_files (marina_id, handover_id);

-- +vorlo Down
DROP TABLE IF EXISTS rental_handover_files;
DROP TABLE IF EXISTS rental_damages;
DROP TABLE IF EXISTS rental_handovers;
DELETE FROM signature_requests WHERE subject_type = 'rental' OR driver = 'screen';
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'subject_type IN (''contract'',''addendum'',''right_transfer'',''rental'')',
  'subject_type IN (''contract'',''addendum'',''right_transfer'')')
  WHERE type = 'table' AND name = 'signature_requests';
PRAGMA writable_schema = RESET;
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'driver IN (''paper'',''otp'',''provider'',''screen'')',
  'driver IN (''paper'',''otp'',''provider'')')
  WHERE type = 'table' AND name = 'signature_requests';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
-- The rows of the removed subject types go first, past the delete guard of rendered rows.
DROP TRIGGER generated_documents_immutable_delete;
DELETE FROM generated_documents WHERE subject_type IN ('rental_booking');
-- +vorlo StatementBegin
CREATE TRIGGER generated_documents_immutable_delete BEFORE DELETE ON generated_documents
WHEN OLD.signed = 1 OR OLD.sha256 IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'document_immutable');
END;
-- +vorlo StatementEnd
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, '''communication'',''map_print'',''letter'',''yard_quote'',''work_order'',''rental_booking'')',
  '''communication'',''map_print'',''letter'',''yard_quote'',''work_order'')')
  WHERE type = 'table' AND name = 'generated_documents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
-- Deposit pre-authorisations go, and the bookings that named one no longer do.
UPDATE rental_bookings SET deposit_intent_id = NULL
  WHERE deposit_intent_id IN (SELECT id FROM payment_intents WHERE purpose = 'rental_deposit');
DELETE FROM payment_intents WHERE purpose = 'rental_deposit';
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'purpose IN (''payment_request'', ''transit'', ''sepa_collect'', ''mandate_setup'', ''rental_deposit'')',
  'purpose IN (''payment_request'', ''transit'', ''sepa_collect'', ''mandate_setup'')')
  WHERE type = 'table' AND name = 'payment_intents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
