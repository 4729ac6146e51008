-- Rental bookings, extras, blocks, slots and charges.

-- +vorlo Up
-- Number series of rental bookings.
-- SQLite cannot alter a CHECK: the stored table text is edited in place, and the DDL after it
-- changes the schema cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'',''yard_quote'',''work_order'')',
  'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'',''yard_quote'',''work_order'',''rental'')')
  WHERE type = 'table' AND name = 'number_sequences';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;

-- +vorlo Down
DELETE FROM number_sequences WHERE series = 'rental';
-- Number series of rental bookings.
-- SQLite cannot alter a CHECK: the stored table text is edited in place, and the DDL after it
-- changes the schema cookie so that every other connection reloads the schema.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'',''yard_quote'',''work_order'',''rental'')',
  'series IN (''mooring'',''transit'',''quote'',''storage'',''charter'',''yard_quote'',''work_order'')')
  WHERE type = 'table' AND name = 'number_sequences';
PRAGMA writable_schema = RESET;
CREATE TABLE vorlo_schema_bump (id INTEGER);
DROP TABLE vorlo_schema_bump;
