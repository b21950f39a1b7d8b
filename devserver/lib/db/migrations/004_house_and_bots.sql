-- The house account plays the bots: it pays their entry fees and takes their prizes through the
-- ledger like any player. It is made at start-up (after any import of earlier accounts, which
-- keep their ids) together with its float, one "house_float" ledger row.

ALTER TABLE users ADD COLUMN is_house BOOLEAN NOT NULL DEFAULT false;
CREATE UNIQUE INDEX users_one_house ON users (is_house) WHERE is_house;

-- A bot seat belongs to the house, which may hold several seats of one table; a person still
-- holds at most one.
ALTER TABLE table_seats ADD COLUMN bot BOOLEAN NOT NULL DEFAULT false;
ALTER TABLE table_seats DROP CONSTRAINT table_seats_table_id_user_id_key;
CREATE UNIQUE INDEX table_seats_one_per_person ON table_seats (table_id, user_id) WHERE NOT bot;
