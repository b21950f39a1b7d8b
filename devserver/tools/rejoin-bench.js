#!/usr/bin/env node
'use strict';
// Rejoin time after a cut link: a back end on scratch data, pairs of desktop clients in headless
// autoplay at two-seat public tables, the realtime connection of the first client of each pair
// through the fault proxy. Mid-game the proxy cuts that link for --cut-ms; the figure is the time
// from the end of the cut (the proxy's answer) to the client's first frame drawn after the rejoin
// restored the board (its "rejoined" event). Games are played until --cuts cuts were made, at
// most --cuts-per-game in one game.
//   node tools/rejoin-bench.js --client PATH [--cuts 20] [--cut-ms 5000] [--cuts-per-game 2]
//       [--pairs 4] [--time-scale 4] [--gap-ms 3000]
// Prints one JSON line: the median and p99 of the rejoin times, the cuts with no rejoin seen,
// and the cuts whose game did not end normally (a client failed, or no outcome line).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { parseArgs } = require('node:util');

const { figures } = require('./lib/bot');
const { scratchStore, startBackEnd } = require('./lib/load');
const { startProxy } = require('./lib/proxy');

const kOtp = '424242';
const kFee = 10;
const kFirstMobile = 9812000001;
// How long after a cut ended a rejoin may come before the cut counts as not rejoined.
const kRejoinWaitMs = 30000;
const kRunTimeoutSeconds = 300;
const kTailChars = 2000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function options(argv) {
    const { values } = parseArgs({
        args: argv,
        options: {
            client: { type: 'string' },
            cuts: { type: 'string', default: '20' },
            'cut-ms': { type: 'string', default: '5000' },
            'cuts-per-game': { type: 'string', default: '2' },
            pairs: { type: 'string', default: '4' },
            'time-scale': { type: 'string', default: '4' },
            'gap-ms': { type: 'string', default: '3000' },
        },
    });
    if (!values.client) throw new Error('give --client PATH');
    const whole = (name) => {
        const n = Number(values[name]);
        if (!Number.isInteger(n) || n < 1) throw new Error(`--${name} must be a positive whole number`);
        return n;
    };
    return {
        client: values.client,
        cuts: whole('cuts'),
        cutMs: whole('cut-ms'),
        cutsPerGame: whole('cuts-per-game'),
        pairs: whole('pairs'),
        timeScale: Number(values['time-scale']),
        gapMs: whole('gap-ms'),
    };
}

// One client process for one game: { events(), log(), done } where `done` resolves to
// { code, outcome, stderr }.
function runClient(o, { mobile, home, api, socketUrl }) {
    for (const dir of ['home', 'config', 'data']) fs.mkdirSync(path.join(home, dir), { recursive: true });
    const args = [
        '--headless',
        '--autoplay',
        '--fast',
        '--report-events',
        '--time-scale',
        String(o.timeScale),
        '--timeout',
        String(kRunTimeoutSeconds),
        '--mobile',
        mobile,
        '--otp',
        kOtp,
        '--table',
        'public',
        '--players',
        '2',
        '--fee',
        String(kFee),
    ];
    const env = {
        PATH: process.env.PATH,
        HOME: path.join(home, 'home'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_DATA_HOME: path.join(home, 'data'),
        VEXO_API_URL: api,
        VEXO_SOCKET_URL: socketUrl,
    };
    const child = spawn(o.client, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const events = [];
    let outcome = null;
    let stderr = '';
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
        let value;
        try {
            value = JSON.parse(line);
        } catch {
            return;
        }
        if (value && typeof value.event === 'string') events.push(value);
        else if (value && 'rank' in value) outcome = value;
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => (stderr = (stderr + text).slice(-kTailChars)));
    const done = new Promise((resolve) => {
        child.on('close', (code, signal) => resolve({ code: code ?? signal, outcome, stderr }));
    });
    const logFile = path.join(home, 'data', 'vexo', 'vexo.log');
    return {
        events,
        done,
        exited: () => child.exitCode !== null || child.signalCode !== null,
        kill: () => child.kill('SIGKILL'),
        log: () => {
            try {
                return fs.readFileSync(logFile, 'utf8');
            } catch {
                return '';
            }
        },
    };
}

async function waitFor(condition, ms) {
    for (let waited = 0; waited < ms; waited += 100) {
        if (condition()) return true;
        await sleep(100);
    }
    return condition();
}

// Plays games with the pair until `quota` cuts were made; returns one record per cut.
async function runPair(o, server, workDir, index, quota) {
    const proxy = await startProxy(new URL(server.url).port);
    const cuts = [];
    try {
        for (let game = 0; cuts.length < quota; ++game) {
            const seats = [0, 1].map((seat) => {
                const mobile = String(kFirstMobile + 2 * index + seat);
                return runClient(o, {
                    mobile,
                    home: path.join(workDir, mobile),
                    api: server.api,
                    socketUrl: seat === 0 ? `http://127.0.0.1:${proxy.port}` : server.url,
                });
            });
            const [cut, other] = seats;
            const started = await waitFor(() => seats.every((s) => s.log().includes('online: startGame')), 120000);
            const thisGame = [];
            if (!started) for (const s of seats) s.kill();
            if (started) {
                await sleep(2000);
                while (thisGame.length < o.cutsPerGame && cuts.length + thisGame.length < quota && !cut.exited() && !other.exited()) {
                    const seen = cut.events.length;
                    const answer = await proxy.command(`cut ${o.cutMs}`);
                    const record = { pair: index, game, endMs: answer.ms, rejoinMs: null };
                    thisGame.push(record);
                    await waitFor(() => cut.events.slice(seen).some((e) => e.event === 'rejoined' && e.ms >= answer.ms) || cut.exited(), kRejoinWaitMs);
                    const rejoined = cut.events.slice(seen).find((e) => e.event === 'rejoined' && e.ms >= answer.ms);
                    if (rejoined) record.rejoinMs = rejoined.ms - answer.ms;
                    await sleep(o.gapMs);
                }
            }
            const results = await Promise.all(seats.map((s) => s.done));
            const normal = started && results.every((r) => r.code === 0 && r.outcome !== null);
            for (const record of thisGame) record.normal = normal;
            if (!normal) {
                for (const r of results) process.stderr.write(`pair ${index} game ${game}: exit ${r.code} ${r.stderr.trim()}\n`);
            }
            if (!started) throw new Error(`pair ${index}: game ${game} did not start`);
            cuts.push(...thisGame);
        }
    } finally {
        await proxy.stop();
    }
    return cuts;
}

async function bench(argv) {
    const o = options(argv);
    const store = await scratchStore('', 'vexo-rejoin-bench');
    const workDir = fs.mkdtempSync(path.join(store.data, 'clients-'));
    const server = await startBackEnd(store, ['--fixed-otp', kOtp, '--time-scale', String(o.timeScale), '--demo-balance', '100000']);
    try {
        const pairs = Math.min(o.pairs, o.cuts);
        const quotas = Array.from({ length: pairs }, (_, i) => Math.floor(o.cuts / pairs) + (i < o.cuts % pairs ? 1 : 0));
        const cuts = (await Promise.all(quotas.map((quota, i) => runPair(o, server, workDir, i, quota)))).flat();
        const rejoins = cuts.filter((c) => c.rejoinMs !== null).map((c) => c.rejoinMs);
        const times = figures(rejoins);
        process.stdout.write(
            `${JSON.stringify({
                cuts: cuts.length,
                cutMs: o.cutMs,
                timeScale: o.timeScale,
                rejoinMedianMs: times.medianMs,
                rejoinP99Ms: times.p99Ms,
                rejoinMaxMs: times.maxMs,
                notRejoined: cuts.length - rejoins.length,
                cutsWhoseGameDidNotEndNormally: cuts.filter((c) => !c.normal).length,
                rejoinMs: rejoins,
            })}\n`,
        );
    } finally {
        await server.stop();
        await store.drop();
    }
}

bench(process.argv.slice(2)).catch((err) => {
    process.stderr.write(`rejoin-bench: ${err.stack || err.message}\n`);
    process.exit(1);
});
