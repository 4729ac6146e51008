-- Pricing settings, revenue classes, items, berth categories, price lists with their rate
-- periods, bands, rules and items; the price-list guards.

-- +vorlo Up

-- +vorlo Down
