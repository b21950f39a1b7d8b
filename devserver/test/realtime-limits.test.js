'use strict';
// Connections are capped: per account (registered on one process) and per client address.
const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');

const { io } = require('socket.io-client');

const { kMaxConnectionsPerAccount, kMaxConnectionsPerAddress } = require('../lib/realtime');
const { signIn, startInProcess } = require('../testkit/helpers');
const { ask } = require('../testkit/realtime');

let server;
const sockets = new Set();

before(async () => {
    // The test's connections come "through a balancer" and name their address themselves.
    server = await startInProcess({ args: ['--trusted-proxy', '127.0.0.1'] });
});

after(async () => {
    for (const socket of sockets) socket.close();
    await server.stop();
});

// A connection as from `address`; resolves once connected, or to null when the server cuts it
// at once.
function connectFrom(address) {
    const socket = io(new URL(server.base).origin, {
        transports: ['websocket'],
        reconnection: false,
        forceNew: true,
        extraHeaders: address ? { 'x-forwarded-for': address } : {},
    });
    sockets.add(socket);
    return new Promise((resolve, reject) => {
        socket.once('connect_error', reject);
        socket.once('connect', () => {
            // A connection refused is cut before any answer: ask it something to tell.
            socket.timeout(10000).emit('srever_time', {}, (err) => resolve(err ? null : socket));
            socket.once('disconnect', () => resolve(null));
        });
    });
}

test('one account registers a few connections; the next are refused and cut', async () => {
    const { token } = await signIn(server, '9866600001');
    const answers = [];
    for (let i = 0; i < kMaxConnectionsPerAccount + 5; i++) {
        const socket = await connectFrom('198.51.100.1');
        const cut = new Promise((resolve) => socket.once('disconnect', () => resolve(true)));
        const answer = await ask(socket, 'join', { token });
        answers.push({ status: answer.status, message: answer.message, cut: answer.status === 1 ? false : await cut });
    }
    assert.equal(answers.filter((a) => a.status === 1).length, kMaxConnectionsPerAccount);
    for (const a of answers.slice(kMaxConnectionsPerAccount)) {
        assert.deepEqual(a, {
            status: 0,
            message: 'Too many connections of this account. Please close the game on another device.',
            cut: true,
        });
    }
});

test('one address holds a bounded number of open connections; loopback is not capped', async () => {
    const held = [];
    for (let i = 0; i < kMaxConnectionsPerAddress; i++) {
        const socket = await connectFrom('203.0.113.9');
        assert.ok(socket, `connection ${i + 1} is served`);
        held.push(socket);
    }
    assert.equal(await connectFrom('203.0.113.9'), null, 'one more is cut');
    assert.ok(await connectFrom('203.0.113.10'), 'another address is served');
    assert.ok(await connectFrom(null), 'this machine is served');
    // A connection that closes frees its place.
    const gone = new Promise((resolve) => held[0].once('disconnect', resolve));
    held[0].close();
    await gone;
    let again = null;
    for (let i = 0; i < 100 && again === null; i++) again = await connectFrom('203.0.113.9');
    assert.ok(again, 'a place freed is taken again');
    for (const socket of held) socket.close();
});
