-- Equipment, utility meters, readings, billings and consumptions, maintenance plans and tasks.

-- +vorlo Up

-- +vorlo Down
