#!/usr/bin/env node
'use strict';
// Load of the game server under play: one back end process on scratch data (PGlite, or
// PostgreSQL with --database or VEXO_TEST_DATABASE), or with --processes N a stack of N
// processes (tools/stack: Redis, PostgreSQL, HAProxy), N players written into its database
// with balances and sessions, all connected over websocket and registered, T public tables
// of four played at once at a human pace until the games end or the time is up. Prints the
// acknowledgement times of every emit, refusals and errors, and the servers' processor and
// memory use, as JSON and as a table.
//   node tools/bench-bots.js [--connections 4000] [--tables 1000] [--fee 10] [--winners 1]
//       [--min-delay-ms 1000] [--max-delay-ms 2000] [--seconds 120] [--time-scale K]
//       [--warmup-seconds 15] [--database URL] [--server-arg ARG]... [--profile DIR] [--json FILE]
//       [--processes N] [--via balancer|direct] [--seats-together] [--clients K] [--sit-per-second R]
//       [--server-cores LIST] [--client-cores LIST] [--other-cores LIST]
// The bots run in K client processes (by default one per 2000 connections) whose figures are
// merged. With --processes they connect through the stack's balancer, or with --via direct to
// the processes' own ports in turn (with --seats-together four players in a row to one process,
// so that a table's players mostly share its process). --server-cores binds each server process
// to one core of the list (process I to the I-th), --client-cores the clients and --other-cores
// the stack's Redis, PostgreSQL and HAProxy (lists like 3-6,9). The seats are asked for all at once, or R a
// second with --sit-per-second (a seat refused with "try again later" is asked for again); the
// start runs until --warmup-seconds after the last seat was given, the steady play measured
// after it for the rest of --seconds.
//
// With --search it finds, for each process count of --processes (a list: 0 for the lone
// server without Redis), the most tables for which the p99 acknowledgement after the start
// stays under --goal-p99-ms (50), each run with one connection per seat, and prints them:
//   node tools/bench-bots.js --search --processes 0,1,2,4 --tables 500 [--search-step 50]
//       [--search-runs 5] [--sit-per-second R: R a second for each process] [other flags of a run]
// Each connection takes a descriptor on both sides: `ulimit -n` must exceed the connections of
// each process.

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { ClientFleet, nextTables, parseCores, pin, sharedStore, startStack, withoutFlags } = require('./lib/fleet');
const { postgresPid, scratchStore, seedPlayers, startBackEnd, TreeSampler, UsageSampler } = require('./lib/load');

const kPlayersPerTable = 4;
const kConnectionsPerClient = 2000;
// Descriptors a process needs besides its connections (files, the database, pipes).
const kSpareDescriptors = 200;
const kSearchFlags = [
    '--search',
    '--processes',
    '--tables',
    '--connections',
    '--json',
    '--search-step',
    '--search-runs',
    '--sit-per-second',
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const kOptions = {
    connections: { type: 'string', default: '4000' },
    tables: { type: 'string', default: '1000' },
    fee: { type: 'string', default: '10' },
    winners: { type: 'string', default: '1' },
    'min-delay-ms': { type: 'string', default: '1000' },
    'max-delay-ms': { type: 'string', default: '2000' },
    seconds: { type: 'string', default: '120' },
    'warmup-seconds': { type: 'string', default: '15' },
    'sit-per-second': { type: 'string', default: '0' },
    profile: { type: 'string' },
    'time-scale': { type: 'string' },
    database: { type: 'string' },
    'server-arg': { type: 'string', multiple: true, default: [] },
    json: { type: 'string' },
    processes: { type: 'string', default: '0' },
    via: { type: 'string', default: 'balancer' },
    'seats-together': { type: 'boolean', default: false },
    clients: { type: 'string' },
    'server-cores': { type: 'string', default: '' },
    'client-cores': { type: 'string', default: '' },
    'other-cores': { type: 'string', default: '' },
    search: { type: 'boolean', default: false },
    'goal-p99-ms': { type: 'string', default: '50' },
    'search-step': { type: 'string', default: '50' },
    'search-runs': { type: 'string', default: '5' },
};

// The run's settings from the command line; throws with the reason on a bad one. `env` gives
// VEXO_TEST_DATABASE, `descriptorLimit` the `ulimit -n` each process has.
function options(argv, { env = process.env, descriptorLimit = Infinity } = {}) {
    const { values } = parseArgs({ args: argv, options: kOptions });
    const number = (name) => {
        const value = Number(values[name]);
        if (values[name] === '' || !Number.isFinite(value) || value < 0) {
            throw new Error(`--${name} needs a number, got "${values[name]}"`);
        }
        return value;
    };
    const whole = (name, text = values[name]) => {
        if (!/^[0-9]+$/.test(text)) throw new Error(`--${name} needs a whole number, got "${text}"`);
        return Number(text);
    };
    if (!['balancer', 'direct'].includes(values.via)) {
        throw new Error(`--via is balancer or direct, not "${values.via}"`);
    }
    const processList = values.processes.split(',').map((text) => whole('processes', text.trim()));
    if (!values.search && processList.length !== 1) throw new Error('--processes takes a list only with --search');
    const parsed = {
        connections: whole('connections'),
        tables: whole('tables'),
        fee: number('fee'),
        winners: number('winners'),
        pace: { minMs: number('min-delay-ms'), maxMs: number('max-delay-ms') },
        seconds: number('seconds'),
        warmupSeconds: number('warmup-seconds'),
        sitPerSecond: number('sit-per-second'),
        profile: values.profile ?? null,
        // The environment's server serves the lone server only: a stack brings its own.
        database: values.database ?? (processList[0] === 0 ? env.VEXO_TEST_DATABASE : '') ?? '',
        serverArgs: [...(values['time-scale'] ? ['--time-scale', values['time-scale']] : []), ...values['server-arg']],
        json: values.json ?? null,
        processes: processList[0],
        processList,
        via: values.via,
        together: values['seats-together'],
        clients: values.clients === undefined ? null : whole('clients'),
        cores: {
            servers: parseCores(values['server-cores']),
            clients: parseCores(values['client-cores']),
            others: parseCores(values['other-cores']),
        },
        search: values.search,
        goalP99Ms: number('goal-p99-ms'),
        searchStep: whole('search-step'),
        searchRuns: whole('search-runs'),
    };
    if (parsed.pace.maxMs < parsed.pace.minMs) throw new Error('--max-delay-ms is below --min-delay-ms');
    if (parsed.search) {
        if (parsed.searchStep < 1 || parsed.searchRuns < 1) {
            throw new Error('--search-step and --search-runs need 1 or more');
        }
        return parsed;
    }
    if (parsed.clients === null) parsed.clients = Math.max(1, Math.ceil(parsed.connections / kConnectionsPerClient));
    if (parsed.clients < 1) throw new Error('--clients needs 1 or more');
    if (parsed.processes > 0 && parsed.profile) throw new Error('--profile profiles the lone server only');
    if (parsed.processes > 0 && parsed.database) throw new Error('a stack brings its own database');
    if (parsed.processes === 0 && parsed.via === 'direct') throw new Error('--via direct needs --processes');
    if (parsed.together && parsed.via !== 'direct') throw new Error('--seats-together needs --via direct');
    const perClient = Math.ceil(parsed.connections / parsed.clients);
    if (perClient + kSpareDescriptors > descriptorLimit) {
        throw new Error(`${perClient} connections in a client need \`ulimit -n\` above ${descriptorLimit}`);
    }
    if (parsed.tables * kPlayersPerTable > parsed.connections) {
        throw new Error(`${parsed.tables} tables need ${parsed.tables * kPlayersPerTable} connections`);
    }
    return parsed;
}

function descriptorLimit() {
    const limit = Number(execFileSync('bash', ['-c', 'ulimit -n']).toString().trim());
    return Number.isFinite(limit) ? limit : Infinity;
}

// The back end the run plays against: { kind, urls, pids: [{ name, pid }], seedStore, stop() }.
async function startServers(o) {
    if (o.processes === 0) {
        const store = await scratchStore(o.database, 'vexo-bench-bots');
        return {
            kind: store.url ? 'PostgreSQL' : 'PGlite',
            seedStore: store,
            postgresPort: store.url ? new URL(store.url).port : null,
            async begin() {
                const nodeArgs = o.profile ? ['--cpu-prof', '--cpu-prof-dir', o.profile] : [];
                this.server = await startBackEnd(store, o.serverArgs, nodeArgs);
                pin(this.server.pid, o.cores.servers.slice(0, 1));
                this.urls = [this.server.url];
                this.pids = [{ name: 'server', pid: this.server.pid }];
            },
            async stop() {
                if (this.server) await this.server.stop();
                await store.drop();
            },
        };
    }
    const stack = await startStack({
        processes: o.processes,
        serverArgs: o.serverArgs,
        serverCores: o.cores.servers,
        otherCores: o.cores.others,
    });
    const seedStore = sharedStore(stack.database);
    return {
        kind: `stack of ${o.processes} (PostgreSQL, Redis, HAProxy), via ${o.via}`,
        seedStore,
        postgresPort: new URL(stack.database).port,
        urls: o.via === 'balancer' ? [stack.url] : stack.processes.map((p) => p.url),
        pids: [
            ...stack.processes.map((p) => ({ name: `p${p.index}`, pid: p.pid })),
            { name: 'redis', pid: stack.redisPid },
            { name: 'haproxy', pid: stack.haproxyPid },
        ],
        async begin() {},
        async stop() {
            await stack.stop();
            await seedStore.drop();
        },
    };
}

// Usage of each named process (PostgreSQL with its backends), and of the server processes
// together.
function usageOf(samplers) {
    const each = Object.fromEntries(samplers.map(({ name, sampler }) => [name, sampler.stop()]));
    const postgres = each.postgres ?? null;
    delete each.postgres;
    const servers = Object.entries(each).filter(([name]) => name === 'server' || /^p[0-9]+$/.test(name));
    const sum = (key) => Math.round(servers.reduce((total, [, u]) => total + u[key], 0) * 10) / 10;
    return {
        seconds: servers[0][1].seconds,
        cpuPercent: sum('cpuPercent'),
        cpuPercentBusiestSecond: Math.max(...servers.map(([, u]) => u.cpuPercentBusiestSecond)),
        rssMbStart: sum('rssMbStart'),
        rssMbMax: sum('rssMbMax'),
        rssMbEnd: sum('rssMbEnd'),
        each,
        postgres,
    };
}

function sample(pids, postgres) {
    const samplers = pids.filter((p) => p.pid).map(({ name, pid }) => ({ name, sampler: new UsageSampler(pid) }));
    if (postgres) samplers.push({ name: 'postgres', sampler: new TreeSampler(postgres) });
    return samplers;
}

async function bench(o) {
    const started = Date.now();
    const back = await startServers(o);
    let fleet = null;
    try {
        // Enough for every game the run could play, whatever the fee.
        const players = await seedPlayers(back.seedStore, o.connections, o.fee * 100 * 1000);
        const seededSeconds = (Date.now() - started) / 1000;
        await back.begin();
        fleet = new ClientFleet(o.clients, o.cores.clients);
        const table = { players: kPlayersPerTable, winners: o.winners, fee: o.fee };
        const seats = o.tables * kPlayersPerTable;
        const connected = await fleet.start({
            players,
            urls: back.urls,
            table,
            pace: o.pace,
            sitters: seats,
            together: o.together,
        });
        const connectedSeconds = (Date.now() - started) / 1000;

        // The players of the tables sit down all at once; the rest stay connected and idle.
        // The start (seating, every table's first turns) is measured apart from the steady play
        // that follows it.
        const postgres = back.postgresPort ? postgresPid(back.postgresPort) : null;
        const startSamplers = sample(back.pids, postgres);
        const playStart = Date.now();
        const sitting = await fleet.sit(o.sitPerSecond);
        const seatedAt = Date.now();
        const playing = sitting - (sitting % kPlayersPerTable);
        const over = () => {
            const { games, aborted } = fleet.progress();
            return games + aborted >= playing;
        };
        const warmEnd = seatedAt + Math.min(o.warmupSeconds, o.seconds) * 1000;
        while (Date.now() < warmEnd && !over()) await sleep(200);
        const startUse = usageOf(startSamplers);
        const startAcks = await fleet.split();
        const samplers = sample(back.pids, postgres);
        // Other work on the machine shows in the figures: its load is kept with them.
        const loadBefore = os.loadavg()[0];
        const endBy = warmEnd + Math.max(0, o.seconds - o.warmupSeconds) * 1000;
        while (Date.now() < endBy && !over()) await sleep(200);
        const playSeconds = (Date.now() - playStart) / 1000;
        const serverUse = usageOf(samplers);
        const loadAfter = os.loadavg()[0];
        const final = await fleet.finish();
        fleet = null;
        const { games } = final;
        const summary = {
            server: {
                database: back.kind,
                args: o.serverArgs,
                ...serverUse,
                start: startUse,
            },
            run: {
                processes: o.processes,
                via: o.processes > 0 ? o.via : null,
                seatsTogether: o.together,
                cores: o.cores,
                clients: final.clients.count,
                connections: connected,
                tables: o.tables,
                seated: sitting,
                sitPerSecond: o.sitPerSecond,
                sitSeconds: Math.round((seatedAt - playStart) / 100) / 10,
                fee: o.fee,
                winners: o.winners,
                delayMs: [o.pace.minMs, o.pace.maxMs],
                seedSeconds: Math.round(seededSeconds * 10) / 10,
                serverStartAndConnectSeconds: Math.round((connectedSeconds - seededSeconds) * 10) / 10,
                playSeconds: Math.round(playSeconds * 10) / 10,
                warmupSeconds: Math.round(startUse.seconds * 10) / 10,
                gamesEnded: games.length / kPlayersPerTable,
                tablesAborted: final.aborted / kPlayersPerTable,
                diceNotVerified: games.filter((g) => g.dice !== 'verified').length,
                clientLoopDelayP99Ms: final.clients.loopDelayP99MsMax,
                clientCpuPercentMax: final.clients.cpuPercentMax,
                machineLoad: [loadBefore, loadAfter].map((v) => Math.round(v * 10) / 10),
            },
            acks: final.acks,
            byEvent: final.byEvent,
            refusals: final.refusals,
            errors: final.errors,
            start: { acks: startAcks.acks, byEvent: startAcks.byEvent },
        };
        print(summary);
        if (o.json) fs.writeFileSync(o.json, `${JSON.stringify(summary, null, 2)}\n`);
        return summary;
    } finally {
        if (fleet) fleet.stop();
        await back.stop();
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
    ];
    if (server.postgres) {
        lines.push(
            `PostgreSQL (with its ${server.postgres.processes} processes): CPU ${server.start.postgres.cpuPercent} % ` +
                `in the first ${server.start.seconds} s, ${server.postgres.cpuPercent} % after them`,
        );
    }
    if (run.processes > 0) {
        for (const [name, u] of Object.entries(server.each)) {
            lines.push(
                `  ${name}: CPU ${u.cpuPercent} % (busiest second ${u.cpuPercentBusiestSecond} %), ` +
                    `RSS ${u.rssMbMax} MB at most`,
            );
        }
    }
    lines.push(
        `run: ${run.connections} connections in ${run.clients} client process(es), ` +
            `${run.seated} seated at ${run.tables} tables, ` +
            `delay ${run.delayMs[0]}-${run.delayMs[1]} ms, ${run.playSeconds} s of play, ` +
            `${run.gamesEnded} games ended, ${run.tablesAborted} tables aborted, ` +
            `client event loop delay p99 ${run.clientLoopDelayP99Ms} ms, busiest client CPU ${run.clientCpuPercentMax} %, ` +
            `machine load ${run.machineLoad.join(' to ')}`,
        '',
        `${'event'.padEnd(26)}${'count'.padStart(10)}${'median ms'.padStart(12)}` +
            `${'p99 ms'.padStart(10)}${'max ms'.padStart(10)}`,
    );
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

// Whether a run held its tables: every seat taken, no emit unanswered, and the p99
// acknowledgement after the start under the goal.
function held(summary, goalP99Ms) {
    const errors = Object.values(summary.errors).reduce((sum, n) => sum + n, 0);
    return (
        summary.run.seated === summary.run.tables * kPlayersPerTable &&
        errors === 0 &&
        summary.acks.p99Ms !== null &&
        summary.acks.p99Ms < goalP99Ms
    );
}

// One run as a child process of its own (a fresh back end and clients); resolves to its summary.
function runOnce(baseArgs, processes, tables, sitPerSecond) {
    const json = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-search-')), 'run.json');
    const args = [
        __filename,
        // The lone server is reached one way only.
        ...(processes === 0 ? withoutFlags(baseArgs, ['--via']) : baseArgs),
        '--processes',
        String(processes),
        '--tables',
        String(tables),
        '--connections',
        String(tables * kPlayersPerTable),
        '--json',
        json,
        // Each process takes its share of the arrivals.
        '--sit-per-second',
        String(sitPerSecond * Math.max(1, processes)),
    ];
    return new Promise((resolve, reject) => {
        // The run's own report goes to stderr; stdout keeps the search's table.
        const child = spawn(process.execPath, args, { stdio: ['ignore', process.stderr, process.stderr] });
        child.on('exit', (code) => {
            try {
                if (code !== 0) {
                    throw new Error(`a run of ${tables} tables on ${processes} process(es) failed (${code})`);
                }
                resolve(JSON.parse(fs.readFileSync(json, 'utf8')));
            } catch (err) {
                reject(err);
            } finally {
                fs.rmSync(path.dirname(json), { recursive: true, force: true });
            }
        });
    });
}

async function search(o, argv) {
    const baseArgs = withoutFlags(argv, kSearchFlags, ['--search']);
    const rows = [];
    for (const processes of o.processList) {
        const runs = [];
        let tables = o.tables * Math.max(1, processes);
        while (tables !== null && runs.length < o.searchRuns) {
            // A run that could not even be set up (connections that time out) held nothing.
            const summary = await runOnce(baseArgs, processes, tables, o.sitPerSecond).catch((err) => {
                console.error(`search: ${err.message}`);
                return null;
            });
            const run = summary
                ? { tables, held: held(summary, o.goalP99Ms), p99Ms: summary.acks.p99Ms, summary }
                : { tables, held: false, p99Ms: null, summary: null, failed: true };
            runs.push(run);
            console.error(
                `search: ${processes} process(es), ${tables} tables: ` +
                    `${run.failed ? 'the run failed' : `p99 ${run.p99Ms} ms`}, ${run.held ? 'held' : 'not held'}`,
            );
            tables = nextTables(runs, o.searchStep);
        }
        const best = runs.filter((r) => r.held).sort((a, b) => b.tables - a.tables)[0] ?? null;
        const firstFailed = runs.filter((r) => !r.held).sort((a, b) => a.tables - b.tables)[0] ?? null;
        rows.push({
            processes,
            tablesHeld: best?.tables ?? 0,
            p99MsHeld: best?.p99Ms ?? null,
            serverCpuPercentHeld: best?.summary.server.cpuPercent ?? null,
            postgresCpuPercentHeld: best?.summary.server.postgres?.cpuPercent ?? null,
            clientCpuPercentMaxHeld: best?.summary.run.clientCpuPercentMax ?? null,
            tablesFailed: firstFailed?.tables ?? null,
            p99MsFailed: firstFailed?.p99Ms ?? null,
            runs: runs.map((r) => ({
                tables: r.tables,
                held: r.held,
                p99Ms: r.p99Ms,
                machineLoad: r.summary?.run.machineLoad ?? null,
            })),
        });
    }
    const one = rows.find((r) => r.processes === 1);
    for (const row of rows) {
        row.ratioToOne = one && one.tablesHeld > 0 ? Math.round((row.tablesHeld / one.tablesHeld) * 100) / 100 : null;
    }
    const result = { goalP99Ms: o.goalP99Ms, via: o.via, cores: o.cores, rows };
    console.log(JSON.stringify(result));
    const lines = [
        `tables of four held with p99 acknowledgement under ${o.goalP99Ms} ms (connections via ${o.via})`,
        `${'processes'.padEnd(22)}${'held'.padStart(7)}${'p99 ms'.padStart(9)}${'servers CPU %'.padStart(15)}` +
            `${'PG CPU %'.padStart(10)}${'client CPU %'.padStart(14)}${'x of 1'.padStart(8)}` +
            `${'failed at'.padStart(11)}${'p99 ms'.padStart(9)}`,
    ];
    const text = (v) => (v === null || v === undefined ? '-' : String(v));
    for (const row of rows) {
        lines.push(
            `${(row.processes === 0 ? 'lone server, no Redis' : String(row.processes)).padEnd(22)}` +
                `${text(row.tablesHeld).padStart(7)}${text(row.p99MsHeld).padStart(9)}` +
                `${text(row.serverCpuPercentHeld).padStart(15)}${text(row.postgresCpuPercentHeld).padStart(10)}` +
                `${text(row.clientCpuPercentMaxHeld).padStart(14)}${text(row.ratioToOne).padStart(8)}` +
                `${text(row.tablesFailed).padStart(11)}${text(row.p99MsFailed).padStart(9)}`,
        );
    }
    lines.push('', 'every run (tables: p99 ms, machine load during the measured window):');
    for (const row of rows) {
        const runs = row.runs.map((r) =>
            r.machineLoad
                ? `${r.tables}: ${r.p99Ms}${r.held ? '' : ' (not held)'} [${r.machineLoad.join('-')}]`
                : `${r.tables}: the run failed`,
        );
        lines.push(`  ${row.processes === 0 ? 'lone server' : `${row.processes} process(es)`}: ${runs.join(', ')}`);
    }
    console.log(lines.join('\n'));
    if (o.json) fs.writeFileSync(o.json, `${JSON.stringify(result, null, 2)}\n`);
}

async function main(argv) {
    const o = options(argv, { descriptorLimit: descriptorLimit() });
    if (o.search) await search(o, argv);
    else await bench(o);
}

if (require.main === module) {
    main(process.argv.slice(2)).catch((err) => {
        console.error(`bench-bots: ${err.stack || err}`);
        process.exit(1);
    });
}

module.exports = { held, options };
