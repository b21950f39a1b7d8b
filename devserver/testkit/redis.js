'use strict';
// A throwaway Redis server for tests: its own loopback port and folder, nothing written to disk,
// gone when stopped (or when the test process exits).

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const kStartMs = 30000;

// Why Redis tests cannot run here, or false when they can: pass it as a test's `skip`.
function redisMissing() {
    const probe = spawnSync('redis-server', ['--version'], { stdio: 'ignore' });
    if (probe.error || probe.status !== 0) return 'redis-server is not installed (Debian package redis-server)';
    return false;
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// True once the server on `port` answers PING.
function answersPing(port) {
    return new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1');
        let reply = '';
        const done = (ok) => {
            socket.destroy();
            resolve(ok);
        };
        socket.setTimeout(500, () => done(false));
        socket.on('error', () => done(false));
        socket.on('connect', () => socket.write('PING\r\n'));
        socket.on('data', (chunk) => {
            reply += chunk.toString('latin1');
            if (reply.includes('\r\n')) done(reply.startsWith('+PONG'));
        });
    });
}

// Starts redis-server on a free port; resolves { url, port, process, stop() } once it answers.
// stop() kills the server (SIGKILL: nothing of it is kept) and removes its folder.
// The port is free when chosen; another program may bind it first, and then another is tried.
async function scratchRedis() {
    for (let attempt = 1; ; attempt++) {
        try {
            return await startRedis(await freePort());
        } catch (err) {
            if (attempt >= 5 || !/Address already in use/.test(err.message)) throw err;
        }
    }
}

async function startRedis(port) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-redis-'));
    const child = spawn(
        'redis-server',
        ['--port', String(port), '--bind', '127.0.0.1', '--dir', dir, '--save', '', '--appendonly', 'no', '--loglevel', 'warning'],
        { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (text) => (output += text));
    child.stderr.on('data', (text) => (output += text));
    const exited = new Promise((resolve) => child.on('exit', resolve));
    let gone = false;
    child.on('exit', () => (gone = true));
    const onExit = () => child.kill('SIGKILL');
    process.on('exit', onExit);

    const stop = async () => {
        process.removeListener('exit', onExit);
        if (!gone) child.kill('SIGKILL');
        await exited;
        fs.rmSync(dir, { recursive: true, force: true });
    };

    const started = Date.now();
    while (!(await answersPing(port))) {
        if (gone || Date.now() - started > kStartMs) {
            await stop();
            throw new Error(`redis-server did not start on port ${port}:\n${output}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return { url: `redis://127.0.0.1:${port}`, port, process: child, stop };
}

module.exports = { scratchRedis, redisMissing };
