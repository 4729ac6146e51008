-- Templates and versions, generated documents, signature requests, communications, access
-- links, import runs; guards on template versions and generated documents.

-- +vorlo Up
-- Print templates of a marina, one per kind and code; versions per locale are frozen once
-- published, so every generated document keeps pointing at exactly the text it came from.
CREATE TABLE templates (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  code TEXT NOT NULL CONSTRAINT templates_code_check CHECK (char_length(code) BETWEEN 1 AND 64),
  name TEXT NOT NULL CONSTRAINT templates_name_check CHECK (char_length(name) BETWEEN 1 AND 120),
  is_default BOOLEAN NOT NULL DEFAULT false,
  archived_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX templates_code_uidx ON templates (marina_id, code);
CREATE INDEX templates_marina_kind_idx ON templates (marina_id, kind);

CREATE TABLE template_versions (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  template_id UUID NOT NULL,
  version INTEGER NOT NULL CONSTRAINT template_versions_version_check CHECK (version >= 1),
  locale TEXT NOT NULL
    CONSTRAINT template_versions_locale_check CHECK (char_length(locale) BETWEEN 2 AND 8),
  body_md TEXT NOT NULL DEFAULT '',
  header_md TEXT NOT NULL DEFAULT '',
  footer_md TEXT NOT NULL DEFAULT '',
  page JSONB NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT 'draft' CONSTRAINT template_versions_status_check
    CHECK (status IN ('draft', 'published', 'superseded')),
  sha256 TEXT,
  published_at TIMESTAMPTZ,
  published_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (template_id, marina_id) REFERENCES templates (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT template_versions_published_check
    CHECK (status = 'draft' OR (sha256 IS NOT NULL AND published_at IS NOT NULL))
);
CREATE UNIQUE INDEX template_versions_uidx ON template_versions (template_id, version, locale);
CREATE UNIQUE INDEX template_versions_published_uidx ON template_versions (template_id, locale)
  WHERE status = 'published';
CREATE INDEX template_versions_marina_idx ON template_versions (marina_id, template_id);

-- A published version may only be retired to superseded with its content untouched; a
-- superseded one never changes; neither goes away except together with its template.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_template_versions_immutable() RETURNS trigger AS $$
BEGIN
  IF OLD.status = 'draft' THEN
    IF TG_OP = 'DELETE' THEN
      RETURN OLD;
    END IF;
    RETURN NEW;
  END IF;
  IF TG_OP = 'DELETE' THEN
    IF NOT EXISTS (SELECT 1 FROM templates WHERE id = OLD.template_id) THEN
      RETURN OLD;
    END IF;
    RAISE EXCEPTION 'template_version_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF OLD.status = 'published' AND NEW.status = 'superseded'
     AND NEW.id IS NOT DISTINCT FROM OLD.id
     AND NEW.marina_id IS NOT DISTINCT FROM OLD.marina_id
     AND NEW.template_id IS NOT DISTINCT FROM OLD.template_id
     AND NEW.version IS NOT DISTINCT FROM OLD.version
     AND NEW.locale IS NOT DISTINCT FROM OLD.locale
     AND NEW.body_md IS NOT DISTINCT FROM OLD.body_md
     AND NEW.header_md IS NOT DISTINCT FROM OLD.header_md
     AND NEW.footer_md IS NOT DISTINCT FROM OLD.footer_md
     AND NEW.page IS NOT DISTINCT FROM OLD.page
     AND NEW.sha256 IS NOT DISTINCT FROM OLD.sha256
     AND NEW.published_at IS NOT DISTINCT FROM OLD.published_at
     AND NEW.created_at IS NOT DISTINCT FROM OLD.created_at THEN
    RETURN NEW;
  END IF;
  RAISE EXCEPTION 'template_version_immutable' USING ERRCODE = 'P0001';
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER template_versions_immutable BEFORE UPDATE OR DELETE ON template_versions
  FOR EACH ROW EXECUTE FUNCTION vorlo_template_versions_immutable();

-- Every printable document, and the render queue: a row is composed pending, claimed under a
-- lease, and ends ready (with its file and hash, frozen from then on) or failed.
CREATE TABLE generated_documents (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  template_version_id UUID,
  builtin_ref TEXT,
  locale TEXT NOT NULL DEFAULT 'it',
  subject_type TEXT NOT NULL CONSTRAINT generated_documents_subject_type_check
    CHECK (subject_type IN ('quote','contract','addendum','renewal_proposal','right_transfer','holder_chain','mandate_statement','fee_notice','common_charges_holder','common_charges_items','installment_notice','communication','map_print','letter')),
  subject_id UUID NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CONSTRAINT generated_documents_status_check
    CHECK (status IN ('pending', 'rendering', 'ready', 'failed', 'superseded')),
  data_enc TEXT,
  file_id UUID,
  sha256 TEXT,
  pages INTEGER NOT NULL DEFAULT 0 CONSTRAINT generated_documents_pages_check CHECK (pages >= 0),
  pdfa BOOLEAN NOT NULL DEFAULT false,
  signed BOOLEAN NOT NULL DEFAULT false,
  signed_from_id UUID,
  attempts INTEGER NOT NULL DEFAULT 0
    CONSTRAINT generated_documents_attempts_check CHECK (attempts >= 0),
  next_attempt_at TIMESTAMPTZ,
  lease_until TIMESTAMPTZ,
  error_code TEXT,
  rendered_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (template_version_id, marina_id) REFERENCES template_versions (id, marina_id),
  FOREIGN KEY (file_id, marina_id) REFERENCES stored_files (id, marina_id),
  FOREIGN KEY (signed_from_id, marina_id) REFERENCES generated_documents (id, marina_id)
    DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT generated_documents_source_check
    CHECK (template_version_id IS NOT NULL OR builtin_ref IS NOT NULL),
  CONSTRAINT generated_documents_ready_check
    CHECK (status <> 'ready' OR (file_id IS NOT NULL AND sha256 IS NOT NULL)),
  CONSTRAINT generated_documents_signed_check CHECK (signed = false OR signed_from_id IS NOT NULL)
);
CREATE INDEX generated_documents_subject_idx
  ON generated_documents (marina_id, subject_type, subject_id);
CREATE INDEX generated_documents_pending_idx ON generated_documents (status, lease_until)
  WHERE status IN ('pending', 'rendering');
CREATE INDEX generated_documents_signed_from_idx ON generated_documents (signed_from_id);

-- A signed copy never changes; a rendered row keeps its file and hash and is never deleted.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_generated_documents_immutable() RETURNS trigger AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF OLD.signed OR OLD.sha256 IS NOT NULL THEN
      RAISE EXCEPTION 'document_immutable' USING ERRCODE = 'P0001';
    END IF;
    RETURN OLD;
  END IF;
  IF OLD.signed
     OR (OLD.sha256 IS NOT NULL AND NEW.sha256 IS DISTINCT FROM OLD.sha256)
     OR (OLD.file_id IS NOT NULL AND NEW.file_id IS DISTINCT FROM OLD.file_id) THEN
    RAISE EXCEPTION 'document_immutable' USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER generated_documents_immutable BEFORE UPDATE OR DELETE ON generated_documents
  FOR EACH ROW EXECUTE FUNCTION vorlo_generated_documents_immutable();

-- Signature requests over a generated document; the signing itself comes with the signature
-- service, the superseding of documents needs to see the requests now.
CREATE TABLE signature_requests (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  subject_type TEXT NOT NULL CONSTRAINT signature_requests_subject_type_check
    CHECK (subject_type IN ('contract','addendum','right_transfer')),
  subject_id UUID NOT NULL,
  document_id UUID NOT NULL,
  driver TEXT NOT NULL CONSTRAINT signature_requests_driver_check
    CHECK (driver IN ('paper','otp','provider')),
  provider_code TEXT,
  envelope_ref TEXT,
  order_mode TEXT NOT NULL DEFAULT 'parallel' CONSTRAINT signature_requests_order_mode_check
    CHECK (order_mode IN ('sequential', 'parallel')),
  status TEXT NOT NULL DEFAULT 'pending_document' CONSTRAINT signature_requests_status_check
    CHECK (status IN ('pending_document', 'sent', 'partially_signed', 'signed', 'declined',
                      'expired', 'cancelled')),
  expires_at TIMESTAMPTZ NOT NULL,
  last_reminder_at TIMESTAMPTZ,
  reminders_sent INTEGER NOT NULL DEFAULT 0
    CONSTRAINT signature_requests_reminders_sent_check CHECK (reminders_sent >= 0),
  signed_document_id UUID,
  completed_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (document_id, marina_id) REFERENCES generated_documents (id, marina_id),
  FOREIGN KEY (signed_document_id, marina_id) REFERENCES generated_documents (id, marina_id),
  CONSTRAINT signature_requests_provider_check
    CHECK ((driver = 'provider') = (provider_code IS NOT NULL)),
  CONSTRAINT signature_requests_signed_check
    CHECK (status <> 'signed' OR signed_document_id IS NOT NULL)
);
CREATE UNIQUE INDEX signature_requests_open_uidx ON signature_requests (subject_type, subject_id)
  WHERE status IN ('pending_document', 'sent', 'partially_signed');
CREATE INDEX signature_requests_marina_idx ON signature_requests (marina_id, status, expires_at);
CREATE INDEX signature_requests_subject_idx
  ON signature_requests (marina_id, subject_type, subject_id);

-- The signers of a request, in signing order; names, addresses and evidence are sealed.
CREATE TABLE signature_signers (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  request_id UUID NOT NULL,
  seq INTEGER NOT NULL CONSTRAINT signature_signers_seq_check CHECK (seq >= 1),
  role TEXT NOT NULL CONSTRAINT signature_signers_role_check
    CHECK (role IN ('customer', 'co_holder', 'outgoing_holder', 'incoming_holder',
                    'legal_representative', 'marina')),
  customer_id UUID,
  user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  display_name_enc TEXT NOT NULL,
  email_enc TEXT,
  email_hash TEXT,
  locale TEXT NOT NULL DEFAULT 'it',
  status TEXT NOT NULL DEFAULT 'waiting' CONSTRAINT signature_signers_status_check
    CHECK (status IN ('waiting', 'invited', 'signed', 'declined')),
  link_id UUID,
  invited_at TIMESTAMPTZ,
  opened_at TIMESTAMPTZ,
  signed_at TIMESTAMPTZ,
  declined_at TIMESTAMPTZ,
  evidence_enc TEXT,
  paper_scan_file_id UUID,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (request_id, marina_id) REFERENCES signature_requests (id, marina_id)
    ON DELETE CASCADE,
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (paper_scan_file_id, marina_id) REFERENCES stored_files (id, marina_id)
);
CREATE UNIQUE INDEX signature_signers_seq_uidx ON signature_signers (request_id, seq);
CREATE INDEX signature_signers_marina_idx ON signature_signers (marina_id, request_id);

-- One-time passwords sent to signers, kept only as an HMAC of signer and code.
CREATE TABLE signature_otps (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  signer_id UUID NOT NULL,
  code_hmac TEXT NOT NULL,
  expires_at TIMESTAMPTZ NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
    CONSTRAINT signature_otps_attempts_check CHECK (attempts BETWEEN 0 AND 5),
  consumed_at TIMESTAMPTZ,
  sent_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  FOREIGN KEY (signer_id, marina_id) REFERENCES signature_signers (id, marina_id)
    ON DELETE CASCADE
);
CREATE INDEX signature_otps_signer_idx ON signature_otps (signer_id, created_at);
CREATE INDEX signature_otps_marina_idx ON signature_otps (marina_id, created_at);

-- A marina's e-signature provider; credentials and webhook secret are sealed.
CREATE TABLE signature_settings (
  marina_id UUID PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  provider_code TEXT,
  credentials_enc TEXT,
  webhook_secret_enc TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
-- End of signatures.

-- Communications: campaigns to audiences of customers and one row per recipient.
CREATE TABLE comm_campaigns (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  name TEXT NOT NULL CONSTRAINT comm_campaigns_name_check CHECK (char_length(name) BETWEEN 1 AND 120),
  category TEXT NOT NULL CONSTRAINT comm_campaigns_category_check
    CHECK (category IN ('service', 'promotional')),
  audience JSONB NOT NULL DEFAULT '{}',
  channels JSONB NOT NULL DEFAULT '["email"]',
  template_id UUID,
  subject TEXT NOT NULL DEFAULT '',
  body_md TEXT NOT NULL DEFAULT '',
  attachments JSONB NOT NULL DEFAULT '[]',
  scheduled_at TIMESTAMPTZ,
  status TEXT NOT NULL DEFAULT 'draft' CONSTRAINT comm_campaigns_status_check
    CHECK (status IN ('draft', 'scheduled', 'sending', 'sent', 'cancelled')),
  counts JSONB NOT NULL DEFAULT '{}',
  sent_at TIMESTAMPTZ,
  cancelled_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (template_id, marina_id) REFERENCES templates (id, marina_id),
  CONSTRAINT comm_campaigns_schedule_check CHECK (status <> 'scheduled' OR scheduled_at IS NOT NULL)
);
CREATE INDEX comm_campaigns_marina_idx ON comm_campaigns (marina_id, status, scheduled_at);

CREATE TABLE comm_recipients (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  campaign_id UUID NOT NULL,
  customer_id UUID NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CONSTRAINT comm_recipients_status_check
    CHECK (status IN ('pending', 'queued', 'skipped_no_consent', 'skipped_no_email', 'failed')),
  message_id UUID REFERENCES message_log (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (campaign_id, marina_id) REFERENCES comm_campaigns (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id)
);
CREATE UNIQUE INDEX comm_recipients_uidx ON comm_recipients (campaign_id, customer_id);
CREATE INDEX comm_recipients_marina_idx ON comm_recipients (marina_id, campaign_id, status);
-- End of communications.

-- Access links: personal links sent to customers (quotes, renewals, signatures, unsubscribe),
-- stored by the SHA-256 of their token, never the token. A link's customer belongs to the
-- link's marina; a link without customer is not bound by it.
CREATE TABLE access_links (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  purpose TEXT NOT NULL
    CONSTRAINT access_links_purpose_check
      CHECK (purpose IN ('quote', 'renewal', 'signature', 'unsubscribe')),
  subject_type TEXT NOT NULL,
  subject_id UUID NOT NULL,
  customer_id UUID,
  token_hash TEXT NOT NULL,
  expires_at TIMESTAMPTZ NOT NULL,
  revoked_at TIMESTAMPTZ,
  last_used_at TIMESTAMPTZ,
  use_count INTEGER NOT NULL DEFAULT 0
    CONSTRAINT access_links_use_count_check CHECK (use_count >= 0),
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id)
);
CREATE UNIQUE INDEX access_links_token_uidx ON access_links (token_hash);
CREATE INDEX access_links_subject_idx ON access_links (marina_id, subject_type, subject_id);
CREATE INDEX access_links_expiry_idx ON access_links (marina_id, expires_at);
-- End of access links.

-- The registry of mails queued for a customer, one row per mail.
CREATE TABLE customer_messages (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id UUID NOT NULL,
  message_id UUID NOT NULL REFERENCES message_log (id) ON DELETE CASCADE,
  category TEXT NOT NULL CONSTRAINT customer_messages_category_check
    CHECK (category IN ('service', 'promotional', 'transactional')),
  source_type TEXT NOT NULL DEFAULT '',
  source_id UUID,
  template TEXT NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id)
);
CREATE UNIQUE INDEX customer_messages_message_uidx ON customer_messages (message_id);
CREATE INDEX customer_messages_customer_idx ON customer_messages (marina_id, customer_id, created_at);
-- End of customer messages.

-- CSV import runs with their mapping and report (row numbers and codes only, no personal
-- data), and the records an applied run created, kept for undo.
CREATE TABLE import_runs (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  entity TEXT NOT NULL
    CONSTRAINT import_runs_entity_check CHECK (entity IN ('customers_vessels', 'contracts', 'rights', 'deadlines')),
  status TEXT NOT NULL CONSTRAINT import_runs_status_check CHECK (status IN ('dry_run', 'applied', 'undone', 'failed')),
  mapping JSONB NOT NULL DEFAULT '{}',
  report JSONB NOT NULL DEFAULT '{}',
  file_sha256 TEXT NOT NULL,
  row_count INTEGER NOT NULL DEFAULT 0 CONSTRAINT import_runs_row_count_check CHECK (row_count BETWEEN 0 AND 5000),
  applied_at TIMESTAMPTZ,
  undone_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX import_runs_marina_idx ON import_runs (marina_id, created_at);

CREATE TABLE import_run_items (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  run_id UUID NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id UUID NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  FOREIGN KEY (run_id, marina_id) REFERENCES import_runs (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX import_run_items_run_idx ON import_run_items (marina_id, run_id);

-- +vorlo Down
DROP TABLE IF EXISTS comm_recipients;
DROP TABLE IF EXISTS comm_campaigns;
DROP TABLE IF EXISTS signature_settings;
DROP TABLE IF EXISTS signature_otps;
DROP TABLE IF EXISTS signature_signers;
DROP TABLE IF EXISTS customer_messages;
DROP TABLE IF EXISTS import_run_items;
DROP TABLE IF EXISTS import_runs;
DROP TABLE IF EXISTS access_links;
DROP TABLE IF EXISTS signature_requests;
DROP TABLE IF EXISTS generated_documents;
DROP TABLE IF EXISTS template_versions;
DROP TABLE IF EXISTS templates;
DROP FUNCTION IF EXISTS vorlo_generated_documents_immutable();
DROP FUNCTION IF EXISTS vorlo_template_versions_immutable();
