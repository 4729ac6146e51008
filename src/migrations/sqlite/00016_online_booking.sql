-- Online booking settings, booking texts, online bookings and quotas, customer portal links and
-- sessions, booking channels.

-- +vorlo Up

-- +vorlo Down
