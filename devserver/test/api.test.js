'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { tokenDigest } = require('../lib/db/accounts');
const { openDatabase } = require('../lib/db');
const { startServer, startInProcess, post, get, signIn, kDevice } = require('../testkit/helpers');

const kMinute = 60 * 1000;

describe('envelope and sign-in', () => {
    let server;
    before(async () => {
        server = await startServer({ args: ['--demo-balance', '250'] });
    });
    after(() => server.stop());

    test('every answer lists status, message and data in that order', async () => {
        const answers = [
            await get(server.base, 'app_version'),
            await post(server.base, 'auto-login', { token: 'nope' }),
            await post(server.base, 'login-send-otp', { mobile_no: '', ...kDevice }),
            await post(server.base, 'login-send-otp', { mobile_no: '9000000001', ...kDevice }),
            await post(server.base, 'login-verify-otp', { mobile_no: '9000000001', otp: '000000x' }),
            await post(server.base, 'complete-profile', { token: 'nope', username: 'abc' }),
            await get(server.base, 'no-such-path'),
        ];
        for (const answer of answers) {
            assert.deepEqual(Object.keys(JSON.parse(answer.text)), ['status', 'message', 'data'], answer.text);
        }
    });

    test('app_version carries the version and the shop settings', async () => {
        const answer = JSON.parse((await get(server.base, 'app_version')).text);
        assert.equal(answer.status, 1);
        assert.equal(answer.data.value, 8);
        assert.equal(answer.data.undermaintenance, 'N');
        assert.equal(answer.data.isPayTMButton, 1);
        assert.equal(answer.data.timerModeSeconds, 300, 'the length of a timer table, which the server keeps to');
    });

    test('first sign-in creates an incomplete account with the demo balance; completion finishes it', async () => {
        const record = await signIn(server, '9000000002');
        assert.equal(record.isProfileComplete, false);
        assert.equal(record.main_wallet, '250.00');
        assert.equal(record.win_wallet, '0.00');
        assert.equal(record.mobileno, '+919000000002');
        assert.equal(record.otp_verified, true);
        assert.ok(Buffer.from(record.token, 'base64url').length >= 16, 'token of at least 128 bits');

        const done = JSON.parse(
            (
                await post(server.base, 'complete-profile', {
                    token: record.token,
                    username: 'ravi_2',
                    referral_code: '',
                })
            ).text,
        );
        assert.equal(done.status, 1, done.message);
        assert.equal(done.data.isProfileComplete, true);
        assert.equal(done.data.username, 'ravi_2');

        const again = JSON.parse((await post(server.base, 'auto-login', { token: record.token })).text);
        assert.equal(again.status, 1);
        assert.equal(again.data.username, 'ravi_2');
        assert.equal(again.data.token, record.token);
        assert.equal(again.data.id, record.id);
    });

    test('a second sign-in of the same number keeps the account and opens a new session', async () => {
        const first = await signIn(server, '9000000003');
        const second = await signIn(server, '9000000003');
        assert.equal(second.id, first.id);
        assert.notEqual(second.token, first.token);
    });

    test('a number typed with spaces or dashes is the same number', async () => {
        const first = await signIn(server, '90000 00008');
        await post(server.base, 'login-send-otp', { mobile_no: '9000-000-008', ...kDevice });
        const code = await server.lastOtp('9000000008', 2);
        const again = JSON.parse(
            (await post(server.base, 'login-verify-otp', { mobile_no: '(9000) 000008', otp: code })).text,
        );
        assert.equal(again.status, 1, again.message);
        assert.equal(again.data.id, first.id);
        assert.equal(again.data.mobileno, '+919000000008');
    });

    test('each request gets its own code and a used code is spent', async () => {
        const mobile = '9000000004';
        await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        const first = await server.lastOtp(mobile, 1);
        await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        const second = await server.lastOtp(mobile, 2);
        if (first !== second) {
            const stale = JSON.parse(
                (await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: first })).text,
            );
            assert.equal(stale.status, 0, 'the older code is replaced');
        }
        const used = await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: second });
        assert.equal(JSON.parse(used.text).status, 1);
        const reused = JSON.parse(
            (await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: second })).text,
        );
        assert.equal(reused.status, 0);
    });

    test('a refused token answers status 3 on every signed-in path', async () => {
        for (const apiPath of ['auto-login', 'complete-profile']) {
            const answer = JSON.parse(
                (await post(server.base, apiPath, { token: 'forged', username: 'someone' })).text,
            );
            assert.equal(answer.status, 3, apiPath);
        }
        const missing = JSON.parse((await post(server.base, 'auto-login', {})).text);
        assert.equal(missing.status, 3);
    });

    test('user names are checked and unique, referral codes must exist', async () => {
        const owner = await signIn(server, '9000000005');
        await post(server.base, 'complete-profile', { token: owner.token, username: 'Taken_Name' });
        const other = await signIn(server, '9000000006');
        const cases = [
            { name: 'too short', fields: { username: 'ab' }, message: /3 to 20/ },
            { name: 'bad characters', fields: { username: 'a b;c' }, message: /3 to 20/ },
            { name: 'taken in another case', fields: { username: 'taken_name' }, message: /taken/ },
            { name: 'unknown referral', fields: { username: 'fresh_one', referral_code: 'ZZZZ' }, message: /referral/ },
            {
                name: 'own referral',
                fields: { username: 'fresh_one', referral_code: other.referral_code },
                message: /own/,
            },
        ];
        for (const c of cases) {
            const answer = JSON.parse(
                (await post(server.base, 'complete-profile', { token: other.token, ...c.fields })).text,
            );
            assert.equal(answer.status, 0, c.name);
            assert.match(answer.message, c.message, c.name);
        }
        const good = JSON.parse(
            (
                await post(server.base, 'complete-profile', {
                    token: other.token,
                    username: 'fresh_one',
                    referral_code: owner.referral_code.toLowerCase(),
                })
            ).text,
        );
        assert.equal(good.status, 1, good.message);
    });

    test('push_status updates the switch and accepts only True or False', async () => {
        const user = await signIn(server, '9000000007');
        const on = JSON.parse(
            (await post(server.base, 'complete-profile', { token: user.token, push_status: 'True' })).text,
        );
        assert.equal(on.status, 1);
        const bad = JSON.parse(
            (await post(server.base, 'complete-profile', { token: user.token, push_status: 'yes' })).text,
        );
        assert.equal(bad.status, 0);
    });
});

describe('one-time passwords', () => {
    let server;
    before(async () => {
        server = await startInProcess();
    });
    after(() => server.stop());

    test('a code expires after five minutes', async () => {
        const mobile = '9100000001';
        await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        const code = await server.lastOtp(mobile);
        server.clock.advance(5 * kMinute + 1);
        const answer = JSON.parse((await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: code })).text);
        assert.equal(answer.status, 0);
        assert.match(answer.message, /expired/i);
    });

    test('a code taken within its lifetime works', async () => {
        const mobile = '9100000002';
        await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        const code = await server.lastOtp(mobile);
        server.clock.advance(4 * kMinute);
        const answer = JSON.parse((await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: code })).text);
        assert.equal(answer.status, 1, answer.message);
    });

    test('five wrong tries spend the code and lock the number, even for the right code after them', async () => {
        const mobile = '9100000003';
        await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        const code = await server.lastOtp(mobile);
        const wrong = code === '000000' ? '111111' : '000000';
        const messages = [];
        for (let i = 0; i < 5; i++) {
            const answer = JSON.parse(
                (await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: wrong })).text,
            );
            assert.equal(answer.status, 0);
            messages.push(answer.message);
        }
        assert.equal(messages[0], 'Invalid OTP');
        assert.match(messages[4], /Too many/);
        const late = JSON.parse((await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: code })).text);
        assert.equal(late.status, 0);
        assert.match(late.message, /locked/i);
    });

    test('four wrong tries still leave the right code usable', async () => {
        const mobile = '9100000004';
        await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
        const code = await server.lastOtp(mobile);
        const wrong = code === '000000' ? '111111' : '000000';
        for (let i = 0; i < 4; i++) await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: wrong });
        const answer = JSON.parse((await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: code })).text);
        assert.equal(answer.status, 1, answer.message);
    });
});

describe('persistence', () => {
    test('accounts, sessions and balances survive a kill and a restart', async () => {
        const first = await startServer({ args: ['--demo-balance', '75.5'] });
        const record = await signIn(first, '9200000001');
        await post(first.base, 'complete-profile', { token: record.token, username: 'keeper' });
        await first.stop('SIGKILL', { keep: true });

        const second = await startServer({ data: first.data, database: first.database });
        try {
            const answer = JSON.parse((await post(second.base, 'auto-login', { token: record.token })).text);
            assert.equal(answer.status, 1, answer.message);
            assert.equal(answer.data.username, 'keeper');
            assert.equal(answer.data.main_wallet, '75.50');
            assert.equal(answer.data.isProfileComplete, true);
        } finally {
            await second.stop('SIGTERM', { keep: true });
        }
        const db = await openDatabase({ data: first.data, database: first.database.url });
        try {
            const stored = (await db.query('SELECT token_digest FROM sessions')).rows.map((r) => r.token_digest);
            assert.deepEqual(stored, [tokenDigest(record.token)], 'only the digest of the token is stored');
        } finally {
            await db.close();
            await first.stop();
        }
    });
});

describe('bad input', () => {
    let server;
    before(async () => {
        server = await startServer();
    });
    after(() => server.stop());

    test('missing, empty or malformed fields get status 0 with a message', async () => {
        const cases = [
            { name: 'no mobile', path: 'login-send-otp', fields: { ...kDevice } },
            { name: 'blank mobile', path: 'login-send-otp', fields: { mobile_no: '   ', ...kDevice } },
            { name: 'letters in mobile', path: 'login-send-otp', fields: { mobile_no: '98abc43210', ...kDevice } },
            { name: 'no device id', path: 'login-send-otp', fields: { mobile_no: '9300000001' } },
            { name: 'no otp', path: 'login-verify-otp', fields: { mobile_no: '9300000001' } },
            {
                name: 'otp never requested',
                path: 'login-verify-otp',
                fields: { mobile_no: '9300000099', otp: '123456' },
            },
        ];
        for (const c of cases) {
            const res = await post(server.base, c.path, c.fields);
            assert.equal(res.http, 200, c.name);
            const answer = JSON.parse(res.text);
            assert.equal(answer.status, 0, c.name);
            assert.ok(answer.message.length > 0, c.name);
        }
    });

    test('transport faults get a 4xx with an envelope', async () => {
        const big = 'mobile_no=' + '9'.repeat(70 * 1024);
        const cases = [
            { name: 'unknown path', run: () => get(server.base, 'nowhere'), http: 404 },
            { name: 'outside the api', run: () => get(server.base.replace('/api/', '/'), ''), http: 404 },
            { name: 'wrong method', run: () => get(server.base, 'login-send-otp'), http: 405 },
            { name: 'oversized body', run: () => post(server.base, 'login-send-otp', big), http: 413 },
            {
                name: 'unsupported type',
                run: () => post(server.base, 'login-send-otp', 'x', { 'Content-Type': 'text/plain' }),
                http: 415,
            },
            {
                name: 'broken json',
                run: () => post(server.base, 'login-send-otp', '{"mobile_no":', { 'Content-Type': 'application/json' }),
                http: 400,
            },
            {
                name: 'json field of a wrong type',
                run: () =>
                    post(server.base, 'login-send-otp', '{"mobile_no":9876543210}', {
                        'Content-Type': 'application/json',
                    }),
                http: 400,
            },
        ];
        for (const c of cases) {
            const res = await c.run();
            assert.equal(res.http, c.http, c.name);
            const answer = JSON.parse(res.text);
            assert.equal(answer.status, 0, c.name);
            assert.ok(answer.message.length > 0, c.name);
        }
        const alive = await get(server.base, 'app_version');
        assert.equal(alive.http, 200, 'the server still answers');
    });

    test('a JSON body of text fields is read like a form', async () => {
        const res = await post(server.base, 'login-send-otp', JSON.stringify({ mobile_no: '9300000002', ...kDevice }), {
            'Content-Type': 'application/json',
        });
        assert.equal(JSON.parse(res.text).status, 1);
    });
});
