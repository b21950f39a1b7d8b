-- What a restart needs, besides the rules state and the dice, to take a running game up where
-- it stood: when the row was last written (the clocks move on by the time the server was
-- down), the order in which seats were removed, the turns each seat has finished, a timer
-- table's end, and the number of the server that plays the table. Rows written before these
-- columns have no saved_at_ms and are refunded at start-up as before.

ALTER TABLE game_tables
    ADD COLUMN saved_at_ms BIGINT,
    ADD COLUMN removed_order JSONB,
    ADD COLUMN turns_taken JSONB,
    ADD COLUMN ends_at_ms BIGINT,
    ADD COLUMN server_key INTEGER;
