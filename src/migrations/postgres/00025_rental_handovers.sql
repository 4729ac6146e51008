-- Rental handovers, damages and handover files.

-- +vorlo Up

-- +vorlo Down
