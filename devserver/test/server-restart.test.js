'use strict';
// The game server as its own process, stopped in the middle of its games and started again on
// the same data: every game goes on, its players come back to their seats, and its money moves
// once.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const { io } = require('socket.io-client');

const { openDatabase } = require('../lib/db');
const { countLines, kTakenUp, outputAfterTakeUp, signIn, sleep, startServer } = require('../testkit/helpers');
const { kTurnSeconds } = require('../lib/game/play');
const { auditMoney } = require('../tools/lib/audit');
const { Bot, Recorder, connect } = require('../tools/lib/bot');

const kCommissionPercent = 10;
const kPace = { minMs: 20, maxMs: 40 };

// A guard against a hang, not a measure of speed: generous, and `seen()` tells in the message
// what the test saw last.
async function waitFor(condition, what, ms = 60000, seen = null) {
    for (const until = Date.now() + ms; !condition(); ) {
        if (Date.now() > until) throw new Error(`no ${what} within ${ms} ms${seen ? `: ${seen()}` : ''}`);
        await sleep(20);
    }
}

// Players signed in on `server` and seated at the tables `layouts` ([{ name, kind, players,
// fee, humans }]), each table filled before the next is asked for; resolves once every table
// has started. { bots: [{ bot, layout }], games, recorder }.
async function seatPlayers(server, layouts, firstMobile) {
    const recorder = new Recorder();
    const games = [];
    const bots = [];
    const url = new URL(server.base).origin;
    let mobile = firstMobile;
    for (const layout of layouts) {
        const table = { kind: layout.kind, players: layout.players, winners: 1, fee: layout.fee };
        for (let i = 0; i < layout.humans; i++) {
            const record = await signIn(server, String(mobile++));
            const bot = new Bot({
                socket: await connect(io, url),
                token: record.token,
                userId: record.id,
                table,
                pace: kPace,
                recorder,
                onGame: (result) => games.push({ ...result, table: layout.name }),
            });
            assert.equal(await bot.register(), true);
            bots.push({ bot, layout });
        }
        for (const { bot } of bots.filter((b) => b.layout === layout)) assert.equal(await bot.sit(), true, layout.name);
    }
    await waitFor(() => bots.every(({ bot }) => bot.diceHash !== null), 'start of every table');
    return { bots, games, recorder };
}

const acted = (bots, layout) => bots.filter((b) => b.layout === layout).reduce((sum, b) => sum + b.bot.acted, 0);

// Waits until the players of each table have taken `steps(layout)` steps there, and holds them
// as each table gets there: a held player answers no prompt, so no game can end before the
// test stops the server, however slowly the machine runs.
async function holdAfterSteps(bots, layouts, steps) {
    const held = new Set();
    const seen = () => layouts.map((layout) => `${layout.name}: ${acted(bots, layout)} steps`).join(', ');
    await waitFor(
        () => {
            for (const layout of layouts) {
                if (held.has(layout) || acted(bots, layout) < steps(layout)) continue;
                for (const { bot } of bots.filter((b) => b.layout === layout)) bot.hold();
                held.add(layout);
            }
            return held.size === layouts.length;
        },
        'steps at every table',
        60000,
        seen,
    );
}

// Every player comes back on a new connection; returns the answers by player.
async function rejoinAll(server, bots) {
    const url = new URL(server.base).origin;
    return Promise.all(bots.map(async (b) => ({ ...b, ...(await b.bot.rejoin(await connect(io, url))) })));
}

// The money of every table, from a fresh handle on the stopped server's data.
async function auditStopped(server) {
    const db = await openDatabase({ data: server.data, database: server.database.url });
    try {
        const audit = await auditMoney(db, { commissionPercent: kCommissionPercent });
        const { rows } = await db.query(
            `SELECT t.room, t.kind, t.state,
                    count(l.*) FILTER (WHERE l.reason = 'table_fee')::int AS fees,
                    count(l.*) FILTER (WHERE l.reason = 'table_prize')::int AS prizes,
                    count(l.*) FILTER (WHERE l.reason = 'commission')::int AS commission,
                    count(l.*) FILTER (WHERE l.reason = 'table_refund')::int AS refunds
               FROM game_tables t LEFT JOIN ledger l ON l.ref = t.id::text GROUP BY t.id ORDER BY t.id`,
        );
        return { audit, tables: rows };
    } finally {
        await db.close();
    }
}

describe('a server started again on the data of a stopped one', () => {
    test('killed mid-game: every table goes on, the players come back, fees and prizes move once', async () => {
        const args = [
            '--demo-balance', '100', '--bots', '--bot-wait-seconds', '2', '--counter-turns', '3',
            '--timer-mode-seconds', '60', '--commission', String(kCommissionPercent),
        ];
        const layouts = [
            { name: 'two seats', kind: 'public', players: 2, fee: 10, humans: 2, joined: 1 },
            { name: 'four seats, one left', kind: 'public', players: 4, fee: 10, humans: 4, joined: 1 },
            { name: 'timer', kind: 'timer', players: 2, fee: 10, humans: 2, joined: 3 },
            { name: 'with a bot', kind: 'counter', players: 2, fee: 20, humans: 1, joined: 3 },
        ];
        const first = await startServer({ args });
        let second = null;
        let seated = null;
        try {
            seated = await seatPlayers(first, layouts, 9350000001);
            const { bots, games, recorder } = seated;
            const leaver = bots.find((b) => b.layout === layouts[1]).bot;
            const left = await recorder.emit(leaver.socket, 'leaveTable', { token: leaver.token, room: leaver.room });
            assert.equal(left.status, 1, left.message);
            leaver.stop();
            const staying = bots.filter((b) => b.bot !== leaver);
            await holdAfterSteps(staying, layouts, (layout) => layout.humans);
            assert.equal(await first.stop('SIGKILL', { keep: true }), null);
            const killedAt = Date.now();
            // When each seat was last prompted before the kill (the next server prompts again).
            const promptedBefore = new Map(staying.map(({ bot }) => [bot, bot.promptedAt]));
            assert.deepEqual(games, [], 'no game had ended');
            for (const { bot } of staying) bot.drop();
            // Down for five seconds: a clock that moved on while the server was down would have
            // lost them.
            await sleep(5000);

            second = await startServer({ data: first.data, database: first.database, args });
            const takenUp = await outputAfterTakeUp(second, kTakenUp, { count: 4 });
            assert.equal(countLines(takenUp, kTakenUp), 4, takenUp);
            assert.doesNotMatch(takenUp, /refunded/);
            const answers = await rejoinAll(second, staying);
            for (const a of answers) {
                assert.equal(a.joined.joined, a.layout.joined, a.layout.name);
                assert.equal(a.previous.status, 1, a.previous.message);
                assert.equal(a.previous.table.IsTimerMode, a.layout.kind === 'timer', a.layout.name);
                assert.equal(a.previous.table.users.filter((u) => u.is_left).length, a.layout === layouts[1] ? 1 : 0);
                const promptedAt = promptedBefore.get(a.bot);
                if (a.previous.table.current_turn === a.previous.position && promptedAt !== null) {
                    // The turn has the time it had left at the kill: the seconds since its prompt,
                    // less a little for the last write of the row before the kill.
                    const leftAtKill = Math.floor(kTurnSeconds - (killedAt - promptedAt) / 1000);
                    assert.ok(
                        a.previous.turn_start_at >= Math.min(kTurnSeconds, leftAtKill) - 2,
                        `${a.layout.name}: ${a.previous.turn_start_at} s left, ${leftAtKill} s at the kill`,
                    );
                }
            }
            const ended = () => `${games.length} of ${staying.length} games ended: ${JSON.stringify(games)}`;
            await waitFor(() => games.length === staying.length, 'the end of every game', 180000, ended);
            for (const game of games) assert.equal(game.dice, 'verified', game.table);
            for (const layout of layouts) {
                assert.ok(acted(staying, layout) > 0 || layout.humans === 1, `${layout.name}: played on after the restart`);
            }
            for (const { bot } of staying) bot.stop();
            assert.equal(await second.stop('SIGTERM', { keep: true }), 0);

            const { audit, tables } = await auditStopped(second);
            assert.deepEqual(audit.problems, []);
            assert.equal(audit.figures.tablesFinished, 4);
            const seats = layouts.map((layout) => layout.players);
            assert.deepEqual(
                tables.map((t) => [t.kind, t.state, t.fees, t.prizes, t.commission, t.refunds]),
                layouts.map((layout, i) => [layout.kind, 'finished', seats[i], 1, 1, 0]),
            );
        } finally {
            for (const { bot } of seated?.bots ?? []) bot.stop();
            if (second) await second.stop();
            else await first.stop();
        }
    });

    test('stopped with SIGTERM mid-game: the next start takes the game up, nothing is refunded', async () => {
        const args = ['--demo-balance', '100', '--commission', String(kCommissionPercent)];
        const layouts = [{ name: 'two seats', kind: 'public', players: 2, fee: 50, humans: 2, joined: 1 }];
        const first = await startServer({ args });
        let second = null;
        let seated = null;
        try {
            seated = await seatPlayers(first, layouts, 9360000001);
            const { bots, games } = seated;
            await holdAfterSteps(bots, layouts, () => 3);
            for (const { bot } of bots) bot.drop();
            assert.equal(await first.stop('SIGTERM', { keep: true }), 0);
            assert.deepEqual(games, []);
            second = await startServer({ data: first.data, database: first.database, args });
            assert.match(await outputAfterTakeUp(second), kTakenUp);
            const answers = await rejoinAll(second, bots);
            for (const a of answers) assert.equal(a.joined.joined, 1);
            await waitFor(() => games.length === 2, 'the end of the game', 180000);
            for (const { bot } of bots) bot.stop();
            assert.equal(await second.stop('SIGTERM', { keep: true }), 0);
            const { audit, tables } = await auditStopped(second);
            assert.deepEqual(audit.problems, []);
            const money = tables.map((t) => [t.state, t.fees, t.prizes, t.commission, t.refunds]);
            assert.deepEqual(money, [['finished', 2, 1, 1, 0]]);
        } finally {
            for (const { bot } of seated?.bots ?? []) bot.stop();
            if (second) await second.stop();
            else await first.stop();
        }
    });

    test('a game whose row does not read back is refunded, and its players are free', async () => {
        const args = ['--demo-balance', '100', '--commission', String(kCommissionPercent)];
        const layouts = [{ name: 'two seats', kind: 'public', players: 2, fee: 50, humans: 2, joined: 1 }];
        const first = await startServer({ args });
        let second = null;
        let seated = null;
        try {
            seated = await seatPlayers(first, layouts, 9370000001);
            const { bots } = seated;
            await waitFor(() => acted(bots, layouts[0]) >= 1, 'a step');
            for (const { bot } of bots) bot.drop();
            assert.equal(await first.stop('SIGKILL', { keep: true }), null);
            const db = await openDatabase({ data: first.data, database: first.database.url });
            try {
                await db.query(`UPDATE game_tables SET game_state = jsonb_set(game_state, '{tokens}', '"lost"')`);
            } finally {
                await db.close();
            }
            second = await startServer({ data: first.data, database: first.database, args });
            const refunded = await outputAfterTakeUp(second, /tables: refunded 5000 paise/, { count: 2 });
            assert.match(refunded, /tables: table \d+ cannot go on \(bad tokens\): its fees are refunded/);
            assert.equal(countLines(refunded, /tables: refunded 5000 paise/), 2);
            const answers = await rejoinAll(second, bots);
            for (const a of answers) assert.equal(a.joined.joined, 0, 'nobody is seated');
            for (const { bot } of bots) bot.stop();
            assert.equal(await second.stop('SIGTERM', { keep: true }), 0);
            const { audit, tables } = await auditStopped(second);
            assert.deepEqual(audit.problems, []);
            const money = tables.map((t) => [t.state, t.fees, t.prizes, t.commission, t.refunds]);
            assert.deepEqual(money, [['aborted', 2, 0, 0, 2]]);
        } finally {
            for (const { bot } of seated?.bots ?? []) bot.stop();
            if (second) await second.stop();
            else await first.stop();
        }
    });
});
