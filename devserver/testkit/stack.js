'use strict';
// The back end as a stack of processes (tools/stack) from a test: Redis, PostgreSQL, N server
// processes and HAProxy, started with the test's flags; what the stack prints, parsed as it
// comes; a process killed, paused, woken or started again; SQL on the stack's database, reads
// of its Redis and checks of a table's money; and everything stopped and removed afterwards,
// also when a test fails (whatever is left when the test process exits is killed).

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const { scratchPostgres } = require('./scratch');

const kStack = path.join(__dirname, '..', 'tools', 'stack');
const kStartMs = 40000;
const kStopMs = 10000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function installed(program) {
    return ['/usr/bin', '/usr/sbin', '/bin', '/sbin', ...(process.env.PATH || '').split(':')].some((dir) =>
        fs.existsSync(path.join(dir, program)),
    );
}

function postgresInstalled() {
    if (process.env.VEXO_TEST_DATABASE) return true;
    const root = '/usr/lib/postgresql';
    return fs.existsSync(root) && fs.readdirSync(root).some((v) => fs.existsSync(path.join(root, v, 'bin', 'initdb')));
}

// Why a stack cannot run here, or false when it can: pass it as a test's `skip`.
function stackMissing() {
    const missing = [
        !installed('redis-server') && 'redis-server',
        !installed('haproxy') && 'haproxy',
        !postgresInstalled() && 'postgresql',
    ].filter(Boolean);
    return missing.length > 0 ? `not installed: ${missing.join(', ')} (Debian packages)` : false;
}

function alive(pid) {
    try {
        process.kill(pid, 0);
        return true;
    } catch {
        return false;
    }
}

// Stacks not yet stopped: killed outright if the test process exits first.
const running = new Set();
process.on('exit', () => {
    for (const stack of running) stack.killAll();
});

class Stack {
    constructor(child, scratch) {
        this.child = child;
        // A database made for this stack on VEXO_TEST_DATABASE's server, or null.
        this.scratch = scratch;
        this.output = '';
        this.lines = [];
        // By process index (from 0): { pid, port } of its latest start.
        this.processes = [];
        this.pids = new Set();
        this.paused = new Set();
        this.base = null;
        this.folder = null;
        this.database = null;
        this.redisUrl = null;
        this.redisPid = null;
        this.haproxyPid = null;
        this.waiters = [];
        this.pg = null;
        this.redisClient = null;
        this.stopped = false;
        this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal || code)));
        this.exited.then(() => this.wake());
        readline.createInterface({ input: child.stdout }).on('line', (line) => this.onLine(line));
        readline.createInterface({ input: child.stderr }).on('line', (line) => this.onLine(line));
    }

    onLine(line) {
        this.output += `${line}\n`;
        this.lines.push(line);
        let m;
        if ((m = /^process (\d+) pid (\d+) port (\d+)$/.exec(line))) {
            this.processes[Number(m[1]) - 1] = { pid: Number(m[2]), port: Number(m[3]) };
            this.pids.add(Number(m[2]));
        } else if ((m = /^redis pid (\d+) port (\d+)$/.exec(line))) {
            this.redisPid = Number(m[1]);
            this.redisUrl = `redis://127.0.0.1:${m[2]}`;
            this.pids.add(this.redisPid);
        } else if ((m = /^haproxy pid (\d+)$/.exec(line))) {
            this.haproxyPid = Number(m[1]);
            this.pids.add(this.haproxyPid);
        } else if ((m = /^database (postgres\S+)$/.exec(line))) {
            this.database = m[1];
        } else if ((m = /^stack folder (\S+)$/.exec(line))) {
            this.folder = m[1];
        } else if ((m = /^stack listening on (http:\/\/\S+\/api\/)/.exec(line))) {
            this.base = m[1];
        }
        this.wake();
    }

    wake() {
        for (const waiter of [...this.waiters]) waiter();
    }

    get running() {
        return this.child.exitCode === null && this.child.signalCode === null;
    }

    // Resolves with check()'s value once it is truthy after some output; rejects after `ms`
    // or when the stack has ended without it.
    until(what, check, ms = 30000) {
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                this.waiters.splice(this.waiters.indexOf(waiter), 1);
                reject(new Error(`stack: no ${what} within ${ms} ms:\n${this.output}`));
            }, ms);
            const waiter = () => {
                const value = check();
                if (!value && this.running) return;
                clearTimeout(timer);
                this.waiters.splice(this.waiters.indexOf(waiter), 1);
                if (value) resolve(value);
                else reject(new Error(`stack: ended before ${what}:\n${this.output}`));
            };
            this.waiters.push(waiter);
            waiter();
        });
    }

    // The number of lines printed so far: a mark to search from.
    mark() {
        return this.lines.length;
    }

    // The match of the first line from `from` on that matches `pattern`, once there is one.
    line(pattern, { from = 0, ms = 30000 } = {}) {
        return this.until(`line ${pattern}`, () => {
            for (let i = from; i < this.lines.length; i++) {
                const m = pattern.exec(this.lines[i]);
                if (m) return m;
            }
            return null;
        }, ms);
    }

    // Every line that matches, from `from` on.
    matching(pattern, from = 0) {
        return this.lines.slice(from).flatMap((line) => {
            const m = pattern.exec(line);
            return m ? [m] : [];
        });
    }

    // The lines of the tables and the deployment (starts, takeovers, step-downs, failures), for
    // a failure's message.
    tableLines() {
        const told = /^\[p\d+\] (tables|cluster|play):|^process \d+ exited/;
        return this.lines.filter((line) => told.test(line)).join('\n');
    }

    // What process `index` (from 0) wrote from line `from` on, without its mark.
    linesOf(index, from = 0) {
        const mark = `[p${index + 1}] `;
        return this.lines
            .slice(from)
            .filter((line) => line.startsWith(mark))
            .map((line) => line.slice(mark.length));
    }

    // The balancer's origin, and a process's own.
    origin() {
        return new URL(this.base).origin;
    }

    direct(index) {
        return `http://127.0.0.1:${this.processes[index].port}`;
    }

    // The index of the process that runs with this pid, or -1.
    indexOfPid(pid) {
        return this.processes.findIndex((entry) => entry && entry.pid === Number(pid));
    }

    // Sends a signal to process `index`. A paused process is woken before the stack stops.
    signal(index, signal) {
        const { pid } = this.processes[index];
        process.kill(pid, signal);
        if (signal === 'SIGSTOP') this.paused.add(pid);
        if (signal === 'SIGCONT' || signal === 'SIGKILL') this.paused.delete(pid);
    }

    // Kills process `index` and resolves once the stack has seen it end.
    async kill(index) {
        const from = this.mark();
        this.signal(index, 'SIGKILL');
        await this.line(new RegExp(`^process ${index + 1} exited \\(SIGKILL\\)$`), { from });
    }

    // Starts process `index` again on its port; resolves once it serves.
    async restart(index) {
        const from = this.mark();
        this.child.stdin.write(`restart ${index + 1}\n`);
        await this.line(new RegExp(`^process ${index + 1} pid \\d+ port \\d+$`), { from });
    }

    // SQL on the stack's database: the rows.
    async query(sql, params = []) {
        if (!this.pg) {
            const pg = require('pg');
            this.pg = new pg.Client({ connectionString: this.database, connectionTimeoutMillis: 5000 });
            await this.pg.connect();
        }
        return (await this.pg.query(sql, params)).rows;
    }

    // A client of the stack's Redis (node-redis), connected once.
    async redis() {
        if (!this.redisClient) {
            const { createClient } = require('redis');
            const client = createClient({ url: this.redisUrl });
            client.on('error', () => {});
            await client.connect();
            this.redisClient = client;
        }
        return this.redisClient;
    }

    // The pid of the process holding the lease of table `room`, or null when none holds it.
    async leaseHolder(room, cluster = 'vexo') {
        const value = await (await this.redis()).get(`${cluster}:lease:table:${room}`);
        if (!value) return null;
        const owner = value.split(' ')[0];
        return Number(owner.slice(owner.lastIndexOf('.') + 1));
    }

    // A new account signed in through the balancer with the code the stack's --fixed-otp
    // names: { token, id }.
    async signIn(mobile, otp) {
        const { call, kDevice } = require('./helpers');
        const sent = await call(this.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        if (sent.status !== 1) throw new Error(`send-otp refused: ${sent.message}`);
        const verified = await call(this.base, 'login-verify-otp', { mobile_no: mobile, otp });
        if (verified.status !== 1) throw new Error(`verify refused: ${verified.message}`);
        return { token: verified.data.token, id: String(verified.data.id) };
    }

    // Stops the stack (SIGTERM, then SIGKILL for whatever is left after a grace), removes its
    // folder and drops its database. Resolves with the stack's exit (0 when it stopped cleanly).
    async stop() {
        if (this.stopped) return this.exited;
        this.stopped = true;
        for (const pid of this.paused) if (alive(pid)) process.kill(pid, 'SIGCONT');
        this.paused.clear();
        if (this.pg) await this.pg.end().catch(() => {});
        if (this.redisClient) await this.redisClient.quit().catch(() => {});
        if (this.running) this.child.kill('SIGTERM');
        let timer;
        const late = new Promise((resolve) => (timer = setTimeout(resolve, kStopMs, false)));
        const ended = await Promise.race([this.exited.then(() => true), late]);
        clearTimeout(timer);
        if (!ended) this.killAll();
        const exit = await this.exited;
        for (let i = 0; i < 50 && [...this.pids].some(alive); i++) await sleep(100);
        for (const pid of this.pids) if (alive(pid)) process.kill(pid, 'SIGKILL');
        if (this.folder) fs.rmSync(this.folder, { recursive: true, force: true });
        if (this.scratch) await this.scratch.drop();
        running.delete(this);
        return exit;
    }

    // Kills everything of the stack now (the test process is ending).
    killAll() {
        for (const pid of [this.child.pid, ...this.pids]) {
            try {
                process.kill(pid, 'SIGKILL');
            } catch {
                // gone already
            }
        }
        if (this.folder) fs.rmSync(this.folder, { recursive: true, force: true });
    }
}

// Starts tools/stack with `processes` server processes and `args` for each server, on a
// database of its own (VEXO_TEST_DATABASE's server when set, else a throwaway cluster);
// resolves once the balancer serves.
async function startStack({ processes = 2, args = [] } = {}) {
    const scratch = process.env.VEXO_TEST_DATABASE
        ? await scratchPostgres(process.env.VEXO_TEST_DATABASE, 'vexo_stack')
        : null;
    const child = spawn(
        kStack,
        ['--processes', String(processes), ...(scratch ? ['--database', scratch.url] : []), ...args],
        { stdio: ['pipe', 'pipe', 'pipe'] },
    );
    const stack = new Stack(child, scratch);
    if (scratch) stack.database = scratch.url;
    running.add(stack);
    try {
        await stack.until('listening line', () => stack.base, kStartMs);
    } catch (err) {
        await stack.stop();
        throw err;
    }
    return stack;
}

// The promise's value, or null when it has not settled within `ms`.
function within(promise, ms) {
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, null)));
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Resolves once `condition()` holds (polled), or rejects after `ms`: a guard against a hang,
// not a measure of speed, so it is generous; `seen()`, when given, tells in the message what
// the test saw last.
async function waitFor(condition, what, ms, seen = null) {
    for (const until = Date.now() + ms; !(await condition()); ) {
        if (Date.now() > until) throw new Error(`no ${what} within ${ms} ms${seen ? `:\n${seen()}` : ''}`);
        await sleep(25);
    }
}

// ---- checks of the money on the stack's database ---------------------------------------------

// The money of table `tableId` (rank-1 player `winnerId`, people `userIds`, fee in paise):
// every fee taken once, the prize paid once to the winner, the commission once to the
// commission account, the fees shared out exactly, and nothing else written for the table.
async function assertTableMoney(query, { tableId, userIds, winnerId, feePaise, prizePaise }) {
    const rows = await query(
        `SELECT l.user_id::text AS user_id, l.balance, l.amount_paise::int AS amount, l.reason, u.is_commission
           FROM ledger l JOIN users u ON u.id = l.user_id WHERE l.ref = $1 ORDER BY l.id`,
        [String(tableId)],
    );
    const of = (reason) => rows.filter((row) => row.reason === reason);
    assert.deepEqual(
        of('table_fee')
            .map((row) => [row.user_id, row.amount])
            .sort(),
        userIds.map((id) => [String(id), -feePaise]).sort(),
        'one fee from each player',
    );
    assert.deepEqual(
        of('table_prize').map((row) => [row.user_id, row.balance, row.amount]),
        [[String(winnerId), 'winnings', prizePaise]],
        'one prize, to the winner',
    );
    const commission = of('commission');
    assert.equal(commission.length, 1, 'one commission');
    assert.equal(commission[0].is_commission, true, 'the commission goes to the commission account');
    const fees = feePaise * userIds.length;
    assert.equal(fees, prizePaise + commission[0].amount, 'the fees are the prize and the commission');
    assert.deepEqual(
        rows.filter((row) => !['table_fee', 'table_prize', 'commission'].includes(row.reason)),
        [],
        'nothing else moved for the table',
    );
}

// The sum of every balance, in paise.
async function balanceTotal(query) {
    const [row] = await query('SELECT COALESCE(sum(deposit_paise + winnings_paise), 0)::bigint AS total FROM balances');
    return Number(row.total);
}

module.exports = { startStack, stackMissing, alive, within, waitFor, assertTableMoney, balanceTotal };
