-- Occupancy settings, number sequences, inquiries, quotes and their options, contracts and
-- contract lines.

-- +vorlo Up
-- Per-marina, per-series, per-year counters; next_number is the number the next draw hands
-- out. The series check is widened by later migrations (on SQLite by editing this exact text).
CREATE TABLE number_sequences (
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  series TEXT NOT NULL CHECK (series IN ('mooring','transit','quote','storage','charter')),
  year INTEGER NOT NULL CHECK (year BETWEEN 2000 AND 9999),
  next_number INTEGER NOT NULL DEFAULT 1 CHECK (next_number >= 1),
  PRIMARY KEY (marina_id, series, year)
);

-- One row per marina, created on the first change; until then the ledger uses the defaults.
CREATE TABLE occupancy_settings (
  marina_id TEXT PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  safety_clearance_cm INTEGER NOT NULL DEFAULT 30
    CONSTRAINT occupancy_settings_safety_clearance_cm_check CHECK (safety_clearance_cm BETWEEN 0 AND 300),
  waste_threshold_bp INTEGER NOT NULL DEFAULT 6000
    CONSTRAINT occupancy_settings_waste_threshold_bp_check CHECK (waste_threshold_bp BETWEEN 0 AND 10000),
  draft_hold_days INTEGER NOT NULL DEFAULT 7
    CONSTRAINT occupancy_settings_draft_hold_days_check CHECK (draft_hold_days BETWEEN 1 AND 60),
  desk_hold_hours INTEGER NOT NULL DEFAULT 24
    CONSTRAINT occupancy_settings_desk_hold_hours_check CHECK (desk_hold_hours BETWEEN 1 AND 168),
  quote_validity_days INTEGER NOT NULL DEFAULT 7
    CONSTRAINT occupancy_settings_quote_validity_days_check CHECK (quote_validity_days BETWEEN 1 AND 120),
  max_segments INTEGER NOT NULL DEFAULT 1
    CONSTRAINT occupancy_settings_max_segments_check CHECK (max_segments BETWEEN 0 AND 2),
  absent_days_threshold INTEGER NOT NULL DEFAULT 7
    CONSTRAINT occupancy_settings_absent_days_threshold_check CHECK (absent_days_threshold BETWEEN 1 AND 365),
  arrival_grace_minutes INTEGER NOT NULL DEFAULT 120
    CONSTRAINT occupancy_settings_arrival_grace_minutes_check CHECK (arrival_grace_minutes BETWEEN 0 AND 1440),
  default_arrival_time TEXT NOT NULL DEFAULT '14:00'
    CONSTRAINT occupancy_settings_default_arrival_time_check CHECK (length(default_arrival_time) = 5),
  default_departure_time TEXT NOT NULL DEFAULT '11:00'
    CONSTRAINT occupancy_settings_default_departure_time_check CHECK (length(default_departure_time) = 5),
  reprice_on_move INTEGER NOT NULL DEFAULT 0 CHECK (reprice_on_move IN (0, 1)),
  release_policy TEXT NOT NULL DEFAULT 'with_consent'
    CONSTRAINT occupancy_settings_release_policy_check CHECK (release_policy IN ('never', 'with_consent')),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);

-- Requests for a berth, from a known customer or not: the start of the sales pipeline and the
-- record of demand the marina could not meet. The links to the quote and the contract that came
-- of a request close a cycle with those tables and are checked at commit.
CREATE TABLE inquiries (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  channel TEXT NOT NULL DEFAULT 'desk'
    CONSTRAINT inquiries_channel_check CHECK (channel IN ('desk', 'online', 'api', 'external')),
  source TEXT NOT NULL
    CONSTRAINT inquiries_source_check CHECK (source IN ('phone', 'email', 'desk', 'public', 'channel')),
  purpose TEXT NOT NULL CONSTRAINT inquiries_purpose_check CHECK (purpose IN ('transit', 'contract')),
  term TEXT CONSTRAINT inquiries_term_check CHECK (term IN ('annual', 'seasonal', 'monthly', 'period')),
  vessel_id TEXT,
  customer_id TEXT,
  loa_cm INTEGER NOT NULL CONSTRAINT inquiries_loa_cm_check CHECK (loa_cm > 0),
  beam_cm INTEGER NOT NULL CONSTRAINT inquiries_beam_cm_check CHECK (beam_cm > 0),
  draft_cm INTEGER CONSTRAINT inquiries_draft_cm_check CHECK (draft_cm > 0),
  arrival DATE NOT NULL,
  departure DATE NOT NULL,
  outcome TEXT NOT NULL DEFAULT 'open'
    CONSTRAINT inquiries_outcome_check CHECK (outcome IN ('open', 'quoted', 'booked', 'declined_no_space',
                                                          'declined_size', 'declined_other', 'lost')),
  quote_id TEXT,
  contract_id TEXT,
  notes TEXT NOT NULL DEFAULT '',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT inquiries_dates_check CHECK (departure > arrival),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (quote_id, marina_id) REFERENCES quotes (id, marina_id) DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX inquiries_marina_outcome_idx ON inquiries (marina_id, outcome, arrival);

-- Quotes for a mooring or a transit with up to three priced options. The link to the contract
-- made from an accepted quote closes a cycle with contracts and is checked at commit.
CREATE TABLE quotes (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number INTEGER NOT NULL CONSTRAINT quotes_number_check CHECK (number >= 1),
  year INTEGER NOT NULL CONSTRAINT quotes_year_check CHECK (year BETWEEN 2000 AND 9999),
  status TEXT NOT NULL DEFAULT 'draft'
    CONSTRAINT quotes_status_check CHECK (status IN ('draft', 'sent', 'accepted', 'declined', 'expired')),
  kind TEXT NOT NULL CONSTRAINT quotes_kind_check CHECK (kind IN ('mooring', 'transit')),
  term TEXT CONSTRAINT quotes_term_check CHECK (term IN ('annual', 'seasonal', 'monthly', 'period')),
  customer_id TEXT NOT NULL,
  vessel_id TEXT NOT NULL,
  starts_on DATE NOT NULL,
  ends_on DATE NOT NULL,
  valid_until DATE NOT NULL,
  expires_at TIMESTAMP NOT NULL,
  channel TEXT NOT NULL DEFAULT 'desk'
    CONSTRAINT quotes_channel_check CHECK (channel IN ('desk', 'online', 'api', 'external')),
  policy TEXT NOT NULL DEFAULT '{}',
  notes TEXT NOT NULL DEFAULT '',
  inquiry_id TEXT,
  accepted_option_id TEXT,
  contract_id TEXT,
  sent_at TIMESTAMP,
  decided_at TIMESTAMP,
  decline_reason TEXT NOT NULL DEFAULT '',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT quotes_dates_check CHECK (ends_on > starts_on),
  CONSTRAINT quotes_term_kind_check CHECK ((kind = 'mooring') = (term IS NOT NULL)),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (inquiry_id, marina_id) REFERENCES inquiries (id, marina_id) DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX quotes_number_uidx ON quotes (marina_id, year, number);
CREATE INDEX quotes_marina_status_idx ON quotes (marina_id, status, expires_at);
CREATE INDEX quotes_marina_customer_idx ON quotes (marina_id, customer_id);

-- The priced options of a quote, written once and replaced as a whole.
CREATE TABLE quote_options (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  quote_id TEXT NOT NULL,
  seq INTEGER NOT NULL CONSTRAINT quote_options_seq_check CHECK (seq BETWEEN 1 AND 3),
  label TEXT NOT NULL DEFAULT '' CONSTRAINT quote_options_label_check CHECK (length(label) <= 120),
  hold INTEGER NOT NULL DEFAULT 0 CHECK (hold IN (0, 1)),
  price_list_id TEXT,
  price_snapshot TEXT,
  engine_version INTEGER NOT NULL DEFAULT 0,
  total_cents INTEGER NOT NULL DEFAULT 0,
  deposit_cents INTEGER NOT NULL DEFAULT 0,
  fit_override TEXT,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (quote_id, marina_id) REFERENCES quotes (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (price_list_id, marina_id) REFERENCES price_lists (id, marina_id)
);
CREATE UNIQUE INDEX quote_options_seq_uidx ON quote_options (quote_id, seq);
CREATE INDEX quote_options_marina_idx ON quote_options (marina_id, quote_id);

-- The agreements under which vessels occupy the marina. The references to quotes and price
-- lists come with the tables they name.
CREATE TABLE contracts (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL
    CONSTRAINT contracts_kind_check CHECK (kind IN ('mooring', 'transit', 'storage', 'charter')),
  term TEXT CONSTRAINT contracts_term_check CHECK (term IN ('annual', 'seasonal', 'monthly', 'period')),
  number INTEGER NOT NULL CONSTRAINT contracts_number_check CHECK (number >= 1),
  year INTEGER NOT NULL CONSTRAINT contracts_year_check CHECK (year BETWEEN 2000 AND 9999),
  status TEXT NOT NULL,
  customer_id TEXT,
  billing_customer_id TEXT,
  vessel_id TEXT NOT NULL,
  starts_on DATE NOT NULL,
  ends_on DATE NOT NULL,
  channel TEXT NOT NULL DEFAULT 'desk'
    CONSTRAINT contracts_channel_check CHECK (channel IN ('desk', 'online', 'api', 'external')),
  quote_id TEXT,
  price_list_id TEXT,
  price_snapshot TEXT,
  engine_version INTEGER NOT NULL DEFAULT 0,
  total_cents INTEGER NOT NULL DEFAULT 0,
  deposit_cents INTEGER NOT NULL DEFAULT 0,
  policy TEXT NOT NULL DEFAULT '{}',
  expected_arrival_time TEXT
    CONSTRAINT contracts_expected_arrival_time_check CHECK (length(expected_arrival_time) = 5),
  expected_departure_time TEXT
    CONSTRAINT contracts_expected_departure_time_check CHECK (length(expected_departure_time) = 5),
  notes TEXT NOT NULL DEFAULT '',
  hold_lost INTEGER NOT NULL DEFAULT 0 CHECK (hold_lost IN (0, 1)),
  activated_at TIMESTAMP,
  signed_on_paper INTEGER NOT NULL DEFAULT 0 CHECK (signed_on_paper IN (0, 1)),
  confirmed_at TIMESTAMP,
  confirmed_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  confirmation_source TEXT
    CONSTRAINT contracts_confirmation_source_check CHECK (confirmation_source IS NULL OR confirmation_source IN ('manual', 'provider')),
  confirmation_ref TEXT,
  pay_at_departure INTEGER NOT NULL DEFAULT 0 CHECK (pay_at_departure IN (0, 1)),
  cancelled_at TIMESTAMP,
  cancel_reason TEXT NOT NULL DEFAULT '',
  terminated_on DATE,
  terminate_reason TEXT NOT NULL DEFAULT '',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT contracts_dates_check CHECK (ends_on > starts_on),
  CONSTRAINT contracts_kind_status_check CHECK (
    (kind = 'transit' AND status IN ('held', 'pending_payment', 'awaiting_approval', 'confirmed',
                                     'arrived', 'departed', 'cancelled', 'expired', 'no_show'))
    OR (kind <> 'transit' AND status IN ('draft', 'awaiting_signature', 'active', 'expired',
                                         'renewed', 'terminated', 'cancelled', 'suspended'))),
  CONSTRAINT contracts_mooring_term_check CHECK (kind <> 'mooring' OR term IS NOT NULL),
  CONSTRAINT contracts_customer_check CHECK (
    status NOT IN ('confirmed', 'arrived', 'departed', 'no_show') OR customer_id IS NOT NULL),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (billing_customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  CONSTRAINT contracts_price_list_fkey FOREIGN KEY (price_list_id, marina_id)
    REFERENCES price_lists (id, marina_id),
  CONSTRAINT contracts_quote_fkey FOREIGN KEY (quote_id, marina_id)
    REFERENCES quotes (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX contracts_number_uidx ON contracts (marina_id, kind, year, number);
CREATE INDEX contracts_marina_kind_status_idx ON contracts (marina_id, kind, status, starts_on);
CREATE INDEX contracts_marina_vessel_idx ON contracts (marina_id, vessel_id);
CREATE INDEX contracts_marina_customer_idx ON contracts (marina_id, customer_id);
CREATE INDEX contracts_marina_channel_status_idx ON contracts (marina_id, channel, status);

-- Resource lines name what a contract occupies, service lines what it sells with it.
CREATE TABLE contract_lines (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL,
  contract_id TEXT NOT NULL,
  seq INTEGER NOT NULL CONSTRAINT contract_lines_seq_check CHECK (seq >= 1),
  line_kind TEXT NOT NULL
    CONSTRAINT contract_lines_line_kind_check CHECK (line_kind IN ('resource', 'service')),
  item_id TEXT,
  resource_type TEXT CONSTRAINT contract_lines_resource_type_check
    CHECK (resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT,
  qty_milli INTEGER NOT NULL DEFAULT 1000,
  amount_cents INTEGER NOT NULL DEFAULT 0,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT contract_lines_resource_check CHECK ((line_kind = 'resource') = (resource_type IS NOT NULL)),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id)
);
CREATE UNIQUE INDEX contract_lines_seq_uidx ON contract_lines (contract_id, seq);
CREATE INDEX contract_lines_marina_idx ON contract_lines (marina_id, contract_id);

-- +vorlo Down
DROP TABLE IF EXISTS contract_lines;
DROP TABLE IF EXISTS contracts;
DROP TABLE IF EXISTS quote_options;
DROP TABLE IF EXISTS quotes;
DROP TABLE IF EXISTS inquiries;
DROP TABLE IF EXISTS occupancy_settings;
DROP TABLE IF EXISTS number_sequences;
