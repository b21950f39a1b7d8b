'use strict';
// The realtime server on a loopback port with in-memory accounts and wallets, a clock the
// test moves by hand, and socket.io clients talking to it over websocket.

const http = require('node:http');

const { io } = require('socket.io-client');

const { attachRealtime } = require('../lib/realtime');
const { manualClock } = require('./scratch');

// `beforeLookup()`, when given, is awaited at the start of every token lookup, so a test can
// hold a lookup open.
async function startRealtime({ clock = manualClock(), options = {}, tables, beforeLookup } = {}) {
    const tokens = new Map();
    const balances = new Map();
    const lines = [];
    const accounts = {
        userForToken: async (token) => {
            if (beforeLookup) await beforeLookup();
            return tokens.get(token) ?? null;
        },
    };
    const wallet = { balances: async (userId) => balances.get(userId) ?? { depositPaise: 0, winningsPaise: 0 } };
    const server = http.createServer((req, res) => {
        res.writeHead(404);
        res.end();
    });
    const realtime = attachRealtime({ server, clock, options, log: (line) => lines.push(line), accounts, wallet, tables });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}`;
    const clients = new Set();

    return {
        url,
        clock,
        realtime,
        lines,
        // An account with a session token and balances in paise.
        addUser({ id, token = `token-of-${id}`, depositPaise = 0, winningsPaise = 0 }) {
            const user = { id, name: `Player ${id}`, username: `player_${id}`, mobileno: '', profilepic: '' };
            tokens.set(token, user);
            balances.set(id, { depositPaise, winningsPaise });
            return { ...user, token };
        },
        endSession(token) {
            tokens.delete(token);
        },
        // A connected client that has not registered.
        async connect() {
            return connectClient(url, clients);
        },
        // A connected client registered with the token; returns it with the "join" answer.
        async joined(token) {
            const socket = await this.connect();
            const answer = await ask(socket, 'join', { token });
            if (answer.status !== 1) throw new Error(`join refused: ${answer.message}`);
            return { socket, answer };
        },
        async stop() {
            for (const socket of clients) socket.disconnect();
            await realtime.close();
            await new Promise((resolve) => server.close(resolve));
        },
    };
}

// The first argument of the server's acknowledgement.
function ask(socket, event, ...args) {
    return socket.timeout(20000).emitWithAck(event, ...args);
}

// The next `event` the socket receives, or a rejection after `ms`.
function next(socket, event, ms = 20000) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            socket.off(event, handler);
            reject(new Error(`no "${event}" within ${ms} ms`));
        }, ms);
        // Only a guard: a wait nobody still needs keeps no test process alive.
        timer.unref();
        function handler(payload) {
            clearTimeout(timer);
            resolve(payload);
        }
        socket.once(event, handler);
    });
}

// Every event the socket receives, in order.
function record(socket) {
    const seen = [];
    socket.onAny((event, ...args) => seen.push({ event, args }));
    return seen;
}

// A websocket-only client connected to `url`, without reconnection; kept in `into` (a Set or an
// array) for the test's clean-up.
async function connectClient(url, into) {
    const socket = io(url, { transports: ['websocket'], reconnection: false, forceNew: true });
    if (into) into.add ? into.add(socket) : into.push(socket);
    await new Promise((resolve, reject) => {
        socket.once('connect', resolve);
        socket.once('connect_error', reject);
    });
    return socket;
}

module.exports = { startRealtime, manualClock, ask, next, record, connectClient };
