'use strict';
// The back end as two processes behind HAProxy, sharing PostgreSQL and Redis (tools/stack):
// broadcasts cross processes, a session made through the balancer holds on every process, a
// websocket through the balancer registers, one process restarts on its port, and stopping the
// stack leaves nothing behind. And --redis refused when Redis does not answer.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { io } = require('socket.io-client');

const { clientAddress, parseTrustedProxies } = require('../../lib/client-address');
const { call, freshDataDir, kDevice, post, sleep, startInProcess } = require('../../testkit/helpers');
const { ask, connectClient, next, startRealtime } = require('../../testkit/realtime');
const { kBadTokensPerAddress, kBadTokensPerConnection } = require('../../lib/realtime');
const { alive, startStack, stackMissing } = require('../../testkit/stack');

const kServer = path.join(__dirname, '..', '..', 'server.js');
const kOtp = '123456';

const kSkip = stackMissing();

describe('the back end on two processes behind one address', { skip: kSkip }, () => {
    let stack;
    const sockets = [];

    before(async () => {
        stack = await startStack({ processes: 2, args: ['--fixed-otp', kOtp] });
    });
    after(async () => {
        for (const socket of sockets) socket.disconnect();
        if (stack) await stack.stop();
    });

    const direct = (i) => stack.direct(i);
    const balancer = () => stack.origin();

    function connect(origin) {
        return connectClient(origin, sockets);
    }

    // A session token for a new account, signed in through the balancer with the fixed code.
    let nextMobile = 9700000000;
    async function signedIn() {
        const mobile = String(nextMobile++);
        const sent = await call(stack.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        assert.equal(sent.status, 1, sent.message);
        const verified = await call(stack.base, 'login-verify-otp', { mobile_no: mobile, otp: kOtp });
        assert.equal(verified.status, 1, verified.message);
        return verified.data.token;
    }

    // `listen(socket)` is called before the join, for what the join itself may push.
    async function joinedAt(origin, listen = () => {}) {
        const socket = await connect(origin);
        const token = await signedIn();
        listen(socket);
        const answer = await ask(socket, 'join', { token });
        assert.equal(answer.status, 1, answer.message);
        return socket;
    }

    test('a change of the online count on one process reaches the connections of both, counted on both', async () => {
        // The count may come before the join's answer: it is listened for first.
        let own;
        const first = await joinedAt(direct(0), (socket) => (own = next(socket, 'broadcast_count', 20000)));
        assert.deepEqual(await own, { count: 1 });
        // Process 1's own count does not change: what reaches `first` now comes from process 2.
        const crossed = next(first, 'broadcast_count', 20000);
        let secondOwn;
        const second = await joinedAt(direct(1), (socket) => (secondOwn = next(socket, 'broadcast_count', 20000)));
        assert.deepEqual(await crossed, { count: 2 });
        // Its own count has come too before its pushes are counted.
        assert.deepEqual(await secondOwn, { count: 2 });
        await sleep(400);
        const counts = [];
        second.on('broadcast_count', (payload) => counts.push(payload.count));
        const third = await joinedAt(direct(0));
        for (const until = Date.now() + 30000; !counts.includes(3) && Date.now() < until; ) await sleep(50);
        assert.deepEqual(counts, [3], "process 1's push on process 2's connection");
        for (const socket of [first, second, third]) {
            assert.deepEqual(await ask(socket, 'get_online_players', {}), { status: 1, count: 3 });
        }
        for (const socket of [first, second, third]) socket.disconnect();
    });

    test('a session made through the balancer holds on both processes, and requests take turns', async () => {
        const token = await signedIn();
        for (let i = 0; i < 2; i++) {
            const answer = await call(`${direct(i)}/api/`, 'auto-login', { token });
            assert.equal(answer.status, 1, `process ${i + 1}: ${answer.message}`);
        }
        const marker = stack.output.length;
        for (let i = 0; i < 4; i++) assert.equal((await call(stack.base, 'auto-login', { token })).status, 1);
        // The processes' log lines come on pipes of their own, after the answers.
        const servedBy = (name) => new RegExp(`\\[${name}\\] POST /api/auto-login -> 1`).test(stack.output.slice(marker));
        for (const until = Date.now() + 30000; !(servedBy('p1') && servedBy('p2')) && Date.now() < until; ) await sleep(50);
        const served = stack.output.slice(marker);
        for (const name of ['p1', 'p2']) assert.match(served, new RegExp(`\\[${name}\\] POST /api/auto-login -> 1`));
    });

    test('a websocket through the balancer registers and is answered', async () => {
        const token = await signedIn();
        for (let i = 0; i < 2; i++) {
            const socket = await connect(balancer());
            const joined = await ask(socket, 'join', { token });
            assert.equal(joined.status, 1, joined.message);
            const time = await ask(socket, 'srever_time', {});
            assert.equal(time.status, 1, time.message);
        }
    });

    test('a table whose players are on its own process plays on while Redis does not answer', async () => {
        const players = [];
        for (let i = 0; i < 2; i++) {
            const token = await signedIn();
            const socket = await connect(direct(1));
            assert.equal((await ask(socket, 'join', { token })).status, 1);
            players.push({ socket, token });
        }
        const started = players.map((p) => next(p.socket, 'startGame', 20000));
        for (const p of players) {
            const answer = await ask(p.socket, 'joinPublicTabel', {
                token: p.token,
                no_of_players: '2',
                no_of_winners: '1',
                room_fee: '10',
            });
            assert.equal(answer.status, 1, answer.message);
        }
        const [start] = await Promise.all(started);
        const onTurn = players[start.position === 0 ? 0 : 1];
        const other = players[start.position === 0 ? 1 : 0];
        // Shorter than the lease, which the owner cannot renew meanwhile.
        process.kill(stack.redisPid, 'SIGSTOP');
        try {
            const heard = next(other.socket, 'dice_rolled', 20000);
            const rolled = await ask(onTurn.socket, 'dice_rolled', { room: start.room, pending_dices: '[]' });
            assert.equal(rolled.status, 1, rolled.message);
            assert.equal((await heard).dice_value, rolled.dice);
        } finally {
            process.kill(stack.redisPid, 'SIGCONT');
        }
    });

    test('a process killed is started again on its port while the balancer keeps answering', async () => {
        const { pid, port } = stack.processes[0];
        const token = await signedIn();
        await stack.kill(0);
        for (let i = 0; i < 4; i++) {
            const answer = await call(stack.base, 'auto-login', { token });
            assert.equal(answer.status, 1, answer.message);
        }
        await stack.restart(0);
        assert.notEqual(stack.processes[0].pid, pid);
        assert.equal(stack.processes[0].port, port);
        assert.equal((await call(`${direct(0)}/api/`, 'auto-login', { token })).status, 1);
    });

    test('SIGTERM stops every process of the stack and removes its folder', async () => {
        assert.ok(stack.folder && fs.existsSync(stack.folder), stack.output);
        const pids = [...stack.pids].filter(alive);
        assert.ok(pids.length >= 4, `running: ${pids}`);
        stack.child.kill('SIGTERM');
        assert.equal(await stack.exited, 0, stack.output);
        assert.deepEqual(pids.filter(alive), []);
        assert.equal(fs.existsSync(stack.folder), false);
        if (!stack.scratch) {
            // The cluster the stack made is gone with it.
            const pg = require('pg');
            const client = new pg.Client({ connectionString: stack.database, connectionTimeoutMillis: 2000 });
            await assert.rejects(client.connect());
        }
    });
});

describe('--redis', () => {
    test('a server whose Redis does not answer refuses to start and says where it looked', async () => {
        const data = freshDataDir();
        try {
            const run = spawnSync(
                process.execPath,
                [
                    kServer,
                    ...['--port', '0', '--data', data, '--database', 'postgres://127.0.0.1:1/none'],
                    ...['--redis', 'redis://:secret@127.0.0.1:1'],
                ],
                { encoding: 'utf8', timeout: 15000 },
            );
            assert.equal(run.status, 1, run.stderr);
            assert.match(run.stderr, /cannot reach Redis at 127\.0\.0\.1:1\b/);
            assert.doesNotMatch(run.stderr, /secret/);
        } finally {
            fs.rmSync(data, { recursive: true, force: true });
        }
    });

    test('a URL that is not redis://, or Redis without PostgreSQL, is refused', () => {
        const { parseArgs } = require('../../lib/args');
        for (const url of ['postgres://x', 'localhost:6379', 'redis://']) {
            assert.throws(() => parseArgs(['--data', 'x', '--redis', url]), /--redis needs a redis:\/\/ URL/, url);
        }
        const database = ['--database', 'postgres://10.0.0.6/vexo'];
        assert.equal(parseArgs(['--data', 'x', ...database, '--redis', 'redis://10.0.0.5:6379']).redis, 'redis://10.0.0.5:6379');
        // The processes of a deployment share one database: an embedded one cannot be shared.
        assert.throws(() => parseArgs(['--data', 'x', '--redis', 'redis://10.0.0.5:6379']), /--redis needs --database/);
    });
});

describe('the client address behind a balancer', () => {
    const trusted = new Set(['127.0.0.1', '10.0.0.5']);
    const cases = [
        { name: 'no proxy trusted', peer: '127.0.0.1', header: '203.0.113.7', trusted: null, expected: '127.0.0.1' },
        { name: 'from a trusted proxy', peer: '10.0.0.5', header: '203.0.113.7', trusted, expected: '203.0.113.7' },
        { name: 'mapped IPv4 peer', peer: '::ffff:127.0.0.1', header: '203.0.113.7', trusted, expected: '203.0.113.7' },
        {
            name: "the proxy's own entry, not one the client sent before it",
            peer: '10.0.0.5',
            header: '1.2.3.4, 203.0.113.7',
            trusted,
            expected: '203.0.113.7',
        },
        { name: 'an untrusted peer', peer: '198.51.100.9', header: '203.0.113.7', trusted, expected: '198.51.100.9' },
        { name: 'no header', peer: '10.0.0.5', header: undefined, trusted, expected: '10.0.0.5' },
        { name: 'not an address', peer: '10.0.0.5', header: 'evil', trusted, expected: '10.0.0.5' },
        { name: 'IPv6 client', peer: '10.0.0.5', header: '2001:db8::1', trusted, expected: '2001:db8::1' },
    ];
    for (const c of cases) {
        test(c.name, () => assert.equal(clientAddress(c.peer, c.header, c.trusted), c.expected));
    }

    test('--trusted-proxy takes IP addresses only', () => {
        assert.deepEqual([...parseTrustedProxies('127.0.0.1, ::1')], ['127.0.0.1', '::1']);
        for (const text of ['localhost', '10.0.0.5,', '10.0.0.0/8']) {
            assert.throws(() => parseTrustedProxies(text), /--trusted-proxy needs IP addresses/, text);
        }
    });

    test('code requests count against the forwarded address only from a trusted proxy', async () => {
        const rows = [
            { args: ['--trusted-proxy', '127.0.0.1'], expected: 'otp-address:203.0.113.7' },
            { args: ['--trusted-proxy', '10.0.0.5'], expected: 'otp-address:127.0.0.1' },
            { args: [], expected: 'otp-address:127.0.0.1' },
        ];
        for (const row of rows) {
            const server = await startInProcess({ args: row.args });
            try {
                const sent = await post(
                    server.base,
                    'login-send-otp',
                    { mobile_no: '9811100001', ...kDevice },
                    { 'X-Forwarded-For': '203.0.113.7' },
                );
                assert.equal(JSON.parse(sent.text).status, 1, sent.text);
                const { rows: found } = await server.db.query(
                    "SELECT key FROM rate_limits WHERE key LIKE 'otp-address:%'",
                );
                assert.deepEqual(
                    found.map((r) => r.key),
                    [row.expected],
                    row.args.join(' '),
                );
            } finally {
                await server.stop();
            }
        }
    });

    test('bad session tokens count against the forwarded address of a trusted proxy', async () => {
        const rt = await startRealtime({ options: { trustedProxies: new Set(['127.0.0.1']) } });
        const sockets = [];
        const from = async (address) => {
            const socket = io(rt.url, {
                transports: ['websocket'],
                reconnection: false,
                forceNew: true,
                extraHeaders: { 'X-Forwarded-For': address },
            });
            sockets.push(socket);
            await new Promise((resolve, reject) => {
                socket.once('connect', resolve);
                socket.once('connect_error', reject);
            });
            return socket;
        };
        const cutAfterOneBadToken = async (address) => {
            const socket = await from(address);
            const gone = new Promise((resolve) => socket.once('disconnect', () => resolve(true)));
            await ask(socket, 'join', { token: 'no-such-token' });
            return Promise.race([gone, sleep(300).then(() => false)]);
        };
        try {
            for (let sent = 0; sent < kBadTokensPerAddress; ) {
                const socket = await from('203.0.113.7');
                for (let i = 0; i < kBadTokensPerConnection && sent < kBadTokensPerAddress; i++, sent++) {
                    await ask(socket, 'join', { token: `bad-${sent}` });
                }
            }
            assert.equal(await cutAfterOneBadToken('203.0.113.7'), true, 'the flooding address');
            assert.equal(await cutAfterOneBadToken('198.51.100.9'), false, 'another client of the same proxy');
        } finally {
            for (const socket of sockets) socket.disconnect();
            await rt.stop();
        }
    });
});
