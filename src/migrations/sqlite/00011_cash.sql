-- Cash registers, sessions and movements, fiscal sequences; guards on closed sessions and
-- movements.

-- +vorlo Up

-- +vorlo Down
