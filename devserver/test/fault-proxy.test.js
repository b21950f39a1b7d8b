'use strict';
// The fault proxy as its own process between socket.io clients and a socket.io server (and, for
// the byte-level checks, a bare WebSocket peer): each command does what it says.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const http = require('node:http');
const net = require('node:net');
const { describe, test } = require('node:test');

const { Server } = require('socket.io');
const { io } = require('socket.io-client');

const { kProxyScript, startProxy } = require('../tools/lib/proxy');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A socket.io server that answers "echo" with its payload and keeps what arrived.
async function startSocketServer(options = {}) {
    const httpServer = http.createServer();
    const ioServer = new Server(httpServer, { serveClient: false, ...options });
    const arrivals = [];
    const disconnects = [];
    ioServer.on('connection', (socket) => {
        socket.on('echo', (payload, ack) => {
            arrivals.push({ payload, at: Date.now() });
            if (typeof ack === 'function') ack(payload);
        });
        socket.on('disconnect', (reason) => disconnects.push(reason));
    });
    await new Promise((resolve) => httpServer.listen(0, '127.0.0.1', resolve));
    return {
        io: ioServer,
        port: httpServer.address().port,
        arrivals,
        disconnects,
        close: () => new Promise((resolve) => ioServer.close(() => resolve())),
    };
}

function connectClient(port, options = {}) {
    const socket = io(`http://127.0.0.1:${port}`, {
        transports: ['websocket'],
        forceNew: true,
        reconnectionDelay: 50,
        reconnectionDelayMax: 100,
        ...options,
    });
    return socket;
}

function once(socket, event, ms = 5000) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no ${event} within ${ms} ms`)), ms);
        socket.once(event, (...args) => {
            clearTimeout(timer);
            resolve(args);
        });
    });
}

// Runs `body` with a socket.io server, the proxy in front of it and cleans all up.
async function withProxy(serverOptions, body) {
    const server = await startSocketServer(serverOptions);
    const proxy = await startProxy(server.port);
    const sockets = [];
    try {
        await body({ server, proxy, sockets });
    } finally {
        for (const socket of sockets) socket.disconnect();
        await proxy.stop();
        await server.close();
    }
}

// ---- a bare WebSocket peer, to see every byte -----------------------------------------------

function frame(opcode, text, { fin = true, masked = false } = {}) {
    const payload = Buffer.from(text, 'utf8');
    const head = [(fin ? 0x80 : 0) | opcode];
    assert.ok(payload.length < 126);
    head.push((masked ? 0x80 : 0) | payload.length);
    if (!masked) return Buffer.concat([Buffer.from(head), payload]);
    const mask = crypto.randomBytes(4);
    const body = Buffer.from(payload);
    for (let i = 0; i < body.length; ++i) body[i] ^= mask[i & 3];
    return Buffer.concat([Buffer.from(head), mask, body]);
}

// Writes the buffers in small pieces that do not keep to frame boundaries.
async function writeChopped(socket, buffers) {
    const all = Buffer.concat(buffers);
    for (let at = 0; at < all.length; at += 3) {
        socket.write(all.subarray(at, at + 3));
        await sleep(1);
    }
}

async function waitFor(condition, what, ms = 5000) {
    for (let waited = 0; !condition(); waited += 10) {
        if (waited > ms) throw new Error(`no ${what} within ${ms} ms`);
        await sleep(10);
    }
}

describe('the fault proxy', () => {
    test('refuses a start without an upstream port', async () => {
        const child = spawn(process.execPath, [kProxyScript], { stdio: ['ignore', 'ignore', 'pipe'] });
        let errors = '';
        child.stderr.on('data', (chunk) => (errors += chunk));
        const code = await new Promise((resolve) => child.once('exit', resolve));
        assert.equal(code, 2);
        assert.match(errors, /--upstream PORT is required/);
    });

    test('answers a malformed command with an error and goes on', async () => {
        await withProxy({}, async ({ proxy }) => {
            assert.match((await proxy.command('cut')).error, /whole number/);
            assert.match((await proxy.command('cut -5')).error, /whole number/);
            assert.match((await proxy.command('jam 10')).error, /unknown command/);
            assert.match((await proxy.command('upstream 70000')).error, /not a port/);
            assert.equal((await proxy.command('delay 0')).ok, true);
        });
    });

    test('a cut disconnects both sides, refuses new connections, and the client comes back after it', async () => {
        await withProxy({}, async ({ server, proxy, sockets }) => {
            const client = connectClient(proxy.port);
            sockets.push(client);
            await once(client, 'connect');
            const firstId = client.id;
            const dropped = once(client, 'disconnect');
            const started = Date.now();
            // Long enough that the probe below comes while it lasts, however busy the machine.
            const answer = proxy.command('cut 3000');
            const [reason] = await dropped;
            assert.equal(reason, 'transport close');
            await waitFor(() => server.disconnects.length === 1, 'server-side disconnect');

            // While the link is cut, a new connection is accepted and closed at once.
            await sleep(100);
            const probe = net.connect(proxy.port, '127.0.0.1');
            const closed = await new Promise((resolve) => probe.once('close', () => resolve(true)));
            assert.equal(closed, true);
            assert.equal(client.connected, false);

            const done = await answer;
            assert.equal(done.ok, true);
            assert.equal(done.closed, 1);
            assert.ok(done.refused >= 1, JSON.stringify(done));
            assert.ok(done.ms - started >= 3000, `ended after ${done.ms - started} ms`);
            if (!client.connected) await once(client, 'connect');
            assert.notEqual(client.id, firstId);
            assert.deepEqual(await client.timeout(20000).emitWithAck('echo', { n: 1 }), { n: 1 });
        });
    });

    test('a stall holds both ways without closing, then delivers in order', async () => {
        await withProxy({}, async ({ server, proxy, sockets }) => {
            const client = connectClient(proxy.port);
            sockets.push(client);
            await once(client, 'connect');
            // The proxy tells when the stall began ("from"). Echoes sent before it read the
            // command (a busy machine may make it late) show nothing: then the stall is asked
            // for again.
            for (let attempt = 1; ; attempt++) {
                server.arrivals.length = 0;
                const answer = proxy.command('stall 500');
                await sleep(20);
                const sent = Date.now();
                const acks = [1, 2, 3].map((n) => client.timeout(20000).emitWithAck('echo', { n }));
                const done = await answer;
                assert.equal(done.ok, true);
                assert.deepEqual(await Promise.all(acks), [{ n: 1 }, { n: 2 }, { n: 3 }]);
                if (done.from > sent && attempt < 5) continue;
                assert.ok(done.from <= sent, `the stall began ${done.from - sent} ms after the echoes went`);
                assert.deepEqual(
                    server.arrivals.map((a) => a.payload.n),
                    [1, 2, 3],
                );
                for (const arrival of server.arrivals) {
                    assert.ok(arrival.at >= done.from + 500, `arrived ${arrival.at - done.from} ms into a stall of 500`);
                }
                break;
            }
            assert.deepEqual(server.disconnects, []);
            assert.equal(client.connected, true);
        });
    });

    test('a delay forwards every chunk that much later, in order, until "delay 0"', async () => {
        await withProxy({}, async ({ server, proxy, sockets }) => {
            const client = connectClient(proxy.port);
            sockets.push(client);
            await once(client, 'connect');
            // Long enough that a busy machine's own lateness never looks like the delay or its end.
            assert.equal((await proxy.command('delay 1000')).ok, true);
            const sent = [];
            const acks = [];
            for (let n = 0; n < 5; ++n) {
                sent.push(Date.now());
                acks.push(client.timeout(20000).emitWithAck('echo', { n }));
                await sleep(30);
            }
            await Promise.all(acks);
            const answered = Date.now();
            assert.deepEqual(
                server.arrivals.map((a) => a.payload.n),
                [0, 1, 2, 3, 4],
            );
            server.arrivals.forEach((arrival, n) => assert.ok(arrival.at - sent[n] >= 995, `event ${n} took ${arrival.at - sent[n]} ms`));
            // The answers come back delayed too: a round trip costs both ways.
            assert.ok(answered - sent[4] >= 1990, `round trip ${answered - sent[4]} ms`);

            await proxy.command('delay 0');
            const start = Date.now();
            await client.timeout(20000).emitWithAck('echo', { n: 5 });
            // Less than one delayed way: nothing is held any more.
            assert.ok(Date.now() - start < 990, `round trip after the delay ended: ${Date.now() - start} ms`);
        });
    });

    test('a mute drops exactly the heartbeat packets and the answers to "ping", passing the rest byte for byte', async () => {
        // A bare peer behind the proxy that answers the upgrade and keeps every byte it gets.
        const serverSockets = [];
        let received = Buffer.alloc(0);
        const upstream = net.createServer((socket) => {
            serverSockets.push(socket);
            let head = true;
            socket.on('data', (chunk) => {
                if (head) {
                    head = false;
                    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n');
                    return;
                }
                received = Buffer.concat([received, chunk]);
            });
        });
        await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
        const proxy = await startProxy(upstream.address().port);
        const client = net.connect(proxy.port, '127.0.0.1');
        try {
            let fromServer = Buffer.alloc(0);
            client.on('data', (chunk) => (fromServer = Buffer.concat([fromServer, chunk])));
            client.write('GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n');
            await waitFor(() => fromServer.includes('\r\n\r\n'), 'the upgrade answer');
            fromServer = Buffer.alloc(0);
            const server = serverSockets[0];

            // A "ping" emitted before the mute is answered during it: its ack is dropped too.
            const early = frame(0x1, '427["ping",{"pingCount":"0"}]', { masked: true });
            await writeChopped(client, [early]);
            await waitFor(() => received.length === early.length, 'the early ping');
            received = Buffer.alloc(0);

            const answer = proxy.command('mute-heartbeat 1500');
            await sleep(50);
            const keep = (b) => ({ b, keep: true });
            const drop = (b) => ({ b, keep: false });
            const upFrames = [
                drop(frame(0x1, '3', { masked: true })),
                keep(frame(0x1, '42["move_made",{"room":"1"}]', { masked: true })),
                keep(frame(0x1, '428["ping",{"pingCount":"1"}]', { masked: true })),
                keep(frame(0x1, '2probe', { masked: true })),
                keep(frame(0x1, '42["pong2",{}]', { masked: true })),
                // A message in three fragments with a WebSocket ping between them.
                keep(frame(0x1, '42["dice_', { masked: true, fin: false })),
                keep(frame(0x9, 'hb', { masked: true })),
                keep(frame(0x0, 'rolled",{"room', { masked: true, fin: false })),
                keep(frame(0x0, '":"1"}]', { masked: true })),
                // A fragmented heartbeat is dropped whole, but not the control frame among its pieces.
                drop(frame(0x1, '42["po', { masked: true, fin: false })),
                keep(frame(0xa, 'hb2', { masked: true })),
                drop(frame(0x0, 'ng"]', { masked: true })),
                keep(frame(0x2, '3', { masked: true })),
            ];
            const downFrames = [
                drop(frame(0x1, '2')),
                keep(frame(0x1, '42["make_diceroll",{"position":0}]')),
                drop(frame(0x1, '42["pong",{}]')),
                drop(frame(0x1, '42/admin,["pong"]')),
                drop(frame(0x1, '437[{"status":0,"message":"Unknown event"}]')),
                drop(frame(0x1, '438[{"status":0}]')),
                keep(frame(0x1, '439[{"status":1}]')),
                keep(frame(0x1, '3probe')),
                keep(frame(0x1, '42["move_made",{"pong":"3"}]')),
            ];
            await Promise.all([writeChopped(client, upFrames.map((f) => f.b)), writeChopped(server, downFrames.map((f) => f.b))]);
            const upKept = Buffer.concat(upFrames.filter((f) => f.keep).map((f) => f.b));
            const downKept = Buffer.concat(downFrames.filter((f) => f.keep).map((f) => f.b));
            await waitFor(() => received.length >= upKept.length && fromServer.length >= downKept.length, 'the kept frames');
            await sleep(100);
            assert.deepEqual(received, upKept);
            assert.deepEqual(fromServer, downKept);

            // The "/admin," packet above is a "pong" event of another namespace: it counts too.
            const done = await answer;
            assert.deepEqual(done.dropped, { ping: 1, pong: 1, pong_event: 3, ping_ack: 2 });

            // Once the mute is over, heartbeats pass again.
            received = Buffer.alloc(0);
            fromServer = Buffer.alloc(0);
            const ping = frame(0x1, '2');
            const pong = frame(0x1, '3', { masked: true });
            server.write(ping);
            client.write(pong);
            await waitFor(() => received.length === pong.length && fromServer.length === ping.length, 'heartbeats after the mute');
            assert.deepEqual(received, pong);
            assert.deepEqual(fromServer, ping);
        } finally {
            client.destroy();
            for (const socket of serverSockets) socket.destroy();
            await proxy.stop();
            await new Promise((resolve) => upstream.close(resolve));
        }
    });

    test('with short heartbeat settings, a mute makes the heartbeat time out and close the connection', async () => {
        // Short enough for a quick test, long enough that a busy machine's pauses do not miss a
        // beat: the connection is given up 1.25 s after the last ping.
        await withProxy({ pingInterval: 250, pingTimeout: 1000 }, async ({ server, proxy, sockets }) => {
            const client = connectClient(proxy.port, { reconnection: false });
            sockets.push(client);
            await once(client, 'connect');
            // Unmuted, the heartbeat keeps the connection through many intervals.
            let pings = 0;
            client.io.engine.on('ping', () => pings++);
            await waitFor(() => pings >= 4, 'four heartbeats', 30000);
            assert.equal(client.connected, true);
            assert.deepEqual(server.disconnects, []);

            const closed = once(client, 'disconnect', 30000);
            const answer = proxy.command('mute-heartbeat 5000');
            // Other events still pass while the heartbeat is muted.
            assert.deepEqual(await client.timeout(1000).emitWithAck('echo', { n: 1 }), { n: 1 });
            // Whichever side misses the heartbeat first closes the connection.
            const [reason] = await closed;
            assert.match(reason, /ping timeout|transport close/);
            await waitFor(() => server.disconnects.length === 1, 'server-side disconnect', 30000);
            assert.match(server.disconnects[0], /ping timeout|transport close/);
            const done = await answer;
            assert.ok(done.dropped.ping >= 1, JSON.stringify(done));
        });
    });

    test('"upstream" sends later connections to the new port, leaving open ones where they are', async () => {
        const second = await startSocketServer();
        try {
            await withProxy({}, async ({ server, proxy, sockets }) => {
                const first = connectClient(proxy.port);
                sockets.push(first);
                await once(first, 'connect');
                assert.equal((await proxy.command(`upstream ${second.port}`)).ok, true);
                const later = connectClient(proxy.port);
                sockets.push(later);
                await once(later, 'connect');
                await first.timeout(2000).emitWithAck('echo', { to: 'first' });
                await later.timeout(2000).emitWithAck('echo', { to: 'second' });
                assert.deepEqual(
                    server.arrivals.map((a) => a.payload.to),
                    ['first'],
                );
                assert.deepEqual(
                    second.arrivals.map((a) => a.payload.to),
                    ['second'],
                );
            });
        } finally {
            await second.close();
        }
    });
});
