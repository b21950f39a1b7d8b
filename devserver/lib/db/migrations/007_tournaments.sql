-- Tournaments: an entry fee paid at registration, tables of a fixed size formed at the start,
-- a ranking by score over the tables' results and prizes by a fixed distribution of the pool.
-- Times are the server clock's milliseconds since the epoch; amounts are paise.
--   upcoming -> ongoing -> completed -> settled     (or upcoming -> cancelled, fees refunded)
-- A scheduled tournament carries its schedule row's key; a key and a start make one tournament.

CREATE TABLE tournaments (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL CHECK (name <> ''),
    schedule_key TEXT,
    fee_paise BIGINT NOT NULL CHECK (fee_paise > 0),
    players_per_table INTEGER NOT NULL CHECK (players_per_table BETWEEN 2 AND 4),
    -- Percent of the pool for each paid place, in rank order.
    prize_shares JSONB NOT NULL,
    paid_places INTEGER NOT NULL CHECK (paid_places >= 1),
    min_players INTEGER NOT NULL CHECK (min_players >= 2),
    max_players INTEGER NOT NULL CHECK (max_players >= min_players),
    commission_bp INTEGER NOT NULL CHECK (commission_bp BETWEEN 0 AND 9999),
    register_till_ms BIGINT NOT NULL,
    starts_at_ms BIGINT NOT NULL CHECK (starts_at_ms >= register_till_ms),
    duration_ms BIGINT NOT NULL CHECK (duration_ms > 0),
    status TEXT NOT NULL DEFAULT 'upcoming'
        CHECK (status IN ('upcoming', 'ongoing', 'completed', 'settled', 'cancelled')),
    started_at_ms BIGINT,
    completed_at_ms BIGINT,
    settled_at_ms BIGINT,
    UNIQUE (schedule_key, starts_at_ms)
);
CREATE INDEX tournaments_status ON tournaments (status, starts_at_ms);
CREATE INDEX tournaments_starts ON tournaments (starts_at_ms DESC, id DESC);

-- A registration, in the transaction that takes its fee. At the start each entry is given a
-- table number; the table's result gives its place and score; settlement its prize.
CREATE TABLE tournament_entries (
    tournament_id BIGINT NOT NULL REFERENCES tournaments (id),
    user_id BIGINT NOT NULL REFERENCES users (id),
    entry_no BIGSERIAL,
    table_no INTEGER,
    place INTEGER,
    score INTEGER NOT NULL DEFAULT 0,
    scored_at_ms BIGINT,
    prize_paise BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (tournament_id, user_id)
);
CREATE INDEX tournament_entries_user ON tournament_entries (user_id);
CREATE INDEX tournament_entries_ranking ON tournament_entries (tournament_id, score DESC, scored_at_ms, entry_no);

-- The tables of a tournament: waiting for their players, playing (a game_tables row), or ended.
CREATE TABLE tournament_tables (
    tournament_id BIGINT NOT NULL REFERENCES tournaments (id),
    table_no INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'waiting' CHECK (state IN ('waiting', 'playing', 'ended')),
    game_table_id BIGINT UNIQUE REFERENCES game_tables (id),
    PRIMARY KEY (tournament_id, table_no)
);

-- A tournament table charges nothing at the table: its players paid at registration.
ALTER TABLE game_tables ADD COLUMN tournament_id BIGINT REFERENCES tournaments (id);
ALTER TABLE game_tables DROP CONSTRAINT game_tables_fee_paise_check;
ALTER TABLE game_tables ADD CONSTRAINT game_tables_fee_paise_check
    CHECK (fee_paise > 0 OR (fee_paise = 0 AND tournament_id IS NOT NULL));

-- The finishing place and the prize of every seat, written with the table's end (the prize
-- also as its ledger row); the calendar leaderboards read them.
ALTER TABLE table_seats ADD COLUMN place INTEGER, ADD COLUMN prize_paise BIGINT NOT NULL DEFAULT 0;
CREATE INDEX game_tables_finished ON game_tables (finished_at_ms) WHERE state = 'finished';
