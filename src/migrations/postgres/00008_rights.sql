-- Berth rights: concessions, rights, holders, transfers, management mandates and fees,
-- millesimal tables, common charges; their guards.

-- +vorlo Up

-- +vorlo Down
