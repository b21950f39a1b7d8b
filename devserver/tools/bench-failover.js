#!/usr/bin/env node
'use strict';
// Fail-over of a stack of processes under play: a stack of 3 (tools/stack) with a short table
// lease, bots at public tables of four through the balancer, and K times: the owner of a
// running table (its lease in Redis) killed with SIGKILL, the time until that table plays again
// (the first prompt or roll of it that reaches any of its players), and the process started
// again. The bots of a lost connection connect again through the balancer, send "join" and
// "join_previous" and play on; a bot whose game ended sits down again. At the end the money is
// checked: every balance the sum of its ledger rows, and the balances plus the fees held by
// tables in play equal to what was seeded. Prints the times (median, worst, every sample) as
// JSON and as a table.
//   node tools/bench-failover.js [--kills 20] [--tables 12] [--processes 3] [--lease-ms 2000]
//       [--min-delay-ms 200] [--max-delay-ms 400] [--fee 10] [--settle-ms 3000]
//       [--timeout-ms 30000] [--cluster vexo] [--server-arg ARG]... [--json FILE]

const fs = require('node:fs');
const { performance } = require('node:perf_hooks');
const { parseArgs } = require('node:util');

const pg = require('pg');
const { createClient } = require('redis');
const { io } = require('socket.io-client');

const { auditLedger } = require('./lib/audit');
const { Bot, Recorder, connect, figures } = require('./lib/bot');
const { sharedStore, startStack } = require('./lib/fleet');
const { seedPlayers } = require('./lib/load');

const kPlayersPerTable = 4;
const kPlayEvents = ['make_diceroll', 'make_move', 'dice_rolled'];
const kReconnectPauseMs = 100;
const kSitAgainMs = 300;
const kPlayingWithinMs = 3000;
const kCommissionPercent = 10;
const kRejoinAsks = 10;
const kRejoinPauseMs = 500;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function options(argv) {
    const { values } = parseArgs({
        args: argv,
        options: {
            kills: { type: 'string', default: '20' },
            tables: { type: 'string', default: '12' },
            processes: { type: 'string', default: '3' },
            'lease-ms': { type: 'string', default: '2000' },
            'min-delay-ms': { type: 'string', default: '200' },
            'max-delay-ms': { type: 'string', default: '400' },
            fee: { type: 'string', default: '10' },
            'settle-ms': { type: 'string', default: '3000' },
            'timeout-ms': { type: 'string', default: '30000' },
            cluster: { type: 'string', default: 'vexo' },
            'server-arg': { type: 'string', multiple: true, default: [] },
            json: { type: 'string' },
        },
    });
    const whole = (name) => {
        if (!/^[0-9]+$/.test(values[name])) throw new Error(`--${name} needs a whole number, got "${values[name]}"`);
        return Number(values[name]);
    };
    const o = {
        kills: whole('kills'),
        tables: whole('tables'),
        processes: whole('processes'),
        leaseMs: whole('lease-ms'),
        pace: { minMs: whole('min-delay-ms'), maxMs: whole('max-delay-ms') },
        fee: whole('fee'),
        settleMs: whole('settle-ms'),
        timeoutMs: whole('timeout-ms'),
        cluster: values.cluster,
        serverArgs: values['server-arg'],
        json: values.json ?? null,
    };
    if (o.processes < 2) throw new Error('a fail-over needs --processes 2 or more');
    if (o.tables < 1) throw new Error('--tables needs 1 or more');
    if (o.pace.maxMs < o.pace.minMs) throw new Error('--max-delay-ms is below --min-delay-ms');
    if (!/^[A-Za-z0-9_-]{1,32}$/.test(o.cluster)) throw new Error(`--cluster "${o.cluster}" is no name`);
    return o;
}

// The bots and what they saw: the last play of each room, and the first play of watched rooms
// after a moment.
class Players {
    constructor(url, recorder, table, pace) {
        this.url = url;
        this.recorder = recorder;
        this.table = table;
        this.pace = pace;
        this.bots = [];
        this.lastPlay = new Map();
        this.watch = null;
        this.reconnecting = 0;
        this.sitting = true;
        this.rejoins = { total: 0, seated: 0, resumed: 0, askedAgain: 0 };
    }

    async add(player) {
        const bot = new Bot({
            socket: await connect(io, this.url),
            token: player.token,
            userId: player.id,
            table: this.table,
            pace: this.pace,
            recorder: this.recorder,
            onPush: (event, payload) => this.pushed(event, payload),
            onGame: () => this.sitAgain(bot),
            onAbort: () => this.sitAgain(bot),
            onLost: () => this.reconnect(bot),
        });
        this.bots.push(bot);
        if (!(await bot.register())) throw new Error(`player ${player.id} could not register`);
        return bot;
    }

    pushed(event, payload) {
        if (!kPlayEvents.includes(event) || payload?.room === undefined) return;
        const room = String(payload.room);
        const now = performance.now();
        this.lastPlay.set(room, now);
        if (this.watch && this.watch.rooms.has(room) && !this.watch.firstPlay.has(room)) {
            this.watch.firstPlay.set(room, now);
        }
    }

    // Rooms played within the last `withinMs`.
    playing(withinMs) {
        const since = performance.now() - withinMs;
        return [...this.lastPlay].filter(([, at]) => at >= since).map(([room]) => room);
    }

    // A bot without a table sits down again after a pause, and again while it is told to try
    // again later.
    sitAgain(bot) {
        if (!this.sitting) return;
        setTimeout(
            async () => {
                if (!this.sitting || bot.stopped || bot.dropped || bot.room !== null) return;
                if (!(await bot.sit()) && /try again later/i.test(bot.refusal ?? '')) this.sitAgain(bot);
            },
            kSitAgainMs * (1 + Math.random()),
        );
    }

    // A lost connection: a new one through the balancer (tried until one opens), then the
    // seat taken up again; a bot no longer seated at a game sits down anew.
    async reconnect(bot) {
        bot.drop();
        this.reconnecting += 1;
        try {
            let socket = null;
            while (!socket && !bot.stopped) {
                socket = await connect(io, this.url).catch(() => null);
                if (!socket) await sleep(kReconnectPauseMs);
            }
            if (!socket) return;
            if (bot.stopped) {
                socket.disconnect();
                return;
            }
            let { joined, previous } = await bot.rejoin(socket);
            // A seat whose table is being taken over is not to be had for a moment: asked
            // again, as a player would, for a few lease times.
            for (let ask = 0; ask < kRejoinAsks && seatedWithoutGame(joined, previous) && !bot.stopped; ask++) {
                this.rejoins.askedAgain += 1;
                await sleep(kRejoinPauseMs);
                ({ joined, previous } = await bot.rejoin(socket));
            }
            this.rejoins.total += 1;
            if (joined?.status === 1 && joined.joined > 0) this.rejoins.seated += 1;
            if (previous?.status === 1 && previous.game_started) {
                this.rejoins.resumed += 1;
            } else {
                bot.room = null;
                this.sitAgain(bot);
            }
        } finally {
            this.reconnecting -= 1;
        }
    }

    stop() {
        this.sitting = false;
        for (const bot of this.bots) bot.stop();
    }
}

// "join" gave a seat but "join_previous" no started game.
function seatedWithoutGame(joined, previous) {
    return joined?.status === 1 && joined.joined > 0 && !(previous?.status === 1 && previous.game_started);
}

// Room -> owner's pid of every live table, from the leases.
async function owners(redis, cluster) {
    const rooms = await redis.sMembers(`${cluster}:tables`);
    if (rooms.length === 0) return new Map();
    const leases = await redis.mGet(rooms.map((room) => `${cluster}:lease:table:${room}`));
    const found = new Map();
    rooms.forEach((room, i) => {
        const owner = leases[i]?.split(' ')[0];
        const pid = Number(owner?.slice(owner.lastIndexOf('.') + 1));
        if (Number.isInteger(pid) && pid > 0) found.set(room, pid);
    });
    return found;
}

// The money, read in one snapshot.
async function checkMoney(database, seededPaise) {
    const client = new pg.Client({ connectionString: database });
    await client.connect();
    try {
        await client.query('BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY');
        const audit = await auditLedger(client, { seededPaise, commissionPercent: kCommissionPercent });
        await client.query('COMMIT');
        return audit;
    } finally {
        await client.end();
    }
}

async function until(test, timeoutMs, everyMs = 20) {
    const end = performance.now() + timeoutMs;
    while (performance.now() < end) {
        if (test()) return true;
        await sleep(everyMs);
    }
    return test();
}

async function failover(o) {
    const serverArgs = [
        '--lease-ms',
        String(o.leaseMs),
        '--cluster',
        o.cluster,
        '--commission',
        String(kCommissionPercent),
    ];
    const takeovers = [];
    const stack = await startStack({
        processes: o.processes,
        serverArgs: [...serverArgs, ...o.serverArgs],
        onLine: (line) => {
            const m = /taken over by (\S+) with token ([0-9]+), ([0-9]+) ms after/.exec(line);
            if (m) takeovers.push({ owner: m[1], afterWriteMs: Number(m[3]), line });
        },
    });
    const seedStore = sharedStore(stack.database);
    const redis = createClient({ url: stack.redis });
    redis.on('error', () => {});
    let players = null;
    try {
        await redis.connect();
        const depositPaise = o.fee * 100 * 1000;
        const seeded = await seedPlayers(seedStore, o.tables * kPlayersPerTable, depositPaise);
        const seededPaise = seeded.length * depositPaise;
        const recorder = new Recorder();
        const table = { players: kPlayersPerTable, winners: 1, fee: o.fee };
        players = new Players(stack.url, recorder, table, o.pace);
        for (const player of seeded) await players.add(player);
        await Promise.all(players.bots.map((bot) => bot.sit().then((sat) => sat || players.sitAgain(bot))));

        const samples = [];
        for (let kill = 0; kill < o.kills; kill++) {
            // A table that plays now, on a process of the stack.
            const live = new Map(stack.processes.filter((p) => p.pid).map((p) => [p.pid, p]));
            let target = null;
            const looked = await until(
                () => players.reconnecting === 0 && players.playing(1000).length > 0,
                o.timeoutMs,
            );
            if (looked) {
                const byRoom = await owners(redis, o.cluster);
                const candidates = players.playing(1000).filter((room) => live.has(byRoom.get(room)));
                if (candidates.length > 0) {
                    const room = candidates[Math.floor(Math.random() * candidates.length)];
                    const pid = byRoom.get(room);
                    const rooms = new Set(players.playing(kPlayingWithinMs).filter((r) => byRoom.get(r) === pid));
                    target = { room, pid, process: live.get(pid).index, rooms };
                }
            }
            if (!target) throw new Error(`kill ${kill + 1}: no running table with an owner in the stack`);
            players.watch = { rooms: target.rooms, firstPlay: new Map() };
            const killedAt = performance.now();
            process.kill(target.pid, 'SIGKILL');
            const played = await until(() => players.watch.firstPlay.has(target.room), o.timeoutMs);
            const others = await until(
                () => [...target.rooms].every((r) => players.watch.firstPlay.has(r)),
                played ? o.leaseMs : 0,
            );
            const times = [...target.rooms].map((r) => players.watch.firstPlay.get(r)).filter((t) => t !== undefined);
            const sample = {
                kill: kill + 1,
                process: target.process,
                room: target.room,
                ms: played ? Math.round(players.watch.firstPlay.get(target.room) - killedAt) : null,
                tablesOfTheProcess: target.rooms.size,
                tablesPlayingAgain: times.length,
                worstOfTheProcessMs: times.length ? Math.round(Math.max(...times) - killedAt) : null,
                allOfTheProcess: others,
            };
            samples.push(sample);
            console.error(
                `kill ${sample.kill}: process ${sample.process}, table ${sample.room} plays again after ` +
                    `${sample.ms === null ? 'no play' : `${sample.ms} ms`} (${sample.tablesPlayingAgain} of ` +
                    `${sample.tablesOfTheProcess} tables of the process, the last after ${sample.worstOfTheProcessMs} ms)`,
            );
            players.watch = null;
            await stack.restart(target.process);
            await sleep(o.settleMs);
        }
        players.sitting = false;
        players.stop();
        // The last steps that were on their way land before the money is read.
        await sleep(1000);
        const money = await checkMoney(stack.database, seededPaise);
        const ms = samples.map((s) => s.ms).filter((v) => v !== null);
        const times = figures(ms);
        const sorted = [...ms].sort((a, b) => a - b);
        const summary = {
            stack: { processes: o.processes, leaseMs: o.leaseMs, delayMs: [o.pace.minMs, o.pace.maxMs] },
            tables: o.tables,
            kills: samples.length,
            playingAgain: ms.length,
            medianMs: times.medianMs,
            worstMs: times.maxMs,
            samplesMs: sorted,
            samples,
            takeovers: takeovers.length,
            rejoins: players.rejoins,
            acks: recorder.summary(),
            money,
        };
        print(summary);
        if (o.json) fs.writeFileSync(o.json, `${JSON.stringify(summary, null, 2)}\n`);
        return summary.playingAgain === summary.kills && money.ok;
    } finally {
        if (players) players.stop();
        await redis.quit().catch(() => {});
        await stack.stop();
        await seedStore.drop();
    }
}

function print(summary) {
    console.log(JSON.stringify(summary));
    const lines = [
        `stack of ${summary.stack.processes}, lease ${summary.stack.leaseMs} ms, ${summary.tables} tables of four, ` +
            `bots' delay ${summary.stack.delayMs[0]}-${summary.stack.delayMs[1]} ms`,
        `${summary.kills} kills, ${summary.playingAgain} tables played again; from the kill to the first play: ` +
            `median ${summary.medianMs} ms, worst ${summary.worstMs} ms`,
        `takeovers logged ${summary.takeovers}; rejoins ${summary.rejoins.total} (${summary.rejoins.seated} still seated, ` +
            `${summary.rejoins.resumed} back in their game, ${summary.rejoins.askedAgain} asked again)`,
        '',
        `${'kill'.padStart(4)}${'process'.padStart(9)}${'table'.padStart(10)}${'ms'.padStart(8)}` +
            `${'tables of the process'.padStart(23)}${'last ms'.padStart(9)}`,
    ];
    for (const s of summary.samples) {
        lines.push(
            `${String(s.kill).padStart(4)}${String(s.process).padStart(9)}${s.room.padStart(10)}` +
                `${String(s.ms ?? '-').padStart(8)}${`${s.tablesPlayingAgain}/${s.tablesOfTheProcess}`.padStart(23)}` +
                `${String(s.worstOfTheProcessMs ?? '-').padStart(9)}`,
        );
    }
    const { acks, refusals, errors } = summary.acks;
    lines.push(
        '',
        `acknowledgements: ${acks.count}, median ${acks.medianMs} ms, p99 ${acks.p99Ms} ms, max ${acks.maxMs} ms`,
    );
    const counted = (title, map) => {
        const entries = Object.entries(map);
        lines.push(`${title}: ${entries.length === 0 ? 'none' : ''}`);
        for (const [what, n] of entries) lines.push(`  ${n} x ${what}`);
    };
    counted('refusals', refusals);
    counted('errors', errors);
    const { money } = summary;
    lines.push(
        `money: ${money.ok ? 'exact' : 'WRONG'}: balances ${money.figures.balancesPaise} paise + ` +
            `${money.figures.inPlayPaise} in play at ${money.figures.tablesInPlay} table(s), ` +
            `${money.figures.seededPaise} seeded`,
    );
    for (const problem of money.problems) lines.push(`  ${problem}`);
    console.log(lines.join('\n'));
}

if (require.main === module) {
    failover(options(process.argv.slice(2))).then(
        (ok) => process.exit(ok ? 0 : 1),
        (err) => {
            console.error(`bench-failover: ${err.stack || err}`);
            process.exit(1);
        },
    );
}

module.exports = { options, owners };
