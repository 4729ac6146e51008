-- Payments, matches, refunds, fiscal documents, payment providers and intents, SEPA mandates,
-- payment requests, reminders, dunning exclusions, work item states; guards on matches and
-- fiscal documents.

-- +vorlo Up

-- +vorlo Down
