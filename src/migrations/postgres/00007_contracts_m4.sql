-- Contract settings, instalments, renewal campaigns and proposals, addenda, charter fleets and
-- contracts, the waiting list; new contract and quote columns.

-- +vorlo Up

-- +vorlo Down
