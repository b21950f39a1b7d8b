#!/usr/bin/env node
'use strict';
// A crash in the middle of play and the start that follows it: one back end process on
// scratch data (PGlite, or PostgreSQL with --database or VEXO_TEST_DATABASE), T public tables
// of four socket players played to mid-game, the process killed with SIGKILL and started again
// on the same data, and every player back on a new connection (a "join" and a "join_previous")
// until the games end. Prints, as JSON: the time from the new start to the server listening
// and to every table resumed (the seat on turn of each table had an action acknowledged by the
// new process), the tables lost (not finished at the end), and the money audit of the store.
//   node tools/bench-restart.js [--tables 100] [--fee 10] [--mid-steps 40]
//       [--min-delay-ms 20] [--max-delay-ms 50] [--seconds 300] [--database URL]
//       [--server-arg ARG]... [--json FILE]

const fs = require('node:fs');
const { performance } = require('node:perf_hooks');
const { parseArgs } = require('node:util');

const { io } = require('socket.io-client');

const { auditMoney } = require('./lib/audit');
const { Bot, Recorder, connect } = require('./lib/bot');
const { openStore, scratchStore, seedPlayers, startBackEnd } = require('./lib/load');

const kPlayersPerTable = 4;
const kConnectBatch = 200;
const kCommissionPercent = 10;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function options(argv) {
    const { values } = parseArgs({
        args: argv,
        options: {
            tables: { type: 'string', default: '100' },
            fee: { type: 'string', default: '10' },
            'mid-steps': { type: 'string', default: '40' },
            'min-delay-ms': { type: 'string', default: '20' },
            'max-delay-ms': { type: 'string', default: '50' },
            seconds: { type: 'string', default: '300' },
            database: { type: 'string', default: process.env.VEXO_TEST_DATABASE || '' },
            'server-arg': { type: 'string', multiple: true, default: [] },
            json: { type: 'string' },
        },
    });
    const number = (name) => {
        const value = Number(values[name]);
        if (!Number.isFinite(value) || value < 0) throw new Error(`--${name} needs a number, got "${values[name]}"`);
        return value;
    };
    return {
        tables: number('tables'),
        fee: number('fee'),
        midSteps: number('mid-steps'),
        pace: { minMs: number('min-delay-ms'), maxMs: number('max-delay-ms') },
        seconds: number('seconds'),
        database: values.database,
        serverArgs: ['--commission', String(kCommissionPercent), ...values['server-arg']],
        json: values.json ?? null,
    };
}

async function inBatches(items, width, job) {
    const results = [];
    for (let first = 0; first < items.length; first += width) {
        results.push(...(await Promise.all(items.slice(first, first + width).map(job))));
    }
    return results;
}

async function waitUntil(condition, deadline) {
    while (!condition() && performance.now() < deadline) await sleep(5);
    return condition();
}

const seconds = (ms) => Math.round(ms) / 1000;

async function bench(argv) {
    const o = options(argv);
    const store = await scratchStore(o.database, 'vexo-bench-restart');
    let server = null;
    const bots = [];
    try {
        const players = await seedPlayers(store, o.tables * kPlayersPerTable, o.fee * 100 * 10);
        server = await startBackEnd(store, o.serverArgs);
        const recorder = new Recorder();
        const ended = new Map();
        const table = { players: kPlayersPerTable, winners: 1, fee: o.fee };
        await inBatches(players, kConnectBatch, async (p) => {
            const bot = new Bot({
                socket: await connect(io, server.url),
                token: p.token,
                userId: p.id,
                table,
                pace: o.pace,
                recorder,
                onGame: (result) => ended.set(result.room, (ended.get(result.room) ?? 0) + 1),
            });
            bots.push(bot);
            if (!(await bot.register())) throw new Error(`player ${p.id} could not register`);
        });
        // Four at a time, so that each four make one table.
        for (let first = 0; first < bots.length; first += kPlayersPerTable) {
            const four = bots.slice(first, first + kPlayersPerTable);
            const seated = await Promise.all(four.map((bot) => bot.sit()));
            if (!seated.every(Boolean)) throw new Error('a player was refused a seat');
        }
        const byRoom = new Map();
        for (const bot of bots) byRoom.set(bot.room, [...(byRoom.get(bot.room) ?? []), bot]);
        const rooms = [...byRoom.keys()];
        const steps = (room) => byRoom.get(room).reduce((sum, bot) => sum + bot.acted, 0);
        const midDeadline = performance.now() + o.seconds * 1000;
        const mid = await waitUntil(() => rooms.every((room) => steps(room) >= o.midSteps), midDeadline);
        if (!mid) throw new Error(`not every table reached ${o.midSteps} steps`);
        const endedBeforeKill = rooms.filter((room) => ended.has(room)).length;

        // The players hear nothing more from this server: their connections are dropped as it dies.
        const killed = server.stop('SIGKILL');
        for (const bot of bots) bot.drop();
        await killed;
        const restartAt = performance.now();
        server = await startBackEnd(store, o.serverArgs);
        const listeningMs = performance.now() - restartAt;
        const resumedLines = (server.output().match(/ resumed, /g) ?? []).length;
        const rejoined = await inBatches(bots, kConnectBatch, async (bot) => bot.rejoin(await connect(io, server.url)));
        const rejoinedMs = performance.now() - restartAt;
        const notSeated = rejoined.filter((r) => !(r.joined?.joined === 1 && r.previous?.status === 1)).length;
        const endBy = performance.now() + o.seconds * 1000;
        const resumed = await waitUntil(
            () => rooms.every((room) => ended.has(room) || steps(room) > 0),
            endBy,
        );
        const resumedMs = performance.now() - restartAt;
        await waitUntil(() => rooms.every((room) => ended.get(room) === kPlayersPerTable), endBy);
        const finishedMs = performance.now() - restartAt;
        const lost = rooms.filter((room) => ended.get(room) !== kPlayersPerTable).length;
        for (const bot of bots) bot.stop();
        await server.stop('SIGTERM');
        server = null;

        const db = await openStore(store);
        let audit;
        let perTable;
        try {
            audit = await auditMoney(db, { commissionPercent: kCommissionPercent });
            const { rows } = await db.query(
                `SELECT count(*)::int AS tables,
                        count(*) FILTER (WHERE fees = 4 AND prizes = 1 AND commission = 1 AND refunds = 0)::int AS once
                   FROM (SELECT t.id,
                                count(l.*) FILTER (WHERE l.reason = 'table_fee') AS fees,
                                count(l.*) FILTER (WHERE l.reason = 'table_prize') AS prizes,
                                count(l.*) FILTER (WHERE l.reason = 'commission') AS commission,
                                count(l.*) FILTER (WHERE l.reason = 'table_refund') AS refunds
                           FROM game_tables t LEFT JOIN ledger l ON l.ref = t.id::text GROUP BY t.id) per_table`,
            );
            perTable = rows[0];
        } finally {
            await db.close();
        }
        const summary = {
            database: store.url ? 'PostgreSQL' : 'PGlite',
            tables: rooms.length,
            players: bots.length,
            midSteps: o.midSteps,
            endedBeforeKill,
            restart: {
                listeningSeconds: seconds(listeningMs),
                resumedLogged: resumedLines,
                everyPlayerRejoinedSeconds: seconds(rejoinedMs),
                playersNotSeated: notSeated,
                everyTableResumedSeconds: resumed ? seconds(resumedMs) : null,
                everyGameEndedSeconds: seconds(finishedMs),
            },
            tablesLost: lost,
            money: {
                ok: audit.ok && perTable.once === perTable.tables,
                tablesWithFeesPrizeCommissionOnce: perTable.once,
                tablesInStore: perTable.tables,
                problems: audit.problems,
                paidInPaise: audit.figures.paidInPaise,
                balancesPaise: audit.figures.balancesPaise,
                commissionPaise: audit.figures.commissionPaise,
                tablesFinished: audit.figures.tablesFinished,
                tablesAborted: audit.figures.tablesAborted,
            },
            refusals: recorder.summary().refusals,
            errors: recorder.summary().errors,
        };
        console.log(JSON.stringify(summary, null, 2));
        if (o.json) fs.writeFileSync(o.json, `${JSON.stringify(summary, null, 2)}\n`);
        if (!summary.money.ok || lost > 0) process.exitCode = 1;
    } finally {
        for (const bot of bots) bot.stop();
        if (server) await server.stop('SIGKILL');
        await store.drop();
    }
}

bench(process.argv.slice(2)).catch((err) => {
    console.error(`bench-restart: ${err.stack || err}`);
    process.exit(1);
});
