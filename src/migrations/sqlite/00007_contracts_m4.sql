-- Contract settings, instalments, renewal campaigns and proposals, addenda, charter fleets and
-- contracts, the waiting list; new contract and quote columns.

-- +vorlo Up
-- Deadline notices go to the office panel unless a policy names other channels.
ALTER TABLE deadline_policies ADD COLUMN channels TEXT NOT NULL DEFAULT '["panel"]';

-- +vorlo Down
ALTER TABLE deadline_policies DROP COLUMN channels;
