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

-- A booking runs from (starts_on, start_slot) up to, not including, (ends_on, end_slot), in
-- half-hour slots of the marina's local day.
CREATE TABLE rental_bookings (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number INTEGER NOT NULL CHECK (number >= 1),
  year INTEGER NOT NULL CHECK (year BETWEEN 2000 AND 9999),
  unit_id TEXT NOT NULL,
  formula_id TEXT NOT NULL,
  skipper_id TEXT,
  starts_on DATE NOT NULL,
  start_slot INTEGER NOT NULL CHECK (start_slot BETWEEN 0 AND 47),
  ends_on DATE NOT NULL,
  end_slot INTEGER NOT NULL CHECK (end_slot BETWEEN 1 AND 48),
  status TEXT NOT NULL CHECK (status IN ('held', 'confirmed', 'checked_out', 'returned', 'closed',
    'cancelled', 'no_show')),
  channel TEXT NOT NULL DEFAULT 'desk' CHECK (channel IN ('desk', 'api', 'online')),
  hold_expires_at TIMESTAMP,
  slots_lost_at TIMESTAMP,
  customer_id TEXT,
  renter_enc TEXT,
  party_size INTEGER CHECK (party_size IS NULL OR party_size BETWEEN 1 AND 99),
  invoice_requested INTEGER NOT NULL DEFAULT 0 CHECK (invoice_requested IN (0, 1)),
  allow_outside_hours INTEGER NOT NULL DEFAULT 0
    CHECK (allow_outside_hours IN (0, 1)),
  price_snapshot TEXT NOT NULL DEFAULT '{}',
  engine_version INTEGER NOT NULL DEFAULT 1 CHECK (engine_version >= 1),
  total_cents INTEGER NOT NULL DEFAULT 0 CHECK (total_cents >= 0),
  deposit_mode TEXT CHECK (deposit_mode IS NULL OR deposit_mode IN ('cash', 'card_pos', 'preauth',
    'waived')),
  deposit_cents INTEGER NOT NULL DEFAULT 0 CHECK (deposit_cents >= 0),
  deposit_status TEXT NOT NULL DEFAULT 'none' CHECK (deposit_status IN ('none', 'pending', 'held',
    'authorized', 'capture_pending', 'released', 'retained', 'partially_retained', 'waived')),
  deposit_payment_id TEXT,
  deposit_intent_id TEXT,
  deposit_decision_cents INTEGER CHECK (deposit_decision_cents IS NULL OR deposit_decision_cents >= 0),
  deposit_retained_cents INTEGER NOT NULL DEFAULT 0 CHECK (deposit_retained_cents >= 0),
  deposit_waive_reason TEXT NOT NULL DEFAULT '' CHECK (length(deposit_waive_reason) <= 200),
  checked_out_at TIMESTAMP,
  returned_at TIMESTAMP,
  closed_at TIMESTAMP,
  cancelled_at TIMESTAMP,
  cancel_reason TEXT NOT NULL DEFAULT '' CHECK (length(cancel_reason) <= 200),
  no_show_at TIMESTAMP,
  note TEXT NOT NULL DEFAULT '' CHECK (length(note) <= 500),
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (unit_id, marina_id) REFERENCES rental_units (id, marina_id),
  FOREIGN KEY (formula_id, marina_id) REFERENCES rental_formulas (id, marina_id),
  FOREIGN KEY (skipper_id, marina_id) REFERENCES rental_skippers (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (deposit_payment_id, marina_id) REFERENCES payments (id, marina_id),
  FOREIGN KEY (deposit_intent_id, marina_id) REFERENCES payment_intents (id, marina_id),
  CONSTRAINT rental_bookings_range_check CHECK (ends_on > starts_on
    OR (ends_on = starts_on AND end_slot > start_slot)),
  CONSTRAINT rental_bookings_hold_check CHECK ((status = 'held') = (hold_expires_at IS NOT NULL)),
  CONSTRAINT rental_bookings_deposit_check CHECK (deposit_retained_cents <= deposit_cents),
  CONSTRAINT rental_bookings_invoice_check CHECK (invoice_requested = 0 OR customer_id IS NOT NULL)
);
CREATE UNIQUE INDEX rental_bookings_number_uidx ON rental_bookings (marina_id, year, number);
CREATE INDEX rental_bookings_range_idx ON rental_bookings (marina_id, starts_on, ends_on);
CREATE INDEX rental_bookings_status_idx ON rental_bookings (marina_id, status);
CREATE INDEX rental_bookings_unit_idx ON rental_bookings (marina_id, unit_id, starts_on);
CREATE INDEX rental_bookings_customer_idx ON rental_bookings (marina_id, customer_id);
-- Serves the hold-expiry job across marinas, however many settled bookings pile up.
CREATE INDEX rental_bookings_hold_idx ON rental_bookings (status, hold_expires_at)
  WHERE status = 'held';

-- Extras booked with a booking or consumed at its return, each at most once per source.
CREATE TABLE rental_booking_extras (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  booking_id TEXT NOT NULL,
  extra_id TEXT NOT NULL,
  qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
  source TEXT NOT NULL DEFAULT 'booking' CHECK (source IN ('booking', 'return')),
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (booking_id, marina_id) REFERENCES rental_bookings (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (extra_id, marina_id) REFERENCES rental_extras (id, marina_id)
);
CREATE UNIQUE INDEX rental_booking_extras_uidx ON rental_booking_extras (booking_id, extra_id, source);
CREATE INDEX rental_booking_extras_marina_idx ON rental_booking_extras (marina_id, booking_id);

-- +vorlo Down
DROP TABLE rental_booking_extras;
DROP TABLE rental_bookings;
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
