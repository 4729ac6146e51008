-- Work orders, variations, lines and tasks, employees and their calendars, task assignments,
-- timesheets, stock movements, external costs, billings.

-- +vorlo Up

-- +vorlo Down
