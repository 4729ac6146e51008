-- Templates and versions, generated documents, signature requests, communications, access
-- links, import runs; guards on template versions and generated documents.

-- +vorlo Up

-- +vorlo Down
