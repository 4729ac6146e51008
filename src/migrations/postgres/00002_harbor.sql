-- Stored files; harbour settings, maps, structures, pedestals, berths, dynamic areas, land
-- resources, map decorations, berth groups.

-- +vorlo Up

-- +vorlo Down
