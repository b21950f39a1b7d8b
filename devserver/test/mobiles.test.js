'use strict';
// One number, one account: every way of writing a number reaches the account of its E.164
// form, and the migration that brings stored numbers to that form finds the accounts that one
// number opened several times, lists them and merges nothing.
const assert = require('node:assert/strict');
const { test } = require('node:test');

const accounts = require('../lib/db/accounts');
const ledger = require('../lib/db/ledger');
const { migrate } = require('../lib/db/migrate');
const { assertLedgerMatchesBalances } = require('../testkit/accounts');
const { openTestDatabase, signIn, startInProcess } = require('../testkit/helpers');

test('the forms of one number that opened accounts of their own now sign in to one', async () => {
    const server = await startInProcess();
    try {
        const first = await signIn(server, '9876543210');
        for (const typed of ['0091 9876543210', '+91-098765-43210', '91 0 9876543210']) {
            const again = await signIn(server, typed);
            assert.equal(again.id, first.id, typed);
        }
        const { rows } = await server.db.query('SELECT count(*)::int AS n FROM users WHERE NOT is_house AND NOT is_commission');
        assert.equal(rows[0].n, 1, 'one account, one welcome balance');
    } finally {
        await server.stop();
    }
});

test('the migration to E.164 lists the accounts of one number and merges nothing', async () => {
    const store = await openTestDatabase();
    const { db } = store;
    try {
        // Accounts as the earlier rules stored them: each form its own account.
        const stored = ['9876543210', '00919876543210', '+9109876543210', '9811122233', 'not-a-number', '+442079460958'];
        const ids = [];
        for (const mobile of stored) {
            const user = await db.transaction((tx) => accounts.createUser(tx, { mobile, demoBalancePaise: 10000 }));
            ids.push(user.id);
        }
        const before = await db.query('SELECT user_id::text AS id, deposit_paise::int AS d FROM balances ORDER BY user_id');
        await db.query("DELETE FROM schema_migrations WHERE name = '011_canonical_mobiles.js'");
        await db.query('DROP TABLE mobile_duplicates');
        const lines = [];
        assert.deepEqual(await migrate(db, undefined, (line) => lines.push(line)), ['011_canonical_mobiles.js']);

        const numbers = await db.query('SELECT id::text AS id, mobileno FROM users WHERE id = ANY($1::bigint[]) ORDER BY id', [ids]);
        assert.deepEqual(
            numbers.rows.map((r) => r.mobileno),
            ['+919876543210', '00919876543210', '+9109876543210', '+919811122233', 'not-a-number', '+442079460958'],
            'the oldest of one number takes its E.164 form; the others keep theirs',
        );
        const listed = await db.query('SELECT user_id::text AS id, mobileno, canonical, held_by::text AS held_by FROM mobile_duplicates ORDER BY user_id');
        assert.deepEqual(listed.rows, [
            { id: ids[1], mobileno: '00919876543210', canonical: '+919876543210', held_by: ids[0] },
            { id: ids[2], mobileno: '+9109876543210', canonical: '+919876543210', held_by: ids[0] },
            { id: ids[4], mobileno: 'not-a-number', canonical: null, held_by: null },
        ]);
        assert.equal(lines.filter((l) => /\+919876543210 has 3 accounts .* nothing merged/.test(l)).length, 1, lines.join('\n'));
        const after = await db.query('SELECT user_id::text AS id, deposit_paise::int AS d FROM balances ORDER BY user_id');
        assert.deepEqual(after.rows, before.rows, 'no money moved');
        assert.equal((await ledger.balances(db, ids[1])).depositPaise, 10000);
        await assertLedgerMatchesBalances(db);
    } finally {
        await store.close();
    }
});
