-- Occupancy settings, number sequences, inquiries, quotes and their options, contracts and
-- contract lines.

-- +vorlo Up

-- +vorlo Down
