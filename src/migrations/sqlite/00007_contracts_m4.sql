-- Contract settings, instalments, renewal campaigns and proposals, addenda, charter fleets and
-- contracts, the waiting list; new contract and quote columns.

-- +vorlo Up
-- Deadline notices go to the office panel unless a policy names other channels.
ALTER TABLE deadline_policies ADD COLUMN channels TEXT NOT NULL DEFAULT '["panel"]';

-- Contract store: signing and instalment columns of contracts, the per-marina contract
-- settings, charter fleets with their vessels, the charter part of contracts, addenda and
-- instalment plans. The columns come after updated_at; the store names columns, never positions.
ALTER TABLE contracts ADD COLUMN signed_at TIMESTAMP;
ALTER TABLE contracts ADD COLUMN signed_document_id TEXT;
ALTER TABLE contracts ADD COLUMN signature_request_id TEXT;
ALTER TABLE contracts ADD COLUMN suspended_at TIMESTAMP;
ALTER TABLE contracts ADD COLUMN suspend_reason TEXT;
ALTER TABLE contracts ADD COLUMN renewed_at TIMESTAMP;
ALTER TABLE contracts ADD COLUMN termination_amount_cents INTEGER;
ALTER TABLE contracts ADD COLUMN installment_plan_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE contracts ADD COLUMN charter INTEGER NOT NULL DEFAULT 0 CHECK (charter IN (0, 1));

-- One row per marina once its settings are first saved; until then readers use the defaults,
-- which equal the column defaults. The two *_enc columns hold key-ring ciphertext only.
CREATE TABLE contract_settings (
  marina_id TEXT PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  default_policy TEXT NOT NULL DEFAULT '{}',
  signature_driver TEXT NOT NULL DEFAULT 'paper'
    CONSTRAINT contract_settings_signature_driver_check CHECK (signature_driver IN ('paper', 'otp', 'provider')),
  provider_code TEXT,
  marina_countersign INTEGER NOT NULL DEFAULT 0 CHECK (marina_countersign IN (0, 1)),
  require_paper_scan INTEGER NOT NULL DEFAULT 1 CHECK (require_paper_scan IN (0, 1)),
  signature_days INTEGER NOT NULL DEFAULT 14
    CONSTRAINT contract_settings_signature_days_check CHECK (signature_days BETWEEN 1 AND 90),
  signature_reminder_days INTEGER NOT NULL DEFAULT 3
    CONSTRAINT contract_settings_signature_reminder_days_check CHECK (signature_reminder_days BETWEEN 1 AND 30),
  renewal_deadline_days INTEGER NOT NULL DEFAULT 30
    CONSTRAINT contract_settings_renewal_deadline_days_check CHECK (renewal_deadline_days BETWEEN 1 AND 365),
  arrears_days INTEGER NOT NULL DEFAULT 30
    CONSTRAINT contract_settings_arrears_days_check CHECK (arrears_days BETWEEN 0 AND 365),
  insurance_policy TEXT NOT NULL DEFAULT 'warn'
    CONSTRAINT contract_settings_insurance_policy_check CHECK (insurance_policy IN ('warn', 'block')),
  required_fields TEXT NOT NULL DEFAULT '[]',
  bank_details_enc TEXT,
  office_email_enc TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT contract_settings_provider_check CHECK (signature_driver <> 'provider' OR provider_code IS NOT NULL)
);

-- A charter company's vessels kept in the harbour; a vessel is active in one fleet at most and
-- keeps its (inactive) row when it leaves, so that a return reuses it.
CREATE TABLE charter_fleets (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id TEXT NOT NULL,
  name TEXT NOT NULL CONSTRAINT charter_fleets_name_check CHECK (length(name) BETWEEN 1 AND 120),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id)
);
CREATE INDEX charter_fleets_marina_idx ON charter_fleets (marina_id, customer_id);

CREATE TABLE charter_fleet_vessels (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  fleet_id TEXT NOT NULL,
  vessel_id TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (fleet_id, marina_id) REFERENCES charter_fleets (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id)
);
CREATE UNIQUE INDEX charter_fleet_vessels_uidx ON charter_fleet_vessels (fleet_id, vessel_id);
CREATE UNIQUE INDEX charter_fleet_vessels_active_uidx ON charter_fleet_vessels (vessel_id) WHERE active = 1;
CREATE INDEX charter_fleet_vessels_marina_idx ON charter_fleet_vessels (marina_id, fleet_id);

-- The charter part of a contract: its fleet, change-over day and pricing mode. A fleet that a
-- charter contract names cannot be deleted.
CREATE TABLE charter_contracts (
  contract_id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  fleet_id TEXT NOT NULL,
  changeover_weekday INTEGER NOT NULL
    CONSTRAINT charter_contracts_changeover_weekday_check CHECK (changeover_weekday BETWEEN 1 AND 7),
  pricing_mode TEXT NOT NULL
    CONSTRAINT charter_contracts_pricing_mode_check CHECK (pricing_mode IN ('per_berth', 'per_vessel', 'flat')),
  out_nights TEXT NOT NULL DEFAULT '[]',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (fleet_id, marina_id) REFERENCES charter_fleets (id, marina_id)
);
CREATE INDEX charter_contracts_fleet_idx ON charter_contracts (marina_id, fleet_id);

-- Changes to a running contract from a given day, numbered per contract from 1.
CREATE TABLE contract_addenda (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  contract_id TEXT NOT NULL,
  seq INTEGER NOT NULL CONSTRAINT contract_addenda_seq_check CHECK (seq >= 1),
  kind TEXT NOT NULL
    CONSTRAINT contract_addenda_kind_check CHECK (kind IN ('service_add', 'service_remove', 'parking', 'billing_customer', 'price_change', 'vessel_change')),
  effective_on DATE NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}',
  amount_delta_cents INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'draft'
    CONSTRAINT contract_addenda_status_check CHECK (status IN ('draft', 'awaiting_signature', 'active', 'cancelled')),
  document_id TEXT,
  signature_request_id TEXT,
  activated_at TIMESTAMP,
  cancelled_at TIMESTAMP,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX contract_addenda_seq_uidx ON contract_addenda (contract_id, seq);
CREATE INDEX contract_addenda_marina_idx ON contract_addenda (marina_id, contract_id, status);

-- Instalment plans: the contract's installment_plan_version names the live plan; replaced rows
-- stay, cancelled, under their old plan version. The one-charge-per-instalment index comes with
-- the charges.
CREATE TABLE installments (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  contract_id TEXT NOT NULL,
  plan_version INTEGER NOT NULL DEFAULT 1 CHECK (plan_version >= 1),
  seq INTEGER NOT NULL CHECK (seq >= 1),
  kind TEXT NOT NULL CHECK (kind IN ('deposit', 'installment', 'single')),
  issue_on DATE NOT NULL,
  due_on DATE NOT NULL,
  amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
  status TEXT NOT NULL DEFAULT 'scheduled'
    CHECK (status IN ('scheduled', 'issued', 'partially_paid', 'paid', 'cancelled')),
  issued_at TIMESTAMP,
  overdue_notified_at TIMESTAMP,
  charge_id TEXT,
  settlement_source TEXT CHECK (settlement_source IN ('manual', 'payment')),
  settlement_method TEXT CHECK (settlement_method IN ('bank_transfer', 'cash', 'card_pos', 'cheque', 'other')),
  settlement_ref_enc TEXT,
  settled_on DATE,
  settled_at TIMESTAMP,
  settled_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  replaced_by_plan INTEGER,
  cancelled_at TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CHECK (issue_on <= due_on),
  CONSTRAINT installments_paid_check CHECK (status <> 'paid' OR (settlement_source IS NOT NULL AND settled_at IS NOT NULL)),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX installments_seq_uidx ON installments (contract_id, plan_version, seq);
CREATE INDEX installments_marina_status_idx ON installments (marina_id, status, due_on);
CREATE INDEX installments_issue_idx ON installments (marina_id, issue_on) WHERE status = 'scheduled';
CREATE INDEX installments_contract_idx ON installments (marina_id, contract_id);

-- Quotes: the public link's renewal, how often the quote went out and how it was accepted.
ALTER TABLE quotes ADD COLUMN link_rotated_at TIMESTAMP;
ALTER TABLE quotes ADD COLUMN sent_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE quotes ADD COLUMN accepted_via TEXT
  CONSTRAINT quotes_accepted_via_check CHECK (accepted_via IN ('panel', 'link'));

-- Campaigns that propose the renewal of many mooring contracts at once.
CREATE TABLE renewal_campaigns (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  name TEXT NOT NULL CONSTRAINT renewal_campaigns_name_check CHECK (length(name) BETWEEN 1 AND 120),
  filter TEXT NOT NULL DEFAULT '{}',
  price_list_id TEXT,
  target_starts_rule TEXT NOT NULL DEFAULT 'next_term'
    CONSTRAINT renewal_campaigns_target_starts_rule_check CHECK (target_starts_rule IN ('next_term', 'fixed')),
  target_starts_on DATE,
  deadline_on DATE NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft'
    CONSTRAINT renewal_campaigns_status_check CHECK (status IN ('draft', 'sending', 'open', 'closed', 'discarded')),
  message TEXT NOT NULL DEFAULT '',
  counts TEXT NOT NULL DEFAULT '{}',
  launched_at TIMESTAMP,
  closed_at TIMESTAMP,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT renewal_campaigns_target_check
    CHECK ((target_starts_rule = 'fixed') = (target_starts_on IS NOT NULL)),
  FOREIGN KEY (price_list_id, marina_id) REFERENCES price_lists (id, marina_id)
);
CREATE INDEX renewal_campaigns_marina_status_idx ON renewal_campaigns (marina_id, status);

-- One renewal offer per source contract at a time: the partial unique index over the open
-- statuses is the one rule of the renewal life cycle that the database holds.
CREATE TABLE renewal_proposals (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  campaign_id TEXT,
  source_contract_id TEXT NOT NULL,
  new_contract_id TEXT,
  status TEXT NOT NULL CONSTRAINT renewal_proposals_status_check
    CHECK (status IN ('previewed', 'proposed', 'sent', 'accepted', 'signed', 'completed', 'declined',
                      'expired', 'excluded')),
  exclusion_reason TEXT CONSTRAINT renewal_proposals_exclusion_reason_check
    CHECK (exclusion_reason IN ('arrears', 'insurance_expired', 'already_renewed', 'no_price',
                                'berth_unavailable', 'manual')),
  included_reason TEXT,
  old_total_cents INTEGER NOT NULL DEFAULT 0,
  new_total_cents INTEGER,
  deadline_on DATE NOT NULL,
  sent_at TIMESTAMP,
  sent_count INTEGER NOT NULL DEFAULT 0 CONSTRAINT renewal_proposals_sent_count_check CHECK (sent_count >= 0),
  accepted_at TIMESTAMP,
  accepted_via TEXT CONSTRAINT renewal_proposals_accepted_via_check CHECK (accepted_via IN ('panel', 'link')),
  accepted_plan TEXT
    CONSTRAINT renewal_proposals_accepted_plan_check CHECK (accepted_plan IN ('standard', 'early_payment')),
  decided_at TIMESTAMP,
  decline_reason TEXT NOT NULL DEFAULT '',
  link_id TEXT,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT renewal_proposals_exclusion_check CHECK (status <> 'excluded' OR exclusion_reason IS NOT NULL),
  FOREIGN KEY (campaign_id, marina_id) REFERENCES renewal_campaigns (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (source_contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (new_contract_id, marina_id) REFERENCES contracts (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX renewal_proposals_open_uidx ON renewal_proposals (source_contract_id)
  WHERE status IN ('previewed', 'proposed', 'sent', 'accepted', 'signed');
CREATE UNIQUE INDEX renewal_proposals_campaign_source_uidx
  ON renewal_proposals (campaign_id, source_contract_id);
CREATE INDEX renewal_proposals_campaign_idx ON renewal_proposals (marina_id, campaign_id, status);
CREATE INDEX renewal_proposals_deadline_idx ON renewal_proposals (marina_id, status, deadline_on);
CREATE INDEX renewal_proposals_new_contract_idx ON renewal_proposals (new_contract_id);

-- Customers waiting for a berth on a term; a freed annual berth is offered in priority order.
CREATE TABLE waitlist_entries (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id TEXT NOT NULL,
  vessel_id TEXT,
  loa_cm INTEGER NOT NULL CONSTRAINT waitlist_entries_loa_cm_check CHECK (loa_cm > 0),
  beam_cm INTEGER NOT NULL CONSTRAINT waitlist_entries_beam_cm_check CHECK (beam_cm > 0),
  draft_cm INTEGER CONSTRAINT waitlist_entries_draft_cm_check CHECK (draft_cm > 0),
  term TEXT NOT NULL
    CONSTRAINT waitlist_entries_term_check CHECK (term IN ('annual', 'seasonal', 'monthly', 'period')),
  group_ids TEXT NOT NULL DEFAULT '[]',
  requested_from DATE NOT NULL,
  priority INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'waiting'
    CONSTRAINT waitlist_entries_status_check CHECK (status IN ('waiting', 'offered', 'converted', 'withdrawn')),
  offered_quote_id TEXT,
  offered_at TIMESTAMP,
  notes TEXT NOT NULL DEFAULT '',
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (offered_quote_id, marina_id) REFERENCES quotes (id, marina_id)
);
CREATE INDEX waitlist_entries_marina_status_idx ON waitlist_entries (marina_id, status, created_at);

-- +vorlo Down
DROP TABLE IF EXISTS waitlist_entries;
DROP TABLE IF EXISTS renewal_proposals;
DROP TABLE IF EXISTS renewal_campaigns;
ALTER TABLE quotes DROP COLUMN accepted_via;
ALTER TABLE quotes DROP COLUMN sent_count;
ALTER TABLE quotes DROP COLUMN link_rotated_at;
DROP TABLE IF EXISTS installments;
DROP TABLE IF EXISTS contract_addenda;
DROP TABLE IF EXISTS charter_contracts;
DROP TABLE IF EXISTS charter_fleet_vessels;
DROP TABLE IF EXISTS charter_fleets;
DROP TABLE IF EXISTS contract_settings;
ALTER TABLE contracts DROP COLUMN charter;
ALTER TABLE contracts DROP COLUMN installment_plan_version;
ALTER TABLE contracts DROP COLUMN termination_amount_cents;
ALTER TABLE contracts DROP COLUMN renewed_at;
ALTER TABLE contracts DROP COLUMN suspend_reason;
ALTER TABLE contracts DROP COLUMN suspended_at;
ALTER TABLE contracts DROP COLUMN signature_request_id;
ALTER TABLE contracts DROP COLUMN signed_document_id;
ALTER TABLE contracts DROP COLUMN signed_at;
ALTER TABLE deadline_policies DROP COLUMN channels;
