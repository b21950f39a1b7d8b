'use strict';
// Pieces of the benches that spread over several processes: the stack (tools/stack) as a child
// with its processes' pids and ports, processes pinned to cores, and the bots spread over
// client processes (tools/lib/bench-client.js) whose figures are merged.

const { execFileSync, fork, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const { summarize } = require('./bot');

const kStack = path.join(__dirname, '..', 'stack');
const kClient = path.join(__dirname, 'bench-client.js');
const kStartTimeoutMs = 120000;
const kStopTimeoutMs = 20000;
const kHost = '127.0.0.1';

// "3-6,9" as [3, 4, 5, 6, 9]; an empty text as []. Throws on anything else.
function parseCores(text) {
    if (text === undefined || text === null || text === '') return [];
    const cores = [];
    for (const part of String(text).split(',')) {
        const range = /^([0-9]+)(?:-([0-9]+))?$/.exec(part.trim());
        if (!range) throw new Error(`"${text}" is no list of cores (like 3-6,9)`);
        const first = Number(range[1]);
        const last = range[2] === undefined ? first : Number(range[2]);
        if (last < first) throw new Error(`"${part}" counts down`);
        for (let core = first; core <= last; core++) if (!cores.includes(core)) cores.push(core);
    }
    return cores;
}

// Deals `count` players, numbered from 0, to `parts` clients in turn: [{ indices, sitting }],
// where a client's `sitting` are its first players among the `sitters` lowest numbers, the
// ones that sit down. Dealing in turn spreads the seated players evenly over the clients.
function dealPlayers(count, parts, sitters) {
    if (!(parts >= 1)) throw new Error('at least one client is needed');
    const shares = Array.from({ length: Math.min(parts, Math.max(count, 1)) }, () => ({ indices: [], sitting: 0 }));
    for (let i = 0; i < count; i++) {
        const share = shares[i % shares.length];
        share.indices.push(i);
        if (i < sitters) share.sitting += 1;
    }
    return shares;
}

// The url of player `i` of `count` urls: in turn, or `together` four in a row on one.
function urlIndex(i, count, together) {
    return (together ? Math.floor(i / 4) : i) % count;
}

// Binds every thread of process `pid` to `cores` (nothing when the list is empty).
function pin(pid, cores) {
    if (cores.length === 0) return;
    execFileSync('taskset', ['-a', '-p', '-c', cores.join(','), String(pid)], { stdio: 'ignore' });
}

function lines(stream, onLine) {
    readline.createInterface({ input: stream }).on('line', onLine);
}

// tools/stack with `processes` server processes and `serverArgs` passed to each, its own
// pieces (Redis, PostgreSQL, HAProxy) on `otherCores` and server process I on
// serverCores[I - 1] (round the list when it is shorter). `onLine(line)` sees every line it
// writes. Resolves once it serves: { url, database, redis, redisPid, haproxyPid, processes:
// [{ index, pid, port, url }], restart(i), stop(), log }.
async function startStack({ processes, serverArgs = [], serverCores = [], otherCores = [], onLine = () => {} }) {
    const args = [kStack, '--processes', String(processes), ...serverArgs];
    const child =
        otherCores.length > 0
            ? spawn('taskset', ['-c', otherCores.join(','), process.execPath, ...args], {
                  stdio: ['pipe', 'pipe', 'pipe'],
              })
            : spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const stack = {
        child,
        url: null,
        database: null,
        redis: null,
        redisPid: null,
        haproxyPid: null,
        processes: Array.from({ length: processes }, (_, i) => ({ index: i + 1, pid: null, port: null, url: null })),
        log: [],
        waiters: [],
    };
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal || code)));
    const onStackLine = (line) => {
        stack.log.push(line);
        if (stack.log.length > 2000) stack.log.splice(0, 1000);
        onLine(line);
        let m;
        if ((m = /^redis pid ([0-9]+) port ([0-9]+)/.exec(line))) {
            stack.redisPid = Number(m[1]);
            stack.redis = `redis://${kHost}:${m[2]}`;
        } else if ((m = /^database (postgres\S+)$/.exec(line))) {
            stack.database = m[1];
        } else if ((m = /^process ([0-9]+) pid ([0-9]+) port ([0-9]+)$/.exec(line))) {
            const entry = stack.processes[Number(m[1]) - 1];
            entry.pid = Number(m[2]);
            entry.port = Number(m[3]);
            entry.url = `http://${kHost}:${entry.port}`;
            if (serverCores.length > 0) pin(entry.pid, [serverCores[(entry.index - 1) % serverCores.length]]);
        } else if ((m = /^process ([0-9]+) (exited|stopped)/.exec(line))) {
            stack.processes[Number(m[1]) - 1].pid = null;
        } else if ((m = /^haproxy pid ([0-9]+)$/.exec(line))) {
            stack.haproxyPid = Number(m[1]);
        } else if ((m = /^stack listening on (http:\/\/\S+)\/api\//.exec(line))) {
            stack.url = m[1];
        }
        stack.waiters = stack.waiters.filter((w) => !w(line));
    };
    lines(child.stdout, onStackLine);
    lines(child.stderr, onStackLine);
    // Resolves once `test(line)` holds for a later line; rejects when the stack ends first.
    const waitFor = (test, what, timeoutMs = kStartTimeoutMs) =>
        new Promise((resolve, reject) => {
            const timer = setTimeout(
                () => reject(new Error(`no ${what}:\n${stack.log.slice(-40).join('\n')}`)),
                timeoutMs,
            );
            stack.waiters.push((line) => {
                if (!test(line)) return false;
                clearTimeout(timer);
                resolve(line);
                return true;
            });
            exited.then((how) => {
                clearTimeout(timer);
                reject(new Error(`the stack ended (${how}) before ${what}:\n${stack.log.slice(-40).join('\n')}`));
            });
        });
    stack.waitFor = waitFor;
    stack.restart = async (index) => {
        const started = waitFor(
            (line) => new RegExp(`^process ${index} pid [0-9]+ port`).test(line),
            `process ${index}`,
        );
        child.stdin.write(`restart ${index}\n`);
        await started;
    };
    stack.stop = async () => {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), kStopTimeoutMs);
        await exited;
        clearTimeout(timer);
    };
    try {
        await waitFor((line) => /^stack listening on /.test(line), 'stack listening');
    } catch (err) {
        await stack.stop();
        throw err;
    }
    return stack;
}

// A scratch data folder next to a PostgreSQL database that others already serve (seeding
// players into a running stack), shaped like scratchStore()'s stores.
function sharedStore(url) {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-fleet-'));
    return { data, url, drop: async () => fs.rmSync(data, { recursive: true, force: true }) };
}

// Bots spread over `count` client processes, each bound to `cores`. Messages go both ways
// over the fork channel (see bench-client.js).
class ClientFleet {
    constructor(count, cores = []) {
        this.clients = [];
        this.games = 0;
        this.aborted = 0;
        for (let i = 0; i < count; i++) {
            const child = fork(kClient, [], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
            pin(child.pid, cores);
            const client = { child, waiting: new Map(), progress: { games: 0, aborted: 0 }, exited: false };
            child.on('message', (message) => this.heard(client, message));
            child.on('exit', (code, signal) => {
                client.exited = true;
                for (const [, { reject }] of client.waiting) reject(new Error(`a client ended (${signal || code})`));
                client.waiting.clear();
            });
            this.clients.push(client);
        }
    }

    heard(client, message) {
        if (message.type === 'progress') {
            client.progress = { games: message.games, aborted: message.aborted };
            return;
        }
        const key = message.type === 'failed' ? client.asked : message.type;
        const waiter = client.waiting.get(key);
        if (!waiter) return;
        client.waiting.delete(key);
        if (message.type === 'failed') waiter.reject(new Error(message.message));
        else waiter.resolve(message);
    }

    ask(client, message, answer) {
        return new Promise((resolve, reject) => {
            if (client.exited) {
                reject(new Error('a client has ended'));
                return;
            }
            client.asked = answer;
            client.waiting.set(answer, { resolve, reject });
            client.child.send(message);
        });
    }

    // Connects and registers the players (`players[i]` to urls[i % urls.length], or with
    // `together` each four in a row to one url: those that sit down one after the other, and
    // so most often at one table); the `sitters` lowest numbered sit down on sit(). Resolves to
    // the number connected.
    async start({ players, urls, table, pace, sitters, together = false }) {
        const shares = dealPlayers(players.length, this.clients.length, sitters);
        const ready = await Promise.all(
            shares.map((share, k) =>
                this.ask(
                    this.clients[k],
                    {
                        type: 'start',
                        players: share.indices.map((i) => ({
                            ...players[i],
                            url: urls[urlIndex(i, urls.length, together)],
                        })),
                        sitting: share.sitting,
                        table,
                        pace,
                    },
                    'ready',
                ),
            ),
        );
        return ready.reduce((sum, r) => sum + r.connected, 0);
    }

    // Resolves to the number of players given a seat, once every seat was asked for: all at
    // once, or `perSecond` a second over all the clients.
    async sit(perSecond = 0) {
        const each = perSecond / this.clients.length;
        const seated = await Promise.all(
            this.clients.map((c) => this.ask(c, { type: 'sit', perSecond: each }, 'seated')),
        );
        return seated.reduce((sum, r) => sum + r.seated, 0);
    }

    // Players whose game ended and players whose table was called off, so far.
    progress() {
        let games = 0;
        let aborted = 0;
        for (const c of this.clients) {
            games += c.progress.games;
            aborted += c.progress.aborted;
        }
        return { games, aborted };
    }

    // The figures so far as one summary; the times start afresh.
    async split() {
        const parts = await Promise.all(this.clients.map((c) => this.ask(c, { type: 'split' }, 'split')));
        return summarize(parts.map((p) => p.raw));
    }

    // The figures since the last split and the clients' own load; the clients end.
    async finish() {
        const parts = await Promise.all(this.clients.map((c) => this.ask(c, { type: 'finish' }, 'final')));
        return mergeFinals(parts);
    }

    stop() {
        for (const c of this.clients) if (!c.exited) c.child.kill('SIGKILL');
    }
}

// The clients' last reports as one: the times pooled, the games counted, the busiest client's
// processor use and event loop delay.
function mergeFinals(parts) {
    return {
        ...summarize(parts.map((p) => p.raw)),
        games: parts.flatMap((p) => p.games),
        aborted: parts.reduce((sum, p) => sum + p.aborted, 0),
        clients: {
            count: parts.length,
            cpuPercentMax: Math.max(0, ...parts.map((p) => p.cpuPercent)),
            loopDelayP99MsMax: Math.max(0, ...parts.map((p) => p.loopDelayP99Ms)),
        },
    };
}

module.exports = { ClientFleet, dealPlayers, mergeFinals, parseCores, pin, sharedStore, startStack, urlIndex };

// The next number of tables to try in a search for the most a configuration holds, from the
// runs so far ([{ tables, held }] in the order run): twice the last held number until one
// fails, then halfway between the largest held and the smallest failed, in steps of `step`.
// Null once the two are a step (or a tenth of the held number) apart, or nothing holds even
// `step` tables.
function nextTables(runs, step) {
    const held = runs.filter((r) => r.held).map((r) => r.tables);
    const failed = runs.filter((r) => !r.held).map((r) => r.tables);
    const most = held.length ? Math.max(...held) : null;
    const least = failed.length ? Math.min(...failed) : null;
    const rounded = (n) => Math.max(step, Math.round(n / step) * step);
    if (least === null) return rounded(most * 2);
    if (most === null) {
        if (least <= step) return null;
        return rounded(least / 2) < least ? rounded(least / 2) : null;
    }
    if (least - most <= Math.max(step, most / 10)) return null;
    const middle = rounded((most + least) / 2);
    return middle > most && middle < least ? middle : null;
}

// `argv` without the flags in `drop` (each with its value, unless it is in `bare`, a flag
// without one); both "--flag value" and "--flag=value" forms go.
function withoutFlags(argv, drop, bare = []) {
    const out = [];
    for (let i = 0; i < argv.length; i++) {
        const name = argv[i].replace(/=.*$/, '');
        if (!drop.includes(name)) {
            out.push(argv[i]);
            continue;
        }
        if (!argv[i].includes('=') && !bare.includes(name)) i++;
    }
    return out;
}

module.exports.nextTables = nextTables;
module.exports.withoutFlags = withoutFlags;
