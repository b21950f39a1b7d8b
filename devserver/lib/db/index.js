'use strict';
// The one place that talks to the database: embedded PGlite in the data folder by default,
// PostgreSQL when given a URL, with the same SQL for both. Opening applies the migrations.

const fs = require('node:fs');
const path = require('node:path');

const { migrate } = require('./migrate');

// PostgreSQL's codes for a transaction that lost a race and may simply be run again.
const kRetryableCodes = new Set(['40001', '40P01']);
const kMaxAttempts = 5;

// Every statement of a transaction goes through the same handle; the handle's query answers
// { rows } on both engines.
function wrapPglite(pglite) {
    return {
        kind: 'pglite',
        // One process at a time serves a PGlite folder: no other server is ever alive on it.
        holdPresence: async () => {},
        liveServers: async () => [],
        query: (sql, params = []) => pglite.query(sql, params),
        // PGlite has one connection: its transaction() holds a lock that queues every other
        // query and transaction until this one has committed or rolled back. So the work of a
        // transaction uses its tx only: a db.query inside it would wait for it forever.
        transaction: (work) =>
            withRetry(() =>
                pglite.transaction((tx) =>
                    work({ query: (sql, params = []) => tx.query(sql, params), exec: (sql) => tx.exec(sql) }),
                ),
            ),
        exec: (sql) => pglite.exec(sql),
        close: () => pglite.close(),
    };
}

// A running server holds a session advisory lock of this class, keyed by its own number, on a
// connection of its own for as long as it runs; the lock goes with the connection when the
// process ends, however it ends.
const kPresenceLockClass = 7342005;

function wrapPool(pool, url) {
    let presence = null;
    return {
        kind: 'postgres',
        async holdPresence(key) {
            const pg = require('pg');
            presence = new pg.Client({ connectionString: url });
            presence.on('error', () => {});
            await presence.connect();
            await presence.query('SELECT pg_advisory_lock($1, $2)', [kPresenceLockClass, key]);
        },
        // The numbers of the servers running on this database now (this one's included).
        async liveServers(tx) {
            const { rows } = await tx.query(
                `SELECT objid::int AS key FROM pg_locks
                  WHERE locktype = 'advisory' AND classid = $1 AND objsubid = 2 AND granted
                    AND database = (SELECT oid FROM pg_database WHERE datname = current_database())`,
                [kPresenceLockClass],
            );
            return rows.map((row) => Number(row.key));
        },
        query: (sql, params = []) => pool.query(sql, params),
        transaction: (work) =>
            withRetry(async () => {
                const client = await pool.connect();
                try {
                    await client.query('BEGIN');
                    const result = await work({
                        query: (sql, params = []) => client.query(sql, params),
                        exec: (sql) => client.query(sql),
                    });
                    await client.query('COMMIT');
                    return result;
                } catch (err) {
                    await client.query('ROLLBACK').catch(() => {});
                    throw err;
                } finally {
                    client.release();
                }
            }),
        exec: (sql) => pool.query(sql),
        close: async () => {
            await pool.end();
            if (presence) await presence.end().catch(() => {});
        },
    };
}

// Runs a transaction again when the database chose it as the loser of a deadlock or of a
// serialisation conflict; any other failure goes to the caller.
async function withRetry(run) {
    for (let attempt = 1; ; attempt++) {
        try {
            return await run();
        } catch (err) {
            if (attempt >= kMaxAttempts || !kRetryableCodes.has(err && err.code)) throw err;
        }
    }
}

async function openPglite(dir) {
    const { PGlite } = require('@electric-sql/pglite');
    fs.mkdirSync(dir, { recursive: true });
    return PGlite.create(dir);
}

async function openPool(url) {
    const pg = require('pg');
    const pool = new pg.Pool({ connectionString: url, max: 10 });
    // An idle client that loses its server must not take the process down.
    pool.on('error', () => {});
    await pool.query('SELECT 1');
    return pool;
}

// `data`: the data folder (PGlite keeps its files in DATA/pgdata); `database`: a postgres://
// URL, which wins over the folder when given. The handle has query(sql, params) -> { rows },
// transaction(async (tx) => ...) with tx.query (and tx.exec for several statements without
// parameters), and close(). Transactions run at READ COMMITTED: code that reads to decide
// locks its rows (SELECT ... FOR UPDATE) or writes conditionally; deadlock and serialisation
// losers are run again.
async function openDatabase({ data, database, log = () => {} }) {
    const db = database ? wrapPool(await openPool(database), database) : wrapPglite(await openPglite(path.join(data, 'pgdata')));
    try {
        const applied = await migrate(db, undefined, log);
        for (const name of applied) log(`database: applied migration ${name}`);
    } catch (err) {
        await db.close().catch(() => {});
        throw err;
    }
    return db;
}

module.exports = { openDatabase };
