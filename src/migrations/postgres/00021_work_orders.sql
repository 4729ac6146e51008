-- Work orders, variations, lines and tasks, employees and their calendars, task assignments,
-- timesheets, stock movements, external costs, billings.

-- +vorlo Up

CREATE TABLE work_orders (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  number INTEGER NOT NULL CHECK (number >= 1),
  year INTEGER NOT NULL CHECK (year BETWEEN 2000 AND 9999),
  quote_id UUID,
  customer_id UUID NOT NULL,
  vessel_id UUID NOT NULL,
  work_type_id UUID,
  responsible_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  planned_start_on DATE,
  planned_delivery_on DATE,
  allocation_id UUID,
  position_note TEXT NOT NULL DEFAULT '' CHECK (char_length(position_note) <= 200),
  status TEXT NOT NULL DEFAULT 'planned' CHECK (status IN ('planned', 'in_progress', 'on_hold',
    'completed', 'delivered', 'invoiced', 'cancelled')),
  billing_mode TEXT NOT NULL DEFAULT 'actual' CHECK (billing_mode IN ('actual', 'fixed', 'progress')),
  deposit_cents BIGINT NOT NULL DEFAULT 0 CHECK (deposit_cents >= 0),
  rate_snapshot JSONB NOT NULL DEFAULT '{}',
  completion_bp INTEGER NOT NULL DEFAULT 0 CHECK (completion_bp BETWEEN 0 AND 10000),
  notes TEXT NOT NULL DEFAULT '' CHECK (char_length(notes) <= 2000),
  hold_reason TEXT NOT NULL DEFAULT '' CHECK (char_length(hold_reason) <= 500),
  started_at TIMESTAMPTZ,
  completed_at TIMESTAMPTZ,
  delivered_at TIMESTAMPTZ,
  invoiced_at TIMESTAMPTZ,
  cancelled_at TIMESTAMPTZ,
  cancel_reason TEXT NOT NULL DEFAULT '' CHECK (char_length(cancel_reason) <= 500),
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (quote_id, marina_id) REFERENCES yard_quotes (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (vessel_id, marina_id) REFERENCES vessels (id, marina_id),
  FOREIGN KEY (work_type_id, marina_id) REFERENCES work_types (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  CONSTRAINT work_orders_planned_check CHECK (planned_delivery_on IS NULL
    OR planned_start_on IS NULL OR planned_delivery_on >= planned_start_on),
  CONSTRAINT work_orders_cancelled_check CHECK ((status = 'cancelled') = (cancelled_at IS NOT NULL)),
  CONSTRAINT work_orders_invoiced_check CHECK (status <> 'invoiced' OR invoiced_at IS NOT NULL)
);
CREATE UNIQUE INDEX work_orders_number_uidx ON work_orders (marina_id, year, number);
CREATE UNIQUE INDEX work_orders_quote_uidx ON work_orders (quote_id) WHERE quote_id IS NOT NULL;
CREATE INDEX work_orders_status_idx ON work_orders (marina_id, status, planned_delivery_on);
CREATE INDEX work_orders_vessel_idx ON work_orders (marina_id, vessel_id);
-- The order list pages a marina's orders newest first by id.
CREATE INDEX work_orders_list_idx ON work_orders (marina_id, id);

-- An accepted variation quote applied to an order, at most once.
CREATE TABLE work_order_variations (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  work_order_id UUID NOT NULL,
  quote_id UUID NOT NULL,
  accepted_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (quote_id, marina_id) REFERENCES yard_quotes (id, marina_id)
);
CREATE UNIQUE INDEX work_order_variations_quote_uidx ON work_order_variations (quote_id);
CREATE INDEX work_order_variations_order_idx ON work_order_variations (marina_id, work_order_id);

-- The budget of an order, one row per priced line.
CREATE TABLE work_order_lines (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  work_order_id UUID NOT NULL,
  seq INTEGER NOT NULL CHECK (seq >= 1),
  origin TEXT NOT NULL CHECK (origin IN ('quote', 'variation', 'manual')),
  variation_id UUID,
  quote_line_id UUID,
  item_id UUID NOT NULL,
  work_type_id UUID NOT NULL,
  qualification_id UUID,
  description TEXT NOT NULL DEFAULT '' CHECK (char_length(description) <= 500),
  qty_milli BIGINT NOT NULL CHECK (qty_milli >= 0),
  unit_cents BIGINT NOT NULL CHECK (unit_cents >= 0),
  discount_cents BIGINT NOT NULL DEFAULT 0 CHECK (discount_cents >= 0),
  net_cents BIGINT NOT NULL DEFAULT 0,
  vat_cents BIGINT NOT NULL DEFAULT 0,
  gross_cents BIGINT NOT NULL DEFAULT 0,
  vat_rate_bp INTEGER NOT NULL CHECK (vat_rate_bp BETWEEN 0 AND 10000),
  vat_nature TEXT,
  price_includes_vat BOOLEAN NOT NULL DEFAULT false,
  unit_cost_cents BIGINT NOT NULL DEFAULT 0 CHECK (unit_cost_cents >= 0),
  estimated_hours_milli BIGINT NOT NULL DEFAULT 0 CHECK (estimated_hours_milli >= 0),
  consumed_qty_milli BIGINT CHECK (consumed_qty_milli IS NULL OR consumed_qty_milli >= 0),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (variation_id, marina_id) REFERENCES work_order_variations (id, marina_id),
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id),
  FOREIGN KEY (work_type_id, marina_id) REFERENCES work_types (id, marina_id),
  FOREIGN KEY (qualification_id, marina_id) REFERENCES yard_qualifications (id, marina_id),
  CONSTRAINT work_order_lines_variation_check
    CHECK ((origin = 'variation') = (variation_id IS NOT NULL))
);
CREATE UNIQUE INDEX work_order_lines_seq_uidx ON work_order_lines (work_order_id, seq);
CREATE INDEX work_order_lines_marina_idx ON work_order_lines (marina_id, work_order_id);

CREATE TABLE work_tasks (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  work_order_id UUID NOT NULL,
  seq INTEGER NOT NULL CHECK (seq >= 1),
  title TEXT NOT NULL CHECK (char_length(title) BETWEEN 1 AND 200),
  qualification_id UUID,
  work_type_id UUID,
  estimated_hours_milli BIGINT NOT NULL DEFAULT 0 CHECK (estimated_hours_milli >= 0),
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo', 'in_progress', 'done', 'cancelled')),
  progress_bp INTEGER NOT NULL DEFAULT 0 CHECK (progress_bp BETWEEN 0 AND 10000),
  checklist JSONB NOT NULL DEFAULT '[]',
  planned_from DATE,
  planned_to DATE,
  source_line_id UUID,
  client_ref TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (qualification_id, marina_id) REFERENCES yard_qualifications (id, marina_id),
  FOREIGN KEY (work_type_id, marina_id) REFERENCES work_types (id, marina_id),
  FOREIGN KEY (source_line_id, marina_id) REFERENCES work_order_lines (id, marina_id),
  CONSTRAINT work_tasks_done_check
    CHECK (status = 'cancelled' OR (status = 'done') = (progress_bp = 10000)),
  CONSTRAINT work_tasks_planned_check
    CHECK (planned_to IS NULL OR planned_from IS NULL OR planned_to >= planned_from)
);
CREATE UNIQUE INDEX work_tasks_seq_uidx ON work_tasks (work_order_id, seq);
CREATE UNIQUE INDEX work_tasks_client_ref_uidx ON work_tasks (marina_id, client_ref)
  WHERE client_ref IS NOT NULL;
CREATE INDEX work_tasks_status_idx ON work_tasks (marina_id, status);

-- Finish-to-start: task_id starts after depends_on_task_id is done.
CREATE TABLE work_task_deps (
  task_id UUID NOT NULL,
  depends_on_task_id UUID NOT NULL,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  PRIMARY KEY (task_id, depends_on_task_id),
  FOREIGN KEY (task_id, marina_id) REFERENCES work_tasks (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (depends_on_task_id, marina_id) REFERENCES work_tasks (id, marina_id)
    ON DELETE CASCADE,
  CONSTRAINT work_task_deps_self_check CHECK (task_id <> depends_on_task_id)
);
CREATE INDEX work_task_deps_depends_idx ON work_task_deps (depends_on_task_id);
CREATE INDEX work_task_deps_marina_idx ON work_task_deps (marina_id, task_id);

CREATE TABLE work_task_files (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  task_id UUID NOT NULL,
  file_id UUID NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('photo', 'document')),
  client_ref TEXT,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (task_id, marina_id) REFERENCES work_tasks (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (file_id, marina_id) REFERENCES stored_files (id, marina_id)
);
CREATE UNIQUE INDEX work_task_files_uidx ON work_task_files (task_id, file_id);
CREATE UNIQUE INDEX work_task_files_client_ref_uidx ON work_task_files (marina_id, client_ref)
  WHERE client_ref IS NOT NULL;
CREATE INDEX work_task_files_marina_idx ON work_task_files (marina_id, task_id);

-- Employees leave by becoming inactive; they are never deleted.
CREATE TABLE employees (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CHECK (char_length(code) BETWEEN 1 AND 16),
  first_name TEXT NOT NULL CHECK (char_length(first_name) BETWEEN 1 AND 60),
  last_name TEXT NOT NULL CHECK (char_length(last_name) BETWEEN 1 AND 60),
  user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  department TEXT NOT NULL DEFAULT '' CHECK (char_length(department) <= 40),
  hourly_cost_cents BIGINT NOT NULL DEFAULT 0 CHECK (hourly_cost_cents >= 0),
  active BOOLEAN NOT NULL DEFAULT true,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id)
);
CREATE UNIQUE INDEX employees_code_uidx ON employees (marina_id, code);
CREATE UNIQUE INDEX employees_user_uidx ON employees (marina_id, user_id) WHERE user_id IS NOT NULL;

CREATE TABLE employee_qualifications (
  employee_id UUID NOT NULL,
  qualification_id UUID NOT NULL,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  PRIMARY KEY (employee_id, qualification_id),
  FOREIGN KEY (employee_id, marina_id) REFERENCES employees (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (qualification_id, marina_id) REFERENCES yard_qualifications (id, marina_id)
);
CREATE INDEX employee_qualifications_qualification_idx
  ON employee_qualifications (marina_id, qualification_id);

-- Minutes available on each ISO weekday (1 = Monday).
CREATE TABLE employee_calendars (
  employee_id UUID NOT NULL,
  weekday INTEGER NOT NULL CHECK (weekday BETWEEN 1 AND 7),
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  minutes INTEGER NOT NULL CHECK (minutes BETWEEN 0 AND 960),
  PRIMARY KEY (employee_id, weekday),
  FOREIGN KEY (employee_id, marina_id) REFERENCES employees (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX employee_calendars_marina_idx ON employee_calendars (marina_id, employee_id);

CREATE TABLE employee_absences (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  employee_id UUID NOT NULL,
  from_on DATE NOT NULL,
  to_on DATE NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('vacation', 'sick', 'leave', 'other')),
  minutes_per_day INTEGER CHECK (minutes_per_day IS NULL OR minutes_per_day BETWEEN 1 AND 960),
  note TEXT NOT NULL DEFAULT '' CHECK (char_length(note) <= 200),
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (employee_id, marina_id) REFERENCES employees (id, marina_id) ON DELETE CASCADE,
  CONSTRAINT employee_absences_range_check CHECK (to_on >= from_on)
);
CREATE INDEX employee_absences_employee_idx ON employee_absences (marina_id, employee_id, from_on);

-- Planned hours of a task, one row per employee and day; no row has zero hours.
CREATE TABLE task_assignments (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  task_id UUID NOT NULL,
  employee_id UUID NOT NULL,
  work_date DATE NOT NULL,
  hours_milli BIGINT NOT NULL CHECK (hours_milli > 0),
  forced_qualification BOOLEAN NOT NULL DEFAULT false,
  overload BOOLEAN NOT NULL DEFAULT false,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (task_id, marina_id) REFERENCES work_tasks (id, marina_id) ON DELETE CASCADE,
  FOREIGN KEY (employee_id, marina_id) REFERENCES employees (id, marina_id)
);
CREATE UNIQUE INDEX task_assignments_uidx ON task_assignments (task_id, employee_id, work_date);
CREATE INDEX task_assignments_employee_idx ON task_assignments (marina_id, employee_id, work_date);
CREATE INDEX task_assignments_date_idx ON task_assignments (marina_id, work_date);

CREATE TABLE timesheets (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  employee_id UUID NOT NULL,
  work_order_id UUID NOT NULL,
  task_id UUID,
  work_date DATE NOT NULL,
  started_at TIMESTAMPTZ,
  ended_at TIMESTAMPTZ,
  hours_milli BIGINT NOT NULL DEFAULT 0 CHECK (hours_milli >= 0),
  source TEXT NOT NULL CHECK (source IN ('timer', 'manual')),
  status TEXT NOT NULL CHECK (status IN ('running', 'submitted', 'approved', 'rejected', 'voided')),
  cost_rate_cents BIGINT CHECK (cost_rate_cents IS NULL OR cost_rate_cents >= 0),
  cost_cents BIGINT CHECK (cost_cents IS NULL OR cost_cents >= 0),
  note TEXT NOT NULL DEFAULT '' CHECK (char_length(note) <= 500),
  late BOOLEAN NOT NULL DEFAULT false,
  approved_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  approved_at TIMESTAMPTZ,
  reject_reason TEXT NOT NULL DEFAULT '' CHECK (char_length(reject_reason) <= 500),
  voided_at TIMESTAMPTZ,
  voided_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  voids_id UUID,
  client_ref TEXT,
  stop_client_ref TEXT,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (employee_id, marina_id) REFERENCES employees (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (task_id, marina_id) REFERENCES work_tasks (id, marina_id),
  FOREIGN KEY (voids_id, marina_id) REFERENCES timesheets (id, marina_id),
  CONSTRAINT timesheets_approved_check
    CHECK (status <> 'approved' OR (cost_cents IS NOT NULL AND cost_rate_cents IS NOT NULL)),
  CONSTRAINT timesheets_running_check
    CHECK (status <> 'running' OR (started_at IS NOT NULL AND ended_at IS NULL)),
  CONSTRAINT timesheets_interval_check
    CHECK (ended_at IS NULL OR started_at IS NULL OR ended_at >= started_at)
);
-- At most one running timer per employee.
CREATE UNIQUE INDEX timesheets_running_uidx ON timesheets (employee_id) WHERE status = 'running';
CREATE UNIQUE INDEX timesheets_client_ref_uidx ON timesheets (marina_id, client_ref)
  WHERE client_ref IS NOT NULL;
CREATE UNIQUE INDEX timesheets_stop_client_ref_uidx ON timesheets (marina_id, stop_client_ref)
  WHERE stop_client_ref IS NOT NULL;
CREATE INDEX timesheets_order_idx ON timesheets (marina_id, work_order_id, status);
CREATE INDEX timesheets_employee_idx ON timesheets (marina_id, employee_id, work_date);

-- Materials issued to or returned from an order; rows are only inserted.
CREATE TABLE stock_movements (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  work_order_id UUID NOT NULL,
  task_id UUID,
  item_id UUID NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('issue', 'return')),
  qty_milli BIGINT NOT NULL CHECK (qty_milli > 0),
  unit_cost_cents BIGINT NOT NULL CHECK (unit_cost_cents >= 0),
  unit_price_cents BIGINT NOT NULL CHECK (unit_price_cents >= 0),
  price_overridden BOOLEAN NOT NULL DEFAULT false,
  moved_on DATE NOT NULL,
  note TEXT NOT NULL DEFAULT '' CHECK (char_length(note) <= 500),
  late BOOLEAN NOT NULL DEFAULT false,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (task_id, marina_id) REFERENCES work_tasks (id, marina_id),
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id)
);
CREATE INDEX stock_movements_order_idx ON stock_movements (marina_id, work_order_id);
CREATE INDEX stock_movements_item_idx ON stock_movements (marina_id, item_id, moved_on);

CREATE TABLE work_order_external_costs (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  work_order_id UUID NOT NULL,
  supplier_name TEXT NOT NULL CHECK (char_length(supplier_name) BETWEEN 1 AND 100),
  reference TEXT NOT NULL DEFAULT '' CHECK (char_length(reference) <= 60),
  incurred_on DATE NOT NULL,
  description TEXT NOT NULL DEFAULT '' CHECK (char_length(description) <= 500),
  work_type_id UUID,
  cost_cents BIGINT NOT NULL CHECK (cost_cents > 0),
  billable BOOLEAN NOT NULL DEFAULT true,
  price_cents BIGINT NOT NULL DEFAULT 0 CHECK (price_cents >= 0),
  item_id UUID,
  late BOOLEAN NOT NULL DEFAULT false,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (work_type_id, marina_id) REFERENCES work_types (id, marina_id),
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id),
  CONSTRAINT work_order_external_costs_item_check CHECK (NOT billable OR item_id IS NOT NULL)
);
CREATE INDEX work_order_external_costs_order_idx ON work_order_external_costs (marina_id, work_order_id);

-- The billings of an order, numbered 1, 2, 3 ...; rows are only inserted.
CREATE TABLE work_order_billings (
  id UUID PRIMARY KEY,
  marina_id UUID NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  work_order_id UUID NOT NULL,
  seq INTEGER NOT NULL CHECK (seq >= 1),
  kind TEXT NOT NULL CHECK (kind IN ('advance', 'progress', 'final', 'adjustment')),
  requested JSONB NOT NULL DEFAULT '{}',
  status TEXT NOT NULL CHECK (status IN ('charged', 'skipped_zero')),
  charge_id UUID,
  gross_cents BIGINT NOT NULL DEFAULT 0,
  created_by_user_id UUID REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMPTZ NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (work_order_id, marina_id) REFERENCES work_orders (id, marina_id),
  FOREIGN KEY (charge_id, marina_id) REFERENCES charges (id, marina_id),
  CONSTRAINT work_order_billings_charge_check CHECK ((status = 'charged') = (charge_id IS NOT NULL))
);
CREATE UNIQUE INDEX work_order_billings_seq_uidx ON work_order_billings (work_order_id, seq);
CREATE UNIQUE INDEX work_order_billings_charge_uidx ON work_order_billings (charge_id)
  WHERE charge_id IS NOT NULL;
CREATE INDEX work_order_billings_marina_idx ON work_order_billings (marina_id, work_order_id);

-- A billing has at most one live charge that corrects no other.
DROP INDEX charges_origin_primary_uidx;
CREATE UNIQUE INDEX charges_origin_primary_uidx ON charges (marina_id, origin_type, origin_id)
  WHERE corrects_charge_id IS NULL AND payment_status <> 'cancelled'
    AND origin_type IN ('installment', 'holder_installment', 'transit', 'termination',
      'deposit_retention', 'utility', 'work_order');

-- +vorlo Down
DROP INDEX charges_origin_primary_uidx;
CREATE UNIQUE INDEX charges_origin_primary_uidx ON charges (marina_id, origin_type, origin_id)
  WHERE corrects_charge_id IS NULL AND payment_status <> 'cancelled'
    AND origin_type IN ('installment', 'holder_installment', 'transit', 'termination',
      'deposit_retention', 'utility');
DROP TABLE IF EXISTS work_order_billings;
DROP TABLE IF EXISTS work_order_external_costs;
DROP TABLE IF EXISTS stock_movements;
DROP TABLE IF EXISTS timesheets;
DROP TABLE IF EXISTS task_assignments;
DROP TABLE IF EXISTS employee_absences;
DROP TABLE IF EXISTS employee_calendars;
DROP TABLE IF EXISTS employee_qualifications;
DROP TABLE IF EXISTS employees;
DROP TABLE IF EXISTS work_task_files;
DROP TABLE IF EXISTS work_task_deps;
DROP TABLE IF EXISTS work_tasks;
DROP TABLE IF EXISTS work_order_lines;
DROP TABLE IF EXISTS work_order_variations;
DROP TABLE IF EXISTS work_orders;
