-- Templates and versions, generated documents, signature requests, communications, access
-- links, import runs; guards on template versions and generated documents.

-- +vorlo Up
-- Access links: personal links sent to customers (quotes, renewals, signatures, unsubscribe),
-- stored by the SHA-256 of their token, never the token. A link's customer belongs to the
-- link's marina; a link without customer is not bound by it.
CREATE TABLE access_links (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CHECK (purpose IN ('quote', 'renewal', 'signature', 'unsubscribe')),
  subject_type TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  customer_id TEXT,
  token_hash TEXT NOT NULL,
  expires_at TIMESTAMP NOT NULL,
  revoked_at TIMESTAMP,
  last_used_at TIMESTAMP,
  use_count INTEGER NOT NULL DEFAULT 0 CHECK (use_count >= 0),
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id)
);
CREATE UNIQUE INDEX access_links_token_uidx ON access_links (token_hash);
CREATE INDEX access_links_subject_idx ON access_links (marina_id, subject_type, subject_id);
CREATE INDEX access_links_expiry_idx ON access_links (marina_id, expires_at);
-- End of access links.

-- The registry of mails queued for a customer, one row per mail.
CREATE TABLE customer_messages (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  customer_id TEXT NOT NULL,
  message_id TEXT NOT NULL REFERENCES message_log (id) ON DELETE CASCADE,
  category TEXT NOT NULL
    CHECK (category IN ('service', 'promotional', 'transactional')),
  source_type TEXT NOT NULL DEFAULT '',
  source_id TEXT,
  template TEXT NOT NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id)
);
CREATE UNIQUE INDEX customer_messages_message_uidx ON customer_messages (message_id);
CREATE INDEX customer_messages_customer_idx ON customer_messages (marina_id, customer_id, created_at);
-- End of customer messages.

-- CSV import runs with their mapping and report (row numbers and codes only, no personal
-- data), and the records an applied run created, kept for undo.
CREATE TABLE import_runs (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  entity TEXT NOT NULL
    CHECK (entity IN ('customers_vessels', 'contracts', 'rights', 'deadlines')),
  status TEXT NOT NULL CHECK (status IN ('dry_run', 'applied', 'undone', 'failed')),
  mapping TEXT NOT NULL DEFAULT '{}',
  report TEXT NOT NULL DEFAULT '{}',
  file_sha256 TEXT NOT NULL,
  row_count INTEGER NOT NULL DEFAULT 0 CHECK (row_count BETWEEN 0 AND 5000),
  applied_at TIMESTAMP,
  undone_at TIMESTAMP,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE INDEX import_runs_marina_idx ON import_runs (marina_id, created_at);

CREATE TABLE import_run_items (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  run_id TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  created_at TIMESTAMP NOT NULL,
  FOREIGN KEY (run_id, marina_id) REFERENCES import_runs (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX import_run_items_run_idx ON import_run_items (marina_id, run_id);

-- +vorlo Down
DROP TABLE IF EXISTS customer_messages;
DROP TABLE IF EXISTS import_run_items;
DROP TABLE IF EXISTS import_runs;
DROP TABLE IF EXISTS access_links;
