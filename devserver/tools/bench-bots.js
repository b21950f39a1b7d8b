#!/usr/bin/env node
'use strict';
// Load of the game server under play: one back end process on scratch data (PGlite, or
// PostgreSQL with --database or VEXO_TEST_DATABASE), N players written into its database
// with balances and sessions, all connected over websocket and registered, T public tables
// of four played at once at a human pace until the games end or the time is up. Prints the
// acknowledgement times of every emit, refusals and errors, and the server's processor and
// memory use, as JSON and as a table.
//   node tools/bench-bots.js [--connections 4000] [--tables 1000] [--fee 10] [--winners 1]
//       [--min-delay-ms 1000] [--max-delay-ms 2000] [--seconds 120] [--time-scale K]
//       [--warmup-seconds 15] [--database URL] [--server-arg ARG]... [--profile DIR] [--json FILE]
// Each connection takes a descriptor on both sides: `ulimit -n` must exceed the connections.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { monitorEventLoopDelay } = require('node:perf_hooks');
const { parseArgs } = require('node:util');

const { io } = require('socket.io-client');

const { Bot, Recorder, connect } = require('./lib/bot');
const { scratchStore, seedPlayers, startBackEnd, UsageSampler } = require('./lib/load');

const kPlayersPerTable = 4;
const kConnectBatch = 200;
// Descriptors a process needs besides its connections (files, the database, pipes).
const kSpareDescriptors = 200;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function options(argv) {
    const { values } = parseArgs({
        args: argv,
        options: {
            connections: { type: 'string', default: '4000' },
            tables: { type: 'string', default: '1000' },
            fee: { type: 'string', default: '10' },
            winners: { type: 'string', default: '1' },
            'min-delay-ms': { type: 'string', default: '1000' },
            'max-delay-ms': { type: 'string', default: '2000' },
            seconds: { type: 'string', default: '120' },
            'warmup-seconds': { type: 'string', default: '15' },
            profile: { type: 'string' },
            'time-scale': { type: 'string' },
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
    const parsed = {
        connections: number('connections'),
        tables: number('tables'),
        fee: number('fee'),
        winners: number('winners'),
        pace: { minMs: number('min-delay-ms'), maxMs: number('max-delay-ms') },
        seconds: number('seconds'),
        warmupSeconds: number('warmup-seconds'),
        profile: values.profile ?? null,
        database: values.database,
        serverArgs: [...(values['time-scale'] ? ['--time-scale', values['time-scale']] : []), ...values['server-arg']],
        json: values.json ?? null,
    };
    const limit = Number(execFileSync('bash', ['-c', 'ulimit -n']).toString().trim());
    if (Number.isFinite(limit) && parsed.connections + kSpareDescriptors > limit) {
        throw new Error(`${parsed.connections} connections need \`ulimit -n\` above ${limit}`);
    }
    if (parsed.tables * kPlayersPerTable > parsed.connections) {
        throw new Error(`${parsed.tables} tables need ${parsed.tables * kPlayersPerTable} connections`);
    }
    return parsed;
}

// Runs `job(i)` for i below `count`, `width` at a time.
async function inBatches(count, width, job) {
    const results = [];
    for (let first = 0; first < count; first += width) {
        const size = Math.min(width, count - first);
        results.push(...(await Promise.all(Array.from({ length: size }, (_, j) => job(first + j)))));
    }
    return results;
}

async function bench(argv) {
    const o = options(argv);
    const started = Date.now();
    const store = await scratchStore(o.database, 'vexo-bench-bots');
    let server = null;
    const bots = [];
    try {
        // Enough for every game the run could play, whatever the fee.
        const players = await seedPlayers(store, o.connections, o.fee * 100 * 1000);
        const seededSeconds = (Date.now() - started) / 1000;
        const nodeArgs = o.profile ? ['--cpu-prof', '--cpu-prof-dir', o.profile] : [];
        server = await startBackEnd(store, o.serverArgs, nodeArgs);
        const recorder = new Recorder();
        const games = [];
        let aborted = 0;
        const table = { players: kPlayersPerTable, winners: o.winners, fee: o.fee };
        await inBatches(players.length, kConnectBatch, async (i) => {
            const socket = await connect(io, server.url);
            const bot = new Bot({
                socket,
                token: players[i].token,
                userId: players[i].id,
                table,
                pace: o.pace,
                recorder,
                onGame: (result) => games.push(result),
                onAbort: () => (aborted += 1),
            });
            bots.push(bot);
            if (!(await bot.register())) throw new Error(`player ${players[i].id} could not register`);
        });
        const connectedSeconds = (Date.now() - started) / 1000;

        // The players of the tables sit down all at once; the rest stay connected and idle.
        // The start (seating, every table's first turns) is measured apart from the steady play
        // that follows it.
        const lag = monitorEventLoopDelay({ resolution: 10 });
        lag.enable();
        const startSampler = new UsageSampler(server.pid);
        const playStart = Date.now();
        const seated = await Promise.all(bots.slice(0, o.tables * kPlayersPerTable).map((bot) => bot.sit()));
        const sitting = seated.filter(Boolean).length;
        const playing = sitting - (sitting % kPlayersPerTable);
        const over = () => games.length + aborted >= playing;
        const warmEnd = playStart + Math.min(o.warmupSeconds, o.seconds) * 1000;
        while (Date.now() < warmEnd && !over()) await sleep(200);
        const startUse = startSampler.stop();
        const startAcks = recorder.split();
        const sampler = new UsageSampler(server.pid);
        const endBy = playStart + o.seconds * 1000;
        while (Date.now() < endBy && !over()) await sleep(200);
        const playSeconds = (Date.now() - playStart) / 1000;
        const serverUse = sampler.stop();
        lag.disable();
        const acks = recorder.summary();
        const summary = {
            server: {
                database: store.url ? 'PostgreSQL' : 'PGlite',
                args: o.serverArgs,
                ...serverUse,
                start: startUse,
            },
            run: {
                connections: bots.length,
                tables: o.tables,
                seated: sitting,
                fee: o.fee,
                winners: o.winners,
                delayMs: [o.pace.minMs, o.pace.maxMs],
                seedSeconds: Math.round(seededSeconds * 10) / 10,
                serverStartAndConnectSeconds: Math.round((connectedSeconds - seededSeconds) * 10) / 10,
                playSeconds: Math.round(playSeconds * 10) / 10,
                warmupSeconds: Math.round(startUse.seconds * 10) / 10,
                gamesEnded: games.length / kPlayersPerTable,
                tablesAborted: aborted / kPlayersPerTable,
                diceNotVerified: games.filter((g) => g.dice !== 'verified').length,
                clientLoopDelayP99Ms: Math.round(lag.percentile(99) / 1e4) / 100,
            },
            ...acks,
            start: { acks: startAcks.acks, byEvent: startAcks.byEvent },
        };
        print(summary);
        if (o.json) fs.writeFileSync(o.json, `${JSON.stringify(summary, null, 2)}\n`);
    } finally {
        for (const bot of bots) bot.stop();
        if (server) await server.stop();
        await store.drop();
    }
}

function print(summary) {
    console.log(JSON.stringify(summary));
    const { server, run, acks, byEvent, refusals, errors, start } = summary;
    const ms = (v) => (v === null ? '-' : v.toFixed(2));
    const lines = [
        `server (${server.database}${server.args.length ? ' ' + server.args.join(' ') : ''}), ` +
            `the first ${server.start.seconds} s: CPU ${server.start.cpuPercent} % of one core`,
        `server after them: CPU ${server.cpuPercent} % of one core over ${server.seconds} s ` +
            `(busiest second ${server.cpuPercentBusiestSecond} %), ` +
            `RSS ${server.rssMbStart} MB at the start, ${server.rssMbMax} MB at most, ${server.rssMbEnd} MB at the end`,
        `run: ${run.connections} connections, ${run.seated} seated at ${run.tables} tables, ` +
            `delay ${run.delayMs[0]}-${run.delayMs[1]} ms, ${run.playSeconds} s of play, ` +
            `${run.gamesEnded} games ended, ${run.tablesAborted} tables aborted, ` +
            `client event loop delay p99 ${run.clientLoopDelayP99Ms} ms`,
        '',
        `${'event'.padEnd(26)}${'count'.padStart(10)}${'median ms'.padStart(12)}` +
            `${'p99 ms'.padStart(10)}${'max ms'.padStart(10)}`,
    ];
    const rows = [
        ...Object.entries(start.byEvent).map(([event, f]) => [`${event} (start)`, f]),
        ['all (start)', start.acks],
        ...Object.entries(byEvent),
        ['all (after the start)', acks],
    ];
    for (const [event, f] of rows) {
        lines.push(
            `${event.padEnd(26)}${String(f.count).padStart(10)}${ms(f.medianMs).padStart(12)}` +
                `${ms(f.p99Ms).padStart(10)}${ms(f.maxMs).padStart(10)}`,
        );
    }
    const counted = (title, map) => {
        const entries = Object.entries(map);
        lines.push('', `${title}: ${entries.length === 0 ? 'none' : ''}`);
        for (const [what, n] of entries) lines.push(`  ${n} x ${what}`);
    };
    counted('refusals', refusals);
    counted('errors', errors);
    console.log(lines.join('\n'));
}

bench(process.argv.slice(2)).catch((err) => {
    console.error(`bench-bots: ${err.stack || err}`);
    process.exit(1);
});
