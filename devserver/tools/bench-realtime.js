'use strict';
// Load figures of the realtime server. The server runs in a child process of its own, so
// its memory and processor figures are not mixed with the clients'.
//   node tools/bench-realtime.js [--joins 500] [--connections 2000] [--idle-seconds 30]
// (1) connect -> "join" answered, sequential connections on loopback: median and p99 in ms;
// (2) the server holding registered idle connections: resident memory and processor use.
// Each connection takes a descriptor on both sides: `ulimit -n` must exceed the connections.

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const { performance } = require('node:perf_hooks');

const kClockTicksPerSecond = 100;

function option(argv, name, fallback) {
    const i = argv.indexOf(name);
    return i >= 0 && i + 1 < argv.length ? Number(argv[i + 1]) : fallback;
}

// The server side: realtime on a loopback port, every token "bench-N" an account N.
function serve() {
    const { attachRealtime } = require('../lib/realtime');
    const { createClock } = require('../lib/clock');
    const server = http.createServer((req, res) => {
        res.writeHead(404);
        res.end();
    });
    attachRealtime({
        server,
        clock: createClock(1),
        options: {},
        log: () => {},
        accounts: {
            userForToken: async (token) => {
                const id = /^bench-([0-9]+)$/.exec(token)?.[1];
                return id ? { id, name: `Bench ${id}`, username: '', mobileno: '', profilepic: '' } : null;
            },
        },
        wallet: { balances: async () => ({ depositPaise: 0, winningsPaise: 0 }) },
    });
    server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
}

function startServer() {
    const child = spawn(process.execPath, [__filename, '--serve'], { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve, reject) => {
        let text = '';
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            text += chunk;
            const port = /PORT ([0-9]+)/.exec(text)?.[1];
            if (port) resolve({ child, url: `http://127.0.0.1:${port}` });
        });
        child.on('exit', (code) => reject(new Error(`server exited with ${code}`)));
    });
}

// Processor seconds (user + system) and resident bytes of a process, from /proc.
function usage(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const cpuSeconds = (Number(fields[11]) + Number(fields[12])) / kClockTicksPerSecond;
    const rssKb = Number(/VmRSS:\s+([0-9]+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    return { cpuSeconds, rssMb: rssKb / 1024 };
}

function connectAndJoin(io, url, token) {
    return new Promise((resolve, reject) => {
        const socket = io(url, { transports: ['websocket'], reconnection: false, forceNew: true });
        socket.once('connect_error', reject);
        socket.once('connect', () => {
            socket.timeout(10000).emit('join', { token }, (err, answer) => {
                if (err) return reject(err);
                if (answer.status !== 1) return reject(new Error(`join refused: ${answer.message}`));
                resolve(socket);
            });
        });
    });
}

function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function bench(argv) {
    const { io } = require('socket.io-client');
    const joins = option(argv, '--joins', 500);
    const connections = option(argv, '--connections', 2000);
    const idleSeconds = option(argv, '--idle-seconds', 30);
    const limit = execFileSync('bash', ['-c', 'ulimit -n']).toString().trim();
    console.log(`ulimit -n ${limit}; node ${process.version}`);

    const { child, url } = await startServer();
    try {
        const times = [];
        for (let i = 0; i < joins; i++) {
            const start = performance.now();
            const socket = await connectAndJoin(io, url, `bench-${i}`);
            times.push(performance.now() - start);
            socket.disconnect();
        }
        times.sort((a, b) => a - b);
        console.log(
            `connect -> join answered, ${joins} sequential: median ${percentile(times, 50).toFixed(2)} ms, ` +
                `p99 ${percentile(times, 99).toFixed(2)} ms, max ${times[times.length - 1].toFixed(2)} ms`,
        );

        await sleep(1000);
        const empty = usage(child.pid);
        const sockets = [];
        const batch = 100;
        for (let i = 0; i < connections; i += batch) {
            const size = Math.min(batch, connections - i);
            const made = await Promise.all(
                Array.from({ length: size }, (_, j) => connectAndJoin(io, url, `bench-${100000 + i + j}`)),
            );
            sockets.push(...made);
        }
        // Let the count pushes and the garbage of the connecting phase settle first.
        await sleep(3000);
        const idleStart = usage(child.pid);
        await sleep(idleSeconds * 1000);
        const idleEnd = usage(child.pid);
        const cpuPercent = ((idleEnd.cpuSeconds - idleStart.cpuSeconds) / idleSeconds) * 100;
        console.log(`server before the idle connections: RSS ${empty.rssMb.toFixed(1)} MB`);
        console.log(
            `server holding ${sockets.length} registered idle connections: RSS ${idleStart.rssMb.toFixed(1)} MB ` +
                `at the start, ${idleEnd.rssMb.toFixed(1)} MB after ${idleSeconds} s; ` +
                `CPU ${cpuPercent.toFixed(2)} % of one core over the ${idleSeconds} s`,
        );
        for (const socket of sockets) socket.disconnect();
    } finally {
        child.kill();
    }
}

if (process.argv.includes('--serve')) {
    serve();
} else {
    bench(process.argv.slice(2)).catch((err) => {
        console.error(`bench-realtime: ${err.stack || err}`);
        process.exit(1);
    });
}
