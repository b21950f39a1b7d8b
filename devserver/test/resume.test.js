'use strict';
// Games taken up again by the next start on the same database, on the manual clock: the clocks
// keep the time they had left when the server last wrote that it was alive, the game goes on
// from its last step, and its money moves once.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const { openDatabase } = require('../lib/db');
const { kFeeReason, kRefundReason } = require('../lib/game/recovery');
const { kPrizeReason, kCommissionReason, kTurnGraceMs } = require('../lib/game/play');
const { openTables } = require('../lib/game/tables');
const { assertLedgerMatchesBalances, fundedUser } = require('../testkit/accounts');
const { openTestDatabase, sleep } = require('../testkit/helpers');
const { manualClock, scratchPostgres } = require('../testkit/scratch');

const kOptions = { timerModeSeconds: 300, commissionPercent: 10 };

async function waitFor(condition, what, ms = 5000) {
    for (let waited = 0; !(await condition()); waited += 5) {
        if (waited > ms) throw new Error(`no ${what} within ${ms} ms`);
        await sleep(5);
    }
}

// Ledger rows of the table by reason: { reason: count }.
async function moneyOf(db, id) {
    const { rows } = await db.query(
        'SELECT reason, count(*)::int AS n FROM ledger WHERE ref = $1 GROUP BY reason ORDER BY reason',
        [id],
    );
    return Object.fromEntries(rows.map((row) => [row.reason, row.n]));
}

// Two funded players at a started two-seat table of `kind` on `tables`: { table, users }.
async function startedTable(db, tables, kind) {
    const users = [];
    for (let i = 0; i < 2; i++) users.push(await fundedUser(db, { depositPaise: 10000 }));
    const request = { players: 2, winners: 1, fee: 10 };
    for (const user of users) {
        const answer =
            kind === 'public'
                ? await tables.joinPublic(user, request)
                : await tables.joinCounter(user, { ...request, timerMode: kind === 'timer' });
        assert.equal(answer.status, 1, answer.message);
    }
    const table = tables.tableOf(users[0].id);
    await waitFor(() => table.state === 'started' && table.play, 'start');
    await table.play.writes;
    return { table, users };
}

// The handle the first server uses: on PostgreSQL a connection of its own, which its crash
// closes (and with it the mark that it is alive); PGlite serves one handle only.
async function firstHandle(store) {
    return store.url ? openDatabase({ data: store.data, database: store.url }) : store.db;
}

async function crash(store, db) {
    if (db !== store.db) await db.close();
}

describe('games taken up again at start-up', () => {
    test('after a crash the turn and the timer table keep the time they had; the game pays once', async () => {
        const store = await openTestDatabase();
        const clock = manualClock();
        const lines = [];
        const log = (line) => lines.push(line);
        const firstDb = await firstHandle(store);
        const first = await openTables({ db: firstDb, clock, options: kOptions, log, aliveEveryMs: null });
        let second = null;
        try {
            const { table, users } = await startedTable(store.db, first, 'timer');
            const id = table.id;
            const play = table.play;
            clock.advance(4000);
            const onTurn = table.seats[play.state.turn].user.id;
            const rolled = await first.play(onTurn, 'roll', { room: table.room });
            assert.equal(rolled.status, 1, rolled.message);
            await waitFor(() => play.deadline !== null, 'the next prompt');
            await play.writes;
            const before = { state: play.state, rolls: play.rolls, deadline: play.deadline, endsAt: play.endsAt };
            // The server says it is alive 7 s later, and dies 3 s after that without a word.
            clock.advance(7000);
            await first.markAlive();
            const leftAtLastWord = { turn: before.deadline - clock.now(), timer: before.endsAt - clock.now() };
            clock.advance(3000);
            await crash(store, firstDb);

            // Down for a minute.
            clock.advance(60000);
            second = await openTables({ db: store.db, clock, options: kOptions, log, aliveEveryMs: null });
            const again = second.tableOf(users[0].id);
            assert.ok(again && again.play, 'the table is playing again');
            assert.equal(second.tableOf(users[1].id), again, 'both seats are kept');
            assert.equal(second.joinedKind(users[0].id), 3);
            const resumed = again.play;
            assert.deepEqual(resumed.state, before.state);
            assert.equal(resumed.rolls, before.rolls);
            assert.equal(resumed.seedHex, play.seedHex);
            assert.equal(resumed.deadline - clock.now(), leftAtLastWord.turn, 'the turn keeps its time');
            assert.equal(resumed.endsAt - clock.now(), leftAtLastWord.timer, 'the timer table keeps its time');
            const back = second.previous(users[0].id);
            assert.equal(back.status, 1);
            assert.equal(back.turn_start_at, Math.ceil((leftAtLastWord.turn - kTurnGraceMs) / 1000));
            assert.deepEqual(back.dices_rolled, before.state.pending);
            assert.equal(back.table.IsTimerMode, true);
            const resumedLine = `tables: table ${id} (${table.room}) resumed, 63000 ms after it was last written`;
            assert.ok(lines.includes(resumedLine), lines.join('\n'));
            assert.deepEqual(await moneyOf(store.db, id), { [kFeeReason]: 2 }, 'no fee taken again, nothing refunded');

            // The clock keeps running from there: a turn left alone costs its seat a life.
            await resumed.writes;
            const { rows } = await store.db.query('SELECT turn_deadline_ms::text AS d FROM game_tables WHERE id = $1', [
                id,
            ]);
            assert.equal(Number(rows[0].d), resumed.deadline, 'the moved deadline is written');
            const lives = [...resumed.state.lives];
            clock.advance(leftAtLastWord.turn);
            assert.equal(second.expireTurns(), 1);
            assert.equal(resumed.state.lives[before.state.turn], lives[before.state.turn] - 1);

            // The time runs out; the table is paid once, and the stale game of the dead server
            // cannot pay it again.
            clock.advance(leftAtLastWord.timer);
            assert.equal(second.expireTurns(), 1);
            await waitFor(() => again.state === 'finished', 'the end');
            play.db = store.db;
            play.timeUp();
            await play.writes;
            assert.ok(lines.some((line) => /paying table .* failed: .*the table is finished, not playing here/.test(line)));
            const paid = { [kCommissionReason]: 1, [kFeeReason]: 2, [kPrizeReason]: 1 };
            assert.deepEqual(await moneyOf(store.db, id), paid);
            await assertLedgerMatchesBalances(store.db);
        } finally {
            first.close();
            if (second) second.close();
            await sleep(20);
            await store.close();
        }
    });

    test('a stop and a start: the game goes on where the stop wrote it; nothing is refunded', async () => {
        const store = await openTestDatabase();
        const clock = manualClock();
        const firstDb = await firstHandle(store);
        const first = await openTables({ db: firstDb, clock, options: kOptions, aliveEveryMs: null });
        let second = null;
        try {
            const { table, users } = await startedTable(store.db, first, 'public');
            const play = table.play;
            clock.advance(5000);
            const left = play.deadline - clock.now();
            await first.close();
            await crash(store, firstDb);
            clock.advance(120000);
            second = await openTables({ db: store.db, clock, options: kOptions, aliveEveryMs: null });
            const resumed = second.tableOf(users[1].id).play;
            assert.equal(resumed.deadline - clock.now(), left);
            assert.equal(second.joinedKind(users[1].id), 1);
            const { rows } = await store.db.query('SELECT reason FROM ledger WHERE reason = $1', [kRefundReason]);
            assert.deepEqual(rows, []);
        } finally {
            if (second) second.close();
            await sleep(20);
            await store.close();
        }
    });

    test('two servers starting on one PostgreSQL database take up each game once', async (t) => {
        const url = process.env.VEXO_TEST_DATABASE;
        if (!url) {
            t.skip('PostgreSQL only: one process at a time serves a PGlite folder');
            return;
        }
        const scratch = await scratchPostgres(url, 'vexo_resume');
        const dbs = [];
        const opened = [];
        try {
            for (let i = 0; i < 3; i++) dbs.push(await openDatabase({ data: '', database: scratch.url }));
            const clock = manualClock();
            const first = await openTables({ db: dbs[0], clock, options: kOptions, aliveEveryMs: null });
            opened.push(first);
            const games = [];
            for (let i = 0; i < 4; i++) games.push((await startedTable(dbs[0], first, 'public')).table.id);
            await dbs[0].close();
            dbs.shift();
            const both = await Promise.all(
                dbs.map((db) => openTables({ db, clock, options: kOptions, aliveEveryMs: null })),
            );
            opened.push(...both);
            const taken = both.map((tables) => [...tables.byRoom.values()].map((table) => table.id));
            assert.deepEqual([...taken[0], ...taken[1]].sort(), [...games].sort(), 'every game once');
            // A third server started now finds both alive and takes nothing.
            const third = await openDatabase({ data: '', database: scratch.url });
            dbs.push(third);
            const late = await openTables({ db: third, clock, options: kOptions, aliveEveryMs: null });
            opened.push(late);
            assert.equal(late.byRoom.size, 0);
            const { rows } = await third.query("SELECT count(*)::int AS n FROM game_tables WHERE state = 'started'");
            assert.equal(rows[0].n, 4);
        } finally {
            for (const tables of opened) tables.close();
            await sleep(50);
            for (const db of dbs) await db.close().catch(() => {});
            await scratch.drop();
        }
    });
});
