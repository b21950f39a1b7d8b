#!/usr/bin/env node
'use strict';
// Tables whose game ended but whose prizes could not be paid ("owed"): lists them, or pays each
// once (what the server's start-up does too). The server must not be running on a PGlite data
// folder (one process at a time holds it); on PostgreSQL it may.
//   node tools/owed-tables.js list|settle --data DIR [--database URL]
// Prints one line per table: its id, room and what it owes (settle: "paid" once it is).

const path = require('node:path');
const { parseArgs } = require('node:util');

const { openDatabase } = require('../lib/db');
const { owedTables, settleOwedTables } = require('../lib/game/settle');

const kUsage = 'usage: node tools/owed-tables.js list|settle --data DIR [--database URL]';

function describe({ id, room, owed }) {
    const prizes = owed.prizes.map((p) => `${p.amountPaise} paise to user ${p.userId}`).join(', ') || 'no prize';
    return `table ${id} (${room}): ${prizes}; commission ${owed.commission.amountPaise} paise`;
}

async function main(argv) {
    const { values, positionals } = parseArgs({
        args: argv,
        allowPositionals: true,
        options: { data: { type: 'string' }, database: { type: 'string' } },
    });
    const command = positionals[0];
    if (!['list', 'settle'].includes(command) || positionals.length !== 1 || (!values.data && !values.database)) {
        console.error(kUsage);
        return 2;
    }
    const db = await openDatabase({ data: path.resolve(values.data ?? '.'), database: values.database });
    try {
        const owed = await owedTables(db);
        for (const table of owed) console.log(describe(table));
        if (command === 'settle') {
            const paid = await settleOwedTables(db, { nowMs: Date.now(), log: (line) => console.log(line) });
            console.log(`${paid.length} of ${owed.length} owed tables paid`);
            return paid.length === owed.length ? 0 : 1;
        }
        console.log(`${owed.length} owed tables`);
        return 0;
    } finally {
        await db.close();
    }
}

if (require.main === module) {
    main(process.argv.slice(2)).then(
        (code) => process.exit(code),
        (err) => {
            console.error(err.message);
            process.exit(1);
        },
    );
}

module.exports = { main };
