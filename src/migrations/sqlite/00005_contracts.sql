-- Occupancy settings, number sequences, inquiries, quotes and their options, contracts and
-- contract lines.

-- +vorlo Up
-- Per-marina, per-series, per-year counters; next_number is the number the next draw hands
-- out. The series check is widened by later migrations (on SQLite by editing this exact text).
CREATE TABLE number_sequences (
  marina_id TEXT NOT NULL REFERENCES marinas (id) ON DELETE CASCADE,
  series TEXT NOT NULL CHECK (series IN ('mooring','transit','quote','storage','charter')),
  year INTEGER NOT NULL CHECK (year BETWEEN 2000 AND 9999),
  next_number INTEGER NOT NULL DEFAULT 1 CHECK (next_number >= 1),
  PRIMARY KEY (marina_id, series, year)
);

-- +vorlo Down
DROP TABLE IF EXISTS number_sequences;
