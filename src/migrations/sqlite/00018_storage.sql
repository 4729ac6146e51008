-- Storage contract details, storage scenarios with their items and moves, storage movements.

-- +vorlo Up

-- +vorlo Down
