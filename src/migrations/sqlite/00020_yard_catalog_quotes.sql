-- Yard settings, work types, qualifications, formulas, work packages and their versions, yard
-- quotes.

-- +vorlo Up
-- Number series of yard quotes and work orders.
-- SQLite cannot alter a CHECK: the stored table text is edited in place, and the DDL after it
-- changes the schema cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'')',
  'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'',''yard_quote'',''work_order'')')
  WHERE type = 'table' AND name = 'number_sequences';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;

-- Generated documents about yard quotes and work orders.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, '''communication'',''map_print'',''letter'')',
  '''communication'',''map_print'',''letter'',''yard_quote'',''work_order'')')
  WHERE type = 'table' AND name = 'generated_documents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;

-- +vorlo Down
-- The rows of the removed subject types go first, past the delete guard of rendered rows.
DROP TRIGGER generated_documents_immutable_delete;
DELETE FROM generated_documents WHERE subject_type IN ('yard_quote', 'work_order');
-- +vorlo StatementBegin
CREATE TRIGGER generated_documents_immutable_delete BEFORE DELETE ON generated_documents
WHEN OLD.signed = 1 OR OLD.sha256 IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'document_immutable');
END;
-- +vorlo StatementEnd
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, '''communication'',''map_print'',''letter'',''yard_quote'',''work_order'')',
  '''communication'',''map_print'',''letter'')')
  WHERE type = 'table' AND name = 'generated_documents';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
DELETE FROM number_sequences WHERE series IN ('yard_quote', 'work_order');
-- Number series of yard quotes and work orders.
-- SQLite cannot alter a CHECK: the stored table text is edited in place, and the DDL after it
-- changes the schema cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'',''yard_quote'',''work_order'')',
  'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'')')
  WHERE type = 'table' AND name = 'number_sequences';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
