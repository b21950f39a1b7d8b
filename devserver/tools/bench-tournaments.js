#!/usr/bin/env node
'use strict';
// Answer times of the tournament and leaderboard paths over a filled database: 10,000 finished
// two-seat games of 500 players spread over the last 30 days (each with its prize row), 200
// settled tournaments of 50 entries and 20 upcoming ones. Each path is asked --requests times,
// one after another, through the API; prints the median and the 90th percentile in ms.
//   node tools/bench-tournaments.js [--database postgres://...] [--games 10000] [--requests 200]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const accounts = require('../lib/db/accounts');
const { createServer } = require('../server');
const { parseArgs: parseServerArgs } = require('../lib/args');
const { scratchPostgres } = require('../testkit/scratch');

const kPlayers = 500;
const kSettled = 200;
const kEntries = 50;
const kUpcoming = 20;
const kDayMs = 24 * 3600 * 1000;

async function freshStore(url) {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-bench-'));
    const scratch = url ? await scratchPostgres(url, 'vexo_bench') : null;
    return {
        data,
        url: scratch ? scratch.url : null,
        drop: async () => {
            if (scratch) await scratch.drop();
            fs.rmSync(data, { recursive: true, force: true });
        },
    };
}

async function fill(db, games, nowMs) {
    await db.query(
        `INSERT INTO users (mobileno, referral_code, username)
         SELECT 'bench' || g, 'BENCH' || g, 'bench_' || g FROM generate_series(1, $1::int) g`,
        [kPlayers],
    );
    await db.query(`INSERT INTO balances (user_id) SELECT id FROM users WHERE mobileno LIKE 'bench%'`);
    const ids = `(SELECT array_agg(id ORDER BY id) FROM users WHERE mobileno LIKE 'bench%')`;
    await db.query(
        `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms, started_at_ms, finished_at_ms)
         SELECT '1000000', 'public', 1000, 2, 1, 'finished', $2::bigint - g * 259, $2::bigint - g * 259,
                $2::bigint - (g::bigint * $3::bigint / $1::int)
           FROM generate_series(1, $1::int) g`,
        [games, nowMs, 30 * kDayMs],
    );
    await db.query(
        `WITH t AS (SELECT id, row_number() OVER (ORDER BY id) AS n FROM game_tables), p AS (SELECT ${ids} AS ids)
         INSERT INTO table_seats (table_id, seat, user_id, place, prize_paise)
         SELECT t.id, 0, p.ids[(t.n % $1::int) + 1], 1, 1800 FROM t, p
         UNION ALL SELECT t.id, 2, p.ids[((t.n + $1::int / 2 + t.n / $1::int) % $1::int) + 1], 2, 0 FROM t, p`,
        [kPlayers],
    );
    await db.query(
        `INSERT INTO ledger (user_id, balance, amount_paise, reason, ref)
         SELECT s.user_id, 'winnings', 1800, 'table_prize', s.table_id::text FROM table_seats s WHERE s.place = 1`,
    );
    const shares = JSON.stringify([50, 30, 20]);
    await db.query(
        `INSERT INTO tournaments (name, fee_paise, players_per_table, prize_shares, paid_places, min_players, max_players,
                                  commission_bp, register_till_ms, starts_at_ms, duration_ms, status)
         SELECT 'Cup ' || g, 1000, 4, $1::jsonb, 3, 4, 100, 1000, $2::bigint - g * $3::bigint,
                $2::bigint - g * $3::bigint, 1800000, CASE WHEN g <= $4::int THEN 'settled' ELSE 'upcoming' END
           FROM generate_series(1, $4::int + $5::int) g`,
        [shares, nowMs, 3600 * 1000, kSettled, kUpcoming],
    );
    await db.query(
        `UPDATE tournaments SET starts_at_ms = $1::bigint + id * 60000, register_till_ms = $1::bigint + id * 60000
          WHERE status = 'upcoming'`,
        [nowMs],
    );
    await db.query(
        `WITH p AS (SELECT ${ids} AS ids)
         INSERT INTO tournament_entries (tournament_id, user_id, score, scored_at_ms)
         SELECT t.id, p.ids[((t.id * 7 + g) % $1::int) + 1], (g % 4) * 100, g
           FROM tournaments t, p, generate_series(1, $2::int) g`,
        [kPlayers, kEntries],
    );
    const { rows } = await db.query(`SELECT id::text AS id FROM tournaments WHERE status = 'settled' ORDER BY id LIMIT 1`);
    return rows[0].id;
}

// `before`, when given, runs untimed ahead of each request.
async function timings(base, apiPath, fields, requests, before) {
    const ms = [];
    for (let i = 0; i < requests; i++) {
        if (before) await before();
        const start = process.hrtime.bigint();
        const res = await fetch(base + apiPath, {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: new URLSearchParams(fields).toString(),
        });
        const answer = await res.json();
        ms.push(Number(process.hrtime.bigint() - start) / 1e6);
        if (answer.status !== 1) throw new Error(`${apiPath}: ${answer.message}`);
    }
    ms.sort((a, b) => a - b);
    return { median: ms[Math.floor(ms.length / 2)], p90: ms[Math.floor(ms.length * 0.9)] };
}

async function main() {
    const { values } = parseArgs({
        options: {
            database: { type: 'string' },
            games: { type: 'string', default: '10000' },
            requests: { type: 'string', default: '200' },
        },
    });
    const games = Number(values.games);
    const requests = Number(values.requests);
    const store = await freshStore(values.database);
    const options = parseServerArgs(['--port', '0', '--data', store.data, ...(store.url ? ['--database', store.url] : [])]);
    const running = await createServer(options, { log: () => {}, otpLog: () => {} });
    try {
        await new Promise((resolve) => running.server.listen(0, '127.0.0.1', resolve));
        const base = `http://127.0.0.1:${running.server.address().port}/api/`;
        const settledId = await fill(running.db, games, running.clock.now());
        const { rows } = await running.db.query(`SELECT id FROM users WHERE mobileno = 'bench1'`);
        const token = await running.db.transaction((tx) => accounts.openSession(tx, rows[0].id, running.clock.now()));
        const paths = [
            ['tournaments', {}],
            ['tournaments/history', { pageNo: '3' }],
            [`tournaments/${settledId}`, {}],
            [`tournaments/${settledId}/leaderboard`, { pageNo: '1' }],
            ['leaderboard/daily', {}],
            ['leaderboard/weekly', {}],
            ['leaderboard/monthly', {}],
        ];
        const engine = store.url ? 'PostgreSQL' : 'PGlite';
        console.log(`${engine}: ${games} games, ${kSettled} settled and ${kUpcoming} upcoming tournaments, ${requests} requests a path`);
        for (const [apiPath, fields] of paths) {
            const { median, p90 } = await timings(base, apiPath, { token, ...fields }, requests);
            console.log(`  ${apiPath.padEnd(38)} median ${median.toFixed(2)} ms  p90 ${p90.toFixed(2)} ms`);
        }
        // The boards are summed again only after a game of their period finished: each of
        // these requests follows a new finished game, so none is answered from the kept sum.
        let extra = 0;
        const finishOne = () =>
            running.db.query(
                `WITH t AS (INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms, finished_at_ms)
                            VALUES ('1000001', 'public', 1000, 2, 1, 'finished', $1, $1) RETURNING id)
                 INSERT INTO table_seats (table_id, seat, user_id, place, prize_paise)
                 SELECT t.id, 0, $2::bigint, 1, 1800 FROM t UNION ALL SELECT t.id, 2, $3::bigint, 2, 0 FROM t`,
                [running.clock.now() - 1000 - extra++, String(rows[0].id), String(Number(rows[0].id) + 1)],
            );
        for (const period of ['daily', 'weekly', 'monthly']) {
            const apiPath = `leaderboard/${period}`;
            const { median, p90 } = await timings(base, apiPath, { token }, requests, finishOne);
            const label = `${apiPath} after a new game`;
            console.log(`  ${label.padEnd(38)} median ${median.toFixed(2)} ms  p90 ${p90.toFixed(2)} ms`);
        }
    } finally {
        await running.close();
        await store.drop();
    }
}

main().catch((err) => {
    console.error(`bench-tournaments: ${err.stack || err}`);
    process.exit(1);
});
