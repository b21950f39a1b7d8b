'use strict';
// Test fixtures of the reference back end: a server as its own process or in this process,
// each on a free port with a fresh data folder and a fresh database (PGlite in the folder, or a
// new database on the PostgreSQL server named by VEXO_TEST_DATABASE), and the one-time
// passwords it prints. With VEXO_TEST_REDIS as well, every such server runs in cluster mode on
// that Redis, as one deployment per database: servers started one after the other on the same
// database (a restart) are the same deployment, servers on different databases never meet.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { normaliseMobile } = require('../lib/db/accounts');
const { manualClock, scratchPostgres } = require('./scratch');

const kServer = path.join(__dirname, '..', 'server.js');
const kPostgresUrl = process.env.VEXO_TEST_DATABASE || '';
const kRedisUrl = process.env.VEXO_TEST_REDIS || '';

// Whether the servers the tests start are processes of a deployment on Redis.
const kClustered = Boolean(kRedisUrl && kPostgresUrl);

// The line with which a server started on the data of a stopped one tells that it took a table
// up: a lone server resumes its tables as it starts, a process of a deployment takes over each
// table whose last owner it finds gone.
const kTakenUp = kClustered
    ? /tables: table \d+ \(\d+\) taken over by \S+ with token \d+, /
    : /tables: table \d+ \(\d+\) resumed, /;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How many lines of `text` match `pattern`.
function countLines(text, pattern) {
    return text.split('\n').filter((line) => pattern.test(line)).length;
}

// The output of a server started on the data of a stopped one, once `count` of its lines match
// `pattern`. A lone server takes up the stopped one's tables before it listens, so they must be
// told already; a process of a deployment takes them over once it runs, so this waits for them
// (`ms` at most). Either way the output is returned as it stands then, for the test to check.
async function outputAfterTakeUp(server, pattern = kTakenUp, { count = 1, ms = 60000 } = {}) {
    const started = Date.now();
    while (kClustered && countLines(server.output(), pattern) < count && Date.now() - started < ms) await sleep(20);
    return server.output();
}

function freshDataDir() {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-devserver-'));
}

// A fresh PGlite cluster takes seconds to create; an empty one is copied instead: the one named
// by VEXO_TEST_PGLITE_TEMPLATE (the test command makes it once for every test process), or one
// made once per test process. The copy has no tables: every server still applies its migrations.
let pgliteTemplate = process.env.VEXO_TEST_PGLITE_TEMPLATE || null;
async function pgliteTemplateDir() {
    if (pgliteTemplate) return pgliteTemplate;
    const { PGlite } = require('@electric-sql/pglite');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-pglite-template-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    const db = await PGlite.create(path.join(dir, 'pgdata'));
    await db.close();
    pgliteTemplate = path.join(dir, 'pgdata');
    return pgliteTemplate;
}

// A new database for one server: { args, drop() }. On PGlite the data folder gets a copy of
// the empty template (unless it already holds a database); on PostgreSQL a database of its own.
async function freshDatabase(data) {
    if (!kPostgresUrl) {
        const target = path.join(data, 'pgdata');
        if (!fs.existsSync(target)) fs.cpSync(await pgliteTemplateDir(), target, { recursive: true });
        return { url: null, args: [], drop: async () => {} };
    }
    const scratch = await scratchPostgres(kPostgresUrl, 'vexo_test');
    return { url: scratch.url, args: ['--database', scratch.url], drop: scratch.drop };
}

// The command line of a server with cluster mode added when the tests run on Redis: the
// deployment is named after the server's PostgreSQL database, so that every server on one
// database joins the same deployment. A command line that chose its own Redis, or runs on
// PGlite, stays as it is.
function withCluster(argv) {
    if (!kRedisUrl || argv.includes('--redis')) return argv;
    const at = argv.indexOf('--database');
    if (at < 0 || at + 1 >= argv.length) return argv;
    const name = new URL(argv[at + 1]).pathname.slice(1);
    return [...argv, '--redis', kRedisUrl, '--cluster', name];
}

// `database` may be one handed over from an earlier server (restart tests).
async function startServer({ data = freshDataDir(), args = [], database = null, printOtp = true } = {}) {
    const ownDatabase = !database;
    const db = database || (await freshDatabase(data));
    const child = spawn(
        process.execPath,
        withCluster([kServer, '--port', '0', '--data', data, ...db.args, ...(printOtp ? ['--print-otp'] : []), ...args]),
        { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    const otps = [];
    let output = '';
    const exited = new Promise((resolve) => child.on('exit', resolve));
    let base;
    try {
        base = await new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`server did not start:\n${output}`)), 60000);
            child.stdout.setEncoding('utf8');
            child.stderr.setEncoding('utf8');
            child.stderr.on('data', (text) => (output += text));
            child.stdout.on('data', (text) => {
                output += text;
                for (const line of text.split('\n')) {
                    const otp = /^OTP (\S+) (\d{6})$/.exec(line);
                    if (otp) otps.push({ mobile: otp[1], code: otp[2] });
                    const listening = /listening on (http:\/\/\S+\/api\/)/.exec(line);
                    if (listening) {
                        clearTimeout(timer);
                        resolve(listening[1]);
                    }
                }
            });
            child.on('exit', (code) => {
                clearTimeout(timer);
                reject(new Error(`server exited with ${code}:\n${output}`));
            });
        });
    } catch (err) {
        if (child.exitCode === null) child.kill('SIGKILL');
        await exited;
        if (ownDatabase) await db.drop();
        throw err;
    }
    return {
        base,
        data,
        database: db,
        otps,
        output: () => output,
        lastOtp: (mobile, count) => lastOtp(otps, mobile, count),
        // Stops the process; with `keep` the data folder and database stay for a restart.
        async stop(signal = 'SIGTERM', { keep = false } = {}) {
            if (child.exitCode === null && child.signalCode === null) child.kill(signal);
            const code = await exited;
            if (!keep) {
                if (ownDatabase) await db.drop();
                fs.rmSync(data, { recursive: true, force: true });
            }
            return code;
        },
    };
}

// The codes printed for the number, however it is written (the server prints its E.164 form).
function otpsOf(otps, mobile) {
    const wanted = normaliseMobile(mobile) ?? mobile;
    return otps.filter((o) => o.mobile === wanted);
}

// The newest code printed for the number, waiting briefly for the console line to arrive (it
// travels on another pipe than the answer). `count` codes must be there.
async function lastOtp(otps, mobile, count = 1) {
    for (let i = 0; i < 200; i++) {
        const found = otpsOf(otps, mobile);
        if (found.length >= count) return found[found.length - 1].code;
        await sleep(10);
    }
    throw new Error(`no OTP printed for ${mobile}`);
}


// The server in this process, with an injectable clock and direct access to its database.
async function startInProcess({ args = [], clock = manualClock() } = {}) {
    const { createServer } = require('../server');
    const { parseArgs } = require('../lib/args');
    const data = freshDataDir();
    const database = await freshDatabase(data);
    const options = parseArgs(withCluster(['--port', '0', '--data', data, '--print-otp', ...database.args, ...args]));
    const otps = [];
    const lines = [];
    const running = await createServer(options, {
        log: (line) => lines.push(line),
        otpLog: (line) => {
            const otp = /^OTP (\S+) (\d{6})$/.exec(line);
            if (otp) otps.push({ mobile: otp[1], code: otp[2] });
        },
        clock,
    });
    await new Promise((resolve) => running.server.listen(0, '127.0.0.1', resolve));
    const { port } = running.server.address();
    return {
        ...running,
        base: `http://127.0.0.1:${port}/api/`,
        data,
        clock,
        otps,
        lines,
        lastOtp: (mobile, count) => lastOtp(otps, mobile, count),
        async stop() {
            await running.close();
            await database.drop();
            fs.rmSync(data, { recursive: true, force: true });
        },
    };
}

// A database alone (no HTTP), migrated, for the storage and ledger tests.
async function openTestDatabase() {
    const { openDatabase } = require('../lib/db');
    const data = freshDataDir();
    const database = await freshDatabase(data);
    const db = await openDatabase({ data, database: database.url });
    return {
        db,
        data,
        // The PostgreSQL database's URL, or null for PGlite.
        url: database.url,
        async close() {
            await db.close();
            await database.drop();
            fs.rmSync(data, { recursive: true, force: true });
        },
    };
}

async function post(base, apiPath, fields, headers = {}) {
    const res = await fetch(base + apiPath, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
        body: typeof fields === 'string' ? fields : new URLSearchParams(fields).toString(),
    });
    return { http: res.status, text: await res.text() };
}

async function get(base, apiPath) {
    const res = await fetch(base + apiPath);
    return { http: res.status, text: await res.text() };
}

// The parsed envelope of a form post.
async function call(base, apiPath, fields) {
    return JSON.parse((await post(base, apiPath, fields)).text);
}

const kDevice = {
    device_id: 'test-device-1',
    platform: 'Android',
    onesignal_id: 'ABC',
    deviceName: 'bench',
    deviceModel: 'pc',
    os: 'Linux',
    processorType: 'x86_64',
    systemMemorySize: '8192',
};

// Requests and verifies a code; returns the parsed user record of the answer.
async function signIn(server, mobile, expectedMobile = mobile) {
    const before = otpsOf(server.otps, expectedMobile).length;
    const sent = await call(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
    if (sent.status !== 1) throw new Error(`send-otp refused: ${sent.message}`);
    const code = await server.lastOtp(expectedMobile, before + 1);
    const answer = await call(server.base, 'login-verify-otp', { mobile_no: mobile, otp: code });
    if (answer.status !== 1) throw new Error(`verify refused: ${answer.message}`);
    return answer.data;
}

module.exports = {
    startServer,
    startInProcess,
    openTestDatabase,
    freshDataDir,
    manualClock,
    post,
    get,
    call,
    signIn,
    kDevice,
    sleep,
    kClustered,
    kTakenUp,
    countLines,
    outputAfterTakeUp,
};
