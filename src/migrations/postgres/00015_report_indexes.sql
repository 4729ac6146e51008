-- Report indexes on charges by issue date, payments by receipt date and refunds by business
-- date.

-- +vorlo Up
CREATE INDEX charges_issued_idx ON charges (marina_id, issued_on);

-- +vorlo Down
DROP INDEX IF EXISTS charges_issued_idx;
