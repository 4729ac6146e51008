-- Rental bookings, extras, blocks, slots and charges.

-- +vorlo Up
-- Number series of rental bookings.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter','yard_quote','work_order','rental'));

-- A booking runs from (starts_on, start_slot) up to, not including, (ends_on, end_slot), in
-- half-hour slots of the marina's local day.
CREATE TABLE rental_bookings (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number INTEGER NOT NULL CHECK (number >= 1),
  year INTEGER NOT NULL CHECK (year BETWEEN 2000 AND 9999),
  unit_id UUID NOT NULL,
  formula_id UUID NOT NULL,
  skipper_id UUID,
  starts_on DATE NOT NULL,
  start_slot INTEGER NOT NULL CHECK (start_slot BETWEEN 0 AND 47),
  ends_on DATE NOT NULL,
  end_slot INTEGER NOT NULL CHECK (end_slot BETWEEN 1 AND 48),
  status TEXT NOT NULL CHECK (status IN ('held', 'confirmed', 'checked_out', 'returned', 'closed',
    'cancelled', 'no_show')),
  channel TEXT NOT NULL DEFAULT 'desk' CHECK (channel IN ('desk', 'api', 'online')),
  hold_expires_at TIMESTAMPTZ,
  slots_lost_at TIMESTAMPTZ,
  customer_id UUID,
  renter_enc TEXT,
  party_size INTEGER CHECK (party_size IS NULL OR party_size BETWEEN 1 AND 99),
  invoice_requested BOOLEAN NOT NULL DEFAULT false,
  allow_outside_hours BOOLEAN NOT NULL DEFAULT false,
  price_snapshot JSONB NOT NULL DEFAULT '{}',
  engine_version INTEGER NOT NULL DEFAULT 1 CHECK (engine_version >= 1),
  total_cents BIGINT NOT NULL DEFAULT 0 CHECK (total_cents >= 0),
  deposit_mode TEXT CHECK (deposit_mode IS NULL OR deposit_mode IN ('cash', 'card_pos', 'preauth',
    'waived')),
  deposit_cents BIGINT NOT NULL DEFAULT 0 CHECK (deposit_cents >= 0),
  deposit_status TEXT NOT NULL DEFAULT 'none' CHECK (deposit_status IN ('none', 'pending', 'held',
    'authorized', 'capture_pending', 'released', 'retained', 'partially_retained', 'waived')),
  deposit_payment_id UUID,
  deposit_intent_id UUID,
  deposit_decision_cents BIGINT CHECK (deposit_decision_cents IS NULL OR deposit_decision_cents >= 0),
  deposit_retained_cents BIGINT NOT NULL DEFAULT 0 CHECK (deposit_retained_cents >= 0),
  deposit_waive_reason TEXT NOT NULL DEFAULT '' CHECK (char_length(deposit_waive_reason) <= 200),
  checked_out_at TIMESTAMPTZ,
  returned_at TIMESTAMPTZ,
  closed_at TIMESTAMPTZ,
  cancelled_at TIMESTAMPTZ,
  cancel_reason TEXT NOT NULL DEFAULT '' CHECK (char_length(cancel_reason) <= 200),
  no_show_at TIMESTAMPTZ,
  note TEXT NOT NULL DEFAULT '' CHECK (char_length(note) <= 500),
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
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
  CONSTRAINT rental_bookings_invoice_check CHECK (invoice_requested = false OR customer_id IS NOT NULL)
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
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  booking_id UUID NOT NULL,
  extra_id UUID NOT NULL,
  qty_milli BIGINT NOT NULL CHECK (qty_milli > 0),
  source TEXT NOT NULL DEFAULT 'booking' CHECK (source IN ('booking', 'return')),
  created_at TIMESTAMPTZ NOT NULL,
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
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter','yard_quote','work_order'));
