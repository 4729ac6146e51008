-- Payment matches reversed in several parts.

-- +vorlo Up

-- +vorlo Down
