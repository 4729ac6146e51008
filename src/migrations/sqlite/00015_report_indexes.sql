-- Report indexes on charges by issue date, payments by receipt date and refunds by business
-- date.

-- +vorlo Up
CREATE INDEX charges_issued_idx ON charges (marina_id, issued_on);
CREATE INDEX payments_received_idx ON payments (marina_id, received_on);
CREATE INDEX refunds_business_date_idx ON refunds (marina_id, business_date);

-- +vorlo Down
DROP INDEX IF EXISTS refunds_business_date_idx;
DROP INDEX IF EXISTS payments_received_idx;
DROP INDEX IF EXISTS charges_issued_idx;
