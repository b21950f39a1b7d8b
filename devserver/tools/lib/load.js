'use strict';
// Pieces of the load and soak tools: a scratch store (a data folder with PGlite, or a database
// of its own on a PostgreSQL server), players with balances and sessions written straight into
// it, the back end as a child process, and processor and memory samples of that process.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const accounts = require('../../lib/db/accounts');
const { openDatabase } = require('../../lib/db');
const { scratchPostgres } = require('../../testkit/scratch');

const kServer = path.join(__dirname, '..', '..', 'server.js');
const kClockTicksPerSecond = 100;
const kPageBytes = 4096;
const kPlayersPerTransaction = 200;
const kFirstMobile = 9300000000;
const kStartTimeoutMs = 60000;

// A fresh data folder and database: { data, url, drop() }. `url` names a PostgreSQL server
// on which a database of its own is made, or is empty for PGlite in the folder.
async function scratchStore(url, prefix = 'vexo-load') {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}-`));
    const removeData = () => fs.rmSync(data, { recursive: true, force: true });
    if (!url) return { data, url: null, drop: async () => removeData() };
    const scratch = await scratchPostgres(url, prefix.replace(/[^a-z0-9]/g, '_'));
    return {
        data,
        url: scratch.url,
        drop: async () => {
            await scratch.drop();
            removeData();
        },
    };
}

function openStore(store) {
    return openDatabase({ data: store.data, database: store.url, log: () => {} });
}

// `count` accounts, each opened with `depositPaise` as its welcome row (as a sign-in opens
// one) and a session: [{ id, mobile, token }]. Runs before the server opens the store, as
// PGlite serves one process at a time.
async function seedPlayers(store, count, depositPaise, nowMs = Date.now()) {
    const db = await openStore(store);
    const players = [];
    try {
        for (let first = 0; first < count; first += kPlayersPerTransaction) {
            const last = Math.min(count, first + kPlayersPerTransaction);
            const made = await db.transaction(async (tx) => {
                const batch = [];
                for (let i = first; i < last; i++) {
                    const mobile = String(kFirstMobile + i);
                    const user = await accounts.createUser(tx, { mobile, demoBalancePaise: depositPaise });
                    batch.push({ id: user.id, mobile, token: await accounts.openSession(tx, user.id, nowMs) });
                }
                return batch;
            });
            players.push(...made);
        }
    } finally {
        await db.close();
    }
    return players;
}

// The back end as a child process on a free loopback port, serving `store`: { url, pid,
// output(), stop() }. `args` are further server options, `nodeArgs` options of node itself
// (a processor profile: --cpu-prof --cpu-prof-dir DIR).
async function startBackEnd(store, args = [], nodeArgs = []) {
    const child = spawn(
        process.execPath,
        [
            ...nodeArgs,
            kServer,
            '--port',
            '0',
            '--data',
            store.data,
            ...(store.url ? ['--database', store.url] : []),
            ...args,
        ],
        { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    let output = '';
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
    const base = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`the server did not start:\n${output}`)), kStartTimeoutMs);
        child.stdout.setEncoding('utf8');
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (text) => (output += text));
        child.stdout.on('data', (text) => {
            output += text;
            const listening = /listening on (http:\/\/\S+\/api\/)/.exec(output);
            if (listening) {
                clearTimeout(timer);
                resolve(listening[1]);
            }
        });
        child.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`the server exited with ${code}:\n${output}`));
        });
    }).catch(async (err) => {
        if (child.exitCode === null) child.kill('SIGKILL');
        await exited;
        throw err;
    });
    return {
        api: base,
        url: base.replace(/\/api\/$/, ''),
        pid: child.pid,
        output: () => output,
        // Stops the server (SIGTERM: it closes the store; SIGKILL: a crash) and waits for it.
        async stop(signal = 'SIGTERM') {
            if (child.exitCode === null && child.signalCode === null) child.kill(signal);
            return exited;
        },
    };
}

// Processor seconds (user + system) and resident megabytes of a process, from /proc.
function usage(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return {
        atMs: Date.now(),
        cpuSeconds: (Number(fields[11]) + Number(fields[12])) / kClockTicksPerSecond,
        rssMb: (Number(fields[21]) * kPageBytes) / (1024 * 1024),
    };
}

// Samples a process once per `everyMs` until stopped; summary() gives its processor use in
// percent of one core over the whole span and its busiest interval, and its resident memory.
class UsageSampler {
    constructor(pid, everyMs = 1000) {
        this.pid = pid;
        this.samples = [usage(pid)];
        this.timer = setInterval(() => this.take(), everyMs);
    }

    take() {
        try {
            this.samples.push(usage(this.pid));
        } catch {
            // The process has gone; the samples so far stand.
        }
    }

    stop() {
        clearInterval(this.timer);
        this.take();
        return this.summary();
    }

    summary() {
        const first = this.samples[0];
        const last = this.samples[this.samples.length - 1];
        const percent = (a, b) => (b.atMs > a.atMs ? ((b.cpuSeconds - a.cpuSeconds) * 100000) / (b.atMs - a.atMs) : 0);
        let busiest = 0;
        for (let i = 1; i < this.samples.length; i++) {
            busiest = Math.max(busiest, percent(this.samples[i - 1], this.samples[i]));
        }
        const round = (v) => Math.round(v * 10) / 10;
        return {
            seconds: round((last.atMs - first.atMs) / 1000),
            cpuPercent: round(percent(first, last)),
            cpuPercentBusiestSecond: round(busiest),
            rssMbStart: round(first.rssMb),
            rssMbMax: round(Math.max(...this.samples.map((s) => s.rssMb))),
            rssMbEnd: round(last.rssMb),
        };
    }
}

// The pid of the PostgreSQL server that listens on `port` on this machine, or null.
function postgresPid(port) {
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry)) continue;
        let args;
        try {
            args = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
        } catch {
            continue;
        }
        if (!/(^|\/)postgres$/.test(args[0])) continue;
        const flag = args.indexOf('-p');
        if (flag >= 0 && args[flag + 1] === String(port)) return Number(entry);
    }
    return null;
}

function childrenOf(pid) {
    try {
        return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
    } catch {
        return [];
    }
}

// Processor use of a process and its children (a PostgreSQL server and its backends), those
// that come and go counted while they live: { seconds, cpuPercent, processes }.
class TreeSampler {
    constructor(pid, everyMs = 1000) {
        this.pid = pid;
        this.seen = new Map();
        this.startMs = Date.now();
        this.endMs = this.startMs;
        this.take(true);
        this.timer = setInterval(() => this.take(false), everyMs);
    }

    take(first) {
        this.endMs = Date.now();
        for (const pid of [this.pid, ...childrenOf(this.pid)]) {
            let now;
            try {
                now = usage(pid).cpuSeconds;
            } catch {
                continue;
            }
            const known = this.seen.get(pid);
            // A process born in the span counts from nothing.
            if (known) known.last = now;
            else this.seen.set(pid, { first: first ? now : 0, last: now });
        }
    }

    stop() {
        clearInterval(this.timer);
        this.take(false);
        let cpuSeconds = 0;
        for (const { first, last } of this.seen.values()) cpuSeconds += last - first;
        const spanMs = this.endMs - this.startMs;
        return {
            seconds: Math.round(spanMs / 100) / 10,
            cpuPercent: spanMs > 0 ? Math.round((cpuSeconds * 1000000) / spanMs) / 10 : 0,
            processes: this.seen.size,
        };
    }
}

module.exports = {
    scratchStore,
    openStore,
    postgresPid,
    seedPlayers,
    startBackEnd,
    TreeSampler,
    usage,
    UsageSampler,
    kFirstMobile,
};
