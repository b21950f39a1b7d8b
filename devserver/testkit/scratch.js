'use strict';
// Throwaway pieces shared by the tests and the benchmarks: a clock that moves only when told,
// and a database of its own on a PostgreSQL server, dropped afterwards.

const crypto = require('node:crypto');

// A clock that moves only when told.
function manualClock(startMs = Date.UTC(2026, 0, 1)) {
    let now = startMs;
    return {
        timeScale: 1,
        now: () => now,
        realMs: (serverMs) => serverMs,
        advance(ms) {
            now += ms;
        },
    };
}

// A new database next to the one `adminUrl` names: { url, drop() }.
async function scratchPostgres(adminUrl, prefix) {
    const pg = require('pg');
    const name = `${prefix}_${crypto.randomBytes(6).toString('hex')}`;
    const admin = new pg.Client({ connectionString: adminUrl });
    await admin.connect();
    await admin.query(`CREATE DATABASE ${name}`);
    await admin.end();
    const url = new URL(adminUrl);
    url.pathname = `/${name}`;
    return {
        url: url.toString(),
        drop: async () => {
            const client = new pg.Client({ connectionString: adminUrl });
            await client.connect();
            await client.query(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
            await client.end();
        },
    };
}

module.exports = { manualClock, scratchPostgres };
