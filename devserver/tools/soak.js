#!/usr/bin/env node
'use strict';
// Soak run of the whole system: a back end on scratch data, many clients each playing a
// series of public games in a row (the clients at once), then the checks: every client run
// exited 0 and reported a verified game, no table is left running, every balance equals its
// ledger rows, no money was made or lost, and what each client says it won is what the
// ledger paid it.
//   node tools/soak.js --client PATH [--clients 40] [--games 10] [--winners 1] [--fee 10]
//       [--otp 123456] [--time-scale 10] [--timeout S] [--database URL] [--commission 10]
// The client is run as
//   PATH --headless --autoplay --fast --time-scale K --mobile NUMBER --otp CODE --table public
//        --players 4 --winners W --fee F [--timeout S]
// with a home folder of its own (so its stored session is reused from game to game) and the
// back end's addresses in VEXO_API_URL and VEXO_SOCKET_URL; it ends by printing one JSON line
// {"room":..., "rank":R, "amount":A, "dice":"verified"|...}.
// With --bare instead of --client, socket.io players of this process play through the bot
// of the load tools (accounts and sessions written into the database first), answering after
// --min-delay-ms to --max-delay-ms (20 to 120).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { io } = require('socket.io-client');

const { auditMoney, winningsByMobile } = require('./lib/audit');
const { Bot, Recorder, connect } = require('./lib/bot');
const { openStore, scratchStore, seedPlayers, startBackEnd, kFirstMobile } = require('./lib/load');

const kPlayers = 4;
// Rupees each account starts with: enough for every game of the run.
const kDemoBalanceRupees = 100000;
// A client run without its own --timeout is stopped after this long.
const kDefaultRunLimitSeconds = 900;
const kRunGraceSeconds = 30;
const kMaxSitTries = 50;
const kTailChars = 2000;
const kMaxListedLines = 20;

function options(argv) {
    const { values } = parseArgs({
        args: argv,
        options: {
            client: { type: 'string' },
            bare: { type: 'boolean', default: false },
            clients: { type: 'string', default: '40' },
            games: { type: 'string', default: '10' },
            winners: { type: 'string', default: '1' },
            fee: { type: 'string', default: '10' },
            otp: { type: 'string', default: '123456' },
            'time-scale': { type: 'string', default: '10' },
            timeout: { type: 'string' },
            database: { type: 'string', default: process.env.VEXO_TEST_DATABASE || '' },
            commission: { type: 'string', default: '10' },
            'min-delay-ms': { type: 'string', default: '20' },
            'max-delay-ms': { type: 'string', default: '120' },
        },
    });
    if (!values.bare && !values.client) throw new Error('give --client PATH or --bare');
    const whole = (name) => {
        const value = Number(values[name]);
        if (!Number.isInteger(value) || value < 1) {
            throw new Error(`--${name} needs a whole number, got "${values[name]}"`);
        }
        return value;
    };
    const o = {
        client: values.client ? path.resolve(values.client) : null,
        bare: values.bare,
        clients: whole('clients'),
        games: whole('games'),
        winners: whole('winners'),
        fee: whole('fee'),
        otp: values.otp,
        timeScale: Number(values['time-scale']),
        timeout: values.timeout === undefined ? null : whole('timeout'),
        database: values.database,
        commission: Number(values.commission),
        pace: { minMs: Number(values['min-delay-ms']), maxMs: Number(values['max-delay-ms']) },
    };
    if (!/^[0-9]{6}$/.test(o.otp)) throw new Error('--otp needs six digits');
    if (o.clients % kPlayers !== 0) {
        throw new Error(`--clients must be a multiple of ${kPlayers}: tables seat ${kPlayers}`);
    }
    if (o.client && !fs.existsSync(o.client)) throw new Error(`no client at ${o.client}`);
    return o;
}

// The last line of `text` that parses as a JSON object, or null.
function lastJsonLine(text) {
    const lines = text.split('\n').map((line) => line.trim()).filter(Boolean);
    for (let i = lines.length - 1; i >= 0; i--) {
        if (!lines[i].startsWith('{')) continue;
        try {
            const value = JSON.parse(lines[i]);
            if (value && typeof value === 'object' && !Array.isArray(value)) return value;
        } catch {
            // Not the result line.
        }
    }
    return null;
}

// One client process for one game: { code, result, stdout, stderr }.
function runClient(o, server, index, home) {
    const mobile = String(kFirstMobile + index);
    const args = [
        '--headless',
        '--autoplay',
        '--fast',
        '--time-scale',
        String(o.timeScale),
        '--mobile',
        mobile,
        '--otp',
        o.otp,
        '--table',
        'public',
        '--players',
        String(kPlayers),
        '--winners',
        String(o.winners),
        '--fee',
        String(o.fee),
        ...(o.timeout === null ? [] : ['--timeout', String(o.timeout)]),
    ];
    const env = {
        ...process.env,
        HOME: path.join(home, 'home'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        XDG_STATE_HOME: path.join(home, 'state'),
        VEXO_API_URL: server.api,
        VEXO_SOCKET_URL: server.url,
    };
    for (const dir of ['home', 'config', 'data', 'cache', 'state']) {
        fs.mkdirSync(path.join(home, dir), { recursive: true });
    }
    return new Promise((resolve) => {
        const child = spawn(o.client, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        let stderr = '';
        child.stdout.setEncoding('utf8');
        child.stderr.setEncoding('utf8');
        child.stdout.on('data', (text) => (stdout += text));
        child.stderr.on('data', (text) => (stderr = (stderr + text).slice(-kTailChars)));
        const limit = (o.timeout ?? kDefaultRunLimitSeconds) + kRunGraceSeconds;
        let killed = false;
        const watchdog = setTimeout(() => {
            killed = true;
            child.kill('SIGKILL');
        }, limit * 1000);
        child.on('error', (err) => (stderr += `\n${err.message}`));
        child.on('close', (code, signal) => {
            clearTimeout(watchdog);
            resolve({
                mobile,
                code: killed ? `killed after ${limit} s` : (code ?? signal),
                result: lastJsonLine(stdout),
                stderr: stderr.slice(-kTailChars),
            });
        });
    });
}

async function runProcessClients(o, server, workDir) {
    const runs = [];
    await Promise.all(
        Array.from({ length: o.clients }, async (_, index) => {
            const home = path.join(workDir, `client-${index}`);
            for (let game = 0; game < o.games; game++) {
                const run = await runClient(o, server, index, home);
                runs.push({ client: index, game, ...run });
                progress(runs.length, o);
            }
        }),
    );
    return runs;
}

function progress(done, o) {
    const total = o.clients * o.games;
    if (done % o.clients === 0 || done === total) process.stderr.write(`soak: ${done} of ${total} client games done\n`);
}

// The bare players: accounts seeded before the server starts, one bot each playing its games
// in a row. A table called off before it started is sat again.
async function runBareClients(o, server, players, recorder) {
    const runs = [];
    await Promise.all(
        players.map(async (player, index) => {
            let socket;
            try {
                socket = await connect(io, server.url);
            } catch (err) {
                runs.push({ client: index, game: 0, mobile: player.mobile, code: `no connection: ${err.message}` });
                return;
            }
            let settle = null;
            const bot = new Bot({
                socket,
                token: player.token,
                userId: player.id,
                table: { players: kPlayers, winners: o.winners, fee: o.fee },
                pace: o.pace,
                recorder,
                onGame: (result) => settle?.(result),
                onAbort: () => settle?.(null),
            });
            try {
                if (!(await bot.register())) throw new Error('join refused');
                for (let game = 0; game < o.games; game++) {
                    let result = null;
                    for (let tries = 0; result === null && tries < kMaxSitTries; tries++) {
                        const ended = new Promise((resolve) => (settle = resolve));
                        if (!(await bot.sit())) throw new Error('no seat given');
                        result = await ended;
                    }
                    runs.push({ client: index, game, mobile: player.mobile, code: result ? 0 : 'no game', result });
                    progress(runs.length, o);
                }
            } catch (err) {
                runs.push({ client: index, game: -1, mobile: player.mobile, code: err.message });
            } finally {
                bot.stop();
            }
        }),
    );
    return runs;
}

// Problems of the client runs: exit codes, result lines, and the prizes against the ledger.
function checkRuns(o, runs, won) {
    const problems = [];
    const reported = new Map();
    for (const run of runs) {
        const where = `client ${run.client} (${run.mobile}) game ${run.game}`;
        if (run.code !== 0) {
            problems.push(`${where}: exit ${run.code}${run.stderr ? `: ${run.stderr.trim().split('\n').pop()}` : ''}`);
            continue;
        }
        const r = run.result;
        if (!r) {
            problems.push(`${where}: no result line`);
            continue;
        }
        if (r.error !== undefined) problems.push(`${where}: error ${JSON.stringify(r.error)}`);
        if (r.dice !== 'verified') problems.push(`${where}: dice ${JSON.stringify(r.dice)}`);
        if (!Number.isInteger(r.rank) || r.rank < 1 || r.rank > kPlayers) problems.push(`${where}: rank ${r.rank}`);
        if (!Number.isFinite(r.amount) || r.amount < 0) problems.push(`${where}: amount ${r.amount}`);
        const sum = reported.get(run.mobile) ?? { paise: 0, games: 0 };
        sum.paise += Math.round(Number(r.amount) * 100);
        sum.games += 1;
        reported.set(run.mobile, sum);
    }
    const expected = o.clients * o.games;
    if (runs.length !== expected) problems.push(`${runs.length} client games run, ${expected} planned`);
    for (const [mobile, sum] of reported) {
        const ledger = won.get(mobile);
        if (!ledger) {
            problems.push(`${mobile}: no account`);
            continue;
        }
        if (ledger.prizePaise !== sum.paise || ledger.games !== sum.games) {
            problems.push(
                `${mobile}: reported ${sum.games} games won ${sum.paise} paise; ` +
                    `the ledger has ${ledger.games} finished games and ${ledger.prizePaise} paise`,
            );
        }
    }
    return problems;
}

async function soak(argv) {
    const o = options(argv);
    const started = Date.now();
    const store = await scratchStore(o.database, 'vexo-soak');
    const workDir = path.join(store.data, 'clients');
    let server = null;
    try {
        const players = o.bare ? await seedPlayers(store, o.clients, kDemoBalanceRupees * 100) : [];
        server = await startBackEnd(store, [
            '--fixed-otp',
            o.otp,
            '--time-scale',
            String(o.timeScale),
            '--demo-balance',
            String(kDemoBalanceRupees),
            '--commission',
            String(o.commission),
        ]);
        const recorder = new Recorder();
        const runs = o.bare
            ? await runBareClients(o, server, players, recorder)
            : await runProcessClients(o, server, workDir);
        const stopped = await server.stop();
        const serverLog = server.output();
        server = null;
        const db = await openStore(store);
        let audit;
        let won;
        try {
            audit = await auditMoney(db, { commissionPercent: o.commission });
            won = await winningsByMobile(db);
        } finally {
            await db.close();
        }
        const serverLines = serverLog.split('\n');
        const failures = serverLines.filter((line) => / failed|could not /.test(line));
        const refusals = serverLines.filter((line) => line.startsWith('realtime: refused '));
        // Refusals by event and reason, for the summary: "srever_time: Please join first" and the like.
        const refusalKinds = {};
        for (const line of refusals) {
            const kind = line.replace(/^realtime: refused "([^"]*)" from \S+: /, '$1: ');
            refusalKinds[kind] = (refusalKinds[kind] ?? 0) + 1;
        }
        const problems = [
            ...(stopped === 0 ? [] : [`the server exited with ${stopped}`]),
            ...checkRuns(o, runs, won),
            ...audit.problems,
            ...failures.slice(0, kMaxListedLines).map((line) => `server: ${line}`),
        ];
        if (o.bare) {
            // A bot only ever sends what its seat may send.
            const { errors, refusals: refused } = recorder.summary();
            for (const [what, n] of Object.entries({ ...errors, ...refused })) problems.push(`bots: ${n} x ${what}`);
        }
        const summary = {
            ok: problems.length === 0,
            seconds: Math.round((Date.now() - started) / 100) / 10,
            clients: o.bare ? 'bare' : o.client,
            games: runs.filter((r) => r.code === 0 && r.result).length,
            serverRefusals: refusals.length,
            serverRefusalKinds: refusalKinds,
            serverFailures: failures.length,
            ...audit.figures,
            acks: o.bare ? recorder.summary().acks : undefined,
            problems,
        };
        console.log(JSON.stringify(summary));
        console.log(
            `soak: ${summary.ok ? 'passed' : 'FAILED'} in ${summary.seconds} s: ${summary.games} client games, ` +
                `${audit.figures.tablesFinished} tables finished, ${audit.figures.tablesAborted} aborted, ` +
                `${audit.figures.accounts} accounts, ${refusals.length} refusals logged; paid in ${audit.figures.paidInPaise} paise, ` +
                `held ${audit.figures.balancesPaise}, commission ${audit.figures.commissionPaise}`,
        );
        for (const problem of problems) console.log(`  ${problem}`);
        return summary.ok;
    } finally {
        if (server) await server.stop();
        await store.drop();
    }
}

soak(process.argv.slice(2)).then(
    (ok) => process.exit(ok ? 0 : 1),
    (err) => {
        console.error(`soak: ${err.stack || err}`);
        process.exit(2);
    },
);
