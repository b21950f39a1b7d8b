-- The running game of a started table, written at every step so that a restart finds it: the
-- rules state as JSON, the secret dice seed and how many values were drawn from it, and when
-- the seat on turn loses its turn (server clock, milliseconds since the epoch).

ALTER TABLE game_tables
    ADD COLUMN game_state JSONB,
    ADD COLUMN dice_seed TEXT,
    ADD COLUMN dice_rolls INTEGER NOT NULL DEFAULT 0,
    ADD COLUMN turn_deadline_ms BIGINT,
    ADD COLUMN finished_at_ms BIGINT;
