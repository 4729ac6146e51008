-- Yard settings, work types, qualifications, formulas, work packages and their versions, yard
-- quotes.

-- +vorlo Up

-- +vorlo Down
