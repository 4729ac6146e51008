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

-- +vorlo Down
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
