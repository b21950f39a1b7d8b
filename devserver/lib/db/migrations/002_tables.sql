-- Tables that started, with their seats. A table is written when it starts, in the transaction
-- that takes the entry fees; the fees' ledger rows carry the table's id as their reference.
-- Times are the server clock's milliseconds since the epoch. A table "charged" but not
-- "started" holds fees it must give back; start-up refunds them and marks it "aborted".

CREATE TABLE game_tables (
    id BIGSERIAL PRIMARY KEY,
    room TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('public', 'private', 'counter', 'timer')),
    created_by BIGINT REFERENCES users (id),
    fee_paise BIGINT NOT NULL CHECK (fee_paise > 0),
    players INTEGER NOT NULL CHECK (players BETWEEN 2 AND 4),
    winners INTEGER NOT NULL CHECK (winners >= 1 AND winners < players),
    state TEXT NOT NULL CHECK (state IN ('charged', 'started', 'aborted', 'finished', 'disposed')),
    first_turn INTEGER CHECK (first_turn BETWEEN 0 AND 3),
    created_at_ms BIGINT NOT NULL,
    started_at_ms BIGINT
);
CREATE INDEX game_tables_state ON game_tables (state);

CREATE TABLE table_seats (
    table_id BIGINT NOT NULL REFERENCES game_tables (id),
    seat INTEGER NOT NULL CHECK (seat BETWEEN 0 AND 3),
    user_id BIGINT NOT NULL REFERENCES users (id),
    colour INTEGER CHECK (colour BETWEEN 0 AND 3),
    PRIMARY KEY (table_id, seat),
    UNIQUE (table_id, user_id)
);

-- Fee and refund rows are looked up by their table.
CREATE INDEX ledger_ref ON ledger (ref) WHERE ref <> '';
