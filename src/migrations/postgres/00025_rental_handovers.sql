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

-- +vorlo Down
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
