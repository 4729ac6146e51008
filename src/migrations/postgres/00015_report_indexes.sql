-- Report indexes on charges by issue date, payments by receipt date and refunds by business
-- date.

-- +vorlo Up

-- +vorlo Down
