-- The commission account holds the house's share of every finished table: one "commission"
-- ledger row per table, written with the prizes. It starts empty and is kept apart from the
-- house account that plays the bots, so that its balance is the commission taken and nothing
-- else. Like the house, it has no phone number: nobody signs in as it.

ALTER TABLE users ADD COLUMN is_commission BOOLEAN NOT NULL DEFAULT false;
CREATE UNIQUE INDEX users_one_commission ON users (is_commission) WHERE is_commission;
