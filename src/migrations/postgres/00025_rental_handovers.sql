-- Rental handovers, damages and handover files.

-- +vorlo Up
-- Generated documents about rental bookings.
ALTER TABLE generated_documents DROP CONSTRAINT generated_documents_subject_type_check;
ALTER TABLE generated_documents ADD CONSTRAINT generated_documents_subject_type_check
  CHECK (subject_type IN ('quote','contract','addendum','renewal_proposal','right_transfer','holder_chain','mandate_statement','fee_notice','common_charges_holder','common_charges_items','installment_notice','communication','map_print','letter','yard_quote','work_order','rental_booking'));
-- Signature requests of rental bookings, signed on screen.
ALTER TABLE signature_requests DROP CONSTRAINT signature_requests_subject_type_check;
ALTER TABLE signature_requests ADD CONSTRAINT signature_requests_subject_type_check
  CHECK (subject_type IN ('contract','addendum','right_transfer','rental'));
ALTER TABLE signature_requests DROP CONSTRAINT signature_requests_driver_check;
ALTER TABLE signature_requests ADD CONSTRAINT signature_requests_driver_check
  CHECK (driver IN ('paper','otp','provider','screen'));
-- Card pre-authorisations of rental deposits.
ALTER TABLE payment_intents DROP CONSTRAINT payment_intents_purpose_check;
ALTER TABLE payment_intents ADD CONSTRAINT payment_intents_purpose_check
  CHECK (purpose IN ('payment_request', 'transit', 'sepa_collect', 'mandate_setup', 'rental_deposit'));

-- The check-out and check-in records of a booking, drafts until completed. Identity data is
-- sealed and lives only on the check-out record.
CREATE TABLE rental_handovers (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  booking_id UUID NOT NULL,
  phase TEXT NOT NULL CHECK (phase IN ('checkout', 'checkin')),
  checklist JSONB NOT NULL DEFAULT '[]',
  fuel_eighths INTEGER CHECK (fuel_eighths IS NULL OR fuel_eighths BETWEEN 0 AND 8),
  engine_hours_milli BIGINT CHECK (engine_hours_milli IS NULL OR engine_hours_milli >= 0),
  refuel_milli BIGINT CHECK (refuel_milli IS NULL OR refuel_milli >= 0),
  identity_enc TEXT,
  identity_purged_at TIMESTAMPTZ,
  notes TEXT NOT NULL DEFAULT '' CHECK (char_length(notes) <= 1000),
  actual_at TIMESTAMPTZ,
  client_ref TEXT,
  device_at TIMESTAMPTZ,
  completed_at TIMESTAMPTZ,
  completed_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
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
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  booking_id UUID NOT NULL,
  description TEXT NOT NULL CHECK (char_length(description) BETWEEN 1 AND 500),
  estimate_cents BIGINT NOT NULL CHECK (estimate_cents >= 0),
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'charged', 'waived')),
  retained_cents BIGINT NOT NULL DEFAULT 0 CHECK (retained_cents >= 0),
  charged_cents BIGINT NOT NULL DEFAULT 0 CHECK (charged_cents >= 0),
  waive_reason TEXT NOT NULL DEFAULT '' CHECK (char_length(waive_reason) <= 200),
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (booking_id, marina_id) REFERENCES rental_bookings (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT rental_damages_cover_check CHECK (retained_cents + charged_cents <= estimate_cents)
);
CREATE INDEX rental_damages_marina_idx ON rental_damages (marina_id, booking_id);
CREATE INDEX rental_damages_status_idx ON rental_damages (marina_id, status, created_at);

-- Photos of a handover, kept as encrypted stored files; a damage photo names its damage.
CREATE TABLE rental_handover_files (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  handover_id UUID NOT NULL,
  damage_id UUID,
  kind TEXT NOT NULL CHECK (kind IN ('id_document', 'licence', 'boat', 'damage')),
  file_id UUID NOT NULL,
  client_ref TEXT,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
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
ALTER TABLE signature_requests DROP CONSTRAINT signature_requests_subject_type_check;
ALTER TABLE signature_requests ADD CONSTRAINT signature_requests_subject_type_check
  CHECK (subject_type IN ('contract','addendum','right_transfer'));
ALTER TABLE signature_requests DROP CONSTRAINT signature_requests_driver_check;
ALTER TABLE signature_requests ADD CONSTRAINT signature_requests_driver_check
  CHECK (driver IN ('paper','otp','provider'));
-- The rows of the removed subject types go first, past the delete guard of rendered rows.
ALTER TABLE generated_documents DISABLE TRIGGER generated_documents_immutable;
DELETE FROM generated_documents WHERE subject_type IN ('rental_booking');
SET CONSTRAINTS ALL IMMEDIATE;
ALTER TABLE generated_documents ENABLE TRIGGER generated_documents_immutable;
ALTER TABLE generated_documents DROP CONSTRAINT generated_documents_subject_type_check;
ALTER TABLE generated_documents ADD CONSTRAINT generated_documents_subject_type_check
  CHECK (subject_type IN ('quote','contract','addendum','renewal_proposal','right_transfer','holder_chain','mandate_statement','fee_notice','common_charges_holder','common_charges_items','installment_notice','communication','map_print','letter','yard_quote','work_order'));
-- Deposit pre-authorisations go, and the bookings that named one no longer do.
UPDATE rental_bookings SET deposit_intent_id = NULL
  WHERE deposit_intent_id IN (SELECT id FROM payment_intents WHERE purpose = 'rental_deposit');
DELETE FROM payment_intents WHERE purpose = 'rental_deposit';
ALTER TABLE payment_intents DROP CONSTRAINT payment_intents_purpose_check;
ALTER TABLE payment_intents ADD CONSTRAINT payment_intents_purpose_check
  CHECK (purpose IN ('payment_request', 'transit', 'sepa_collect', 'mandate_setup'));
