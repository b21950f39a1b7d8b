'use strict';
// Logging out ends the session on the server: its token no longer signs in, over the API or
// the realtime connection, and the connections registered with it are cut. Other sessions of
// the account (other devices) go on.
const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');

const { call, signIn, startInProcess } = require('../testkit/helpers');
const { ask, connectClient } = require('../testkit/realtime');

let server;
const sockets = new Set();

before(async () => {
    server = await startInProcess();
});

after(async () => {
    for (const socket of sockets) socket.close();
    await server.stop();
});

async function registered(token) {
    const socket = await connectClient(new URL(server.base).origin, sockets);
    const joined = await ask(socket, 'join', { token });
    assert.equal(joined.status, 1, joined.message);
    return socket;
}

test('"logout" ends its session and cuts its connections; another device of the account stays signed in', async () => {
    const first = await signIn(server, '9811100001');
    const second = await signIn(server, '9811100001');
    const socket = await registered(first.token);
    const otherDevice = await registered(second.token);
    const cut = new Promise((resolve) => socket.once('disconnect', resolve));

    const answer = await call(server.base, 'logout', { token: first.token });
    assert.deepEqual(answer, { status: 1, message: 'Logged out', data: {} });
    assert.equal(await cut, 'io server disconnect');

    const cases = [
        { name: 'auto-login', check: async () => (await call(server.base, 'auto-login', { token: first.token })).status, expected: 3 },
        {
            name: 'socket join',
            check: async () => {
                const fresh = await connectClient(new URL(server.base).origin, sockets);
                return (await ask(fresh, 'join', { token: first.token })).status;
            },
            expected: 0,
        },
        { name: 'the other device', check: async () => (await call(server.base, 'auto-login', { token: second.token })).status, expected: 1 },
        { name: "the other device's connection", check: async () => (await ask(otherDevice, 'get_online_players', {})).status, expected: 1 },
    ];
    for (const c of cases) assert.equal(await c.check(), c.expected, c.name);

    // A second logout of the same token, or of one that never was, answers the same.
    assert.equal((await call(server.base, 'logout', { token: first.token })).status, 1);
    assert.equal((await call(server.base, 'logout', { token: 'never-issued' })).status, 1);
    assert.equal((await call(server.base, 'logout', {})).status, 0, 'no token is refused');
});
