-- The presences list of a night reads its page in id order straight from this index, newest
-- first, instead of sorting every presence of the night to keep one page.

-- +vorlo Up
CREATE INDEX presences_night_page_idx ON presences (marina_id, night, id);

-- +vorlo Down
DROP INDEX IF EXISTS presences_night_page_idx;
