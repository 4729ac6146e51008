-- Payments, matches, refunds, fiscal documents, payment providers and intents, SEPA mandates,
-- payment requests, reminders, dunning exclusions, work item states; guards on matches and
-- fiscal documents.

-- +vorlo Up
CREATE TABLE payments (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  customer_id UUID,
  kind TEXT NOT NULL CONSTRAINT payments_kind_check CHECK (kind IN ('payment', 'deposit', 'credit')),
  method TEXT NOT NULL CONSTRAINT payments_method_check CHECK (method IN ('cash', 'card_pos', 'bank_transfer',
    'cheque', 'other', 'card_online', 'wallet', 'sepa_debit', 'credit_note')),
  source TEXT NOT NULL CONSTRAINT payments_source_check CHECK (source IN ('manual', 'provider', 'backfill',
    'adjustment', 'goodwill', 'release', 'mandate', 'opening_balance')),
  provider_code TEXT,
  provider_ref TEXT,
  intent_id UUID,
  adjustment_charge_id UUID,
  release_id UUID,
  mandate_id UUID,
  amount_cents BIGINT NOT NULL CONSTRAINT payments_amount_cents_check CHECK (amount_cents > 0),
  allocated_cents BIGINT NOT NULL DEFAULT 0,
  refunded_cents BIGINT NOT NULL DEFAULT 0,
  fee_cents BIGINT NOT NULL DEFAULT 0 CONSTRAINT payments_fee_cents_check CHECK (fee_cents >= 0),
  currency TEXT NOT NULL DEFAULT 'EUR' CONSTRAINT payments_currency_check CHECK (char_length(currency) = 3),
  received_on DATE NOT NULL,
  cash_session_id UUID,
  vat_split JSONB NOT NULL DEFAULT '[]',
  reference_enc TEXT,
  notes TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT,
  idempotency_hash TEXT,
  recorded_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  recorded_by_actor TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT payments_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id),
  CONSTRAINT payments_adjustment_charge_fkey FOREIGN KEY (adjustment_charge_id, marina_id)
    REFERENCES charges (id, marina_id),
  CONSTRAINT payments_cash_session_fkey FOREIGN KEY (cash_session_id, marina_id)
    REFERENCES cash_sessions (id, marina_id),
  CONSTRAINT payments_allocation_check CHECK (allocated_cents >= 0 AND refunded_cents >= 0
    AND allocated_cents + refunded_cents <= amount_cents),
  CONSTRAINT payments_credit_check CHECK ((kind = 'credit') = (method = 'credit_note')),
  CONSTRAINT payments_credit_session_check CHECK (kind <> 'credit' OR cash_session_id IS NULL),
  CONSTRAINT payments_cash_session_check CHECK (method <> 'cash' OR source <> 'manual'
    OR cash_session_id IS NOT NULL),
  CONSTRAINT payments_provider_check CHECK (source <> 'provider' OR provider_code IS NOT NULL)
);
CREATE UNIQUE INDEX payments_number_uidx ON payments (marina_id, number);
CREATE UNIQUE INDEX payments_idempotency_uidx ON payments (marina_id, idempotency_key)
  WHERE idempotency_key IS NOT NULL;
CREATE UNIQUE INDEX payments_provider_ref_uidx ON payments (marina_id, provider_code, provider_ref)
  WHERE provider_ref IS NOT NULL;
CREATE INDEX payments_customer_idx ON payments (marina_id, customer_id, received_on);
CREATE INDEX payments_session_idx ON payments (marina_id, cash_session_id);

-- Which part of which payment settles which charge; a reversal is a row of its own with a
-- negative amount that names the match it undoes.
CREATE TABLE payment_matches (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  payment_id UUID NOT NULL,
  charge_id UUID NOT NULL,
  amount_cents BIGINT NOT NULL CONSTRAINT payment_matches_amount_cents_check CHECK (amount_cents <> 0),
  reverses_match_id UUID,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_by_actor TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT payment_matches_payment_fkey FOREIGN KEY (payment_id, marina_id)
    REFERENCES payments (id, marina_id),
  CONSTRAINT payment_matches_charge_fkey FOREIGN KEY (charge_id, marina_id)
    REFERENCES charges (id, marina_id),
  CONSTRAINT payment_matches_reverses_fkey FOREIGN KEY (reverses_match_id, marina_id)
    REFERENCES payment_matches (id, marina_id)
);
CREATE INDEX payment_matches_payment_idx ON payment_matches (payment_id);
CREATE INDEX payment_matches_charge_idx ON payment_matches (charge_id);
CREATE INDEX payment_matches_marina_idx ON payment_matches (marina_id, created_at);
-- One reversal per match.
CREATE UNIQUE INDEX payment_matches_reverses_uidx ON payment_matches (reverses_match_id)
  WHERE reverses_match_id IS NOT NULL;

-- Matches are never changed or deleted: a reversal is a new row.
CREATE TRIGGER payment_matches_insert_only BEFORE UPDATE OR DELETE ON payment_matches
  FOR EACH ROW EXECUTE FUNCTION vorlo_insert_only();

CREATE TABLE refunds (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  payment_id UUID,
  kind TEXT NOT NULL CONSTRAINT refunds_kind_check CHECK (kind IN ('refund', 'payout')),
  method TEXT NOT NULL CONSTRAINT refunds_method_check CHECK (method IN ('cash', 'card_pos', 'bank_transfer',
    'cheque', 'other', 'card_online', 'wallet', 'sepa_debit')),
  source TEXT NOT NULL CONSTRAINT refunds_source_check CHECK (source IN ('manual', 'provider')),
  provider_code TEXT,
  provider_ref TEXT,
  intent_id UUID,
  status TEXT NOT NULL CONSTRAINT refunds_status_check CHECK (status IN ('pending', 'succeeded', 'failed')),
  amount_cents BIGINT NOT NULL CONSTRAINT refunds_amount_cents_check CHECK (amount_cents > 0),
  reason TEXT NOT NULL DEFAULT '',
  business_date DATE NOT NULL,
  cash_session_id UUID,
  mandate_id UUID,
  customer_id UUID,
  failure_code TEXT,
  completed_at TIMESTAMPTZ,
  idempotency_key TEXT,
  recorded_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  recorded_by_actor TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT refunds_payment_fkey FOREIGN KEY (payment_id, marina_id)
    REFERENCES payments (id, marina_id),
  CONSTRAINT refunds_cash_session_fkey FOREIGN KEY (cash_session_id, marina_id)
    REFERENCES cash_sessions (id, marina_id),
  CONSTRAINT refunds_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id),
  CONSTRAINT refunds_payment_check CHECK ((kind = 'payout') = (payment_id IS NULL)),
  CONSTRAINT refunds_provider_check CHECK (source <> 'provider' OR provider_code IS NOT NULL)
);
CREATE UNIQUE INDEX refunds_number_uidx ON refunds (marina_id, number);
CREATE UNIQUE INDEX refunds_provider_ref_uidx ON refunds (marina_id, provider_code, provider_ref)
  WHERE provider_ref IS NOT NULL;
CREATE UNIQUE INDEX refunds_idempotency_uidx ON refunds (marina_id, idempotency_key)
  WHERE idempotency_key IS NOT NULL;
CREATE INDEX refunds_payment_idx ON refunds (marina_id, payment_id);
CREATE INDEX refunds_session_idx ON refunds (marina_id, cash_session_id);

CREATE TABLE fiscal_documents (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  payment_id UUID NOT NULL,
  charge_id UUID NOT NULL,
  refund_id UUID,
  driver TEXT NOT NULL,
  number TEXT NOT NULL,
  business_date DATE NOT NULL,
  status TEXT NOT NULL CONSTRAINT fiscal_documents_status_check
    CHECK (status IN ('pending', 'issued', 'failed', 'void')),
  lines JSONB NOT NULL DEFAULT '[]',
  vat JSONB NOT NULL DEFAULT '[]',
  total_cents BIGINT NOT NULL,
  external_ref TEXT,
  error_code TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  issued_at TIMESTAMPTZ,
  voided_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT fiscal_documents_payment_fkey FOREIGN KEY (payment_id, marina_id)
    REFERENCES payments (id, marina_id),
  CONSTRAINT fiscal_documents_charge_fkey FOREIGN KEY (charge_id, marina_id)
    REFERENCES charges (id, marina_id),
  CONSTRAINT fiscal_documents_refund_fkey FOREIGN KEY (refund_id, marina_id)
    REFERENCES refunds (id, marina_id)
);
CREATE UNIQUE INDEX fiscal_documents_number_uidx ON fiscal_documents (marina_id, number);
CREATE INDEX fiscal_documents_day_idx ON fiscal_documents (marina_id, business_date, status);
CREATE INDEX fiscal_documents_payment_idx ON fiscal_documents (marina_id, payment_id);

-- An issued fiscal document keeps its identity and may only become void; a void one is final;
-- neither is ever deleted.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_fiscal_documents_immutable() RETURNS trigger AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF OLD.status IN ('issued', 'void') THEN
      RAISE EXCEPTION 'fiscal_document_immutable' USING ERRCODE = 'P0001';
    END IF;
    RETURN OLD;
  END IF;
  IF OLD.status = 'void'
     OR (OLD.status = 'issued'
         AND (NEW.status NOT IN ('issued', 'void')
              OR NEW.number IS DISTINCT FROM OLD.number
              OR NEW.lines IS DISTINCT FROM OLD.lines
              OR NEW.vat IS DISTINCT FROM OLD.vat
              OR NEW.total_cents IS DISTINCT FROM OLD.total_cents
              OR NEW.payment_id IS DISTINCT FROM OLD.payment_id
              OR NEW.charge_id IS DISTINCT FROM OLD.charge_id
              OR NEW.business_date IS DISTINCT FROM OLD.business_date)) THEN
    RAISE EXCEPTION 'fiscal_document_immutable' USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER fiscal_documents_immutable BEFORE UPDATE OR DELETE ON fiscal_documents
  FOR EACH ROW EXECUTE FUNCTION vorlo_fiscal_documents_immutable();

CREATE TABLE payment_provider_settings (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  provider_code TEXT NOT NULL,
  enabled BOOLEAN NOT NULL DEFAULT false,
  mode TEXT NOT NULL DEFAULT 'test' CONSTRAINT payment_provider_settings_mode_check CHECK (mode IN ('test', 'live')),
  credentials_enc TEXT,
  webhook_secret_enc TEXT,
  publishable_key_last4 TEXT NOT NULL DEFAULT '',
  sepa_enabled BOOLEAN NOT NULL DEFAULT false,
  methods JSONB NOT NULL DEFAULT '[]',
  statement_descriptor TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX payment_provider_settings_uidx ON payment_provider_settings (marina_id, provider_code);

CREATE TABLE payment_intents (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CONSTRAINT payment_intents_purpose_check
    CHECK (purpose IN ('payment_request', 'transit', 'sepa_collect', 'mandate_setup')),
  provider_code TEXT NOT NULL,
  customer_id UUID NOT NULL,
  amount_cents BIGINT NOT NULL CONSTRAINT payment_intents_amount_cents_check CHECK (amount_cents >= 0),
  currency TEXT NOT NULL DEFAULT 'EUR' CONSTRAINT payment_intents_currency_check CHECK (char_length(currency) = 3),
  method TEXT,
  request_id UUID,
  contract_id UUID,
  sepa_mandate_id UUID,
  provider_session_ref TEXT,
  provider_payment_ref TEXT,
  checkout_url TEXT,
  status TEXT NOT NULL DEFAULT 'created' CONSTRAINT payment_intents_status_check
    CHECK (status IN ('created', 'open', 'processing', 'succeeded', 'failed', 'expired', 'cancelled')),
  attempt INTEGER NOT NULL DEFAULT 1 CONSTRAINT payment_intents_attempt_check CHECK (attempt >= 1),
  idempotency_key TEXT NOT NULL,
  expires_at TIMESTAMPTZ,
  last_checked_at TIMESTAMPTZ,
  failure_code TEXT,
  succeeded_at TIMESTAMPTZ,
  created_by_actor TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT payment_intents_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id),
  CONSTRAINT payment_intents_contract_fkey FOREIGN KEY (contract_id, marina_id)
    REFERENCES contracts (id, marina_id)
);
CREATE UNIQUE INDEX payment_intents_idempotency_uidx ON payment_intents (marina_id, idempotency_key);
-- A provider reference names one intent in the whole database, whatever the marina.
CREATE UNIQUE INDEX payment_intents_session_uidx ON payment_intents (provider_code, provider_session_ref)
  WHERE provider_session_ref IS NOT NULL;
CREATE UNIQUE INDEX payment_intents_payment_uidx ON payment_intents (provider_code, provider_payment_ref)
  WHERE provider_payment_ref IS NOT NULL;
CREATE INDEX payment_intents_status_idx ON payment_intents (marina_id, status, last_checked_at);
CREATE INDEX payment_intents_contract_idx ON payment_intents (marina_id, contract_id);

CREATE TABLE payment_intent_charges (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  intent_id UUID NOT NULL,
  charge_id UUID NOT NULL,
  amount_cents BIGINT NOT NULL DEFAULT 0
    CONSTRAINT payment_intent_charges_amount_cents_check CHECK (amount_cents >= 0),
  open_flag BOOLEAN NOT NULL DEFAULT true,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT payment_intent_charges_intent_fkey FOREIGN KEY (intent_id, marina_id)
    REFERENCES payment_intents (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT payment_intent_charges_charge_fkey FOREIGN KEY (charge_id, marina_id)
    REFERENCES charges (id, marina_id)
);
CREATE UNIQUE INDEX payment_intent_charges_uidx ON payment_intent_charges (intent_id, charge_id);
-- A charge is held by at most one live intent.
CREATE UNIQUE INDEX payment_intent_charges_open_uidx ON payment_intent_charges (charge_id)
  WHERE open_flag = true;
CREATE INDEX payment_intent_charges_marina_idx ON payment_intent_charges (marina_id, charge_id);

CREATE TABLE payment_provider_events (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  provider_code TEXT NOT NULL,
  event_id TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT '',
  intent_id UUID,
  status TEXT NOT NULL CONSTRAINT payment_provider_events_status_check
    CHECK (status IN ('applied', 'ignored', 'deferred')),
  received_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
-- The de-duplication of webhook deliveries.
CREATE UNIQUE INDEX payment_provider_events_uidx ON payment_provider_events (marina_id, provider_code, event_id);
CREATE INDEX payment_provider_events_received_idx ON payment_provider_events (marina_id, received_at);

CREATE TABLE sepa_mandates (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id UUID NOT NULL,
  provider_code TEXT NOT NULL,
  provider_customer_ref_enc TEXT,
  payment_method_ref_enc TEXT,
  mandate_ref TEXT,
  iban_last4 TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending' CONSTRAINT sepa_mandates_status_check
    CHECK (status IN ('pending', 'active', 'revoked', 'failed')),
  setup_intent_id UUID,
  activated_at TIMESTAMPTZ,
  revoked_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT sepa_mandates_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id)
);
-- A customer has at most one active mandate per provider.
CREATE UNIQUE INDEX sepa_mandates_active_uidx ON sepa_mandates (customer_id, provider_code)
  WHERE status = 'active';
CREATE INDEX sepa_mandates_marina_idx ON sepa_mandates (marina_id, customer_id);

CREATE TABLE payment_requests (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id UUID NOT NULL,
  token_hash TEXT NOT NULL,
  amount_cents BIGINT NOT NULL CONSTRAINT payment_requests_amount_cents_check CHECK (amount_cents >= 0),
  currency TEXT NOT NULL DEFAULT 'EUR' CONSTRAINT payment_requests_currency_check CHECK (char_length(currency) = 3),
  status TEXT NOT NULL DEFAULT 'open' CONSTRAINT payment_requests_status_check
    CHECK (status IN ('open', 'paid', 'cancelled', 'expired')),
  source TEXT NOT NULL DEFAULT 'manual' CONSTRAINT payment_requests_source_check
    CHECK (source IN ('manual', 'auto', 'reminder', 'transit')),
  expires_at TIMESTAMPTZ,
  sent_at TIMESTAMPTZ,
  sent_count INTEGER NOT NULL DEFAULT 0 CONSTRAINT payment_requests_sent_count_check CHECK (sent_count >= 0),
  last_message_id UUID,
  paid_at TIMESTAMPTZ,
  cancelled_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_by_actor TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT payment_requests_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id)
);
-- The pay page finds a request by its link alone, so a hash names one request in the whole database.
CREATE UNIQUE INDEX payment_requests_token_uidx ON payment_requests (token_hash);
CREATE INDEX payment_requests_marina_idx ON payment_requests (marina_id, status, created_at);
CREATE INDEX payment_requests_customer_idx ON payment_requests (marina_id, customer_id);

CREATE TABLE payment_request_charges (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  request_id UUID NOT NULL,
  charge_id UUID NOT NULL,
  amount_cents BIGINT NOT NULL DEFAULT 0
    CONSTRAINT payment_request_charges_amount_cents_check CHECK (amount_cents >= 0),
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT payment_request_charges_request_fkey FOREIGN KEY (request_id, marina_id)
    REFERENCES payment_requests (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT payment_request_charges_charge_fkey FOREIGN KEY (charge_id, marina_id)
    REFERENCES charges (id, marina_id)
);
CREATE UNIQUE INDEX payment_request_charges_uidx ON payment_request_charges (request_id, charge_id);
CREATE INDEX payment_request_charges_marina_idx ON payment_request_charges (marina_id, charge_id);

CREATE TABLE reminder_runs (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  run_on DATE NOT NULL,
  status TEXT NOT NULL DEFAULT 'running' CONSTRAINT reminder_runs_status_check
    CHECK (status IN ('running', 'done', 'failed')),
  counts JSONB NOT NULL DEFAULT '{}',
  started_at TIMESTAMPTZ NOT NULL,
  finished_at TIMESTAMPTZ,
  created_by_actor TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
-- One run per marina and day: a second start of the same day finds the first.
CREATE UNIQUE INDEX reminder_runs_day_uidx ON reminder_runs (marina_id, run_on);

CREATE TABLE reminder_items (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  run_id UUID,
  charge_id UUID NOT NULL,
  customer_id UUID NOT NULL,
  level TEXT NOT NULL CONSTRAINT reminder_items_level_check
    CHECK (level IN ('pre_due', 'due', 'courteous', 'formal', 'final_notice')),
  status TEXT NOT NULL CONSTRAINT reminder_items_status_check
    CHECK (status IN ('queued', 'awaiting_approval', 'skipped_excluded', 'skipped_paid', 'skipped_no_email',
                      'sent', 'dismissed')),
  request_id UUID,
  message_id UUID,
  decided_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  decided_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT reminder_items_run_fkey FOREIGN KEY (run_id, marina_id)
    REFERENCES reminder_runs (id, marina_id),
  CONSTRAINT reminder_items_charge_fkey FOREIGN KEY (charge_id, marina_id)
    REFERENCES charges (id, marina_id),
  CONSTRAINT reminder_items_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id)
);
-- A level once taken, in whatever status, is never reminded again for that charge.
CREATE UNIQUE INDEX reminder_items_level_uidx ON reminder_items (charge_id, level);
CREATE INDEX reminder_items_marina_idx ON reminder_items (marina_id, status, created_at);
CREATE INDEX reminder_items_run_idx ON reminder_items (marina_id, run_id);

CREATE TABLE dunning_exclusions (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id UUID,
  charge_id UUID,
  kind TEXT NOT NULL CONSTRAINT dunning_exclusions_kind_check
    CHECK (kind IN ('payment_plan', 'disputed', 'other')),
  until_on DATE,
  note TEXT NOT NULL DEFAULT '',
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  removed_at TIMESTAMPTZ,
  removed_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT dunning_exclusions_customer_fkey FOREIGN KEY (customer_id, marina_id)
    REFERENCES customers (id, marina_id),
  CONSTRAINT dunning_exclusions_charge_fkey FOREIGN KEY (charge_id, marina_id)
    REFERENCES charges (id, marina_id),
  -- A row excludes either a whole customer or one charge, never both or neither.
  CONSTRAINT dunning_exclusions_target_check CHECK ((customer_id IS NULL) <> (charge_id IS NULL))
);
CREATE INDEX dunning_exclusions_marina_idx ON dunning_exclusions (marina_id, customer_id, charge_id);

-- The office's state of one work item: items are derived from their sources at every reading,
-- only status, assignee, note and the last raising occurrence are kept, one row per source.
CREATE TABLE work_item_states (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  source_type TEXT NOT NULL,
  source_id TEXT NOT NULL,
  assignee_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'open' CONSTRAINT work_item_states_status_check
    CHECK (status IN ('open', 'in_progress', 'done', 'dismissed')),
  note TEXT NOT NULL DEFAULT '',
  occurrence TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX work_item_states_uidx ON work_item_states (marina_id, source_type, source_id);

-- +vorlo Down
DROP TRIGGER IF EXISTS fiscal_documents_immutable ON fiscal_documents;
DROP FUNCTION IF EXISTS vorlo_fiscal_documents_immutable();
DROP TRIGGER IF EXISTS payment_matches_insert_only ON payment_matches;
DROP TABLE IF EXISTS work_item_states;
DROP TABLE IF EXISTS dunning_exclusions;
DROP TABLE IF EXISTS reminder_items;
DROP TABLE IF EXISTS reminder_runs;
DROP TABLE IF EXISTS payment_request_charges;
DROP TABLE IF EXISTS payment_requests;
DROP TABLE IF EXISTS sepa_mandates;
DROP TABLE IF EXISTS payment_provider_events;
DROP TABLE IF EXISTS payment_intent_charges;
DROP TABLE IF EXISTS payment_intents;
DROP TABLE IF EXISTS payment_provider_settings;
DROP TABLE IF EXISTS fiscal_documents;
DROP TABLE IF EXISTS refunds;
DROP TABLE IF EXISTS payment_matches;
DROP TABLE IF EXISTS payments;
