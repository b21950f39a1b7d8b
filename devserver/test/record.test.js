'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');

const { GameRecord, kSaveSql } = require('../lib/game/record');

// A database that holds every statement until it is let go, or fails it.
function heldDatabase(kind) {
    const statements = [];
    return {
        statements,
        db: {
            kind,
            query(sql, params) {
                return new Promise((resolve, reject) => {
                    statements.push({ sql, rows: JSON.parse(params[0]), resolve, reject });
                });
            },
        },
    };
}

const row = (id, rolls = 0) => ({ id: String(id), state: { turn: id }, seedHex: 'ab', rolls, deadline: null });
const turn = () => new Promise((resolve) => setImmediate(resolve));

test('rows asked for together share a statement; those asked while it is out wait for the next', async () => {
    const { db, statements } = heldDatabase('pglite');
    const record = new GameRecord({ db, maxInFlight: 1 });
    const first = [record.write(row(1)), record.write(row(2)), record.write(row(3))];
    await turn();
    assert.equal(statements.length, 1);
    assert.equal(statements[0].sql, kSaveSql);
    assert.deepEqual(
        statements[0].rows.map((r) => [r.id, r.game_state.turn]),
        [
            ['1', 1],
            ['2', 2],
            ['3', 3],
        ],
    );
    const later = [record.write(row(4, 7)), record.write(row(5))];
    await turn();
    assert.equal(statements.length, 1, 'one statement at a time');
    statements[0].resolve({ rows: [] });
    await Promise.all(first);
    await turn();
    assert.equal(statements.length, 2);
    assert.deepEqual(
        statements[1].rows.map((r) => [r.id, r.dice_rolls]),
        [
            ['4', 7],
            ['5', 0],
        ],
    );
    statements[1].resolve({ rows: [] });
    await Promise.all(later);
});

test('a failed statement fails each of its rows, and the rows after it are still written', async () => {
    const { db, statements } = heldDatabase('postgres');
    const record = new GameRecord({ db, maxInFlight: 1 });
    const failed = [record.write(row(1)), record.write(row(2))];
    await turn();
    const next = record.write(row(3));
    statements[0].reject(new Error('the connection went'));
    for (const write of failed) await assert.rejects(write, /the connection went/);
    await turn();
    assert.deepEqual(
        statements[1].rows.map((r) => r.id),
        ['3'],
    );
    statements[1].resolve({ rows: [] });
    await next;
});

test('several statements may be out at once, up to a limit', async () => {
    const { db, statements } = heldDatabase('postgres');
    const record = new GameRecord({ db, maxInFlight: 2 });
    const writes = [record.write(row(1))];
    await turn();
    writes.push(record.write(row(2)));
    await turn();
    writes.push(record.write(row(3)));
    await turn();
    assert.equal(statements.length, 2, 'at most two out');
    statements[0].resolve({ rows: [] });
    await writes[0];
    await turn();
    assert.equal(statements.length, 3);
    statements[1].resolve({ rows: [] });
    statements[2].resolve({ rows: [] });
    await Promise.all(writes);
});
