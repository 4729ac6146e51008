-- Equipment, utility meters, readings, billings and consumptions, maintenance plans and tasks.

-- +vorlo Up

-- Machines and vehicles of the marina; equipment leaves by becoming inactive.
CREATE TABLE equipment (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CHECK (length(code) BETWEEN 1 AND 32),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 100),
  kind TEXT NOT NULL CHECK (kind IN ('travel_lift', 'crane', 'forklift', 'trailer', 'vehicle',
    'plant', 'other')),
  map_id TEXT,
  x_cm INTEGER,
  y_cm INTEGER,
  capacity_kg INTEGER CHECK (capacity_kg IS NULL OR capacity_kg > 0),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id),
  CONSTRAINT equipment_position_check
    CHECK ((x_cm IS NULL) = (y_cm IS NULL) AND (x_cm IS NULL OR map_id IS NOT NULL))
);
CREATE UNIQUE INDEX equipment_code_uidx ON equipment (marina_id, code);

-- Utility meters: pedestal sockets, water meters, hour and cycle counters.
CREATE TABLE utility_meters (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  code TEXT NOT NULL CONSTRAINT utility_meters_code_check CHECK (length(code) BETWEEN 1 AND 32),
  kind TEXT NOT NULL CONSTRAINT utility_meters_kind_check CHECK (kind IN ('power', 'water', 'hours', 'cycles')),
  unit TEXT NOT NULL CONSTRAINT utility_meters_unit_check CHECK (unit IN ('kwh', 'm3', 'h', 'cycle')),
  pedestal_id TEXT,
  socket_code TEXT,
  serial TEXT,
  resource_type TEXT CONSTRAINT utility_meters_resource_type_check
    CHECK (resource_type IS NULL OR resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT,
  equipment_id TEXT,
  item_id TEXT,
  multiplier_milli INTEGER NOT NULL DEFAULT 1000
    CONSTRAINT utility_meters_multiplier_milli_check CHECK (multiplier_milli > 0),
  rollover_milli INTEGER
    CONSTRAINT utility_meters_rollover_milli_check CHECK (rollover_milli IS NULL OR rollover_milli > 0),
  daily_threshold_milli INTEGER CONSTRAINT utility_meters_daily_threshold_milli_check
    CHECK (daily_threshold_milli IS NULL OR daily_threshold_milli > 0),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT utility_meters_kind_unit_check CHECK ((kind = 'power' AND unit = 'kwh')
    OR (kind = 'water' AND unit = 'm3') OR (kind = 'hours' AND unit = 'h')
    OR (kind = 'cycles' AND unit = 'cycle')),
  CONSTRAINT utility_meters_resource_check CHECK ((resource_type IS NULL) = (resource_id IS NULL)),
  FOREIGN KEY (pedestal_id, marina_id) REFERENCES pedestals (id, marina_id),
  FOREIGN KEY (equipment_id, marina_id) REFERENCES equipment (id, marina_id),
  FOREIGN KEY (item_id, marina_id) REFERENCES items (id, marina_id)
);
CREATE UNIQUE INDEX utility_meters_code_uidx ON utility_meters (marina_id, code);
CREATE INDEX utility_meters_pedestal_idx ON utility_meters (marina_id, pedestal_id);
CREATE INDEX utility_meters_resource_idx ON utility_meters (marina_id, resource_type, resource_id);

-- Periodic maintenance plans: one kind of intervention over a set of elements.
CREATE TABLE maintenance_plans (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  name TEXT NOT NULL CONSTRAINT maintenance_plans_name_check CHECK (length(name) BETWEEN 1 AND 100),
  intervention TEXT NOT NULL CONSTRAINT maintenance_plans_intervention_check
    CHECK (intervention IN ('underwater_inspection', 'pennant_replacement', 'chain_check', 'rcd_test', 'general', 'custom')),
  intervention_label TEXT,
  period_kind TEXT NOT NULL
    CONSTRAINT maintenance_plans_period_kind_check CHECK (period_kind IN ('months', 'cycles', 'fixed_date')),
  period_every INTEGER
    CONSTRAINT maintenance_plans_period_every_check CHECK (period_every IS NULL OR period_every > 0),
  period_month_day TEXT CONSTRAINT maintenance_plans_period_month_day_check
    CHECK (period_month_day IS NULL OR length(period_month_day) = 5),
  period_meter_id TEXT,
  period_starts_on DATE,
  lead_days INTEGER NOT NULL DEFAULT 0
    CONSTRAINT maintenance_plans_lead_days_check CHECK (lead_days BETWEEN 0 AND 180),
  assignee_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  supplier_name TEXT,
  checklist TEXT NOT NULL DEFAULT '[]',
  requires_free INTEGER NOT NULL DEFAULT 0 CHECK (requires_free IN (0, 1)),
  nights INTEGER NOT NULL DEFAULT 1 CONSTRAINT maintenance_plans_nights_check CHECK (nights BETWEEN 1 AND 60),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT maintenance_plans_custom_check
    CHECK (intervention <> 'custom' OR intervention_label IS NOT NULL),
  CONSTRAINT maintenance_plans_period_check CHECK (
    (period_kind = 'months' AND period_every IS NOT NULL)
    OR (period_kind = 'cycles' AND period_every IS NOT NULL AND period_meter_id IS NOT NULL)
    OR (period_kind = 'fixed_date' AND period_month_day IS NOT NULL)),
  FOREIGN KEY (period_meter_id, marina_id) REFERENCES utility_meters (id, marina_id)
);
CREATE INDEX maintenance_plans_active_idx ON maintenance_plans (marina_id, active);

-- The elements of a plan, always replaced as a whole.
CREATE TABLE maintenance_plan_targets (
  plan_id TEXT NOT NULL,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  element_type TEXT NOT NULL CONSTRAINT maintenance_plan_targets_element_type_check
    CHECK (element_type IN ('berth', 'structure', 'dynamic_area', 'land_resource', 'pedestal', 'equipment')),
  element_id TEXT NOT NULL,
  PRIMARY KEY (plan_id, element_type, element_id),
  FOREIGN KEY (plan_id, marina_id) REFERENCES maintenance_plans (id, marina_id) ON DELETE CASCADE
);
CREATE INDEX maintenance_plan_targets_element_idx
  ON maintenance_plan_targets (marina_id, element_type, element_id);

-- One maintenance job on an element or at a position on a map. The element carries no
-- foreign key: it may live in one of several tables, and the service checks it first.
CREATE TABLE maintenance_tasks (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  element_type TEXT CONSTRAINT maintenance_tasks_element_type_check
    CHECK (element_type IS NULL OR element_type IN ('berth', 'structure', 'dynamic_area', 'land_resource', 'pedestal', 'equipment')),
  element_id TEXT,
  plan_id TEXT,
  intervention TEXT CONSTRAINT maintenance_tasks_intervention_check
    CHECK (intervention IS NULL OR intervention IN ('underwater_inspection', 'pennant_replacement', 'chain_check', 'rcd_test', 'general', 'custom')),
  source TEXT NOT NULL CONSTRAINT maintenance_tasks_source_check CHECK (source IN ('plan', 'office', 'report')),
  title TEXT NOT NULL CONSTRAINT maintenance_tasks_title_check CHECK (length(title) BETWEEN 1 AND 200),
  description TEXT NOT NULL DEFAULT ''
    CONSTRAINT maintenance_tasks_description_check CHECK (length(description) <= 2000),
  priority TEXT NOT NULL DEFAULT 'normal'
    CONSTRAINT maintenance_tasks_priority_check CHECK (priority IN ('low', 'normal', 'high', 'urgent')),
  status TEXT NOT NULL DEFAULT 'open' CONSTRAINT maintenance_tasks_status_check
    CHECK (status IN ('open', 'scheduled', 'in_progress', 'done', 'cancelled')),
  due_on DATE,
  scheduled_from DATE,
  scheduled_to DATE,
  out_of_service INTEGER NOT NULL DEFAULT 0 CHECK (out_of_service IN (0, 1)),
  map_id TEXT,
  position_x_cm INTEGER,
  position_y_cm INTEGER,
  checklist TEXT NOT NULL DEFAULT '[]',
  checklist_results TEXT NOT NULL DEFAULT '[]',
  outcome TEXT CONSTRAINT maintenance_tasks_outcome_check
    CHECK (outcome IS NULL OR outcome IN ('ok', 'fixed', 'needs_followup', 'not_done')),
  outcome_notes TEXT,
  outcome_client_ref TEXT,
  internal_minutes INTEGER
    CONSTRAINT maintenance_tasks_internal_minutes_check CHECK (internal_minutes IS NULL OR internal_minutes >= 0),
  external_cost_cents INTEGER CONSTRAINT maintenance_tasks_external_cost_cents_check
    CHECK (external_cost_cents IS NULL OR external_cost_cents >= 0),
  supplier_ref TEXT,
  assignee_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  reported_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  done_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  allocation_ids TEXT NOT NULL DEFAULT '[]',
  follows_task_id TEXT,
  client_ref TEXT,
  done_at TIMESTAMP,
  cancel_reason TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT maintenance_tasks_element_check CHECK ((element_type IS NULL) = (element_id IS NULL)),
  CONSTRAINT maintenance_tasks_target_check CHECK (element_id IS NOT NULL OR map_id IS NOT NULL),
  CONSTRAINT maintenance_tasks_schedule_check
    CHECK (scheduled_from IS NULL OR scheduled_to IS NULL OR scheduled_to >= scheduled_from),
  CONSTRAINT maintenance_tasks_done_outcome_check CHECK (status <> 'done' OR outcome IS NOT NULL),
  FOREIGN KEY (plan_id, marina_id) REFERENCES maintenance_plans (id, marina_id),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id),
  FOREIGN KEY (follows_task_id, marina_id) REFERENCES maintenance_tasks (id, marina_id)
);
CREATE UNIQUE INDEX maintenance_tasks_plan_due_uidx
  ON maintenance_tasks (plan_id, element_type, element_id, due_on) WHERE plan_id IS NOT NULL;
CREATE UNIQUE INDEX maintenance_tasks_client_ref_uidx
  ON maintenance_tasks (marina_id, client_ref) WHERE client_ref IS NOT NULL;
CREATE INDEX maintenance_tasks_status_idx ON maintenance_tasks (marina_id, status, due_on);
CREATE INDEX maintenance_tasks_element_idx ON maintenance_tasks (marina_id, element_type, element_id);
CREATE INDEX maintenance_tasks_assignee_idx ON maintenance_tasks (marina_id, assignee_user_id, status);

-- Photos and documents of a task.
CREATE TABLE maintenance_task_files (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  task_id TEXT NOT NULL,
  file_id TEXT NOT NULL,
  kind TEXT NOT NULL CONSTRAINT maintenance_task_files_kind_check CHECK (kind IN ('photo', 'document')),
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (task_id, marina_id) REFERENCES maintenance_tasks (id, marina_id),
  FOREIGN KEY (file_id, marina_id) REFERENCES stored_files (id, marina_id)
);
CREATE UNIQUE INDEX maintenance_task_files_uidx ON maintenance_task_files (task_id, file_id);
CREATE INDEX maintenance_task_files_marina_idx ON maintenance_task_files (marina_id, task_id);

-- At most one row per marina; a marina without a row runs on the defaults.
CREATE TABLE utility_settings (
  marina_id TEXT PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  power_item_id TEXT,
  water_item_id TEXT,
  mode TEXT NOT NULL DEFAULT 'with_installment'
    CONSTRAINT utility_settings_mode_check CHECK (mode IN ('with_installment', 'monthly')),
  power_daily_threshold_milli INTEGER CONSTRAINT utility_settings_power_daily_threshold_milli_check
    CHECK (power_daily_threshold_milli IS NULL OR power_daily_threshold_milli > 0),
  water_daily_threshold_milli INTEGER CONSTRAINT utility_settings_water_daily_threshold_milli_check
    CHECK (water_daily_threshold_milli IS NULL OR water_daily_threshold_milli > 0),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  FOREIGN KEY (power_item_id, marina_id) REFERENCES items (id, marina_id),
  FOREIGN KEY (water_item_id, marina_id) REFERENCES items (id, marina_id)
);

-- Cumulative counter readings of a meter, in thousandths of its unit.
CREATE TABLE meter_readings (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  meter_id TEXT NOT NULL,
  read_at TIMESTAMP NOT NULL,
  read_on DATE NOT NULL,
  value_milli INTEGER NOT NULL CONSTRAINT meter_readings_value_milli_check CHECK (value_milli >= 0),
  kind TEXT NOT NULL DEFAULT 'regular' CONSTRAINT meter_readings_kind_check
    CHECK (kind IN ('regular', 'initial', 'replacement_old', 'replacement_new')),
  source TEXT NOT NULL DEFAULT 'staff'
    CONSTRAINT meter_readings_source_check CHECK (source IN ('staff', 'import', 'sensor')),
  photo_file_id TEXT,
  user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  note TEXT CONSTRAINT meter_readings_note_check CHECK (note IS NULL OR length(note) <= 500),
  status TEXT NOT NULL DEFAULT 'valid'
    CONSTRAINT meter_readings_status_check CHECK (status IN ('valid', 'anomaly', 'confirmed', 'void')),
  anomaly_codes TEXT NOT NULL DEFAULT '[]',
  client_ref TEXT,
  void_reason TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (meter_id, marina_id) REFERENCES utility_meters (id, marina_id),
  FOREIGN KEY (photo_file_id, marina_id) REFERENCES stored_files (id, marina_id)
);
CREATE UNIQUE INDEX meter_readings_meter_at_uidx ON meter_readings (meter_id, read_at);
CREATE UNIQUE INDEX meter_readings_client_ref_uidx ON meter_readings (marina_id, client_ref)
  WHERE client_ref IS NOT NULL;
CREATE INDEX meter_readings_meter_idx ON meter_readings (marina_id, meter_id, read_at);
CREATE INDEX meter_readings_status_idx ON meter_readings (marina_id, status);

-- One charging of a contract's consumptions; its id is the origin id of the utility charge.
CREATE TABLE utility_billings (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  contract_id TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'primary'
    CONSTRAINT utility_billings_kind_check CHECK (kind IN ('primary', 'adjustment')),
  run_on DATE NOT NULL,
  charge_id TEXT,
  created_by_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (charge_id, marina_id) REFERENCES charges (id, marina_id)
);
CREATE INDEX utility_billings_contract_idx ON utility_billings (marina_id, contract_id, run_on);

-- The consumption of one interval between two readings, one row per occupant's share.
CREATE TABLE utility_consumptions (
  id TEXT PRIMARY KEY,
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  meter_id TEXT NOT NULL,
  from_reading_id TEXT NOT NULL,
  to_reading_id TEXT NOT NULL,
  share_key TEXT NOT NULL,
  contract_id TEXT,
  allocation_id TEXT,
  customer_id TEXT,
  resource_type TEXT CONSTRAINT utility_consumptions_resource_type_check
    CHECK (resource_type IS NULL OR resource_type IN ('berth', 'dynamic_area', 'land_resource')),
  resource_id TEXT,
  first_night DATE NOT NULL,
  last_night DATE NOT NULL,
  qty_milli INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CONSTRAINT utility_consumptions_status_check
    CHECK (status IN ('pending', 'anomaly', 'unassigned', 'charged', 'excluded')),
  charge_id TEXT,
  billing_id TEXT,
  exclude_reason TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  UNIQUE (id, marina_id),
  CONSTRAINT utility_consumptions_nights_check CHECK (last_night >= first_night),
  CONSTRAINT utility_consumptions_charged_check CHECK ((status = 'charged') = (charge_id IS NOT NULL)),
  FOREIGN KEY (meter_id, marina_id) REFERENCES utility_meters (id, marina_id),
  FOREIGN KEY (from_reading_id, marina_id) REFERENCES meter_readings (id, marina_id),
  FOREIGN KEY (to_reading_id, marina_id) REFERENCES meter_readings (id, marina_id),
  FOREIGN KEY (contract_id, marina_id) REFERENCES contracts (id, marina_id),
  FOREIGN KEY (allocation_id, marina_id) REFERENCES allocations (id, marina_id),
  FOREIGN KEY (customer_id, marina_id) REFERENCES customers (id, marina_id),
  FOREIGN KEY (charge_id, marina_id) REFERENCES charges (id, marina_id),
  FOREIGN KEY (billing_id, marina_id) REFERENCES utility_billings (id, marina_id)
);
CREATE UNIQUE INDEX utility_consumptions_share_uidx
  ON utility_consumptions (from_reading_id, to_reading_id, share_key);
CREATE INDEX utility_consumptions_status_idx ON utility_consumptions (marina_id, status, contract_id);
CREATE INDEX utility_consumptions_meter_idx ON utility_consumptions (marina_id, meter_id, first_night);

-- Each billing has at most one live primary charge of origin type utility.
DROP INDEX charges_origin_primary_uidx;
CREATE UNIQUE INDEX charges_origin_primary_uidx ON charges (marina_id, origin_type, origin_id)
  WHERE corrects_charge_id IS NULL AND payment_status <> 'cancelled'
    AND origin_type IN ('installment', 'holder_installment', 'transit', 'termination',
      'deposit_retention', 'utility');

-- +vorlo Down
DROP INDEX charges_origin_primary_uidx;
CREATE UNIQUE INDEX charges_origin_primary_uidx ON charges (marina_id, origin_type, origin_id)
  WHERE corrects_charge_id IS NULL AND payment_status <> 'cancelled'
    AND origin_type IN ('installment', 'holder_installment', 'transit', 'termination',
      'deposit_retention');
DROP TABLE utility_consumptions;
DROP TABLE utility_billings;
DROP TABLE meter_readings;
DROP TABLE utility_settings;
DROP TABLE maintenance_task_files;
DROP TABLE maintenance_tasks;
DROP TABLE maintenance_plan_targets;
DROP TABLE maintenance_plans;
DROP TABLE utility_meters;
DROP TABLE IF EXISTS equipment;
