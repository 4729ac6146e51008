-- Sessions opened by a device, and the access mode of devices.

-- +vorlo Up

-- +vorlo Down
