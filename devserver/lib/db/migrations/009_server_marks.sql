-- When each server last said it was alive, by its number: a restart or another server gives
-- the clocks of that server's games back the time since then. Kept apart from the games' rows,
-- so that saying it costs one small row a server rather than a rewrite of every game row.

CREATE TABLE server_marks (
    server_key INTEGER PRIMARY KEY,
    alive_at_ms BIGINT NOT NULL
);
