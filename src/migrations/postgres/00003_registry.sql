-- Customers, consents, vessels, vessel parties, documents, deadlines, deadline policies.

-- +vorlo Up

-- +vorlo Down
