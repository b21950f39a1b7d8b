#!/usr/bin/env node
'use strict';
// Throughput of the back end's storage paths, each on a fresh database: sign-ins through the
// API ("login-verify-otp" of a new number: the account, its welcome row and a session) and
// ledger transactions (one fee each). Prints the median of the runs.
//   node tools/bench-api.js [--database postgres://...] [--runs 3] [--signins 400] [--transactions 4000]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { createServer } = require('../server');
const { parseArgs: parseServerArgs } = require('../lib/args');
const ledger = require('../lib/db/ledger');
const accounts = require('../lib/db/accounts');
const { scratchPostgres } = require('../testkit/scratch');

const kConcurrency = 16;

// A fresh database: a data folder, and on PostgreSQL a database of its own next to the given one.
async function freshStore(url) {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-bench-'));
    if (!url) return { data, url: null, drop: async () => fs.rmSync(data, { recursive: true, force: true }) };
    const scratch = await scratchPostgres(url, 'vexo_bench');
    return {
        data,
        url: scratch.url,
        drop: async () => {
            await scratch.drop();
            fs.rmSync(data, { recursive: true, force: true });
        },
    };
}

// Runs `count` jobs, `kConcurrency` at a time; answers jobs per second.
async function rate(count, job) {
    let next = 0;
    const start = process.hrtime.bigint();
    await Promise.all(
        Array.from({ length: kConcurrency }, async () => {
            while (next < count) await job(next++);
        }),
    );
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    return count / seconds;
}

async function signInsPerSecond(url, count) {
    const store = await freshStore(url);
    const options = parseServerArgs([
        '--port',
        '0',
        '--data',
        store.data,
        ...(store.url ? ['--database', store.url] : []),
    ]);
    const running = await createServer(options, { log: () => {}, otpLog: () => {} });
    try {
        await new Promise((resolve) => running.server.listen(0, '127.0.0.1', resolve));
        const base = `http://127.0.0.1:${running.server.address().port}/api/`;
        // Codes are stored directly: the request limits of "login-send-otp" would otherwise
        // be what is measured.
        const expires = running.clock.now() + 60 * 60 * 1000;
        for (let i = 0; i < count; i++) {
            await running.db.query('INSERT INTO pending_otps (mobileno, code, expires_at_ms) VALUES ($1, $2, $3)', [
                String(9500000000 + i),
                '123456',
                expires,
            ]);
        }
        return await rate(count, async (i) => {
            const res = await fetch(`${base}login-verify-otp`, {
                method: 'POST',
                headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
                body: new URLSearchParams({ mobile_no: String(9500000000 + i), otp: '123456' }).toString(),
            });
            const answer = await res.json();
            if (answer.status !== 1) throw new Error(`sign-in refused: ${answer.message}`);
        });
    } finally {
        await running.close();
        await store.drop();
    }
}

async function ledgerTransactionsPerSecond(url, count) {
    const { openDatabase } = require('../lib/db');
    const store = await freshStore(url);
    const db = await openDatabase({ data: store.data, database: store.url });
    try {
        const users = [];
        for (let i = 0; i < 50; i++) {
            users.push(
                await db.transaction((tx) =>
                    accounts.createUser(tx, { mobile: String(9600000000 + i), demoBalancePaise: 1e9 }),
                ),
            );
        }
        return await rate(count, (i) =>
            db.transaction((tx) =>
                ledger.debit(tx, {
                    userId: users[i % users.length].id,
                    amountPaise: 10,
                    reason: 'entry_fee',
                    ref: `bench-${i}`,
                }),
            ),
        );
    } finally {
        await db.close();
        await store.drop();
    }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
    const { values } = parseArgs({
        options: {
            database: { type: 'string' },
            runs: { type: 'string', default: '3' },
            signins: { type: 'string', default: '400' },
            transactions: { type: 'string', default: '4000' },
        },
    });
    const url = values.database || null;
    const runs = Number(values.runs);
    const engine = url ? 'PostgreSQL' : 'PGlite';
    const signins = [];
    const transactions = [];
    for (let i = 0; i < runs; i++) {
        signins.push(await signInsPerSecond(url, Number(values.signins)));
        transactions.push(await ledgerTransactionsPerSecond(url, Number(values.transactions)));
    }
    const show = (list) => list.map((v) => v.toFixed(0)).join(', ');
    console.log(`${engine}: sign-ins per second ${median(signins).toFixed(0)} (runs: ${show(signins)})`);
    console.log(
        `${engine}: ledger transactions per second ${median(transactions).toFixed(0)} (runs: ${show(transactions)})`,
    );
}

main().catch((err) => {
    console.error(`bench-api: ${err.stack || err}`);
    process.exit(1);
});
