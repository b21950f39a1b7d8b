'use strict';
// The pieces the suite runs on as a deployment: tools/with-stack's throwaway PostgreSQL and Redis,
// and the servers the fixtures start on them, one deployment per database.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { describe, test } = require('node:test');
const { promisify } = require('node:util');

const { kClustered, startServer } = require('../testkit/helpers');
const { redisMissing } = require('../testkit/redis');

const run = promisify(execFile);
const kWithStack = path.join(__dirname, '..', 'tools', 'with-stack');

// Where tools/with-postgres looks for PostgreSQL's server programs.
function postgresMissing() {
    const root = '/usr/lib/postgresql';
    const given = process.env.POSTGRES_BIN;
    const found = given
        ? fs.existsSync(path.join(given, 'initdb'))
        : fs.existsSync(root) && fs.readdirSync(root).some((v) => fs.existsSync(path.join(root, v, 'bin', 'initdb')));
    return found ? false : 'PostgreSQL is not installed (Debian package postgresql)';
}

// Whether something accepts a connection on the loopback port.
function accepts(port) {
    return new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1');
        socket.on('connect', () => {
            socket.destroy();
            resolve(true);
        });
        socket.on('error', () => resolve(false));
    });
}

// Run under with-stack: answers what it finds there as JSON, then exits with status 3.
const kProbe = `
const pg = require('pg');
const { createClient } = require('redis');
(async () => {
    const redis = createClient({ url: process.env.VEXO_TEST_REDIS });
    await redis.connect();
    const pong = await redis.ping();
    await redis.close();
    const db = new pg.Client({ connectionString: process.env.VEXO_TEST_DATABASE });
    await db.connect();
    const { rows } = await db.query('SELECT 1 + 1 AS two');
    await db.end();
    const { VEXO_TEST_REDIS: redisUrl, VEXO_TEST_DATABASE: databaseUrl } = process.env;
    console.log(JSON.stringify({ redis: redisUrl, database: databaseUrl, pong, two: rows[0].two }));
    process.exit(3);
})();`;

describe('with-stack', { skip: redisMissing() || postgresMissing() }, () => {
    test('gives the command a Redis and a PostgreSQL that answer, passes its status on and removes both', async () => {
        const probe = run(kWithStack, [process.execPath, '-e', kProbe], { cwd: path.join(__dirname, '..') });
        const failed = await probe.then(
            () => null,
            (err) => err,
        );
        assert.ok(failed, 'the command ended with status 3');
        assert.equal(failed.code, 3, failed.stderr);
        const found = JSON.parse(failed.stdout.trim().split('\n').pop());
        assert.equal(found.pong, 'PONG');
        assert.equal(found.two, 2);
        const redisPort = Number(new URL(found.redis).port);
        const databasePort = Number(new URL(found.database).port);
        assert.equal(await accepts(redisPort), false, 'Redis is gone');
        assert.equal(await accepts(databasePort), false, 'PostgreSQL is gone');
    });

    test('refuses to run nothing', async () => {
        await assert.rejects(run(kWithStack, []), (err) => {
            assert.equal(err.code, 2);
            assert.match(err.stderr, /usage/);
            return true;
        });
    });
});

describe('test servers on Redis', { skip: !kClustered && 'only when the suite runs under tools/with-stack' }, () => {
    // Only one process of a deployment runs the tournament schedule, and says so as it starts.
    const kRunsSchedule = /tournaments: the schedule runs on /;

    test('servers on one database are one deployment; a server on another database is another', async () => {
        const first = await startServer();
        const servers = [first];
        try {
            const sameDatabase = await startServer({ database: first.database });
            servers.push(sameDatabase);
            const otherDatabase = await startServer();
            servers.push(otherDatabase);
            assert.match(first.output(), kRunsSchedule);
            assert.doesNotMatch(sameDatabase.output(), kRunsSchedule, 'the first holds the schedule of their deployment');
            assert.match(otherDatabase.output(), kRunsSchedule, 'a deployment of its own runs its own schedule');
        } finally {
            // The first stops last: it drops the database the second shares.
            for (const server of servers.reverse()) await server.stop();
        }
    });
});
