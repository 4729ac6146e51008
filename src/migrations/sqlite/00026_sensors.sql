-- Sensor settings, gateways, sources, devices and their states, readings, state changes and
-- alerts.

-- +vorlo Up

-- +vorlo Down
