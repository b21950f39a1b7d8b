-- A table whose game has ended but whose prizes could not be paid is "owed": its row keeps what
-- the end pays and writes (prizes, commission, places), and the start-up or tools/owed-tables.js
-- pays it once, in one transaction, and marks it finished.

ALTER TABLE game_tables DROP CONSTRAINT game_tables_state_check;
ALTER TABLE game_tables ADD CONSTRAINT game_tables_state_check
    CHECK (state IN ('charged', 'started', 'owed', 'aborted', 'finished', 'disposed'));
ALTER TABLE game_tables ADD COLUMN owed JSONB;
CREATE INDEX game_tables_owed ON game_tables (id) WHERE state = 'owed';
