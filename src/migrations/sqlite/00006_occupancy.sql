-- Allocations, per-night berth, cell and land occupancies, releases, presences, vessel
-- presence, the move undo log, closures, quote option placements.

-- +vorlo Up

-- +vorlo Down
