-- Public marina profiles.

-- +vorlo Up

-- +vorlo Down
