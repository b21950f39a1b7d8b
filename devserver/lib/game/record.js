'use strict';
// The writes of the games' rows (rules state, seed, draws, turn deadline), many tables to a
// statement: rows asked for during one turn of the event loop, or while the database is busy
// with the writes before them, go out together. A game has at most one row out at a time, so
// its rows are written in order.

const kSaveSql = `UPDATE game_tables g
       SET game_state = r.game_state, dice_seed = r.dice_seed, dice_rolls = r.dice_rolls,
           turn_deadline_ms = r.turn_deadline_ms
      FROM json_to_recordset($1::json)
           AS r(id BIGINT, game_state JSONB, dice_seed TEXT, dice_rolls INTEGER, turn_deadline_ms BIGINT)
     WHERE g.id = r.id AND g.state = 'started'`;
// Rows in one statement at most.
const kMaxRows = 500;
// Statements out at once. More than one, so that the rows of the games are not held back
// behind a single statement queued after many other transactions (as at the start of many
// tables on the embedded database, which runs one statement at a time).
const kMaxInFlight = 4;

class GameRecord {
    constructor({ db, maxInFlight = kMaxInFlight }) {
        this.db = db;
        this.maxInFlight = maxInFlight;
        this.waiting = [];
        this.inFlight = 0;
        this.scheduled = false;
    }

    // Resolves once the row is written; rejects with the statement's error.
    write({ id, state, seedHex, rolls, deadline }) {
        return new Promise((resolve, reject) => {
            this.waiting.push({
                row: { id, game_state: state, dice_seed: seedHex, dice_rolls: rolls, turn_deadline_ms: deadline },
                resolve,
                reject,
            });
            this.schedule();
        });
    }

    schedule() {
        if (this.scheduled || this.inFlight >= this.maxInFlight || this.waiting.length === 0) return;
        this.scheduled = true;
        setImmediate(() => {
            this.scheduled = false;
            this.flush();
        });
    }

    async flush() {
        if (this.inFlight >= this.maxInFlight || this.waiting.length === 0) return;
        const batch = this.waiting.splice(0, kMaxRows);
        this.inFlight += 1;
        try {
            await this.db.query(kSaveSql, [JSON.stringify(batch.map((entry) => entry.row))]);
            for (const entry of batch) entry.resolve();
        } catch (err) {
            for (const entry of batch) entry.reject(err);
        } finally {
            this.inFlight -= 1;
            this.schedule();
        }
    }
}

module.exports = { GameRecord, kSaveSql };
