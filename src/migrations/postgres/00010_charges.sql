-- Billing settings and sequences, charges and charge lines, offsets, exports, invoice
-- reconciliations, charge imports; guards on charges, lines, offsets and export items.
--
-- vorlo_insert_only is the guard function shared by the insert-only tables (charge
-- offsets, charge export items, cash movements).

-- +vorlo Up
-- +vorlo StatementBegin
CREATE OR REPLACE FUNCTION vorlo_insert_only() RETURNS trigger AS $$
BEGIN
  RAISE EXCEPTION 'insert_only';
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd

CREATE TABLE billing_settings (
  marina_id UUID PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  default_due_days INTEGER NOT NULL DEFAULT 30 CHECK (default_due_days BETWEEN 0 AND 365),
  auto_payment_request BOOLEAN NOT NULL DEFAULT true,
  reminder_policy JSONB NOT NULL DEFAULT '{}',
  reminder_hour INTEGER NOT NULL DEFAULT 9 CHECK (reminder_hour BETWEEN 0 AND 23),
  arrears_policy JSONB NOT NULL
    DEFAULT '{"enabled":false,"days_overdue":60,"min_amount_cents":0}',
  export_reminder_days INTEGER NOT NULL DEFAULT 30 CHECK (export_reminder_days BETWEEN 1 AND 365),
  fiscal_driver TEXT NOT NULL DEFAULT 'none',
  receipt_footer TEXT NOT NULL DEFAULT '',
  sepa_lead_days INTEGER NOT NULL DEFAULT 0 CHECK (sepa_lead_days BETWEEN 0 AND 30),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);

-- The catalogue item that bills each kind of charge without an item of its own.
CREATE TABLE charge_origin_items (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  origin_key TEXT NOT NULL CHECK (origin_key IN ('management_fee', 'common_advance',
    'common_balance', 'transfer_fee', 'termination_penalty', 'termination_refund',
    'deposit_retention', 'opening_balance', 'contract_trueup_fallback')),
  item_id UUID NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id)
);
CREATE UNIQUE INDEX charge_origin_items_key_uidx ON charge_origin_items (marina_id, origin_key);

-- Gap-free yearly numbers: a counter row per marina, series and year, raised inside the
-- allocating transaction.
CREATE TABLE billing_sequences (
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  series TEXT NOT NULL CHECK (series IN ('charge', 'payment', 'refund', 'export', 'request')),
  period TEXT NOT NULL,
  next_number INTEGER NOT NULL DEFAULT 1 CHECK (next_number >= 1),
  PRIMARY KEY (marina_id, series, period)
);

-- The money invariants are checks, so a wrong amount fails loudly instead of being stored.
CREATE TABLE charges (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  customer_id UUID,
  origin_type TEXT NOT NULL CHECK (origin_type IN ('installment', 'holder_installment',
    'transit', 'contract_trueup', 'counter_sale', 'termination', 'deposit_retention', 'manual',
    'adjustment', 'opening_balance', 'utility', 'work_order', 'rental')),
  origin_id UUID NOT NULL,
  contract_id UUID,
  vessel_id UUID,
  right_id UUID,
  issued_on DATE NOT NULL,
  due_on DATE NOT NULL,
  service_from DATE,
  service_to DATE,
  total_cents BIGINT NOT NULL,
  net_cents BIGINT NOT NULL,
  vat_cents BIGINT NOT NULL,
  paid_amount_cents BIGINT NOT NULL DEFAULT 0,
  credited_cents BIGINT NOT NULL DEFAULT 0,
  payment_status TEXT NOT NULL DEFAULT 'open'
    CHECK (payment_status IN ('open', 'partially_paid', 'paid', 'cancelled')),
  invoicing_status TEXT NOT NULL DEFAULT 'to_invoice'
    CHECK (invoicing_status IN ('to_invoice', 'exported', 'invoiced')),
  fiscal_mode TEXT NOT NULL DEFAULT 'invoice' CHECK (fiscal_mode IN ('invoice', 'receipt')),
  corrects_charge_id UUID,
  correction_kind TEXT CHECK (correction_kind IN ('delta', 'replace')),
  description TEXT NOT NULL DEFAULT '',
  fiscal_snapshot_enc TEXT,
  external_invoice_number TEXT,
  external_invoice_date DATE,
  cancel_reason TEXT,
  first_export_id UUID,
  exported_at TIMESTAMPTZ,
  invoiced_at TIMESTAMPTZ,
  cancelled_at TIMESTAMPTZ,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_by_actor TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT charges_total_check CHECK (total_cents <> 0),
  CONSTRAINT charges_positive_check CHECK (total_cents < 0 OR (paid_amount_cents >= 0
    AND credited_cents >= 0 AND paid_amount_cents + credited_cents <= total_cents)),
  CONSTRAINT charges_negative_check CHECK (total_cents > 0 OR (paid_amount_cents = 0
    AND credited_cents BETWEEN total_cents AND 0)),
  CONSTRAINT charges_walk_in_check CHECK (customer_id IS NOT NULL OR fiscal_mode = 'receipt'),
  CONSTRAINT charges_correction_check
    CHECK (correction_kind IS NULL OR corrects_charge_id IS NOT NULL),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (right_id, marina_id) REFERENCES berth_rights (id, marina_id),
  FOREIGN KEY (corrects_charge_id, marina_id) REFERENCES charges (id, marina_id)
);
CREATE UNIQUE INDEX charges_number_uidx ON charges (marina_id, number);
-- One live primary charge per origin record of these types.
CREATE UNIQUE INDEX charges_origin_primary_uidx ON charges (marina_id, origin_type, origin_id)
  WHERE corrects_charge_id IS NULL AND payment_status <> 'cancelled'
    AND origin_type IN ('installment', 'holder_installment', 'transit', 'termination',
      'deposit_retention');
CREATE INDEX charges_customer_idx ON charges (marina_id, customer_id, payment_status, due_on);
CREATE INDEX charges_invoicing_idx ON charges (marina_id, invoicing_status, issued_on);
CREATE INDEX charges_contract_idx ON charges (marina_id, contract_id);
-- The charges left to pay, newest first, for the docks' collection: payment and offset writes
-- move a charge to "paid" exactly when nothing is left, so this set holds every charge with a
-- residual (and the negative totals not yet settled, which that read drops). Written with
-- NOT IN so that only reads naming this very condition take it: the other open-charge reads
-- say IN ('open', 'partially_paid') and keep the indexes they were planned on.
CREATE INDEX charges_unsettled_idx ON charges (marina_id, id, contract_id)
  WHERE payment_status NOT IN ('paid', 'cancelled');
CREATE INDEX charges_origin_idx ON charges (marina_id, origin_type, origin_id);
CREATE INDEX charges_corrects_idx ON charges (marina_id, corrects_charge_id);

CREATE TABLE charge_lines (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  charge_id UUID NOT NULL,
  seq INTEGER NOT NULL CHECK (seq >= 1),
  item_id UUID,
  item_code TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  qty_milli BIGINT NOT NULL DEFAULT 1000,
  unit_cents BIGINT NOT NULL DEFAULT 0,
  discount_cents BIGINT NOT NULL DEFAULT 0,
  net_cents BIGINT NOT NULL,
  vat_cents BIGINT NOT NULL,
  gross_cents BIGINT NOT NULL,
  vat_rate_bp BIGINT NOT NULL CHECK (vat_rate_bp BETWEEN 0 AND 10000),
  vat_nature TEXT CHECK (vat_nature IN ('N1', 'N2.1', 'N2.2', 'N3.1', 'N3.2', 'N3.3', 'N3.4',
    'N3.5', 'N3.6', 'N4', 'N5', 'N6.1', 'N6.2', 'N6.3', 'N6.4', 'N6.5', 'N6.6', 'N6.7', 'N6.8',
    'N6.9', 'N7')),
  price_includes_vat BOOLEAN NOT NULL DEFAULT true,
  revenue_class_code TEXT NOT NULL DEFAULT '',
  external_code TEXT NOT NULL DEFAULT '',
  service_from DATE,
  service_to DATE,
  plan_key TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT charge_lines_sum_check CHECK (net_cents + vat_cents = gross_cents),
  CONSTRAINT charge_lines_nature_check CHECK ((vat_rate_bp = 0) = (vat_nature IS NOT NULL)),
  FOREIGN KEY (charge_id, marina_id) REFERENCES charges (id, marina_id) ON DELETE RESTRICT,
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id)
);
CREATE UNIQUE INDEX charge_lines_seq_uidx ON charge_lines (charge_id, seq);
CREATE INDEX charge_lines_marina_idx ON charge_lines (marina_id, charge_id);

-- An amount moved from a credit charge onto a positive charge; never changed afterwards.
CREATE TABLE charge_offsets (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  negative_charge_id UUID NOT NULL,
  target_charge_id UUID NOT NULL,
  amount_cents BIGINT NOT NULL CHECK (amount_cents > 0),
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (negative_charge_id, marina_id) REFERENCES charges (id, marina_id),
  FOREIGN KEY (target_charge_id, marina_id) REFERENCES charges (id, marina_id)
);
CREATE INDEX charge_offsets_target_idx ON charge_offsets (target_charge_id);
CREATE INDEX charge_offsets_marina_idx ON charge_offsets (marina_id, negative_charge_id);

-- A charge is linked to at most one instalment and to at most one holder instalment.
CREATE UNIQUE INDEX installments_charge_uidx ON installments (charge_id)
  WHERE charge_id IS NOT NULL;
CREATE UNIQUE INDEX holder_installments_charge_uidx ON holder_installments (charge_id)
  WHERE charge_id IS NOT NULL;

-- Batches handed to the accountant. reexport_of has no foreign key: a re-export of a list of
-- charges repeats no export.
CREATE TABLE charge_exports (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'export' CHECK (kind IN ('export', 'reexport')),
  reexport_of TEXT,
  period_from DATE,
  period_to DATE,
  filters JSONB NOT NULL DEFAULT '{}',
  delivery TEXT NOT NULL DEFAULT 'file' CHECK (delivery IN ('file', 'exporter')),
  exporter_code TEXT,
  delivery_status TEXT NOT NULL DEFAULT 'none'
    CHECK (delivery_status IN ('none', 'pending', 'sent', 'failed')),
  delivery_error TEXT,
  delivery_ref TEXT,
  charge_count INTEGER NOT NULL DEFAULT 0 CHECK (charge_count >= 0),
  line_count INTEGER NOT NULL DEFAULT 0 CHECK (line_count >= 0),
  totals JSONB NOT NULL DEFAULT '{}',
  csv_file_id UUID,
  xlsx_file_id UUID,
  pdf_file_id UUID,
  csv_sha256 TEXT,
  xlsx_sha256 TEXT,
  pdf_sha256 TEXT,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT charge_exports_exporter_check CHECK (delivery <> 'exporter' OR exporter_code IS NOT NULL),
  FOREIGN KEY (csv_file_id, marina_id) REFERENCES stored_files (id, marina_id),
  FOREIGN KEY (xlsx_file_id, marina_id) REFERENCES stored_files (id, marina_id),
  FOREIGN KEY (pdf_file_id, marina_id) REFERENCES stored_files (id, marina_id)
);
CREATE UNIQUE INDEX charge_exports_number_uidx ON charge_exports (marina_id, number);
CREATE INDEX charge_exports_marina_idx ON charge_exports (marina_id, created_at);
CREATE INDEX charge_exports_delivery_idx ON charge_exports (marina_id, delivery_status)
  WHERE delivery = 'exporter';

CREATE TABLE charge_export_items (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  export_id UUID NOT NULL,
  charge_id UUID NOT NULL,
  is_first BOOLEAN NOT NULL,
  row_snapshot_enc TEXT,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (export_id, marina_id) REFERENCES charge_exports (id, marina_id),
  FOREIGN KEY (charge_id, marina_id) REFERENCES charges (id, marina_id)
);
CREATE UNIQUE INDEX charge_export_items_uidx ON charge_export_items (export_id, charge_id);
-- Every charge is in at most one first export.
CREATE UNIQUE INDEX charge_export_items_first_uidx ON charge_export_items (charge_id)
  WHERE is_first = true;
CREATE INDEX charge_export_items_marina_idx ON charge_export_items (marina_id, charge_id);

CREATE TABLE invoice_reconciliations (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  source TEXT NOT NULL CHECK (source IN ('csv', 'manual', 'exporter')),
  export_id UUID,
  file_sha256 TEXT,
  dry_run BOOLEAN NOT NULL DEFAULT false,
  row_count INTEGER NOT NULL DEFAULT 0 CHECK (row_count >= 0),
  matched_count INTEGER NOT NULL DEFAULT 0 CHECK (matched_count >= 0),
  report JSONB NOT NULL DEFAULT '[]',
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (export_id, marina_id) REFERENCES charge_exports (id, marina_id)
);
CREATE INDEX invoice_reconciliations_marina_idx ON invoice_reconciliations (marina_id, created_at);

CREATE TABLE charge_imports (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('dry_run', 'applied', 'undone', 'failed')),
  file_sha256 TEXT NOT NULL,
  format TEXT NOT NULL CHECK (format IN ('csv', 'xlsx')),
  mapping JSONB NOT NULL DEFAULT '{}',
  report JSONB NOT NULL DEFAULT '{}',
  charge_count INTEGER NOT NULL DEFAULT 0 CHECK (charge_count >= 0),
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  undone_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX charge_imports_marina_idx ON charge_imports (marina_id, created_at);

-- Guards. A cancelled charge is final; an exported one keeps its customer, origin, amounts,
-- dates of issue and service, fiscal mode and corrected charge, and never returns to
-- "to_invoice". What stays writable lets it still be paid, offset, invoiced and cancelled.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_charges_immutable() RETURNS trigger AS $$
BEGIN
  IF OLD.payment_status = 'cancelled' THEN
    RAISE EXCEPTION 'charge_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF OLD.invoicing_status <> 'to_invoice' THEN
    IF TG_OP = 'DELETE' THEN
      RAISE EXCEPTION 'charge_immutable' USING ERRCODE = 'P0001';
    END IF;
    IF NEW.invoicing_status = 'to_invoice'
       OR NEW.customer_id IS DISTINCT FROM OLD.customer_id
       OR NEW.origin_type IS DISTINCT FROM OLD.origin_type
       OR NEW.origin_id IS DISTINCT FROM OLD.origin_id
       OR NEW.total_cents IS DISTINCT FROM OLD.total_cents
       OR NEW.net_cents IS DISTINCT FROM OLD.net_cents
       OR NEW.vat_cents IS DISTINCT FROM OLD.vat_cents
       OR NEW.issued_on IS DISTINCT FROM OLD.issued_on
       OR NEW.service_from IS DISTINCT FROM OLD.service_from
       OR NEW.service_to IS DISTINCT FROM OLD.service_to
       OR NEW.fiscal_mode IS DISTINCT FROM OLD.fiscal_mode
       OR NEW.corrects_charge_id IS DISTINCT FROM OLD.corrects_charge_id THEN
      RAISE EXCEPTION 'charge_immutable' USING ERRCODE = 'P0001';
    END IF;
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER charges_immutable BEFORE UPDATE OR DELETE ON charges
  FOR EACH ROW EXECUTE FUNCTION vorlo_charges_immutable();

-- +vorlo StatementBegin
CREATE FUNCTION vorlo_charge_lines_immutable() RETURNS trigger AS $$
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE') AND EXISTS (SELECT 1 FROM charges WHERE id = OLD.charge_id
       AND (invoicing_status <> 'to_invoice' OR payment_status = 'cancelled')) THEN
    RAISE EXCEPTION 'charge_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') AND EXISTS (SELECT 1 FROM charges WHERE id = NEW.charge_id
       AND (invoicing_status <> 'to_invoice' OR payment_status = 'cancelled')) THEN
    RAISE EXCEPTION 'charge_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER charge_lines_immutable BEFORE INSERT OR UPDATE OR DELETE ON charge_lines
  FOR EACH ROW EXECUTE FUNCTION vorlo_charge_lines_immutable();

CREATE TRIGGER charge_offsets_insert_only BEFORE UPDATE OR DELETE ON charge_offsets
  FOR EACH ROW EXECUTE FUNCTION vorlo_insert_only();
CREATE TRIGGER charge_export_items_insert_only BEFORE UPDATE OR DELETE ON charge_export_items
  FOR EACH ROW EXECUTE FUNCTION vorlo_insert_only();

-- +vorlo Down
DROP TRIGGER IF EXISTS charge_export_items_insert_only ON charge_export_items;
DROP TRIGGER IF EXISTS charge_offsets_insert_only ON charge_offsets;
DROP TRIGGER IF EXISTS charge_lines_immutable ON charge_lines;
DROP FUNCTION IF EXISTS vorlo_charge_lines_immutable();
DROP TRIGGER IF EXISTS charges_immutable ON charges;
DROP FUNCTION IF EXISTS vorlo_charges_immutable();
DROP INDEX IF EXISTS holder_installments_charge_uidx;
DROP INDEX IF EXISTS installments_charge_uidx;
DROP TABLE IF EXISTS charge_imports;
DROP TABLE IF EXISTS invoice_reconciliations;
DROP TABLE IF EXISTS charge_export_items;
DROP TABLE IF EXISTS charge_exports;
DROP TABLE IF EXISTS charge_offsets;
DROP TABLE IF EXISTS charge_lines;
DROP TABLE IF EXISTS charges;
DROP TABLE IF EXISTS billing_sequences;
DROP TABLE IF EXISTS charge_origin_items;
DROP TABLE IF EXISTS billing_settings;
DROP FUNCTION IF EXISTS vorlo_insert_only();
