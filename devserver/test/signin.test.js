'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { normaliseMobile } = require('../lib/db/accounts');
const { parseArgs } = require('../lib/args');
const {
    kOtpLockMs,
    kOtpPerAddress,
    kOtpPerNumber,
    kOtpLifetimeMs,
    kVerifyPerAddress,
    kOtpWrongTryMemoryMs,
    sweep,
} = require('../lib/db/signin');
const { kSessionLifetimeMs } = require('../lib/db/accounts');
const { call, freshDataDir, kDevice, signIn, startInProcess } = require('../testkit/helpers');

const kServer = path.join(__dirname, '..', 'server.js');

const sendOtp = (server, mobile) => call(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
const verifyOtp = (server, mobile, otp) => call(server.base, 'login-verify-otp', { mobile_no: mobile, otp });
const wrongCode = (code) => (code === '000000' ? '111111' : '000000');

test('mobile numbers are normalised to their E.164 form; what is not a number is refused', () => {
    const home = '+919876543210';
    const cases = [
        { input: '9876543210', expected: home },
        { input: '98765 43210', expected: home },
        { input: '98765-43210', expected: home },
        { input: '(98765) 43210', expected: home },
        { input: '+919876543210', expected: home },
        { input: '+91 98765 43210', expected: home },
        { input: '919876543210', expected: home },
        { input: '09876543210', expected: home },
        { input: '0 98765-43210', expected: home },
        // The forms that each opened an account of their own beside "9876543210".
        { input: '0091 9876543210', expected: home },
        { input: '+91-098765-43210', expected: home },
        { input: '91 0 9876543210', expected: home },
        { input: '0091 98765 43210', expected: home },
        // Ten digits that merely start with 91 are a number of their own.
        { input: '9198765432', expected: '+919198765432' },
        // Other countries keep their code.
        { input: '+44 20 7946 0958', expected: '+442079460958' },
        { input: '+1 202 555 0143', expected: '+12025550143' },
        // Too long, too short, not a number of any plan.
        { input: '+9198765432101', expected: null },
        { input: '0987654321', expected: null },
        { input: '12345', expected: null },
        { input: 'abc', expected: null },
        { input: '', expected: null },
    ];
    for (const c of cases) assert.equal(normaliseMobile(c.input), c.expected, c.input);
});

describe('sign-in limits on the server clock', () => {
    let server;
    before(async () => {
        server = await startInProcess();
    });
    after(() => server.stop());

    test('"+91", "91" and "0" in front of a number reach the same account', async () => {
        const first = await signIn(server, '+91 98111 00001', '9811100001');
        for (const typed of ['919811100001', '09811100001', '98111-00001']) {
            const again = await signIn(server, typed, '9811100001');
            assert.equal(again.id, first.id, typed);
            assert.equal(again.mobileno, '+919811100001', typed);
        }
    });

    test('a code expires after its lifetime; a session after thirty days', async () => {
        const mobile = '9811100002';
        await sendOtp(server, mobile);
        server.clock.advance(kOtpLifetimeMs + 1);
        const late = await verifyOtp(server, mobile, await server.lastOtp(mobile));
        assert.equal(late.status, 0);
        assert.match(late.message, /expired/i);

        const record = await signIn(server, mobile);
        server.clock.advance(kSessionLifetimeMs - 1000);
        assert.equal((await call(server.base, 'auto-login', { token: record.token })).status, 1, 'still open');
        server.clock.advance(1000);
        const expired = await call(server.base, 'auto-login', { token: record.token });
        assert.equal(expired.status, 3, 'an expired session is refused like an unknown one');
        assert.equal(
            (await call(server.base, 'complete-profile', { token: record.token, username: 'late_one' })).status,
            3,
        );
    });

    test('a code is spent once, even by verifications at the same moment', async () => {
        const mobile = '9811100011';
        await sendOtp(server, mobile);
        const code = await server.lastOtp(mobile);
        const answers = await Promise.all(Array.from({ length: 10 }, () => verifyOtp(server, mobile, code)));
        assert.equal(answers.filter((a) => a.status === 1).length, 1);
        const accounts = await server.db.query('SELECT count(*) AS n FROM users WHERE mobileno = $1', [`+91${mobile}`]);
        assert.equal(Number(accounts.rows[0].n), 1);
    });

    test('requests per number are limited within a window', async () => {
        const mobile = '9811100003';
        for (let i = 0; i < kOtpPerNumber.limit; i++)
            assert.equal((await sendOtp(server, mobile)).status, 1, `request ${i + 1}`);
        const refused = await sendOtp(server, mobile);
        assert.equal(refused.status, 0);
        assert.match(refused.message, /Too many OTP requests for this number/);
        assert.equal((await sendOtp(server, '9811100004')).status, 1, 'another number is not affected');
        server.clock.advance(kOtpPerNumber.windowMs);
        assert.equal((await sendOtp(server, mobile)).status, 1, 'the next window is open');
    });

    test('wrong tries lock the number; a new code does not clear them', async () => {
        const mobile = '9811100005';
        await sendOtp(server, mobile);
        const first = await server.lastOtp(mobile);
        for (let i = 0; i < 4; i++)
            assert.equal((await verifyOtp(server, mobile, wrongCode(first))).message, 'Invalid OTP');
        await sendOtp(server, mobile);
        const second = await server.lastOtp(mobile, 2);
        const locked = await verifyOtp(server, mobile, wrongCode(second));
        assert.equal(locked.status, 0);
        assert.match(locked.message, /locked.*15 minutes/);

        const right = await verifyOtp(server, mobile, second);
        assert.equal(right.status, 0, 'the right code of before the lock no longer works');
        const asked = await sendOtp(server, mobile);
        assert.equal(asked.status, 0, 'no new code while locked');
        assert.match(asked.message, /locked/);

        server.clock.advance(kOtpLockMs);
        const record = await signIn(server, mobile);
        assert.equal(record.mobileno, `+91${mobile}`, 'signs in once the lock has passed');
    });

    test('the tries start again after a lock and after a good code', async () => {
        const mobile = '9811100006';
        await sendOtp(server, mobile);
        const code = await server.lastOtp(mobile);
        for (let i = 0; i < 4; i++) await verifyOtp(server, mobile, wrongCode(code));
        assert.equal((await verifyOtp(server, mobile, code)).status, 1);
        server.clock.advance(kOtpPerNumber.windowMs);
        await sendOtp(server, mobile);
        const next = await server.lastOtp(mobile, 2);
        for (let i = 0; i < 4; i++)
            assert.equal((await verifyOtp(server, mobile, wrongCode(next))).message, 'Invalid OTP');
    });

    test('wrong tries are forgotten after a long pause', async () => {
        const mobile = '9811100008';
        await sendOtp(server, mobile);
        const code = await server.lastOtp(mobile);
        for (let i = 0; i < 4; i++) await verifyOtp(server, mobile, wrongCode(code));
        server.clock.advance(kOtpWrongTryMemoryMs);
        await sendOtp(server, mobile);
        const next = await server.lastOtp(mobile, 2);
        assert.equal(
            (await verifyOtp(server, mobile, wrongCode(next))).message,
            'Invalid OTP',
            'no lock on the fifth try',
        );
        assert.equal((await verifyOtp(server, mobile, next)).status, 1);
    });

    test('the sweep deletes spent sign-in rows and keeps live ones', async () => {
        const mobile = '9811100009';
        const record = await signIn(server, mobile);
        await sendOtp(server, '9811100010');
        const count = async (table) => Number((await server.db.query(`SELECT count(*) AS n FROM ${table}`)).rows[0].n);
        const keys = async () => (await server.db.query('SELECT key FROM rate_limits')).rows.map((r) => r.key);
        await sweep(server.db, server.clock.now());
        for (const key of ['otp-mobile:+919811100010', 'otp-mobile:+919811100009', 'otp-address:127.0.0.1']) {
            assert.ok((await keys()).includes(key), `live window ${key} stays`);
        }
        const pending = await server.db.query('SELECT mobileno FROM pending_otps');
        assert.deepEqual(
            pending.rows.map((r) => r.mobileno),
            ['+919811100010'],
            'the live code stays',
        );
        assert.equal((await call(server.base, 'auto-login', { token: record.token })).status, 1);

        server.clock.advance(kSessionLifetimeMs);
        assert.ok((await sweep(server.db, server.clock.now())) > 0);
        for (const table of ['rate_limits', 'pending_otps', 'otp_guards', 'sessions'])
            assert.equal(await count(table), 0, table);
    });

    test('the name stays empty and invalid until a full name is given', async () => {
        const record = await signIn(server, '9811100007');
        assert.equal(record.isNameValid, false);
        const named = await call(server.base, 'complete-profile', { token: record.token, username: 'only_user' });
        assert.equal(named.status, 1, named.message);
        assert.equal(named.data.name, '');
        assert.equal(named.data.isNameValid, false, 'a user name is not a full name');
        const cases = [
            { name: 'blank', value: '   ', status: 0 },
            { name: 'digits', value: '12345', status: 0 },
            { name: 'markup', value: '<b>Ravi</b>', status: 0 },
            { name: 'full name', value: '  Ravi   Kumar ', status: 1, stored: 'Ravi Kumar' },
            { name: 'other script', value: 'रवि कुमार', status: 1, stored: 'रवि कुमार' },
        ];
        for (const c of cases) {
            const answer = await call(server.base, 'complete-profile', { token: record.token, name: c.value });
            assert.equal(answer.status, c.status, c.name);
            if (c.status === 1) {
                assert.equal(answer.data.name, c.stored, c.name);
                assert.equal(answer.data.isNameValid, true, c.name);
            }
        }
        const again = await call(server.base, 'auto-login', { token: record.token });
        assert.equal(again.data.isNameValid, true);
    });

    test('requests per client address are limited within a window', async () => {
        // Earlier tests of this server used part of the address's window; start a fresh one.
        server.clock.advance(kOtpPerAddress.windowMs);
        for (let i = 0; i < kOtpPerAddress.limit; i++) {
            assert.equal((await sendOtp(server, `98222${String(i).padStart(5, '0')}`)).status, 1, `request ${i + 1}`);
        }
        const refused = await sendOtp(server, '9833300000');
        assert.equal(refused.status, 0);
        assert.match(refused.message, /from this network/);
        server.clock.advance(kOtpPerAddress.windowMs);
        assert.equal((await sendOtp(server, '9833300000')).status, 1);
    });

    test('code checks answer alike with or without a code waiting, and are limited per address', async () => {
        server.clock.advance(kVerifyPerAddress.windowMs);
        const waiting = '9844400001';
        assert.equal((await sendOtp(server, waiting)).status, 1);
        const right = await server.lastOtp(waiting);
        const none = await verifyOtp(server, '9844400002', '000000');
        const wrong = await verifyOtp(server, waiting, wrongCode(right));
        assert.deepEqual(none, wrong, 'no code and a wrong code answer the same');
        assert.deepEqual([wrong.status, wrong.message], [0, 'Invalid OTP']);
        // A sweep over many numbers from one address is cut off; then no check is made at all.
        for (let i = 2; i < kVerifyPerAddress.limit; i++) {
            const answer = await verifyOtp(server, `98445${String(i).padStart(5, '0')}`, '000000');
            assert.equal(answer.message, 'Invalid OTP', `check ${i + 1}`);
        }
        const refused = await verifyOtp(server, waiting, right);
        assert.equal(refused.status, 0);
        assert.match(refused.message, /Too many OTP checks from this network/);
        server.clock.advance(kVerifyPerAddress.windowMs);
        assert.equal((await sendOtp(server, waiting)).status, 1);
        const fresh = await server.lastOtp(waiting, 2);
        assert.equal((await verifyOtp(server, waiting, fresh)).status, 1, 'a code checks again after the window');
    });

    test('codes go to an owner-only log file, not to the log of requests', async () => {
        const file = path.join(server.data, 'otp.log');
        assert.equal(fs.statSync(file).mode & 0o777, 0o600);
        const text = fs.readFileSync(file, 'utf8');
        const last = server.otps[server.otps.length - 1];
        assert.ok(text.includes(`OTP ${last.mobile} ${last.code}`));
        assert.ok(!server.lines.some((line) => line.includes(last.code)), 'the code is not in the request log');
    });
});

describe('test switches', () => {
    test('are refused unless the host is a loopback address', () => {
        const cases = [
            { args: ['--host', '0.0.0.0', '--print-otp'], refused: true },
            { args: ['--host', '192.168.1.10', '--fixed-otp', '123456'], refused: true },
            { args: ['--host', '::', '--time-scale', '10'], refused: true },
            { args: ['--host', '10.0.0.1', '--bots'], refused: true },
            { args: ['--host', '0.0.0.0'], refused: false },
            {
                args: ['--host', '127.0.0.1', '--print-otp', '--fixed-otp', '123456', '--time-scale', '10', '--bots'],
                refused: false,
            },
            { args: ['--host', '127.0.0.2', '--print-otp'], refused: false },
            { args: ['--host', '::1', '--print-otp'], refused: false },
            { args: ['--host', 'localhost', '--bots'], refused: false },
        ];
        for (const c of cases) {
            const run = () => parseArgs(['--data', 'x', ...c.args]);
            if (c.refused) assert.throws(run, /loopback/, c.args.join(' '));
            else assert.doesNotThrow(run, c.args.join(' '));
        }
        assert.throws(() => parseArgs(['--data', 'x', '--fixed-otp', '12345']), /six digits/);
    });

    test('the server does not start with one on an open address', async () => {
        const data = freshDataDir();
        try {
            const child = spawn(
                process.execPath,
                [kServer, '--port', '0', '--data', data, '--host', '0.0.0.0', '--print-otp'],
                {
                    stdio: ['ignore', 'pipe', 'pipe'],
                },
            );
            let output = '';
            child.stdout.on('data', (text) => (output += text));
            child.stderr.on('data', (text) => (output += text));
            const code = await new Promise((resolve) => child.on('exit', resolve));
            assert.equal(code, 2);
            assert.match(output, /--print-otp only with a loopback --host/);
            assert.doesNotMatch(output, /listening/);
        } finally {
            fs.rmSync(data, { recursive: true, force: true });
        }
    });

    test('--fixed-otp makes every code the given one and lifts the limit per address only', async () => {
        const server = await startInProcess({ args: ['--fixed-otp', '424242'] });
        try {
            await sendOtp(server, '9844400001');
            assert.equal(await server.lastOtp('9844400001'), '424242');
            assert.equal((await verifyOtp(server, '9844400001', '424242')).status, 1);
            // Scripted clients share one address: its limit does not apply, those per number do.
            for (let i = 0; i <= kOtpPerAddress.limit; i++) {
                const sent = await sendOtp(server, `98555${String(i).padStart(5, '0')}`);
                assert.equal(sent.status, 1, `request ${i + 1}: ${sent.message}`);
            }
            for (let i = 1; i < kOtpPerNumber.limit; i++) assert.equal((await sendOtp(server, '9855500000')).status, 1);
            const refused = await sendOtp(server, '9855500000');
            assert.equal(refused.status, 0);
            assert.match(refused.message, /for this number/);
        } finally {
            await server.stop();
        }
    });
});
