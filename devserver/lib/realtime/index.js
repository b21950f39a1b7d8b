'use strict';
// The realtime server: socket.io on the HTTP server's port under /socket.io/. A connection
// first registers a session with "join"; until then every other event but "srever_time" is
// refused. Every payload is checked against its schema before its handler runs, and every
// refusal is logged in one line (event, reason, connection id), never with a token.

const { Server } = require('socket.io');

const { clientAddress } = require('../client-address');
const { createHandlers } = require('./handlers');
const { FailureWindow, LocalFailureWindow, SharedFailureWindow } = require('./limiter');
const { RoomRegistry, kDefaultLifetimeMs } = require('./rooms');
const { checkPayload, isKnownEvent } = require('./schemas');
const { Sessions } = require('./sessions');

// Frames above this close their connection (engine.io's own limit).
const kMaxFrameBytes = 16 * 1024;
const kOnlineRoom = 'online';
const kBadTokenWindowMs = 60 * 1000;
// Bad tokens within the window that end a connection.
const kBadTokensPerConnection = 10;
// Bad tokens within the window from one address past which each further bad token ends its
// connection at once; good tokens from that address are still served, so players behind one
// shared address do not suffer for another's flood.
const kBadTokensPerAddress = 100;
const kRoomSweepMs = 60 * 1000;
// Wrong private room codes an account, and an address, may try within the window: enough for
// typing slips, far too few to find a room among 900 million codes.
const kWrongRoomCodeWindowMs = 10 * 60 * 1000;
const kWrongRoomCodesPerAccount = 10;
const kWrongRoomCodesPerAddress = 30;
// Registered connections of one account on one process (a few devices and their reconnects),
// and open connections from one address. Loopback addresses are not capped: they are this
// machine's own clients (tests, benches, a proxy in front that is not named as trusted).
const kMaxConnectionsPerAccount = 8;
const kMaxConnectionsPerAddress = 256;
const kMaxLoggedNameChars = 64;
// Events of one connection waiting behind the one being handled.
const kMaxQueuedEvents = 32;
// Events served before "join": the registration itself, and the server's clock, which the app
// asks for as its menu starts, before it registers, and which tells nothing of any account.
const kOpenEvents = new Set(['join', 'srever_time']);

// The table side when the server runs without tables: nobody sits anywhere and every join is
// refused. The real one (lib/game/tables.js) is attached to the connections and rooms below.
const kNoTablesMessage = 'Tables are not available on this server';
const kNoTables = {
    joinedKind: () => 0,
    waitingAt: () => 0,
    joinPublic: async () => ({ status: 0, message: kNoTablesMessage }),
    joinCounter: async () => ({ status: 0, message: kNoTablesMessage }),
    joinPrivate: async () => ({ status: 0, message: kNoTablesMessage }),
    leave: () => ({ status: 0, message: kNoTablesMessage }),
    comeBack: () => ({ status: 0, message: kNoTablesMessage }),
    play: async () => ({ status: 0, message: kNoTablesMessage }),
    emoji: () => ({ status: 0, message: kNoTablesMessage }),
};

// The socket.io room of every connection of one account.
// The connections registered with one session.
function sessionRoom(digest) {
    return `session:${digest}`;
}

function isLoopback(address) {
    return address === '::1' || address.startsWith('127.');
}

function accountRoom(userId) {
    return `account:${userId}`;
}

function loggedName(event) {
    return JSON.stringify(String(event).slice(0, kMaxLoggedNameChars));
}

// Attaches the realtime server to `server` (an http.Server). `accounts.userForToken(token)`
// resolves to the user ({ id, name, ... }) or null; `wallet.balances(userId)` to
// { depositPaise, winningsPaise }. `redis` (from connectRedis in ./redis.js), when given, carries
// broadcasts to the other processes and is closed with this server. `close()` cuts every
// connection (clients reconnect) but leaves the HTTP server to its owner.
function attachRealtime({
    server,
    clock,
    options = {},
    log = console.log,
    accounts,
    wallet,
    tables = kNoTables,
    redis = null,
}) {
    // Tables played by several processes (lib/cluster/tables.js) push through Redis.
    const clustered = Boolean(redis) && typeof tables.createRoom === 'function';
    const settings = {
        commissionPercent: options.commissionPercent ?? 10,
        privateRoomMinutes: options.privateRoomMinutes ?? kDefaultLifetimeMs / 60000,
    };
    const io = new Server(server, {
        path: '/socket.io/',
        serveClient: false,
        maxHttpBufferSize: kMaxFrameBytes,
        pingInterval: options.heartbeatIntervalMs ?? 25000,
        pingTimeout: options.heartbeatTimeoutMs ?? 20000,
        ...(redis ? { adapter: redis.adapter } : {}),
    });
    // Accounts online: this process's, or with Redis the distinct accounts registered on every
    // process, so that all of them push and answer the same count.
    // Counts still asking the other processes: the link to Redis closes after them.
    const counting = new Set();
    let closing = false;
    async function countOnline() {
        if (!redis || closing) return sessions.count;
        const asked = io.in(kOnlineRoom).fetchSockets();
        counting.add(asked);
        try {
            const sockets = await asked;
            return new Set(sockets.map((socket) => socket.data.userId)).size;
        } finally {
            counting.delete(asked);
        }
    }
    // A change on any process pushes the count to the connections of all of them.
    const sessions = new Sessions({
        push: (count) => {
            if (!redis) {
                io.to(kOnlineRoom).emit('broadcast_count', { count });
                return;
            }
            countOnline().then(
                (total) => io.to(kOnlineRoom).emit('broadcast_count', { count: total }),
                (err) => log(`realtime: counting the accounts online failed: ${err.message}`),
            );
        },
    });
    const rooms = new RoomRegistry({
        now: clock.now,
        lifetimeMs: settings.privateRoomMinutes * 60 * 1000,
        // A started table keeps its room's code until it is disposed.
        inUse: (code) => typeof tables.holds === 'function' && tables.holds(code),
        onRemove: (code) => {
            if (typeof tables.roomRemoved === 'function') tables.roomRemoved(code);
        },
    });
    const badTokensBySocket = new FailureWindow({
        now: clock.now,
        windowMs: kBadTokenWindowMs,
        limit: kBadTokensPerConnection,
    });
    // Limits per address and per account: with several processes they are kept in Redis, so
    // that spreading the requests over the processes gains nothing.
    const sharedWindow = (name, windowMs, limit) =>
        redis && redis.client
            ? new SharedFailureWindow({
                  client: redis.client,
                  prefix: `${options.cluster ?? 'vexo'}:limit:${name}:`,
                  now: clock.now,
                  windowMs,
                  limit,
                  log,
              })
            : new LocalFailureWindow({ now: clock.now, windowMs, limit });
    const badTokensByAddress = sharedWindow('bad-token', kBadTokenWindowMs, kBadTokensPerAddress);
    const wrongCodesByAccount = sharedWindow('room-code-account', kWrongRoomCodeWindowMs, kWrongRoomCodesPerAccount);
    const wrongCodesByAddress = sharedWindow('room-code-address', kWrongRoomCodeWindowMs, kWrongRoomCodesPerAddress);
    const addressOf = (socket) =>
        clientAddress(socket.handshake.address, socket.handshake.headers['x-forwarded-for'], options.trustedProxies);
    // Open connections by address, on this process.
    const connectionsByAddress = new Map();

    const limits = {
        // Marks the connection to be cut once its answer is out when it has had too many.
        async badToken(socket) {
            const onSocket = badTokensBySocket.fail(socket.id);
            const address = addressOf(socket);
            const fromAddress = await badTokensByAddress.exceeded(address);
            await badTokensByAddress.fail(address);
            if (onSocket >= kBadTokensPerConnection || fromAddress) socket.data.cutOff = 'too many bad session tokens';
        },
        // Why this account or address may not look a room code up now, or null.
        async roomCodesBlocked(socket, userId) {
            const waits = await Promise.all([wrongCodesByAccount.waitMs(String(userId)), wrongCodesByAddress.waitMs(addressOf(socket))]);
            const waitMs = Math.max(...waits);
            if (waitMs <= 0) return null;
            const minutes = Math.max(1, Math.ceil(waitMs / 60000));
            return `Too many wrong room codes. Please try again in ${minutes} minute${minutes === 1 ? '' : 's'}.`;
        },
        async wrongRoomCode(socket, userId) {
            await Promise.all([wrongCodesByAccount.fail(String(userId)), wrongCodesByAddress.fail(addressOf(socket))]);
        },
        // Whether the account has as many registered connections on this process as it may.
        accountFull(userId) {
            return sessions.socketsOf(String(userId)).size >= kMaxConnectionsPerAccount;
        },
    };

    if (typeof tables.attach === 'function') {
        tables.attach({
            rooms,
            // Every registered connection of those accounts on this process: the push goes straight
            // out, it neither waits for Redis nor travels through it.
            // Returns the accounts this process has no connection of.
            push(userIds, event, payload) {
                const targets = [];
                const missing = [];
                for (const userId of userIds) {
                    const own = sessions.socketsOf(String(userId));
                    if (own.size === 0) missing.push(userId);
                    else targets.push(...own);
                }
                if (targets.length > 0) io.local.to(targets).emit(event, payload);
                return missing;
            },
            // Every connection of those accounts on every process.
            broadcast(userIds, event, payload) {
                if (clustered && userIds.length > 0) io.to(userIds.map((userId) => accountRoom(userId))).emit(event, payload);
            },
        });
    }

    const handlers = createHandlers({
        clock,
        options: settings,
        accounts,
        wallet,
        tables,
        sessions,
        rooms,
        limits,
        onlineCount: countOnline,
        register(socket, session) {
            socket.data.userId = session.user.id;
            socket.join(kOnlineRoom);
            socket.join(sessionRoom(session.tokenDigest));
            if (clustered) socket.join(accountRoom(session.user.id));
            sessions.register(socket.id, session);
        },
        unregister(socket) {
            socket.leave(kOnlineRoom);
            const session = sessions.sessionOf(socket.id);
            if (session) socket.leave(sessionRoom(session.tokenDigest));
            if (clustered) socket.leave(accountRoom(socket.data.userId));
            sessions.unregister(socket.id);
        },
    });

    async function answerFor(socket, event, args) {
        if (!isKnownEvent(event)) return { status: 0, message: 'Unknown event' };
        if (!kOpenEvents.has(event) && !sessions.sessionOf(socket.id)) {
            return { status: 0, message: 'Please join first' };
        }
        if (args.length !== 1) return { status: 0, message: 'Expected one payload object' };
        const checked = checkPayload(event, args[0]);
        if (checked.error) return { status: 0, message: checked.error };
        try {
            return await handlers[event](socket, checked.value);
        } catch (err) {
            log(`realtime: ${loggedName(event)} from ${socket.id} failed: ${err.stack || err}`);
            return { status: 0, message: 'Something went wrong on the server' };
        }
    }

    async function dispatch(socket, event, args) {
        const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
        const answer = await answerFor(socket, event, args);
        if (answer === null) return;
        if (answer.status !== 1) log(`realtime: refused ${loggedName(event)} from ${socket.id}: ${answer.message}`);
        if (ack) ack(answer);
        if (socket.data.cutOff) {
            log(`realtime: disconnecting ${socket.id}: ${socket.data.cutOff}`);
            socket.disconnect(true);
        }
    }

    // Events of one connection are handled one after the other in arrival order, so a request
    // sent right behind "join" finds the session registered. What waits is bounded.
    async function drain(socket, queue) {
        queue.running = true;
        while (queue.packets.length > 0 && socket.connected) {
            const packet = queue.packets.shift();
            await dispatch(socket, packet[0], packet.slice(1));
        }
        queue.packets.length = 0;
        queue.running = false;
    }

    io.on('connection', (socket) => {
        const address = addressOf(socket);
        if (!isLoopback(address)) {
            const open = connectionsByAddress.get(address) ?? 0;
            if (open >= kMaxConnectionsPerAddress) {
                log(`realtime: refusing a connection from ${address}: ${open} are open`);
                socket.disconnect(true);
                return;
            }
            connectionsByAddress.set(address, open + 1);
            socket.on('disconnect', () => {
                const left = (connectionsByAddress.get(address) ?? 1) - 1;
                if (left > 0) connectionsByAddress.set(address, left);
                else connectionsByAddress.delete(address);
            });
        }
        const queue = { packets: [], running: false };
        // One handler for every incoming event; nothing reaches socket.io's own dispatch.
        socket.use((packet) => {
            if (queue.packets.length >= kMaxQueuedEvents) {
                const ack = packet[packet.length - 1];
                const message = 'Too many requests at once';
                log(`realtime: refused ${loggedName(packet[0])} from ${socket.id}: ${message}`);
                if (typeof ack === 'function') ack({ status: 0, message });
                return;
            }
            queue.packets.push(packet);
            if (!queue.running) void drain(socket, queue);
        });
        socket.on('disconnect', () => {
            sessions.unregister(socket.id);
            badTokensBySocket.forget(socket.id);
        });
    });

    const sweeper = setInterval(() => rooms.sweep(), Math.max(1000, clock.realMs(kRoomSweepMs)));
    sweeper.unref();

    return {
        io,
        sessions,
        rooms,
        // This process's accounts online.
        onlineCount: () => sessions.count,
        // Cuts every connection registered with the session of this token digest, on every
        // process of a deployment.
        endSession(digest) {
            io.in(sessionRoom(digest)).disconnectSockets(true);
        },
        async close() {
            closing = true;
            clearInterval(sweeper);
            sessions.close();
            // The connections are cut at the transport rather than disconnected by the server:
            // a client told "io server disconnect" stays away for good, while one that loses
            // its transport reconnects, to this server's successor after a restart.
            io.engine.close();
            if (redis) {
                await Promise.allSettled([...counting]);
                // The adapter stops reading first, so that no reader asks a closed link again.
                io.of('/').adapter.close();
                await redis.close();
            }
        },
    };
}

module.exports = {
    attachRealtime,
    kMaxFrameBytes,
    kBadTokensPerConnection,
    kBadTokensPerAddress,
    kWrongRoomCodesPerAccount,
    kWrongRoomCodesPerAddress,
    kMaxConnectionsPerAccount,
    kMaxConnectionsPerAddress,
};
