-- Pricing settings, revenue classes, items, berth categories, price lists with their rate
-- periods, bands, rules and items; the price-list guards.

-- +vorlo Up
-- One row per marina: the defaults new catalogue items start from, and the counter that every
-- price-list activation raises first, so that activations of one marina run one at a time.
CREATE TABLE pricing_settings (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL UNIQUE REFERENCES marinas (id) ON DELETE CASCADE,
  default_vat_rate_bp INTEGER NOT NULL DEFAULT 2200
    CONSTRAINT pricing_settings_vat_check CHECK (default_vat_rate_bp BETWEEN 0 AND 10000),
  default_price_includes_vat BOOLEAN NOT NULL DEFAULT false,
  activation_seq BIGINT NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL
);

-- The revenue classes of a marina, a tree whose depth the catalogue service keeps at two. The
-- parent is checked at commit, so a class and its parent may be written in any order.
CREATE TABLE revenue_classes (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT revenue_classes_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  name JSONB NOT NULL,
  parent_id UUID,
  sort_order INTEGER NOT NULL DEFAULT 0,
  archived_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT revenue_classes_parent_fkey FOREIGN KEY (parent_id, marina_id)
    REFERENCES revenue_classes (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX revenue_classes_marina_code_uidx ON revenue_classes (marina_id, code);

-- The catalogue: everything a marina charges. A VAT nature is stored exactly when the rate is
-- zero. Other tables name items by (item_id, marina_id) without an ON DELETE action, so an item
-- in use cannot be deleted.
CREATE TABLE items (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL
    CONSTRAINT items_code_check CHECK (char_length(code) BETWEEN 1 AND 32 AND code = upper(code)),
  name JSONB NOT NULL,
  description JSONB NOT NULL DEFAULT '{}',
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
  price_includes_vat BOOLEAN NOT NULL DEFAULT false,
  revenue_class_id UUID NOT NULL,
  external_code TEXT NOT NULL DEFAULT ''
    CONSTRAINT items_external_code_check CHECK (char_length(external_code) <= 64),
  active BOOLEAN NOT NULL DEFAULT true,
  online_visible BOOLEAN NOT NULL DEFAULT false,
  sort_order INTEGER NOT NULL DEFAULT 0,
  search_text TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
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
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT berth_categories_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  name JSONB NOT NULL,
  applies_to JSONB NOT NULL DEFAULT '["berth"]',
  sort_order INTEGER NOT NULL DEFAULT 0,
  archived_at TIMESTAMPTZ,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX berth_categories_marina_code_uidx ON berth_categories (marina_id, code);

-- Price lists. A draft changes freely; once active only its end may move earlier, it may be
-- archived, and a deleted activating user is forgotten. The guards below hold that line.
CREATE TABLE price_lists (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT price_lists_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  name JSONB NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft'
    CONSTRAINT price_lists_status_check CHECK (status IN ('draft', 'active', 'archived')),
  valid_from DATE NOT NULL,
  valid_to DATE NOT NULL,
  contract_types JSONB NOT NULL DEFAULT '[]',
  settings JSONB NOT NULL DEFAULT '{}',
  source_price_list_id UUID,
  content_sha256 TEXT,
  activated_at TIMESTAMPTZ,
  activated_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  archived_at TIMESTAMPTZ,
  next_rule_seq BIGINT NOT NULL DEFAULT 1,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT price_lists_validity_check CHECK (valid_to >= valid_from),
  CONSTRAINT price_lists_hash_check CHECK (status = 'draft' OR content_sha256 IS NOT NULL),
  CONSTRAINT price_lists_source_fkey FOREIGN KEY (source_price_list_id, marina_id)
    REFERENCES price_lists (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX price_lists_marina_code_uidx ON price_lists (marina_id, code);
CREATE INDEX price_lists_marina_status_idx ON price_lists (marina_id, status, valid_from);

CREATE TABLE rate_periods (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL,
  price_list_id UUID NOT NULL,
  code TEXT NOT NULL CONSTRAINT rate_periods_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  name JSONB NOT NULL,
  kind TEXT NOT NULL CONSTRAINT rate_periods_kind_check CHECK (kind IN ('season', 'event')),
  color TEXT NOT NULL DEFAULT 'chart-1'
    CONSTRAINT rate_periods_color_check
      CHECK (color IN ('chart-1', 'chart-2', 'chart-3', 'chart-4', 'chart-5')),
  ranges JSONB NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT rate_periods_list_fkey FOREIGN KEY (price_list_id, marina_id)
    REFERENCES price_lists (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX rate_periods_list_code_uidx ON rate_periods (price_list_id, code);
CREATE INDEX rate_periods_marina_idx ON rate_periods (marina_id, price_list_id);

CREATE TABLE price_list_bands (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL,
  price_list_id UUID NOT NULL,
  code TEXT NOT NULL CONSTRAINT price_list_bands_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  max_cm BIGINT CONSTRAINT price_list_bands_max_cm_check CHECK (max_cm BETWEEN 1 AND 20000),
  category_code TEXT,
  sort_order INTEGER NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT price_list_bands_list_fkey FOREIGN KEY (price_list_id, marina_id)
    REFERENCES price_lists (id, marina_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX price_list_bands_code_uidx ON price_list_bands (price_list_id, code);
CREATE UNIQUE INDEX price_list_bands_order_uidx ON price_list_bands (price_list_id, sort_order);
CREATE INDEX price_list_bands_marina_idx ON price_list_bands (marina_id, price_list_id);

-- seq orders the rules of a list by recency: a rule written later has a larger number.
CREATE TABLE price_rules (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL,
  price_list_id UUID NOT NULL,
  seq BIGINT NOT NULL,
  stage TEXT NOT NULL CONSTRAINT price_rules_stage_check CHECK (stage IN ('base', 'modifier', 'discount')),
  name TEXT NOT NULL CONSTRAINT price_rules_name_check CHECK (char_length(name) BETWEEN 1 AND 120),
  item_id UUID,
  priority INTEGER NOT NULL DEFAULT 0
    CONSTRAINT price_rules_priority_check CHECK (priority BETWEEN -1000 AND 1000),
  stackable BOOLEAN NOT NULL DEFAULT false,
  active BOOLEAN NOT NULL DEFAULT true,
  body JSONB NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT price_rules_base_item_check CHECK (stage <> 'base' OR item_id IS NOT NULL),
  CONSTRAINT price_rules_list_fkey FOREIGN KEY (price_list_id, marina_id)
    REFERENCES price_lists (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT price_rules_item_fkey FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id)
);
CREATE UNIQUE INDEX price_rules_list_seq_uidx ON price_rules (price_list_id, seq);
CREATE INDEX price_rules_list_stage_idx ON price_rules (price_list_id, stage);
CREATE INDEX price_rules_item_idx ON price_rules (marina_id, item_id);

-- The engine fields of every item a list refers to, copied at activation: a published list
-- prices with these, never with the live items.
CREATE TABLE price_list_items (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL,
  price_list_id UUID NOT NULL,
  item_id UUID NOT NULL,
  code TEXT NOT NULL CONSTRAINT price_list_items_code_check CHECK (char_length(code) BETWEEN 1 AND 32),
  item_type TEXT NOT NULL
    CONSTRAINT price_list_items_item_type_check
      CHECK (item_type IN ('berth_fee', 'service', 'utility', 'product', 'labour', 'material', 'fee', 'deposit')),
  unit TEXT NOT NULL
    CONSTRAINT price_list_items_unit_check
      CHECK (unit IN ('night', 'month', 'season', 'year', 'm', 'm2', 'kwh', 'm3', 'hour', 'piece', 'lump')),
  vat_rate_bp INTEGER NOT NULL
    CONSTRAINT price_list_items_vat_rate_check CHECK (vat_rate_bp BETWEEN 0 AND 10000),
  vat_nature TEXT,
  price_includes_vat BOOLEAN NOT NULL,
  revenue_class TEXT NOT NULL DEFAULT '',
  external_code TEXT NOT NULL DEFAULT '',
  active BOOLEAN NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT price_list_items_vat_nature_rate_check CHECK ((vat_rate_bp = 0) = (vat_nature IS NOT NULL)),
  CONSTRAINT price_list_items_list_fkey FOREIGN KEY (price_list_id, marina_id)
    REFERENCES price_lists (id, marina_id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT price_list_items_item_fkey FOREIGN KEY (item_id, marina_id)
    REFERENCES items (id, marina_id) DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX price_list_items_list_item_uidx ON price_list_items (price_list_id, item_id);
CREATE INDEX price_list_items_marina_idx ON price_list_items (marina_id, price_list_id);
CREATE INDEX price_list_items_item_idx ON price_list_items (marina_id, item_id);

-- A list that is not a draft is never deleted; its row may only be archived, end earlier, or
-- lose its activating user.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_price_list_immutable() RETURNS trigger AS $$
BEGIN
  IF OLD.status = 'draft' THEN
    IF TG_OP = 'DELETE' THEN
      RETURN OLD;
    END IF;
    RETURN NEW;
  END IF;
  IF TG_OP = 'DELETE' THEN
    RAISE EXCEPTION 'price_list_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF NEW.id IS NOT DISTINCT FROM OLD.id
     AND NEW.marina_id IS NOT DISTINCT FROM OLD.marina_id
     AND NEW.code IS NOT DISTINCT FROM OLD.code
     AND NEW.name IS NOT DISTINCT FROM OLD.name
     AND NEW.valid_from IS NOT DISTINCT FROM OLD.valid_from
     AND NEW.contract_types IS NOT DISTINCT FROM OLD.contract_types
     AND NEW.settings IS NOT DISTINCT FROM OLD.settings
     AND NEW.source_price_list_id IS NOT DISTINCT FROM OLD.source_price_list_id
     AND NEW.content_sha256 IS NOT DISTINCT FROM OLD.content_sha256
     AND NEW.activated_at IS NOT DISTINCT FROM OLD.activated_at
     AND NEW.next_rule_seq IS NOT DISTINCT FROM OLD.next_rule_seq
     AND NEW.created_at IS NOT DISTINCT FROM OLD.created_at
     AND (NEW.activated_by_user_id IS NOT DISTINCT FROM OLD.activated_by_user_id
          OR NEW.activated_by_user_id IS NULL)
     AND (NEW.status = OLD.status OR NEW.status = 'archived')
     AND NEW.valid_to <= OLD.valid_to THEN
    RETURN NEW;
  END IF;
  RAISE EXCEPTION 'price_list_immutable' USING ERRCODE = 'P0001';
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER price_lists_immutable BEFORE UPDATE OR DELETE ON price_lists
  FOR EACH ROW EXECUTE FUNCTION vorlo_price_list_immutable();

-- The children of a published list are frozen; the list is looked up by id alone, so the
-- cascade from deleting a draft passes.
-- +vorlo StatementBegin
CREATE FUNCTION vorlo_price_list_child_immutable() RETURNS trigger AS $$
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE')
     AND EXISTS (SELECT 1 FROM price_lists WHERE id = OLD.price_list_id AND status <> 'draft') THEN
    RAISE EXCEPTION 'price_list_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE')
     AND EXISTS (SELECT 1 FROM price_lists WHERE id = NEW.price_list_id AND status <> 'draft') THEN
    RAISE EXCEPTION 'price_list_immutable' USING ERRCODE = 'P0001';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$$ LANGUAGE plpgsql;
-- +vorlo StatementEnd
CREATE TRIGGER rate_periods_immutable BEFORE INSERT OR UPDATE OR DELETE ON rate_periods
  FOR EACH ROW EXECUTE FUNCTION vorlo_price_list_child_immutable();
CREATE TRIGGER price_list_bands_immutable BEFORE INSERT OR UPDATE OR DELETE ON price_list_bands
  FOR EACH ROW EXECUTE FUNCTION vorlo_price_list_child_immutable();
CREATE TRIGGER price_rules_immutable BEFORE INSERT OR UPDATE OR DELETE ON price_rules
  FOR EACH ROW EXECUTE FUNCTION vorlo_price_list_child_immutable();
CREATE TRIGGER price_list_items_immutable BEFORE INSERT OR UPDATE OR DELETE ON price_list_items
  FOR EACH ROW EXECUTE FUNCTION vorlo_price_list_child_immutable();

-- +vorlo Down
DROP TABLE IF EXISTS price_list_items;
DROP TABLE IF EXISTS price_rules;
DROP TABLE IF EXISTS price_list_bands;
DROP TABLE IF EXISTS rate_periods;
DROP TABLE IF EXISTS price_lists;
DROP FUNCTION IF EXISTS vorlo_price_list_child_immutable();
DROP FUNCTION IF EXISTS vorlo_price_list_immutable();
DROP TABLE IF EXISTS berth_categories;
DROP TABLE IF EXISTS items;
DROP TABLE IF EXISTS revenue_classes;
DROP TABLE IF EXISTS pricing_settings;
