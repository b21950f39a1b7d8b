-- The fencing token of the lease under which a table's row was last written. When several
-- servers share the database, one owns each table at a time; every write the owner makes to the
-- row carries its token and is taken only while no later owner has written a larger one.
-- Rows written by a single server keep NULL, which every token passes.

ALTER TABLE game_tables ADD COLUMN lease_token BIGINT;
