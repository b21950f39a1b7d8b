'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { tokenDigest } = require('../lib/db/accounts');
const { openDatabase } = require('../lib/db');
const { migrationFiles } = require('../lib/db/migrate');
const { call, freshDataDir, signIn, startInProcess, startServer } = require('../testkit/helpers');

// A data file as the earlier versions of the server wrote it.
function oldUser(id, fields) {
    return {
        id,
        name: '',
        username: '',
        email: '',
        mobileno: '',
        profilepic: '',
        referral_code: `CODE${id}`,
        referred_by: '',
        main_wallet_paise: 0,
        win_wallet_paise: 0,
        total_match: 0,
        total_win: 0,
        otp_verified: true,
        email_verified: false,
        push_status: false,
        facebook_id: '',
        device: { device_id: 'old-phone' },
        created_at: '2026-11-01T10:00:00.000Z',
        ...fields,
    };
}

function writeOldDataFile(dir, tokens) {
    const db = {
        version: 1,
        nextUserId: 4,
        users: {
            1: oldUser('1', {
                mobileno: '9700000001',
                username: 'old_timer',
                main_wallet_paise: 12345,
                win_wallet_paise: 678,
                total_match: 7,
                total_win: 3,
            }),
            2: oldUser('2', { mobileno: '9700000002', referred_by: '1' }),
            3: oldUser('3', { mobileno: '9700000003', main_wallet_paise: 100 }),
        },
        sessions: {
            [tokenDigest(tokens.recent)]: { userId: '1', opened_at: new Date().toISOString() },
            [tokenDigest(tokens.ancient)]: { userId: '2', opened_at: '2020-01-01T00:00:00.000Z' },
        },
    };
    fs.writeFileSync(path.join(dir, 'db.json'), JSON.stringify(db, null, 1));
}

describe('storage', () => {
    test('migrations are applied once each and recorded', async () => {
        const server = await startServer();
        assert.equal(await server.stop('SIGTERM', { keep: true }), 0, 'SIGTERM ends the server cleanly');
        const again = await startServer({ data: server.data, database: server.database });
        try {
            assert.doesNotMatch(again.output(), /applied migration/, 'a restart applies nothing');
            assert.match(server.output(), /applied migration 001_/);
        } finally {
            await again.stop('SIGTERM', { keep: true });
        }
        const db = await openDatabase({ data: server.data, database: server.database.url });
        try {
            const names = (await db.query('SELECT name FROM schema_migrations ORDER BY name')).rows.map((r) => r.name);
            assert.deepEqual(names, migrationFiles());
        } finally {
            await db.close();
            await server.stop();
        }
    });

    test('the data file of the earlier version is imported once, with its money as ledger rows', async () => {
        const tokens = { recent: 'recent-token-of-the-old-server', ancient: 'ancient-token-of-the-old-server' };
        const data = freshDataDir();
        writeOldDataFile(data, tokens);
        const first = await startServer({ data });
        try {
            assert.ok(!fs.existsSync(path.join(data, 'db.json')));
            assert.ok(fs.existsSync(path.join(data, 'db.json.imported')));
            const kept = await call(first.base, 'auto-login', { token: tokens.recent });
            assert.equal(kept.status, 1, kept.message);
            assert.equal(kept.data.id, '1');
            assert.equal(kept.data.username, 'old_timer');
            assert.equal(kept.data.main_wallet, '123.45');
            assert.equal(kept.data.win_wallet, '6.78');
            assert.equal(kept.data.total_match, 7);
            const ancient = await call(first.base, 'auto-login', { token: tokens.ancient });
            assert.equal(ancient.status, 3, 'a session older than the lifetime has expired');

            const newcomer = await signIn(first, '9700000009');
            // The commission account, made at start after the import, takes the first new id.
            assert.equal(newcomer.id, '5', 'new ids follow the imported ones');
            const returning = await signIn(first, '+91 97000 00003', '9700000003');
            assert.equal(returning.id, '3');
            assert.equal(returning.main_wallet, '1.00');
        } finally {
            await first.stop('SIGTERM', { keep: true });
        }

        // The same file once more: the database has accounts now, so nothing is imported twice.
        writeOldDataFile(data, tokens);
        const second = await startServer({ data, database: first.database });
        try {
            const again = await call(second.base, 'auto-login', { token: tokens.recent });
            assert.equal(again.data.main_wallet, '123.45', 'the balance is not doubled');
            assert.ok(fs.existsSync(path.join(data, 'db.json')), 'the second file is left alone');
        } finally {
            await second.stop('SIGTERM', { keep: true });
        }
        const db = await openDatabase({ data, database: first.database.url });
        try {
            const rows = await db.query(
                "SELECT user_id::text AS user_id, balance, amount_paise FROM ledger WHERE reason = 'import' ORDER BY user_id, balance",
            );
            assert.deepEqual(
                rows.rows.map((r) => [r.user_id, r.balance, Number(r.amount_paise)]),
                [
                    ['1', 'deposit', 12345],
                    ['1', 'winnings', 678],
                    ['3', 'deposit', 100],
                ],
            );
            const referred = await db.query('SELECT referred_by::text AS r FROM users WHERE id = 2');
            assert.equal(referred.rows[0].r, '1');
        } finally {
            await db.close();
            await first.stop();
        }
    });

    test('a new account opens with the demo balance as a welcome row', async () => {
        const server = await startInProcess({ args: ['--demo-balance', '12.34'] });
        try {
            const record = await signIn(server, '9700000100');
            assert.equal(record.main_wallet, '12.34');
            const rows = await server.db.query('SELECT balance, amount_paise, reason FROM ledger WHERE user_id = $1', [
                record.id,
            ]);
            assert.deepEqual(
                rows.rows.map((r) => [r.balance, Number(r.amount_paise), r.reason]),
                [['deposit', 1234, 'welcome']],
            );
        } finally {
            await server.stop();
        }
    });
});
