-- Pricing settings, revenue classes, items, berth categories, price lists with their rate
-- periods, bands, rules and items; the price-list guards.

-- +vorlo Up
-- One row per marina: the defaults new catalogue items start from, and the counter that every
-- price-list activation raises first, so that activations of one marina run one at a time.
CREATE TABLE pricing_settings (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL UNIQUE REFERENCES marinas (id) ON DELETE CASCADE,
  default_vat_rate_bp INTEGER NOT NULL DEFAULT 2200
    CONSTRAINT pricing_settings_vat_check CHECK (default_vat_rate_bp BETWEEN 0 AND 10000),
  default_price_includes_vat INTEGER NOT NULL DEFAULT 0 CHECK (default_price_includes_vat IN (0, 1)),
  activation_seq INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL
);

-- The revenue classes of a marina, a tree whose depth the catalogue service keeps at two. The
-- parent is checked at commit, so a class and its parent may be written in any order.
CREATE TABLE revenue_classes (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT revenue_classes_code_check CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL,
  parent_id TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  archived_at TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT revenue_classes_parent_fkey FOREIGN KEY (parent_id, marina_id)
    REFERENCES revenue_classes (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX revenue_classes_marina_code_uidx ON revenue_classes (marina_id, code);

-- The catalogue: everything a marina charges. A VAT nature is stored exactly when the rate is
-- zero. Other tables name items by (item_id, marina_id) without an ON DELETE action, so an item
-- in use cannot be deleted.
CREATE TABLE items (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL
    CONSTRAINT items_code_check CHECK (length(code) BETWEEN 1 AND 32 AND code = upper(code)),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '{}',
  item_type TEXT NOT NULL
    CONSTRAINT items_item_type_check
      CHECK (item_type IN ('berth_fee', 'service', 'utility', 'product', 'labour', 'material', 'fee', 'deposit')),
  unit TEXT NOT NULL
    CONSTRAINT items_unit_check
      CHECK (unit IN ('night', 'month', 'season', 'year', 'm', 'm2', 'kwh', 'm3', 'hour', 'piece', 'lump')),
  vat_rate_bp INTEGER NOT NULL CONSTRAINT items_vat_rate_check CHECK (vat_rate_bp BETWEEN 0 AND 10000),
  vat_nature TEXT
    CONSTRAINT items_vat_nature_check
      CHECK (vat_nature IS NULL OR vat_nature IN ('N1', 'N2.1', 'N2.2', 'N3.1', 'N3.2', 'N3.3', 'N3.4', 'N3.5', 'N3.6', 'N4', 'N5', 'N6.1', 'N6.2', 'N6.3', 'N6.4', 'N6.5', 'N6.6', 'N6.7', 'N6.8', 'N6.9', 'N7')),
  price_includes_vat INTEGER NOT NULL DEFAULT 0 CHECK (price_includes_vat IN (0, 1)),
  revenue_class_id TEXT NOT NULL,
  external_code TEXT NOT NULL DEFAULT ''
    CONSTRAINT items_external_code_check CHECK (length(external_code) <= 64),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  online_visible INTEGER NOT NULL DEFAULT 0 CHECK (online_visible IN (0, 1)),
  sort_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT items_vat_nature_rate_check CHECK ((vat_rate_bp = 0) = (vat_nature IS NOT NULL)),
  CONSTRAINT items_revenue_class_fkey FOREIGN KEY (revenue_class_id, marina_id)
    REFERENCES revenue_classes (id, marina_id)
);
CREATE UNIQUE INDEX items_marina_code_uidx ON items (marina_id, code);
CREATE INDEX items_marina_type_idx ON items (marina_id, item_type, active, sort_order);
-- The catalogue lists in (sort_order, code) order: pages read along this index instead of
-- sorting every item of the marina.
CREATE INDEX items_marina_sort_idx ON items (marina_id, sort_order, code);

-- The price classes of the harbour. Elements, bands and rules name a category by its code as
-- text; only the management-fee tables hold a key to the row.
CREATE TABLE berth_categories (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT berth_categories_code_check CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL,
  applies_to TEXT NOT NULL DEFAULT '["berth"]',
  sort_order INTEGER NOT NULL DEFAULT 0,
  archived_at TIMESTAMP,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX berth_categories_marina_code_uidx ON berth_categories (marina_id, code);

-- +vorlo Down
DROP TABLE IF EXISTS berth_categories;
DROP TABLE IF EXISTS items;
DROP TABLE IF EXISTS revenue_classes;
DROP TABLE IF EXISTS pricing_settings;
