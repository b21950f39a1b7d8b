#!/usr/bin/env node
'use strict';
// Makes a tournament straight in a server's database, for tests and trials. The server must not
// be running on a PGlite data folder (one process at a time holds it); on PostgreSQL it may.
//   node tools/tournament.js create --data DIR [--database URL] --name NAME --starts-in-seconds N
//        [--entry-fee RUPEES] [--players N] [--prize-shares 50,30,20] [--max-players N]
//        [--min-players N] [--register-close-seconds N] [--duration-minutes N] [--commission PERCENT]
// The start counts from the real time now, which is the server clock's too when the server starts
// afterwards (a time-scaled clock runs from its start). Prints the new tournament's id.

const path = require('node:path');

const { openDatabase } = require('../lib/db');
const { createTournament } = require('../lib/db/tournaments');

const kUsage =
    'usage: node tools/tournament.js create --data DIR [--database URL] --name NAME --starts-in-seconds N [options]';

const kOptions = {
    '--data': ['data', 'text'],
    '--database': ['database', 'text'],
    '--name': ['name', 'text'],
    '--starts-in-seconds': ['startsInSeconds', 'number'],
    '--entry-fee': ['entryFee', 'int'],
    '--players': ['noOfPlayers', 'int'],
    '--prize-shares': ['prizeShares', 'list'],
    '--max-players': ['maxPlayers', 'int'],
    '--min-players': ['minPlayers', 'int'],
    '--register-close-seconds': ['registerCloseSeconds', 'number'],
    '--duration-minutes': ['durationMinutes', 'number'],
    '--commission': ['commissionPercent', 'number'],
};

function parse(argv) {
    const options = {
        entryFee: 10,
        noOfPlayers: 4,
        prizeShares: [100],
        maxPlayers: 100,
        minPlayers: null,
        registerCloseSeconds: 0,
        durationMinutes: 30,
        commissionPercent: 10,
    };
    for (let i = 0; i < argv.length; i++) {
        const option = kOptions[argv[i]];
        if (!option) throw new Error(`unknown option ${argv[i]}`);
        const text = argv[++i];
        if (text === undefined) throw new Error(`${argv[i - 1]} needs a value`);
        const [name, kind] = option;
        if (kind === 'text') options[name] = text;
        else if (kind === 'list') options[name] = text.split(',').map(Number);
        else {
            const value = Number(text);
            if (text.trim() === '' || !Number.isFinite(value) || (kind === 'int' && !Number.isInteger(value))) {
                throw new Error(`${argv[i - 1]} needs a number, got "${text}"`);
            }
            options[name] = value;
        }
    }
    if (!options.data) throw new Error('--data DIR is required');
    if (!options.name) throw new Error('--name is required');
    if (!Number.isFinite(options.startsInSeconds)) throw new Error('--starts-in-seconds is required');
    if (options.minPlayers === null) options.minPlayers = Math.max(2, options.prizeShares.length + 1);
    return options;
}

async function main(argv) {
    if (argv[0] !== 'create') throw new Error(kUsage);
    const options = parse(argv.slice(1));
    const db = await openDatabase({ data: path.resolve(options.data), database: options.database });
    try {
        const startsAtMs = Date.now() + Math.round(options.startsInSeconds * 1000);
        const id = await createTournament(
            db,
            {
                name: options.name,
                entryFee: options.entryFee,
                noOfPlayers: options.noOfPlayers,
                prizeShares: options.prizeShares,
                maxPlayers: options.maxPlayers,
                minPlayers: options.minPlayers,
                startsAtMs,
                registerTillMs: startsAtMs - Math.round(options.registerCloseSeconds * 1000),
                durationMs: Math.round(options.durationMinutes * 60 * 1000),
            },
            options.commissionPercent,
        );
        console.log(`tournament ${id} starts at ${new Date(startsAtMs).toISOString()}`);
    } finally {
        await db.close();
    }
}

main(process.argv.slice(2)).catch((err) => {
    console.error(`tournament: ${err.message}`);
    process.exit(2);
});
