-- Yard settings, work types, qualifications, formulas, work packages and their versions, yard
-- quotes.

-- +vorlo Up
-- Number series of yard quotes and work orders.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter','yard_quote','work_order'));

-- Generated documents about yard quotes and work orders.
ALTER TABLE generated_documents DROP CONSTRAINT generated_documents_subject_type_check;
ALTER TABLE generated_documents ADD CONSTRAINT generated_documents_subject_type_check
  CHECK (subject_type IN ('quote','contract','addendum','renewal_proposal','right_transfer','holder_chain','mandate_statement','fee_notice','common_charges_holder','common_charges_items','installment_notice','communication','map_print','letter','yard_quote','work_order'));

-- +vorlo Down
-- The rows of the removed subject types go first, past the delete guard of rendered rows.
ALTER TABLE generated_documents DISABLE TRIGGER generated_documents_immutable;
DELETE FROM generated_documents WHERE subject_type IN ('yard_quote', 'work_order');
SET CONSTRAINTS ALL IMMEDIATE;
ALTER TABLE generated_documents ENABLE TRIGGER generated_documents_immutable;
ALTER TABLE generated_documents DROP CONSTRAINT generated_documents_subject_type_check;
ALTER TABLE generated_documents ADD CONSTRAINT generated_documents_subject_type_check
  CHECK (subject_type IN ('quote','contract','addendum','renewal_proposal','right_transfer','holder_chain','mandate_statement','fee_notice','common_charges_holder','common_charges_items','installment_notice','communication','map_print','letter'));
DELETE FROM number_sequences WHERE series IN ('yard_quote', 'work_order');
-- Number series of yard quotes and work orders.
ALTER TABLE number_sequences DROP CONSTRAINT number_sequences_series_check;
ALTER TABLE number_sequences ADD CONSTRAINT number_sequences_series_check
  CHECK (series IN ('mooring','transit','quote','storage','charter'));
