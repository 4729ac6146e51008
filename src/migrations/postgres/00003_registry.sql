-- Customers, consents, vessels, vessel parties, documents, deadlines, deadline policies.

-- +vorlo Up
-- The customers of a marina. Never deleted: archived, merged into another customer or
-- anonymised. The identity indexes are not unique on purpose: duplicates are proposed to the
-- office, never refused.
CREATE TABLE customers (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CONSTRAINT customers_kind_check CHECK (kind IN ('person', 'company')),
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  company_name TEXT NOT NULL DEFAULT '',
  fiscal_code TEXT CONSTRAINT customers_fiscal_code_check CHECK (fiscal_code IS NULL OR fiscal_code = upper(fiscal_code)),
  vat_number TEXT,
  sdi_code TEXT,
  pec TEXT CONSTRAINT customers_pec_check CHECK (pec IS NULL OR pec = lower(pec)),
  billing_address JSONB NOT NULL DEFAULT '{}',
  nationality TEXT CONSTRAINT customers_nationality_check CHECK (nationality IS NULL OR char_length(nationality) = 2),
  locale TEXT NOT NULL DEFAULT 'it',
  emails JSONB NOT NULL DEFAULT '[]',
  phones JSONB NOT NULL DEFAULT '[]',
  category TEXT
    CONSTRAINT customers_category_check
      CHECK (category IS NULL OR category IN ('member', 'resident', 'affiliated', 'charter', 'yard')),
  tags JSONB NOT NULL DEFAULT '[]',
  payment_terms JSONB,
  iban_enc TEXT,
  iban_last4 TEXT,
  notes TEXT NOT NULL DEFAULT '',
  search_text TEXT NOT NULL DEFAULT '',
  merged_into_id UUID,
  anonymized_at TIMESTAMPTZ,
  archived_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  -- The survivor of a merge; checked at commit so that the merge may write in any order.
  CONSTRAINT customers_merged_into_fkey FOREIGN KEY (merged_into_id, marina_id)
    REFERENCES customers (id, marina_id) DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT customers_person_name_check
    CHECK (kind <> 'person' OR char_length(last_name) >= 1 OR anonymized_at IS NOT NULL),
  CONSTRAINT customers_company_name_check
    CHECK (kind <> 'company' OR char_length(company_name) >= 1 OR anonymized_at IS NOT NULL)
);
CREATE INDEX customers_marina_name_idx ON customers (marina_id, last_name, first_name);
CREATE INDEX customers_marina_company_idx ON customers (marina_id, company_name);
CREATE INDEX customers_marina_fiscal_idx ON customers (marina_id, fiscal_code);
CREATE INDEX customers_marina_vat_idx ON customers (marina_id, vat_number);

-- Consent decisions: an insert-only history, the latest row of a kind is the one in force.
CREATE TABLE consents (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL,
  customer_id UUID NOT NULL,
  kind TEXT NOT NULL CONSTRAINT consents_kind_check CHECK (kind IN ('privacy', 'marketing', 'third_party')),
  policy_version TEXT NOT NULL
    CONSTRAINT consents_policy_version_check CHECK (char_length(policy_version) BETWEEN 1 AND 32),
  granted BOOLEAN NOT NULL,
  source TEXT NOT NULL CONSTRAINT consents_source_check CHECK (source IN ('desk', 'online', 'import', 'api')),
  recorded_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  recorded_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX consents_marina_customer_idx ON consents (marina_id, customer_id, kind, recorded_at);

CREATE TABLE vessels (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  name TEXT NOT NULL CONSTRAINT vessels_name_check CHECK (char_length(name) BETWEEN 1 AND 100),
  registration TEXT,
  registry_office TEXT,
  flag TEXT CONSTRAINT vessels_flag_check CHECK (flag IS NULL OR char_length(flag) = 2),
  home_port TEXT,
  hull_type TEXT NOT NULL DEFAULT 'other'
    CONSTRAINT vessels_hull_type_check
      CHECK (hull_type IN ('monohull_motor', 'monohull_sail', 'catamaran', 'trimaran', 'rib', 'gozzo', 'other')),
  model TEXT,
  builder TEXT,
  year_built INTEGER CONSTRAINT vessels_year_built_check CHECK (year_built IS NULL OR year_built BETWEEN 1800 AND 2200),
  hull_color TEXT,
  hull_material TEXT,
  loa_cm BIGINT NOT NULL CONSTRAINT vessels_loa_cm_check CHECK (loa_cm > 0),
  lwl_cm BIGINT CONSTRAINT vessels_lwl_cm_check CHECK (lwl_cm IS NULL OR lwl_cm > 0),
  beam_cm BIGINT NOT NULL CONSTRAINT vessels_beam_cm_check CHECK (beam_cm > 0),
  draft_cm BIGINT CONSTRAINT vessels_draft_cm_check CHECK (draft_cm IS NULL OR draft_cm > 0),
  air_draft_cm BIGINT CONSTRAINT vessels_air_draft_cm_check CHECK (air_draft_cm IS NULL OR air_draft_cm > 0),
  displacement_kg BIGINT
    CONSTRAINT vessels_displacement_kg_check CHECK (displacement_kg IS NULL OR displacement_kg > 0),
  measured_loa_cm BIGINT
    CONSTRAINT vessels_measured_loa_cm_check CHECK (measured_loa_cm IS NULL OR measured_loa_cm > 0),
  measured_beam_cm BIGINT
    CONSTRAINT vessels_measured_beam_cm_check CHECK (measured_beam_cm IS NULL OR measured_beam_cm > 0),
  measured_draft_cm BIGINT
    CONSTRAINT vessels_measured_draft_cm_check CHECK (measured_draft_cm IS NULL OR measured_draft_cm > 0),
  measured_air_draft_cm BIGINT
    CONSTRAINT vessels_measured_air_draft_cm_check CHECK (measured_air_draft_cm IS NULL OR measured_air_draft_cm > 0),
  measured_at TIMESTAMPTZ,
  measured_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  dimensions_source TEXT NOT NULL DEFAULT 'declared'
    CONSTRAINT vessels_dimensions_source_check CHECK (dimensions_source IN ('declared', 'measured')),
  engines JSONB NOT NULL DEFAULT '[]',
  fuel TEXT
    CONSTRAINT vessels_fuel_check
      CHECK (fuel IS NULL OR fuel IN ('petrol', 'diesel', 'electric', 'hybrid', 'none', 'other')),
  power_required_a INTEGER
    CONSTRAINT vessels_power_required_a_check CHECK (power_required_a IS NULL OR power_required_a IN (16, 32, 63, 125)),
  notes TEXT NOT NULL DEFAULT '',
  search_text TEXT NOT NULL DEFAULT '',
  archived_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  -- Measured dimensions count only once at least length and beam were measured.
  CONSTRAINT vessels_measured_check
    CHECK (dimensions_source = 'declared' OR (measured_loa_cm IS NOT NULL AND measured_beam_cm IS NOT NULL))
);
CREATE INDEX vessels_marina_name_idx ON vessels (marina_id, name);
CREATE INDEX vessels_marina_registration_idx ON vessels (marina_id, registration);

-- Who is what on a vessel; an owner always carries a share in thousandths, nobody else does.
CREATE TABLE vessel_parties (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL,
  vessel_id UUID NOT NULL,
  customer_id UUID NOT NULL,
  role TEXT NOT NULL
    CONSTRAINT vessel_parties_role_check CHECK (role IN ('owner', 'operator', 'skipper', 'billing', 'contact')),
  share_millis INTEGER
    CONSTRAINT vessel_parties_share_millis_check CHECK (share_millis IS NULL OR share_millis BETWEEN 1 AND 1000),
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE RESTRICT,
  CONSTRAINT vessel_parties_owner_share_check CHECK ((role = 'owner') = (share_millis IS NOT NULL))
);
CREATE UNIQUE INDEX vessel_parties_uidx ON vessel_parties (vessel_id, customer_id, role);
CREATE INDEX vessel_parties_marina_customer_idx ON vessel_parties (marina_id, customer_id);

-- Identity and vessel documents; each has exactly the one owner that owner_type names.
CREATE TABLE documents (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  owner_type TEXT NOT NULL CONSTRAINT documents_owner_type_check CHECK (owner_type IN ('customer', 'vessel')),
  customer_id UUID,
  vessel_id UUID,
  type TEXT NOT NULL
    CONSTRAINT documents_type_check
      CHECK (type IN ('identity_card', 'passport', 'driving_licence', 'boating_licence', 'navigation_licence',
                      'registration_certificate', 'insurance_policy', 'safety_certificate', 'power_declaration',
                      'signed_contract', 'proxy', 'photo', 'other')),
  number_enc TEXT,
  issuer TEXT,
  issued_on DATE,
  expires_on DATE,
  file_id UUID,
  file_name TEXT,
  notes TEXT NOT NULL DEFAULT '',
  retention_until DATE,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (file_id, marina_id) REFERENCES stored_files (id, marina_id),
  CONSTRAINT documents_owner_check
    CHECK ((owner_type = 'customer' AND customer_id IS NOT NULL AND vessel_id IS NULL)
        OR (owner_type = 'vessel' AND vessel_id IS NOT NULL AND customer_id IS NULL)),
  CONSTRAINT documents_dates_check CHECK (issued_on IS NULL OR expires_on IS NULL OR issued_on <= expires_on)
);
CREATE INDEX documents_marina_customer_idx ON documents (marina_id, customer_id);
CREATE INDEX documents_marina_vessel_idx ON documents (marina_id, vessel_id);
CREATE INDEX documents_marina_expires_idx ON documents (marina_id, expires_on);

-- Deadlines derived from their sources, at most one of each kind per source.
CREATE TABLE deadlines (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  source_type TEXT NOT NULL,
  source_id UUID NOT NULL,
  kind TEXT NOT NULL,
  customer_id UUID,
  vessel_id UUID,
  due_on DATE NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CONSTRAINT deadlines_status_check CHECK (status IN ('open', 'done', 'dismissed')),
  note TEXT NOT NULL DEFAULT '',
  notified_at JSONB NOT NULL DEFAULT '[]',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX deadlines_source_uidx ON deadlines (source_type, source_id, kind);
CREATE INDEX deadlines_marina_status_due_idx ON deadlines (marina_id, status, due_on);

-- One notice policy per deadline kind and marina.
CREATE TABLE deadline_policies (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  lead_days JSONB NOT NULL DEFAULT '[60,15]',
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);
CREATE UNIQUE INDEX deadline_policies_marina_kind_uidx ON deadline_policies (marina_id, kind);

-- +vorlo Down
DROP TABLE IF EXISTS deadline_policies;
DROP TABLE IF EXISTS deadlines;
DROP TABLE IF EXISTS documents;
DROP TABLE IF EXISTS vessel_parties;
DROP TABLE IF EXISTS vessels;
DROP TABLE IF EXISTS consents;
DROP TABLE IF EXISTS customers;
