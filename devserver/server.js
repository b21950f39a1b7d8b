'use strict';
// Reference back end of Vexo Vadu: the HTTP API under /api/ and the realtime game server on
// the same port. A development server and test fixture, not a product.
//   node server.js --port PORT --data DIR [--database postgres://...] [--redis redis://...] [options]

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const { createApp } = require('./lib/api');
const { parseArgs } = require('./lib/args');
const { createClock } = require('./lib/clock');
const { userForToken } = require('./lib/db/accounts');
const { importOldData } = require('./lib/db/import');
const { openDatabase } = require('./lib/db');
const { balances } = require('./lib/db/ledger');
const { openTables, kDefaultTimerModeSeconds } = require('./lib/game/tables');
const { joinCluster } = require('./lib/cluster/member');
const { ClusterTables } = require('./lib/cluster/tables');
const { connectRedis } = require('./lib/realtime/redis');
const { TournamentRunner, readSchedule } = require('./lib/game/tournaments');
const { sweep } = require('./lib/db/signin');

const kUsage =
    'usage: node server.js --port PORT --data DIR [--database URL] [--redis URL] [--host H] [--demo-balance RUPEES]';
const kOtpLogName = 'otp.log';
// A request still running at shutdown gets this long before its connection is cut.
const kShutdownGraceMs = 1000;
// How often spent sign-in rows (windows, locks, codes, sessions) are deleted, in real time.
const kSweepEveryMs = 10 * 60 * 1000;

// One-time passwords go to DATA/otp.log, readable by the owner only, and to the console
// only with --print-otp.
function openOtpSink(data, printOtp, otpLog) {
    const file = path.join(data, kOtpLogName);
    const fd = fs.openSync(file, 'a', 0o600);
    fs.fchmodSync(fd, 0o600);
    return {
        write(mobile, code) {
            fs.writeSync(fd, `${new Date().toISOString()} OTP ${mobile} ${code}\n`);
            if (printOtp) otpLog(`OTP ${mobile} ${code}`);
        },
        close: () => fs.closeSync(fd),
    };
}

// Opens the database (applying migrations and a pending import) and builds the server; the
// caller listens. `clock` may be given (tests), else the time-scaled server clock is used.
async function createServer(
    options,
    { log = console.log, otpLog = console.log, clock = createClock(options.timeScale, Date.now, options.clockOrigin) } = {},
) {
    fs.mkdirSync(options.data, { recursive: true });
    // Without Redis the server stands alone; with it, it is one process of a deployment and
    // refuses to start until Redis answers.
    const redis = options.redis
        ? await connectRedis(options.redis, { log, streamName: `${options.cluster}:socket.io` })
        : null;
    let member = null;
    let db;
    try {
        if (options.redis) {
            member = await joinCluster({ url: options.redis, name: options.cluster, leaseMs: options.leaseMs, log });
        }
        db = await openDatabase({ data: options.data, database: options.database, log });
    } catch (err) {
        if (member) await member.close();
        if (redis) await redis.close();
        throw err;
    }
    db.now = () => clock.now();
    let otps = null;
    let tables = null;
    let shared = null;
    let tournaments = null;
    try {
        const schedule = options.tournamentSchedule ? readSchedule(options.tournamentSchedule) : [];
        await importOldData(db, { data: options.data, nowMs: clock.now(), log });
        tables = await openTables({ db, clock, options, log, clustered: Boolean(member) });
        if (member) {
            shared = new ClusterTables({
                local: tables,
                member,
                db,
                clock,
                log,
                timerMs: (options.timerModeSeconds ?? kDefaultTimerModeSeconds) * 1000,
            });
            await shared.start();
        }
        const runner = () =>
            new TournamentRunner({
                db,
                clock,
                tables: shared ?? tables,
                schedule,
                bots: options.bots,
                commissionPercent: options.commissionPercent,
                log,
            });
        // With several processes one of them, the holder of the lease, runs the schedule.
        tournaments = member ? leadTournaments({ member, shared, runner, log }) : runner();
        await tournaments.open();
        otps = openOtpSink(options.data, options.printOtp, otpLog);
    } catch (err) {
        if (tournaments) await tournaments.close();
        if (shared) await shared.close();
        if (tables) await tables.close();
        await db.close();
        if (member) await member.close();
        if (redis) await redis.close();
        throw err;
    }
    // A session ended over the API cuts its realtime connections, on every process.
    let endSession = () => {};
    const app = createApp({ db, options, clock, log, otpSink: otps.write, endSession: (digest) => endSession(digest) });
    const server = http.createServer(app);
    server.on('clientError', (err, socket) => {
        if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    });

    const { attachRealtime } = require('./lib/realtime');
    const realtime = attachRealtime({ server, clock, options, log,
        accounts: { userForToken: (token) => userForToken(db, token) },
        wallet: { balances: (userId) => balances(db, userId) }, tables: shared ?? tables, redis });
    endSession = (digest) => realtime.endSession(digest);

    let sweeping = Promise.resolve();
    const sweeper = setInterval(() => {
        sweeping = sweep(db, clock.now()).catch((err) => log(`database: sweep failed: ${err.message}`));
    }, kSweepEveryMs);
    sweeper.unref();

    let closing = null;
    // Stops accepting, lets running requests finish (cut after a grace period), then closes
    // the realtime server and the database.
    function close() {
        if (closing) return closing;
        closing = (async () => {
            clearInterval(sweeper);
            const stopped = new Promise((resolve) => server.close(() => resolve()));
            server.closeIdleConnections();
            const cut = setTimeout(() => server.closeAllConnections(), kShutdownGraceMs);
            // No table takes a player from here on; the running games are written before the
            // database closes, so that the next start finds them as they stood.
            if (shared) await shared.close();
            const written = tables.close();
            await tournaments.close();
            await realtime.close();
            await written;
            // The leases go back once the games are written, so that another process takes the
            // tables over at once.
            if (member) await member.close();
            if (server.listening) await stopped;
            clearTimeout(cut);
            await sweeping;
            await db.close();
            otps.close();
        })();
        return closing;
    }
    return { app, server, db, clock, tables, shared, tournaments, close };
}

// Runs the tournament schedule while this process holds the deployment's lease on it; the
// other processes ask for the lease now and then and take over when its holder is gone.
function leadTournaments({ member, shared, runner, log }) {
    let lease = null;
    let current = null;
    let stopped = false;
    let trying = Promise.resolve();
    let timer = null;
    const stepDown = () => {
        const running = current;
        current = null;
        lease = null;
        shared.onTournamentTableEnd = null;
        if (running) running.close().catch(() => {});
    };
    async function attempt() {
        if (stopped || lease) return;
        try {
            lease = await member.leases.acquire('tournaments', {
                onLost: (reason) => {
                    log(`tournaments: this process stops running the schedule (${reason})`);
                    stepDown();
                },
            });
            if (!lease || stopped) return;
            current = runner();
            await current.open();
            log(`tournaments: the schedule runs on ${member.owner}`);
        } catch (err) {
            log(`tournaments: taking the schedule up failed: ${err.message}`);
        }
    }
    return {
        async open() {
            trying = attempt();
            await trying;
            timer = setInterval(() => {
                trying = attempt();
            }, member.leaseMs);
            timer.unref();
        },
        // A pass over what is due now, when this process runs the schedule (tests).
        async step() {
            if (current) await current.step();
        },
        async close() {
            stopped = true;
            clearInterval(timer);
            await trying;
            if (current) await current.close();
            if (lease) await lease.release();
        },
    };
}

async function main(argv) {
    let options;
    try {
        options = parseArgs(argv);
    } catch (err) {
        console.error(`devserver: ${err.message}`);
        console.error(kUsage);
        process.exit(2);
    }
    let running;
    try {
        running = await createServer(options);
    } catch (err) {
        console.error(`devserver: ${err.message}`);
        process.exit(1);
    }
    const { server } = running;
    server.on('error', (err) => {
        console.error(`devserver: ${err.message}`);
        process.exit(1);
    });
    server.listen(options.port, options.host, () => {
        const { port } = server.address();
        const where = options.database ? 'PostgreSQL' : `data ${options.data}`;
        console.log(`devserver listening on http://${options.host}:${port}/api/ (${where})`);
    });
    const stop = (signal) => {
        const closed = running.close();
        // Printed once no table takes a player any more.
        console.log(`devserver stopping (${signal})`);
        closed.then(
            () => process.exit(0),
            (err) => {
                console.error(`devserver: ${err.message}`);
                process.exit(1);
            },
        );
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { createServer };
